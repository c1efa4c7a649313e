#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "catalog/CatalogItem.h"

namespace quorvel {

// The deterministic sample catalog: the same count and seed give the same
// items on every machine. Chinese product titles across the 80 categories,
// the places of the location list, prices, credit grades, sales, commission
// and service flags spread the way a marketplace's are (few items sell a lot).
class SampleCatalog {
public:
    static constexpr std::uint64_t DefaultSeed = 20101111;
    static std::vector<CatalogItem> generate(std::size_t count, std::uint64_t seed = DefaultSeed);
    // The same items one at a time, for catalogs too large to hold at once.
    static void generate(std::size_t count, const std::function<void(CatalogItem&&)>& each,
                         std::uint64_t seed = DefaultSeed);
    // Every word the generator puts in titles (leading words, brands, the
    // categories' nouns, trailing words; one of several words split on its
    // spaces), each once: what users of the sample catalog search for.
    static std::vector<std::string_view> titleWords();
};

}  // namespace quorvel
