#pragma once

#include <array>
#include <cstdint>

namespace quorvel {

class CatalogColumns;

// The lowest and highest price the catalog's items hold in each price
// class (SearchTables). A page sorted by price is bounded by its worst
// match's price; a later item of the bound's class beats it only with a
// strictly better price, and where the class holds none (the bound is the
// class's lowest price held, rising, or its highest, falling: a round
// price's many ties, 1 yuan or 19,999.90) the whole class is out, told
// from the class byte alone instead of each such item's price read.
class PriceClassEnds {
public:
    explicit PriceClassEnds(const CatalogColumns& c);

    // The lowest and highest price held in class k (none held: lowest past
    // highest).
    std::int64_t lowest(std::uint8_t k) const { return m_lowest[k]; }
    std::int64_t highest(std::uint8_t k) const { return m_highest[k]; }

private:
    std::array<std::int64_t, 256> m_lowest{}, m_highest{};
};

}  // namespace quorvel
