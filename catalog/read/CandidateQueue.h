#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Matches.h"
#include "PrefetchRing.h"
#include "SearchPlan.h"
#include "catalog/CatalogColumns.h"

namespace quorvel {

// The candidates the walks meet, tested as the plan says and kept in the
// matches. Each candidate lies far from the one before in every column, so
// each read would stall the walk; instead a candidate passes two rings, its
// reads started a ring ahead of its tests: on entry its row (every value its
// tests, counts and sort key read, and its title's offsets); then its
// title's bytes when a word is looked for in it. Each read has the time of
// a ring's other candidates to land.
class CandidateQueue {
public:
    CandidateQueue(const SearchPlan& plan, const CatalogColumns& columns, Matches& matches)
        : m_plan(plan), m_columns(columns), m_matches(matches) {}

    // Item i (an item index, document id - 1) has every term of the walk.
    void consider(std::size_t i) {
        m_columns.prefetch(i, m_plan.firstReads);
        if (m_entering.full()) test(m_entering.pop());
        m_entering.push(static_cast<std::uint32_t>(i));
    }

    // Of the candidates in bits (the 64 items from base), those in sure are
    // matches already (SearchPlan::settled): the ones among them that cannot
    // enter the page are counted here (and counted in, when counts are asked
    // for), not queued. Returns the rest, to be considered. A broad browse
    // meets millions of matches of which only the page's few are read past
    // the columns its screens stream.
    std::uint64_t settle(std::uint64_t bits, std::uint64_t sure, std::size_t base) {
        if (!sure) return bits;
        const std::uint64_t counted = sure & ~(m_plan.totalOnly ? 0 : m_matches.page.mayEnter(m_columns, *m_plan.tables, base));
        m_matches.total += static_cast<std::uint64_t>(ByteMasks::count(counted));
        // Read in item order, their columns stream: no ring needed.
        if (m_plan.countEach) countWord(counted, base);
        return bits & ~counted;
    }

    // Of a few candidates of the 64 items from base (their places told by
    // the walk, no count kept of each), those to queue: the ones the
    // plan's bitmaps make sure matches (SearchPlan::sure) but that cannot
    // enter the page are counted here, their rows unread. None may where
    // the word's best keys cannot beat the bound; else those in the bands
    // of the sort key at or better than the bound's. A broad word's page
    // fills within its first few thousand items, and most of its
    // candidates after cannot enter. With counts asked for, only where the
    // walk streams the columns (countsStream): the counted are counted from
    // them, not from their rows.
    std::uint64_t leftToQueue(std::size_t base, std::uint64_t bits, bool countsStream) {
        const SearchPlan& p = m_plan;
        if (!p.bitmapsDecide || !bits || (p.countEach && !countsStream)) return bits;
        const KeptPage& page = m_matches.page;
        const std::uint64_t may = page.passedByBests(*p.tables, base) ? 0 : page.mayEnterByBands(*p.tables, base / 64);
        // The sure bits are read only for candidates that cannot enter:
        // two or three more lines a word, each a miss where the walk skips.
        const std::uint64_t cannot = bits & ~may;
        if (!cannot) return bits;
        const std::uint64_t counted = cannot & p.sure(base / 64);
        countMatches(counted);
        if (p.countEach && counted) countWord(counted, base);
        return bits & ~counted;
    }
    void countMatches(std::uint64_t bits) { m_matches.total += static_cast<std::uint64_t>(ByteMasks::count(bits)); }

    // Admits every candidate waiting, at the end of the walks, and adds
    // what was counted to the matches' counts.
    void drain();

private:
    // The one-byte tests, then the title's bytes fetched if a word is
    // looked for in it, else it is admitted.
    void test(std::size_t i) {
        const SearchPlan& p = m_plan;
        const CatalogColumns& c = m_columns;
        const CatalogColumns::Row& r = c.row(i);
        if (!p.placeWanted.empty() && !p.inPlaces(r)) return;
        if (p.testPrice && p.priceVerdict[r.priceClass] == SearchPlan::PriceOut) return;
        if (p.testCredit && (r.credit < p.creditFrom || r.credit > p.creditTo)) return;
        if (p.services && (r.services & p.services) != p.services) return;
        if (p.repeatsNeeded && p.lacksRepeats(r.repeats)) return;
        if (!(p.readsTitles && p.titleNeeded(i, r.repeats))) {
            admit(i, false);
            return;
        }
        c.prefetchTitle(r, i);
        if (m_titled.full()) admit(m_titled.pop(), true);
        m_titled.push(static_cast<std::uint32_t>(i));
    }
    // The tests past the one-byte ones, from the row; title: its title is
    // read (else no word needs it).
    void admit(std::size_t i, bool title) {
        const SearchPlan& p = m_plan;
        const CatalogColumns& c = m_columns;
        const CatalogColumns::Row& r = c.row(i);
        if (p.testPrice && p.priceVerdict[r.priceClass] == SearchPlan::PriceRead) {
            const std::int64_t price = c.price(r, i);
            if (price < p.priceFrom || price > p.priceTo) return;
        }
        if (p.bySales && c.sales(r, i) < p.minSales) return;
        if (title && !titleMatches(i, r)) return;
        ++m_matches.total;
        if (p.countEach) count(i, r);
        if (p.totalOnly) return;
        if (p.byPrice && m_matches.page.pastWorstClass(r.priceClass)) return;  // it cannot enter
        m_matches.page.offer(KeptPage::Ranked{KeptPage::keyOf(c, i, r, p.sort), static_cast<std::uint32_t>(i)});
    }
    bool titleMatches(std::size_t i, const CatalogColumns::Row& r) const;
    // Counts the matches in bits (the 64 items from base) from their
    // columns, read in item order after the screens read their lines; or
    // match i from its row.
    void countWord(std::uint64_t bits, std::size_t base);
    void count(std::size_t i, const CatalogColumns::Row& r);
    // A match's price: by its class where the class tells the range (or is
    // of one price), else read (from its column, or its row).
    void countPrice(std::size_t i, std::uint8_t priceClass) {
        if (m_plan.countsByPrice(priceClass)) m_matches.counts.addPrice(m_columns.price(i));
        else ++m_classCounts[priceClass];
    }
    void countPrice(std::size_t i, const CatalogColumns::Row& r) {
        if (m_plan.countsByPrice(r.priceClass)) m_matches.counts.addPrice(m_columns.price(r, i));
        else ++m_classCounts[r.priceClass];
    }
    void foldCounted();

    const SearchPlan& m_plan;
    const CatalogColumns& m_columns;
    Matches& m_matches;
    PrefetchRing<std::uint32_t, 16> m_entering;  // their rows on their way
    PrefetchRing<std::uint32_t, 16> m_titled;    // past the one-byte tests, their titles' bytes on their way
    // The matches counted by their service byte, category byte and price
    // class, told into the counts once (drain): one count a match instead
    // of one a flag it has, and no table looked up a match.
    std::array<std::uint64_t, 256> m_serviceBytes{};
    std::array<std::uint64_t, 256> m_categoryBytes{};
    std::array<std::uint64_t, 256> m_classCounts{};
};

}  // namespace quorvel
