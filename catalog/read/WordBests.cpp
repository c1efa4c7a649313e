/*
 * Scans each column once, one column at a time, and keeps one value for every run of 64 items: the
 * maximum of commissions, narrow sales and credits, and both the minimum and maximum of price
 * classes and prices. A caller asking about item i reads word i / 64.
 */
#include "WordBests.h"

#include <algorithm>

#include "catalog/CatalogColumns.h"

namespace quorvel {

WordBests::WordBests(const CatalogColumns& c) {
    // Rounded up: 130 items give (130 + 63) / 64 = 3 words, and the last holds only items 128 and
    // 129.
    const std::size_t words = (c.size() + 63) / 64;
    m_commissions.resize(words);
    m_sales.resize(words);
    m_credits.resize(words);
    m_lowestClasses.resize(words);
    m_highestClasses.resize(words);
    m_lowestPrices.resize(words);
    m_highestPrices.resize(words);
    // Column by column: each streams once, in order.
    const auto each = [&](auto value, auto better, auto& into) {
        for (std::size_t w = 0; w < words; ++w) {
            const std::size_t first = w * 64, last = std::min(c.size(), first + 64);
            // With zero items there are no words, so value(first) is never called past the end.
            auto best = value(first);
            for (std::size_t i = first + 1; i < last; ++i) best = better(best, value(i));
            into[w] = best;
        }
    };
    const auto most = [](auto a, auto b) { return std::max(a, b); };
    const auto least = [](auto a, auto b) { return std::min(a, b); };
    each([&](std::size_t i) { return c.commissions()[i]; }, most, m_commissions);
    each([&](std::size_t i) { return c.narrowSales()[i]; }, most, m_sales);
    each([&](std::size_t i) { return c.credits()[i]; }, most, m_credits);
    each([&](std::size_t i) { return c.priceClasses()[i]; }, least, m_lowestClasses);
    each([&](std::size_t i) { return c.priceClasses()[i]; }, most, m_highestClasses);
    each([&](std::size_t i) { return c.price(i); }, least, m_lowestPrices);
    each([&](std::size_t i) { return c.price(i); }, most, m_highestPrices);
}

}  // namespace quorvel
