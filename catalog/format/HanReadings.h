#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// Mandarin readings of the catalog's words, for suggestions typed as pinyin.
// The readings come from the Unicode Han database (generated at build time
// from Debian's unicode-data), without tones, ü written v.
class HanReadings {
public:
    // A word's readings: a group a character, separated by spaces; a
    // character with several readings has them all, separated by '|'
    // ("yin hang|heng|xing"). Empty when a character has no reading (a word
    // that is not all Han characters).
    static std::string ofWord(std::string_view word);

    // Whether latin (a..z only) spells the start of a word with these
    // readings: each character by a whole syllable or its initial (its
    // first letter, or zh, ch, sh), the last one typed also by the start of
    // its syllable. "lianyiqun", "lyq", "lianyq" and "lianyiq" all spell
    // "lian yi qun"; any reading of a character will do.
    static bool spells(std::string_view latin, std::string_view readings);
};

}  // namespace quorvel
