#pragma once

#include <cstddef>
#include <cstdint>

#include "ByteBands.h"
#include "WordBuffer.h"

namespace quorvel {

class CatalogColumns;
class SalesClasses;

// Bitmaps of the items by what a search most often asks of them beside its
// words: each bit of the services byte (a service flag, or a picture), and
// bands of price class, credit, sales class and commission class
// (ByteBands), taken from the columns (SearchTables). A walk leaves out 64
// at a time, with its terms' bits, the candidates they rule out, before
// any candidate's row is read: one a miss, where the bitmaps' words hit in
// an eighth of a one-byte column.
class ItemBitmaps {
public:
    static constexpr unsigned kShares = 16;

    ItemBitmaps(const CatalogColumns& c, const SalesClasses& sales);

    // The items with bit b (0 to 7) of the services byte.
    const std::uint64_t* service(unsigned b) const { return m_services.data() + b * m_words; }
    const ByteBands& priceClasses() const { return m_prices; }
    const ByteBands& credits() const { return m_credits; }
    const ByteBands& salesClasses() const { return m_sales; }
    // The commissions' classes, as sales' (SalesClasses::classOf): the
    // bands of the default sort's key, which no search tests.
    const ByteBands& commissionClasses() const { return m_commissions; }

private:
    std::size_t m_words = 0;
    WordBuffer m_services;  // bitmap b at b * m_words
    ByteBands m_prices, m_credits, m_sales, m_commissions;
};

}  // namespace quorvel
