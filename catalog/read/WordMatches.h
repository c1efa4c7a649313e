#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KeptShelf.h"

namespace quorvel {

class CatalogColumns;
class DenseTerms;
class TermSets;

// The items whose titles hold a word that repeats one of its own inner
// characters (2026新款, 买一送一), or a phrase of several words that
// repeats any character (成人用品 成人用品, 新 新; no pair spans its spaces):
// every title holding it repeats that character too, so its pairs never
// tell it (TitleRepeats) and each candidate's title would be read, search
// after search. Found once from the candidates its pairs' sets list (or,
// where every pair is among the densest, their bitmaps), only those whose
// titles repeat what it repeats read, and kept, the most recently asked
// for first, within a bound of memory. A word its pairs tell, every pair
// among the densest, is kept too, the titles of its candidates that repeat
// its inner characters read: each search would read every candidate's
// repeats. Safe to use from many searches at once.
class WordMatches {
public:
    struct Found {
        std::vector<std::uint64_t> bits;  // a bit an item; none where none holds it
        std::uint64_t items = 0;          // how many hold it
        bool tooFew = false;              // its candidates were too few to keep: searched as any word
    };
    using Bits = std::shared_ptr<const Found>;

    // Candidates from readInTwoFrom on have their titles read on two
    // threads, as a search of as many documents is split: the first search
    // for the word waits for them.
    static constexpr std::size_t DefaultReadInTwoFrom = 60'000;

    // Pushed out least recently used first, with no hold (KeptShelf): a
    // word's first search finds it anyway, its titles read as a search
    // would read them.
    explicit WordMatches(std::size_t boundBytes, std::size_t readInTwoFrom = DefaultReadInTwoFrom)
        : m_kept(boundBytes, std::chrono::steady_clock::duration::zero()), m_readInTwoFrom(readInTwoFrom) {}

    // The items holding the word or phrase (its KeywordForm, pairs: its
    // words' terms); none where its pairs tell it but not all have bitmaps,
    // where a pair has no set or bitmap (a rare word: its candidates are
    // few) or where its candidates are too few to
    // be worth keeping. Throws CatalogError when a title or set is damaged.
    Bits of(const std::string& word, const std::vector<std::string>& pairs, const CatalogColumns& columns,
            const DenseTerms& dense, const TermSets& sets);

    std::size_t kept() const;  // how many words are kept (those found too rare to keep too)
    // The fewest candidates a word must have to be kept in a catalog of so many items.
    static std::size_t leastCandidates(std::size_t items);

private:
    void keep(const std::string& word, const Bits& bits);
    static std::size_t bytesOf(const std::string& word, const Found& found);  // what an entry holds in memory

    KeptShelf<Bits> m_kept;
    const std::size_t m_readInTwoFrom;
};

}  // namespace quorvel
