#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "CatalogStatus.h"

namespace quorvel {

// What the service has answered since it started, written in Prometheus'
// text format (no C++ client library is packaged; the format is small).
// Thread-safe.
class ServiceMetrics {
public:
    // Upper bounds of the latency histogram's buckets, in seconds.
    static constexpr std::array<double, 12> Buckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                    0.05,   0.1,   0.25,   0.5,   1,    2.5};

    void record(std::string_view route, int status, double seconds);

    // Counts a search while it runs.
    class InFlight {
    public:
        explicit InFlight(ServiceMetrics& metrics) : m_metrics(metrics) { ++m_metrics.m_inFlight; }
        ~InFlight() { --m_metrics.m_inFlight; }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

    private:
        ServiceMetrics& m_metrics;
    };

    // catalog: the one in use, or none while no catalog is open; abandoned:
    // the requests the server closed unanswered, their clients gone.
    std::string text(const std::optional<CatalogStatus>& catalog, std::uint64_t abandoned = 0) const;

private:
    struct Route {
        std::map<int, std::uint64_t> statuses;
        std::array<std::uint64_t, Buckets.size()> buckets{};  // each counted in its own bucket only
        std::uint64_t count = 0;
        double seconds = 0;
    };

    void writeRequests(std::string& out) const;
    static void writeCatalog(std::string& out, const std::optional<CatalogStatus>& catalog);

    mutable std::mutex m_mutex;  // guards m_routes
    std::map<std::string, Route, std::less<>> m_routes;
    std::atomic<int> m_inFlight{0};
};

}  // namespace quorvel
