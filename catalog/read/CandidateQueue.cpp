#include "CandidateQueue.h"

namespace quorvel {

void CandidateQueue::drain() {
    while (!m_entering.empty()) test(m_entering.pop());
    while (!m_titled.empty()) admit(m_titled.pop(), true);
    foldCounted();
}

// What was counted by byte, told into the counts once.
void CandidateQueue::foldCounted() {
    SearchCounts& counts = m_matches.counts;
    // The service flags by the matches' service bytes.
    for (unsigned byte = 1; byte < m_serviceBytes.size(); ++byte) {
        for (unsigned flags = byte; flags && m_serviceBytes[byte]; flags &= flags - 1) {
            if (const auto f = static_cast<std::size_t>(std::countr_zero(flags)); f < counts.services.size()) {
                counts.services[f] += m_serviceBytes[byte];
            }
        }
    }
    if (m_plan.countCategories) {
        for (std::size_t row = 0; row < m_categoryBytes.size() && row < counts.categories.size(); ++row) {
            counts.categories[row] += m_categoryBytes[row];
        }
    }
    // By price class: its range, or its one price; a class of many prices had each read.
    for (std::size_t k = 0; k < m_classCounts.size(); ++k) {
        if (!m_classCounts[k]) continue;
        if (const int range = (*m_plan.priceRanges)[k]; range >= 0) {
            if (static_cast<std::size_t>(range) < counts.prices.size()) counts.prices[static_cast<std::size_t>(range)] += m_classCounts[k];
        } else {
            counts.addPrice((*m_plan.solePrices)[k], m_classCounts[k]);
        }
    }
    m_serviceBytes.fill(0);
    m_categoryBytes.fill(0);
    m_classCounts.fill(0);
}

bool CandidateQueue::titleMatches(std::size_t i, const CatalogColumns::Row& r) const {
    const std::string_view title = m_columns.loweredTitle(r, i);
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
    const std::uint8_t* categories = c.categoryBytes() + base;
    const std::uint8_t* services = c.serviceFlags() + base;
    const std::uint8_t* classes = c.priceClasses() + base;
    const std::uint16_t* provinces = c.provinces() + base;
    const std::uint16_t* cities = c.cities() + base;
    // The columns of the words two ahead are on their way: a browse counts
    // most words in turn, and the places' two-byte columns, read from
    // nowhere else, missed at each word (a third of a count).
    if (base + 3 * 64 <= c.size()) {
        for (const void* line : {static_cast<const void*>(provinces + 128), static_cast<const void*>(provinces + 160),
                                 static_cast<const void*>(cities + 128), static_cast<const void*>(cities + 160),
                                 static_cast<const void*>(categories + 128)}) {
            __builtin_prefetch(line);
        }
    }
    // The places' counts held here: read through the vector, its start and
    // end were loaded again after every count stored (a browse counts
    // millions of matches this way).
    std::uint64_t* const places = m_matches.counts.places.data();
    const std::size_t placeCount = m_matches.counts.places.size();
    for (; bits; bits &= bits - 1) {
        const auto k = static_cast<std::size_t>(std::countr_zero(bits));
        ++m_serviceBytes[services[k]];
        ++m_categoryBytes[categories[k]];
        countPrice(base + k, classes[k]);
        const std::uint16_t province = provinces[k];
        if (const std::uint16_t place = province ? province : cities[k]; place < placeCount) ++places[place];
    }
}

void CandidateQueue::count(std::size_t i, const CatalogColumns::Row& r) {
    ++m_serviceBytes[r.services];
    ++m_categoryBytes[r.category];
    countPrice(i, r);
    std::vector<std::uint64_t>& places = m_matches.counts.places;
    if (const std::uint16_t place = r.province ? r.province : r.city; place < places.size()) ++places[place];
}

}  // namespace quorvel
