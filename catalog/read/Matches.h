#pragma once

#include <cstdint>

#include "KeptPage.h"
#include "catalog/SearchQuery.h"

namespace quorvel {

struct SearchPlan;

// What the walks found over one range of items: how many matched, their
// counts (when the plan counts each match) and the kept page. A split
// search's halves each fill their own, then they are put together.
struct Matches {
    explicit Matches(const SearchPlan& plan, std::size_t places);

    std::uint64_t total = 0;
    SearchCounts counts;
    KeptPage page;

    // Adds the other range's matches.
    void merge(Matches&& other);
};

}  // namespace quorvel
