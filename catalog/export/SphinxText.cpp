/*
 * Turns catalog titles and search words into index text and query strings, and turns place and
 * seller names into numeric keys. Text is first brought to the service's keyword form. tokens then
 * rewrites each code point so that ASCII punctuation and code points above U+2FA1F become
 * private-use characters. title and match both build on tokens, so a title and the words searched
 * for it are encoded the same way. placeKey and sellerKey hash their text to non-negative 64-bit
 * keys.
 */
#include "catalog/SphinxText.h"

#include "catalog/KeywordForm.h"
#include "catalog/Utf8.h"

namespace quorvel {
namespace {

// Encodes one code point as UTF-8, with the byte count set by its size: 1 below 0x80, 2 below
// 0x800, 3 below 0x10000, else 4. For example, U+E02D becomes EE 80 AD.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reverses appendUtf8 for one code point already split out by SplitCodePoints. The byte count
// picks the masks, and a length of four or more is read as four bytes.
char32_t decode(std::string_view cp) {
    const auto b = [&cp](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(cp[i])); };
    switch (cp.size()) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

bool asciiLetterOrDigit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr char32_t kAsciiBase = 0xE000;   // U+E000 + the ASCII code
constexpr char32_t kHighFirst = 0xE400;   // past U+2FA1F: U+E400 + the upper 10 bits,
constexpr char32_t kHighSecond = 0xE800;  // then U+E800 + the lower 10 bits
constexpr char32_t kLastNgram = 0x2FA1F;

// FNV-1a over the bytes with the top bit cleared, so the key fits a non-negative int64. A hash of
// 0 becomes 1, which leaves 0 only for empty text.
std::int64_t key(std::string_view text) {
    if (text.empty()) return 0;
    std::uint64_t h = 0xCBF29CE484222325ULL;  // FNV-1a
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ULL;
    }
    h &= 0x7FFFFFFFFFFFFFFFULL;
    return static_cast<std::int64_t>(h == 0 ? 1 : h);
}

std::string quoted(std::string_view normalText) { return "\"" + SphinxText::tokens(normalText) + "\""; }

}  // namespace

// The export and the backend use the very function the service matches in.
std::string SphinxText::normal(std::string_view text) { return KeywordForm::of(text); }

// Letters, digits and other code points up to U+2FA1F are copied unchanged. The reserve allows for
// growth, since a one-byte ASCII mark becomes three bytes.
std::string SphinxText::tokens(std::string_view normalText) {
    std::string out;
    out.reserve(normalText.size() * 2);
    for (const auto cp : SplitCodePoints(normalText)) {
        const char32_t c = decode(cp);
        // ASCII marks other than letters and digits move to U+E000 plus their code, e.g. '-'
        // (0x2D) becomes U+E02D.
        if (c < 0x80 && !asciiLetterOrDigit(c)) {
            appendUtf8(out, kAsciiBase + c);
        } else if (c > kLastNgram) {
            // For example, U+30000 gives v = 0x5E0, which becomes U+E401 then U+E9E0. Even
            // U+10FFFF gives an upper part of only 0x381 (U+E781), so first characters never reach
            // the U+E800 range.
            const char32_t v = c - (kLastNgram + 1);
            appendUtf8(out, kHighFirst + (v >> 10));
            appendUtf8(out, kHighSecond + (v & 0x3FF));
        } else {
            out.append(cp);
        }
    }
    return out;
}

// Every title starts with the Everything marker, followed by its own tokens.
std::string SphinxText::title(std::string_view title) { return std::string(Everything) + tokens(normal(title)); }

// Builds the query in a fixed order: each word, then the phrase, each as a quoted phrase, then
// each exclusion as -"…". For example, words {"red"} and excluded {"old"} give "red" -"old" in
// token form.
std::string SphinxText::match(const std::vector<std::string>& words, const std::vector<std::string>& excluded,
                              std::string_view phrase) {
    // A word whose form is empty (a soft hyphen alone) asks nothing of a
    // title, as in the service: it is left out, never sent as an empty phrase.
    std::string out;
    const auto add = [&out](const std::string& part) { out += (out.empty() ? "" : " ") + part; };
    for (const auto& w : words) {
        if (const std::string form = normal(w); !form.empty()) add(quoted(form));
    }
    if (const std::string form = normal(phrase); !form.empty()) add(quoted(form));
    std::vector<std::string> without;
    for (const auto& w : excluded) {
        if (std::string form = normal(w); !form.empty()) without.push_back(std::move(form));
    }
    // Exclusions alone would match nothing, so a quoted Everything is added as the one positive
    // term.
    if (out.empty() && !without.empty()) add(quoted(Everything));
    for (const auto& form : without) add("-" + quoted(form));
    return out;
}

std::int64_t SphinxText::placeKey(std::string_view place) { return key(place); }

// ASCII case is folded before hashing, so "Shop" and "shop" share a key.
std::int64_t SphinxText::sellerKey(std::string_view seller) { return key(LowerAscii(seller)); }

}  // namespace quorvel
