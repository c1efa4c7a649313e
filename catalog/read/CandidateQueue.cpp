#include "CandidateQueue.h"

namespace quorvel {

void CandidateQueue::drain() {
    while (!m_entering.empty()) test(m_entering.pop());
    while (!m_reading.empty()) fetchTitle(m_reading.pop());
    while (!m_titled.empty()) admit(m_titled.pop(), true);
}

bool CandidateQueue::titleMatches(std::size_t i) const {
    const std::string_view title = m_columns.loweredTitle(i);
    for (const auto& w : m_plan.checks) {
        if (!w.in(title)) return false;
    }
    for (const auto& w : m_plan.excluded) {
        if (w.in(title)) return false;
    }
    for (const auto& w : m_plan.excludedScreened) {
        if (SearchPlan::hasBits(w.bitmaps, i) && w.word.in(title)) return false;
    }
    return true;
}

void CandidateQueue::count(std::size_t i) {
    const CatalogColumns& c = m_columns;
    const std::uint16_t province = c.province(i);
    countAs(i, c.category(i), province ? province : c.city(i), c.services(i), c.priceClass(i));
}

void CandidateQueue::count(std::size_t i, const CatalogColumns::Row& r) {
    countAs(i, r.category, r.province ? r.province : r.city, r.services, r.priceClass);
}

void CandidateQueue::countAs(std::size_t i, int category, std::uint16_t place, unsigned services, std::uint8_t priceClass) {
    if (!m_plan.countCategories) category = -1;
    if (const int range = (*m_plan.priceRanges)[priceClass]; range >= 0) {
        m_matches.counts.addInRange(category, place, services, static_cast<std::size_t>(range));
    } else {
        m_matches.counts.add(category, place, services, m_columns.price(i));
    }
}

}  // namespace quorvel
