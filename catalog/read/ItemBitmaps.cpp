#include "ItemBitmaps.h"

#include <vector>

#include "ByteMasks.h"
#include "SalesClasses.h"
#include "catalog/CatalogColumns.h"

namespace quorvel {
namespace {

// The commissions' bands, from their classes held only while the bands are
// made: the bands alone are read by searches.
ByteBands commissionBands(const CatalogColumns& c, unsigned shares) {
    std::vector<std::uint8_t> classes(c.size());
    const std::uint32_t* commissions = c.commissions();
    for (std::size_t i = 0; i < classes.size(); ++i) classes[i] = SalesClasses::classOf(commissions[i]);
    return ByteBands(classes.data(), classes.size(), shares);
}

}  // namespace

ItemBitmaps::ItemBitmaps(const CatalogColumns& c, const SalesClasses& sales)
    : m_words((c.size() + 63) / 64), m_services(8 * m_words), m_prices(c.priceClasses(), c.size(), kShares),
      m_credits(c.credits(), c.size(), kShares), m_sales(sales.classes(), c.size(), kShares),
      m_commissions(commissionBands(c, kShares)) {
    // A word at a time, its 64 bytes tested at once; the last word's items
    // past the catalog's end are left out.
    const std::uint8_t* services = c.serviceFlags();
    const std::size_t whole = c.size() / 64;
    for (unsigned bit = 0; bit < 8; ++bit) {
        std::uint64_t* bits = m_services.data() + bit * m_words;
        const auto flag = static_cast<std::uint8_t>(1u << bit);
        for (std::size_t w = 0; w < whole; ++w) bits[w] = ByteMasks::hasAll(services + w * 64, flag);
        if (whole < m_words) {
            bits[whole] = 0;
            for (std::size_t i = whole * 64; i < c.size(); ++i) bits[whole] |= std::uint64_t{(services[i] & flag) != 0} << (i % 64);
        }
    }
}

}  // namespace quorvel
