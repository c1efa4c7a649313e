#pragma once

#include <cstdint>
#include <functional>
#include <istream>

#include "catalog/FeedRecord.h"

namespace quorvel {

// Reads a tab- or comma-separated merchant feed with libcsv: a header row of
// field names, then one product a row. Commas: fields may be quoted ("" is a
// quote, a quoted field may span lines). Tabs: no quoting, as merchant TSV
// files have none. Throws FeedError for a malformed row, naming its line.
class TabularFeedReader {
public:
    using Each = std::function<void(FeedRecord&&)>;
    // bytesRead is told every few thousand rows.
    using Progress = std::function<void(std::uint64_t bytesRead)>;

    static void read(std::istream& in, char delimiter, const Each& each, const Progress& progress = {});
};

}  // namespace quorvel
