#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quorvel {

// A Roaring bitmap in the library's portable form (a cookie, each
// container's key and cardinality, their offsets, then the containers: a
// list of at most 4,096 values, a bitmap of 65,536 bits or runs), read in
// place. Written here as the library's version in Debian has no conversion
// to a plain bitmap, and its iterator costs some nanoseconds an item where
// this costs about one, and a container kept as a bitmap is ORed whole.
struct PortableSet {
    // One container of a form: the items from base to base + 65,535 it holds.
    struct Container {
        enum Kind : std::uint8_t { List, Bitmap, Runs };
        std::uint64_t base = 0;
        std::uint32_t cardinality = 0;  // as the form describes it
        Kind kind = List;
        std::uint16_t runs = 0;  // Runs: how many
        const char* data = nullptr;  // List: cardinality u16; Bitmap: 1,024 u64; Runs: runs (start, length - 1) u16 pairs

        // Sets its items less base in bits (1,024 words, or the fewer
        // that limit, its items' bound less base, reaches). False where an
        // item lies at or past limit; bits may then hold some of its items.
        bool mark(std::uint64_t* bits, std::uint64_t limit) const;

        // Calls visit(w, bits) for each word of 64 items (w: the catalog's
        // word index, base / 64 on) that holds one of its items and one of
        // [first, last) at least, in order; bits may hold items of the word
        // outside [first, last). A walk takes a set's items this way with no
        // list or bitmap made of them: a bitmap's words as they are, a list's
        // values gathered a word at a time, runs filled in.
        template <typename Visit>
        void forEachWord(std::uint64_t first, std::uint64_t last, Visit&& visit) const;

        // Whether it holds item base + offset (offset below 65,536).
        bool holds(std::uint32_t offset) const;
    };

    // The containers of the form in data, in the order of their keys.
    // False where the form does not add up, its keys do not ascend or a
    // container lies past items.
    static bool containers(const char* data, std::size_t bytes, std::uint64_t items, std::vector<Container>& out);

    // Sets in bits (a bit an item, (items + 63) / 64 words) the items of the
    // set in data. False where the form does not add up or holds an item past
    // items; bits may then hold some of its items.
    static bool mark(const char* data, std::size_t bytes, std::uint64_t items, std::uint64_t* bits);
};

template <typename Visit>
void PortableSet::Container::forEachWord(std::uint64_t first, std::uint64_t last, Visit&& visit) const {
    const auto at16 = [this](std::size_t k) {
        std::uint16_t v;
        std::memcpy(&v, data + 2 * k, 2);
        return v;
    };
    const std::uint64_t from = first > base ? (first - base) / 64 : 0;  // the container's own words
    const std::uint64_t to = last > base ? std::min<std::uint64_t>(1024, (last - base + 63) / 64) : 0;
    if (kind == Bitmap) {
        for (std::uint64_t w = from; w < to; ++w) {
            std::uint64_t bits;
            std::memcpy(&bits, data + 8 * w, 8);
            if (bits) visit(base / 64 + w, bits);
        }
    } else if (kind == List) {
        for (std::size_t k = 0; k < cardinality;) {
            const std::uint64_t w = at16(k) / 64;
            std::uint64_t bits = 0;
            for (; k < cardinality && at16(k) / 64 == w; ++k) bits |= std::uint64_t{1} << (at16(k) % 64);
            if (w >= from && w < to) visit(base / 64 + w, bits);
        }
    } else {
        // Runs ascend and do not touch: a word two runs share is visited once.
        std::uint64_t held = 0, heldWord = ~std::uint64_t{0};
        for (std::size_t r = 0; r < runs; ++r) {
            const std::uint64_t start = at16(2 * r);
            const std::uint64_t end = std::min<std::uint64_t>(65536, start + at16(2 * r + 1) + 1);  // [start, end)
            for (std::uint64_t w = start / 64; w * 64 < end; ++w) {
                const std::uint64_t lo = std::max(start, w * 64) - w * 64, hi = std::min(end, w * 64 + 64) - w * 64;
                const std::uint64_t bits = (hi - lo == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << (hi - lo)) - 1) << lo);
                if (w != heldWord) {
                    if (held && heldWord >= from && heldWord < to) visit(base / 64 + heldWord, held);
                    held = 0;
                    heldWord = w;
                }
                held |= bits;
            }
        }
        if (held && heldWord >= from && heldWord < to) visit(base / 64 + heldWord, held);
    }
}

inline bool PortableSet::Container::holds(std::uint32_t offset) const {
    const auto at16 = [this](std::size_t k) {
        std::uint16_t v;
        std::memcpy(&v, data + 2 * k, 2);
        return std::uint32_t{v};
    };
    if (kind == Bitmap) {
        std::uint64_t bits;
        std::memcpy(&bits, data + 8 * (offset / 64), 8);
        return (bits >> (offset % 64)) & 1;
    }
    // A list's values and the runs' starts ascend: the last not past offset.
    const std::size_t n = kind == List ? cardinality : runs;
    const std::size_t step = kind == List ? 1 : 2;
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (at16(step * mid) <= offset) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return false;
    const std::uint32_t start = at16(step * (lo - 1));
    return kind == List ? start == offset : offset - start <= at16(step * (lo - 1) + 1);
}

}  // namespace quorvel
