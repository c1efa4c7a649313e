#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// A Roaring bitmap in the library's portable form (a cookie, each
// container's key and cardinality, their offsets, then the containers: a
// list of at most 4,096 values, a bitmap of 65,536 bits or runs), read in
// place. Written here as the library's version in Debian has no conversion
// to a plain bitmap, and its iterator costs some nanoseconds an item where
// this costs about one, and a container kept as a bitmap is ORed whole.
struct PortableSet {
    // Sets in bits (a bit an item, (items + 63) / 64 words) the items of the
    // set in data. False where the form does not add up or holds an item
    // past items; bits may then hold some of its items.
    static bool mark(const char* data, std::size_t bytes, std::uint64_t items, std::uint64_t* bits);
};

}  // namespace quorvel
