#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

#include "ColumnsFormat.h"
#include "catalog/CatalogColumns.h"
#include "catalog/SearchQuery.h"

namespace quorvel {

class SearchTables;

// The best matches met so far: every page up to the one asked for (top-K by
// the sort key, ties by item index, which is item id order, so paging is
// stable). Once K are held, the worst of them bounds what may enter; those
// that may are appended, and the best K picked out again (in linear time)
// only when K more have come: a deep page keeps thousands, and a heap of
// them would cost each entering match a dozen moves. Sorted by price, a full
// page also knows the price class of that bound: a match of a class past it
// cannot enter, and its price need not be read.
class KeptPage {
public:
    // A match on its way to the page: smaller keys first.
    struct Ranked {
        std::int64_t key;
        std::uint32_t item;  // item index (document id - 1)
        bool operator<(const Ranked& o) const { return key != o.key ? key < o.key : item < o.item; }
    };

    KeptPage(std::size_t keep, SortOrder sort)
        : m_keep(keep), m_sort(sort), m_ascending(sort == SortOrder::PriceAsc),
          m_byPrice(sort == SortOrder::PriceAsc || sort == SortOrder::PriceDesc) {}

    // The sort key of item i: descending keys are the bitwise complement
    // (-x - 1), the same order as negation without overflow for any value a
    // column holds.
    static std::int64_t keyOf(const CatalogColumns& c, std::size_t i, SortOrder order) {
        switch (order) {
        case SortOrder::CommissionDesc: return ~c.commission(i);
        case SortOrder::PriceAsc: return c.price(i);
        case SortOrder::PriceDesc: return ~c.price(i);
        case SortOrder::CreditDesc: return ~static_cast<std::int64_t>(c.credit(i));
        case SortOrder::SalesDesc: return ~c.sales(i);
        }
        return 0;
    }
    // The same with the item's row at hand.
    static std::int64_t keyOf(const CatalogColumns& c, std::size_t i, const CatalogColumns::Row& r, SortOrder order) {
        switch (order) {
        case SortOrder::CommissionDesc: return ~c.commission(r, i);
        case SortOrder::PriceAsc: return c.price(r, i);
        case SortOrder::PriceDesc: return ~c.price(r, i);
        case SortOrder::CreditDesc: return ~static_cast<std::int64_t>(r.credit);
        case SortOrder::SalesDesc: return ~c.sales(r, i);
        }
        return 0;
    }

    // Whether a match of price class k cannot enter the page (sorted by
    // price, once it is full).
    bool pastWorstClass(int k) const {
        return m_worstClass >= 0 && (m_ascending ? k > m_worstClass : k < m_worstClass);
    }

    // Of the 64 items from base, those that may enter, as a mask (bit b:
    // item base + b), told from their sort key's column alone: every one
    // until the page is full, then those whose key may beat the bound. Ties
    // go to the lower item, so an item after the bound's needs a better key.
    std::uint64_t mayEnter(const CatalogColumns& c, const SearchTables& t, std::size_t base) const;
    // Whether none of the 64 items from base can enter, told from the word's
    // best keys alone (WordBests, nothing of the items read): no page, or a
    // full one whose bound the word's best cannot beat.
    bool passedByBests(const SearchTables& t, std::size_t base) const;
    // Of the 64 items of word w, those that may enter, told from the bands
    // of their sort key (ItemBitmaps) alone: every one until the page is
    // full, then those in the bands at or better than the bound's (none
    // outside can beat it).
    std::uint64_t mayEnterByBands(const SearchTables& t, std::size_t w) const;

    void offer(const Ranked& r) {
        if (m_keep == 0) return;  // a query that keeps no page (not one the service makes)
        if (m_full && !(r < m_bound)) return;
        m_kept.push_back(r);
        if (m_kept.size() == m_keep && !m_full) bound(*std::max_element(m_kept.begin(), m_kept.end()));
        else if (m_kept.size() >= m_keep + std::max<std::size_t>(m_keep, 64)) compact();
    }

    // Takes in the other half's kept matches.
    void merge(KeptPage&& other);
    // The kept items, best first, from rank first on (item indices).
    std::vector<std::uint32_t> itemsFrom(std::size_t first);

private:
    // Keeps the best K alone, the worst of them the bound.
    void compact();
    std::int64_t leastToEnter(std::size_t base) const;
    // Sorted by price, full, and the items from base all after the bound's:
    // whether none of the bound's own class can beat it (PriceClassEnds),
    // so that the worst class that may enter is the one before it.
    bool boundClassOut(const SearchTables& t, std::size_t base) const;
    void bound(const Ranked& worst) {
        m_full = true;
        m_bound = worst;
        if (m_byPrice) m_worstClass = ColumnsLayout::priceClass(m_ascending ? worst.key : ~worst.key);
    }

    std::size_t m_keep;
    SortOrder m_sort;
    bool m_ascending;
    bool m_byPrice;
    bool m_full = false;       // K have been met: m_bound holds
    Ranked m_bound{0, 0};      // no match at or past it enters
    int m_worstClass = -1;     // by price: the price class of the bound, once the page is full
    std::vector<Ranked> m_kept;  // the best K met, and those met since that beat the bound, in no order
};

}  // namespace quorvel
