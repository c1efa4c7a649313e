/*
 * Turns a SearchQuery into one SphinxQL batch and reads the batch's tables back into a
 * SearchResult. statements() builds the page SELECT, then SHOW META, then (when counts are asked)
 * four GROUP BY selects that share the FROM/WHERE built by from(). search() runs the batch through
 * the shared pool. It reads items from table 0, and the total and partial-answer rows from table
 * 1. Counts come from tables 2 to 5. status() sends a one-row select with SHOW META to learn the
 * item total and to catch partial answers.
 */
#include "SphinxSearch.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ServiceError.h"
#include "SphinxPool.h"
#include "catalog/SphinxText.h"
#include "catalog/TitleMarks.h"

namespace quorvel {
namespace {

// A price or minimum-sales bound equal to these sentinels means none was given, and from() leaves
// that condition out.
constexpr std::int64_t kUnboundedLow = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kUnboundedHigh = std::numeric_limits<std::int64_t>::max();

// A SphinxQL string literal. The tokens SphinxText writes hold no ASCII sign,
// so nothing needs it today; a quote or backslash must still never end it.
std::string literal(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        // it's becomes 'it\'s'.
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

unsigned servicesMask(const SearchQuery& q) { return q.services; }

std::string orderBy(SortOrder sort) {
    // Every order ends in id ASC, so items with equal keys keep one order from page to page;
    // CommissionDesc and any other value get commission DESC.
    switch (sort) {
    case SortOrder::PriceAsc: return "price ASC, id ASC";
    case SortOrder::PriceDesc: return "price DESC, id ASC";
    case SortOrder::CreditDesc: return "credit DESC, id ASC";
    case SortOrder::SalesDesc: return "sales DESC, id ASC";
    case SortOrder::CommissionDesc: break;
    }
    return "commission DESC, id ASC";
}

// INTERVAL points of the counts' price ranges: below 0, then for each edge
// the prices below it and the edge itself (counted in both its ranges).
std::string priceIntervals() {
    std::string out = "INTERVAL(price, 0";
    for (const std::int64_t edge : SearchCounts::PriceEdgesYuan) {
        // Edges are in yuan and prices in fen. With edges 100 and 500 this gives INTERVAL(price,
        // 0, 10000, 10001, 50000, 50001): a price of 9999 gives 1, 10000 gives 2, 20000 gives 3,
        // and 60000 gives 5.
        out += ", " + std::to_string(edge * 100) + ", " + std::to_string(edge * 100 + 1);
    }
    return out + ")";
}

// An empty cell (a NULL) reads as 0; stoll throws on text that is not a number.
std::int64_t number(const std::string& text) { return text.empty() ? 0 : std::stoll(text); }

}  // namespace

SphinxSearch::SphinxSearch(std::string host, int port, std::string index)
    : m_pool(std::make_shared<SphinxPool>(std::move(host), port)), m_index(std::move(index)) {}

SphinxSearch::~SphinxSearch() = default;

std::string SphinxSearch::from(const SearchQuery& q) const {
    std::vector<std::string> where;
    const std::string match = SphinxText::match(q.words, q.excludedWords, q.phrase);
    if (!match.empty()) where.push_back("MATCH(" + literal(match) + ")");
    if (!q.categoryIds.empty()) {
        std::string rows;
        for (const auto& id : q.categoryIds) {
            // Codes are sent as their CategoryTable row indexes; a code the table does not know is
            // skipped.
            if (const auto row = CategoryTable().indexOfCode(id)) rows += (rows.empty() ? "" : ", ") + std::to_string(*row);
        }
        where.push_back("category IN (" + rows + ")");
    }
    if (q.priceFromFen != kUnboundedLow) where.push_back("price >= " + std::to_string(q.priceFromFen));
    if (q.priceToFen != kUnboundedHigh) where.push_back("price <= " + std::to_string(q.priceToFen));
    // Both bounds are added together, and only when the range is narrower than lowest to highest.
    if (q.creditFrom > LowestCreditRow || q.creditTo < HighestCreditRow) {
        where.push_back("credit >= " + std::to_string(q.creditFrom));
        where.push_back("credit <= " + std::to_string(q.creditTo));
    }
    // flags is the alias statements() and countStatements() define as services & mask, so equality
    // means the item has every service asked for; any SELECT using from() must define it.
    if (servicesMask(q)) where.push_back("flags = " + std::to_string(servicesMask(q)));
    if (!q.places.empty()) {
        std::string keys;
        for (const auto& p : q.places) keys += (keys.empty() ? "" : ", ") + std::to_string(SphinxText::placeKey(p));
        where.push_back("places IN (" + keys + ")");
    }
    if (!q.seller.empty()) where.push_back("seller_key = " + std::to_string(SphinxText::sellerKey(q.seller)));
    if (q.minSales != kUnboundedLow) where.push_back("sales >= " + std::to_string(q.minSales));
    if (q.withPicture) where.push_back("picture = 1");
    std::string out = " FROM " + m_index;
    // The first condition follows WHERE, each later one AND.
    for (std::size_t i = 0; i < where.size(); ++i) out += (i ? " AND " : " WHERE ") + where[i];
    return out;
}

std::string SphinxSearch::statements(const SearchQuery& q) const {
    // The services a search asks for are all of a mask: tested as an expression.
    const std::string flags = servicesMask(q) ? ", services & " + std::to_string(servicesMask(q)) + " AS flags" : "";
    // Pages count from 1: page 3 of 20 gives offset 40 and max_matches 60, enough matches kept to
    // reach the page; max_matches is never below 1.
    const long long offset = static_cast<long long>(q.page - 1) * q.size;
    std::string s = "SELECT id, record" + flags + from(q) + " ORDER BY " + orderBy(q.sort) + " LIMIT " +
                    std::to_string(offset) + ", " + std::to_string(q.size) +
                    " OPTION max_matches=" + std::to_string(std::max<long long>(offset + q.size, 1)) + "; SHOW META";
    if (q.counts) s += countStatements(q);
    return s;
}

std::string SphinxSearch::countStatements(const SearchQuery& q) const {
    const std::string flags = servicesMask(q) ? ", services & " + std::to_string(servicesMask(q)) + " AS flags" : "";
    const std::string where = from(q);
    // Each count groups the same filtered items, capped at 1000 groups (100 for price intervals).
    return "; SELECT category, COUNT(*) AS n" + flags + where + " GROUP BY category LIMIT 1000 OPTION max_matches=1000" +
           "; SELECT count_place, count_place_name, COUNT(*) AS n" + flags + where +
           " GROUP BY count_place LIMIT 1000 OPTION max_matches=1000" +
           "; SELECT services, COUNT(*) AS n" + flags + where + " GROUP BY services LIMIT 1000 OPTION max_matches=1000" +
           "; SELECT " + priceIntervals() + " AS r, COUNT(*) AS n" + flags + where +
           " GROUP BY r LIMIT 100 OPTION max_matches=100";
}

SearchCounts SphinxSearch::counts(const std::vector<std::vector<std::vector<std::string>>>& t, std::size_t first) {
    std::size_t places = 1;
    // Sized from the largest count_place id plus one, at least 1: ids 0 and 4 give 5 places.
    for (const auto& row : t[first + 1]) places = std::max<std::size_t>(places, static_cast<std::size_t>(number(row[0])) + 1);
    SearchCounts c = SearchCounts::sized(places);
    c.placeNames.assign(places, std::string());
    for (const auto& row : t[first]) {
        const auto category = static_cast<std::size_t>(number(row[0]));
        // Category ids outside the counts' table are dropped.
        if (category < c.categories.size()) c.categories[category] += static_cast<std::uint64_t>(number(row[1]));
    }
    for (const auto& row : t[first + 1]) {
        const auto id = static_cast<std::size_t>(number(row[0]));
        c.places[id] += static_cast<std::uint64_t>(number(row[2]));
        c.placeNames[id] = row[1];
    }
    for (const auto& row : t[first + 2]) {
        const auto flags = static_cast<unsigned>(number(row[0]));
        for (std::size_t f = 0; f < c.services.size(); ++f) {
            // Grouped by the raw bitmask, so a group adds to each of its bits: services 5 with n 7
            // adds 7 to services[0] and services[2].
            if (flags & (1u << f)) c.services[f] += static_cast<std::uint64_t>(number(row[1]));
        }
    }
    for (const auto& row : t[first + 3]) {
        // Interval r: 0 below 0; odd 2k+1 strictly inside range k; even 2k on edge k-1 (ranges k-1 and k).
        const auto r = static_cast<std::size_t>(number(row[0]));
        const auto n = static_cast<std::uint64_t>(number(row[1]));
        if (r == 0) continue;
        // r 3 adds to prices[1]; r 4 adds to both prices[1] and prices[2].
        if (r % 2 == 1) c.prices[r / 2] += n;
        else {
            c.prices[r / 2 - 1] += n;
            c.prices[r / 2] += n;
        }
    }
    return c;
}

CatalogStatus SphinxSearch::status() const {
    const auto tables = m_pool->run("SELECT id FROM " + m_index + " LIMIT 1; SHOW META");
    if (tables.size() < 2) {
        throw ServiceError(ErrorKind::Internal, "searchd at " + m_pool->address() + " sent fewer answers than asked");
    }
    CatalogStatus status;
    // Built from the index name and address, not from catalog data.
    status.generation = "sphinx:" + m_index + "@" + m_pool->address();
    for (const auto& row : tables[1]) {
        if (row.size() < 2) continue;
        if (row[0] == "total_found") status.items = static_cast<std::uint64_t>(number(row[1]));
        // A warning or error row marks an answer only some agents gave, reported as the cluster
        // being unavailable.
        if (row[0] == "warning" || row[0] == "error") {
            throw ServiceError(ErrorKind::CatalogUnavailable, "the search cluster (searchd at " + m_pool->address() +
                                                                  ") answered in part: " + row[1]);
        }
    }
    return status;
}

SearchResult SphinxSearch::search(const SearchQuery& q) const {
    const auto tables = m_pool->run(statements(q));
    // Page and meta, plus four count tables when counts are asked.
    if (tables.size() < (q.counts ? 6u : 2u)) {
        throw ServiceError(ErrorKind::Internal, "searchd at " + m_pool->address() + " sent fewer answers than asked");
    }
    SearchResult result;
    // Each item's record is what the catalog itself sends; its marks are
    // added as the catalog adds them, from the title the record holds.
    for (const auto& row : tables[0]) {
        const std::string& record = row.at(1);
        std::string title;
        if (!q.words.empty()) {
            // Parsed without exceptions: a record that is not JSON leaves the title empty. The
            // title is read only when there are words to mark.
            const auto item = nlohmann::json::parse(record, nullptr, false);
            if (item.is_object() && item.contains("title") && item["title"].is_string()) title = item["title"];
        }
        result.items.push_back(TitleMarks::added(record, title, q.words));
    }
    for (const auto& row : tables[1]) {
        if (row.size() < 2) continue;
        if (row[0] == "total_found") result.total = static_cast<std::uint64_t>(number(row[1]));
        // A distributed index answers with what the agents that did answer found: never passed on as the answer.
        if (row[0] == "warning" || row[0] == "error") {
            throw ServiceError(ErrorKind::CatalogUnavailable, "the search cluster (searchd at " + m_pool->address() +
                                                                  ") answered in part: " + row[1]);
        }
    }
    // Count tables start after the page and meta tables.
    if (q.counts) result.counts = counts(tables, 2);
    return result;
}

}  // namespace quorvel
