/*
 * Turns a word made only of Han characters into its readings, and tests whether typed Latin
 * letters spell the start of such a word. The readings come from the generated text kHanReadings,
 * which is parsed once into a code-point map on first use. ofWord looks each character up in that
 * map and joins the groups. spells hands the joined groups to spellsFrom, which matches letters
 * against them recursively, one character at a time.
 */
#include "HanReadings.h"

#include <cstdint>
#include <unordered_map>

#include "catalog/Utf8.h"

namespace quorvel {

extern const char kHanReadings[];  // generated: "<hex code point> reading reading\n" a character

namespace {

// Decodes a sequence without checking its continuation bytes, e.g. E4 B8 80 gives 0x4 << 12 | 0x38
// << 6 | 0 = 0x4E00; any other length gives 0.
std::uint32_t codePoint(std::string_view utf8) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(utf8[k])); };
    switch (utf8.size()) {
    case 1: return b(0);
    case 2: return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    case 4: return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    default: return 0;
    }
}

// Code point -> its readings joined by '|'.
const std::unordered_map<std::uint32_t, std::string>& table() {
    // A function-local static, so the map is built once, on the first call, and C++ initialises it
    // only once even across threads.
    static const std::unordered_map<std::uint32_t, std::string> readings = [] {
        std::unordered_map<std::uint32_t, std::string> all;
        std::string_view rest = kHanReadings;
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            // A last line without a trailing newline is still read.
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            const auto space = line.find(' ');
            if (space == std::string_view::npos) continue;
            std::string joined(line.substr(space + 1));
            for (char& c : joined) {
                if (c == ' ') c = '|';
            }
            // std::stoul throws on a key that is not hex; emplace keeps the first entry when a
            // code point is listed twice.
            all.emplace(static_cast<std::uint32_t>(std::stoul(std::string(line.substr(0, space)), nullptr, 16)), std::move(joined));
        }
        return all;
    }();
    return readings;
}

// latin spells the start of groups (a group a character; several readings split by '|').
bool spellsFrom(std::string_view latin, std::string_view groups) {
    if (latin.empty()) return true;
    if (groups.empty()) return false;
    const auto space = groups.find(' ');
    const std::string_view group = groups.substr(0, space);
    const std::string_view next = space == std::string_view::npos ? std::string_view() : groups.substr(space + 1);
    for (std::string_view alternatives = group; !alternatives.empty();) {
        const auto bar = alternatives.find('|');
        const std::string_view reading = alternatives.substr(0, bar);
        alternatives = bar == std::string_view::npos ? std::string_view() : alternatives.substr(bar + 1);
        // Letters that run out inside this reading match, e.g. "q" against "qun".
        if (reading.substr(0, latin.size()) == latin) return true;  // the last character, whole or begun
        if (latin.substr(0, reading.size()) == reading && spellsFrom(latin.substr(reading.size()), next)) return true;
        // For "zhang" the loop also tries the two-letter initial "zh", alongside "z".
        const bool twoLetterInitial = reading.size() > 2 && reading[1] == 'h' && (reading[0] == 'z' || reading[0] == 'c' || reading[0] == 's');
        for (std::size_t initial = 1; initial <= (twoLetterInitial ? 2u : 1u); ++initial) {
            // Requires letters left over, since running out was already handled above; "lyq" thus
            // spells "lian yi qun" as l, then y, then q.
            if (initial < reading.size() && latin.size() > initial && latin.substr(0, initial) == reading.substr(0, initial) &&
                spellsFrom(latin.substr(initial), next)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::string HanReadings::ofWord(std::string_view word) {
    std::string out;
    for (const std::string_view point : SplitCodePoints(word)) {
        // Characters of one or two bytes end the lookup, so the word gets no readings at all.
        if (point.size() < 3) return {};  // no Han character is this low
        const auto it = table().find(codePoint(point));
        if (it == table().end()) return {};
        if (!out.empty()) out += ' ';
        out += it->second;
    }
    return out;
}

bool HanReadings::spells(std::string_view latin, std::string_view readings) {
    // Pinyin runs six letters a character at most: a longer text is no one's reading.
    if (latin.empty() || readings.empty() || latin.size() > 6 * 64) return false;
    return spellsFrom(latin, readings);
}

}  // namespace quorvel
