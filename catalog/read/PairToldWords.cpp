#include "PairToldWords.h"

#include <algorithm>

#include "TitlesAhead.h"
#include "catalog/CatalogColumns.h"

namespace quorvel {

PairToldWords::PairToldWords(const std::vector<WordFinder>& words, std::uint32_t innerBits,
                             std::vector<std::string> denseTerms, std::vector<const std::uint64_t*> denseBits,
                             const CatalogColumns& columns)
    : m_words(words), m_innerBits(innerBits), m_denseBits(std::move(denseBits)), m_columns(columns) {
    // A term or word may hold any byte: each is told by its length.
    std::sort(denseTerms.begin(), denseTerms.end());
    m_name = "words";
    for (const auto& w : m_words) m_name.append(1, ' ').append(std::to_string(w.word().size())).append(1, ':').append(w.word());
    m_name.append(" bitmaps");
    for (const auto& t : denseTerms) m_name.append(1, ' ').append(std::to_string(t.size())).append(1, ':').append(t);
}

void PairToldWords::keepHolding(std::vector<std::uint32_t>& items) const {
    // The bitmaps first: a candidate without one of their bits would only
    // have its repeats read for nothing.
    std::erase_if(items, [this](std::uint32_t i) {
        return std::any_of(m_denseBits.begin(), m_denseBits.end(), [i](const std::uint64_t* b) { return !((b[i / 64] >> (i % 64)) & 1); });
    });
    std::size_t left = 0;
    const std::uint32_t inner = m_innerBits;
    TitlesAhead::forEach(
        m_columns, items, 0, items.size(), [inner](std::uint32_t repeats) { return (repeats & inner) != 0; },
        [&](std::uint32_t i, bool read) {
            if (read) {
                const std::string_view title = m_columns.loweredTitle(i);
                if (!std::all_of(m_words.begin(), m_words.end(), [title](const WordFinder& w) { return w.in(title); })) return;
            }
            items[left++] = i;  // never past the one visited: items is read ahead, not behind
        });
    items.resize(left);
}

}  // namespace quorvel
