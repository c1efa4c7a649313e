#include "BitmapWalk.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "ByteMasks.h"
#include "CandidateQueue.h"
#include "SearchTables.h"

namespace quorvel {
namespace {

constexpr int kTestedAtOnce = 8;  // candidates in a word of 64 items

// Of the 64 items of word w (bits: those listed, or all), those the walk's
// bitmaps leave in. Inlined in the walks' loops: most words of a sparse
// walk hold no candidate, and a call for each cost more than its test.
QUORVEL_INLINE std::uint64_t termBits(const SearchPlan::Walk& walk, std::size_t w, std::uint64_t bits) {
    for (const std::uint64_t* b : walk.bitmaps) bits &= b[w];
    for (const std::uint64_t* b : walk.without) bits &= ~b[w];
    return bits;
}

// Whether the word's candidates are worth a visit: some are left, and in
// the places' bitmap where there is one.
QUORVEL_INLINE bool worthVisiting(const SearchPlan::Walk& walk, std::size_t w, std::uint64_t bits) {
    return bits && (!walk.placeBits || (bits & walk.placeBits[w]));
}

// Whether the matches a walk settles in a word of few candidates are
// counted from the columns (CandidateQueue::leftToQueue). A walk of every
// word with about one match a word or more (a broad word: 300,000 matches
// at ten million items) reads the columns' lines in turn, where each
// match's row would be a miss of its own; a sparser walk, or one of a
// set's words, skips most lines, and a row a match costs less.
QUORVEL_INLINE bool countsStream(const SearchPlan& plan, const SearchPlan::Walk& walk, const CatalogColumns& columns) {
    return plan.countEach && !walk.bySet && !walk.byList && plan.work * 100 >= columns.size();
}

// The candidates of the 64 items from base (bits: those with every term of
// the walk, termBits), restricted to [first, last), screened and queued.
void visitWord(const SearchPlan& plan, const SearchPlan::Walk& walk, const CatalogColumns& columns, std::size_t first,
               std::size_t last, std::size_t base, std::uint64_t bits, CandidateQueue& queue) {
    const std::size_t w = base / 64;
    // A word none of whose items sells enough is passed by its best sales:
    // a browse by least sales read the whole sales column (40 MB at ten
    // million items) to keep the few words that hold such an item.
    if (plan.screenSales && plan.tables->bests().sales(w) < plan.salesLeast) return;
    if (base < first) bits &= ~std::uint64_t{0} << (first - base);
    if (last - base < 64) bits &= (std::uint64_t{1} << (last - base)) - 1;
    if (!bits) return;
    // The last word of the catalog may be cut: its items are visited one
    // by one. So are those of a word with few candidates: a test of 64
    // items at once reads one to four lines of each column it tests,
    // where a queued candidate has its own lines read, hidden behind the
    // others'. A word is told from its terms alone, before the places'
    // bitmap thins it: where the walk meets most words, their columns stream.
    const bool testPlaces = !plan.placeWanted.empty() && !walk.placesTold;
    const bool atOnce = base + 64 <= columns.size() && ByteMasks::count(bits) >= kTestedAtOnce;
    if (walk.placeBits && !(bits &= walk.placeBits[w])) return;
    if (!atOnce) {
        for (const std::uint64_t* b : walk.testedIn) bits &= b[w];
        for (const std::uint64_t* b : walk.testedOut) bits &= ~b[w];
    }
    if (atOnce && plan.screening) bits &= plan.screen(columns, base, bits);
    if (atOnce && testPlaces) bits &= plan.placesOf64(columns, base);
    if (atOnce && plan.settles && bits) bits = queue.settle(bits, bits & plan.settled(columns, base, bits), base);
    // A few candidates that are surely matches, unable to enter the page,
    // are counted here: queued, each would have its row read for nothing.
    if (!atOnce && !testPlaces) bits = queue.leftToQueue(base, bits, countsStream(plan, walk, columns));
    // The places of a few candidates are read by the queue, from their
    // rows, fetched a ring ahead: read here, each would stall the walk.
    for (; bits; bits &= bits - 1) queue.consider(base + static_cast<std::size_t>(std::countr_zero(bits)));
}

}  // namespace

void BitmapWalk::run(const SearchPlan& plan, const SearchPlan::Walk& walk, const CatalogColumns& columns,
                     std::size_t first, std::size_t last, CandidateQueue& queue) {
    if (walk.none) return;
    if (walk.byList) {
        runListed(plan, walk, columns, first, last, queue);
        return;
    }
    if (walk.bySet) {
        runSet(plan, walk, columns, first, last, queue);
        return;
    }
    for (std::size_t w = first / 64; w * 64 < last; ++w) {
        const std::uint64_t bits = termBits(walk, w, ~std::uint64_t{0});
        if (worthVisiting(walk, w, bits)) visitWord(plan, walk, columns, first, last, w * 64, bits, queue);
    }
}

// The listed items in order, gathered 64 items a word: no bitmap of the
// whole catalog is made or scanned for a few thousand candidates.
void BitmapWalk::runListed(const SearchPlan& plan, const SearchPlan::Walk& walk, const CatalogColumns& columns,
                           std::size_t first, std::size_t last, CandidateQueue& queue) {
    const std::vector<std::uint32_t>& listed = walk.listed;
    auto at = std::lower_bound(listed.begin(), listed.end(), first);
    while (at != listed.end() && *at < last) {
        const std::size_t base = *at / 64 * 64;
        std::uint64_t bits = 0;
        for (; at != listed.end() && *at < base + 64; ++at) bits |= std::uint64_t{1} << (*at - base);
        bits = termBits(walk, base / 64, bits);
        if (worthVisiting(walk, base / 64, bits)) visitWord(plan, walk, columns, first, last, base, bits, queue);
    }
}

// The one term's set, a container at a time: only the words of
// [first, last) that hold one of its items are visited.
void BitmapWalk::runSet(const SearchPlan& plan, const SearchPlan::Walk& walk, const CatalogColumns& columns,
                        std::size_t first, std::size_t last, CandidateQueue& queue) {
    for (const PortableSet::Container& c : walk.set) {
        if (c.base >= last) break;
        if (c.base + 65536 <= first) continue;
        c.forEachWord(first, last, [&](std::size_t w, std::uint64_t bits) {
            bits = termBits(walk, w, bits);
            if (worthVisiting(walk, w, bits)) visitWord(plan, walk, columns, first, last, w * 64, bits, queue);
        });
    }
}

}  // namespace quorvel
