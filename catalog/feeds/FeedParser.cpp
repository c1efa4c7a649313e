/*
 * Checks one JSON line of a feed and builds a CatalogItem from it, or throws a FeedError naming
 * the line, the field, the reason and the line's id. ParseFeedLine parses the text while noting
 * the last top-level key, so that a syntax error can name the field it fell in. It then wraps the
 * object in a LineReader, whose helpers each read one field and throw on the first fault. Fields
 * are checked in a fixed order, so only the first bad field of a line is reported. Places are
 * replaced by the place list's own names, and services are turned into a bitmask.
 */
#include "catalog/FeedParser.h"

#include <optional>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "FeedText.h"

#include "QueryFormat.h"
#include "Vocabulary.h"
#include "catalog/ListedPlace.h"
#include "catalog/Utf8.h"

namespace quorvel {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxTitleBytes = 600;
constexpr std::size_t kMaxTextBytes = 200;
constexpr std::size_t kMaxUrlBytes = 2048;
// MaxPrice is in yuan; prices here are compared in fen, so it is multiplied by 100.
constexpr std::int64_t kMaxPriceFen = std::int64_t{MaxPrice} * 100;  // the form's highest price, in fen

// Holds a reference to the parsed object, so it must not outlive it. The id is the line's raw text
// and is used only in messages.
struct LineReader {
    const json& object;
    std::uint64_t line;
    std::string id;  // as the line gives it, for errors

    [[noreturn]] void fail(const std::string& field, const std::string& reason) const {
        throw FeedError(line, field, reason, id);
    }

    // A JSON null counts as absent, so "title": null fails as "is missing".
    const json* find(const char* field) const {
        const auto it = object.find(field);
        return it == object.end() || it->is_null() ? nullptr : &*it;
    }

    // Checks run in order: presence, type, length in raw bytes, UTF-8, then KeptFeedText. The
    // emptiness check comes last, so a required value that KeptFeedText leaves empty fails as
    // "must not be empty".
    std::string text(const char* field, bool required, std::size_t maxBytes) const {
        const json* v = find(field);
        if (!v) {
            if (required) fail(field, "is missing");
            return {};
        }
        if (!v->is_string()) fail(field, "must be text");
        const std::string& raw = v->get_ref<const std::string&>();
        if (raw.size() > maxBytes) fail(field, "is longer than " + std::to_string(maxBytes) + " bytes");
        if (!IsValidUtf8(raw)) fail(field, "is not valid UTF-8");
        std::optional<std::string> s = KeptFeedText(raw);
        if (!s) fail(field, NulInFieldReason);
        if (required && s->empty()) fail(field, "must not be empty");
        return std::move(*s);
    }

    // nlohmann reads non-negative integers as unsigned, so both kinds are range-checked. A value
    // such as 3.0 fails as not a whole number, and -1 fails the range check.
    std::int64_t whole(const char* field, std::int64_t max) const {
        const json* v = find(field);
        if (!v) fail(field, "is missing");
        if (!v->is_number_integer()) fail(field, "must be a whole number");
        if (v->is_number_unsigned() ? v->get<std::uint64_t>() > static_cast<std::uint64_t>(max)
                                    : (v->get<std::int64_t>() < 0 || v->get<std::int64_t>() > max)) {
            fail(field, "must be from 0 to " + std::to_string(max));
        }
        return v->get<std::int64_t>();
    }

    // Only the lower-case scheme prefixes are accepted. An absent or empty link is allowed and
    // returns empty.
    std::string link(const char* field) const {
        std::string s = text(field, false, kMaxUrlBytes);
        if (!s.empty() && s.rfind("http://", 0) != 0 && s.rfind("https://", 0) != 0) {
            fail(field, "must be an http or https address");
        }
        return s;
    }
};

}  // namespace

namespace {

// A feed's own text in a message is cut short: a bad line may be huge.
std::string bounded(std::string text, std::size_t max = 200) {
    if (text.size() <= max) return text;
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    text.resize(cut);
    return text + "…";
}

}  // namespace

// The id and field are limited to 60 bytes and the reason to 200, both in the message and in the
// stored copies.
FeedError::FeedError(std::uint64_t line, std::string field, std::string reason, std::string id)
    : std::runtime_error("line " + std::to_string(line) + (id.empty() ? "" : " (id " + bounded(id, 60) + ")") +
                         (field.empty() ? "" : ", field \"" + bounded(field, 60) + "\"") + ": " + bounded(reason)),
      m_line(line), m_field(bounded(std::move(field), 60)), m_reason(bounded(std::move(reason))),
      m_id(bounded(std::move(id), 60)) {}

bool IsKnownPlace(std::string_view place) { return IsLocationPlace(place); }

CatalogItem ParseFeedLine(std::string_view text, std::uint64_t lineNumber) {
    json object;
    // The last key read at the top level names the field a failure is in.
    std::string field;
    // Notes keys at depth 1 only and returns true, so nothing is dropped from the object. A
    // failure before the first key leaves the field empty.
    const json::parser_callback_t noteKey = [&field](int depth, json::parse_event_t event, json& parsed) {
        if (depth == 1 && event == json::parse_event_t::key) field = parsed.get<std::string>();
        return true;
    };
    try {
        object = json::parse(text, noteKey);
    } catch (const json::out_of_range&) {
        throw FeedError(lineNumber, field, "holds a number too large to read");
    } catch (const json::parse_error& e) {
        // In our words: the library's quote of the bytes could be anything.
        if (!IsValidUtf8(text)) throw FeedError(lineNumber, field, "is not valid UTF-8");
        // e.byte is the library's position within this line.
        throw FeedError(lineNumber, field, "not valid JSON (at byte " + std::to_string(e.byte) + " of the line)");
    } catch (const json::exception&) {
        throw FeedError(lineNumber, field, "not valid JSON");
    }
    // An array, number or string at the top level is refused here.
    if (!object.is_object()) throw FeedError(lineNumber, "", "must be a JSON object");
    std::string idText;
    // Read before the id is checked, so even a bad id, such as "SKU-1" or -4, appears in every
    // message for the line.
    if (const auto it = object.find("id"); it != object.end() && (it->is_number() || it->is_string())) {
        idText = it->is_string() ? it->get<std::string>() : it->dump();
    }
    const LineReader r{object, lineNumber, idText};

    CatalogItem item;
    const json* id = r.find("id");
    if (!id) r.fail("id", "is missing");
    // The id must be stored as unsigned, which refuses negatives, fractions and text. Its range is
    // 1 through 2^53 inclusive: 9007199254740992 passes, one more fails.
    if (!id->is_number_unsigned() || id->get<std::uint64_t>() == 0 ||
        id->get<std::uint64_t>() > (std::uint64_t{1} << 53)) {
        r.fail("id", "must be a whole number from 1 to 2^53");
    }
    item.id = id->get<std::uint64_t>();
    item.title = r.text("title", true, kMaxTitleBytes);
    item.categoryId = r.text("cid", true, kMaxTextBytes);
    const auto category = CategoryTable().indexOfCode(item.categoryId);
    // Row 0 of the table is refused, as is an unknown code.
    if (!category || *category == 0) r.fail("cid", "\"" + item.categoryId + "\" is not a known category id");
    item.priceFen = r.whole("price", kMaxPriceFen);
    item.province = r.text("province", false, kMaxTextBytes);
    item.city = r.text("city", false, kMaxTextBytes);
    // Either place may be absent, but not both.
    if (item.province.empty() && item.city.empty()) r.fail("city", "an item needs a province or a city");
    // A listed place however it is written (江蘇, 臺灣) is kept by the list's
    // name: place filters and counts go by the names as stored.
    for (std::string* place : {&item.province, &item.city}) {
        if (std::optional<std::string> known = ListedPlaceName(*place)) *place = std::move(*known);
    }
    // An item no place filter can find is refused; one known place is enough.
    if (!IsKnownPlace(item.province) && !IsKnownPlace(item.city)) {
        const bool province = !item.province.empty();
        r.fail(province ? "province" : "city", "\"" + (province ? item.province : item.city) +
                                                   "\" is not a place of the search form (a province, a city or a "
                                                   "country of its place list)");
    }
    item.seller = r.text("seller", true, kMaxTextBytes);
    const std::string credit = r.text("credit", true, kMaxTextBytes);
    const auto creditIndex = CreditTable().indexOfCode(credit);
    if (!creditIndex) r.fail("credit", "\"" + credit + "\" is not a credit grade key (1heart ... 5goldencrown)");
    item.creditIndex = *creditIndex;
    // Sales and commission are capped at 2^40.
    item.sales = r.whole("sales", std::int64_t{1} << 40);
    item.commission = r.whole("commission", std::int64_t{1} << 40);

    // Absent or null services leave the mask at 0. Each name sets the bit of its table row, so row
    // 2 sets 1u << 2 = 4, and a repeated name sets the same bit again. A name that is not text, or
    // not in the table, fails.
    if (const json* services = r.find("services")) {
        if (!services->is_array()) r.fail("services", "must be a list of service names");
        for (const json& name : *services) {
            bool known = false;
            for (std::size_t i = 0; i < ServiceFilterTable().size(); ++i) {
                if (name.is_string() && name.get<std::string>() == ServiceFilterTable()[i].name) {
                    item.services |= 1u << i;
                    known = true;
                }
            }
            if (!known) r.fail("services", name.dump() + " is not one of oi, co, rd, sr, mall, or, gu");
        }
    }
    // Both links are optional and are checked last.
    item.image = r.link("image");
    item.url = r.link("url");
    return item;
}

}  // namespace quorvel
