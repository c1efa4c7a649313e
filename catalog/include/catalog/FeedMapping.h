#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalog/CatalogError.h"
#include "catalog/CatalogItem.h"
#include "catalog/FeedRecord.h"

namespace quorvel {

// Where a merchant feed's fields go in a catalog item, and how their text
// becomes its values (docs/catalog-feed.md): the common merchant names by
// default (id, title, link, image_link, price "12.30 CNY", product_type,
// availability), changed or completed by a mapping file.
class FeedMapping {
public:
    FeedMapping();  // the common merchant names, nothing else

    // Reads a mapping file (JSON); throws CatalogError naming the file and
    // what in it is wrong.
    static FeedMapping fromFile(const std::filesystem::path& file);

    // The record's item, checked as a line of the JSON Lines feed is;
    // nothing for a product out of stock. Throws FeedError naming the
    // record's line and the feed's field.
    std::optional<CatalogItem> item(const FeedRecord& record) const;
    // The item id of the record's product, as item() makes it; nothing when
    // it has no id (an update removes a product out of stock by it).
    std::optional<std::uint64_t> idOf(const FeedRecord& record) const;
    // A feed's id as an item id: digits are the id itself, other text
    // ("SKU-1") a stable id made from it.
    static std::uint64_t ItemId(const std::string& feedId);

    // A merchant price in fen; nothing, with the reason, when it is not an
    // amount in yuan.
    static std::optional<std::int64_t> PriceInFen(const std::string& text, std::string& why);

private:
    void checkValues(const std::function<CatalogError(const std::string&)>& bad) const;

    std::map<std::string, std::vector<std::string>> m_fields;  // item field -> the feed's field (the first found)
    std::map<std::string, std::string> m_values;      // item field -> its value when the feed has none
    std::map<std::string, std::string> m_categories;  // the feed's category text -> category id
    std::map<std::string, std::string> m_places;      // the feed's place text -> the form's place
};

}  // namespace quorvel
