#include "ItemBitmaps.h"

#include <bit>

#include "catalog/CatalogColumns.h"

namespace quorvel {

ItemBitmaps::ItemBitmaps(const CatalogColumns& c)
    : m_words((c.size() + 63) / 64), m_services(8 * m_words), m_prices(c.priceClasses(), c.size(), kShares),
      m_credits(c.credits(), c.size(), kShares), m_sales(c.salesClasses(), c.size(), kShares) {
    const std::uint8_t* services = c.serviceFlags();
    for (std::size_t i = 0; i < c.size(); ++i) {
        for (unsigned s = services[i]; s; s &= s - 1) {
            m_services[static_cast<unsigned>(std::countr_zero(s)) * m_words + i / 64] |= std::uint64_t{1} << (i % 64);
        }
    }
}

}  // namespace quorvel
