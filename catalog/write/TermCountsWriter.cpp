/*
 * Builds a generation's term counts file. For each title-gram or seller term, it finds the term's
 * items in either the dense bitmaps or the sparse sets. It counts every such item by category,
 * place, services and price, as a search would. A term is kept only if it has at least least
 * items. The rows from both stores are sorted by term and written once, and the columns, dense and
 * sets files must already be in the generation folder.
 */
#include "TermCountsWriter.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "CatalogFolder.h"
#include "DenseTerms.h"
#include "PortableSet.h"
#include "TermCounts.h"
#include "TermPrefixes.h"
#include "TermSets.h"
#include "catalog/CatalogColumns.h"
#include "catalog/CatalogError.h"
#include "catalog/SearchQuery.h"

namespace quorvel {
namespace {

// Terms a search may ask for alone: a title's grams and a seller. A
// category and places are browsed, with counts of their own.
bool searchedAlone(std::string_view term) {
    return term.starts_with(TermPrefixes::Text) || term.starts_with(TermPrefixes::Seller);
}

// Counts item i as a search counts a match.
void countItem(const CatalogColumns& c, std::size_t i, SearchCounts& counts) {
    // A zero province means none, so the item is counted under its city instead.
    const std::uint16_t province = c.province(i);
    counts.add(c.category(i), province ? province : c.city(i), c.services(i), c.price(i));
}

// Calls visit(i) for each item of the 64 from base whose bit is set.
template <typename Visit>
void eachBit(std::uint64_t bits, std::size_t base, Visit&& visit) {
    // bits &= bits - 1 clears the lowest set bit; for example, bits 0b1010 with base 64 visits
    // items 65 and 67.
    for (; bits; bits &= bits - 1) visit(base + static_cast<std::size_t>(std::countr_zero(bits)));
}

}  // namespace

void TermCountsWriter::write(const std::filesystem::path& generation, std::uint64_t items, std::uint64_t least) {
    const CatalogColumns c = CatalogColumns::open(generation / CatalogFolder::ColumnsFile);
    const DenseTerms dense = DenseTerms::open(generation / CatalogFolder::DenseFile, items);
    const TermSets sets = TermSets::open(generation / CatalogFolder::SetsFile, items);
    const TermCounts::Shape shape = TermCounts::shapeOf(c.categoryRows(), c.placeCount());
    std::vector<TermCounts::Row> rows;
    const auto counted = [&](std::string_view term, const auto& eachWord) {
        SearchCounts counts = SearchCounts::sized(c.placeCount());
        std::uint64_t held = 0;
        eachWord([&](std::size_t w, std::uint64_t bits) {
            held += static_cast<std::uint64_t>(std::popcount(bits));
            eachBit(bits, 64 * w, [&](std::size_t i) { countItem(c, i, counts); });
        });
        // held is the term's item count; a term below least gets no row, even though its items
        // were already counted.
        if (held >= least) rows.push_back({std::string(term), TermCounts::rowOf(counts, shape)});
    };
    // The items fill 64-item words, rounded up: 130 items need 3 words.
    const std::size_t words = (items + 63) / 64;
    for (const std::string_view term : dense.terms()) {
        if (!searchedAlone(term)) continue;
        const std::uint64_t* bits = dense.bitmap(term);
        counted(term, [&](const auto& visit) {
            for (std::size_t w = 0; w < words; ++w) {
                if (bits[w]) visit(w, bits[w]);
            }
        });
    }
    for (const std::string_view term : sets.terms()) {
        // The set's count is checked before its containers are decoded, so rare terms cost no
        // decoding.
        if (!searchedAlone(term) || sets.count(term) < least) continue;
        const std::vector<PortableSet::Container> containers = sets.containersOf(std::string(term));
        counted(term, [&](const auto& visit) {
            for (const PortableSet::Container& k : containers) k.forEachWord(0, items, visit);
        });
    }
    // Each loop gives terms in its own store's order, so one sort puts all rows in term order.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.term < b.term; });
    TermCounts::write(generation / CatalogFolder::CountsFile, items, shape, rows);
}

}  // namespace quorvel
