#include "ByteBands.h"

#include "ByteMasks.h"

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
    // Each band's bitmap a word at a time, its 64 values compared at once;
    // the last word's items past the catalog's end are left out.
    m_bits = WordBuffer(static_cast<std::size_t>(m_bands - 1) * m_words);
    std::array<std::uint8_t, 256> least{};
    for (unsigned v = 256; v-- > 0;) least[m_bandOf[v]] = static_cast<std::uint8_t>(v);
    const std::size_t whole = items / 64;
    for (unsigned band = 1; band < m_bands; ++band) {
        std::uint64_t* bits = m_bits.data() + (band - 1) * m_words;
        for (std::size_t w = 0; w < whole; ++w) bits[w] = ByteMasks::inRange(values + w * 64, least[band], 255);
        if (whole < m_words) {
            bits[whole] = 0;
            for (std::size_t i = whole * 64; i < items; ++i) bits[whole] |= std::uint64_t{values[i] >= least[band]} << (i % 64);
        }
    }
}

}  // namespace quorvel
