#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel {

// The items held by every one of some sets in the Roaring library's
// portable form (PortableSet), read in place, key by key. Written here as
// the library's build in Debian has no vector instructions: its merge of
// two lists branches on every value, and reading a form copies each of its
// containers into memory of its own. Here the smallest container of a key
// gives the candidates, and each other one thins them: a bitmap tested in
// place, a list far longer than them searched, another list tested against
// the candidates marked in a bitmap of the key's 65,536 items (runs and
// unions marked whole and the candidates tested), with no branch a value.
class PortableIntersection {
public:
    // The items in any one of these forms (a term's set alone, or the
    // sets of places any of which will do).
    using Union = std::vector<std::string_view>;

    // Appends to out, in order, the items (below items) that every one of
    // unions holds. False where a form does not add up or holds an item
    // at or past items; out may then hold some of what it would.
    static bool of(const std::vector<Union>& unions, std::uint64_t items, std::vector<std::uint32_t>& out);
};

}  // namespace quorvel
