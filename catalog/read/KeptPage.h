#pragma once

#include <cstddef>
#include <cstdint>
#include <queue>
#include <vector>

#include "ColumnsFormat.h"
#include "catalog/CatalogColumns.h"
#include "catalog/SearchQuery.h"

namespace quorvel {

// The best matches met so far: every page up to the one asked for (top-K by
// the sort key, ties by item index, which is item id order, so paging is
// stable). Sorted by price, a full page also knows the price class of the
// worst price it keeps: a match of a class past it cannot enter, and its
// price need not be read.
class KeptPage {
public:
    // A match on its way to the page: smaller keys first.
    struct Ranked {
        std::int64_t key;
        std::uint32_t item;  // item index (document id - 1)
        bool operator<(const Ranked& o) const { return key != o.key ? key < o.key : item < o.item; }
    };

    KeptPage(std::size_t keep, SortOrder sort)
        : m_keep(keep), m_ascending(sort == SortOrder::PriceAsc), m_byPrice(sort == SortOrder::PriceAsc || sort == SortOrder::PriceDesc) {}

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

    // Whether a match of price class k cannot enter the page (sorted by
    // price, once it is full).
    bool pastWorstClass(int k) const {
        return m_worstClass >= 0 && (m_ascending ? k > m_worstClass : k < m_worstClass);
    }

    void offer(const Ranked& r) {
        if (m_keep == 0) return;  // a query that keeps no page (not one the service makes)
        if (m_best.size() < m_keep) {
            m_best.push(r);
        } else if (r < m_best.top()) {
            m_best.pop();
            m_best.push(r);
        } else {
            return;
        }
        if (m_byPrice && m_best.size() == m_keep) {
            const std::int64_t key = m_best.top().key;
            m_worstClass = ColumnsLayout::priceClass(m_ascending ? key : ~key);
        }
    }

    // Takes in the other half's kept matches.
    void merge(KeptPage&& other);
    // The kept items, best first, from rank first on (item indices).
    std::vector<std::uint32_t> itemsFrom(std::size_t first);

private:
    std::size_t m_keep;
    bool m_ascending;
    bool m_byPrice;
    int m_worstClass = -1;            // by price: the price class of the worst kept, once the page is full
    std::priority_queue<Ranked> m_best;  // the worst kept on top
};

}  // namespace quorvel
