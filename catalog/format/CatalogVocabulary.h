#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// The vocabularies a catalog stores positions in: an item's category is a
// row of the category table, its credit a row of the credit table, its
// service flags bits in the service table's order, its price class a place
// among the price classes (which follow the counts' price ranges). A
// catalog written with other tables would open and answer wrongly, so the
// import writes their fingerprint and the open checks it.
struct CatalogVocabulary {
    std::vector<std::string> categories;  // codes, in row order
    std::vector<std::string> credits;
    std::vector<std::string> services;    // query names, in bit order
    std::vector<std::int64_t> priceClassLows;
    std::vector<std::int64_t> priceEdgesYuan;

    // This build's tables.
    static CatalogVocabulary current();
    // XXH3 of the tables in order: any change of a row, its place or a count changes it.
    std::uint64_t fingerprint() const;
};

}  // namespace quorvel
