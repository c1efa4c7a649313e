#pragma once

#include <cstddef>

#include "SearchPlan.h"

namespace quorvel {

class CandidateQueue;
class CatalogColumns;

// A walk with no postings to decode: every item, the items of the densest
// terms' bitmaps, those the terms' sets listed, or one term's set, 64 a step, each word of
// 64 screened by the plan's one-byte tests before any item in it is visited.
struct BitmapWalk {
    // Items [first, last) of the catalog.
    static void run(const SearchPlan& plan, const SearchPlan::Walk& walk, const CatalogColumns& columns,
                    std::size_t first, std::size_t last, CandidateQueue& queue);

private:
    static void runListed(const SearchPlan& plan, const SearchPlan::Walk& walk, const CatalogColumns& columns,
                          std::size_t first, std::size_t last, CandidateQueue& queue);
    static void runSet(const SearchPlan& plan, const SearchPlan::Walk& walk, const CatalogColumns& columns,
                       std::size_t first, std::size_t last, CandidateQueue& queue);
};

}  // namespace quorvel
