#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Keyword matching is a substring test on the title's form (KeywordForm:
// case, width and traditional characters folded). The index holds every code
// point and every pair of neighbouring code points of the title's form, so a
// word of one or two code points is one exact term, and a longer word is
// found by all its pairs, then checked in the title's form.
class TitleTerms {
public:
    // The distinct index terms of a title (prefixed), as typed or in its form.
    static std::vector<std::string> ofTitle(std::string_view title);
    // The same of a title already in its form (KeywordForm::of), as the import has it.
    static std::vector<std::string> ofTitleForm(std::string_view titleForm);

    struct Word {
        std::string lowered;             // the word's KeywordForm
        std::vector<std::string> terms;  // prefixed, distinct
        bool needsCheck = false;         // longer than two code points
    };
    static Word ofWord(std::string_view word);
    // Whether a code point is a space: no pair of the index spans one.
    static bool isSpace(std::string_view codePoint);
    // Whether a text holds a space: a phrase of more than one word.
    static bool hasSpace(std::string_view text);
};

}  // namespace quorvel
