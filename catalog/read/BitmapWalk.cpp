#include "BitmapWalk.h"

#include <bit>
#include <cstdint>

#include "ByteMasks.h"
#include "CandidateQueue.h"

namespace quorvel {
namespace {

constexpr int kTestedAtOnce = 8;  // candidates in a word of 64 items

}  // namespace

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
        if (!bits) continue;
        // The last word of the catalog may be cut: its items are visited one
        // by one. So are those of a word with few candidates: a test of 64
        // items at once reads one to four lines of each column it tests,
        // where a queued candidate has its own lines read, hidden behind the
        // others'. Places are read in item order here too.
        const bool atOnce = base + 64 <= size && std::popcount(bits) >= kTestedAtOnce;
        if (atOnce && screening) bits &= plan.screen(columns, base);
        const bool placesLeft = testPlaces && !atOnce;
        if (atOnce && testPlaces) bits &= plan.placesOf64(columns, base);
        if (atOnce && plan.settles && bits) bits = queue.settle(bits, bits & plan.settled(columns, base), base);
        for (; bits; bits &= bits - 1) {
            const std::size_t i = base + static_cast<std::size_t>(std::countr_zero(bits));
            if (placesLeft && !plan.inPlaces(columns, i)) continue;
            queue.consider(i);
        }
    }
}

}  // namespace quorvel
