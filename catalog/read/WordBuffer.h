#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvel {

// 64-bit words left unset, in memory the kernel may back with huge pages:
// a bitmap over every item, read at random by searches, then misses the
// TLB far less, and is faulted in a few times instead of once every 4 KiB.
class WordBuffer {
public:
    WordBuffer() = default;
    explicit WordBuffer(std::size_t words);  // throws std::bad_alloc

    std::uint64_t* data() { return m_words.get(); }
    const std::uint64_t* data() const { return m_words.get(); }
    std::size_t size() const { return m_size; }

private:
    struct Release {
        void operator()(std::uint64_t* words) const;
    };
    std::unique_ptr<std::uint64_t[], Release> m_words;
    std::size_t m_size = 0;
};

}  // namespace quorvel
