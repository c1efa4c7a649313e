#include "WordBuffer.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace quorvel {

WordBuffer::WordBuffer(std::size_t words) : m_size(words) {
    if (words == 0) return;
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const std::size_t bytes = (words * sizeof(std::uint64_t) + kHugePage - 1) / kHugePage * kHugePage;
    void* at = std::aligned_alloc(kHugePage, bytes);
    if (!at) throw std::bad_alloc();
    // Advice only: where the kernel has no huge pages, small ones serve.
    madvise(at, bytes, MADV_HUGEPAGE);
    m_words.reset(static_cast<std::uint64_t*>(at));
}

void WordBuffer::Release::operator()(std::uint64_t* words) const { std::free(words); }

}  // namespace quorvel
