#include "BitmapWalk.h"

#include <bit>
#include <cstdint>

#include "ByteMasks.h"
#include "CandidateQueue.h"

namespace quorvel {

void BitmapWalk::run(const SearchPlan& plan, const SearchPlan::Walk& walk, const CatalogColumns& columns,
                     std::size_t first, std::size_t last, CandidateQueue& queue) {
    const bool screening = plan.screening;
    const bool testPlaces = !plan.placeWanted.empty();
    const std::size_t size = columns.size();
    for (std::size_t w = first / 64; w * 64 < last; ++w) {
        std::uint64_t bits = ~std::uint64_t{0};
        for (const std::uint64_t* b : walk.bitmaps) bits &= b[w];
        for (const std::uint64_t* b : walk.without) bits &= ~b[w];
        const std::size_t base = w * 64;
        if (base < first) bits &= ~std::uint64_t{0} << (first - base);
        if (last - base < 64) bits &= (std::uint64_t{1} << (last - base)) - 1;
        // The last word of the catalog may be cut: its items are visited one by one.
        const bool whole = base + 64 <= size;
        if (bits && screening && whole) bits &= plan.screen(columns, base);
        // Places are read in item order here, so they are tested at once
        // rather than each read started and queued: a place list with no
        // keyword would otherwise queue every item of the catalog. Where
        // most of the word is left, all 64 are tested without a branch.
        bool placesLeft = testPlaces;
        if (testPlaces && whole && std::popcount(bits) > 8) {
            bits &= plan.placesOf64(columns, base);
            placesLeft = false;
        }
        if (plan.settles && whole && !placesLeft && bits) bits = queue.settle(bits, bits & plan.settled(columns, base), base);
        for (; bits; bits &= bits - 1) {
            const std::size_t i = base + static_cast<std::size_t>(std::countr_zero(bits));
            if (placesLeft && !plan.inPlaces(columns, i)) continue;
            queue.consider(i);
        }
    }
}

}  // namespace quorvel
