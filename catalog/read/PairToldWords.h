#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "WordFinder.h"

namespace quorvel {

class CatalogColumns;

// The words of a search whose pairs tell them (SearchPlan::pairsTell),
// checked once in the items a walk's sets hold in common: a candidate whose
// title repeats none of the words' inner characters holds them all, its
// title unread; the others' titles are read. What is left are the walk's
// matches of its terms and words exactly, kept so (KeptIntersections): a
// later search walks them with nothing of the words to test, where each
// candidate's repeats were read again, search after search (a third of a
// word of three or four characters), and sparse matches that cannot enter
// the page are counted unread.
class PairToldWords {
public:
    // words: their forms; innerBits: their inner characters' (TitleRepeats);
    // denseTerms and their bitmaps: the walk's terms read from bitmaps
    // (DenseTerms), which every item left must have too.
    PairToldWords(const std::vector<WordFinder>& words, std::uint32_t innerBits, std::vector<std::string> denseTerms,
                  std::vector<const std::uint64_t*> denseBits, const CatalogColumns& columns);

    // What tells the items left apart from the sets' intersection alone:
    // the words and the bitmaps' terms, each with its length before it.
    const std::string& name() const { return m_name; }
    // Leaves in items (in order, each with every set's term) those with
    // every bitmap's bit whose titles hold every word. Throws CatalogError
    // when a title is damaged.
    void keepHolding(std::vector<std::uint32_t>& items) const;

private:
    const std::vector<WordFinder>& m_words;
    const std::uint32_t m_innerBits;
    const std::vector<const std::uint64_t*> m_denseBits;
    const CatalogColumns& m_columns;
    std::string m_name;
};

}  // namespace quorvel
