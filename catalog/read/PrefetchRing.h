#pragma once

#include <array>
#include <cstddef>

namespace quorvel {

// A first-in first-out ring of fixed size: what a search has started to read
// waits here while the reads of the ones before it land.
template <typename T, std::size_t N>
class PrefetchRing {
    static_assert((N & (N - 1)) == 0, "the size is a power of two");

public:
    bool empty() const { return m_count == 0; }
    bool full() const { return m_count == N; }
    void push(const T& value) {
        m_slots[(m_head + m_count) & (N - 1)] = value;
        ++m_count;
    }
    T pop() {
        const T value = m_slots[m_head];
        m_head = (m_head + 1) & (N - 1);
        --m_count;
        return value;
    }

private:
    std::array<T, N> m_slots{};
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

}  // namespace quorvel
