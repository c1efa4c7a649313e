#pragma once

// The searches users make, as API query strings the way the search form and
// the advanced search send them: words of the sample catalog's own titles
// cut as people type them (1 to 4 Chinese characters, pairs, ASCII brand and
// model words and their mixes, words that match almost nothing), excluded
// words, phrases, sellers, least sales, categories and place lists with no
// keyword; every sort, price ranges narrow and wide, service flags, credit
// ranges, pages from the first to the deepest allowed, counts on and off.
// The same seed gives the same mix on every machine.
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::bench {

struct MixQuery {
    std::string query;              // the API query string, paging included
    std::string kind;               // the class it was made as
    std::vector<std::string> tags;  // its sort, price range, page depth, counts
};

class QueryMix {
public:
    static constexpr std::uint64_t DefaultSeed = 23;
    static constexpr std::uint64_t HeldOutSeed = 2323;  // never looked at while tuning

    // count distinct queries; sellers: names seen in the catalog (a seller
    // search names one a user has seen), may be empty.
    static std::vector<MixQuery> make(std::size_t count, std::uint64_t seed, const std::vector<std::string>& sellers);

    // The classes, in the order reports list them.
    static const std::vector<std::string>& kinds();

    // Percent-encodes every byte that is not an ASCII letter or digit, as the program does.
    static std::string encode(const std::string& text);
};

}  // namespace quorvel::bench
