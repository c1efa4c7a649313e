#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#if defined(__GNUC__) || defined(__clang__)
#define QUORVEL_INLINE [[gnu::always_inline]] inline
#else
#define QUORVEL_INLINE inline
#endif

namespace quorvel {

class MappedFile;
struct WideValue;
struct SearchCounts;
class SearchTables;

// What a search filters and sorts on, for every item, indexed by document
// id - 1 (items are stored in id order). The column file is mapped, not
// read: opening it costs the same at any size, and walking the index's
// postings with these at hand is far faster than asking the index to sort.
class CatalogColumns {
public:
    // Throws CatalogError when the file is not a column file of this build,
    // or its size or checksum does not match what its header says.
    static CatalogColumns open(const std::filesystem::path& file);

    // What a candidate's tests, its counts, every sort and its title's read
    // of an item, side by side: a candidate far from the last one costs one
    // line read, not one a column (a price or sales read beside the row was
    // a second miss, the title's offsets a third). The same values are in
    // their own columns too, read where items are taken in order (64 at
    // once, or counted after those tests: the columns' lines are then at
    // hand).
    struct Row {
        std::uint8_t priceClass, credit, services, category;
        std::uint16_t province, city;
        std::uint32_t repeats;
        std::uint32_t commission;  // kWide: in the wide table
        std::uint32_t price;       // the same
        std::uint32_t sales;       // the same
        // The title's bytes, from its block's base (one a 1 << kOffsetBlockShift items).
        std::uint32_t titleFrom, titleTo;
    };
    static_assert(sizeof(Row) == 32, "two rows a cache line, none across two");

    std::size_t size() const { return m_size; }

    std::uint64_t id(std::size_t i) const { return m_ids[i]; }
    // 32 bits each; the rare value past them is looked up.
    std::int64_t price(std::size_t i) const { return m_prices[i] != kWide ? m_prices[i] : wideValue(kWidePrice, i); }
    // What a search is about to read of an item far from the last one it
    // read (its row, for all the reads a row holds): prefetch starts those reads, so that the search hides the wait
    // behind other work. Never faults, whatever the index. Both are always
    // inlined: GCC takes a function that only prefetches for one with no
    // effect and drops the calls to it (and the prefetches with them).
    enum Reads : unsigned {
        ReadsPrice = 1, ReadsPlace = 2, ReadsSales = 4, ReadsCommission = 8, ReadsCredit = 16, ReadsTitleEnd = 32,
        ReadsCounted = 64,  // what counting a match reads besides its place and price: category, services, city
        ReadsPriceClass = 128, ReadsServices = 256, ReadsRepeats = 512
    };
    // Every read a candidate makes but its title's bytes is in its row.
    static constexpr unsigned kInRow = ReadsPrice | ReadsPlace | ReadsSales | ReadsCommission | ReadsCredit |
                                       ReadsTitleEnd | ReadsCounted | ReadsPriceClass | ReadsServices | ReadsRepeats;
    QUORVEL_INLINE void prefetch(std::size_t i, unsigned reads) const {
        if (reads & kInRow) fetch(m_rows + i);
    }
    // The title's end (and the one before) in their own column, for a walk
    // that reads titles with no row at hand.
    QUORVEL_INLINE void prefetchTitleEnds(std::size_t i) const {
        fetch(m_titleEnds + i);
        if (i) fetch(m_titleEnds + i - 1);
    }
    // The title's bytes, every line of them; its ends (the column's, or
    // its row's) should be at hand.
    QUORVEL_INLINE void prefetchTitle(std::size_t i) const { prefetchTitleBytes(i == 0 ? 0 : titleEnd(i - 1), titleEnd(i)); }
    QUORVEL_INLINE void prefetchTitle(const Row& r, std::size_t i) const {
        const std::uint64_t base = m_titleBases[i >> kOffsetBlockShift];
        prefetchTitleBytes(base + r.titleFrom, base + r.titleTo);
    }
    int credit(std::size_t i) const { return m_credits[i]; }
    // The one-byte columns whole, to test 64 items at a time (ByteMasks).
    const std::uint8_t* credits() const { return m_credits; }
    const std::uint8_t* priceClasses() const { return m_priceClasses; }
    const std::uint8_t* serviceFlags() const { return m_services; }
    const std::uint8_t* categoryBytes() const { return m_categories; }
    // The same for the wider columns a walk in item order tests whole.
    const std::uint16_t* provinces() const { return m_provinces; }
    const std::uint16_t* cities() const { return m_cities; }
    const std::uint32_t* narrowSales() const { return m_sales; }  // kWide: the value is in the wide table
    const std::uint32_t* commissions() const { return m_commissions; }  // the same
    const std::uint32_t* titleRepeats() const { return m_repeats; }
    // Orders as price(i) does, one byte (ColumnsLayout::priceClass).
    std::uint8_t priceClass(std::size_t i) const { return m_priceClasses[i]; }
    std::int64_t sales(std::size_t i) const { return m_sales[i] != kWide ? m_sales[i] : wideValue(kWideSales, i); }
    std::int64_t commission(std::size_t i) const {
        return m_commissions[i] != kWide ? m_commissions[i] : wideValue(kWideCommission, i);
    }
    // Item i's row, and its commission read from it.
    const Row& row(std::size_t i) const { return m_rows[i]; }
    // The tables searches read beside the file (SearchTables): made on the
    // first call, once for the file and every copy of these columns; safe
    // from any thread. A search takes them once, in its plan.
    const SearchTables& searchTables() const;
    std::int64_t commission(const Row& r, std::size_t i) const {
        return r.commission != kWide ? r.commission : wideValue(kWideCommission, i);
    }
    std::int64_t price(const Row& r, std::size_t i) const { return r.price != kWide ? r.price : wideValue(kWidePrice, i); }
    std::int64_t sales(const Row& r, std::size_t i) const { return r.sales != kWide ? r.sales : wideValue(kWideSales, i); }

    // The column file's constants this header needs inline (ColumnsFormat.h
    // is the library's own; CatalogColumns.cpp asserts they agree).
    static constexpr std::uint32_t kWide = 0xFFFFFFFF;  // the value is in the wide table
    enum WideColumn : std::uint64_t { kWidePrice = 0, kWideSales = 1, kWideCommission = 2 };
    static constexpr unsigned kOffsetBlockShift = 16;  // items per title and record base: 1 << this
    unsigned services(std::size_t i) const { return m_services[i]; }
    int category(std::size_t i) const { return m_categories[i]; }  // row of the category table
    // The characters the item's title holds twice or more (TitleRepeats).
    std::uint32_t repeats(std::size_t i) const { return m_repeats[i]; }
    std::uint16_t province(std::size_t i) const { return m_provinces[i]; }
    std::uint16_t city(std::size_t i) const { return m_cities[i]; }
    // The title in its KeywordForm (what keywords are matched in). Throws
    // CatalogError when the column is damaged.
    std::string_view loweredTitle(std::size_t i) const;
    // The same, its offsets read from the item's row.
    std::string_view loweredTitle(const Row& r, std::size_t i) const;
    // Where the item's record lies in the items file: offset and length.
    // Throws CatalogError when the column is damaged.
    std::pair<std::uint64_t, std::uint64_t> recordSpan(std::size_t i) const;
    std::uint64_t recordBytes() const { return m_size ? itemEnd(m_size - 1) : 0; }
    // The checksum of block b of the items file, and how many there are.
    std::uint64_t recordSum(std::size_t b) const { return m_recordSums[b]; }
    std::size_t recordBlocks() const { return m_recordBlocks; }

    // The lowest and highest price and credit of all items.
    std::int64_t lowestPrice() const { return m_lowestPrice; }
    std::int64_t highestPrice() const { return m_highestPrice; }
    int lowestCredit() const { return m_lowestCredit; }
    int highestCredit() const { return m_highestCredit; }
    // Adds the counts the import wrote for all items of a category row.
    std::size_t categoryRows() const { return m_categoryRows; }
    void addWrittenCounts(std::size_t row, SearchCounts& counts) const;
    // The (province, city) pairs items have, and the counts the import
    // wrote for all items of one pair.
    std::size_t placePairs() const { return m_pairCount; }
    std::uint16_t pairProvince(std::size_t pair) const { return static_cast<std::uint16_t>(m_placePairs[pair] >> 16); }
    std::uint16_t pairCity(std::size_t pair) const { return static_cast<std::uint16_t>(m_placePairs[pair] & 0xFFFFu); }
    void addPairCounts(std::size_t pair, SearchCounts& counts) const;

    // The place's id, 0 when no item has it.
    std::uint16_t placeId(std::string_view place) const;
    std::size_t placeCount() const { return m_placeCount; }
    std::string_view placeName(std::uint16_t id) const { return id < m_placeNames.size() ? m_placeNames[id] : ""; }

private:
#if defined(__GNUC__) || defined(__clang__)
    QUORVEL_INLINE static void fetch(const void* at) { __builtin_prefetch(at); }
#else
    static void fetch(const void*) {}
#endif
    std::int64_t wideValue(std::uint64_t column, std::size_t i) const;  // throws CatalogError when missing
    QUORVEL_INLINE void prefetchTitleBytes(std::uint64_t begin, std::uint64_t end) const {
        if (begin >= end || end > m_titles.size()) return;  // damaged: the read says so
        const auto first = reinterpret_cast<std::uintptr_t>(m_titles.data() + begin) & ~std::uintptr_t{63};
        const auto last = reinterpret_cast<std::uintptr_t>(m_titles.data() + end - 1);
        for (std::uintptr_t at = first; at <= last && at < first + 256; at += 64) fetch(reinterpret_cast<const void*>(at));
    }
    std::uint64_t titleEnd(std::size_t i) const { return m_titleBases[i >> kOffsetBlockShift] + m_titleEnds[i]; }
    std::uint64_t itemEnd(std::size_t i) const { return m_itemBases[i >> kOffsetBlockShift] + m_itemEnds[i]; }

    std::shared_ptr<const MappedFile> m_file;
    struct Tables;
    std::shared_ptr<Tables> m_tables;  // shared by copies, as the file is
    std::size_t m_size = 0;
    const std::uint64_t* m_ids = nullptr;
    const std::uint32_t* m_prices = nullptr;
    const std::uint32_t* m_sales = nullptr;
    const std::uint32_t* m_commissions = nullptr;
    const std::uint32_t* m_titleEnds = nullptr;
    const std::uint32_t* m_itemEnds = nullptr;
    const std::uint64_t* m_titleBases = nullptr;  // one a 1 << kOffsetBlockShift items
    const std::uint64_t* m_itemBases = nullptr;
    const WideValue* m_wide = nullptr;
    std::size_t m_wideCount = 0;
    const std::uint64_t* m_recordSums = nullptr;
    std::size_t m_recordBlocks = 0;
    const std::uint16_t* m_provinces = nullptr;
    const std::uint16_t* m_cities = nullptr;
    const std::uint8_t* m_credits = nullptr;
    const std::uint8_t* m_priceClasses = nullptr;
    const std::uint8_t* m_services = nullptr;
    const std::uint8_t* m_categories = nullptr;
    const std::uint32_t* m_repeats = nullptr;
    const Row* m_rows = nullptr;
    std::string_view m_titles;
    const std::uint64_t* m_categoryCounts = nullptr;
    std::size_t m_categoryRows = 0;
    std::size_t m_countsPerRow = 0;
    const std::uint32_t* m_placePairs = nullptr;
    const std::uint64_t* m_pairCounts = nullptr;
    std::size_t m_pairCount = 0;
    std::size_t m_countsPerPair = 0;
    std::int64_t m_lowestPrice = 0;
    std::int64_t m_highestPrice = 0;
    int m_lowestCredit = 0;
    int m_highestCredit = 0;
    std::size_t m_placeCount = 0;
    std::unordered_map<std::string, std::uint16_t> m_placeIds;
    std::vector<std::string_view> m_placeNames;  // into the mapped file
};

}  // namespace quorvel
