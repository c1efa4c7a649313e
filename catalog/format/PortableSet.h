#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace quorvel
