#pragma once

#include <string>

#include "catalog/CatalogItem.h"

namespace quorvel {

// The item as the search API returns it: one JSON object. The items file
// stores less (CompactRecord); a search puts the item back together from
// its record and the columns and sends this.
std::string ItemRecord(const CatalogItem& item);

}  // namespace quorvel
