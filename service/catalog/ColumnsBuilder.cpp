/*
 * ColumnsBuilder gathers catalog items into parallel per-column vectors through add, and write
 * lays them out in one binary column file. While adding, it turns province and city names into
 * 16-bit ids. write narrows the price, sales and commission columns to 32 bits and sends the
 * values that do not fit to a side table of wide values. It stores title and item end offsets
 * relative to the start of their block, and counts items per category row. The header is written
 * first, then each column at the offset ColumnsLayout::of gives it, and last the header again with
 * the XXH3 digest of everything after it.
 */
#include "ColumnsBuilder.h"

#include <cstring>
#include <algorithm>
#include <fstream>
#include <limits>
#include <memory>

#include <xxhash.h>

#include "CatalogError.h"
#include "ColumnsFormat.h"
#include "SearchQuery.h"
#include "Utf8.h"
#include "Vocabulary.h"

namespace quorvel {

void ColumnsBuilder::reserve(std::size_t n) {
    m_ids.reserve(n);
    m_prices.reserve(n);
    m_credits.reserve(n);
    m_sales.reserve(n);
    m_commissions.reserve(n);
    m_services.reserve(n);
    m_categories.reserve(n);
    m_provinces.reserve(n);
    m_cities.reserve(n);
    m_titleEnds.reserve(n);
    m_itemEnds.reserve(n);
}

// An empty name gives 0 without being stored. Any other name gets its index in m_places, and the
// same index again on every repeat.
std::uint16_t ColumnsBuilder::internPlace(const std::string& place) {
    if (place.empty()) return 0;
    if (const auto it = m_placeIds.find(place); it != m_placeIds.end()) return it->second;
    // This check stops the table at 65535 entries, so the largest id handed out is 65534.
    if (m_places.size() >= 65535) throw CatalogError("a catalog holds at most 65534 different places");
    m_places.push_back(place);
    const auto id = static_cast<std::uint16_t>(m_places.size() - 1);
    m_placeIds.emplace(place, id);
    return id;
}

// Ends are running totals: items of 100 and 250 bytes give item ends 100 and 350. Titles are
// lowercased and appended to one string, and their ends are kept in the same way. An unknown
// category code is stored as row 0, and a non-empty image adds the HasPicture bit to the services
// byte.
void ColumnsBuilder::add(const CatalogItem& item, std::uint64_t itemBytes) {
    m_itemEnds.push_back((m_itemEnds.empty() ? 0 : m_itemEnds.back()) + itemBytes);
    m_ids.push_back(item.id);
    m_prices.push_back(item.priceFen);
    m_credits.push_back(static_cast<std::uint8_t>(item.creditIndex));
    m_sales.push_back(item.sales);
    m_commissions.push_back(item.commission);
    m_services.push_back(static_cast<std::uint8_t>(item.services) | (item.image.empty() ? 0 : ColumnsLayout::HasPicture));
    m_categories.push_back(static_cast<std::uint8_t>(CategoryTable().indexOfCode(item.categoryId).value_or(0)));
    m_provinces.push_back(internPlace(item.province));
    m_cities.push_back(internPlace(item.city));
    m_titles += LowerAscii(item.title);
    m_titleEnds.push_back(m_titles.size());
}

void ColumnsBuilder::write(const std::filesystem::path& file) const {
    std::string names;
    std::vector<std::uint64_t> placeEnds;
    for (const auto& p : m_places) {
        names += p;
        placeEnds.push_back(names.size());
    }
    ColumnsHeader header{};
    std::memcpy(header.magic, ColumnsLayout::Magic, sizeof header.magic);
    header.byteOrder = ColumnsLayout::ByteOrderMark;
    header.items = m_ids.size();
    header.titleBytes = m_titles.size();
    header.places = m_places.size();
    header.placeBytes = names.size();
    header.recordBlockBytes = ColumnsLayout::RecordBlockBytes;
    header.recordBlocks = m_recordSums.size();

    // Narrow columns, with the values that do not fit in the wide table.
    std::vector<WideValue> wide;
    // A value in [0, Wide) is stored as it is. Any other value, negative or too big, is stored as
    // the marker Wide, and the real value goes to the wide table. Its key there is the column
    // number shifted into the top byte, joined with the item index.
    const auto narrow = [&](const std::vector<std::int64_t>& values, ColumnsLayout::WideColumn column) {
        std::vector<std::uint32_t> out(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (values[i] >= 0 && values[i] < ColumnsLayout::Wide) {
                out[i] = static_cast<std::uint32_t>(values[i]);
            } else {
                out[i] = ColumnsLayout::Wide;
                wide.push_back({std::uint64_t{column} << 56 | i, values[i]});
            }
        }
        return out;
    };
    const std::vector<std::uint32_t> prices = narrow(m_prices, ColumnsLayout::WidePrice);
    const std::vector<std::uint32_t> sales = narrow(m_sales, ColumnsLayout::WideSales);
    const std::vector<std::uint32_t> commissions = narrow(m_commissions, ColumnsLayout::WideCommission);
    header.wideValues = wide.size();  // in key order: by column, then item
    // Ends relative to their block's base, the end of the block before it.
    const auto relative = [&](const std::vector<std::uint64_t>& ends, std::vector<std::uint64_t>& bases) {
        std::vector<std::uint32_t> out(ends.size());
        for (std::size_t i = 0; i < ends.size(); ++i) {
            if (i % ColumnsLayout::OffsetBlockItems == 0) bases.push_back(i == 0 ? 0 : ends[i - 1]);
            const std::uint64_t within = ends[i] - bases.back();
            if (within > 0xFFFFFFFFu) throw CatalogError("the catalog's items are too long for its column file");
            out[i] = static_cast<std::uint32_t>(within);
        }
        return out;
    };
    std::vector<std::uint64_t> titleBases, itemBases;
    const std::vector<std::uint32_t> titleEnds = relative(m_titleEnds, titleBases);
    const std::vector<std::uint32_t> itemEnds = relative(m_itemEnds, itemBases);

    // Each category's counts, as a search narrowed by it alone counts them.
    std::vector<SearchCounts> byRow(CategoryTable().size(), SearchCounts::sized(m_places.size()));
    // With no items these extremes stay in the header unchanged.
    header.lowestPrice = std::numeric_limits<std::int64_t>::max();
    header.highestPrice = std::numeric_limits<std::int64_t>::min();
    header.lowestCredit = std::numeric_limits<std::int32_t>::max();
    header.highestCredit = std::numeric_limits<std::int32_t>::min();
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        // A province id is counted when there is one; otherwise the city id is used.
        const std::uint16_t place = m_provinces[i] ? m_provinces[i] : m_cities[i];
        // Rows outside the table are not counted.
        if (m_categories[i] < byRow.size()) byRow[m_categories[i]].add(m_categories[i], place, m_services[i], m_prices[i]);
        header.lowestPrice = std::min(header.lowestPrice, m_prices[i]);
        header.highestPrice = std::max(header.highestPrice, m_prices[i]);
        header.lowestCredit = std::min<std::int32_t>(header.lowestCredit, m_credits[i]);
        header.highestCredit = std::max<std::int32_t>(header.highestCredit, m_credits[i]);
    }
    std::vector<std::uint64_t> categoryCounts;
    // Each row is flattened as its own category's count, then its place, service and price counts.
    // countsPerRow treats all rows as having the same length.
    for (std::size_t row = 0; row < byRow.size(); ++row) {
        const SearchCounts& r = byRow[row];
        categoryCounts.push_back(r.categories[row]);
        categoryCounts.insert(categoryCounts.end(), r.places.begin(), r.places.end());
        categoryCounts.insert(categoryCounts.end(), r.services.begin(), r.services.end());
        categoryCounts.insert(categoryCounts.end(), r.prices.begin(), r.prices.end());
    }
    header.categoryRows = byRow.size();
    header.countsPerRow = byRow.empty() ? 0 : categoryCounts.size() / byRow.size();
    // If no layout can be formed, there is no valid set of offsets, so nothing is written.
    const auto layout = ColumnsLayout::of(header);
    if (!layout) throw CatalogError("the catalog is too large for its column file");

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw CatalogError("cannot write " + file.string());
    // The checksum field is still zero from header{}. The hash covers only the bytes after the
    // header.
    out.write(reinterpret_cast<const char*>(&header), sizeof header);  // its checksum comes last
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> hash(XXH3_createState(), &XXH3_freeState);
    XXH3_64bits_reset(hash.get());
    std::uint64_t at = sizeof header;
    // The gap up to a column's offset is written from an 8-byte zero buffer and hashed along with
    // the data. Layout gaps must therefore not exceed 8 bytes.
    const auto put = [&](std::uint64_t offset, const void* data, std::uint64_t bytes) {
        static const char zeros[8] = {};
        out.write(zeros, static_cast<std::streamsize>(offset - at));  // padding to the column's start
        XXH3_64bits_update(hash.get(), zeros, offset - at);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
        XXH3_64bits_update(hash.get(), data, bytes);
        at = offset + bytes;
    };
    const auto column = [&](std::uint64_t offset, const auto& v) {
        put(offset, v.data(), v.size() * sizeof(v[0]));
    };
    column(layout->ids, m_ids);
    column(layout->prices, prices);
    column(layout->sales, sales);
    column(layout->commissions, commissions);
    column(layout->titleEnds, titleEnds);
    column(layout->itemEnds, itemEnds);
    column(layout->titleBases, titleBases);
    column(layout->itemBases, itemBases);
    column(layout->wide, wide);
    column(layout->recordSums, m_recordSums);
    column(layout->placeEnds, placeEnds);
    column(layout->categoryCounts, categoryCounts);
    column(layout->provinces, m_provinces);
    column(layout->cities, m_cities);
    column(layout->credits, m_credits);
    column(layout->services, m_services);
    column(layout->categories, m_categories);
    put(layout->titles, m_titles.data(), m_titles.size());
    put(layout->placeNames, names.data(), names.size());
    header.checksum = XXH3_64bits_digest(hash.get());
    // The header is written again, now holding the digest.
    out.seekp(0);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.flush();
    // A position that differs from layout->total means the written bytes did not match the planned
    // layout.
    if (!out || at != layout->total) throw CatalogError("cannot write " + file.string() + " (disk full?)");
}

}  // namespace quorvel
