#include "WordBuffer.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace quorvel {

WordBuffer::WordBuffer(std::size_t words) : m_size(words) {
    if (words == 0) return;
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const std::size_t bytes = words * sizeof(std::uint64_t);
    // A small catalog's bitmaps stay in small pages: a huge one would make
    // a few kilobytes two megabytes resident.
    const bool huge = bytes >= kHugePage;
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* at = huge ? std::aligned_alloc(kHugePage, rounded) : std::malloc(bytes);
    if (!at) throw std::bad_alloc();
    // Advice only: where the kernel has no huge pages, small ones serve.
    if (huge) madvise(at, rounded, MADV_HUGEPAGE);
    m_words.reset(static_cast<std::uint64_t*>(at));
}

void WordBuffer::Release::operator()(std::uint64_t* words) const { std::free(words); }

}  // namespace quorvel
