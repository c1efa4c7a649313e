#pragma once

#include <cstddef>

#include "SearchPlan.h"

namespace Xapian {
class Database;
}

namespace quorvel {

class CandidateQueue;

// A walk over postings: the terms' posting lists intersected from the
// rarest, leaping ahead with skip_to, each match also tested against the
// walk's bitmaps (those it must have a bit in, and those it must not).
struct PostingsWalk {
    // Items [first, last) of the catalog, read through db.
    static void run(const SearchPlan::Walk& walk, Xapian::Database& db, std::size_t first, std::size_t last,
                    CandidateQueue& queue);
};

}  // namespace quorvel
