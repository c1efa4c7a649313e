#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "catalog/CatalogColumns.h"

namespace quorvel {

// Candidates lie far apart in the columns: each one's repeats, then its
// title's end, then its title's bytes are on their way ahead of it, each a
// miss of its own, as the search queue's rings hide them. Only a candidate
// whose repeats say its title is read (readsTitle) has its title fetched:
// its repeats cost one miss, where its title costs two.
struct TitlesAhead {
    static constexpr std::size_t kRepeatsAhead = 48, kEndsAhead = 32, kTitlesAhead = 16;

    // visit(i, read) for the candidates [from, to) in order; read: whether
    // readsTitle(its repeats) said its title is read (and is fetched).
    template <typename ReadsTitle, typename Visit>
    static void forEach(const CatalogColumns& columns, const std::vector<std::uint32_t>& candidates, std::size_t from,
                        std::size_t to, ReadsTitle readsTitle, Visit visit) {
        const std::uint32_t* repeats = columns.titleRepeats();
        for (std::size_t k = from; k < to; ++k) {
            if (k + kRepeatsAhead < to) __builtin_prefetch(repeats + candidates[k + kRepeatsAhead]);
            if (k + kEndsAhead < to && readsTitle(repeats[candidates[k + kEndsAhead]])) {
                columns.prefetchTitleEnds(candidates[k + kEndsAhead]);
            }
            if (k + kTitlesAhead < to && readsTitle(repeats[candidates[k + kTitlesAhead]])) {
                columns.prefetchTitle(candidates[k + kTitlesAhead]);
            }
            const std::uint32_t i = candidates[k];
            visit(i, readsTitle(repeats[i]));
        }
    }
};

}  // namespace quorvel
