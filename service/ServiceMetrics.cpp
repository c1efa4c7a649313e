/*
 * Collects request counts, status tallies and latency histograms for each route under one mutex,
 * and renders them with a searches-in-flight gauge and catalog facts as Prometheus text. record()
 * finds or creates a route's entry, then adds one to its status tally, to a single non-cumulative
 * bucket, and to its count, and adds the time to its sum. text() writes the request families
 * first, under the mutex, and then the abandoned and in-flight lines. Catalog lines come last,
 * taken from the caller's snapshot. Buckets are stored one by one and summed into cumulative
 * counts only while they are written.
 */
#include "ServiceMetrics.h"

#include <algorithm>
#include <charconv>

namespace quorvel {
namespace {

// Numbers as Prometheus reads them, the same under any locale.
std::string number(double value) {
    char text[64];
    // Fixed notation never writes an exponent, and with no precision it gives the shortest digits:
    // the bounds print as "0.0005", "1" and "2.5".
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
    return std::string(text, end);
}

// A label value: backslash, quote and line feed escaped.
std::string label(std::string_view value) {
    std::string out;
    for (const char c : value) {
        // The backslash is put before a backslash or quote, so a"b becomes a\"b; a line feed
        // becomes the two characters \n instead.
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

void header(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

void ServiceMetrics::record(std::string_view route, int status, double seconds) {
    // lower_bound picks the first bound at or above the time, so a time on an edge counts as "le"
    // that edge: 0.003 s gives index 3 (0.005), and 0.005 s also gives 3. It reads only the
    // constant table, so it runs before the lock.
    const auto bucket = std::lower_bound(Buckets.begin(), Buckets.end(), seconds) - Buckets.begin();
    std::lock_guard lock(m_mutex);
    auto it = m_routes.find(route);
    // The transparent comparator lets a string_view be looked up; a std::string key is built only
    // the first time a route is seen.
    if (it == m_routes.end()) it = m_routes.emplace(std::string(route), Route{}).first;
    Route& r = it->second;
    ++r.statuses[status];
    // Index 12 equals the size: slower than 2.5 s, counted only in count, which is the +Inf
    // bucket.
    if (static_cast<std::size_t>(bucket) < Buckets.size()) ++r.buckets[static_cast<std::size_t>(bucket)];
    ++r.count;
    r.seconds += seconds;
}

std::string ServiceMetrics::text(const std::optional<CatalogStatus>& catalog, std::uint64_t abandoned) const {
    std::string out;
    writeRequests(out);
    header(out, "quorvel_requests_abandoned_total", "counter",
           "Requests closed unanswered: their client closed the connection while they waited.");
    out += "quorvel_requests_abandoned_total " + std::to_string(abandoned) + "\n";
    header(out, "quorvel_searches_in_flight", "gauge", "Searches being answered now.");
    // Read atomically and without the mutex, so it may be taken at a slightly different moment
    // than the request counts.
    out += "quorvel_searches_in_flight " + std::to_string(m_inFlight.load()) + "\n";
    writeCatalog(out, catalog);
    return out;
}

void ServiceMetrics::writeRequests(std::string& out) const {
    // Held across both families, so the counts, buckets and sums written all come from one state.
    std::lock_guard lock(m_mutex);
    header(out, "quorvel_requests_total", "counter", "Requests answered, by route and status.");
    for (const auto& [route, r] : m_routes) {
        for (const auto& [status, count] : r.statuses) {
            out += "quorvel_requests_total{route=\"" + label(route) + "\",status=\"" + std::to_string(status) + "\"} " +
                   std::to_string(count) + "\n";
        }
    }
    header(out, "quorvel_request_duration_seconds", "histogram",
           "Time from a request's headers to its answer, by route.");
    for (const auto& [route, r] : m_routes) {
        const std::string name = "quorvel_request_duration_seconds";
        const std::string routeLabel = "route=\"" + label(route) + "\"";
        std::uint64_t cumulative = 0;
        for (std::size_t b = 0; b < Buckets.size(); ++b) {
            // Running sum: stored buckets 2, 0, 3 are written as 2, 2, 5.
            cumulative += r.buckets[b];
            out += name + "_bucket{" + routeLabel + ",le=\"" + number(Buckets[b]) + "\"} " + std::to_string(cumulative) + "\n";
        }
        // Every request is counted here, beyond the last bound too, so +Inf always equals _count.
        out += name + "_bucket{" + routeLabel + ",le=\"+Inf\"} " + std::to_string(r.count) + "\n";
        out += name + "_sum{" + routeLabel + "} " + number(r.seconds) + "\n";
        out += name + "_count{" + routeLabel + "} " + std::to_string(r.count) + "\n";
    }
}

void ServiceMetrics::writeCatalog(std::string& out, const std::optional<CatalogStatus>& catalog) {
    header(out, "quorvel_catalog_open", "gauge", "1 while a catalog is open and searched, 0 while there is none.");
    out += std::string("quorvel_catalog_open ") + (catalog ? "1" : "0") + "\n";
    // Each update (quorvel-catalog update) the service moved to without a restart.
    header(out, "quorvel_catalog_updates_applied_total", "counter",
           "Catalog updates the service has moved to since it started.");
    out += "quorvel_catalog_updates_applied_total " + std::to_string(catalog ? catalog->updatesApplied : 0) + "\n";
    // The open and updates lines are written even with no catalog (as 0); info, items and age are
    // left out entirely then.
    if (!catalog) return;
    header(out, "quorvel_catalog_info", "gauge", "The catalog searched: its generation and format version.");
    out += "quorvel_catalog_info{generation=\"" + label(catalog->generation) + "\",format_version=\"" +
           std::to_string(catalog->formatVersion) + "\"} 1\n";
    header(out, "quorvel_catalog_items", "gauge", "Items in the catalog searched.");
    out += "quorvel_catalog_items " + std::to_string(catalog->items) + "\n";
    header(out, "quorvel_catalog_age_seconds", "gauge", "Time since the catalog searched was written.");
    out += "quorvel_catalog_age_seconds " + number(catalog->ageSeconds) + "\n";
}

}  // namespace quorvel
