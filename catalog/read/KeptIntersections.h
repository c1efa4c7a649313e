#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KeptShelf.h"
#include "PackedItems.h"
#include "TermSets.h"

namespace quorvel {

class PairToldWords;

// The items several terms' sets hold in common (TermSets::itemsWith), kept
// once found where finding them costs more than reading them back: a word
// of three or more characters is the intersection of its pairs' sets, tens
// of thousands of items each, and the same word comes back with another
// page, sort or filter, from the same user or others. Kept two bytes an
// item (PackedItems) within a bound of memory. The bitmaps of places'
// items are kept too, within a bound of their own. Safe to use from many
// searches at once.
class KeptIntersections {
public:
    // Sets holding this many times the items they have in common, or more,
    // are worth keeping: one term's set alone is read as fast as a copy of it.
    static constexpr double kWorthFrom = 1.5;
    // An entry asked for this recently is never pushed out by a new one (KeptShelf).
    static constexpr std::chrono::seconds kHeldFor{60};

    // boundBytes for the intersections, bitmapBytes for the places' bitmaps:
    // apart, so that the bitmaps of many places (an eighth of a byte an item
    // of the catalog each) never take the room of the intersections.
    explicit KeptIntersections(std::size_t boundBytes, std::chrono::steady_clock::duration heldFor = kHeldFor,
                               std::size_t bitmapBytes = 0)
        : m_lists(boundBytes, heldFor), m_bitmaps(bitmapBytes, heldFor) {}

    // The items (in order) holding every one of terms, and one of places at
    // least when places is not empty; each term and place has a set. With
    // words, only those holding the words too (PairToldWords::keepHolding),
    // where there is room to keep them so: finding them again would read
    // every candidate's repeats. checked, when given, tells whether they
    // were. Throws CatalogError when a set or title is damaged.
    std::vector<std::uint32_t> of(const TermSets& sets, const std::vector<std::string>& terms,
                                  const std::vector<std::string>& places = {}, const PairToldWords* words = nullptr,
                                  bool* checked = nullptr);

    // The items of any of places (each has a set), a bit an item of a
    // catalog of so many: the bitmap a browse or a join of places walks
    // with, built at a nanosecond or two an item of the places (a sixth of
    // a browse of three provinces at ten million items). Kept where the
    // places hold one item in kBitsWorthFrom of the catalog or more: rarer
    // ones are quick to mark, and their bitmap would take as much memory.
    // Throws CatalogError when a set is damaged.
    using Bits = std::shared_ptr<const std::vector<std::uint64_t>>;
    static constexpr std::uint64_t kBitsWorthFrom = 64;
    Bits bitsOf(const TermSets& sets, const std::vector<std::string>& places, std::size_t items);

    std::size_t kept() const { return m_lists.size(); }           // how many intersections are kept
    std::size_t keptBitmaps() const { return m_bitmaps.size(); }  // how many places' bitmaps
    std::size_t heldBytes() const { return m_lists.heldBytes() + m_bitmaps.heldBytes(); }  // what they hold

private:
    static std::string keyOf(const std::vector<std::string>& terms, const std::vector<std::string>& places,
                             const PairToldWords* words = nullptr);
    static std::size_t bytesOf(std::size_t keyBytes, std::size_t keptBytes);

    KeptShelf<std::shared_ptr<const PackedItems>> m_lists;
    KeptShelf<Bits> m_bitmaps;
};

}  // namespace quorvel
