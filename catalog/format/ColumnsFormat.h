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

// The column file: a header, then each column as a plain array starting on
// an 8-byte boundary, so that the file is searched where it is mapped.
//   ids u64, prices u32, sales u32, commissions u32, titleEnds u32,
//   itemEnds u32, titleBases u64[offsetBlocks], itemBases u64[offsetBlocks],
//   wide WideValue[wideValues], recordSums u64[recordBlocks], placeEnds u64[places],
//   categoryCounts u64[categoryRows][countsPerRow],
//   provinces u16, cities u16, credits u8, priceClasses u8, services u8,
//   categories u8 (row of the category table), titles (lowered, back to
//   back), place names.
// Place 0 is "no place". Every count is in the header, so the file's size
// is known before anything is read, and checked against it. checksum is the
// XXH3 hash of everything after the header; recordSums hold the XXH3 hash
// of each RecordBlockBytes block of the items file. categoryCounts hold, for
// each row of the category table, its number of items, then its items by
// place, by service flag and by price range (as SearchCounts counts them);
// with the lowest and highest price and credit they answer the counts of a
// search narrowed by category alone.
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
    std::uint64_t checksum;
};

struct ColumnsLayout {
    std::uint64_t ids, prices, sales, commissions, titleEnds, itemEnds, titleBases, itemBases, wide, recordSums, placeEnds,
        categoryCounts, provinces, cities, credits, priceClasses, services, categories, titles, placeNames, total;

    // Offsets of every column; nothing when the counts cannot describe a
    // file (too large, overflowing).
    static std::optional<ColumnsLayout> of(const ColumnsHeader& h) {
        constexpr std::uint64_t kMaxItems = std::uint64_t{1} << 36, kMaxBytes = std::uint64_t{1} << 40;
        if (h.items > kMaxItems || h.titleBytes > kMaxBytes || h.places > 65535 || h.placeBytes > kMaxBytes ||
            h.recordBlocks > kMaxItems || h.recordBlockBytes != RecordBlockBytes || h.categoryRows > 256 ||
            h.countsPerRow > 65536 + 256 || h.wideValues > 3 * h.items) {
            return std::nullopt;
        }
        const auto align = [](std::uint64_t at) { return (at + 7) & ~std::uint64_t{7}; };
        ColumnsLayout l{};
        std::uint64_t at = sizeof(ColumnsHeader);
        const auto next = [&](std::uint64_t bytes) {
            const std::uint64_t start = align(at);
            at = start + bytes;
            return start;
        };
        const std::uint64_t n = h.items;
        const std::uint64_t offsetBlocks = (n + OffsetBlockItems - 1) / OffsetBlockItems;
        l.ids = next(8 * n);
        l.prices = next(4 * n);
        l.sales = next(4 * n);
        l.commissions = next(4 * n);
        l.titleEnds = next(4 * n);
        l.itemEnds = next(4 * n);
        l.titleBases = next(8 * offsetBlocks);
        l.itemBases = next(8 * offsetBlocks);
        l.wide = next(sizeof(WideValue) * h.wideValues);
        l.recordSums = next(8 * h.recordBlocks);
        l.placeEnds = next(8 * h.places);
        l.categoryCounts = next(8 * h.categoryRows * h.countsPerRow);
        l.provinces = next(2 * n);
        l.cities = next(2 * n);
        l.credits = next(n);
        l.priceClasses = next(n);
        l.services = next(n);
        l.categories = next(n);
        l.titles = next(h.titleBytes);
        l.placeNames = next(h.placeBytes);
        l.total = at;
        return l;
    }

    // The generation's format version in the last two characters (CatalogFormat.h).
    static constexpr int Version = CatalogFormat::Version;
    static_assert(Version < 100);
    static constexpr char Magic[8] = {'Q', 'V', 'C', 'O', 'L', 'S', '0' + Version / 10, '0' + Version % 10};
    static constexpr std::uint32_t RecordBlockBytes = 64 * 1024;
    static constexpr std::uint64_t OffsetBlockItems = 65536;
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
