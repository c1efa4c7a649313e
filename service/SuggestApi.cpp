/*
 * Answers a suggestion request from its raw query string. It checks that q is present, not too
 * long and valid UTF-8, and that the optional n is a whole number from 1 to MaxCount, MaxCount
 * being the default. Then it asks the current catalog for completions of the last keyword word. It
 * returns {"suggestions": [{"text", "count"}...]}, and catalog errors become CatalogUnavailable.
 */
#include "SuggestApi.h"

#include <charconv>
#include <set>

#include <nlohmann/json.hpp>

#include "catalog/CatalogError.h"
#include "catalog/CatalogHandle.h"
#include "catalog/CatalogIndex.h"
#include "SearchRequest.h"
#include "ServiceError.h"
#include "QueryFormat.h"
#include "catalog/Utf8.h"

namespace quorvel {
namespace {

[[noreturn]] void bad(const std::string& name, const std::string& why) {
    // Every parameter error carries the parameter's name as well as the message.
    throw ServiceError(ErrorKind::BadParameter, "parameter \"" + name + "\": " + why, name);
}

}  // namespace

SuggestApi::SuggestApi(std::shared_ptr<const CatalogHandle> catalog) : m_catalog(std::move(catalog)) {}

// A fixed index is wrapped in a handle, so both constructors read through current().
SuggestApi::SuggestApi(std::shared_ptr<const CatalogIndex> index) : m_catalog(CatalogHandle::of(std::move(index))) {}

std::string SuggestApi::operator()(std::string_view raw) const {
    // Only q and n are accepted by parameters().
    static const std::set<std::string, std::less<>> known{"q", "n"};
    const SearchRequest::Parameters params = SearchRequest::parameters(raw, known);
    const auto q = params.find("q");
    if (q == params.end()) bad("q", "is missing");
    if (q->second.size() > MaxTextBytes) bad("q", "is longer than " + std::to_string(MaxTextBytes) + " bytes");
    if (!IsValidUtf8(q->second)) bad("q", "is not valid UTF-8");
    int count = MaxCount;
    if (const auto n = params.find("n"); n != params.end()) {
        const auto [end, error] = std::from_chars(n->second.data(), n->second.data() + n->second.size(), count);
        // The whole value must parse: "5x" fails the end check, "" the empty check, "0" the range.
        if (n->second.empty() || error != std::errc() || end != n->second.data() + n->second.size() || count < 1 ||
            count > MaxCount) {
            bad("n", "must be a whole number from 1 to " + std::to_string(MaxCount));
        }
    }
    // The words a keyword would be split into: suggestions for the last one.
    const std::vector<std::string> words = KeywordWords(q->second);
    nlohmann::json body;
    body["suggestions"] = nlohmann::json::array();
    // A q with no words gives an empty suggestion list, not an error.
    if (!words.empty()) {
        try {
            for (const auto& s : m_catalog->current()->suggest(words.back(), static_cast<std::size_t>(count))) {
                body["suggestions"].push_back({{"text", s.word}, {"count", s.items}});
            }
        } catch (const CatalogError& e) {
            throw ServiceError(ErrorKind::CatalogUnavailable, e.what());
        }
    }
    // The replace handler substitutes invalid UTF-8 in suggested words instead of letting dump()
    // throw.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvel
