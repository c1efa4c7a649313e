/*
 * Opens a catalog's column file and serves its per-item columns. `open` maps the file and checks
 * it before any value is used: header, layout size, the shape of the written counts, the checksum,
 * wide values, place pairs and place names. Each column is then a typed pointer into the mapping,
 * which the returned object keeps alive. Later reads (titles, record spans, wide values, written
 * counts) check their own offsets and throw the same damaged error rather than read outside the
 * file. Search tables are built on first use and shared by copies of the object.
 */
#include "catalog/CatalogColumns.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <xxhash.h>

#include "catalog/CatalogError.h"
#include "ColumnsFormat.h"
#include "MappedFile.h"
#include "SearchTables.h"
#include "catalog/SearchQuery.h"

namespace quorvel {
namespace {

// Used for every inconsistency in the file's own structure, as opposed to a file from another
// version.
CatalogError damaged() { return CatalogError("the catalog is damaged (its columns do not add up); import it again"); }

// A column where the layout puts it, read as values as wide as the table says.
template <Column C, typename T>
const T* column(const MappedFile& file, const ColumnsLayout& layout) {
    // Ties each column to its element type at compile time, so a column read at the wrong width
    // does not build.
    static_assert(ColumnHolds<C, T>);
    return reinterpret_cast<const T*>(file.data() + layout.at(C));
}

// The constants the public header holds inline are the format's.
constexpr std::uint64_t value(std::uint64_t v) { return v; }
// Each side is converted to a plain 64-bit number before comparing, so constants of different
// integer types compare by value.
static_assert(CatalogColumns::kOffsetBlockShift == ColumnsLayout::OffsetBlockShift && CatalogColumns::kWide == ColumnsLayout::Wide &&
              value(CatalogColumns::kWidePrice) == value(ColumnsLayout::WidePrice) &&
              value(CatalogColumns::kWideSales) == value(ColumnsLayout::WideSales) &&
              value(CatalogColumns::kWideCommission) == value(ColumnsLayout::WideCommission));

}  // namespace

CatalogColumns CatalogColumns::open(const std::filesystem::path& file) {
    auto mapped = std::make_shared<const MappedFile>(file, MappedFile::Reads::FarReaching);
    ColumnsHeader header{};
    // Checked before the copy, so `memcpy` never reads past the end of the mapping.
    if (mapped->size() < sizeof header) throw damaged();
    // Copied out rather than cast in place, so the header's fields are read without assuming the
    // mapping's alignment.
    std::memcpy(&header, mapped->data(), sizeof header);
    // If the first six bytes differ, the file is not this format at all (damaged). If only the
    // rest of the magic or the byte order differ, it is another version.
    if (std::memcmp(header.magic, ColumnsLayout::Magic, 6) != 0) throw damaged();
    if (std::memcmp(header.magic, ColumnsLayout::Magic, sizeof header.magic) != 0 ||
        header.byteOrder != ColumnsLayout::ByteOrderMark) {
        throw CatalogError("the catalog was written by another version of Quorvel; import it again");
    }
    const auto layout = ColumnsLayout::of(header);
    // An absent layout, or a total that differs from the file size in either direction, means the
    // file is cut or padded.
    if (!layout || layout->total != mapped->size()) throw damaged();
    // The written counts follow this build's category table and ranges.
    const SearchCounts shape = SearchCounts::sized(header.places);
    if (header.categoryRows != shape.categories.size() ||
        header.countsPerRow != 1 + shape.places.size() + shape.services.size() + shape.prices.size() ||
        header.countsPerPair != 1 + shape.categories.size() + shape.services.size() + shape.prices.size()) {
        throw CatalogError("the catalog was written by another version of Quorvel; import it again");
    }
    // Every byte is checked once here (about 10 ms for a million items), so
    // no flipped byte is ever served as data.
    if (XXH3_64bits(mapped->data() + sizeof header, mapped->size() - sizeof header) != header.checksum) {
        throw CatalogError("the catalog is damaged (its columns do not match their checksum); import it again");
    }

    // Nothing is read through these pointers until the validation loops below; the file stays
    // owned by `mapped` until the end.
    CatalogColumns c;
    const MappedFile& f = *mapped;
    c.m_size = header.items;
    c.m_ids = column<Column::Ids, std::uint64_t>(f, *layout);
    c.m_prices = column<Column::Prices, std::uint32_t>(f, *layout);
    c.m_sales = column<Column::Sales, std::uint32_t>(f, *layout);
    c.m_commissions = column<Column::Commissions, std::uint32_t>(f, *layout);
    c.m_titleEnds = column<Column::TitleEnds, std::uint32_t>(f, *layout);
    c.m_itemEnds = column<Column::ItemEnds, std::uint32_t>(f, *layout);
    c.m_titleBases = column<Column::TitleBases, std::uint64_t>(f, *layout);
    c.m_itemBases = column<Column::ItemBases, std::uint64_t>(f, *layout);
    c.m_wide = column<Column::Wide, WideValue>(f, *layout);
    c.m_wideCount = header.wideValues;
    // Looked up by binary search: strictly in key order, or damaged.
    for (std::size_t w = 0; w < c.m_wideCount; ++w) {
        // Keys are `column << 56 | item`, so column 2, item 5 is `(2 << 56) | 5`. They must rise
        // strictly, so the binary search finds exactly one entry. The low 56 bits must name an
        // existing item.
        if ((w > 0 && c.m_wide[w].key <= c.m_wide[w - 1].key) || (c.m_wide[w].key & ((std::uint64_t{1} << 56) - 1)) >= header.items) {
            throw damaged();
        }
    }
    c.m_recordSums = column<Column::RecordSums, std::uint64_t>(f, *layout);
    c.m_recordBlocks = header.recordBlocks;
    c.m_provinces = column<Column::Provinces, std::uint16_t>(f, *layout);
    c.m_cities = column<Column::Cities, std::uint16_t>(f, *layout);
    c.m_credits = column<Column::Credits, std::uint8_t>(f, *layout);
    c.m_priceClasses = column<Column::PriceClasses, std::uint8_t>(f, *layout);
    c.m_services = column<Column::Services, std::uint8_t>(f, *layout);
    c.m_categories = column<Column::Categories, std::uint8_t>(f, *layout);
    c.m_repeats = column<Column::Repeats, std::uint32_t>(f, *layout);
    c.m_rows = column<Column::Rows, CatalogColumns::Row>(f, *layout);
    c.m_titles = std::string_view(column<Column::Titles, char>(f, *layout), header.titleBytes);
    c.m_categoryCounts = column<Column::CategoryCounts, std::uint64_t>(f, *layout);
    c.m_categoryRows = header.categoryRows;
    c.m_countsPerRow = header.countsPerRow;
    c.m_placePairs = column<Column::PlacePairs, std::uint32_t>(f, *layout);
    c.m_pairCounts = column<Column::PairCounts, std::uint64_t>(f, *layout);
    c.m_pairCount = header.placePairs;
    c.m_countsPerPair = header.countsPerPair;
    for (std::size_t k = 0; k < c.m_pairCount; ++k) {
        // Each pair holds two place ids, one in the high and one in the low 16 bits. Both are used
        // as indices into place-sized tables, so both must be below the place count.
        if ((c.m_placePairs[k] >> 16) >= header.places || (c.m_placePairs[k] & 0xFFFFu) >= header.places) throw damaged();
    }
    c.m_lowestPrice = header.lowestPrice;
    c.m_highestPrice = header.highestPrice;
    c.m_lowestCredit = header.lowestCredit;
    c.m_highestCredit = header.highestCredit;

    // The few places are read now; the per-item columns only when searched.
    if (header.places == 0) throw damaged();
    const std::uint64_t* placeEnds = column<Column::PlaceEnds, std::uint64_t>(f, *layout);
    const std::string_view names(column<Column::PlaceNames, char>(f, *layout), header.placeBytes);
    std::uint64_t begin = 0;
    for (std::uint64_t id = 0; id < header.places; ++id) {
        // Place k spans from the previous end to its own. Ends 0, 7, 12 give place 0 empty, place
        // 1 bytes 0–7, place 2 bytes 7–12. An end that goes backwards or past the names is damage.
        if (placeEnds[id] < begin || placeEnds[id] > names.size()) throw damaged();
        const std::string_view name = names.substr(begin, placeEnds[id] - begin);
        c.m_placeNames.push_back(name);
        if (id > 0) c.m_placeIds.emplace(std::string(name), static_cast<std::uint16_t>(id));
        begin = placeEnds[id];
    }
    c.m_placeCount = header.places;
    // The last title must end exactly where the title bytes do.
    if (c.m_size > 0 && c.titleEnd(c.m_size - 1) != c.m_titles.size()) throw damaged();
    // Held through a shared pointer because a `once_flag` can be neither copied nor moved, while
    // `CatalogColumns` is returned by value.
    c.m_tables = std::make_shared<Tables>();
    // Moved in last: any throw above drops the mapping with the local pointer.
    c.m_file = std::move(mapped);
    return c;
}

struct CatalogColumns::Tables {
    std::once_flag once;
    std::unique_ptr<const SearchTables> made;
};

const SearchTables& CatalogColumns::searchTables() const {
    // A failure (out of memory) leaves the flag unset: the next search tries again.
    std::call_once(m_tables->once, [this] { m_tables->made = std::make_unique<const SearchTables>(*this); });
    return *m_tables->made;
}

// Title i runs from the end of title i − 1 (0 for the first item) to its own end. The bounds are
// checked on every read.
std::string_view CatalogColumns::loweredTitle(std::size_t i) const {
    const std::uint64_t begin = i == 0 ? 0 : titleEnd(i - 1);
    const std::uint64_t end = titleEnd(i);
    if (begin > end || end > m_titles.size()) throw damaged();
    return m_titles.substr(begin, end - begin);
}

// The row's offsets are relative to a base shared by a block of items. With a shift of s, items 0
// through 2^s − 1 use base entry 0.
std::string_view CatalogColumns::loweredTitle(const Row& r, std::size_t i) const {
    const std::uint64_t base = m_titleBases[i >> kOffsetBlockShift];
    const std::uint64_t begin = base + r.titleFrom, end = base + r.titleTo;
    if (begin > end || end > m_titles.size()) throw damaged();
    return m_titles.substr(begin, end - begin);
}

// Returns the offset and the length, not the two ends.
std::pair<std::uint64_t, std::uint64_t> CatalogColumns::recordSpan(std::size_t i) const {
    const std::uint64_t begin = i == 0 ? 0 : itemEnd(i - 1);
    const std::uint64_t end = itemEnd(i);
    if (begin > end) throw damaged();
    return {begin, end - begin};
}

// Built exactly as `open` validated. A value that is missing for an item the caller expects to be
// wide is damage, not a default.
std::int64_t CatalogColumns::wideValue(std::uint64_t column, std::size_t i) const {
    const std::uint64_t key = column << 56 | i;
    const WideValue* end = m_wide + m_wideCount;
    const WideValue* found = std::lower_bound(m_wide, end, key, [](const WideValue& w, std::uint64_t k) { return w.key < k; });
    if (found == end || found->key != key) throw damaged();
    return found->value;
}

// Rows beyond the file's rows add nothing. The first value is the category's own count, then
// places, services and prices in turn.
void CatalogColumns::addWrittenCounts(std::size_t row, SearchCounts& counts) const {
    if (row >= m_categoryRows) return;
    const std::uint64_t* at = m_categoryCounts + row * m_countsPerRow;
    const auto add = [&](std::vector<std::uint64_t>& to) {
        // Sized as the file's rows are (checked at open); never read past them.
        for (std::size_t k = 0; k < to.size() && at < m_categoryCounts + (row + 1) * m_countsPerRow; ++k) to[k] += *at++;
    };
    // The pointer moves past the category's count even when the caller's counts have no slot for
    // it, so the later groups stay aligned.
    if (row < counts.categories.size()) counts.categories[row] += *at;
    ++at;
    add(counts.places);
    add(counts.services);
    add(counts.prices);
}

// Same layout as a category row, with the place's count first. It goes to the province, or to the
// city when the province id is 0.
void CatalogColumns::addPairCounts(std::size_t pair, SearchCounts& counts) const {
    if (pair >= m_pairCount) return;
    const std::uint64_t* at = m_pairCounts + pair * m_countsPerPair;
    const std::uint64_t* const end = at + m_countsPerPair;
    const auto add = [&](std::vector<std::uint64_t>& to) {
        // Sized as the file's rows are (checked at open); never read past them.
        for (std::size_t k = 0; k < to.size() && at < end; ++k) to[k] += *at++;
    };
    const std::uint16_t province = pairProvince(pair);
    const std::uint16_t place = province ? province : pairCity(pair);
    if (place < counts.places.size()) counts.places[place] += *at;
    ++at;
    add(counts.categories);
    add(counts.services);
    add(counts.prices);
}

// An unknown name returns 0, the same id as place 0.
std::uint16_t CatalogColumns::placeId(std::string_view place) const {
    const auto it = m_placeIds.find(std::string(place));
    return it == m_placeIds.end() ? 0 : it->second;
}

}  // namespace quorvel
