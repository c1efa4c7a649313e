#pragma once

#include "ItemBitmaps.h"
#include "PriceClassEnds.h"
#include "SalesClasses.h"
#include "WordBests.h"

namespace quorvel {

class CatalogColumns;

// What searches read beside the column file, taken from its columns: each
// word's best keys and prices, the sales as classes, the items' bitmaps by
// flag and band, and the prices each price class holds. Made once for a
// column file, on its first search or when a server readies a catalog for
// searching (CatalogIndex::prepareSearches), not when the file is opened: a
// process that only updates, compacts or exports a catalog has no use for
// them (69 MB and some 80 ms at ten million items).
class SearchTables {
public:
    explicit SearchTables(const CatalogColumns& c) : m_bests(c), m_sales(c), m_bitmaps(c, m_sales), m_priceEnds(c) {}

    const WordBests& bests() const { return m_bests; }
    // Each item's sales class, ordered as the sales.
    const std::uint8_t* salesClasses() const { return m_sales.classes(); }
    const ItemBitmaps& bitmaps() const { return m_bitmaps; }
    const PriceClassEnds& priceEnds() const { return m_priceEnds; }

private:
    WordBests m_bests;
    SalesClasses m_sales;
    ItemBitmaps m_bitmaps;  // made from m_sales too: declared after it
    PriceClassEnds m_priceEnds;
};

}  // namespace quorvel
