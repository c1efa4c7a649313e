/*
 * Computes the 32-bit character masks used by the title-repeats test. A title's mask marks the
 * code points it holds more than once, and a word's mask marks its inner code points. Both use the
 * same hashed bit for each character, so comparing them finds any inner character the title
 * repeats.
 */
#include "TitleRepeats.h"

#include <algorithm>
#include <vector>

#include "catalog/TitleTerms.h"
#include "catalog/Utf8.h"

namespace quorvel {

std::uint32_t TitleRepeats::bitOf(std::string_view character) {
    std::uint32_t h = 2166136261u;  // FNV-1a of the bytes, its top five bits
    for (const char b : character) h = (h ^ static_cast<unsigned char>(b)) * 16777619u;
    // h >> 27 keeps the top five bits, 0 to 31, so each character sets exactly one of the 32 bits.
    return std::uint32_t{1} << (h >> 27);
}

std::uint32_t TitleRepeats::ofTitleForm(std::string_view titleForm) {
    std::vector<std::string_view> seen;
    for (const std::string_view cp : SplitCodePoints(titleForm)) {
        if (!TitleTerms::isSpace(cp)) seen.push_back(cp);  // as the index's pairs count spaces
    }
    // After sorting, equal code points sit side by side. A character seen three or more times sets
    // the same bit again.
    std::sort(seen.begin(), seen.end());
    std::uint32_t repeats = 0;
    for (std::size_t k = 1; k < seen.size(); ++k) {
        if (seen[k] == seen[k - 1]) repeats |= bitOf(seen[k]);
    }
    return repeats;
}

bool TitleRepeats::pairsChain(std::string_view wordForm, std::size_t pairs) {
    // For example, "abcd" has 4 code points and is chained whole by 3 pairs.
    return pairs + 1 == SplitCodePoints(wordForm).size();
}

std::uint32_t TitleRepeats::innerOf(std::string_view wordForm) {
    const std::vector<std::string_view> cps = SplitCodePoints(wordForm);
    std::uint32_t inner = 0;
    // For a word of one or two code points the loop does not run, and the mask is 0.
    for (std::size_t k = 1; k + 1 < cps.size(); ++k) inner |= bitOf(cps[k]);
    return inner;
}

}  // namespace quorvel
