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

constexpr std::uint32_t kListedUpTo = 4096, kWords = 1024;

// The container's bytes taken from r, where its kind says how many.
bool take(PortableReader& r, PortableSet::Container& c) {
    if (c.kind == PortableSet::Container::Runs) {
        c.data = r.read(c.runs) ? r.take(std::size_t{c.runs} * 4) : nullptr;
    } else {
        c.data = r.take(c.kind == PortableSet::Container::List ? std::size_t{c.cardinality} * 2 : std::size_t{kWords} * 8);
    }
    return c.data != nullptr;
}

// Whether the container's last item lies below items, told from its last
// value or run (a list and runs ascend), or for a bitmap cut by items from
// its words past them: a set reaching past the catalog is damaged however
// it is read, as a filter of candidates too.
bool withinItems(const PortableSet::Container& c, std::uint64_t items) {
    const std::uint64_t limit = items - c.base;
    if (limit >= std::uint64_t{kWords} * 64) return true;
    if (c.kind == PortableSet::Container::List) return readAt<std::uint16_t>(c.data, c.cardinality - 1) < limit;
    if (c.kind == PortableSet::Container::Runs) {
        return c.runs == 0 || std::uint64_t{readAt<std::uint16_t>(c.data, 2 * (c.runs - 1u))} +
                                  readAt<std::uint16_t>(c.data, 2 * (c.runs - 1u) + 1) < limit;
    }
    if (readAt<std::uint64_t>(c.data, limit / 64) >> (limit % 64)) return false;
    for (std::uint64_t w = limit / 64 + 1; w < kWords; ++w) {
        if (readAt<std::uint64_t>(c.data, w)) return false;
    }
    return true;
}

}  // namespace

bool PortableSet::Container::mark(std::uint64_t* bits, std::uint64_t limit) const {
    if (kind == Runs) {
        for (std::size_t k = 0; k < runs; ++k) {
            const std::uint64_t from = readAt<std::uint16_t>(data, 2 * k), to = from + readAt<std::uint16_t>(data, 2 * k + 1) + 1;
            if (to > limit) return false;
            markRange(bits, from, to);
        }
    } else if (kind == List) {
        for (std::size_t k = 0; k < cardinality; ++k) {
            const std::uint64_t i = readAt<std::uint16_t>(data, k);
            if (i >= limit) return false;
            bits[i / 64] |= std::uint64_t{1} << (i % 64);
        }
    } else {
        const bool cut = limit < std::uint64_t{kWords} * 64;  // the catalog's last items: past limit, no bit may be set
        const std::uint64_t words = cut ? (limit + 63) / 64 : kWords;
        for (std::size_t w = 0; w < kWords; ++w) {
            const std::uint64_t word = readAt<std::uint64_t>(data, w);
            if (w >= words || (cut && w == words - 1 && limit % 64 && word >> (limit % 64))) {
                if (word) return false;
                continue;
            }
            bits[w] |= word;
        }
    }
    return true;
}

bool PortableSet::containers(const char* data, std::size_t bytes, std::uint64_t items, std::vector<Container>& out) {
    constexpr std::uint32_t kRuns = 12347, kNoRuns = 12346, kOffsetsFrom = 4;
    out.clear();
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
    out.reserve(size);
    for (std::uint32_t k = 0; k < size; ++k) {
        Container c;
        c.base = std::uint64_t{readAt<std::uint16_t>(described, 2 * k)} << 16;
        c.cardinality = std::uint32_t{readAt<std::uint16_t>(described, 2 * k + 1)} + 1;
        const bool runs = runFlags && ((static_cast<unsigned char>(runFlags[k / 8]) >> (k % 8)) & 1);
        c.kind = runs ? Container::Runs : c.cardinality <= kListedUpTo ? Container::List : Container::Bitmap;
        if (c.base >= items || (!out.empty() && c.base <= out.back().base) || !take(r, c) || !withinItems(c, items)) {
            return false;
        }
        out.push_back(c);
    }
    return true;
}

bool PortableSet::mark(const char* data, std::size_t bytes, std::uint64_t items, std::uint64_t* bits) {
    std::vector<Container> all;
    if (!containers(data, bytes, items, all)) return false;
    for (const Container& c : all) {
        if (!c.mark(bits + c.base / 64, items - c.base)) return false;
    }
    return true;
}

}  // namespace quorvel
