#include "KeptPage.h"

#include <algorithm>

#include "ByteMasks.h"
#include "WordBests.h"

namespace quorvel {
namespace {

// The 32-bit column values of at least least; a wide value (kWide) always
// passes, its value read whole by whoever visits it.
std::uint64_t atLeast(const std::uint32_t* values, std::int64_t least) {
    if (least <= 0) return ~std::uint64_t{0};
    return ByteMasks::atLeast(values, static_cast<std::uint32_t>(std::min<std::int64_t>(least, CatalogColumns::kWide)));
}

}  // namespace

std::uint64_t KeptPage::mayEnter(const CatalogColumns& c, std::size_t base) const {
    if (m_keep == 0) return 0;
    if (!m_full) return ~std::uint64_t{0};
    const std::int64_t better = m_bound.item < base ? 1 : 0;  // every item here comes after the bound's
    // A word whose best key cannot beat the bound is passed by that one
    // value; once the page holds the best few, that is almost every word.
    const WordBests& bests = c.bests();
    const std::size_t w = base / 64;
    const auto beaten = [](std::uint32_t best, std::int64_t least) {
        return least > std::min<std::int64_t>(best, CatalogColumns::kWide);
    };
    switch (m_sort) {
    case SortOrder::CommissionDesc: {
        const std::int64_t least = ~m_bound.key + better;
        return beaten(bests.commission(w), least) ? 0 : atLeast(c.commissions() + base, least);
    }
    case SortOrder::SalesDesc: {
        const std::int64_t least = ~m_bound.key + better;
        return beaten(bests.sales(w), least) ? 0 : atLeast(c.narrowSales() + base, least);
    }
    case SortOrder::CreditDesc: {
        const std::int64_t least = std::max<std::int64_t>(0, ~m_bound.key + better);
        return least > bests.credit(w) ? 0 : ByteMasks::inRange(c.credits() + base, static_cast<std::uint8_t>(least), 255);
    }
    // Price classes are coarse: the bound's own class may still hold a better price.
    case SortOrder::PriceAsc:
        if (bests.lowestClass(w) > m_worstClass) return 0;
        return ByteMasks::inRange(c.priceClasses() + base, 0, static_cast<std::uint8_t>(m_worstClass));
    case SortOrder::PriceDesc:
        if (bests.highestClass(w) < m_worstClass) return 0;
        return ByteMasks::inRange(c.priceClasses() + base, static_cast<std::uint8_t>(m_worstClass), 255);
    }
    return ~std::uint64_t{0};
}

void KeptPage::compact() {
    if (m_kept.size() <= m_keep) return;
    const auto kth = m_kept.begin() + static_cast<std::ptrdiff_t>(m_keep - 1);
    std::nth_element(m_kept.begin(), kth, m_kept.end());
    m_kept.resize(m_keep);
    bound(m_kept.back());
}

void KeptPage::merge(KeptPage&& other) {
    for (const Ranked& r : other.m_kept) offer(r);
    other.m_kept.clear();
}

std::vector<std::uint32_t> KeptPage::itemsFrom(std::size_t first) {
    compact();
    std::vector<std::uint32_t> items;
    if (first >= m_kept.size()) return items;
    // Only the ranks from first on need their order.
    const auto from = m_kept.begin() + static_cast<std::ptrdiff_t>(first);
    std::nth_element(m_kept.begin(), from, m_kept.end());
    std::sort(from, m_kept.end());
    for (auto it = from; it != m_kept.end(); ++it) items.push_back(it->item);
    return items;
}

}  // namespace quorvel
