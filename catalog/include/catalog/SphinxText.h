#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// How titles and keywords are written for Sphinx, so that its matching is
// the service's: a word matches a title where it occurs in it, both in the
// keyword normal form. Sphinx indexes every character as a token of its own
// (ngram_len 1 over every character written here) and a word is searched as
// the phrase of its characters, so it matches exactly where it occurs, inside
// ASCII words too (iphone in iphone4手机壳). ASCII characters other than
// letters and digits would be separators or query syntax to Sphinx: each is
// written as a private-use character of its own, so a space is a token a
// phrase must match, never skip (邮热 does not match 包邮 热卖). Characters
// past Sphinx's n-gram range (U+2FA1F) are written as two private-use
// characters. Both the export and the backend's queries go through here.
class SphinxText {
public:
    // The token every title starts with: what a search of excluded words alone matches.
    static constexpr std::string_view Everything = "\xEE\x83\xBF";  // U+E0FF

    // The index settings that read text written here: for every index of sphinx.conf.
    static constexpr std::string_view IndexSettings =
        "charset_table = 0..9, a..z\n"
        "ngram_len = 1\n"
        "ngram_chars = 0..9, a..z, U+A0..U+2FA1F\n";

    // The keyword normal form, as the service matches words in titles.
    static std::string normal(std::string_view text);
    // Text in the normal form, as Sphinx's tokens.
    static std::string tokens(std::string_view normalText);
    // A title as the export writes it: Everything, then its tokens.
    static std::string title(std::string_view title);
    // A MATCH() expression: each word and the phrase as phrases, each excluded
    // word negated; empty when there is nothing to match on.
    static std::string match(const std::vector<std::string>& words, const std::vector<std::string>& excluded,
                             std::string_view phrase);

    // Keys of a place's and a seller's name (ASCII case ignored) for Sphinx's
    // integer filters: 63 bits of a hash, 0 for an empty name.
    static std::int64_t placeKey(std::string_view place);
    static std::int64_t sellerKey(std::string_view seller);
};

}  // namespace quorvel
