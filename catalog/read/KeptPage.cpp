#include "KeptPage.h"

#include <algorithm>

#include "ByteMasks.h"
#include "SalesClasses.h"
#include "SearchTables.h"

namespace quorvel {
namespace {

// The 32-bit column values of at least least; a wide value (kWide) always
// passes, its value read whole by whoever visits it.
std::uint64_t atLeast(const std::uint32_t* values, std::int64_t least) {
    if (least <= 0) return ~std::uint64_t{0};
    return ByteMasks::atLeast(values, static_cast<std::uint32_t>(std::min<std::int64_t>(least, CatalogColumns::kWide)));
}

// Bound value v as a 32-bit column holds it: 0 for any below, the wide
// value for any past the narrow ones.
std::uint32_t narrow(std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, CatalogColumns::kWide)); }

}  // namespace

// The least key an item from base needs to beat the bound (a descending
// sort's, as the column holds it): every item there comes after the
// bound's where the bound's item lies before base, and ties go to the lower.
std::int64_t KeptPage::leastToEnter(std::size_t base) const {
    const std::int64_t better = m_bound.item < base ? 1 : 0;
    return ~m_bound.key + better;
}

bool KeptPage::boundClassOut(const SearchTables& t, std::size_t base) const {
    if (m_bound.item >= base) return false;  // an item before the bound's may tie it
    const auto k = static_cast<std::uint8_t>(m_worstClass);
    return m_ascending ? t.priceEnds().lowest(k) >= m_bound.key : t.priceEnds().highest(k) <= ~m_bound.key;
}

bool KeptPage::passedByBests(const SearchTables& t, std::size_t base) const {
    if (m_keep == 0) return true;
    if (!m_full) return false;
    // A word whose best key cannot beat the bound is passed by that one
    // value; once the page holds the best few, that is almost every word.
    const WordBests& bests = t.bests();
    const std::size_t w = base / 64;
    const auto beaten = [](std::uint32_t best, std::int64_t least) {
        return least > std::min<std::int64_t>(best, CatalogColumns::kWide);
    };
    switch (m_sort) {
    case SortOrder::CommissionDesc: return beaten(bests.commission(w), leastToEnter(base));
    case SortOrder::SalesDesc: return beaten(bests.sales(w), leastToEnter(base));
    case SortOrder::CreditDesc: return std::max<std::int64_t>(0, leastToEnter(base)) > bests.credit(w);
    // Price classes are coarse: the bound's own class may still hold a better price.
    // Past the bound's item, a better price is needed, not an equal one.
    case SortOrder::PriceAsc:
        return bests.lowestClass(w) > m_worstClass - (boundClassOut(t, base) ? 1 : 0) ||
               (m_bound.item < base && bests.lowestPrice(w) >= m_bound.key);
    case SortOrder::PriceDesc:
        return bests.highestClass(w) < m_worstClass + (boundClassOut(t, base) ? 1 : 0) ||
               (m_bound.item < base && bests.highestPrice(w) <= ~m_bound.key);
    }
    return false;
}

std::uint64_t KeptPage::mayEnterByBands(const SearchTables& t, std::size_t w) const {
    constexpr std::uint64_t kAll = ~std::uint64_t{0};
    if (m_keep == 0) return 0;
    if (!m_full) return kAll;
    const ItemBitmaps& bands = t.bitmaps();
    // The items at or past a band's least value; nothing: every item.
    const auto within = [w](const std::uint64_t* b) { return b ? b[w] : kAll; };
    // Descending keys are held complemented: the bound's own value.
    const std::int64_t boundValue = ~m_bound.key;
    switch (m_sort) {
    case SortOrder::PriceAsc: {  // classes order as prices: a class past the bound's holds only dearer items
        const std::uint64_t* dearer = bands.priceClasses().past(static_cast<std::uint8_t>(m_worstClass));
        return dearer ? ~dearer[w] : kAll;
    }
    case SortOrder::PriceDesc: return within(bands.priceClasses().from(static_cast<std::uint8_t>(m_worstClass)));
    case SortOrder::CreditDesc: return within(bands.credits().from(static_cast<std::uint8_t>(std::clamp<std::int64_t>(boundValue, 0, 255))));
    // A wide value's class is the last: its band always may.
    case SortOrder::SalesDesc:
        return within(bands.salesClasses().from(SalesClasses::classOf(narrow(boundValue))));
    case SortOrder::CommissionDesc:
        return within(bands.commissionClasses().from(SalesClasses::classOf(narrow(boundValue))));
    }
    return kAll;
}

std::uint64_t KeptPage::mayEnter(const CatalogColumns& c, const SearchTables& t, std::size_t base) const {
    if (passedByBests(t, base)) return 0;
    if (!m_full) return ~std::uint64_t{0};
    switch (m_sort) {
    case SortOrder::CommissionDesc: return atLeast(c.commissions() + base, leastToEnter(base));
    case SortOrder::SalesDesc: {  // by class: only those of the least's own class may still fall short
        const std::int64_t least = leastToEnter(base);
        if (least <= 0) return ~std::uint64_t{0};
        const auto k = SalesClasses::classOf(static_cast<std::uint32_t>(std::min<std::int64_t>(least, CatalogColumns::kWide)));
        return ByteMasks::inRange(t.salesClasses() + base, k, 255);
    }
    case SortOrder::CreditDesc: {
        const std::int64_t least = std::max<std::int64_t>(0, leastToEnter(base));
        return ByteMasks::inRange(c.credits() + base, static_cast<std::uint8_t>(least), 255);
    }
    // (passedByBests has passed every word where the bound's class is out and
    // is class 0 rising, or 255 falling: no class is left to enter.)
    case SortOrder::PriceAsc: {
        const int worst = m_worstClass - (boundClassOut(t, base) ? 1 : 0);
        return ByteMasks::inRange(c.priceClasses() + base, 0, static_cast<std::uint8_t>(worst));
    }
    case SortOrder::PriceDesc: {
        const int worst = m_worstClass + (boundClassOut(t, base) ? 1 : 0);
        return ByteMasks::inRange(c.priceClasses() + base, static_cast<std::uint8_t>(worst), 255);
    }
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
