/*
 * Turns the search API's raw query string into a SearchQuery. parameters() splits the string on
 * "&", keeps only the names parse() knows, refuses a name given twice and percent-decodes each
 * value through percentDecode. parse() then checks each value against its limits and vocabulary
 * tables and fills the query field by field. Every rejection goes through bad(), so the first
 * faulty parameter ends parsing with a BadParameter ServiceError that names it.
 */
#include "SearchRequest.h"

#include <charconv>
#include <map>
#include <optional>
#include <set>

#include "ServiceError.h"
#include "catalog/ListedPlace.h"
#include "catalog/TitleTerms.h"
#include "catalog/Utf8.h"
#include "Vocabulary.h"

namespace quorvel {
namespace {

// Never returns; the parameter's name travels in the error so the answer can point at it.
[[noreturn]] void bad(const std::string& parameter, const std::string& why) {
    throw ServiceError(ErrorKind::BadParameter, "parameter \"" + parameter + "\": " + why, parameter);
}

// Either case is accepted; -1 for any other character lets callers test one sign for both digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The whole text must be one base-ten integer within min..max inclusive: "+25" gives 25, while "",
// "+", "2.5" and "25x" are refused because from_chars must consume everything, and page "0" (min
// 1) is refused as out of range.
std::int64_t wholeNumber(const std::string& name, const std::string& text, std::int64_t min, std::int64_t max) {
    std::int64_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (!text.empty() && text[0] == '+') ++first;  // the program's fields accept a typed "+"
    const auto [end, err] = std::from_chars(first, last, value);
    if (text.empty() || first == last || err != std::errc() || end != last) {
        bad(name, "\"" + text + "\" is not a whole number");
    }
    if (value < min || value > max) {
        bad(name, std::to_string(value) + " is outside " + std::to_string(min) + ".." + std::to_string(max));
    }
    return value;
}


}  // namespace

// Anything other than "%" is copied as is, so "+" stays "+"; "%E7%83%AD" becomes three bytes. The
// finished bytes must then be valid UTF-8, so escapes that are each well formed but make a broken
// sequence are still refused.
std::string SearchRequest::percentDecode(std::string_view value, const std::string& parameter) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        // "ab%4": i is 2 and i + 2 is 4, not below the size of 4, so this is refused before
        // reading past the end.
        if (i + 2 >= value.size()) bad(parameter, "a \"%\" must be followed by two hex digits");
        const int hi = hexValue(value[i + 1]);
        const int lo = hexValue(value[i + 2]);
        if (hi < 0 || lo < 0) bad(parameter, "a \"%\" must be followed by two hex digits");
        out += static_cast<char>(hi * 16 + lo);
        // Steps over the two hex digits; the loop's ++i then moves past the escape.
        i += 2;
    }
    if (!IsValidUtf8(out)) bad(parameter, "is not UTF-8 text");
    return out;
}

// Pieces left empty by "&&" or a trailing "&" are skipped, and a name without "=" gets an empty
// value. Unknown names are dropped before decoding, so a malformed escape in them never fails the
// request; a known name given twice is refused even when both values agree.
SearchRequest::Parameters SearchRequest::parameters(std::string_view raw,
                                                   const std::set<std::string, std::less<>>& known) {
    Parameters params;
    while (!raw.empty()) {
        const auto amp = raw.find('&');
        const std::string_view part = raw.substr(0, amp);
        // npos marks the last piece: raw becomes empty and the loop ends.
        raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
        if (part.empty()) continue;
        const auto eq = part.find('=');
        const std::string name(part.substr(0, eq));
        if (!known.count(name)) continue;  // not ours: ignored
        if (params.count(name)) bad(name, "is given more than once");
        params[name] = percentDecode(eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1), name);
    }
    return params;
}

// Parameters are checked in the fixed order below, so with several faults the error names the
// first one checked here, not the first one in the query string.
SearchQuery SearchRequest::parse(std::string_view raw) {
    // The service filter loop below only finds a filter whose name is in this set, because
    // parameters() drops every other name.
    static const std::set<std::string, std::less<>> known{"k", "cid", "sp", "ep", "area", "s", "sc", "ec",
                                                          "oi", "co", "rd", "sr", "mall", "or", "gu", "page", "size", "counts",
                                                          "nk", "phrase", "seller", "minsales", "pic"};
    const Parameters params = parameters(raw, known);
    const auto get = [&](const char* name) -> const std::string* {
        const auto it = params.find(name);
        return it == params.end() ? nullptr : &it->second;
    };

    SearchQuery q;
    if (const auto* k = get("k")) {
        // The limit is on the decoded bytes, checked before the text is split into words.
        if (k->size() > MaxKeywordBytes) bad("k", "is longer than " + std::to_string(MaxKeywordBytes) + " bytes");
        q.words = KeywordWords(*k);
    }
    // Several places or categories are a comma-separated list: any of them.
    const auto list = [&](const char* name, const auto& each) {
        const auto* value = get(name);
        if (!value) return;
        std::string_view rest = *value;
        // "a,b" gives a then b; "a,", ",a" and "a,,b" each hold an empty entry and are refused; an
        // empty value ("cid=") runs no entry at all.
        for (bool more = !rest.empty(); more;) {
            const auto comma = rest.find(',');
            const std::string one(rest.substr(0, comma));
            more = comma != std::string_view::npos;
            if (more) rest = rest.substr(comma + 1);
            if (one.empty()) bad(name, "has an empty entry");
            each(one);
        }
    };
    list("cid", [&](const std::string& cid) {
        const auto row = CategoryTable().indexOfCode(cid);
        // Row 0 is refused just like an unknown code, so that row can never be asked for.
        if (!row || *row == 0) bad("cid", "\"" + cid + "\" is not a known category id");
        q.categoryIds.push_back(cid);
    });
    const auto text = [&](const char* name, std::size_t maxBytes) -> std::string {
        const auto* v = get(name);
        if (!v) return {};
        if (v->size() > maxBytes) bad(name, "is longer than " + std::to_string(maxBytes) + " bytes");
        return *v;
    };
    q.excludedWords = KeywordWords(text("nk", MaxKeywordBytes));
    q.phrase = text("phrase", MaxKeywordBytes);
    // Its words find the candidates; the phrase itself is then looked for.
    std::vector<std::string> phraseWords = KeywordWords(q.phrase);
    if (phraseWords.empty()) q.phrase.clear();  // only spaces: no phrase
    for (auto& word : phraseWords) q.words.push_back(std::move(word));
    q.seller = text("seller", MaxSellerBytes);
    // From 0 to 10^12; the number is stored as given.
    if (const auto* v = get("minsales")) q.minSales = wholeNumber("minsales", *v, 0, 1'000'000'000'000);
    const auto yesNo = [&](const char* name, bool& into) {
        if (const auto* v = get(name)) {
            // Only exact "true" or "false" are accepted; "false" and a missing parameter both
            // leave the field's default untouched.
            if (*v == "true") into = true;
            else if (*v != "false") bad(name, "must be true or false");
        }
    };
    yesNo("pic", q.withPicture);
    // Prices are whole yuan, inclusive; the index holds fen.
    constexpr std::int64_t kYuanLimit = 1'000'000'000'000;
    // The yuan limit keeps the product inside int64: 10^12 yuan is 10^14 fen. sp=12 becomes 1200
    // fen; negative bounds are accepted.
    if (const auto* sp = get("sp")) q.priceFromFen = wholeNumber("sp", *sp, -kYuanLimit, kYuanLimit) * 100;
    if (const auto* ep = get("ep")) q.priceToFen = wholeNumber("ep", *ep, -kYuanLimit, kYuanLimit) * 100;
    // A listed place however it is written (江蘇, 臺灣): items are stored by the list's names.
    list("area", [&](const std::string& place) {
        // The canonical name returned is what is stored, not the spelling typed.
        std::optional<std::string> known = ListedPlaceName(place);
        if (!known) bad("area", "\"" + place + "\" is not a known place");
        q.places.push_back(std::move(*known));
    });
    if (const auto* s = get("s")) {
        const auto row = SortTable().indexOfCode(*s);
        if (!row) bad("s", "\"" + *s + "\" is not a sort key");
        q.sort = SortOrderOfRow(*row);
    }
    const auto credit = [&](const char* name, int& into) {
        if (const auto* v = get(name)) {
            const auto row = CreditTable().indexOfCode(*v);
            if (!row) bad(name, "\"" + *v + "\" is not a credit grade key");
            // The grade is kept as its row index in the credit table.
            into = *row;
        }
    };
    credit("sc", q.creditFrom);
    credit("ec", q.creditTo);
    for (std::size_t f = 0; f < ServiceFilterTable().size(); ++f) {
        const std::string name(ServiceFilterTable()[f].name);
        if (const auto* v = get(name.c_str())) {
            // Each filter is the bit of its table position: the third row sets 1u << 2.
            if (*v == "true") q.services |= 1u << f;
            else if (*v != "false") bad(name, "must be true or false");
        }
    }
    yesNo("counts", q.counts);
    // Each factor is bounded alone first; the product below is taken in long long so the check
    // cannot overflow.
    if (const auto* page = get("page")) q.page = static_cast<int>(wholeNumber("page", *page, 1, MaxDepth));
    if (const auto* size = get("size")) q.size = static_cast<int>(wholeNumber("size", *size, 1, MaxPageSize));
    // Runs even when neither page nor size was given, on the query's defaults.
    if (static_cast<long long>(q.page) * q.size > MaxDepth) {
        bad("page", "results go no deeper than " + std::to_string(MaxDepth) + " items");
    }
    return q;
}

bool SearchRequest::isKnownPlace(std::string_view place) { return IsLocationPlace(place); }

}  // namespace quorvel
