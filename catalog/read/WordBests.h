#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

class CatalogColumns;

// For each word of 64 items (items 64w to 64w + 63), the best value any of
// them holds of each sort key, taken from the columns (SearchTables).
// Once a page is full, a word none of whose items can beat its bound is
// passed by one value instead of its 64 keys read and compared: a browse
// sorted by commission streamed the whole 32-bit column (40 MB at ten
// million items) to learn that almost no word holds a key good enough.
class WordBests {
public:
    explicit WordBests(const CatalogColumns& c);

    // The largest of the word's narrow commissions, or sales (kWide where
    // one is wide: it always passes, its value read by whoever visits it).
    std::uint32_t commission(std::size_t w) const { return m_commissions[w]; }
    std::uint32_t sales(std::size_t w) const { return m_sales[w]; }
    std::uint8_t credit(std::size_t w) const { return m_credits[w]; }
    std::uint8_t lowestClass(std::size_t w) const { return m_lowestClasses[w]; }
    std::uint8_t highestClass(std::size_t w) const { return m_highestClasses[w]; }
    // The word's lowest and highest price: a page by price whose bound
    // lies in a class of many prices (the dearest items' 19,999.90, 19,999.80
    // ... share one) passes the words that cannot beat it by these, where
    // its class's items would each have their price read.
    std::int64_t lowestPrice(std::size_t w) const { return m_lowestPrices[w]; }
    std::int64_t highestPrice(std::size_t w) const { return m_highestPrices[w]; }

private:
    std::vector<std::uint32_t> m_commissions, m_sales;
    std::vector<std::uint8_t> m_credits, m_lowestClasses, m_highestClasses;
    std::vector<std::int64_t> m_lowestPrices, m_highestPrices;
};

}  // namespace quorvel
