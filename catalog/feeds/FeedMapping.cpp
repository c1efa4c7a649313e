#include "catalog/FeedMapping.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>
#include <xxhash.h>

#include "catalog/CatalogError.h"
#include "catalog/FeedParser.h"
#include "catalog/ListedPlace.h"
#include "catalog/Utf8.h"
#include "FeedText.h"
#include "Vocabulary.h"

namespace quorvel {
namespace {

using json = nlohmann::json;

// The item's fields, in the order they are checked.
const char* const kItemFields[] = {"id",     "title", "cid",   "price",      "province", "city",        "seller",
                                   "credit", "sales", "commission", "services", "image",   "url", "availability"};

bool isItemField(const std::string& name) {
    return std::find_if(std::begin(kItemFields), std::end(kItemFields), [&](const char* f) { return name == f; }) !=
           std::end(kItemFields);
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    const auto last = s.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "2,899.00", "1,000": commas between groups of three digits, dropped.
bool dropThousands(std::string& whole) {
    if (whole.find(',') == std::string::npos) return true;
    const auto first = whole.find(',');
    if (first == 0 || first > 3) return false;
    for (std::size_t at = first; at < whole.size(); at += 4) {
        if (whole[at] != ',' || at + 4 > whole.size() || (at + 4 < whole.size() && whole[at + 4] != ',')) return false;
    }
    whole.erase(std::remove(whole.begin(), whole.end(), ','), whole.end());
    return true;
}

// A category id from the feed's text: the mapping's, the id itself, or the
// id of the category so named; empty when none.
std::string categoryCode(const std::string& category, const std::map<std::string, std::string>& mapped) {
    if (const auto m = mapped.find(category); m != mapped.end()) return m->second;
    if (const auto row = CategoryTable().indexOfCode(category); row && *row > 0) return category;
    std::string found;
    for (int r = 1; r < CategoryTable().size(); ++r) {
        if (CategoryTable().at(r).display == category) found = CategoryTable().at(r).code;
    }
    return found;
}

// Service codes from codes or captions separated by commas, spaces, tabs, ;
// or |; the first word that names none is left in notService.
json serviceCodes(std::string list, std::string& notService) {
    json services = json::array();
    for (char& c : list) {
        if (c == ',' || c == '|' || c == ';' || c == '\t') c = ' ';
    }
    std::size_t at = 0;
    while ((at = list.find_first_not_of(' ', at)) != std::string::npos) {
        const auto end = list.find(' ', at);
        const std::string s = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end;
        std::string code;
        for (std::size_t i = 0; i < ServiceFilterTable().size(); ++i) {
            if (s == ServiceFilterTable()[i].name || s == ServiceFilterTable()[i].caption) code = ServiceFilterTable()[i].name;
        }
        if (code.empty()) {
            notService = s;
            return services;
        }
        services.push_back(code);
    }
    return services;
}

// The amount without the marks of yuan around it: a code or sign before or
// after it (CNY, RMB in any case, ¥, ￥), 元 after it. A mark inside the
// amount ("1元2") is left, and so refused.
std::string withoutYuanMarks(std::string price) {
    const auto startsWith = [&](std::string_view mark) {
        return price.size() >= mark.size() && lowered(price.substr(0, mark.size())) == mark;
    };
    const auto endsWith = [&](std::string_view mark) {
        return price.size() >= mark.size() && lowered(price.substr(price.size() - mark.size())) == mark;
    };
    for (bool found = true; found;) {
        found = false;
        for (const std::string_view mark : {"cny", "rmb", "\xC2\xA5", "\xEF\xBF\xA5"}) {  // ¥ ￥
            if (startsWith(mark)) {
                price = trimmed(price.substr(mark.size()));
                found = true;
            }
        }
        for (const std::string_view mark : {"cny", "rmb", "\xC2\xA5", "\xEF\xBF\xA5", "\xE5\x85\x83"}) {  // ¥ ￥ 元
            if (endsWith(mark)) {
                price = trimmed(price.substr(0, price.size() - mark.size()));
                found = true;
            }
        }
    }
    return price;
}

// "1,000", "１２９", " 12 ": a whole number as shops type it; nothing for
// other text ("1,5", "-3", "很多"). Its range is the item's to check.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
    std::string digits = PlainNumberText(text);
    if (!dropThousands(digits) || !allDigits(digits) || digits.size() > 18) return std::nullopt;
    return std::stoll(digits);
}

}  // namespace

// "12.30 CNY", "12.3", "¥12.30", "12 RMB", "2,899.00 CNY", "１，２９９元":
// yuan with at most two decimals. Another currency's code is named in the
// reason.
std::optional<std::int64_t> FeedMapping::PriceInFen(const std::string& text, std::string& why) {
    std::string price = withoutYuanMarks(PlainNumberText(text));
    // A currency code left before or after the amount: USD, EUR ...
    std::string code;
    const auto letters = [](const std::string& s) {
        return s.size() == 3 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalpha(c); });
    };
    if (const auto space = price.find_last_of(' '); space != std::string::npos && letters(price.substr(space + 1))) {
        code = price.substr(space + 1);
    } else if (const auto first = price.find(' '); first != std::string::npos && letters(price.substr(0, first))) {
        code = price.substr(0, first);
    }
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::toupper(c); });
    if (price.find('$') != std::string::npos) code = "dollars";
    if (price.find("\xE2\x82\xAC") != std::string::npos) code = "euros";  // €
    if (!code.empty()) {
        why = "\"" + text + "\" is in " + code + "; the catalog's prices are in yuan (CNY)";
        return std::nullopt;
    }
    if (price.empty()) {
        why = "has no amount";
        return std::nullopt;
    }
    const auto dot = price.find('.');
    std::string whole = price.substr(0, dot);
    std::string cents = dot == std::string::npos ? "" : price.substr(dot + 1);
    // "12.300", as some shops' tools write every price: zeros past the fen
    // change nothing, where "12.345" is no amount in fen.
    while (cents.size() > 2 && cents.back() == '0') cents.pop_back();
    if (!dropThousands(whole) || !allDigits(whole) || whole.size() > 12 || cents.size() > 2 ||
        (!cents.empty() && !allDigits(cents))) {
        why = "\"" + text + "\" is not an amount in yuan (CNY), e.g. \"12.30 CNY\" or \"2,899.00 CNY\"";
        return std::nullopt;
    }
    return std::stoll(whole) * 100 + (cents.empty() ? 0 : std::stoll(cents) * (cents.size() == 1 ? 10 : 1));
}

FeedMapping::FeedMapping()
    : m_fields{{"id", {"id", "entry_id"}},  // an Atom entry's own id only where the product has none
               {"title", {"title"}},
               {"cid", {"product_type", "google_product_category", "cid", "category"}},
               {"price", {"price"}},
               {"province", {"province"}},
               {"city", {"city"}},
               {"seller", {"seller"}},
               {"credit", {"credit"}},
               {"sales", {"sales"}},
               {"commission", {"commission"}},
               {"services", {"services"}},
               {"image", {"image_link", "image"}},
               {"url", {"link", "url"}},
               {"availability", {"availability"}}} {}

FeedMapping FeedMapping::fromFile(const std::filesystem::path& file) {
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw CatalogError("cannot open the mapping file " + file.string() + ": " +
                           (errno ? std::strerror(errno) : "unknown reason"));
    }
    const auto bad = [&](const std::string& why) { return CatalogError("the mapping file " + file.string() + ": " + why); };
    json doc;
    try {
        doc = json::parse(in);
    } catch (const json::exception& e) {
        throw bad(std::string("not valid JSON (") + e.what() + ")");
    }
    if (!doc.is_object()) throw bad("must be a JSON object");
    FeedMapping m;
    const auto texts = [&](const char* key, const auto& each) {
        if (!doc.contains(key)) return;
        if (!doc[key].is_object()) throw bad(std::string("\"") + key + "\" must be an object of texts");
        for (const auto& [name, value] : doc[key].items()) {
            if (!value.is_string()) throw bad(std::string("\"") + key + "\": \"" + name + "\" must be text");
            each(name, value.template get<std::string>());
        }
    };
    for (const auto& [key, value] : doc.items()) {
        if (key != "fields" && key != "values" && key != "categories" && key != "places") {
            throw bad("\"" + key + "\" is not one of fields, values, categories, places");
        }
    }
    texts("fields", [&](const std::string& field, const std::string& from) {
        if (!isItemField(field)) throw bad("\"fields\": \"" + field + "\" is not a field of an item");
        m.m_fields[field] = {lowered(trimmed(from))};
    });
    texts("values", [&](const std::string& field, const std::string& value) {
        if (!isItemField(field)) throw bad("\"values\": \"" + field + "\" is not a field of an item");
        m.m_values[field] = value;
    });
    texts("categories", [&](const std::string& text, const std::string& cid) {
        const auto row = CategoryTable().indexOfCode(cid);
        if (!row || *row == 0) throw bad("\"categories\": \"" + cid + "\" is not a known category id");
        m.m_categories[trimmed(text)] = cid;
    });
    texts("places", [&](const std::string& text, const std::string& place) {
        std::optional<std::string> known = ListedPlaceName(place);
        if (!known) throw bad("\"places\": \"" + place + "\" is not a place of the search form");
        m.m_places[trimmed(text)] = std::move(*known);
    });
    m.checkValues(bad);
    return m;
}

// Each value the mapping gives is checked as a product's would be, before
// any product is read: an item made of known good values with that one
// value in it must pass.
void FeedMapping::checkValues(const std::function<CatalogError(const std::string&)>& bad) const {
    const std::map<std::string, std::string> good = {
        {"id", "1"},       {"title", "t"},      {"cid", "16"}, {"price", "1"},    {"city", "杭州"},
        {"seller", "s"},   {"credit", "1heart"}};
    for (const auto& [field, value] : m_values) {
        FeedMapping probe;
        probe.m_fields.clear();
        probe.m_categories = m_categories;
        probe.m_places = m_places;
        probe.m_values = good;
        probe.m_values[field] = value;
        if ((field == "province" || field == "city") && !value.empty()) {
            probe.m_values.erase(field == "province" ? "city" : "province");  // its own place alone must be known
        }
        try {
            probe.item(FeedRecord{});
        } catch (const FeedError& e) {
            throw bad("\"values\": \"" + field + "\": " + e.reason());
        }
    }
}

std::uint64_t FeedMapping::ItemId(const std::string& feedId) {
    // Digits typed full-width (１２３, as a shop's numbers may be) are the
    // number they read as, as in a price: the same product as 123 in the
    // next feed or a removal list.
    const std::string plain = PlainNumberText(feedId);
    if (allDigits(plain) && plain.size() <= 15) return std::stoull(plain);
    return (XXH3_64bits(feedId.data(), feedId.size()) & ((std::uint64_t{1} << 53) - 1)) | 1;
}

std::optional<std::uint64_t> FeedMapping::idOf(const FeedRecord& record) const {
    std::string id;
    if (const auto f = m_fields.find("id"); f != m_fields.end()) {
        for (const auto& name : f->second) {
            if (const std::string* v = record.find(name); v && !trimmed(*v).empty()) {
                id = trimmed(*v);
                break;
            }
        }
    }
    if (id.empty()) {
        if (const auto v = m_values.find("id"); v != m_values.end()) id = v->second;
    }
    const std::optional<std::string> kept = KeptFeedText(id);
    if (!kept || kept->empty()) return std::nullopt;
    return ItemId(*kept);
}

std::optional<CatalogItem> FeedMapping::item(const FeedRecord& record) const {
    // Where each item field came from, for errors in the feed's own words.
    std::map<std::string, std::string> from;
    const auto value = [&](const std::string& field) -> std::string {
        const auto f = m_fields.find(field);
        if (f != m_fields.end()) {
            for (const auto& name : f->second) {
                if (const std::string* v = record.find(name); v && !trimmed(*v).empty()) {
                    from[field] = name;
                    if (!IsValidUtf8(*v)) throw FeedError(record.line, name, "is not UTF-8 text");
                    const std::optional<std::string> kept = KeptFeedText(trimmed(*v));
                    if (!kept) throw FeedError(record.line, name, NulInFieldReason);
                    return *kept;
                }
            }
        }
        if (const auto v = m_values.find(field); v != m_values.end()) {
            from[field] = "values." + field + " of the mapping";
            return v->second;
        }
        from[field] = f != m_fields.end() && !f->second.empty() ? f->second.front() : field;
        return {};
    };
    std::string id;  // the feed's own, for errors
    const auto fail = [&](const std::string& field, const std::string& why) {
        throw FeedError(record.line, from.count(field) ? from[field] : field, why, id);
    };
    id = value("id");
    if (!record.problem.empty()) fail("", record.problem);

    const std::string availability = lowered(value("availability"));
    if (availability == "out of stock" || availability == "out_of_stock") return std::nullopt;

    json line = json::object();
    // Merchant ids are text ("SKU-1"): a number is kept, other text is
    // hashed to a stable id (up to 2^53, as the page's numbers go).
    if (id.empty()) fail("id", "is missing");
    line["id"] = ItemId(id);
    for (const char* f : {"title", "seller", "credit", "image", "url"}) {
        if (std::string v = value(f); !v.empty()) line[f] = std::move(v);
    }
    // Places: the search form's own names, or the mapping's for the feed's text.
    for (const char* f : {"province", "city"}) {
        std::string v = value(f);
        if (const auto mapped = m_places.find(v); mapped != m_places.end()) v = mapped->second;
        if (!v.empty()) line[f] = std::move(v);
    }

    // The category: mapped from the feed's text, or a category id or name itself.
    const std::string category = value("cid");
    if (category.empty()) fail("cid", "is missing: name the feed's category field, or give a category in the mapping");
    const std::string code = categoryCode(category, m_categories);
    if (code.empty()) fail("cid", "\"" + category + "\" is neither a category id nor mapped to one in the mapping file");
    line["cid"] = code;

    const std::string price = value("price");
    if (price.empty()) fail("price", "is missing");
    std::string why;
    const auto fen = PriceInFen(price, why);
    if (!fen) fail("price", why);
    line["price"] = *fen;

    for (const char* f : {"sales", "commission"}) {
        const std::string v = value(f);
        if (v.empty()) {
            line[f] = 0;
        } else if (const std::optional<std::int64_t> n = wholeNumber(v)) {
            line[f] = *n;
        } else {
            fail(f, "\"" + v + "\" is not a whole number");
        }
    }

    // Services: codes or captions, separated by commas, spaces or |.
    std::string notService;
    json services = serviceCodes(value("services"), notService);
    if (!notService.empty()) fail("services", "\"" + notService + "\" is not a service (oi, co, rd, sr, mall, or, gu or their captions)");
    line["services"] = std::move(services);

    try {
        return ParseFeedLine(line.dump(), record.line);
    } catch (const FeedError& e) {
        // A shop's feed seldom holds what only the marketplace knows (its
        // credit, its place): say where the mapping gives it.
        const std::string reason = e.reason() != "is missing" ? e.reason()
                                                              : "is missing: name the feed's field for it in the mapping's \"fields\", "
                                                                "or give its value for every product in the mapping's \"values\"";
        throw FeedError(record.line, from.count(e.field()) ? from[e.field()] : e.field(), reason, id);
    }
}

}  // namespace quorvel
