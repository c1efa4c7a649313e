#include "KeptPage.h"

#include <algorithm>

namespace quorvel {

void KeptPage::compact() {
    if (m_kept.size() <= m_keep) return;
    const auto kth = m_kept.begin() + static_cast<std::ptrdiff_t>(m_keep - 1);
    std::nth_element(m_kept.begin(), kth, m_kept.end());
    m_kept.resize(m_keep);
    bound(m_kept.back());
}

void KeptPage::merge(KeptPage&& other) {
    for (const Ranked& r : other.m_kept) offer(r);
    other.m_kept.clear();
}

std::vector<std::uint32_t> KeptPage::itemsFrom(std::size_t first) {
    compact();
    std::vector<std::uint32_t> items;
    if (first >= m_kept.size()) return items;
    // Only the ranks from first on need their order.
    const auto from = m_kept.begin() + static_cast<std::ptrdiff_t>(first);
    std::nth_element(m_kept.begin(), from, m_kept.end());
    std::sort(from, m_kept.end());
    for (auto it = from; it != m_kept.end(); ++it) items.push_back(it->item);
    return items;
}

}  // namespace quorvel
