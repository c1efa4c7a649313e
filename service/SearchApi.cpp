#include "SearchApi.h"

#include <chrono>

#include <algorithm>
#include <charconv>
#include <functional>
#include <iterator>

#include <nlohmann/json.hpp>

#include "catalog/CatalogError.h"
#include "catalog/CatalogHandle.h"
#include "catalog/CatalogIndex.h"
#include "catalog/JsonWriter.h"
#include "SearchRequest.h"
#include "ServiceError.h"
#include "Vocabulary.h"

namespace quorvel {
namespace {

// The indexes of the counts (none of 0), largest first, ties in index order.
// All of them: the page decides how many to show at once, and at most 80
// categories and the location list's places are a few kilobytes.
std::vector<std::size_t> top(const std::vector<std::uint64_t>& counts, const std::function<bool(std::size_t)>& wanted) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] > 0 && wanted(i)) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
    return order;
}

// One count of the counts' lists: {idKey: id, "count": count, "name": name},
// the id left out where idKey is empty (keys in byte order: "cid" and
// "code" come before "count").
void namedCount(JsonWriter& w, std::string_view idKey, std::string_view id, std::uint64_t count, std::string_view name) {
    w.beginObject();
    if (!idKey.empty()) {
        w.key(idKey);
        w.string(id);
    }
    w.key("count");
    w.number(count);
    w.key("name");
    w.string(name);
    w.endObject();
}

// {"categories": [{cid, name, count}], "places": [{name, count}],
//  "services": [{code, name, count}], "prices": [{from, to, count}]} (whole yuan, inclusive;
//  to null: no upper end). Keys in byte order, as the page has always been sent them.
std::string countsJson(const SearchCounts& c) {
    std::string out;
    JsonWriter w(out);
    w.beginObject();
    w.key("categories");
    w.beginArray();
    for (const std::size_t row : top(c.categories, [](std::size_t row) { return row > 0; })) {
        const auto& category = CategoryTable().at(static_cast<int>(row));
        namedCount(w, "cid", category.code, c.categories[row], category.display);
    }
    w.endArray();
    w.key("places");
    w.beginArray();
    // Only places the area parameter takes: a count is there to narrow by.
    for (const std::size_t id : top(c.places, [&](std::size_t id) { return id > 0 && SearchRequest::isKnownPlace(c.placeNames[id]); })) {
        namedCount(w, {}, {}, c.places[id], c.placeNames[id]);
    }
    w.endArray();
    w.key("prices");
    w.beginArray();
    for (std::size_t b = 0; b < c.prices.size(); ++b) {
        if (c.prices[b] == 0) continue;
        w.beginObject();
        w.key("count");
        w.number(c.prices[b]);
        w.key("from");
        w.number(b == 0 ? std::int64_t{0} : SearchCounts::PriceEdgesYuan[b - 1]);
        w.key("to");
        if (b < std::size(SearchCounts::PriceEdgesYuan)) w.number(SearchCounts::PriceEdgesYuan[b]);
        else w.null();
        w.endObject();
    }
    w.endArray();
    w.key("services");
    w.beginArray();
    for (std::size_t f = 0; f < c.services.size(); ++f) {
        if (c.services[f] == 0) continue;
        const auto& row = ServiceFilterTable()[f];
        namedCount(w, "code", row.name, c.services[f], row.caption);
    }
    w.endArray();
    w.endObject();
    return out;
}

}  // namespace

SearchApi::SearchApi(std::shared_ptr<const CatalogHandle> catalog) : m_catalog(std::move(catalog)) {}

SearchApi::SearchApi(std::shared_ptr<const CatalogIndex> index) : m_catalog(CatalogHandle::of(std::move(index))) {}

SearchApi::SearchApi(Engine engine) : m_engine(std::move(engine)) {}

std::string SearchApi::operator()(std::string_view rawQuery) const {
    const SearchQuery query = SearchRequest::parse(rawQuery);
    const auto started = std::chrono::steady_clock::now();
    SearchResult result;
    std::string generation;
    try {
        if (m_engine) {
            result = m_engine(query);
        } else {
            const auto index = m_catalog->current();
            generation = index->generation();
            result = index->search(query);
        }
    } catch (const CatalogError& e) {
        throw ServiceError(ErrorKind::CatalogUnavailable, e.what());
    }
    const double tookMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();

    // Each item comes from the index as the JSON object the page reads (its
    // record put back together with its columns): it is pasted in, not
    // parsed and dumped again. words are the words
    // the search matched, which the page marks (it never splits a keyword).
    char took[32];
    // to_chars: the same text under any locale the program runs in.
    const auto tookEnd = std::to_chars(took, took + sizeof took, tookMs, std::chars_format::fixed, 2).ptr;
    std::string body = "{\"total\":" + std::to_string(result.total) + ",\"page\":" + std::to_string(query.page) +
                       ",\"size\":" + std::to_string(query.size) + ",\"tookMs\":" + std::string(took, tookEnd) +
                       ",\"catalog\":" + nlohmann::json(generation).dump() +
                       ",\"words\":" + nlohmann::json(query.words).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                       (result.counts ? ",\"counts\":" + countsJson(*result.counts) : std::string()) +
                       ",\"items\":[";
    std::size_t bytes = body.size() + 2;
    for (const auto& item : result.items) bytes += item.size() + 1;
    body.reserve(bytes);
    for (std::size_t k = 0; k < result.items.size(); ++k) {
        if (k) body += ',';
        body += result.items[k];
    }
    body += "]}";
    return body;
}

}  // namespace quorvel
