/*
 * Gathers, for each item, the category row, place, service flags and price ranges from the column
 * file into four compact arrays, then counts each common term from its bitmap or set. countWord
 * bins a term's items into histograms keyed on whole values: the category row, the place, the flag
 * byte and the range byte. finish spreads each flag byte and range byte into its bits once per
 * term, turns the result into a TermCounts row and keeps it. write sorts the rows by term and
 * writes them. Only terms that pass searchedAlone and hold at least least items get a row.
 */
#include "TermCountsBuilder.h"

#include <algorithm>
#include <bit>
#include <fstream>

#include "ColumnsFormat.h"
#include "TermPrefixes.h"
#include "catalog/CatalogError.h"
#include "catalog/SearchQuery.h"

namespace quorvel {
namespace {

constexpr std::size_t kPriceRanges = std::size(SearchCounts::PriceEdgesYuan) + 1;
static_assert(kPriceRanges <= 8, "an item's price ranges are the bits of one byte");

// The ranges a price is counted in, as a search counts it (one on an edge
// is in two), as the bits of a byte.
std::uint8_t rangesOf(std::int64_t priceFen, SearchCounts& probe) {
    // The probe is reused for every item, so its price counts are zeroed before each one.
    std::fill(probe.prices.begin(), probe.prices.end(), 0);
    probe.addPrice(priceFen);
    std::uint8_t bits = 0;
    // Example: a price on the edge between ranges 1 and 2 is counted in both, giving bits 0b110.
    for (std::size_t r = 0; r < kPriceRanges; ++r) bits |= static_cast<std::uint8_t>(probe.prices[r] ? 1u << r : 0u);
    return bits;
}

// Terms a search may ask for alone: a title's grams and a seller. A
// category and places are browsed, with counts of their own.
bool searchedAlone(std::string_view term) {
    return term.starts_with(TermPrefixes::Text) || term.starts_with(TermPrefixes::Seller);
}

}  // namespace

TermCountsBuilder::TermCountsBuilder(const std::filesystem::path& columns, std::uint64_t items, std::uint64_t least)
    : m_items(items), m_least(least) {
    std::ifstream in(columns, std::ios::binary);
    ColumnsHeader header{};
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    const auto layout = ColumnsLayout::of(header);
    const auto unreadable = [&] { return CatalogError("cannot read back the columns just written at " + columns.string()); };
    // A bad layout, a short header read or an item count other than the caller's means the file is
    // not the one just written.
    if (!in || !layout || header.items != items) throw unreadable();
    m_shape = TermCounts::shapeOf(header.categoryRows, header.places);
    std::vector<WideValue> wide(header.wideValues);
    in.seekg(static_cast<std::streamoff>(layout->at(Column::Wide)));
    in.read(reinterpret_cast<char*>(wide.data()), static_cast<std::streamsize>(wide.size() * sizeof(WideValue)));
    m_categories.resize(items);
    m_places.resize(items);
    m_services.resize(items);
    m_priceRanges.resize(items);
    SearchCounts probe = SearchCounts::sized(0);
    constexpr std::uint64_t kBlock = 1 << 16;
    std::vector<std::uint16_t> cities(kBlock);
    std::vector<std::uint32_t> prices(kBlock);
    // Each column is read at its offset plus its width times the first item, so one block of every
    // column is in hand at a time.
    const auto read = [&](Column c, std::uint64_t first, std::uint64_t n, void* into) {
        in.seekg(static_cast<std::streamoff>(layout->at(c) + columnEntry(c).width * first));
        in.read(static_cast<char*>(into), static_cast<std::streamsize>(columnEntry(c).width * n));
    };
    for (std::uint64_t first = 0; first < items; first += kBlock) {
        // The last block is shorter: 70,000 items give blocks of 65,536 and 4,464.
        const std::uint64_t n = std::min(kBlock, items - first);
        read(Column::Categories, first, n, m_categories.data() + first);
        read(Column::Provinces, first, n, m_places.data() + first);
        read(Column::Cities, first, n, cities.data());
        read(Column::Services, first, n, m_services.data() + first);
        read(Column::Prices, first, n, prices.data());
        if (!in) throw unreadable();
        for (std::uint64_t k = 0; k < n; ++k) {
            // An item whose province is 0 is counted under its city.
            if (m_places[first + k] == 0) m_places[first + k] = cities[k];
            std::int64_t price = prices[k];
            if (prices[k] == ColumnsLayout::Wide) {
                // A price marked Wide is kept among the wide values under a key with the WidePrice
                // tag in the top byte and the item's index below; the lower_bound lookup needs
                // wide ordered by key.
                const std::uint64_t key = std::uint64_t{ColumnsLayout::WidePrice} << 56 | (first + k);
                const auto it = std::lower_bound(wide.begin(), wide.end(), key, [](const WideValue& v, std::uint64_t x) { return v.key < x; });
                // A Wide mark with no matching wide value means the columns do not read back.
                if (it == wide.end() || it->key != key) throw unreadable();
                price = it->value;
            }
            m_priceRanges[first + k] = rangesOf(price, probe);
        }
    }
}

TermCountsBuilder::Histograms TermCountsBuilder::fresh() const {
    Histograms h;
    // Category rows, flag bytes and range bytes are single bytes, so 256 bins cover every value;
    // flags and ranges are split into bits only in finish.
    h.categories.assign(256, 0);
    h.places.assign(m_shape.places, 0);
    h.services.assign(256, 0);
    h.prices.assign(256, 0);
    return h;
}

void TermCountsBuilder::countWord(Histograms& h, std::size_t w, std::uint64_t bits) const {
    // Clearing the lowest set bit each time visits only the items present: w 2 with bits 0b1010
    // gives items 129 and 131.
    for (; bits; bits &= bits - 1) {
        const std::size_t i = 64 * w + static_cast<std::size_t>(std::countr_zero(bits));
        // Bits past the last item are ignored, and since each later bit is higher, the loop can
        // stop at the first one.
        if (i >= m_items) return;
        ++h.categories[m_categories[i]];
        // A place id past the shape's places is not counted.
        if (m_places[i] < h.places.size()) ++h.places[m_places[i]];
        ++h.services[m_services[i]];
        ++h.prices[m_priceRanges[i]];
    }
}

// The histograms as a search's counts: each flag and price range of a byte counted.
void TermCountsBuilder::finish(std::string_view term, const Histograms& h) {
    SearchCounts counts = SearchCounts::sized(m_shape.places);
    // Only the category rows that both sides hold are copied.
    for (std::size_t row = 0; row < counts.categories.size() && row < h.categories.size(); ++row) counts.categories[row] = h.categories[row];
    counts.places = h.places;
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned bits = byte; bits; bits &= bits - 1) {
            const auto b = static_cast<std::size_t>(std::countr_zero(bits));
            // Each byte's count goes to every bit it has set: a flag byte of 0b101 seen 7 times
            // adds 7 to flags 0 and 2. Bits past the shape's services or price ranges are dropped.
            if (b < counts.services.size()) counts.services[b] += h.services[byte];
            if (b < counts.prices.size()) counts.prices[b] += h.prices[byte];
        }
    }
    m_rows.push_back({std::string(term), TermCounts::rowOf(counts, m_shape)});
}

void TermCountsBuilder::addBitmap(std::string_view term, const std::uint64_t* bits) {
    if (!searchedAlone(term)) return;
    std::uint64_t held = 0;
    // The bitmap holds one bit per item, rounded up to whole 64-bit words.
    const std::size_t words = (m_items + 63) / 64;
    for (std::size_t w = 0; w < words; ++w) held += static_cast<std::uint64_t>(std::popcount(bits[w]));
    // Counting the bits first skips building histograms for a term under least.
    if (held < m_least) return;
    Histograms h = fresh();
    for (std::size_t w = 0; w < words; ++w) {
        // Zero words hold no items, so they are skipped.
        if (bits[w]) countWord(h, w, bits[w]);
    }
    finish(term, h);
}

void TermCountsBuilder::addSet(std::string_view term, const std::vector<PortableSet::Container>& set, std::uint64_t held) {
    // held comes from the caller, so a set below least is never walked.
    if (!searchedAlone(term) || held < m_least) return;
    Histograms h = fresh();
    for (const PortableSet::Container& c : set) c.forEachWord(0, m_items, [&](std::size_t w, std::uint64_t bits) { countWord(h, w, bits); });
    finish(term, h);
}

void TermCountsBuilder::write(const std::filesystem::path& file) {
    // Rows arrive in the order the bitmaps and sets are added, and they are written in byte order
    // of term.
    std::sort(m_rows.begin(), m_rows.end(), [](const auto& a, const auto& b) { return a.term < b.term; });
    TermCounts::write(file, m_items, m_shape, m_rows);
}

}  // namespace quorvel
