#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The one form titles and keywords are matched in, so that a keyword finds a
// title however either was typed: compatibility and full-width forms become
// their plain forms and letters of every script are case-folded (Unicode's
// NFKC_Casefold, through ICU), then traditional characters become simplified
// ones (OpenCC's Taiwan-and-traditional-to-simplified tables, character by
// character). A keyword matches a title when its form is a substring of the
// title's form.
//
// The form is taken one character at a time (a base character with the
// marks that combine with it is one character here): the form of a text is
// the forms of its characters one after the other. That is what makes a
// substring of the form a run of whole characters of the text, and why
// traditional characters are not converted by OpenCC's phrases, which would
// give one character different forms in different titles.
class KeywordForm {
public:
    // Valid UTF-8 in; the form out (idempotent: of(of(t)) == of(t)).
    static std::string of(std::string_view text);

    // [begin, end) in UTF-16 code units of the text, as a web page indexes it.
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool operator==(const Range&) const = default;
    };

    // Where the words are found in the title: each place a word's form is a
    // substring of the title's form covers the whole characters of the title
    // whose forms it touches (a keyword "s" in "Straße" marks both the S and
    // the ß). Overlapping and touching places are merged; in order.
    static std::vector<Range> marks(std::string_view title, const std::vector<std::string>& words);
};

}  // namespace quorvel
