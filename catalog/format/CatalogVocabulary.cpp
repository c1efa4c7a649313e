/*
 * Gathers this build's category, credit, service and price tables into one value and hashes them.
 * The import writes the hash and the open compares it. current() copies the tables in their stored
 * order; fingerprint() writes them into one text in a fixed order and hashes that.
 */
#include "CatalogVocabulary.h"

#include <iterator>

#include <xxhash.h>

#include "ColumnsFormat.h"
#include "Vocabulary.h"
#include "catalog/SearchQuery.h"

namespace quorvel {

CatalogVocabulary CatalogVocabulary::current() {
    CatalogVocabulary v;
    // Codes are taken in row order, because an item stores its category's and credit's row
    // positions.
    for (const VocabularyRow& row : CategoryTable().rows()) v.categories.emplace_back(row.code);
    for (const VocabularyRow& row : CreditTable().rows()) v.credits.emplace_back(row.code);
    for (const ServiceFilterRow& row : ServiceFilterTable()) v.services.emplace_back(row.name);
    const auto lows = ColumnsLayout::priceClassLows();
    v.priceClassLows.assign(lows.begin(), lows.end());
    v.priceEdgesYuan.assign(std::begin(SearchCounts::PriceEdgesYuan), std::end(SearchCounts::PriceEdgesYuan));
    return v;
}

std::uint64_t CatalogVocabulary::fingerprint() const {
    // Each list named and counted, each entry ended, so that no two
    // different sets of tables give the same text.
    std::string text;
    const auto words = [&text](const char* name, const std::vector<std::string>& list) {
        // Example: categories {"a", "bc"} gives "categories 2\n1:a\n2:bc\n"; the count and the
        // length prefixes keep entries with different splits from giving the same text.
        text.append(name).append(" ").append(std::to_string(list.size())).append("\n");
        for (const std::string& w : list) text.append(std::to_string(w.size())).append(":").append(w).append("\n");
    };
    const auto numbers = [&text](const char* name, const std::vector<std::int64_t>& list) {
        text.append(name).append(" ").append(std::to_string(list.size())).append("\n");
        for (const std::int64_t n : list) text.append(std::to_string(n)).append("\n");
    };
    words("categories", categories);
    words("credits", credits);
    words("services", services);
    numbers("price classes", priceClassLows);
    numbers("price edges", priceEdgesYuan);
    // A 64-bit XXH3 of the whole text; the list order above is part of it, so reordering the calls
    // changes every fingerprint.
    return XXH3_64bits(text.data(), text.size());
}

}  // namespace quorvel
