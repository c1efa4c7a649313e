#include "KeptPage.h"

#include <algorithm>

namespace quorvel {

void KeptPage::merge(KeptPage&& other) {
    for (; !other.m_best.empty(); other.m_best.pop()) offer(other.m_best.top());
}

std::vector<std::uint32_t> KeptPage::itemsFrom(std::size_t first) {
    std::vector<std::uint32_t> items;
    for (; m_best.size() > first; m_best.pop()) items.push_back(m_best.top().item);
    std::reverse(items.begin(), items.end());
    return items;
}

}  // namespace quorvel
