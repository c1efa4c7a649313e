#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>

#include "CatalogFormat.h"
#include "catalog/SearchQuery.h"

namespace quorvel {

// The column file: a header, then each column of ColumnTable, in its order,
// as a plain array starting on an 8-byte boundary, so that the file is
// searched where it is mapped. The table is the one description of the
// file: the layout, the builder's work files and write order, and the
// reader's pointers (checked against each column's width) all follow it.
// Place 0 is "no place". Every count is in the header, so the file's size
// is known before anything is read, and checked against it. checksum is the
// XXH3 hash of everything after the header; recordSums hold the XXH3 hash
// of each RecordBlockBytes block of the items file. categoryCounts hold, for
// each row of the category table, its number of items, then its items by
// place, by service flag and by price range (as SearchCounts counts them);
// with the lowest and highest price and credit they answer the counts of a
// search narrowed by category alone. placePairs list each (province, city)
// some item has, as province << 16 | city, and pairCounts hold, for each,
// its number of items, then its items by category row, by service flag and
// by price range: every item has one pair, so the pairs whose province or
// city a search asks for add up, without an item twice, to the counts of a
// search narrowed by places alone.
//
// Narrow columns: a price (in fen), sales or commission that does not fit
// 32 bits (0 to 2^32 - 2) is stored as Wide and found in the wide table,
// sorted by (column, item); nearly every value fits, so a search streams
// half the bytes. An item's title and record end at its block's base (one
// per OffsetBlockItems items) plus its 32-bit end.
//
// Price classes: a byte per item that orders as its price does (see
// priceClassLows), so that a price range, or the worst price a page still
// keeps, is tested on one byte an item and a match counted by price range;
// the price itself is read only where the class cannot tell. A broad
// search then streams a quarter of the bytes for its prices.
struct WideValue {
    std::uint64_t key;  // column << 56 | item
    std::int64_t value;
};

struct ColumnsHeader {
    char magic[8];
    std::uint32_t byteOrder;
    std::uint32_t recordBlockBytes;
    std::uint64_t items;
    std::uint64_t titleBytes;
    std::uint64_t places;
    std::uint64_t placeBytes;
    std::uint64_t recordBlocks;
    std::uint64_t wideValues;
    std::uint64_t categoryRows;
    std::uint64_t countsPerRow;
    std::int64_t lowestPrice;  // of all items; highest < lowest when there are none
    std::int64_t highestPrice;
    std::int32_t lowestCredit;
    std::int32_t highestCredit;
    std::uint64_t placePairs;
    std::uint64_t countsPerPair;
    std::uint64_t checksum;
};

enum class Column : std::uint8_t {
    Ids, Prices, Sales, Commissions, TitleEnds, ItemEnds, TitleBases, ItemBases, Wide, RecordSums, PlaceEnds,
    CategoryCounts, Provinces, Cities, Credits, PriceClasses, Services, Categories, Titles, PlaceNames, Repeats, Rows,
    PlacePairs, PairCounts
};
// How many values a column holds, from the header's counts.
enum class Extent : std::uint8_t {
    Items, OffsetBlocks, WideValues, RecordBlocks, Places, CategoryCounts, TitleBytes, PlaceBytes, PlacePairs, PairCounts
};
// Where the builder gathers a column: in a work file as items come (what
// grows with the catalog), or in memory (the small tables, written at the end).
enum class Gathered : std::uint8_t { WorkFile, Memory };

struct ColumnEntry {
    Column column;
    const char* name;  // its work file is column-<name>
    std::uint8_t width;  // bytes a value
    Extent extent;
    Gathered gathered;
};

inline constexpr ColumnEntry ColumnTable[] = {
    {Column::Ids, "ids", 8, Extent::Items, Gathered::WorkFile},
    {Column::Prices, "prices", 4, Extent::Items, Gathered::WorkFile},  // fen; Wide: in the wide table
    {Column::Sales, "sales", 4, Extent::Items, Gathered::WorkFile},
    {Column::Commissions, "commissions", 4, Extent::Items, Gathered::WorkFile},
    {Column::TitleEnds, "title-ends", 4, Extent::Items, Gathered::WorkFile},  // from the block's title base
    {Column::ItemEnds, "item-ends", 4, Extent::Items, Gathered::WorkFile},    // from the block's record base
    {Column::TitleBases, "title-bases", 8, Extent::OffsetBlocks, Gathered::Memory},
    {Column::ItemBases, "item-bases", 8, Extent::OffsetBlocks, Gathered::Memory},
    {Column::Wide, "wide", sizeof(WideValue), Extent::WideValues, Gathered::Memory},
    {Column::RecordSums, "record-sums", 8, Extent::RecordBlocks, Gathered::Memory},
    {Column::PlaceEnds, "place-ends", 8, Extent::Places, Gathered::Memory},
    {Column::CategoryCounts, "category-counts", 8, Extent::CategoryCounts, Gathered::Memory},
    {Column::Provinces, "provinces", 2, Extent::Items, Gathered::WorkFile},  // place ids
    {Column::Cities, "cities", 2, Extent::Items, Gathered::WorkFile},
    {Column::Credits, "credits", 1, Extent::Items, Gathered::WorkFile},  // row of the credit table
    {Column::PriceClasses, "price-classes", 1, Extent::Items, Gathered::WorkFile},
    {Column::Services, "services", 1, Extent::Items, Gathered::WorkFile},  // service table bits, HasPicture
    {Column::Categories, "categories", 1, Extent::Items, Gathered::WorkFile},  // row of the category table
    {Column::Titles, "titles", 1, Extent::TitleBytes, Gathered::WorkFile},  // in their KeywordForm, back to back
    {Column::PlaceNames, "place-names", 1, Extent::PlaceBytes, Gathered::Memory},
    {Column::Repeats, "repeats", 4, Extent::Items, Gathered::WorkFile},  // TitleRepeats::ofTitleForm of the title
    {Column::Rows, "rows", 32, Extent::Items, Gathered::WorkFile},  // CatalogColumns::Row: the values above a candidate reads
    {Column::PlacePairs, "place-pairs", 4, Extent::PlacePairs, Gathered::Memory},  // province << 16 | city
    {Column::PairCounts, "pair-counts", 8, Extent::PairCounts, Gathered::Memory},
};
inline constexpr std::size_t ColumnCount = std::size(ColumnTable);

constexpr const ColumnEntry& columnEntry(Column c) { return ColumnTable[static_cast<std::size_t>(c)]; }
constexpr bool columnTableInOrder() {
    for (std::size_t k = 0; k < ColumnCount; ++k) {
        if (static_cast<std::size_t>(ColumnTable[k].column) != k) return false;
    }
    return true;
}
static_assert(columnTableInOrder(), "ColumnTable lists the columns in the order of Column");
// A column's values are read and written as T only where T is as wide as the table says.
template <Column C, typename T>
inline constexpr bool ColumnHolds = sizeof(T) == columnEntry(C).width;

struct ColumnsLayout {
    std::array<std::uint64_t, ColumnCount> offsets{};  // where each column starts
    std::uint64_t total = 0;

    std::uint64_t at(Column c) const { return offsets[static_cast<std::size_t>(c)]; }

    // Every column starts on a cache line of its own: no row straddles two.
    static constexpr std::uint64_t ColumnAlignment = 64;
    static constexpr std::uint64_t OffsetBlockShift = 16;
    static constexpr std::uint64_t OffsetBlockItems = std::uint64_t{1} << OffsetBlockShift;

    // How many values of the extent the header's counts make.
    static std::uint64_t count(Extent e, const ColumnsHeader& h) {
        switch (e) {
        case Extent::Items: return h.items;
        case Extent::OffsetBlocks: return (h.items + OffsetBlockItems - 1) / OffsetBlockItems;
        case Extent::WideValues: return h.wideValues;
        case Extent::RecordBlocks: return h.recordBlocks;
        case Extent::Places: return h.places;
        case Extent::CategoryCounts: return h.categoryRows * h.countsPerRow;
        case Extent::TitleBytes: return h.titleBytes;
        case Extent::PlaceBytes: return h.placeBytes;
        case Extent::PlacePairs: return h.placePairs;
        case Extent::PairCounts: return h.placePairs * h.countsPerPair;
        }
        return 0;
    }

    // Offsets of every column; nothing when the counts cannot describe a
    // file (too large, overflowing).
    static std::optional<ColumnsLayout> of(const ColumnsHeader& h) {
        constexpr std::uint64_t kMaxItems = std::uint64_t{1} << 36, kMaxBytes = std::uint64_t{1} << 40;
        if (h.items > kMaxItems || h.titleBytes > kMaxBytes || h.places > 65535 || h.placeBytes > kMaxBytes ||
            h.recordBlocks > kMaxItems || h.recordBlockBytes != RecordBlockBytes || h.categoryRows > 256 ||
            h.countsPerRow > 65536 + 256 || h.wideValues > 3 * h.items || h.placePairs > h.items ||
            h.countsPerPair > 65536 + 256) {
            return std::nullopt;
        }
        ColumnsLayout l;
        std::uint64_t at = sizeof(ColumnsHeader);
        for (const ColumnEntry& c : ColumnTable) {
            const std::uint64_t start = (at + ColumnAlignment - 1) & ~(ColumnAlignment - 1);
            l.offsets[static_cast<std::size_t>(c.column)] = start;
            at = start + c.width * count(c.extent, h);
        }
        l.total = at;
        return l;
    }

    // The generation's format version in the last two characters (CatalogFormat.h).
    static constexpr int Version = CatalogFormat::Version;
    static_assert(Version < 100);
    static constexpr char Magic[8] = {'Q', 'V', 'C', 'O', 'L', 'S', '0' + Version / 10, '0' + Version % 10};
    static constexpr std::uint32_t RecordBlockBytes = 64 * 1024;
    static constexpr std::uint32_t Wide = 0xFFFFFFFF;  // the value is in the wide table
    enum WideColumn : std::uint64_t { WidePrice = 0, WideSales = 1, WideCommission = 2 };
    static constexpr std::uint32_t ByteOrderMark = 0x01020304;
    // The services column: bit i is row i of the service filter table; this
    // bit says the item has a picture.
    static constexpr std::uint8_t HasPicture = 0x80;

    // Price classes: class k holds the prices from priceClassLows()[k] up
    // to the next class's least price. Each is at most an eighth wider than
    // its least price, and every edge of the counts' price ranges is a class
    // of its own, so no class spans two ranges: a match is counted by its
    // class. Prices of 0 and less are class 0, past about 2^42 fen the last.
    static constexpr std::array<std::int64_t, 256> priceClassLows() {
        std::array<std::int64_t, 256> lows{};
        lows[0] = std::numeric_limits<std::int64_t>::min();
        std::size_t n = 1, edge = 0;
        std::int64_t next = 1;  // the next bound of the geometric run
        while (n < lows.size()) {
            const std::int64_t edgeFen = edge < std::size(SearchCounts::PriceEdgesYuan) ? SearchCounts::PriceEdgesYuan[edge] * 100 : -1;
            std::int64_t bound = next;
            if (edgeFen >= 0 && edgeFen <= next) {
                // The edge alone, then what follows it.
                bound = lows[n - 1] < edgeFen ? edgeFen : edgeFen + 1;
                if (bound == edgeFen + 1) ++edge;
            } else {
                next = std::max(next + 1, next + next / 8);
            }
            if (bound > lows[n - 1]) lows[n++] = bound;
            if (next <= lows[n - 1]) next = lows[n - 1] + 1;
        }
        return lows;
    }
    static std::uint8_t priceClass(std::int64_t fen) {
        static constexpr std::array<std::int64_t, 256> lows = priceClassLows();
        return static_cast<std::uint8_t>(std::upper_bound(lows.begin(), lows.end(), fen) - lows.begin() - 1);
    }
};

}  // namespace quorvel
