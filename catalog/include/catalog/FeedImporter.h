#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "catalog/CatalogItem.h"
#include "catalog/FeedMapping.h"
#include "catalog/FeedParser.h"

namespace quorvel {

// Reads a catalog feed into items: Quorvel's own JSON Lines, or a merchant
// feed (tab- or comma-separated, RSS 2.0 or Atom) through a FeedMapping.
// A bad product stops it with a FeedError, or, given somewhere to report
// it, is reported and left out while the rest is read; a feed that cannot
// be read on (malformed XML or CSV) stops it either way. Items whose id came
// before are passed on too: CatalogWriter keeps the last of an id.
class FeedImporter {
public:
    enum class Layout { JsonLines, Tsv, Csv, Xml };
    struct Summary {
        Layout layout = Layout::JsonLines;  // as named or detected
        std::uint64_t lines = 0;       // non-blank lines (products) read
        std::uint64_t outOfStock = 0;  // merchant products left out as out of stock
        std::uint64_t rejected = 0;    // bad products reported and left out
    };
    // Told of each bad product, in the feed's order, when the read goes on past them.
    using Rejected = std::function<void(const FeedError&)>;
    // Told of the item id of each merchant product out of stock (an update removes it).
    using OutOfStock = std::function<void(std::uint64_t id)>;
    // No item comes near this; a longer line is refused where it starts.
    static constexpr std::size_t MaxLineBytes = 64 * 1024;

    // One line without its "\n", at most MaxLineBytes + 1 bytes (the rest of
    // a longer one is left unread); false at the end of the feed.
    static bool readLine(std::istream& in, std::string& line);

    // Called every few thousand lines with the bytes read so far.
    using Progress = std::function<void(std::uint64_t bytesRead, std::uint64_t lines)>;

    // From the feed's first bytes, which are left to be read.
    static Layout detect(std::istream& feed);

    // Gives each item to sink as it is read, in the feed's order, repeated
    // ids included (CatalogWriter keeps the last of an id).
    // Throws FeedError, or CatalogError when interrupted through cancel.
    // Without a layout, it is detected. With rejected, bad products are
    // reported there (and counted) instead of stopping the read.
    using Sink = std::function<void(CatalogItem&&)>;
    static void readInto(std::istream& feed, Summary& summary, const Sink& sink, const Progress& progress = {},
                         const std::atomic<bool>* cancel = nullptr, std::optional<Layout> layout = {},
                         const FeedMapping& mapping = FeedMapping(), const Rejected& rejected = {},
                         const OutOfStock& outOfStock = {});

    // All items at once, as readInto gives them.
    static std::vector<CatalogItem> read(std::istream& feed, Summary& summary, const Progress& progress = {},
                                         const std::atomic<bool>* cancel = nullptr, std::optional<Layout> layout = {},
                                         const FeedMapping& mapping = FeedMapping());
};

}  // namespace quorvel
