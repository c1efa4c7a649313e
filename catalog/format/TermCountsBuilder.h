#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "PortableSet.h"
#include "TermCounts.h"

namespace quorvel {

// Counts the items of the common terms as the import writes their bitmaps
// and sets (TermCounts). What a count needs of an item (its category row,
// place, service flags and price ranges) is read back from the column file
// just written, a block at a time, into 5 bytes an item: the column file is
// not mapped, so the import's memory holds these alone, and each term is
// counted from the bits already in hand.
class TermCountsBuilder {
public:
    // Throws CatalogError when the column file cannot be read back.
    TermCountsBuilder(const std::filesystem::path& columns, std::uint64_t items, std::uint64_t least);

    // Counts a term whose items are the bits of bits (a bit an item) or the
    // containers of a set, when it holds least items at least and a search
    // may ask for it alone (a title's gram or a seller).
    void addBitmap(std::string_view term, const std::uint64_t* bits);
    void addSet(std::string_view term, const std::vector<PortableSet::Container>& set, std::uint64_t held);

    // Writes the counts file. Throws CatalogError.
    void write(const std::filesystem::path& file);

private:
    // How many of a term's items have each value.
    struct Histograms {
        std::vector<std::uint64_t> categories, places, services, prices;
    };
    void countWord(Histograms& h, std::size_t w, std::uint64_t bits) const;
    void finish(std::string_view term, const Histograms& h);
    Histograms fresh() const;

    std::uint64_t m_items;
    std::uint64_t m_least;
    TermCounts::Shape m_shape;
    std::vector<std::uint8_t> m_categories;  // row of the category table, an item
    std::vector<std::uint16_t> m_places;     // its province, else its city
    std::vector<std::uint8_t> m_services;    // its service flags, HasPicture among them
    std::vector<std::uint8_t> m_priceRanges;  // bit r: its price is counted in range r
    std::vector<TermCounts::Row> m_rows;
};

}  // namespace quorvel
