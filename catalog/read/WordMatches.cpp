#include "WordMatches.h"

#include <algorithm>
#include <bit>
#include <future>
#include <thread>

#include "ByteMasks.h"
#include "DenseTerms.h"
#include "TermSets.h"
#include "TitleRepeats.h"
#include "TitlesAhead.h"
#include "WordFinder.h"
#include "catalog/CatalogColumns.h"
#include "catalog/TitleTerms.h"

namespace quorvel {
namespace {

// How a candidate's repeats (TitleRepeats) tell whether its title holds
// the word: for a word repeating characters (mask: theirs), only a title
// repeating each of them may, and is read; for a word its pairs tell
// (told; mask: its inner characters'), a title repeating none of them
// does, unread, and only the others are read.
struct RepeatsRule {
    std::uint32_t mask = 0;
    bool told = false;
    bool readsTitle(std::uint32_t repeats) const { return told ? (repeats & mask) != 0 : (repeats & mask) == mask; }
};

// Marks in bits the candidates [from, to) whose titles hold the word; how
// many. Only the titles the rule cannot tell are fetched.
std::uint64_t markHolding(const WordFinder& finder, RepeatsRule rule, const std::vector<std::uint32_t>& candidates,
                          std::size_t from, std::size_t to, const CatalogColumns& columns, std::vector<std::uint64_t>& bits) {
    std::uint64_t holding = 0;
    TitlesAhead::forEach(
        columns, candidates, from, to, [rule](std::uint32_t repeats) { return rule.readsTitle(repeats); },
        [&](std::uint32_t i, bool read) {
            if (read ? !finder.in(columns.loweredTitle(i)) : !rule.told) return;
            bits[i / 64] |= std::uint64_t{1} << (i % 64);
            ++holding;
        });
    return holding;
}

// The items with a bit in every one of the bitmaps (the densest terms':
// millions of them), listed only where their titles repeat the characters
// needed (all of them where none is), their repeats read in item order;
// all of them are counted in all.
std::vector<std::uint32_t> repeatingOfAll(const std::vector<const std::uint64_t*>& bitmaps, const CatalogColumns& columns,
                                          std::uint32_t needed, std::size_t& all) {
    const std::size_t items = columns.size();
    const std::uint32_t* repeats = columns.titleRepeats();
    std::vector<std::uint32_t> listed;
    all = 0;
    for (std::size_t w = 0; w * 64 < items; ++w) {
        std::uint64_t bits = ~std::uint64_t{0};
        for (const std::uint64_t* b : bitmaps) bits &= b[w];
        if (items - w * 64 < 64) bits &= (std::uint64_t{1} << (items - w * 64)) - 1;
        all += static_cast<std::size_t>(ByteMasks::count(bits));
        for (; bits; bits &= bits - 1) {
            const std::size_t i = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            // With none needed, no repeats are read here: they are read ahead in turn after.
            if (!needed || (repeats[i] & needed) == needed) listed.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return listed;
}

}  // namespace

WordMatches::Bits WordMatches::of(const std::string& word, const std::vector<std::string>& pairs,
                                  const CatalogColumns& columns, const DenseTerms& dense, const TermSets& sets) {
    // Pairs never span a space, so a phrase of words is never told by them
    // either: one that repeats a character is kept too. (One that does not
    // is read in the titles of the candidates the search's other tests
    // leave, often far fewer than its words' items.)
    //
    // A word its pairs tell whose pairs are all among the densest is kept
    // too: every one of its candidates' repeats would be read, search after
    // search, where its items are one in thirty of the catalog (包邮正品,
    // 新品上市). (One whose pairs have sets is kept with the intersection
    // of its walk, PairToldWords.)
    const std::uint32_t repeated = TitleRepeats::ofTitleForm(word);
    const std::uint32_t inner = TitleRepeats::innerOf(word);
    const bool repeating = (repeated & inner) || (repeated && TitleTerms::hasSpace(word));
    const bool told = !repeating && !TitleTerms::hasSpace(word) && TitleRepeats::pairsChain(word, pairs.size()) &&
                      std::all_of(pairs.begin(), pairs.end(), [&](const std::string& p) { return dense.bitmap(p) != nullptr; });
    if (!repeating && !told) return nullptr;
    if (Bits found = m_kept.find(word)) return found->tooFew ? nullptr : found;
    const RepeatsRule rule{told ? inner : repeated, told};
    const std::size_t worth = leastCandidates(columns.size());
    std::vector<std::string> listed;
    std::vector<const std::uint64_t*> bitmaps;
    for (const auto& pair : pairs) {
        if (const std::uint64_t* bits = dense.bitmap(pair)) bitmaps.push_back(bits);
        else if (sets.count(pair) >= worth) listed.push_back(pair);
        else return nullptr;  // a rarer pair (or one without a set): too few candidates, told at once
    }
    if (listed.empty() && bitmaps.empty()) return nullptr;
    // From the sets, thinned by the bitmaps; or, where every pair is
    // among the densest, from their bitmaps.
    std::size_t all = 0;  // the candidates a search would walk, had it no word kept
    std::vector<std::uint32_t> candidates;
    if (listed.empty()) {
        candidates = repeatingOfAll(bitmaps, columns, told ? 0 : repeated, all);
    } else {
        candidates = sets.itemsWith(listed);
        std::erase_if(candidates, [&](std::uint32_t i) {
            return std::any_of(bitmaps.begin(), bitmaps.end(), [i](const std::uint64_t* b) { return !((b[i / 64] >> (i % 64)) & 1); });
        });
        all = candidates.size();
    }
    if (all < worth) {
        // Remembered, so that its next searches do not intersect its pairs
        // twice (here and in the walk).
        keep(word, std::make_shared<Found>(Found{{}, 0, true}));
        return nullptr;
    }
    auto found = std::make_shared<Found>();
    found->bits.assign((columns.size() + 63) / 64, 0);
    const WordFinder finder(word);
    const std::size_t n = candidates.size();
    // The halves meet between two words of the bitmap: each thread writes its own.
    std::size_t half = n / 2;
    while (half < n && half > 0 && candidates[half] / 64 == candidates[half - 1] / 64) ++half;
    if (n < m_readInTwoFrom || std::thread::hardware_concurrency() < 2 || half == n) {
        found->items = markHolding(finder, rule, candidates, 0, n, columns, found->bits);
    } else {
        auto second = std::async(std::launch::async, [&] { return markHolding(finder, rule, candidates, half, n, columns, found->bits); });
        const std::uint64_t first = markHolding(finder, rule, candidates, 0, half, columns, found->bits);
        found->items = first + second.get();
    }
    // None holds it (a phrase no title has): nothing but that is kept.
    if (found->items == 0) found->bits = {};
    keep(word, found);
    return found;
}

// Fewer candidates than this are read anyway, in the search, after its
// filters: about a millisecond of titles at ten million items.
std::size_t WordMatches::leastCandidates(std::size_t items) { return std::max<std::size_t>(16, items / 512); }

std::size_t WordMatches::kept() const { return m_kept.size(); }

std::size_t WordMatches::bytesOf(const std::string& word, const Found& found) {
    constexpr std::size_t kEntry = 128;  // the list's and the map's nodes, about
    return word.size() + kEntry + found.bits.size() * sizeof(std::uint64_t);
}

void WordMatches::keep(const std::string& word, const Bits& bits) { m_kept.keep(word, bits, bytesOf(word, *bits)); }

}  // namespace quorvel
