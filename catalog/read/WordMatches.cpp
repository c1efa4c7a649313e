#include "WordMatches.h"

#include <algorithm>
#include <future>
#include <thread>

#include "DenseTerms.h"
#include "TermSets.h"
#include "TitleRepeats.h"
#include "WordFinder.h"
#include "catalog/CatalogColumns.h"

namespace quorvel {
namespace {

// Fewer candidates than this are read anyway, in the search, after its
// filters: about a millisecond of titles at ten million items.
std::size_t worthKeeping(std::size_t items) { return std::max<std::size_t>(16, items / 512); }

// Candidates whose title ends, and then titles, are on their way: each is
// a miss of its own, as the queue's rings hide them in a search.
constexpr std::size_t kEndsAhead = 32, kTitlesAhead = 16;

// Marks in bits the candidates [from, to) whose titles hold the word; how many.
std::uint64_t markHolding(const WordFinder& finder, const std::vector<std::uint32_t>& candidates, std::size_t from,
                          std::size_t to, const CatalogColumns& columns, std::vector<std::uint64_t>& bits) {
    std::uint64_t holding = 0;
    for (std::size_t k = from; k < to; ++k) {
        if (k + kEndsAhead < to) columns.prefetch(candidates[k + kEndsAhead], CatalogColumns::ReadsTitleEnd);
        if (k + kTitlesAhead < to) columns.prefetchTitle(candidates[k + kTitlesAhead]);
        const std::uint32_t i = candidates[k];
        if (!finder.in(columns.loweredTitle(i))) continue;
        bits[i / 64] |= std::uint64_t{1} << (i % 64);
        ++holding;
    }
    return holding;
}

}  // namespace

WordMatches::Bits WordMatches::of(const std::string& word, const std::vector<std::string>& pairs,
                                  const CatalogColumns& columns, const DenseTerms& dense, const TermSets& sets) {
    if (!(TitleRepeats::ofTitleForm(word) & TitleRepeats::innerOf(word))) return nullptr;
    if (Bits found = find(word)) return found->bits.empty() ? nullptr : found;
    const std::size_t worth = worthKeeping(columns.size());
    std::vector<std::string> listed;
    std::vector<const std::uint64_t*> bitmaps;
    for (const auto& pair : pairs) {
        if (const std::uint64_t* bits = dense.bitmap(pair)) bitmaps.push_back(bits);
        else if (sets.count(pair) >= worth) listed.push_back(pair);
        else return nullptr;  // a rarer pair (or one without a set): too few candidates, told at once
    }
    if (listed.empty()) return nullptr;
    std::vector<std::uint32_t> candidates = sets.itemsWith(listed);
    std::erase_if(candidates, [&](std::uint32_t i) {
        return std::any_of(bitmaps.begin(), bitmaps.end(), [i](const std::uint64_t* b) { return !((b[i / 64] >> (i % 64)) & 1); });
    });
    if (candidates.size() < worth) {
        // Remembered, so that its next searches do not intersect its pairs
        // twice (here and in the walk).
        keep(word, std::make_shared<Found>());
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
        found->items = markHolding(finder, candidates, 0, n, columns, found->bits);
    } else {
        auto second = std::async(std::launch::async, [&] { return markHolding(finder, candidates, half, n, columns, found->bits); });
        const std::uint64_t first = markHolding(finder, candidates, 0, half, columns, found->bits);
        found->items = first + second.get();
    }
    keep(word, found);
    return found;
}

std::size_t WordMatches::kept() const {
    const std::lock_guard lock(m_mutex);
    return m_recent.size();
}

WordMatches::Bits WordMatches::find(const std::string& word) {
    const std::lock_guard lock(m_mutex);
    const auto at = m_at.find(word);
    if (at == m_at.end()) return nullptr;
    m_recent.splice(m_recent.begin(), m_recent, at->second);
    return at->second->second;
}

std::size_t WordMatches::bytesOf(const std::string& word, const Found& found) {
    constexpr std::size_t kEntry = 128;  // the list's and the map's nodes, about
    return word.size() + kEntry + found.bits.size() * sizeof(std::uint64_t);
}

void WordMatches::keep(const std::string& word, const Bits& bits) {
    const std::size_t bytes = bytesOf(word, *bits);
    const std::lock_guard lock(m_mutex);
    if (bytes > m_bound || m_at.count(word)) return;  // too large, or found by another search meanwhile
    while (m_held + bytes > m_bound) {
        m_held -= bytesOf(m_recent.back().first, *m_recent.back().second);
        m_at.erase(m_recent.back().first);
        m_recent.pop_back();
    }
    m_recent.emplace_front(word, bits);
    m_at.emplace(word, m_recent.begin());
    m_held += bytes;
}

}  // namespace quorvel
