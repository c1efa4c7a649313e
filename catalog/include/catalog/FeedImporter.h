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

namespace quorvel {

// Reads a catalog feed into items: Quorvel's own JSON Lines, or a merchant
// feed (tab- or comma-separated, RSS 2.0 or Atom) through a FeedMapping.
// Stops at the first bad line or product with a FeedError. Items whose id
// came before are passed on too: CatalogWriter keeps the last of an id.
class FeedImporter {
public:
    enum class Layout { JsonLines, Tsv, Csv, Xml };
    struct Summary {
        Layout layout = Layout::JsonLines;  // as named or detected
        std::uint64_t lines = 0;       // non-blank lines (products) read
        std::uint64_t outOfStock = 0;  // merchant products left out as out of stock
    };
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
    // Without a layout, it is detected.
    using Sink = std::function<void(CatalogItem&&)>;
    static void readInto(std::istream& feed, Summary& summary, const Sink& sink, const Progress& progress = {},
                         const std::atomic<bool>* cancel = nullptr, std::optional<Layout> layout = {},
                         const FeedMapping& mapping = FeedMapping());

    // All items at once, as readInto gives them.
    static std::vector<CatalogItem> read(std::istream& feed, Summary& summary, const Progress& progress = {},
                                         const std::atomic<bool>* cancel = nullptr, std::optional<Layout> layout = {},
                                         const FeedMapping& mapping = FeedMapping());
};

}  // namespace quorvel
