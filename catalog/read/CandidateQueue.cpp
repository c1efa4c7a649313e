#include "CandidateQueue.h"

namespace quorvel {

void CandidateQueue::drain() {
    while (!m_entering.empty()) test(m_entering.pop());
    while (!m_reading.empty()) fetchTitle(m_reading.pop());
    while (!m_titled.empty()) admit(m_titled.pop(), true);
    // The service flags counted by the matches' service bytes.
    std::vector<std::uint64_t>& services = m_matches.counts.services;
    for (unsigned byte = 1; byte < m_serviceBytes.size(); ++byte) {
        for (unsigned flags = byte; flags && m_serviceBytes[byte]; flags &= flags - 1) {
            if (const auto f = static_cast<std::size_t>(std::countr_zero(flags)); f < services.size()) {
                services[f] += m_serviceBytes[byte];
            }
        }
        m_serviceBytes[byte] = 0;
    }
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

void CandidateQueue::countWord(std::uint64_t bits, std::size_t base) {
    const CatalogColumns& c = m_columns;
    for (; bits; bits &= bits - 1) {
        const std::size_t i = base + static_cast<std::size_t>(std::countr_zero(bits));
        const std::uint16_t province = c.province(i);
        countAs(i, c.category(i), province ? province : c.city(i), c.services(i), c.priceClass(i));
    }
}

void CandidateQueue::count(std::size_t i, const CatalogColumns::Row& r) {
    countAs(i, r.category, r.province ? r.province : r.city, r.services, r.priceClass);
}

void CandidateQueue::countAs(std::size_t i, int category, std::uint16_t place, unsigned services, std::uint8_t priceClass) {
    if (!m_plan.countCategories) category = -1;
    ++m_serviceBytes[services & 0xFFu];
    if (const int range = (*m_plan.priceRanges)[priceClass]; range >= 0) {
        m_matches.counts.addInRange(category, place, 0, static_cast<std::size_t>(range));
    } else {
        const std::int64_t sole = (*m_plan.solePrices)[priceClass];
        m_matches.counts.add(category, place, 0, sole != SearchPlan::kManyPrices ? sole : m_columns.price(i));
    }
}

}  // namespace quorvel
