#pragma once

#include <cstdint>
#include <functional>
#include <istream>

#include "catalog/FeedRecord.h"

namespace quorvel {

// Reads an RSS 2.0 (<item>) or Atom (<entry>) merchant feed with libxml2's
// streaming reader, so a feed of any size is read in bounded memory. Each
// product's child elements are its fields, by local name (g:price is
// "price"); an Atom <link href> gives its address. No network, no external
// entities. Throws FeedError for malformed XML, naming its line.
class XmlFeedReader {
public:
    using Each = std::function<void(FeedRecord&&)>;
    using Progress = std::function<void(std::uint64_t bytesRead)>;

    static void read(std::istream& in, const Each& each, const Progress& progress = {});
};

}  // namespace quorvel
