#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel {

class MappedFile;
struct SearchCounts;

// The counts of each common term's items by category, place, service flag
// and price range, written at import. A search for one such term alone,
// with counts asked for, otherwise reads the row of every match, a cache
// miss each (a word of 126,000 matches took 19 ms at ten million items for
// its counts, where its page alone reads a few hundred rows).
//   header, then for each term the end of its name (u64), the names padded
//   to 8 bytes, and the rows (u32 each count, in SearchCounts' order:
//   categories, places, services, prices); the header's checksum is the
//   XXH3 hash of everything after it.
class TermCounts {
public:
    // A term of the dense bitmaps or the sets holding this many items at
    // least gets its counts: fewer are counted in a fraction of a millisecond.
    static constexpr std::uint64_t Least = 4096;

    // How many counts a row holds of each kind: as the catalog's columns say.
    struct Shape {
        std::uint32_t categories = 0, places = 0, services = 0, prices = 0;
        std::size_t row() const { return std::size_t{categories} + places + services + prices; }
        bool operator==(const Shape&) const = default;
    };
    // The shape of a catalog of categoryRows category rows and places place ids.
    static Shape shapeOf(std::size_t categoryRows, std::size_t places);
    struct Row {
        std::string term;
        std::vector<std::uint32_t> counts;  // shape.row() of them
    };

    // Writes the rows (each of shape.row() counts) for a catalog of items
    // items. Throws CatalogError.
    static void write(const std::filesystem::path& file, std::uint64_t items, const Shape& shape, const std::vector<Row>& rows);
    // The counts of one term's matches, row-shaped, from what counts them.
    static std::vector<std::uint32_t> rowOf(const SearchCounts& counts, const Shape& shape);

    // Throws CatalogError when the file is missing, damaged or not for this
    // catalog (items items, its rows of another shape).
    static TermCounts open(const std::filesystem::path& file, std::uint64_t items, const Shape& shape);

    TermCounts() = default;
    // The term's counts, or nothing when the import wrote none for it.
    const std::uint32_t* countsOf(std::string_view term) const;
    // Adds a row's counts to counts (sized for the catalog's places).
    void add(const std::uint32_t* row, SearchCounts& counts) const;
    std::size_t size() const { return m_rows.size(); }

private:
    std::shared_ptr<const MappedFile> m_file;
    Shape m_shape;
    std::unordered_map<std::string_view, const std::uint32_t*> m_rows;
};

}  // namespace quorvel
