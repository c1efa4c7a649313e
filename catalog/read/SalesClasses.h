#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

class CatalogColumns;

// Each item's sales as one byte, taken from the columns (SearchTables), so that
// a test of 64 items at once reads one line of them instead of the four of
// the 32-bit column (40 MB at ten million items, streamed whole by a browse
// asking for a least number of sales, and by a page sorted by sales). Below
// 128 a class is its value; above, a quarter of a doubling each (a class
// holds values up to a quarter over its least); a wide value (kWide) is a class
// of its own, the last. Classes order as the sales do, so a class past a
// value's own holds only greater sales, and only items of that own class
// have their sales read.
class SalesClasses {
public:
    static constexpr std::uint8_t kWideClass = 255;

    explicit SalesClasses(const CatalogColumns& c);

    const std::uint8_t* classes() const { return m_classes.data(); }

    static std::uint8_t classOf(std::uint32_t narrowSales);
    // The least sales of a class (below the wide one).
    static std::uint32_t lowestOf(std::uint8_t salesClass);

private:
    std::vector<std::uint8_t> m_classes;
};

}  // namespace quorvel
