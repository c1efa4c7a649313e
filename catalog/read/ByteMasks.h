#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

// Tests of 64 column values at once, as a bit an item (bit b for
// bytes[b]): a broad search screens a word of its term's bitmap with these
// instead of visiting each candidate.
struct ByteMasks {
    // How many bits of a mask are set, inline: built for the baseline
    // x86-64, std::popcount is a call into libgcc, a third of a broad
    // count's time where it counts a word's service flags.
    static int count(std::uint64_t x) {
#if defined(__POPCNT__)
        return std::popcount(x);
#else
        x -= (x >> 1) & 0x5555555555555555u;
        x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
        return static_cast<int>((x * 0x0101010101010101u) >> 56);
#endif
    }

    // The values within [lo, hi].
    static std::uint64_t inRange(const std::uint8_t* bytes, std::uint8_t lo, std::uint8_t hi) {
        if (lo > hi) return 0;
        const auto span = static_cast<std::uint8_t>(hi - lo);
#if defined(__SSE2__)
        // v - lo (wrapping) is at most hi - lo exactly when v is in range.
        const __m128i low = _mm_set1_epi8(static_cast<char>(lo)), width = _mm_set1_epi8(static_cast<char>(span));
        std::uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k)), low);
            const __m128i in = _mm_cmpeq_epi8(_mm_min_epu8(v, width), v);
            mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(in))} << (16 * k);
        }
        return mask;
#else
        std::uint64_t mask = 0;
        for (int b = 0; b < 64; ++b) mask |= std::uint64_t{static_cast<std::uint8_t>(bytes[b] - lo) <= span} << b;
        return mask;
#endif
    }

    // The values that have every bit of wanted.
    static std::uint64_t hasAll(const std::uint8_t* bytes, std::uint8_t wanted) {
#if defined(__SSE2__)
        const __m128i w = _mm_set1_epi8(static_cast<char>(wanted));
        std::uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
            const __m128i all = _mm_cmpeq_epi8(_mm_and_si128(v, w), w);
            mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(all))} << (16 * k);
        }
        return mask;
#else
        std::uint64_t mask = 0;
        for (int b = 0; b < 64; ++b) mask |= std::uint64_t{(bytes[b] & wanted) == wanted} << b;
        return mask;
#endif
    }

    // The 32-bit values of at least least.
    static std::uint64_t atLeast(const std::uint32_t* values, std::uint32_t least) {
#if defined(__SSE2__)
        // Unsigned order as signed once the top bit is flipped.
        const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
        const __m128i t = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(least)), flip);
        std::uint64_t below = 0;
        for (int k = 0; k < 16; ++k) {
            const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 4 * k)), flip);
            below |= std::uint64_t{static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(t, v))))} << (4 * k);
        }
        return ~below;
#else
        std::uint64_t mask = 0;
        for (int b = 0; b < 64; ++b) mask |= std::uint64_t{values[b] >= least} << b;
        return mask;
#endif
    }

    // The 32-bit values that share no bit with bits.
    static std::uint64_t noneOf(const std::uint32_t* values, std::uint32_t bits) {
#if defined(__SSE2__)
        const __m128i b = _mm_set1_epi32(static_cast<int>(bits)), zero = _mm_setzero_si128();
        std::uint64_t mask = 0;
        for (int k = 0; k < 16; ++k) {
            const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 4 * k)), b);
            mask |= std::uint64_t{static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, zero))))} << (4 * k);
        }
        return mask;
#else
        std::uint64_t mask = 0;
        for (int b = 0; b < 64; ++b) mask |= std::uint64_t{(values[b] & bits) == 0} << b;
        return mask;
#endif
    }

    // The 16-bit values equal to one of ids[0..n).
    static std::uint64_t anyOf(const std::uint16_t* values, const std::uint16_t* ids, std::size_t n) {
#if defined(__SSE2__)
        std::uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 16 * k));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 16 * k + 8));
            __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
            for (std::size_t j = 0; j < n; ++j) {
                const __m128i id = _mm_set1_epi16(static_cast<short>(ids[j]));
                a = _mm_or_si128(a, _mm_cmpeq_epi16(lo, id));
                b = _mm_or_si128(b, _mm_cmpeq_epi16(hi, id));
            }
            // Each lane is 0 or -1: packed to bytes they keep that.
            mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)))} << (16 * k);
        }
        return mask;
#else
        std::uint64_t mask = 0;
        for (int b = 0; b < 64; ++b) {
            for (std::size_t j = 0; j < n; ++j) mask |= std::uint64_t{values[b] == ids[j]} << b;
        }
        return mask;
#endif
    }

    // The items whose province or city is marked in wanted (a byte a place
    // id, every id a column can hold).
    static std::uint64_t inPlaces(const std::uint16_t* provinces, const std::uint16_t* cities, const std::uint8_t* wanted) {
        std::uint64_t mask = 0;
        for (int b = 0; b < 64; ++b) mask |= std::uint64_t{static_cast<std::uint8_t>(wanted[provinces[b]] | wanted[cities[b]])} << b;
        return mask;
    }
};

}  // namespace quorvel
