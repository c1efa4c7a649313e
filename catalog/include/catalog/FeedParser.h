#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "catalog/CatalogItem.h"

namespace quorvel {

// A bad line or product of a catalog feed: where, the feed's id of the
// product when it has one, which field, and why.
class FeedError : public std::runtime_error {
public:
    FeedError(std::uint64_t line, std::string field, std::string reason, std::string id = {});
    std::uint64_t line() const { return m_line; }
    const std::string& field() const { return m_field; }
    const std::string& reason() const { return m_reason; }
    const std::string& id() const { return m_id; }  // empty when unknown

private:
    std::uint64_t m_line;
    std::string m_field;
    std::string m_reason;
    std::string m_id;
};

// Whether the search form's place filter can find a place: a province, a
// city or a country of its place list.
bool IsKnownPlace(std::string_view place);

// Reads one JSON Lines record of the catalog feed (docs/catalog-feed.md).
// Throws FeedError naming the line, the field and the reason.
CatalogItem ParseFeedLine(std::string_view text, std::uint64_t lineNumber);

}  // namespace quorvel
