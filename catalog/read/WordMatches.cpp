#include "WordMatches.h"

#include <algorithm>
#include <bit>
#include <future>
#include <thread>

#include "ByteMasks.h"
#include "DenseTerms.h"
#include "TermSets.h"
#include "TitleRepeats.h"
#include "WordFinder.h"
#include "catalog/CatalogColumns.h"
#include "catalog/TitleTerms.h"

namespace quorvel {
namespace {

// A candidate's repeats, then its title's end, then its title's bytes are
// on their way ahead of it: each is a miss of its own, as the queue's rings
// hide them in a search. Only a candidate whose title repeats each
// character the word repeats (TitleRepeats) can hold it: the others' titles
// are never fetched. Its repeats cost one miss, where its title costs two.
constexpr std::size_t kRepeatsAhead = 48, kEndsAhead = 32, kTitlesAhead = 16;

// Marks in bits the candidates [from, to) whose titles hold the word (which
// repeats the characters of the bits needed); how many.
std::uint64_t markHolding(const WordFinder& finder, std::uint32_t needed, const std::vector<std::uint32_t>& candidates,
                          std::size_t from, std::size_t to, const CatalogColumns& columns, std::vector<std::uint64_t>& bits) {
    const std::uint32_t* repeats = columns.titleRepeats();
    const auto repeating = [&](std::uint32_t i) { return (repeats[i] & needed) == needed; };
    std::uint64_t holding = 0;
    for (std::size_t k = from; k < to; ++k) {
        if (k + kRepeatsAhead < to) __builtin_prefetch(repeats + candidates[k + kRepeatsAhead]);
        if (k + kEndsAhead < to && repeating(candidates[k + kEndsAhead])) {
            columns.prefetch(candidates[k + kEndsAhead], CatalogColumns::ReadsTitleEnd);
        }
        if (k + kTitlesAhead < to && repeating(candidates[k + kTitlesAhead])) columns.prefetchTitle(candidates[k + kTitlesAhead]);
        const std::uint32_t i = candidates[k];
        if (!repeating(i) || !finder.in(columns.loweredTitle(i))) continue;
        bits[i / 64] |= std::uint64_t{1} << (i % 64);
        ++holding;
    }
    return holding;
}

// The items with a bit in every one of the bitmaps (the densest terms':
// millions of them), listed only where their titles repeat the characters
// needed, their repeats read in item order; all of them are counted in all.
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
            if ((repeats[i] & needed) == needed) listed.push_back(static_cast<std::uint32_t>(i));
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
    const std::uint32_t repeated = TitleRepeats::ofTitleForm(word);
    if (!(repeated & TitleRepeats::innerOf(word)) && !(repeated && TitleTerms::hasSpace(word))) return nullptr;
    if (Bits found = m_kept.find(word)) return found->tooFew ? nullptr : found;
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
        candidates = repeatingOfAll(bitmaps, columns, repeated, all);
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
        found->items = markHolding(finder, repeated, candidates, 0, n, columns, found->bits);
    } else {
        auto second = std::async(std::launch::async, [&] { return markHolding(finder, repeated, candidates, half, n, columns, found->bits); });
        const std::uint64_t first = markHolding(finder, repeated, candidates, 0, half, columns, found->bits);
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
