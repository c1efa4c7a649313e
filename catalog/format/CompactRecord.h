#pragma once

#include <string>
#include <string_view>

#include "catalog/CatalogItem.h"

namespace quorvel {

// An item's record in the items file holds only what the columns do not:
// its title when it differs from the title column, which holds the title's
// form (KeywordForm: capitals, full-width or traditional characters),
// its seller, picture and page. Each text is a length (LEB128) and bytes,
// after one byte of flags. The page gets the same JSON as ever: the record
// and the columns are put back together into the item (ItemRecord).
// titleForm is KeywordForm::of(item.title).
std::string EncodeCompactRecord(const CatalogItem& item, std::string_view titleForm);

// Fills title (only when stored), seller, image and url from a record.
// Throws CatalogError when the record is damaged.
void DecodeCompactRecord(std::string_view record, CatalogItem& into, bool& hasTitle);

}  // namespace quorvel
