// libFuzzer target: a whole merchant feed (tab- or comma-separated, RSS or
// Atom, told from its first bytes) through the default field names. A bad
// feed must be a FeedError with a bounded message, never a crash, a leak or
// a read out of bounds in the parsers or around them.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "catalog/CatalogError.h"
#include "catalog/FeedImporter.h"
#include "catalog/FeedParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream feed(std::string(reinterpret_cast<const char*>(data), size));
    quorvel::FeedImporter::Summary summary;
    try {
        const auto items = quorvel::FeedImporter::read(feed, summary);
        if (items.size() > summary.lines) std::abort();
    } catch (const quorvel::FeedError& e) {
        if (std::string_view(e.what()).size() > 400) std::abort();
    } catch (const quorvel::CatalogError&) {
    }
    return 0;
}
