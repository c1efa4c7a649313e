/*
 * Two single-pass cleaners for feed text. KeptFeedText drops the bidirectional controls and
 * refuses a NUL. PlainNumberText folds full-width ASCII and the wide spaces to ASCII, then trims
 * the ends.
 */
#include "FeedText.h"

namespace quorvel {
namespace {

// The UTF-8 length of the bidirectional control starting at text[i], or 0.
std::size_t bidiControlAt(std::string_view text, std::size_t i) {
    // Past the end this gives 0, which no tested byte equals, so a control cut off at the text's
    // end fails to match instead of reading out of bounds.
    const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0; };
    if (byte(i) == 0xD8 && byte(i + 1) == 0x9C) return 2;  // U+061C arabic letter mark
    if (byte(i) != 0xE2) return 0;
    const unsigned char b1 = byte(i + 1), b2 = byte(i + 2);
    if (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F)) return 3;  // U+200E, U+200F
    if (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) return 3;    // U+202A-U+202E
    if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return 3;    // U+2066-U+2069
    return 0;
}

}  // namespace

std::optional<std::string> KeptFeedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // A NUL anywhere refuses the whole text, with no partial result.
        if (text[i] == '\0') return std::nullopt;
        if (const std::size_t n = bidiControlAt(text, i)) {
            i += n;
            continue;
        }
        // Every other byte is copied unchanged, so bytes that are not valid UTF-8 pass through as
        // they came.
        out.push_back(text[i++]);
    }
    return out;
}

std::string PlainNumberText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0; };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b0 = byte(i), b1 = byte(i + 1), b2 = byte(i + 2);
        // Example: "１" is EF BC 91; (0x00 << 6 | 0x11) + 0x20 = 0x31, '1'. "ａ" is EF BD 81; (0x01
        // << 6 | 0x01) + 0x20 = 0x61, 'a'.
        if (b0 == 0xEF && ((b1 == 0xBC && b2 >= 0x81 && b2 <= 0xBF) || (b1 == 0xBD && b2 >= 0x80 && b2 <= 0x9E))) {
            // U+FF01-U+FF5E: U+0021-U+007E moved up by 0xFEE0.
            out += static_cast<char>(((b1 & 0x03) << 6 | (b2 & 0x3F)) + 0x20);
            i += 3;
        } else if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) {  // U+3000 ideographic space
            out += ' ';
            i += 3;
        } else if (b0 == 0xC2 && b1 == 0xA0) {  // U+00A0 no-break space
            out += ' ';
            i += 2;
        } else {
            out += text[i++];
        }
    }
    // Trimming runs after folding, so no-break and ideographic spaces at either end are dropped
    // too; text of only spaces gives an empty string.
    const auto first = out.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace quorvel
