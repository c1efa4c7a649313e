/*
 * Turns titles and search words into index terms: each non-space code point and each pair of
 * neighbouring non-space code points, with TermPrefixes::text prepended. A title keeps each such
 * term once. A word keeps only its pairs, or its single code point when it has just one, and is
 * marked for a title check when longer than two code points.
 */
#include "catalog/TitleTerms.h"

#include <algorithm>

#include "TermPrefixes.h"
#include "catalog/KeywordForm.h"
#include "catalog/Utf8.h"

namespace quorvel {
namespace {

void distinct(std::vector<std::string>& terms) {
    std::sort(terms.begin(), terms.end());
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
}

// For example, "ab c" gives the terms a, ab, b and c. No pair is made across a space.
std::vector<std::string> grams(std::string_view loweredText) {
    const std::vector<std::string_view> cps = SplitCodePoints(loweredText);
    std::vector<std::string> terms;
    terms.reserve(cps.size() * 2);
    for (std::size_t i = 0; i < cps.size(); ++i) {
        if (TitleTerms::isSpace(cps[i])) continue;
        terms.push_back(TermPrefixes::text(cps[i]));
        if (i + 1 < cps.size() && !TitleTerms::isSpace(cps[i + 1])) {
            std::string pair(cps[i]);
            pair.append(cps[i + 1]);
            terms.push_back(TermPrefixes::text(pair));
        }
    }
    return terms;
}

}  // namespace

bool TitleTerms::isSpace(std::string_view cp) {
    return cp == " " || cp == "\t" || cp == "\n" || cp == "\r" || cp == "\f" || cp == "\v" || cp == "\xE3\x80\x80";
}

// KeywordForm::of lowers the title the same way words are lowered in ofWord, so their terms can
// match.
std::vector<std::string> TitleTerms::ofTitle(std::string_view title) { return ofTitleForm(KeywordForm::of(title)); }

std::vector<std::string> TitleTerms::ofTitleForm(std::string_view titleForm) {
    std::vector<std::string> terms = grams(titleForm);
    distinct(terms);
    return terms;
}

TitleTerms::Word TitleTerms::ofWord(std::string_view word) {
    Word w;
    w.lowered = KeywordForm::of(word);
    const std::size_t length = SplitCodePoints(w.lowered).size();
    std::vector<std::string> all = grams(w.lowered);
    for (auto& t : all) {
        // One code point: its own term. Longer: the pairs carry all the information.
        const std::size_t cps = SplitCodePoints(std::string_view(t).substr(TermPrefixes::Text.size())).size();
        if (length == 1 || cps == 2) w.terms.push_back(std::move(t));
    }
    distinct(w.terms);
    // Words of one or two code points are fully described by their terms. Longer ones need the
    // title read, or a TitleRepeats check, to confirm the pairs are adjacent.
    w.needsCheck = length > 2;
    return w;
}

bool TitleTerms::hasSpace(std::string_view text) {
    const std::vector<std::string_view> cps = SplitCodePoints(text);
    return std::any_of(cps.begin(), cps.end(), [](std::string_view cp) { return isSpace(cp); });
}

}  // namespace quorvel
