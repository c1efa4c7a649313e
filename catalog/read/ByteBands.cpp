#include "ByteBands.h"

namespace quorvel {

ByteBands::ByteBands(const std::uint8_t* values, std::size_t items, unsigned shares) : m_words((items + 63) / 64) {
    std::array<std::uint64_t, 256> perValue{};
    for (std::size_t i = 0; i < items; ++i) ++perValue[values[i]];
    // A new band at a value some item holds, where the items below reach
    // its share: a value holding more than a share is never split.
    std::uint64_t below = 0;
    unsigned band = 0;
    for (unsigned v = 0; v < 256; ++v) {
        if (perValue[v] > 0 && below > 0 && below * shares >= (band + 1) * items) ++band;
        m_bandOf[v] = static_cast<std::uint8_t>(band);
        below += perValue[v];
    }
    m_bands = band + 1;
    // Each item's bit in its own band, then every band's bitmap folded into
    // the ones below it: one pass over the column.
    m_bits.assign(static_cast<std::size_t>(m_bands - 1) * m_words, 0);
    for (std::size_t i = 0; i < items; ++i) {
        if (const unsigned b = m_bandOf[values[i]]) m_bits[(b - 1) * m_words + i / 64] |= std::uint64_t{1} << (i % 64);
    }
    for (unsigned b = m_bands - 1; b > 1; --b) {
        const std::uint64_t* higher = m_bits.data() + (b - 1) * m_words;
        std::uint64_t* lower = m_bits.data() + (b - 2) * m_words;
        for (std::size_t w = 0; w < m_words; ++w) lower[w] |= higher[w];
    }
}

}  // namespace quorvel
