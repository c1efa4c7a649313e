#include "SearchPlan.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <utility>

#include <xapian.h>

#include "ColumnsFormat.h"
#include "DenseTerms.h"
#include "ItemBitmaps.h"
#include "KeptIntersections.h"
#include "PairToldWords.h"
#include "TermSets.h"
#include "TermCounts.h"
#include "TermPrefixes.h"
#include "TitleRepeats.h"
#include "catalog/KeywordForm.h"
#include "catalog/TitleTerms.h"
#include "catalog/Utf8.h"

namespace quorvel {
namespace {

// The counts' price range (SearchCounts) of every price of each class, -1
// for class 0 and the classes of the ranges' edges (counted twice): a match
// is counted by its class, its price read only in those.
const std::array<std::int8_t, 256>& classPriceRanges() {
    static const std::array<std::int8_t, 256> table = [] {
        constexpr std::array<std::int64_t, 256> lows = ColumnsLayout::priceClassLows();
        std::array<std::int8_t, 256> t;
        for (std::size_t k = 0; k < t.size(); ++k) {
            const std::int64_t high = k + 1 < lows.size() ? lows[k + 1] - 1 : std::numeric_limits<std::int64_t>::max();
            t[k] = static_cast<std::int8_t>(SearchCounts::soleRange(lows[k], high));
        }
        return t;
    }();
    return table;
}

// The one price of each class that holds one (an edge of the counts' price
// ranges is a class of its own), SearchPlan::kManyPrices for the others:
// a match of such a class is counted in both ranges without its price read.
const std::array<std::int64_t, 256>& classSolePrices() {
    static const std::array<std::int64_t, 256> table = [] {
        constexpr std::array<std::int64_t, 256> lows = ColumnsLayout::priceClassLows();
        std::array<std::int64_t, 256> t;
        for (std::size_t k = 0; k < t.size(); ++k) {
            const bool one = k > 0 && k + 1 < lows.size() && lows[k + 1] == lows[k] + 1;
            t[k] = one ? lows[k] : SearchPlan::kManyPrices;
        }
        return t;
    }();
    return table;
}

std::uint8_t byteOf(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Items listed in order, as a bitmap built for this search alone.
const std::uint64_t* bitmapOf(SearchPlan& plan, const std::vector<std::uint32_t>& listed, std::size_t items) {
    std::vector<std::uint64_t>& bits = plan.built.emplace_back((items + 63) / 64, 0);
    for (const std::uint32_t i : listed) bits[i / 64] |= std::uint64_t{1} << (i % 64);
    return bits.data();
}

// Fewer items in common than one in this many are walked from their list:
// a bitmap of the whole catalog costs a clear and a scan of every word.
constexpr std::uint64_t kListedPerItem = 16;
// Places joined where they hold fewer than this many items for each of the
// rarest set's.
constexpr std::uint64_t kPlacesPerCandidate = 16;
// A scan of every item tests places 8 at a time and settles most matches 64
// at once, where a listed candidate is queued on its own: a browse walks its
// places' list only where they hold one item in this many or fewer.
constexpr std::uint64_t kBrowsedPerPlaced = 128;

// The places asked for, as sets (TermSets), and the bitmap of their items
// once a walk has built it.
struct PlaceSets {
    std::vector<std::string> names;  // none when one place has no set
    std::uint64_t items = 0;
    TermSets::AnyOf any;  // their union, once a walk has taken it
    const std::uint64_t* bits = nullptr;
    KeptIntersections* kept = nullptr;  // where their bitmap may be kept, when given

    const TermSets::AnyOf& unionOf(const TermSets& sets) {
        if (any.empty()) any = sets.anyOf(names);
        return any;
    }
};

// The places' items as a bitmap, built once a search (a nanosecond or two
// an item), or kept from an earlier one.
const std::uint64_t* placeBits(SearchPlan& plan, PlaceSets& places, const TermSets& sets, std::size_t items) {
    if (!places.bits && places.kept) {
        places.bits = plan.keptBitmaps.emplace_back(places.kept->bitsOf(sets, places.names, items))->data();
    } else if (!places.bits) {
        std::vector<std::uint64_t>& bits = plan.built.emplace_back((items + 63) / 64, 0);
        sets.markItemsOf(places.names, bits.data());
        places.bits = bits.data();
    }
    return places.bits;
}

// A walk from bitmaps has each candidate's place read from the columns:
// tens of nanoseconds where its candidates lie apart. Where the places
// hold fewer than this many items for each candidate, their bitmap joins
// the walk's instead.
constexpr std::uint64_t kPlaceBitsPerCandidate = 8;

void joinPlaceBits(SearchPlan& plan, SearchPlan::Walk& walk, PlaceSets& places, const TermSets& sets,
                   std::size_t items, std::uint64_t candidates) {
    if (places.names.empty() || walk.none || walk.byList || places.items >= kPlaceBitsPerCandidate * candidates) return;
    walk.placeBits = placeBits(plan, places, sets, items);
    walk.placesTold = true;
}

// Places holding more items than the rarest set are joined from their
// bitmap, each item of the terms looked up in it (about a nanosecond, and
// one or two to build the bitmap an item of the places): the library
// intersects lists of such lengths at about two nanoseconds an item of both.
// Where the terms hold fewer than one item for this many of the places',
// the bitmap would cost more than reading each candidate's place.
constexpr std::uint64_t kPlacesLookedUpFrom = 8;

// The items holding every term of the walk, in the places where they narrow;
// told: whether the places were joined (else each candidate's is read).
// With words, only the items holding them too (PairToldWords), where what
// is found is kept: checked tells whether they were.
std::vector<std::uint32_t> foundOf(SearchPlan& plan, const std::vector<std::string>& terms, PlaceSets& places,
                                   bool narrowing, std::uint64_t fewest, const TermSets& sets, KeptIntersections* kept,
                                   const PairToldWords* words, std::size_t items, bool& told, bool& checked) {
    // Intersected, or read back where an earlier search kept what it found.
    checked = false;
    const auto itemsWith = [&](const std::vector<std::string>& placed) {
        if (kept) return kept->of(sets, terms, placed, words, &checked);
        return placed.empty() ? sets.itemsWith(terms) : sets.itemsWith(terms, places.unionOf(sets));
    };
    told = narrowing;
    if (!narrowing) return itemsWith({});
    if (terms.empty() || places.items <= fewest) return itemsWith(places.names);
    std::vector<std::uint32_t> found = itemsWith({});
    if (found.size() * kPlacesLookedUpFrom < places.items) {
        told = false;
        return found;
    }
    const std::uint64_t* in = placeBits(plan, places, sets, items);
    std::erase_if(found, [in](std::uint32_t i) { return !((in[i / 64] >> (i % 64)) & 1); });
    return found;
}

// One term's set all a walk intersects (no places narrow it): walked from
// its containers, where decoding it into a list took as long as the walk
// gathering the list back into words (a category browsed, a word of two
// characters), and a bitmap of a common one its clear and a scan of every
// word besides. Its places' bitmap joins the walk as it would a bitmap's.
SearchPlan::Walk walkOfSet(SearchPlan& plan, SearchPlan::Walk walk, PlaceSets& places, const TermSets& sets,
                           std::size_t items, std::uint64_t& work) {
    const std::string term = std::move(walk.postings.front());
    walk.postings.clear();
    work = sets.count(term);
    walk.none = work == 0;
    walk.bySet = !walk.none;
    if (walk.bySet) walk.set = sets.containersOf(term);
    if (work * kListedPerItem >= items) joinPlaceBits(plan, walk, places, sets, items, work);
    return walk;
}

// The walk over terms: the densest, and the words kept found, read from
// their bitmaps; the others, where all have sets (TermSets), intersected
// (with the places where they narrow) into a list of this search's own (a
// bitmap where many), else intersected as postings from the rarest. With
// no other terms, the places' sets are listed where they hold very few
// items, else their bitmap joins the walk's where it saves reading places.
// Where it intersects sets, work (how many documents it may look at) is
// what they hold in common. With checkWords (every word checked is told by
// its pairs), what the sets hold in common is left holding the words too,
// the terms' bitmaps joined: the walk then has its matches of them exactly
// (wordsHeld), with nothing of the words to test.
SearchPlan::Walk walkOf(SearchPlan& plan, const std::vector<std::string>& terms, PlaceSets& places, const CatalogColumns& columns,
                        const DenseTerms& dense, const TermSets& sets, KeptIntersections* kept, Xapian::Database& db,
                        bool checkWords, std::uint64_t& work) {
    const std::size_t items = columns.size();
    SearchPlan::Walk walk;
    walk.none = std::any_of(plan.keptWords.begin(), plan.keptWords.end(), [](const auto& w) { return w->items == 0; });
    if (walk.none) return walk;  // a kept word none holds: it keeps no bits
    for (const auto& word : plan.keptWords) walk.bitmaps.push_back(word->bits.data());
    std::vector<std::pair<Xapian::doccount, std::string>> byFrequency;
    std::vector<std::string> denseTerms;
    std::vector<const std::uint64_t*> denseBits;
    for (const auto& t : terms) {
        if (const std::uint64_t* bits = dense.bitmap(t)) {
            denseTerms.push_back(t);
            denseBits.push_back(bits);
        } else {
            byFrequency.emplace_back(SearchPlan::frequencyOf(t, sets, db), t);
        }
    }
    std::sort(byFrequency.begin(), byFrequency.end());
    walk.none = !byFrequency.empty() && byFrequency.front().first == 0;
    for (auto& [freq, t] : byFrequency) walk.postings.push_back(std::move(t));
    const bool allSets = std::all_of(walk.postings.begin(), walk.postings.end(), [&](const std::string& t) { return sets.has(t); });
    checkWords = checkWords && allSets && !walk.none && !walk.postings.empty() && kept;
    if (!checkWords) walk.bitmaps.insert(walk.bitmaps.end(), denseBits.begin(), denseBits.end());
    if (walk.none || !allSets) return walk;
    // The places narrow where they hold few items beside what the terms
    // hold: their sets cost about a nanosecond an item to join, a candidate
    // tested for its place and left out some tens.
    std::uint64_t fewest = items;
    for (const auto& t : walk.postings) fewest = std::min(fewest, sets.count(t));
    const bool narrowing = !places.names.empty() && (walk.postings.empty() ? places.items * kBrowsedPerPlaced < items
                                                                           : places.items < kPlacesPerCandidate * fewest);
    const bool browse = walk.postings.empty() && !narrowing;
    if (browse) joinPlaceBits(plan, walk, places, sets, items, work);
    if (browse) return walk;
    if (walk.postings.size() == 1 && !narrowing && !checkWords) return walkOfSet(plan, std::move(walk), places, sets, items, work);
    bool told = false;
    std::optional<PairToldWords> words;
    if (checkWords) words.emplace(plan.checks, plan.innerBits, std::move(denseTerms), denseBits, columns);
    std::vector<std::uint32_t> found = foundOf(plan, walk.postings, places, narrowing, fewest, sets, kept,
                                               words ? &*words : nullptr, items, told, walk.wordsHeld);
    // Not checked (no room to keep them): the walk joins the bitmaps and the words are tested.
    if (checkWords && !walk.wordsHeld) walk.bitmaps.insert(walk.bitmaps.end(), denseBits.begin(), denseBits.end());
    const std::uint64_t many = found.size();
    const bool few = many * kListedPerItem < items;
    if (walk.postings.empty() && !few) return walk;
    walk.postings.clear();
    walk.none = found.empty();
    walk.placesTold = told;
    if (few) {
        walk.byList = true;
        walk.listed = std::move(found);
    } else {
        walk.bitmaps.push_back(bitmapOf(plan, found, items));
        if (!narrowing) joinPlaceBits(plan, walk, places, sets, items, many);
    }
    work = many;
    return walk;
}

// A word longer than two characters is checked in the title of every
// candidate anyway, so its pairs only narrow the candidates: the densest
// are read from bitmaps at no cost, and of the others the two rarest
// narrow about as far as all of them (a title holding both rarely lacks the
// word), while each further list would be leapt through for every candidate.
// Pairs that all have sets are all kept: intersecting one more set costs
// little, and a word whose every pair is walked needs no title read.
void pickRarest(std::vector<std::string>& pairs, const DenseTerms& dense, const TermSets& sets, Xapian::Database& db) {
    std::vector<std::pair<Xapian::doccount, std::string>> postings;
    std::vector<std::string> kept;
    for (auto& t : pairs) {
        if (dense.bitmap(t)) kept.push_back(std::move(t));
        else postings.emplace_back(SearchPlan::frequencyOf(t, sets, db), std::move(t));
    }
    std::sort(postings.begin(), postings.end());
    const bool allSets = std::all_of(postings.begin(), postings.end(), [&](const auto& p) { return sets.has(p.second); });
    for (std::size_t k = 0; k < postings.size() && (k < 2 || allSets); ++k) kept.push_back(std::move(postings[k].second));
    pairs = std::move(kept);
}

// The items holding a term, as a bitmap built for this search alone: from
// its set, or else from its postings.
const std::uint64_t* builtBitmap(SearchPlan& plan, Xapian::Database& db, const TermSets& sets, const std::string& term,
                                 std::size_t items) {
    std::vector<std::uint64_t>& bits = plan.built.emplace_back((items + 63) / 64, 0);
    if (sets.has(term)) {
        sets.markItemsOf({term}, bits.data());
        return bits.data();
    }
    for (Xapian::PostingIterator it = db.postlist_begin(term), end = db.postlist_end(term); it != end; ++it) {
        const std::size_t i = *it - 1;  // document ids are item indices + 1
        if (i < items) bits[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    return bits.data();
}

// Where titles are not read anyway, a term's bitmap is built when it has
// no more postings than the documents the walks may look at: a posting is
// decoded in about 16 ns at ten million items, a candidate's title fetched
// and looked through in about 40.
// A set gives its items up about eight times faster than postings do.
constexpr std::uint64_t kPostingsPerCandidate = 1;
constexpr std::uint64_t kSetItemsPerCandidate = 8;

// An excluded word: one of one or two characters leaves out exactly the
// items with its term's bit; a longer one is looked for only in titles with
// the bits of all its pairs that have bitmaps (the catalog's densest, and
// the rarest of the others built from its postings); a word one of whose
// terms no item holds excludes nothing. Only a term too common to build
// leaves the word looked for in every candidate's title.
void exclude(SearchPlan& plan, std::vector<const std::uint64_t*>& without, const std::string& word, const DenseTerms& dense,
             const TermSets& sets, Xapian::Database& db, std::size_t items) {
    const TitleTerms::Word w = TitleTerms::ofWord(word);
    if (w.lowered.empty()) return;  // a word whose form is empty (a soft hyphen alone) excludes nothing
    std::vector<const std::uint64_t*> bitmaps;
    std::vector<std::pair<Xapian::doccount, std::string>> others;
    for (const auto& t : w.terms) {
        if (const std::uint64_t* bits = dense.bitmap(t)) bitmaps.push_back(bits);
        else others.emplace_back(SearchPlan::frequencyOf(t, sets, db), t);
    }
    if (!others.empty()) {
        const auto& rarest = *std::min_element(others.begin(), others.end());
        if (rarest.first == 0) return;
        const bool titlesRead = !plan.checks.empty() && !plan.pairsTell;
        const std::uint64_t perCandidate = sets.has(rarest.second) ? kSetItemsPerCandidate : kPostingsPerCandidate;
        if (!titlesRead && rarest.first <= perCandidate * plan.work) {
            bitmaps.push_back(builtBitmap(plan, db, sets, rarest.second, items));
        }
    }
    if (bitmaps.empty()) plan.excluded.emplace_back(w.lowered);
    else if (!w.needsCheck) without.push_back(bitmaps.front());  // its one term's
    else plan.excludedScreened.push_back({WordFinder(w.lowered), std::move(bitmaps)});
}

// The terms of a phrase's form: those of each of its words (the phrase
// split at its spaces), each once.
std::vector<std::string> termsOfPhrase(std::string_view form) {
    std::vector<std::string> terms;
    std::string word;
    const auto add = [&] {
        if (word.empty()) return;
        for (auto& t : TitleTerms::ofWord(word).terms) terms.push_back(std::move(t));
        word.clear();
    };
    for (const std::string_view cp : SplitCodePoints(form)) {
        if (TitleTerms::isSpace(cp)) add();
        else word.append(cp);
    }
    add();
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    return terms;
}

// Terms every match must have: title grams and the seller; the words to
// check in titles, and whether their pairs tell them. Service flags are
// tested from the columns, not intersected as postings: each flag is
// common, so its posting list costs far more to walk than one byte a
// candidate.
std::vector<std::string> termsOf(SearchPlan& plan, const SearchQuery& q, const CatalogColumns& c, const DenseTerms& dense,
                                 const TermSets& sets, Xapian::Database& db, WordMatches* words) {
    std::vector<std::string> terms;
    bool pairsTell = true;  // every word checked so far has each of its pairs walked
    // The phrase first: one that repeats a character is kept as such a word
    // is, and then every word it holds is held by its items, with no terms
    // or title read of its own.
    std::string phrase = KeywordForm::of(q.phrase), keptPhrase;
    if (!TitleTerms::hasSpace(phrase)) phrase.clear();  // a phrase of one word is that word, which the words hold
    if (!phrase.empty() && words) {
        if (auto bits = words->of(phrase, termsOfPhrase(phrase), c, dense, sets)) {
            plan.keptWords.push_back(std::move(bits));
            keptPhrase = std::exchange(phrase, {});
        }
    }
    for (const auto& word : q.words) {
        TitleTerms::Word w = TitleTerms::ofWord(word);
        if (!keptPhrase.empty() && !w.lowered.empty() && keptPhrase.find(w.lowered) != std::string::npos) continue;
        if (w.needsCheck && words) {
            if (auto bits = words->of(w.lowered, w.terms, c, dense, sets)) {
                plan.keptWords.push_back(std::move(bits));
                continue;
            }
        }
        if (w.needsCheck) {
            // Its pairs tell the word only when they chain it whole: one for
            // each two neighbours (no two alike, no space between), all walked.
            const std::size_t pairs = w.terms.size();
            pickRarest(w.terms, dense, sets, db);
            pairsTell = pairsTell && TitleRepeats::pairsChain(w.lowered, pairs) && w.terms.size() == pairs;
            plan.innerBits |= TitleRepeats::innerOf(w.lowered);
            plan.repeatsNeeded |= TitleRepeats::ofTitleForm(w.lowered);
            plan.checks.emplace_back(std::move(w.lowered));
        }
        terms.insert(terms.end(), w.terms.begin(), w.terms.end());
    }
    if (!q.seller.empty()) terms.push_back(TermPrefixes::seller(LowerAscii(q.seller)));
    // A phrase not kept is looked for in the titles' form.
    if (!phrase.empty()) {
        plan.repeatsNeeded |= TitleRepeats::ofTitleForm(phrase);
        plan.checks.emplace_back(std::move(phrase));
        pairsTell = false;  // its words' pairs are not walked
    }
    plan.pairsTell = pairsTell && !plan.checks.empty();
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    return terms;
}

// Places as a set of place ids; a place no item has matches nothing.
void placesOf(SearchPlan& plan, const SearchQuery& q, const CatalogColumns& c) {
    if (!q.places.empty()) {
        plan.placeWanted.assign(std::size_t{std::numeric_limits<std::uint16_t>::max()} + 1, 0);
        for (const auto& p : q.places) {
            const auto id = c.placeId(p);
            if (id && !plan.placeWanted[id]) plan.placeIds.push_back(id);
            if (id) plan.placeWanted[id] = 1;
        }
    }
}

// The walks: one over the terms, or one a category asked for (an item has
// one category, so no match is met twice); and how many documents they may
// look at.
void walksOf(SearchPlan& plan, const SearchQuery& q, const std::vector<std::string>& terms, const CatalogColumns& c,
             const DenseTerms& dense, const TermSets& sets, KeptIntersections* kept, Xapian::Database& db) {
    plan.categories = q.categoryIds;
    std::sort(plan.categories.begin(), plan.categories.end());
    plan.categories.erase(std::unique(plan.categories.begin(), plan.categories.end()), plan.categories.end());
    PlaceSets places;
    places.kept = kept;
    const bool checkWords = plan.pairsTell;
    for (const std::uint16_t id : plan.placeIds) places.names.push_back(TermPrefixes::place(id));
    if (!std::all_of(places.names.begin(), places.names.end(), [&](const std::string& p) { return sets.has(p); })) places.names.clear();
    for (const auto& p : places.names) places.items += sets.count(p);
    if (plan.categories.empty()) {
        std::uint64_t work = c.size();  // with no terms, every item
        if (!terms.empty()) work = std::numeric_limits<Xapian::doccount>::max();
        for (const auto& t : terms) work = std::min<std::uint64_t>(work, SearchPlan::frequencyOf(t, sets, db));
        for (const auto& bits : plan.keptWords) work = std::min<std::uint64_t>(work, bits->items);
        plan.walks.push_back(walkOf(plan, terms, places, c, dense, sets, kept, db, checkWords, work));
        plan.work = work;
    } else {
        for (const auto& id : plan.categories) {
            std::vector<std::string> all = terms;
            all.push_back(TermPrefixes::category(id));
            std::uint64_t work = SearchPlan::frequencyOf(TermPrefixes::category(id), sets, db);
            plan.walks.push_back(walkOf(plan, all, places, c, dense, sets, kept, db, checkWords, work));
            plan.work += work;
        }
    }
    // Where every walk has the words' matches exactly, no candidate is tested for them.
    if (checkWords && std::all_of(plan.walks.begin(), plan.walks.end(), [](const SearchPlan::Walk& w) { return w.none || w.wordsHeld; })) {
        plan.checks.clear();
        plan.pairsTell = false;
        plan.innerBits = 0;
        plan.repeatsNeeded = 0;
    }
}

// The page kept, and the ranges a match must be in: price (by class where
// the class tells), credit, least sales; which of them are screened 64
// items at a time.
void rangesOf(SearchPlan& plan, const SearchQuery& q, const CatalogColumns& c) {
    plan.keep = static_cast<std::size_t>(q.page) * static_cast<std::size_t>(q.size);
    plan.sort = q.sort;
    plan.byPrice = q.sort == SortOrder::PriceAsc || q.sort == SortOrder::PriceDesc;
    plan.totalOnly = q.totalOnly;
    plan.bySales = q.minSales != std::numeric_limits<std::int64_t>::min();
    plan.minSales = q.minSales;

    plan.testPrice = q.priceFromFen > c.lowestPrice() || q.priceToFen < c.highestPrice();
    plan.testCredit = q.creditFrom > c.lowestCredit() || q.creditTo < c.highestCredit();
    plan.priceFrom = q.priceFromFen;
    plan.priceTo = q.priceToFen;
    plan.creditFrom = q.creditFrom;
    plan.creditTo = q.creditTo;
    plan.classFrom = ColumnsLayout::priceClass(q.priceFromFen);
    plan.classTo = ColumnsLayout::priceClass(q.priceToFen);
    for (int k = 0; k < 256; ++k) {
        plan.priceVerdict[k] = k == plan.classFrom || k == plan.classTo ? SearchPlan::PriceRead
                               : k > plan.classFrom && k < plan.classTo ? SearchPlan::PriceIn
                                                                        : SearchPlan::PriceOut;
    }
    plan.creditLow = byteOf(q.creditFrom);
    plan.creditHigh = byteOf(q.creditTo);
    // Sales past every narrow value leave only the wide ones (kWide) in.
    plan.screenSales = plan.bySales && plan.minSales > 0;
    plan.salesLeast = static_cast<std::uint32_t>(std::min<std::int64_t>(plan.minSales, CatalogColumns::kWide));
    plan.salesClassLeast = SalesClasses::classOf(plan.salesLeast);
    plan.salesClassExact = plan.salesClassLeast != SalesClasses::kWideClass && SalesClasses::lowestOf(plan.salesClassLeast) == plan.salesLeast;
    plan.screening = plan.testPrice || plan.testCredit || plan.services || plan.screenSales;
}

// The counts the import wrote for a search's one term (TermCounts), where
// nothing else narrows it: no other term or word kept, no check, excluded
// word, place, category, flag or range.
void termCountsOf(SearchPlan& plan, const SearchQuery& q, const std::vector<std::string>& terms, const DenseTerms& dense,
                  const TermCounts* counted) {
    if (!q.counts || !counted || terms.size() != 1 || !plan.keptWords.empty() || !plan.checks.empty() ||
        !q.excludedWords.empty() || !q.places.empty() || !q.categoryIds.empty() || plan.services || plan.bySales ||
        plan.testPrice || plan.testCredit || plan.walks.size() != 1) {
        return;
    }
    const std::uint32_t* row = counted->countsOf(terms.front());
    const std::uint64_t* bits = dense.bitmap(terms.front());
    // Its items told by its bitmap or walked from its set: an update's masked ones are found there.
    if (!row || (!bits && !plan.walks.front().bySet)) return;
    plan.termCounts = counted;
    plan.termRow = row;
    plan.termBits = bits;
}

// What is counted, and what a candidate reads at each step of the queue.
void readsOf(SearchPlan& plan, const SearchQuery& q, bool hasTerms) {
    // A search that narrows by its category alone (or by nothing) has the
    // counts the import wrote for each category, and one that narrows by
    // places alone those of each place pair: nothing to count a match (an
    // update's base then takes off those of the items it leaves out). These
    // are the commonest browses, and the ones whose matches lie furthest
    // apart in the columns.
    plan.counts = q.counts;
    plan.countsWritten = q.counts && (plan.termRow || (!hasTerms && plan.checks.empty() && q.excludedWords.empty() &&
                                                       (q.places.empty() || q.categoryIds.empty()) && plan.services == 0 &&
                                                       !plan.bySales && !plan.testPrice && !plan.testCredit));
    plan.countEach = q.counts && !plan.countsWritten;
    plan.countCategories = q.categoryIds.size() != 1;
    plan.priceRanges = &classPriceRanges();
    plan.solePrices = &classSolePrices();

    if (plan.countEach || !plan.placeWanted.empty()) plan.reads |= CatalogColumns::ReadsPlace;
    if (plan.countEach) plan.reads |= CatalogColumns::ReadsCounted;
    if (plan.bySales || (!q.totalOnly && q.sort == SortOrder::SalesDesc)) plan.reads |= CatalogColumns::ReadsSales;
    if (!q.totalOnly && q.sort == SortOrder::CommissionDesc) plan.reads |= CatalogColumns::ReadsCommission;
    if (!q.totalOnly && q.sort == SortOrder::CreditDesc) plan.reads |= CatalogColumns::ReadsCredit;
    if (plan.testPrice || (!q.totalOnly && plan.byPrice)) plan.reads |= CatalogColumns::ReadsPrice;
    plan.readsTitles = !plan.checks.empty() || !plan.excluded.empty() || !plan.excludedScreened.empty();
    plan.settles = plan.excluded.empty() && (plan.checks.empty() || plan.pairsTell);
    plan.bitmapsDecide = plan.checks.empty() && plan.excluded.empty() && plan.excludedScreened.empty() && !plan.repeatsNeeded;
    if (plan.testPrice || plan.byPrice || plan.countEach) plan.firstReads |= CatalogColumns::ReadsPriceClass;
    if (plan.testCredit) plan.firstReads |= CatalogColumns::ReadsCredit;
    if (plan.services) plan.firstReads |= CatalogColumns::ReadsServices;
    if (plan.readsTitles) plan.firstReads |= CatalogColumns::ReadsTitleEnd;
    if (plan.pairsTell || plan.repeatsNeeded) plan.firstReads |= CatalogColumns::ReadsRepeats;
    // The row holds all that follows the first tests but a title's bytes:
    // read with them.
    plan.firstReads |= plan.reads & CatalogColumns::kInRow;
}

// The walks' bitmaps of what the plan tests of a candidate (ItemBitmaps):
// its service flags, and the bands of its price range, credit range and
// least sales. They only narrow (a band is a superset of its values), so
// every test stays as it was.
void testedBitmapsOf(SearchPlan& plan) {
    const ItemBitmaps& bits = plan.tables->bitmaps();
    std::vector<const std::uint64_t*> in, out;
    const auto band = [&](const ByteBands& bands, std::uint8_t low, std::uint8_t high, bool highBound) {
        if (const std::uint64_t* b = bands.from(low)) in.push_back(b);
        if (const std::uint64_t* b = highBound ? bands.past(high) : nullptr) out.push_back(b);
    };
    if (plan.testPrice) band(bits.priceClasses(), plan.classFrom, plan.classTo, true);
    if (plan.testCredit) band(bits.credits(), plan.creditLow, plan.creditHigh, true);
    if (plan.screenSales) band(bits.salesClasses(), plan.salesClassLeast, 255, false);
    for (unsigned s = plan.services; s; s &= s - 1) in.push_back(bits.service(static_cast<unsigned>(std::countr_zero(s))));
    for (SearchPlan::Walk& walk : plan.walks) {
        walk.testedIn = in;
        walk.testedOut = out;
    }
}

// The bitmaps of the items that surely pass what testedBitmapsOf narrows
// to: the bands wholly inside each range (a bound at a catalog's end needs
// none). The service flags' bitmaps are exact: a candidate they leave is
// sure of them. A band ByteBands has not (nothing) leaves no item sure.
void sureBitmapsOf(SearchPlan& plan, const SearchQuery& q, const CatalogColumns& c) {
    const ItemBitmaps& bits = plan.tables->bitmaps();
    const auto need = [&plan](std::vector<const std::uint64_t*>& into, const std::uint64_t* b) {
        if (b) into.push_back(b);
        else plan.sureNone = true;
    };
    // Above value k: the bands wholly past it; at most k: those below k + 1's band.
    const auto above = [&](const ByteBands& bands, int k) { need(plan.sureIn, bands.past(static_cast<std::uint8_t>(k))); };
    const auto upTo = [&](const ByteBands& bands, int k) { need(plan.sureOut, bands.from(static_cast<std::uint8_t>(k + 1))); };
    // An edge class of the price range has its price read: only the classes between are sure.
    if (q.priceFromFen > c.lowestPrice()) above(bits.priceClasses(), plan.classFrom);
    if (q.priceToFen < c.highestPrice()) upTo(bits.priceClasses(), plan.classTo - 1);
    if (q.creditFrom > c.lowestCredit()) {
        if (q.creditFrom > 255) plan.sureNone = true;
        else above(bits.credits(), q.creditFrom - 1);
    }
    if (q.creditTo < c.highestCredit()) {
        if (q.creditTo < 0) plan.sureNone = true;
        else upTo(bits.credits(), q.creditTo);
    }
    if (plan.bySales) {
        // A wide value is read whole; the least's own class too, unless
        // the least is the class's lowest value.
        upTo(bits.salesClasses(), SalesClasses::kWideClass - 1);
        if (plan.screenSales) above(bits.salesClasses(), plan.salesClassLeast - (plan.salesClassExact ? 1 : 0));
    }
}

}  // namespace

std::uint64_t SearchPlan::frequencyOf(const std::string& term, const TermSets& sets, Xapian::Database& db) {
    // A term without a set counts 0 there; so does one whose set is empty,
    // which the index then says holds nothing either.
    if (const std::uint64_t n = sets.count(term)) return n;
    return db.get_termfreq(term);
}

SearchPlan SearchPlan::make(const SearchQuery& q, const CatalogColumns& c, const DenseTerms& dense, const TermSets& sets,
                            Xapian::Database& db, const std::uint64_t* live, WordMatches* words,
                            KeptIntersections* intersections, const TermCounts* termCounts) {
    SearchPlan plan;
    plan.tables = &c.searchTables();
    const std::vector<std::string> terms = termsOf(plan, q, c, dense, sets, db, words);
    plan.services = q.services | (q.withPicture ? ColumnsLayout::HasPicture : 0u);
    placesOf(plan, q, c);
    walksOf(plan, q, terms, c, dense, sets, intersections, db);
    // Excluded words are left out as cheaply as what the walks will meet allows.
    std::vector<const std::uint64_t*> without;
    for (const auto& word : q.excludedWords) exclude(plan, without, word, dense, sets, db, c.size());
    for (Walk& walk : plan.walks) {
        walk.without = without;
        if (live) walk.bitmaps.push_back(live);
    }
    rangesOf(plan, q, c);
    testedBitmapsOf(plan);
    sureBitmapsOf(plan, q, c);
    termCountsOf(plan, q, terms, dense, termCounts);
    readsOf(plan, q, !terms.empty() || !plan.keptWords.empty());
    return plan;
}

}  // namespace quorvel
