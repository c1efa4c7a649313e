#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "WordBuffer.h"

namespace quorvel {

// A one-byte column's values cut into bands of about equal shares of the
// items, whatever the values' spread, and for each band's least value a
// bitmap of the items at or past it. A range of values is then a superset
// of bits, two words for 64 items: a sparse candidate outside it is left
// out without its row (a miss in a file of hundreds of megabytes) read. The
// bitmaps only narrow; what is tested of a candidate decides.
class ByteBands {
public:
    ByteBands() = default;
    ByteBands(const std::uint8_t* values, std::size_t items, unsigned shares);

    // The items whose value is at least the least of k's band: every item
    // of value k or more, and some below. Nothing where that is every item.
    const std::uint64_t* from(std::uint8_t k) const { return bitmap(m_bandOf[k]); }
    // The items of the bands wholly past k: none of value k or less.
    // Nothing where no item is.
    const std::uint64_t* past(std::uint8_t k) const { return bitmap(m_bandOf[k] + 1u); }

private:
    // Band b's bitmap (b >= 1: the items at or past its least value).
    const std::uint64_t* bitmap(unsigned b) const {
        return b >= 1 && b < m_bands ? m_bits.data() + (b - 1) * m_words : nullptr;
    }

    std::size_t m_words = 0;
    unsigned m_bands = 0;
    std::array<std::uint8_t, 256> m_bandOf{};  // band of each value
    WordBuffer m_bits;                          // band b's at (b - 1) * m_words
};

}  // namespace quorvel
