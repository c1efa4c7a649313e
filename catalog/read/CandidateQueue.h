#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Matches.h"
#include "SearchPlan.h"
#include "catalog/CatalogColumns.h"

namespace quorvel {

// The candidates the walks meet, tested as the plan says and kept in the
// matches. The one-byte columns are tested first; a candidate that passes
// them has its other columns read (its price where the class cannot tell:
// one of a range's edge classes, one that may enter a page kept by price,
// one counted in an edge's class; its place, sort key or title as the search
// needs), each far from the last one read: those reads are started and it
// waits in a short queue, so that they overlap instead of each stalling the
// walk.
class CandidateQueue {
public:
    CandidateQueue(const SearchPlan& plan, const CatalogColumns& columns, Matches& matches)
        : m_plan(plan), m_columns(columns), m_matches(matches) {}

    // Item i (an item index, document id - 1) has every term of the walk.
    void consider(std::size_t i) {
        const SearchPlan& p = m_plan;
        const CatalogColumns& c = m_columns;
        bool readsPrice = false;
        if (p.testPrice || p.byPrice || p.countEach) {
            const std::uint8_t k = c.priceClass(i);
            const std::uint8_t verdict = p.testPrice ? p.priceVerdict[k] : std::uint8_t{SearchPlan::PriceIn};
            if (verdict == SearchPlan::PriceOut) return;
            readsPrice = verdict == SearchPlan::PriceRead || (p.countEach && (*p.priceRanges)[k] < 0) ||
                         (p.byPrice && !p.totalOnly && !m_matches.page.pastWorstClass(k));
        }
        if (p.testCredit) {
            const int credit = c.credit(i);
            if (credit < p.creditFrom || credit > p.creditTo) return;
        }
        if (p.services && (c.services(i) & p.services) != p.services) return;
        const bool title = p.readsTitles && p.titleNeeded(i);
        const unsigned reads = (title ? p.reads : p.reads & ~unsigned{CatalogColumns::ReadsTitleEnd}) |
                               (readsPrice ? CatalogColumns::ReadsPrice : 0u);
        if (!reads) {
            admit(i, false);
            return;
        }
        c.prefetch(i, reads);
        m_titles[m_waitingCount] = title;
        m_waiting[m_waitingCount++] = static_cast<std::uint32_t>(i);
        if (m_waitingCount == m_waiting.size()) drain();
    }

    // Admits every candidate waiting: at the end of a walk, and when the queue is full.
    void drain();

private:
    // The tests past the one-byte ones; for a candidate whose price must be
    // read, that read was started when it was queued; title: its title is
    // read (else no word needs it).
    void admit(std::size_t i, bool title) {
        const SearchPlan& p = m_plan;
        const CatalogColumns& c = m_columns;
        if (p.testPrice && p.priceVerdict[c.priceClass(i)] == SearchPlan::PriceRead) {
            const std::int64_t price = c.price(i);
            if (price < p.priceFrom || price > p.priceTo) return;
        }
        if (p.bySales && c.sales(i) < p.minSales) return;
        if (!p.placeWanted.empty() && !p.inPlaces(c, i)) return;
        if (title && !titleMatches(i)) return;
        ++m_matches.total;
        if (p.countEach) count(i);
        if (p.totalOnly) return;
        if (p.byPrice && m_matches.page.pastWorstClass(c.priceClass(i))) return;  // its price is not read
        m_matches.page.offer(KeptPage::Ranked{KeptPage::keyOf(c, i, p.sort), static_cast<std::uint32_t>(i)});
    }
    bool titleMatches(std::size_t i) const;
    void count(std::size_t i);

    const SearchPlan& m_plan;
    const CatalogColumns& m_columns;
    Matches& m_matches;
    std::array<std::uint32_t, 16> m_waiting;  // item indices whose columns are on their way
    std::array<bool, 16> m_titles;            // ... and whether each one's title is read
    std::size_t m_waitingCount = 0;
};

}  // namespace quorvel
