#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ByteMasks.h"
#include "PortableSet.h"
#include "SearchTables.h"
#include "WordFinder.h"
#include "WordMatches.h"
#include "catalog/CatalogColumns.h"
#include "catalog/SearchQuery.h"

namespace Xapian {
class Database;
}

namespace quorvel {

class DenseTerms;
class KeptIntersections;
class TermCounts;
class TermSets;

// What a search does, decided once from the query and the catalog before
// any item is looked at: the terms to walk, the tests a candidate must pass
// and which of its columns they read, and whether the counts the import
// wrote serve. The walks, the candidate queue and the kept page only follow
// it; it is read-only while they run, and the halves of a split search share
// it.
struct SearchPlan {
    // The terms of one walk: each category asked for is walked on its own
    // (an item has one category, so no match is met twice).
    struct Walk {
        // Bitmaps every match has a bit in: the densest terms' (DenseTerms).
        // A screening bitmap of the catalog's own (items to leave out) joins
        // them here and is then honoured by both walks.
        std::vector<const std::uint64_t*> bitmaps;
        std::vector<const std::uint64_t*> without;  // bitmaps no match has a bit in: excluded words' own terms
        std::vector<std::string> postings;  // the other terms, rarest first
        // What the plan tests of a candidate, as bitmaps (ItemBitmaps): a
        // match has a bit in each of testedIn and in none of testedOut.
        // They only narrow the candidates visited one by one, whose rows
        // would each cost a miss: a word tested at once streams its columns
        // anyway, and its count of candidates, taken before they narrow,
        // decides that.
        std::vector<const std::uint64_t*> testedIn, testedOut;
        // Where the terms' sets (TermSets) hold few items in common: those
        // items, in order, walked instead of a bitmap of the whole catalog.
        bool byList = false;
        std::vector<std::uint32_t> listed;
        // Where one term with a set is all the walk intersects: its set's
        // containers, walked a word at a time as they lie in the mapped
        // file. Neither a list nor a bitmap is made of it.
        bool bySet = false;
        std::vector<PortableSet::Container> set;
        bool none = false;                  // a term no item has: the walk finds nothing
        // The places' items, where their bitmap tells a candidate's place
        // (none read); placesTold also where the terms' sets were joined
        // with the places already.
        const std::uint64_t* placeBits = nullptr;
        bool placesTold = false;
        // Its items were left holding the words their pairs tell
        // (PairToldWords), the terms' bitmaps joined: neither is tested.
        bool wordsHeld = false;
    };

    // live, when given: a bit an item, set for the items searched (an
    // update's base leaves out the items it changed); every walk must have
    // it. words, when given: the words whose pairs never tell them, found
    // once and kept (a word found there is walked from its bits, unread).
    // intersections, when given: the terms' sets' intersections kept found.
    static SearchPlan make(const SearchQuery& query, const CatalogColumns& columns, const DenseTerms& dense,
                           const TermSets& sets, Xapian::Database& db, const std::uint64_t* live = nullptr,
                           WordMatches* words = nullptr, KeptIntersections* intersections = nullptr,
                           const TermCounts* termCounts = nullptr);
    // How many items hold a term: its set's count, where it has a set, else
    // the index's frequency. The index reads its B-tree from the root, block
    // by block, at every lookup (three or four system calls a term); the
    // sets' counts are in memory.
    static std::uint64_t frequencyOf(const std::string& term, const TermSets& sets, Xapian::Database& db);

    SearchPlan() = default;
    // Moved, never copied: the walks point into its built bitmaps.
    SearchPlan(SearchPlan&&) = default;
    SearchPlan& operator=(SearchPlan&&) = default;
    SearchPlan(const SearchPlan&) = delete;
    SearchPlan& operator=(const SearchPlan&) = delete;

    enum PriceVerdict : std::uint8_t { PriceOut, PriceIn, PriceRead };

    std::vector<Walk> walks;
    // Bitmaps built for this search alone: the items holding every term of a
    // walk that has sets (TermSets), and those of excluded words' terms too
    // sparse for the catalog's own bitmaps; the walks point into them.
    std::vector<std::vector<std::uint64_t>> built;
    // Bitmaps of places kept from earlier searches (KeptIntersections),
    // held while the walks read them.
    std::vector<std::shared_ptr<const std::vector<std::uint64_t>>> keptBitmaps;
    std::uint64_t work = 0;  // how many documents the walks may look at, at most
    // Words found from the kept matches (WordMatches), held while the walks
    // read them; every walk has their bits.
    std::vector<std::shared_ptr<const WordMatches::Found>> keptWords;

    std::vector<WordFinder> checks;    // words' forms to find in the title's (not told by the terms alone)
    // When every check is a word all of whose pairs the walks hold: the bits
    // of the words' inner characters (TitleRepeats). A candidate whose title
    // repeats none of them holds every word, its title unread.
    bool pairsTell = false;
    std::uint32_t innerBits = 0;
    // The bits of the characters some check (a word or the phrase) holds
    // twice: a title holding the check holds each of them twice too, so a
    // candidate whose repeats lack one of these bits is no match, its
    // title unread (TitleRepeats).
    std::uint32_t repeatsNeeded = 0;
    bool lacksRepeats(std::uint32_t repeats) const { return (repeats & repeatsNeeded) != repeatsNeeded; }
    std::vector<WordFinder> excluded;  // words' forms none of which may be in the title's
    // Excluded words of three or more characters whose pairs all have
    // bitmaps: only an item with every one of those bits may hold one, so
    // only such an item's title is read for it.
    struct ScreenedWord {
        WordFinder word;
        std::vector<const std::uint64_t*> bitmaps;
    };
    std::vector<ScreenedWord> excludedScreened;
    std::vector<std::uint8_t> placeWanted;  // 1 by place id, for every id a column holds; empty: anywhere
    std::vector<std::uint16_t> placeIds;    // the same ids, each once
    unsigned services = 0;              // service flags (and picture) every match has

    std::size_t keep = 0;  // matches the kept page holds: every page up to the one asked for
    SortOrder sort = SortOrder::CommissionDesc;
    bool byPrice = false;     // sorted by price: the kept page is bounded by its worst class
    bool totalOnly = false;   // no page at all
    bool bySales = false;     // a least number of sales is asked for
    std::int64_t minSales = 0;

    // The column file's search tables, taken once here so that no walk asks for them again.
    const SearchTables* tables = nullptr;
    // A range that leaves every item in is not tested: each column read is
    // one more cache miss a match, and a browse's matches lie far apart.
    bool testPrice = false;
    bool testCredit = false;
    std::int64_t priceFrom = 0, priceTo = 0;
    int creditFrom = 0, creditTo = 0;
    // The price range by class: a class strictly inside the range's classes
    // is in, one outside them out, and only an edge class has its price read.
    std::array<std::uint8_t, 256> priceVerdict{};
    std::uint8_t classFrom = 0, classTo = 0, creditLow = 0, creditHigh = 0;
    bool screenSales = false;   // least sales: the sales' classes tested 64 at a time
    std::uint32_t salesLeast = 0;
    // The class of salesLeast (SalesClasses), and whether it is that class's
    // least value: then an item of the class has sales enough, else its
    // sales are read.
    std::uint8_t salesClassLeast = 0;
    bool salesClassExact = false;
    bool screening = false;  // some test of 64 items at once narrows: words of 64 items are screened
    // A title is read only where the screens cannot tell (the pairs tell
    // the words, excluded words have bitmaps): a candidate the screens
    // settle (settled()) is a match with nothing more to test.
    bool settles = false;
    // Nothing of a candidate is tested but its place and what the bitmaps
    // below decide (no word to read in its title, none repeated): where
    // the walk tells the places too, a candidate with the sure bits is a
    // match, its row unread.
    bool bitmapsDecide = false;
    // Of the candidates the walks' testedIn and testedOut leave, those that
    // surely pass every range the plan tests (ItemBitmaps): a bit in each
    // of sureIn and in none of sureOut. Only whole bands are sure (a
    // range's edge band has its values read); sureNone: no item is.
    std::vector<const std::uint64_t*> sureIn, sureOut;
    bool sureNone = false;
    std::uint64_t sure(std::size_t w) const {
        if (sureNone) return 0;
        std::uint64_t mask = ~std::uint64_t{0};
        for (const std::uint64_t* b : sureIn) mask &= b[w];
        for (const std::uint64_t* b : sureOut) mask &= ~b[w];
        return mask;
    }

    bool counts = false;          // counts asked for
    bool countsWritten = false;   // ... and the import's counts answer them
    // A search of one common term alone, nothing else narrowing it: its
    // counts as the import wrote them (termRow, of termCounts). An update's
    // base takes off those of the masked items holding the term: termBits,
    // its bitmap where it is dense, else its walk's set says which.
    const TermCounts* termCounts = nullptr;
    const std::uint32_t* termRow = nullptr;
    const std::uint64_t* termBits = nullptr;
    bool countEach = false;       // ... or each match is counted
    bool countCategories = true;  // with one category asked for, its count is the total
    const std::array<std::int8_t, 256>* priceRanges = nullptr;  // the counts' price range of a class, -1: read the price
    // ... unless the class holds one price (an edge of the ranges): that price.
    static constexpr std::int64_t kManyPrices = std::numeric_limits<std::int64_t>::min();
    const std::array<std::int64_t, 256>* solePrices = nullptr;
    // Whether a match of class k is counted by its price read.
    bool countsByPrice(std::uint8_t k) const { return (*priceRanges)[k] < 0 && (*solePrices)[k] == kManyPrices; }
    std::vector<std::string> categories;  // the category codes asked for, each once

    // What a candidate past the one-byte tests reads (CatalogColumns::Reads),
    // its title's bytes aside.
    unsigned reads = 0;
    // What it reads at all, the one-byte tests first: where anything, its
    // row is fetched as it enters the queue (the row holds it all).
    unsigned firstReads = 0;
    bool readsTitles = false;

    // Whether item i is in one of the places asked for (by province or city).
    bool inPlaces(const CatalogColumns& c, std::size_t i) const { return placeWanted[c.province(i)] | placeWanted[c.city(i)]; }
    bool inPlaces(const CatalogColumns::Row& r) const { return placeWanted[r.province] | placeWanted[r.city]; }

    // The same for the 64 items from base, as a mask: each id of a short list
    // compared with 8 items at a time; a long list, whose compares would
    // cost more than a lookup an item, looked up item by item.
    std::uint64_t placesOf64(const CatalogColumns& c, std::size_t base) const {
        constexpr std::size_t kComparedUpTo = 6;
        if (placeIds.size() > kComparedUpTo) return ByteMasks::inPlaces(c.provinces() + base, c.cities() + base, placeWanted.data());
        return ByteMasks::anyOf(c.provinces() + base, placeIds.data(), placeIds.size()) |
               ByteMasks::anyOf(c.cities() + base, placeIds.data(), placeIds.size());
    }

    static bool hasBits(const std::vector<const std::uint64_t*>& bitmaps, std::size_t i) {
        for (const std::uint64_t* b : bitmaps) {
            if (!((b[i / 64] >> (i % 64)) & 1)) return false;
        }
        return true;
    }
    // Whether item i's title must be read: a word to find in it that its
    // pairs do not tell, or an excluded word its bitmaps cannot rule out.
    bool titleNeeded(std::size_t i, std::uint32_t repeats) const {
        if (!excluded.empty()) return true;
        if (!checks.empty() && !(pairsTell && (repeats & innerBits) == 0)) return true;
        for (const ScreenedWord& w : excludedScreened) {
            if (hasBits(w.bitmaps, i)) return true;
        }
        return false;
    }

    // The tests of the 64 items from base that read one column value each
    // (price class, credit, service flags, sales), as a mask (bit b: item
    // base + b); never narrower than the candidate queue's own tests. The
    // candidates (bits) in the least sales' own class have their sales read
    // from the sales column (edgeSales).
    std::uint64_t screen(const CatalogColumns& c, std::size_t base, std::uint64_t bits) const {
        std::uint64_t mask = ~std::uint64_t{0};
        if (testPrice) mask &= ByteMasks::inRange(c.priceClasses() + base, classFrom, classTo);
        if (testCredit) mask &= ByteMasks::inRange(c.credits() + base, creditLow, creditHigh);
        if (services) mask &= ByteMasks::hasAll(c.serviceFlags() + base, static_cast<std::uint8_t>(services));
        // A wide value (kWide) always passes; the queue reads it whole.
        if (screenSales) mask &= ByteMasks::inRange(tables->salesClasses() + base, salesClassLeast, 255);
        if (screenSales) mask &= ~edgeSales(c, base, bits & mask).out;
        return mask;
    }

    // Of the 64 items from base (a multiple of 64) that hold every term of
    // the walk (bits, screened), those whose every test the screens decide:
    // none of a price range's edge classes (their price is read), no wide
    // sales, no title repeating a word's inner characters and none with the
    // bits of an excluded word.
    std::uint64_t settled(const CatalogColumns& c, std::size_t base, std::uint64_t bits) const {
        std::uint64_t mask = ~std::uint64_t{0};
        if (testPrice) {
            const int from = classFrom + 1, to = classTo - 1;
            mask &= from <= to ? ByteMasks::inRange(c.priceClasses() + base, static_cast<std::uint8_t>(from), static_cast<std::uint8_t>(to)) : 0;
        }
        if (!checks.empty()) mask &= ByteMasks::noneOf(c.titleRepeats() + base, innerBits);
        for (const ScreenedWord& w : excludedScreened) {
            std::uint64_t all = ~std::uint64_t{0};
            for (const std::uint64_t* b : w.bitmaps) all &= b[base / 64];
            mask &= ~all;
        }
        if (bySales) {
            const std::uint8_t* classes = tables->salesClasses() + base;
            mask &= ~ByteMasks::inRange(classes, SalesClasses::kWideClass, SalesClasses::kWideClass);
            if (screenSales && !salesClassExact) {
                mask &= ~ByteMasks::inRange(classes, salesClassLeast, salesClassLeast) | edgeSales(c, base, bits).in;
            }
        }
        return mask;
    }

private:
    // Of the candidates (bits) of the 64 items from base in the least sales'
    // own class (salesLeast inside it), those whose sales, read from the
    // sales column, reach it (in) and fall short (out); a wide value is in
    // neither (the queue reads it whole). Queued, each would have its row
    // read, a miss: a browse by least sales met about three a word in every
    // word of the catalog, where the column's four lines for the word
    // stream. (Prices' edge classes read the same way cost more than they
    // saved: a price range's few candidates a word are cheaper queued.)
    struct Edge {
        std::uint64_t in = 0, out = 0;
    };
    Edge edgeSales(const CatalogColumns& c, std::size_t base, std::uint64_t bits) const {
        if (salesClassExact || salesClassLeast == SalesClasses::kWideClass) return {};
        const std::uint64_t edge = bits & ByteMasks::inRange(tables->salesClasses() + base, salesClassLeast, salesClassLeast);
        if (!edge) return {};
        const std::uint32_t* sales = c.narrowSales() + base;
        const std::uint64_t known = edge & ~ByteMasks::atLeast(sales, CatalogColumns::kWide);
        const std::uint64_t enough = ByteMasks::atLeast(sales, salesLeast);
        return {known & enough, known & ~enough};
    }
};

}  // namespace quorvel
