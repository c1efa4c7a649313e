#include "PortableSet.h"

#include <cstring>

namespace quorvel {
namespace {

// Reads a set's portable form in order, each read checked against its end.
class PortableReader {
public:
    PortableReader(const char* data, std::size_t bytes) : m_at(data), m_end(data + bytes) {}
    const char* take(std::size_t bytes) {
        if (static_cast<std::size_t>(m_end - m_at) < bytes) return nullptr;
        const char* at = m_at;
        m_at += bytes;
        return at;
    }
    template <typename T>
    bool read(T& value) {
        const char* at = take(sizeof(T));
        if (at) std::memcpy(&value, at, sizeof(T));
        return at != nullptr;
    }

private:
    const char* m_at;
    const char* m_end;
};

template <typename T>
T readAt(const char* at, std::size_t k) {
    T value;
    std::memcpy(&value, at + k * sizeof(T), sizeof(T));
    return value;
}

void markRange(std::uint64_t* bits, std::uint64_t from, std::uint64_t to) {  // [from, to)
    for (; from < to && from % 64 != 0; ++from) bits[from / 64] |= std::uint64_t{1} << (from % 64);
    for (; from + 64 <= to; from += 64) bits[from / 64] = ~std::uint64_t{0};
    for (; from < to; ++from) bits[from / 64] |= std::uint64_t{1} << (from % 64);
}

// One container of a set's portable form, its items from base: a bitmap
// of 65,536 bits, a list of at most 4,096 or runs. False where it does not
// add up or holds an item past items.
bool markContainer(PortableReader& r, std::uint64_t base, std::uint32_t cardinality, bool runs, std::uint64_t items,
                   std::uint64_t* bits) {
    constexpr std::uint32_t kListedUpTo = 4096, kWords = 1024;
    if (runs) {
        std::uint16_t count = 0;
        const char* at = r.read(count) ? r.take(std::size_t{count} * 4) : nullptr;
        if (!at) return false;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint64_t from = base + readAt<std::uint16_t>(at, 2 * k), to = from + readAt<std::uint16_t>(at, 2 * k + 1) + 1;
            if (to > items) return false;
            markRange(bits, from, to);
        }
    } else if (cardinality <= kListedUpTo) {
        const char* at = r.take(std::size_t{cardinality} * 2);
        if (!at) return false;
        for (std::size_t k = 0; k < cardinality; ++k) {
            const std::uint64_t i = base + readAt<std::uint16_t>(at, k);
            if (i >= items) return false;
            bits[i / 64] |= std::uint64_t{1} << (i % 64);
        }
    } else {
        const char* at = r.take(kWords * 8);
        if (!at) return false;
        const std::uint64_t words = (items + 63) / 64, first = base / 64;
        for (std::size_t w = 0; w < kWords; ++w) {
            const std::uint64_t word = readAt<std::uint64_t>(at, w);
            if (first + w >= words || (first + w == words - 1 && items % 64 && word >> (items % 64))) {
                if (word) return false;
                continue;
            }
            bits[first + w] |= word;
        }
    }
    return true;
}

}  // namespace

bool PortableSet::mark(const char* data, std::size_t bytes, std::uint64_t items, std::uint64_t* bits) {
    constexpr std::uint32_t kRuns = 12347, kNoRuns = 12346, kOffsetsFrom = 4;
    PortableReader r(data, bytes);
    std::uint32_t cookie = 0, size = 0;
    const char* runFlags = nullptr;
    if (!r.read(cookie)) return false;
    if ((cookie & 0xFFFF) == kRuns) {
        size = (cookie >> 16) + 1;
        runFlags = r.take((size + 7) / 8);
        if (!runFlags) return false;
    } else if (cookie != kNoRuns || !r.read(size)) {
        return false;
    }
    const char* described = r.take(std::size_t{size} * 4);  // each container's key and cardinality less one
    if (!described) return false;
    // The containers' offsets: they follow one another anyway.
    if ((!runFlags || size >= kOffsetsFrom) && !r.take(std::size_t{size} * 4)) return false;
    for (std::uint32_t k = 0; k < size; ++k) {
        const std::uint64_t base = std::uint64_t{readAt<std::uint16_t>(described, 2 * k)} << 16;
        const std::uint32_t cardinality = std::uint32_t{readAt<std::uint16_t>(described, 2 * k + 1)} + 1;
        const bool runs = runFlags && ((static_cast<unsigned char>(runFlags[k / 8]) >> (k % 8)) & 1);
        if (base >= items || !markContainer(r, base, cardinality, runs, items, bits)) return false;
    }
    return true;
}

}  // namespace quorvel
