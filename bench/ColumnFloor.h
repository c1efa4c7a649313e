#pragma once

// A search's floor: the time to stream, once each, the columns its search
// must read for every item it may look at (the filters it tests, a price
// range by its one-byte class, and its sort key), the best of a few passes.
// Keyword searches also read postings, so it is a lower bound.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "catalog/CatalogColumns.h"
#include "catalog/SearchQuery.h"

namespace quorvel::bench {

inline double FloorMs(const CatalogColumns& c, const SearchQuery& q) {
    const std::size_t n = c.size();
    const auto pass = [n](auto read) {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += static_cast<std::uint64_t>(read(i));
        return sum;
    };
    const bool price = q.priceFromFen > std::numeric_limits<std::int64_t>::min() / 2 || q.priceToFen < std::numeric_limits<std::int64_t>::max() / 2 ||
                       q.sort == SortOrder::PriceAsc || q.sort == SortOrder::PriceDesc;
    const bool credit = q.creditFrom > LowestCreditRow || q.creditTo < HighestCreditRow || q.sort == SortOrder::CreditDesc;
    double best = 1e18;
    volatile std::uint64_t sink = 0;
    for (int round = 0; round < 5; ++round) {
        const auto t = std::chrono::steady_clock::now();
        std::uint64_t sum = 0;
        // Prices are tested and bounded by their one-byte classes; the
        // price itself is read only for the few the class cannot decide.
        if (price) sum += pass([&c](std::size_t i) { return c.priceClass(i); });
        if (credit) sum += pass([&c](std::size_t i) { return c.credit(i); });
        if (q.services) sum += pass([&c](std::size_t i) { return c.services(i); });
        if (!q.places.empty()) sum += pass([&c](std::size_t i) { return c.province(i) + c.city(i); });
        if (!q.categoryIds.empty()) sum += pass([&c](std::size_t i) { return c.category(i); });
        if (q.sort == SortOrder::SalesDesc || q.minSales > std::numeric_limits<std::int64_t>::min()) sum += pass([&c](std::size_t i) { return c.sales(i); });
        if (q.sort == SortOrder::CommissionDesc) sum += pass([&c](std::size_t i) { return c.commission(i); });
        sink = sink + sum;
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
    }
    return best;
}

}  // namespace quorvel::bench
