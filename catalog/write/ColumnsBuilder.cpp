/*
 * Builds a catalog's column file one item at a time. Per-item columns are streamed through
 * buffered work files (Spill), while block bases, out-of-range values, place names and search
 * counts stay in memory. write() then lays every column out at the offsets ColumnsLayout derives
 * from the header, copying each work file in, padding between columns, and putting the checksummed
 * header last. setRecordSums() must come before write(), since the header's record block count is
 * read from it. write() closes and releases each work file, so it runs once, after the last add().
 */
#include "ColumnsBuilder.h"

#include <algorithm>
#include <cstring>
#include <limits>


#include "catalog/CatalogColumns.h"
#include "catalog/CatalogError.h"
#include "catalog/Utf8.h"
#include "ChecksummedWriter.h"
#include "TitleRepeats.h"
#include "Vocabulary.h"

namespace fs = std::filesystem;

namespace quorvel {
namespace {

// A Spill writes to disk only once its buffer reaches this many bytes, so each write except the
// last carries at least 64 KiB.
constexpr std::size_t kSpillBuffer = 64 * 1024;

}  // namespace

ColumnsBuilder::Spill::Spill(fs::path file) : m_file(std::move(file)), m_out(m_file, std::ios::binary | std::ios::trunc) {
    if (!m_out) throw CatalogError("cannot write the import's work file " + m_file.string());
    m_buffer.reserve(kSpillBuffer);
}

void ColumnsBuilder::Spill::append(const void* data, std::size_t bytes) {
    m_buffer.append(static_cast<const char*>(data), bytes);
    // Counts buffered bytes too, so bytes() equals the file's length once close() flushes the
    // rest.
    m_bytes += bytes;
    if (m_buffer.size() >= kSpillBuffer) {
        m_out.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        m_buffer.clear();
    }
}

const fs::path& ColumnsBuilder::Spill::close() {
    // The stream's error state is checked after closing, so a failed earlier flush is reported
    // here as well.
    m_out.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
    m_buffer.clear();
    m_out.close();
    if (!m_out) throw CatalogError("cannot write the import's work file " + m_file.string() + " (disk full?)");
    return m_file;
}

ColumnsBuilder::ColumnsBuilder(fs::path workFolder) : m_folder(std::move(workFolder)) {
    for (const ColumnEntry& c : ColumnTable) {
        if (c.gathered == Gathered::WorkFile) {
            // Each column gathered in a work file gets its own file, named after the column, in
            // the work folder.
            m_spills[static_cast<std::size_t>(c.column)] = std::make_unique<Spill>(m_folder / ("column-" + std::string(c.name)));
        }
    }
    m_byRow.assign(CategoryTable().size(), SearchCounts::sized(1));
    // The minimum fields start at the type's maximum and the maximum fields at its minimum, so the
    // first item replaces both; with no items they stay that way.
    m_header.lowestPrice = std::numeric_limits<std::int64_t>::max();
    m_header.highestPrice = std::numeric_limits<std::int64_t>::min();
    m_header.lowestCredit = std::numeric_limits<std::int32_t>::max();
    m_header.highestCredit = std::numeric_limits<std::int32_t>::min();
}

// Drops every work file write() has not consumed; close() may throw, and that is caught so
// destruction never throws.
ColumnsBuilder::~ColumnsBuilder() {
    std::error_code ignored;
    for (auto& s : m_spills) {
        if (!s) continue;
        try {
            fs::remove(s->close(), ignored);
        } catch (const CatalogError&) {
        }
    }
}

std::uint16_t ColumnsBuilder::internPlace(const std::string& place) {
    // Id 0 is the empty place; m_places starts with "" at index 0, so the first real place gets id
    // 1.
    if (place.empty()) return 0;
    if (const auto it = m_placeIds.find(place); it != m_placeIds.end()) return it->second;
    // With the empty place at id 0, real ids run from 1 to 65534.
    if (m_places.size() >= 65535) throw CatalogError("a catalog holds at most 65534 different places");
    m_places.push_back(place);
    const auto id = static_cast<std::uint16_t>(m_places.size() - 1);
    m_placeIds.emplace(place, id);
    return id;
}

// A value that does not fit 32 bits goes to the wide table.
std::uint32_t ColumnsBuilder::narrow(std::int64_t value, ColumnsLayout::WideColumn column) {
    // Values in [0, Wide) go in the column itself. Any other value, negative or too large, is kept
    // in m_wide under the key column << 56 | item index, and the cell holds Wide as a marker.
    if (value >= 0 && value < ColumnsLayout::Wide) return static_cast<std::uint32_t>(value);
    m_wide[column].push_back({std::uint64_t{column} << 56 | m_items, value});
    return ColumnsLayout::Wide;
}

void ColumnsBuilder::add(const CatalogItem& item, std::string_view titleForm, std::uint64_t itemBytes) {
    // Ends relative to their block's base, the end of the block before it.
    if (m_items % ColumnsLayout::OffsetBlockItems == 0) {
        m_titleBases.push_back(m_titleBytes);
        m_itemBases.push_back(m_itemBytes);
    }
    const std::string_view title = titleForm;
    m_titleBytes += title.size();
    m_itemBytes += itemBytes;
    // Example: base 100, a 4-byte title and then a 5-byte one give ends 4 and 9; the second title
    // spans 4 to 9.
    const std::uint64_t titleWithin = m_titleBytes - m_titleBases.back(), itemWithin = m_itemBytes - m_itemBases.back();
    if (titleWithin > 0xFFFFFFFFu || itemWithin > 0xFFFFFFFFu) {
        throw CatalogError("the catalog's items are too long for its column file");
    }
    // The services byte also carries HasPicture when the item has an image.
    const std::uint8_t services = static_cast<std::uint8_t>(item.services) | (item.image.empty() ? 0 : ColumnsLayout::HasPicture);
    // A category code not found in the table goes to row 0.
    const auto category = static_cast<std::uint8_t>(CategoryTable().indexOfCode(item.categoryId).value_or(0));
    const std::uint16_t province = internPlace(item.province), city = internPlace(item.city);
    const auto credit = static_cast<std::uint8_t>(item.creditIndex);

    const std::uint32_t commission = narrow(item.commission, ColumnsLayout::WideCommission);
    const std::uint32_t price = narrow(item.priceFen, ColumnsLayout::WidePrice);
    const std::uint32_t sales = narrow(item.sales, ColumnsLayout::WideSales);
    const std::uint8_t priceClass = ColumnsLayout::priceClass(item.priceFen);
    const std::uint32_t repeats = TitleRepeats::ofTitleForm(title);
    // Each column has its own work file, so these calls may come in any order; Rows repeats the
    // same values as one record.
    put<Column::Ids>(item.id);
    put<Column::Prices>(price);
    put<Column::Sales>(sales);
    put<Column::Commissions>(commission);
    put<Column::TitleEnds>(static_cast<std::uint32_t>(titleWithin));
    put<Column::ItemEnds>(static_cast<std::uint32_t>(itemWithin));
    put<Column::Provinces>(province);
    put<Column::Cities>(city);
    put<Column::Credits>(credit);
    put<Column::PriceClasses>(priceClass);
    put<Column::Services>(services);
    put<Column::Categories>(category);
    put<Column::Repeats>(repeats);
    const auto titleTo = static_cast<std::uint32_t>(titleWithin);
    const auto titleFrom = static_cast<std::uint32_t>(titleWithin - title.size());
    put<Column::Rows>(CatalogColumns::Row{priceClass, credit, services, category, province, city, repeats, commission,
                                          price, sales, titleFrom, titleTo});
    static_assert(columnEntry(Column::Titles).width == 1);
    // The title column holds raw bytes, so its size equals m_titleBytes.
    m_spills[static_cast<std::size_t>(Column::Titles)]->append(title.data(), title.size());

    // Each category's counts, as a search narrowed by it alone counts them,
    // and each place pair's, as one narrowed by places alone does.
    const std::uint16_t place = province ? province : city;
    if (category < m_byRow.size()) {
        SearchCounts& row = m_byRow[category];
        // A row's place list is grown only when a new id reaches past it; writtenCounts() pads
        // every row to the full place count.
        if (place >= row.places.size()) row.places.resize(m_places.size(), 0);
        row.add(category, place, services, item.priceFen);
    }
    // Pair counts file the item under place 0, which writtenPairCounts() reads back as the pair's
    // item count.
    pairCounts(province, city).add(category, 0, services, item.priceFen);
    m_header.lowestPrice = std::min(m_header.lowestPrice, item.priceFen);
    m_header.highestPrice = std::max(m_header.highestPrice, item.priceFen);
    m_header.lowestCredit = std::min<std::int32_t>(m_header.lowestCredit, credit);
    m_header.highestCredit = std::max<std::int32_t>(m_header.highestCredit, credit);
    // Incremented last, so the block check and narrow()'s keys use this item's 0-based index.
    ++m_items;
}

void ColumnsBuilder::write(const fs::path& file) {
    std::string names;
    std::vector<std::uint64_t> placeEnds;
    // Example: places {"", "ab", "cde"} give names "abcde" and ends 0, 2, 5.
    for (const auto& p : m_places) {
        names += p;
        placeEnds.push_back(names.size());
    }
    ColumnsHeader header = m_header;
    std::memcpy(header.magic, ColumnsLayout::Magic, sizeof header.magic);
    header.byteOrder = ColumnsLayout::ByteOrderMark;
    header.items = m_items;
    header.titleBytes = m_titleBytes;
    header.places = m_places.size();
    header.placeBytes = names.size();
    header.recordBlockBytes = ColumnsLayout::RecordBlockBytes;
    header.recordBlocks = m_recordSums.size();
    std::vector<WideValue> wide;  // in key order: by column, then item
    // Keys start with the column in their top byte, and each list is in item order, so joining
    // them column by column keeps the keys sorted.
    for (const auto& column : m_wide) wide.insert(wide.end(), column.begin(), column.end());
    header.wideValues = wide.size();

    const std::vector<std::uint64_t> categoryCounts = writtenCounts();
    header.categoryRows = m_byRow.size();
    // Every row has the same length once writtenCounts() pads its places, so the total divides
    // evenly.
    header.countsPerRow = m_byRow.empty() ? 0 : categoryCounts.size() / m_byRow.size();
    const std::vector<std::uint64_t> pairCounts = writtenPairCounts();
    header.placePairs = m_pairs.size();
    header.countsPerPair = countsPerPair();
    const auto layout = ColumnsLayout::of(header);
    if (!layout) throw CatalogError("the catalog is too large for its column file");

    // Space for the header is left at the start; finish() writes it there once the checksum is
    // known.
    ChecksummedWriter out(file, sizeof header);  // the header, with the checksum, comes last
    std::uint64_t at = sizeof header;
    const auto pad = [&](std::uint64_t offset) {
        static const char zeros[ColumnsLayout::ColumnAlignment] = {};
        // An offset behind the current position wraps the unsigned difference to a huge value, so
        // it throws here too; columns must come in ascending offset order with gaps below the
        // alignment.
        if (offset - at >= sizeof zeros) throw CatalogError("the import's columns do not add up");
        out.put(zeros, offset - at);  // to the column's start
        at = offset;
    };
    const auto put = [&](std::uint64_t offset, const void* data, std::uint64_t bytes) {
        pad(offset);
        out.put(data, bytes);
        at = offset + bytes;
    };
    std::vector<char> buffer(1 << 20);
    const auto spilled = [&](std::uint64_t offset, std::uint64_t expected, std::unique_ptr<Spill>& spill) {
        pad(offset);
        // The size is checked before copying; reset() then keeps the destructor from closing or
        // removing the same file again.
        if (spill->bytes() != expected) throw CatalogError("the import's columns do not add up");
        const fs::path path = spill->close();
        spill.reset();
        std::ifstream in(path, std::ios::binary);
        std::uint64_t copied = 0;
        // The last read hits end of file with a partial count, and that part is still copied
        // before the loop ends.
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<std::size_t>(in.gcount());
            out.put(buffer.data(), got);
            copied += got;
        }
        std::error_code ignored;
        fs::remove(path, ignored);
        if (copied != expected) throw CatalogError("the import's work file " + path.string() + " was cut short");
        at = offset + copied;
    };
    // The columns gathered in memory; the others are in their work files.
    std::array<std::pair<const void*, std::uint64_t>, ColumnCount> memory{};
    const auto gathered = [&memory](Column c, const auto& v) {
        static_assert(sizeof(v[0]) > 0);
        memory[static_cast<std::size_t>(c)] = {v.data(), v.size() * sizeof(v[0])};
    };
    gathered(Column::TitleBases, m_titleBases);
    gathered(Column::ItemBases, m_itemBases);
    gathered(Column::Wide, wide);
    gathered(Column::RecordSums, m_recordSums);
    gathered(Column::PlaceEnds, placeEnds);
    gathered(Column::CategoryCounts, categoryCounts);
    gathered(Column::PlaceNames, names);
    gathered(Column::PlacePairs, m_pairs);
    gathered(Column::PairCounts, pairCounts);
    for (const ColumnEntry& c : ColumnTable) {
        const std::size_t k = static_cast<std::size_t>(c.column);
        // Each column's expected size is its width times the count its extent takes from the
        // header.
        const std::uint64_t bytes = c.width * ColumnsLayout::count(c.extent, header);
        if (c.gathered == Gathered::WorkFile) {
            spilled(layout->at(c.column), bytes, m_spills[k]);
        } else {
            if (memory[k].second != bytes) throw CatalogError("the import's columns do not add up");
            put(layout->at(c.column), memory[k].first, bytes);
        }
    }
    // Ending anywhere but the layout's total means some column's size or offset disagrees with the
    // layout.
    if (at != layout->total) throw CatalogError("the import's columns do not add up");
    header.checksum = out.checksum();
    out.finish(&header);
}

// Each category row's counts, back to back, as a search narrowed by that
// category alone counts them.
std::vector<std::uint64_t> ColumnsBuilder::writtenCounts() {
    // Each row holds the row's own category count, then its place, service and price counts.
    std::vector<std::uint64_t> counts;
    for (std::size_t row = 0; row < m_byRow.size(); ++row) {
        SearchCounts& r = m_byRow[row];
        r.places.resize(m_places.size(), 0);
        counts.push_back(r.categories[row]);
        counts.insert(counts.end(), r.places.begin(), r.places.end());
        counts.insert(counts.end(), r.services.begin(), r.services.end());
        counts.insert(counts.end(), r.prices.begin(), r.prices.end());
    }
    return counts;
}

SearchCounts& ColumnsBuilder::pairCounts(std::uint16_t province, std::uint16_t city) {
    const std::uint32_t pair = std::uint32_t{province} << 16 | city;
    // The empty check makes the very first call look the pair up, even when that pair is (0, 0)
    // and matches m_lastPair's starting value.
    if (pair != m_lastPair || m_byPair.empty()) {  // a shop's items often come from one place in a row
        const auto [at, added] = m_pairIndex.emplace(pair, m_pairs.size());
        if (added) {
            m_pairs.push_back(pair);
            m_byPair.push_back(SearchCounts::sized(1));
        }
        m_lastPair = pair;
        m_lastPairIndex = at->second;
    }
    return m_byPair[m_lastPairIndex];
}

std::size_t ColumnsBuilder::countsPerPair() {
    const SearchCounts shape = SearchCounts::sized(1);
    // The leading 1 is the pair's item count, taken from places.front() in writtenPairCounts().
    return 1 + shape.categories.size() + shape.services.size() + shape.prices.size();
}

// Each place pair's counts, back to back, in the order of the pairs: its
// items, then by category row, service flag and price range.
std::vector<std::uint64_t> ColumnsBuilder::writtenPairCounts() const {
    std::vector<std::uint64_t> counts;
    counts.reserve(m_byPair.size() * countsPerPair());
    for (const SearchCounts& p : m_byPair) {
        counts.push_back(p.places.front());
        counts.insert(counts.end(), p.categories.begin(), p.categories.end());
        counts.insert(counts.end(), p.services.begin(), p.services.end());
        counts.insert(counts.end(), p.prices.begin(), p.prices.end());
    }
    return counts;
}

}  // namespace quorvel
