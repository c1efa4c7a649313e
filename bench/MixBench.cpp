// The searches users make: several thousand distinct queries of the query
// mix (QueryMix: each tagged with its class), each run once in process and
// once over HTTP on one kept-alive connection to the standalone service,
// with p50/p95/p99/max by class and overall, each class's floor, the slowest
// queries, and the service driven by the whole mix from 16 and 64
// connections. Catalogs of the sample generator at the sizes asked for, or a
// catalog as it is.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchOptions.h"
#include "CatalogFolder.h"
#include "ChildProcess.h"
#include "ColumnFloor.h"
#include "LoadDriver.h"
#include "QueryMix.h"
#include "RawConnection.h"
#include "SphinxComparison.h"
#include "SearchRequest.h"
#include "catalog/CatalogColumns.h"
#include "catalog/CatalogIndex.h"

namespace fs = std::filesystem;
using namespace quorvel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kUsage =
    "usage: mix [--items N[,N...]] [options]   sample catalogs of N items (default 1000000), written by quorvel-catalog\n"
    "       mix --catalog DIR [options]         a catalog as it is\n"
    "options:\n"
    "  --queries N          distinct queries in the mix (default 4000)\n"
    "  --seed S             the mix's seed (default 23); --held-out: the held-out mix (seed 2323)\n"
    "  --connections N,...  connections driving the service with the mix (default 16,64; 0: none)\n"
    "  --seconds S          how long each load runs (default 15)\n"
    "  --slowest N          the slowest queries listed (default 20)\n"
    "  --list               print the mix (class, tags, query) and stop\n"
    "  --class NAME         only the mix's queries of this class (as the tables name it), e.g. to profile it\n"
    "  --threads N,N...     also the split's speed-up: the mix's split searches in process at each number of\n"
    "                       threads (e.g. 1,2), rounds alternating, and what Amdahl's law predicts for more cores\n"
    "  --rounds N           rounds of that comparison (default 4)\n"
    "  --counts-cost        also each query with counts and without, in process: their cost by class\n"
    "  --unsplit            every search on one core, in process and in the service (--threads 1), as a\n"
    "                       search takes under load, where no core is free to share it: the times\n"
    "                       bench/queue-simulation wants\n"
    "  --cpu-latency US     the service started with --cpu-latency US: its idle cores woken within US\n"
    "                       microseconds (0: they poll; it must be able to write /dev/cpu_dma_latency)\n"
    "  --sphinx N           also the mix through the service on a Sphinx cluster of N local agents holding\n"
    "                       the same items (exported, indexed and started here; Debian's sphinxsearch)\n"
    "Prints p50/p95/p99/max by class and overall, in process and over HTTP (one kept-alive connection),\n"
    "each class's floor, the slowest queries, and requests/s, p99 and errors under load, with the load average.\n"
    "At 64 connections, in four rounds: the search's capacity (every core searching in process at once, in\n"
    "whole passes over the mix), the service sent searches at 80% of it (with how busy that kept its cores, by\n"
    "its metrics' time answering), the capacity again (the sent searches are judged against the two), then the\n"
    "service driven at once from each connection; the rounds' times pooled. A round whose two capacities differ\n"
    "by more than a tenth (the host's speed moved) is printed, set aside and run again, eight rounds at most.\n";

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

std::string decoded(const std::string& query) {
    std::string out;
    for (std::size_t i = 0; i < query.size(); ++i) {
        if (query[i] == '%' && i + 2 < query.size()) {
            out += static_cast<char>(std::stoi(query.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += query[i];
        }
    }
    return out;
}

struct Run {
    const bench::MixQuery* query;
    double indexMs = 0, httpMs = 0;
    double firstMs = 0;  // in process, in the pass that warms: nothing kept found yet
    std::uint64_t total = 0;
};

// Seller names as a user sees them on result pages, the same every run.
std::vector<std::string> sellersOf(const CatalogIndex& index) {
    std::vector<std::string> sellers;
    for (const auto sort : {SortOrder::PriceAsc, SortOrder::SalesDesc, SortOrder::CreditDesc}) {
        SearchQuery q;
        q.sort = sort;
        q.size = 100;
        for (const auto& item : index.search(q).items) sellers.push_back(nlohmann::json::parse(item).value("seller", ""));
    }
    return sellers;
}

// The standalone service on the catalog (holding the cores' wake-up
// latency where one is given); the port once it answers, else -1.
int startService(const fs::path& catalog, const std::string& latency, bool unsplit, pid_t& pid) {
    const int port = bench::FreePort();
    std::vector<std::string> args = {QUORVEL_SERVICE_TOOL, "--catalog", catalog.string(), "--listen", "127.0.0.1:" + std::to_string(port)};
    if (!latency.empty()) args.insert(args.end(), {"--cpu-latency", latency});
    if (unsplit) args.insert(args.end(), {"--threads", "1"});
    pid = bench::Spawn(args, false);
    const auto launched = Clock::now();
    while (pid > 0 && msSince(launched) < 60000) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {  // it stopped, saying why
            pid = -1;
            break;
        }
        try {
            testing::RawConnection probe(port);
            probe.send(testing::RawConnection::get("/soft/quorvel/api/search?k=", port));
            if (const auto answer = probe.read(); answer && answer->status == 200) return port;
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

struct Row {
    std::string name;
    std::vector<double> index, http;
    double floor = -1;
    std::uint64_t matches = 0;
};

void printRow(const Row& r) {
    std::printf("%-26s %5zu %8.2f %8.2f %8.2f %8.2f | %8.2f %8.2f %8.2f %8.2f |", r.name.c_str(), r.index.size(),
                percentile(r.index, 0.5), percentile(r.index, 0.95), percentile(r.index, 0.99), percentile(r.index, 1),
                percentile(r.http, 0.5), percentile(r.http, 0.95), percentile(r.http, 0.99), percentile(r.http, 1));
    if (r.floor >= 0) std::printf(" %7.2f %6.2fx", r.floor, percentile(r.index, 0.99) / r.floor);
    else std::printf(" %7s %7s", "", "");
    std::printf(" %10llu\n", static_cast<unsigned long long>(r.matches / std::max<std::size_t>(1, r.index.size())));
}

void printHeader(const char* first) {
    std::printf("\n%-26s %5s %8s %8s %8s %8s | %8s %8s %8s %8s | %7s %7s %10s\n", first, "n", "p50", "p95", "p99", "max",
                "http p50", "p95", "p99", "max", "floor", "p99/fl", "matches");
}

// The class's floor: that of its slowest queries (the columns they must stream).
double classFloor(const CatalogColumns& columns, std::vector<const Run*> runs) {
    std::sort(runs.begin(), runs.end(), [](const Run* a, const Run* b) { return a->indexMs > b->indexMs; });
    double floor = 0;
    for (std::size_t i = 0; i < runs.size() && i < 5; ++i) {
        floor = std::max(floor, bench::FloorMs(columns, SearchRequest::parse(runs[i]->query->query)));
    }
    return floor;
}

// What the machine alone adds to a request over HTTP: a byte sent to
// another process over a socket and sent back, after 2 ms with both idle
// (as the mix leaves the service idle while it searches in process), in ms
// at p50 and p99. On a virtual machine waking an idle processor can take
// milliseconds, which no server avoids; printed beside the HTTP figures.
std::pair<double, double> idleWake() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {-1, -1};
    const pid_t echo = fork();
    if (echo == 0) {
        close(pair[0]);
        char c;
        while (read(pair[1], &c, 1) == 1 && write(pair[1], &c, 1) == 1) {
        }
        _exit(0);
    }
    close(pair[1]);
    std::vector<double> ms;
    for (int k = 0; k < 500 && echo > 0; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        char c = 'x';
        const auto t = Clock::now();
        if (write(pair[0], &c, 1) != 1 || read(pair[0], &c, 1) != 1) break;
        ms.push_back(msSince(t));
    }
    close(pair[0]);
    if (echo > 0) bench::WaitFor(echo);
    if (ms.empty()) return {-1, -1};
    return {percentile(ms, 0.5), percentile(ms, 0.99)};
}

// The processor time this process has used, every thread's.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One search over HTTP on the kept-alive connection (another is opened
// where the service closed it while idle, as a browser would); its time,
// or a negative number where the service did not answer it with the
// index's total.
double httpSearch(std::unique_ptr<testing::RawConnection>& http, int port, const Run& r) {
    const std::string request = testing::RawConnection::get("/soft/quorvel/api/search?" + r.query->query, port);
    auto t = Clock::now();
    if (!http->send(request)) {
        http = std::make_unique<testing::RawConnection>(port);
        t = Clock::now();
        http->send(request);
    }
    const auto answer = http->read(std::chrono::seconds(30));
    const double ms = msSince(t);
    if (!answer || answer->status != 200 || nlohmann::json::parse(answer->body).value("total", 0ULL) != r.total) {
        std::fprintf(stderr, "mix: the service answered %s differently from the index: %s\n",
                     answer ? std::to_string(answer->status).c_str() : "nothing", r.query->query.c_str());
        return -1;
    }
    return ms;
}

// Each query in process and then over HTTP on one kept-alive connection,
// after a pass that warms both. Taken in turn, query by query, so that the
// host's speed, which drifts by a third within minutes here, falls on both
// alike: one whole pass after the other compared two different machines.
// cpuMs: the processor time the in-process searches took, on every core (a
// split search uses several): what the searches cost the machine.
bool runMix(const CatalogIndex& index, int port, std::vector<Run>& runs, double& cpuMs) {
    auto http = std::make_unique<testing::RawConnection>(port);
    for (auto& r : runs) {
        const SearchQuery q = SearchRequest::parse(r.query->query);
        const auto t = Clock::now();
        r.total = index.search(q).total;
        r.firstMs = msSince(t);
        if (httpSearch(http, port, r) < 0) return false;
    }
    cpuMs = 0;
    for (auto& r : runs) {
        const SearchQuery q = SearchRequest::parse(r.query->query);
        const double cpuBefore = processCpuMs();
        const auto t = Clock::now();
        r.total = index.search(q).total;
        r.indexMs = msSince(t);
        cpuMs += processCpuMs() - cpuBefore;
        r.httpMs = httpSearch(http, port, r);
        if (r.httpMs < 0) return false;
    }
    return true;
}

struct Verdict {
    bool classes = true, overall = true, http = true;
};

Verdict report(const CatalogColumns& columns, const std::vector<Run>& runs, std::size_t slowest) {
    std::map<std::string, Row> byKind, byTag;
    Row all;
    all.name = "overall";
    for (const auto& r : runs) {
        for (Row* row : {&byKind[r.query->kind], &all}) {
            row->index.push_back(r.indexMs);
            row->http.push_back(r.httpMs);
            row->matches += r.total;
        }
        for (const auto& tag : r.query->tags) {
            byTag[tag].index.push_back(r.indexMs);
            byTag[tag].http.push_back(r.httpMs);
            byTag[tag].matches += r.total;
        }
    }
    Verdict v;
    printHeader("class (ms)");
    for (const auto& kind : bench::QueryMix::kinds()) {
        Row& row = byKind[kind];
        row.name = kind;
        std::vector<const Run*> of;
        for (const auto& r : runs) {
            if (r.query->kind == kind) of.push_back(&r);
        }
        if (of.empty()) continue;
        row.floor = classFloor(columns, of);
        const double p99 = percentile(row.index, 0.99);
        v.classes = v.classes && (p99 <= 10 || p99 <= 2 * row.floor);
        printRow(row);
    }
    printRow(all);
    // What the searches kept found (words, intersections) save, and what a
    // search met for the first time costs.
    std::vector<double> first;
    for (const auto& r : runs) first.push_back(r.firstMs);
    std::printf("%-26s %5zu %8.2f %8.2f %8.2f %8.2f   (in process, the pass before, nothing kept found yet)\n",
                "overall, first pass", first.size(), percentile(first, 0.5), percentile(first, 0.95), percentile(first, 0.99),
                percentile(first, 1.0));
    v.overall = percentile(all.index, 0.99) <= 10;
    v.http = percentile(all.http, 0.99) <= percentile(all.index, 0.99) + 2;
    const auto [wakeP50, wakeP99] = idleWake();
    std::printf("the machine's own wake: a byte to another process and back after 2 ms idle, p50 %.3f ms, p99 %.3f ms\n",
                wakeP50, wakeP99);
    printHeader("by tag (ms)");
    for (auto& [tag, row] : byTag) {
        row.name = tag;
        printRow(row);
    }
    std::vector<const Run*> order;
    for (const auto& r : runs) order.push_back(&r);
    std::sort(order.begin(), order.end(), [](const Run* a, const Run* b) { return a->indexMs > b->indexMs; });
    std::printf("\nthe %zu slowest in process (ms in process, over HTTP; matches; class; query):\n", std::min(slowest, order.size()));
    for (std::size_t i = 0; i < order.size() && i < slowest; ++i) {
        std::printf("%8.2f %8.2f %9llu  %-24s %s\n", order[i]->indexMs, order[i]->httpMs,
                    static_cast<unsigned long long>(order[i]->total), order[i]->query->kind.c_str(),
                    decoded(order[i]->query->query).c_str());
    }
    return v;
}

// What the cores answer with every one of them searching at once, in
// process (no HTTP): one thread a core, taking the mix's searches in turn
// from one order (another each round), in whole passes over the mix until
// at least seconds have gone; searches a second. Each measure answers the
// same searches: a slice of the mix, a different one each time, differed by
// several percent from the next by the searches it happened to hold. Cores
// share the memory's bandwidth and the last cache, so this is less than the
// cores times what one answers alone.
double searchCapacity(const CatalogIndex& index, const std::vector<Run>& runs, unsigned cores, double seconds, unsigned round) {
    std::vector<SearchQuery> queries;
    for (const auto& r : runs) queries.push_back(SearchRequest::parse(r.query->query));
    std::vector<std::size_t> order(queries.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::mt19937 shuffle(100 + 1000 * round);
    std::shuffle(order.begin(), order.end(), shuffle);
    const auto started = Clock::now();
    std::size_t all = 0;
    do {
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < cores; ++t) {
            threads.emplace_back([&] {
                for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < order.size();) index.search(queries[order[k]]);
            });
        }
        for (auto& t : threads) t.join();
        all += order.size();
    } while (msSince(started) < seconds * 1000.0);
    return static_cast<double>(all) * 1000.0 / msSince(started);
}

// The seconds the service has spent answering searches since it started
// (its metrics' sum), or a negative number where it did not say. Over a
// load, their growth over the load's time and the cores is how busy the
// service kept the cores, whatever share of the capacity it was sent.
double serviceSearchSeconds(int port) {
    testing::RawConnection http(port);
    if (!http.send(testing::RawConnection::get("/soft/quorvel/api/metrics", port))) return -1;
    const auto answer = http.read(std::chrono::seconds(10));
    const std::string key = "quorvel_request_duration_seconds_sum{route=\"search\"} ";
    const auto at = answer && answer->status == 200 ? answer->body.find(key) : std::string::npos;
    return at == std::string::npos ? -1 : std::strtod(answer->body.c_str() + at + key.size(), nullptr);
}

// Several runs' answers as one: their times pooled, their rates over their
// summed time.
struct Pooled {
    std::vector<double> ms;
    double seconds = 0;
    unsigned long long errors = 0;
    void add(const bench::LoadFigures& f) {
        ms.insert(ms.end(), f.ms.begin(), f.ms.end());
        if (f.requestsPerSecond > 0) seconds += static_cast<double>(f.answered) / f.requestsPerSecond;
        errors += f.errors;
    }
    double perSecond() const { return seconds > 0 ? static_cast<double>(ms.size()) / seconds : 0; }
};

struct Capacity {
    unsigned cores = 1;
    double allowed = 0;  // the cores over the processor time a search of the mix takes
    double meanMs = 0;   // that processor time
};

// The 64 connections' target, in rounds. The host's speed drifts by a
// third within a minute here, so a capacity measured once and a load sent at
// 80% of it 20 seconds later compared two machines (in three runs of six
// the service idled or fell behind that way). Each round measures the
// capacity in process, sends the mix at 80% of it, measures the capacity
// again, then has each connection send again as soon as it is answered; the
// rounds' times are pooled. The capacity on both sides of the sent searches
// is what they are judged against: a round whose host slowed down was sent
// more than 80% of what the cores could do meanwhile, one whose host sped
// up less, and the two measures show which. A round whose two measures
// differ by more than a tenth measured the host, not the service: it is
// printed, set aside and run again, a few times at most; where too few
// rounds held, the target is not met.
bool loadAt64(const CatalogIndex& index, int port, const std::vector<Run>& runs, const std::vector<std::string>& requests,
              const Capacity& c, double seconds) {
    constexpr int kRounds = 4, kAttempts = 8;
    const double slice = seconds / kRounds, capacitySlice = std::min(seconds, 10.0) / kRounds / 2;
    Pooled sent, atOnce, everySent;
    double capacity = 0, sentRate = 0, driverMs = 0, busySeconds = 0;
    std::size_t first = 0;
    int held = 0, attempt = 0;
    for (; held < kRounds && attempt < kAttempts; ++attempt) {
        const double before = searchCapacity(index, runs, c.cores, capacitySlice, static_cast<unsigned>(2 * attempt));
        const double cpu = processCpuMs();
        const double answering = serviceSearchSeconds(port);
        const bench::LoadFigures r =
            bench::LoadDriver::atRate(port, requests, 64, slice, 0.8 * before, 7 + static_cast<unsigned>(attempt), first);
        const double busy = serviceSearchSeconds(port) - answering;
        const double roundDriverMs = processCpuMs() - cpu;
        const double after = searchCapacity(index, runs, c.cores, capacitySlice, static_cast<unsigned>(2 * attempt + 1));
        const double around = (before + after) / 2;
        first += r.answered + r.errors;
        const double cpuAtOnce = processCpuMs();
        const bench::LoadFigures f = bench::LoadDriver::run(port, requests, 64, slice);
        const double atOnceDriverMs = processCpuMs() - cpuAtOnce;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the requests cut at its end leave the queue
        const bool holds = std::abs(after / before - 1) <= 0.1;
        // What the sent searches took in the service against what one took
        // at the capacity (the cores over it): sent at 80%, the service's
        // cores are busy more than 80% of the time where a search takes
        // longer there than in process.
        std::printf("  round %d: capacity at once %.0f/s before, %.0f/s after (%.2f ms a search); sent at %.0f/s (%.0f%% of"
                    " the capacity around it): %.0f/s answered, p99 %.2f ms, the service busy %.0f%% of the cores (%.2f ms"
                    " a search); at once: %.0f/s (%.0f%%)%s  [%s]\n",
                    attempt + 1, before, after, c.cores * 1000.0 / around, 0.8 * before, 80.0 * before / around,
                    r.requestsPerSecond, r.p99, 100.0 * busy / (slice * c.cores), 1000.0 * busy / std::max<double>(1, r.answered),
                    f.requestsPerSecond, 100.0 * f.requestsPerSecond / around,
                    holds ? "" : "; set aside: the host's speed moved by more than a tenth", bench::LoadAverage().c_str());
        everySent.add(r);
        if (!holds) continue;
        ++held;
        busySeconds += busy;
        driverMs += roundDriverMs + atOnceDriverMs;
        capacity += around / kRounds;
        sentRate += 0.8 * before / kRounds;
        sent.add(r);
        atOnce.add(f);
    }
    if (held < kRounds) {
        std::printf("the host's speed held in %d of %d rounds: the 64 connections' target is not judged (every round's"
                    " sent searches pooled: p99 %.2f ms)\n", held, attempt, percentile(everySent.ms, 0.99));
        return false;
    }
    std::printf("the search's capacity, %u threads searching at once in process: %.0f/s (%.0f%% of %u cores each answering"
                " as one alone)\n", c.cores, capacity, 100.0 * capacity / c.allowed, c.cores);
    std::printf("load,  64 connections, %.0f s in %d rounds: %6.0f requests/s  p50 %6.2f ms  p99 %7.2f ms  errors %llu; of the"
                " capacity at once %.0f%%\n",
                seconds, kRounds, atOnce.perSecond(), percentile(atOnce.ms, 0.5), percentile(atOnce.ms, 0.99), atOnce.errors,
                100.0 * atOnce.perSecond() / capacity);
    std::printf("load,  64 connections, %.0f s in %d rounds, sent at %.0f/s (80%% of the capacity before each round, %.0f%%"
                " of the capacity around them): %6.0f requests/s  p50 %6.2f ms  p99 %7.2f ms  errors %llu; the service busy"
                " %.0f%% of the cores; the driver used %.0f%% of the cores  [%s]\n",
                seconds, kRounds, sentRate, 100.0 * sentRate / capacity, sent.perSecond(), percentile(sent.ms, 0.5),
                percentile(sent.ms, 0.99), sent.errors, 100.0 * busySeconds / (seconds * c.cores),
                100.0 * driverMs / (2 * seconds * 1000.0 * c.cores), bench::LoadAverage().c_str());
    // Not the target: every round's sent searches, those set aside too.
    if (attempt > held) {
        std::printf("       with the %d rounds set aside: %zu answers, p99 %7.2f ms\n", attempt - held, everySent.ms.size(),
                    percentile(everySent.ms, 0.99));
    }
    // Sent and answered at 80% of what the cores could do around the sent
    // searches (within the Poisson stream's own spread).
    const bool ok = atOnce.errors == 0 && sent.errors == 0 && atOnce.perSecond() >= 0.8 * capacity &&
                    percentile(sent.ms, 0.99) <= 50 && sent.perSecond() >= 0.975 * 0.8 * capacity;
    // Where HTTP is a large share of a search (a small catalog), 80% of the
    // search's capacity is more than the service answers at all and the
    // rounds above only show a queue growing; how the service waits at 80%
    // of what it answered is shown beside them (not a target).
    if (atOnce.perSecond() < 0.9 * capacity) {
        const bench::LoadFigures own = bench::LoadDriver::atRate(port, requests, 64, seconds, 0.8 * atOnce.perSecond());
        std::printf("load,  64 connections, %.0f s, sent at %.0f/s (80%% of what the service answered above): %6.0f"
                    " requests/s  p50 %6.2f ms  p99 %7.2f ms  errors %llu  [%s]\n",
                    seconds, 0.8 * atOnce.perSecond(), own.requestsPerSecond, own.p50, own.p99,
                    static_cast<unsigned long long>(own.errors), bench::LoadAverage().c_str());
    }
    return ok;
}

// The service driven by the mix from each number of connections.
// What the search allows: the machine's cores over the processor time a
// search of the mix takes (not its wall time, which a split search spends
// on several cores at once).
// Whether the load at 64 connections met its target at ten million items;
// none where it was not run.
std::optional<bool> load(const CatalogIndex& index, int port, const std::vector<Run>& runs, double cpuMs,
                         const std::vector<int>& connections, double seconds, std::size_t items) {
    std::vector<std::string> requests;
    for (const auto& r : runs) {
        requests.push_back(testing::RawConnection::get("/soft/quorvel/api/search?" + r.query->query, port));
    }
    std::mt19937 shuffle(7);  // the classes interleaved, the same order every run
    std::shuffle(requests.begin(), requests.end(), shuffle);
    Capacity c;
    c.cores = std::max(1u, std::thread::hardware_concurrency());
    c.meanMs = cpuMs / static_cast<double>(runs.size());
    c.allowed = c.cores * 1000.0 / c.meanMs;
    std::optional<bool> met;
    for (const int n : connections) {
        if (n <= 0) continue;
        if (n == 64) {
            const bool ok = loadAt64(index, port, runs, requests, c, seconds);
            if (items >= 10'000'000) met = met.value_or(true) && ok;
            continue;
        }
        // The driver runs on the same cores as the service: its own share
        // of them is printed (this process does nothing else meanwhile).
        double driverMs = processCpuMs();
        const bench::LoadFigures f = bench::LoadDriver::run(port, requests, n, seconds);
        driverMs = processCpuMs() - driverMs;
        std::printf("load, %3d connections, %.0f s: %6.0f requests/s  p50 %6.2f ms  p99 %7.2f ms  errors %llu;"
                    " the search allows %.0f/s (%u cores, processor time a search %.3f ms): %.0f%%; the driver used"
                    " %.0f%% of the cores  [%s]\n",
                    n, seconds, f.requestsPerSecond, f.p50, f.p99, static_cast<unsigned long long>(f.errors), c.allowed,
                    c.cores, c.meanMs, 100.0 * f.requestsPerSecond / c.allowed,
                    100.0 * driverMs / (seconds * 1000.0 * c.cores), bench::LoadAverage().c_str());
    }
    return met;
}

// The split's speed-up: the mix's searches that are split, at each number
// of threads in turn (A B A B, a round each), their summed time; from the
// fewest threads to the most, the serial fraction by Amdahl's law, and the
// speed-up it predicts on more cores. The whole mix beside it (its searches
// that are not split count as serial work).
void splitSpeedup(const CatalogIndex& index, const std::vector<Run>& runs, const std::vector<std::size_t>& threads,
                  std::size_t rounds) {
    std::vector<SearchQuery> all;
    std::vector<bool> splits;  // at the most threads
    index.searchThreads(static_cast<unsigned>(*std::max_element(threads.begin(), threads.end())));
    for (const auto& r : runs) {
        all.push_back(SearchRequest::parse(r.query->query));
        splits.push_back(index.partsOf(all.back()) > 1);
    }
    std::vector<std::vector<double>> splitMs(threads.size()), allMs(threads.size());
    for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t t = 0; t < threads.size(); ++t) {
            index.searchThreads(static_cast<unsigned>(threads[t]));
            double sum = 0, other = 0;
            for (std::size_t k = 0; k < all.size(); ++k) {
                const auto start = Clock::now();
                index.search(all[k]);
                const double ms = msSince(start);
                other += ms;
                if (splits[k]) sum += ms;
            }
            splitMs[t].push_back(sum);
            allMs[t].push_back(other);
        }
    }
    index.searchThreads(0);
    const auto median = [](std::vector<double> v) { return percentile(std::move(v), 0.5); };
    std::printf("\nthe split's speed-up, %zu of %zu searches split (%zu rounds, median of the rounds' sums; %s):\n",
                static_cast<std::size_t>(std::count(splits.begin(), splits.end(), true)), all.size(), rounds, bench::LoadAverage().c_str());
    for (std::size_t t = 0; t < threads.size(); ++t) {
        std::printf("  %2zu threads: split searches %9.1f ms (speed-up %.2fx), whole mix %9.1f ms (%.2fx)\n", threads[t],
                    median(splitMs[t]), median(splitMs[0]) / median(splitMs[t]), median(allMs[t]),
                    median(allMs[0]) / median(allMs[t]));
    }
    if (threads.size() < 2 || threads.front() == threads.back()) return;
    // T(n) = T(1) (s + (1 - s) / n): s from the fewest threads a and the most b.
    const double a = static_cast<double>(threads.front()), b = static_cast<double>(threads.back());
    for (const auto& [name, ms] : {std::pair{"split searches", &splitMs}, std::pair{"whole mix", &allMs}}) {
        const double ratio = median(ms->front()) / median(ms->back());
        const double serial = std::clamp((1 / a - ratio / b) / (ratio - ratio / b - 1 + 1 / a), 0.0, 1.0);
        std::printf("  %s: serial fraction %.3f; Amdahl predicts", name, serial);
        for (const double n : {4.0, 8.0, 16.0, 32.0, 64.0}) std::printf(" %.0f cores %.2fx,", n, 1 / (serial + (1 - serial) / n));
        std::printf(" at most %.1fx\n", serial > 0 ? 1 / serial : 1e9);
    }
}

// What counts cost each class: every query of the mix with counts and
// without, alternating, the best of three each (the machine's noise is
// larger than a count); per class the summed time with them over without,
// and the worst single query's ratio. The target: within 1.5x.
bool countsCost(const CatalogIndex& index, const std::vector<Run>& runs) {
    std::map<std::string, std::pair<double, double>> sums;  // class: with, without
    std::map<std::string, std::pair<double, std::string>> worst;
    for (const auto& r : runs) {
        SearchQuery q = SearchRequest::parse(r.query->query);
        double best[2] = {1e300, 1e300};
        for (int rep = 0; rep < 3; ++rep) {
            for (const bool counts : {true, false}) {
                q.counts = counts;
                const auto start = Clock::now();
                index.search(q);
                best[counts ? 0 : 1] = std::min(best[counts ? 0 : 1], msSince(start));
            }
        }
        auto& [with, without] = sums[r.query->kind];
        with += best[0];
        without += best[1];
        const double ratio = best[0] / std::max(best[1], 1e-3);
        if (auto& w = worst[r.query->kind]; ratio > w.first) w = {ratio, r.query->query};
    }
    bool met = true;
    std::printf("\nwhat counts cost, each query with and without them (best of 3; %s):\n", bench::LoadAverage().c_str());
    std::printf("%-26s %10s %10s %7s %7s  %s\n", "class", "with ms", "without", "ratio", "worst", "its query");
    for (const auto& [kind, sum] : sums) {
        const double ratio = sum.first / std::max(sum.second, 1e-3);
        met = met && ratio <= 1.5;
        std::printf("%-26s %10.1f %10.1f %6.2fx %6.2fx  %s\n", kind.c_str(), sum.first, sum.second, ratio, worst[kind].first,
                    worst[kind].second.c_str());
    }
    std::printf("counts within 1.5x of the same search without them, every class: %s\n", met ? "met" : "NOT met");
    return met;
}

std::vector<std::size_t> numbers(const std::string& list);

bool measure(const fs::path& catalog, const bench::BenchOptions& options, std::uint64_t seed,
             const std::vector<int>& connections) {
    const auto index = CatalogIndex::open(catalog);
    const CatalogColumns columns =
        CatalogColumns::open(catalog / CatalogIndex::currentGeneration(catalog) / CatalogFolder::ColumnsFile);
    auto mix = bench::QueryMix::make(std::stoul(options.value("--queries", "4000")), seed, sellersOf(*index));
    if (options.has("--class")) std::erase_if(mix, [&](const bench::MixQuery& q) { return q.kind != options.value("--class"); });
    std::vector<Run> runs;
    for (const auto& q : mix) runs.push_back(Run{&q});
    pid_t pid = -1;
    const int port = startService(catalog, options.value("--cpu-latency", ""), options.has("--unsplit"), pid);
    if (port < 0) {
        std::fprintf(stderr, "mix: the service did not start on the catalog\n");
        if (pid > 0) kill(pid, SIGTERM);
        return false;
    }
    struct Stop {
        pid_t pid;
        ~Stop() {
            kill(pid, SIGTERM);
            bench::WaitFor(pid);
        }
    } stop{pid};
    std::printf("\n%zu items, %zu distinct queries (seed %llu); %s\n", index->size(), runs.size(),
                static_cast<unsigned long long>(seed), bench::LoadAverage().c_str());
    if (options.has("--cpu-latency")) {
        std::printf("the service holds its idle cores' wake-up within %s us (--cpu-latency)\n", options.value("--cpu-latency").c_str());
    }
    if (options.has("--unsplit")) {
        index->searchThreads(1);
        std::printf("every search on one core (--unsplit)\n");
    }
    double cpuMs = 0;
    if (!runMix(*index, port, runs, cpuMs)) return false;
    const Verdict v = report(columns, runs, std::stoul(options.value("--slowest", "20")));
    std::printf("%s\n", bench::LoadAverage().c_str());
    if (options.has("--counts-cost")) countsCost(*index, runs);
    if (options.has("--threads")) {
        splitSpeedup(*index, runs, numbers(options.value("--threads")), std::stoul(options.value("--rounds", "4")));
    }
    const std::optional<bool> loaded =
        load(*index, port, runs, cpuMs, connections, std::stod(options.value("--seconds", "15")), index->size());
    if (options.has("--sphinx") && !bench::SphinxComparison::run(catalog, mix, std::stoul(options.value("--sphinx")), port)) {
        return false;
    }
    if (index->size() >= 10'000'000) {
        const auto said = [](bool met) { return met ? "met" : "NOT met"; };
        std::printf("targets at ten million: every class p99 <= 10 ms or <= 2x its floor: %s; overall p99 <= 10 ms: %s;"
                    " HTTP p99 <= in process + 2 ms: %s; 64 connections served >= 80%% of the search's capacity, and p99"
                    " <= 50 ms with the searches sent at 80%% of it, no errors: %s\n",
                    said(v.classes), said(v.overall), said(v.http), loaded ? said(*loaded) : "not measured");
    }
    return true;
}

std::vector<std::size_t> numbers(const std::string& list) {
    std::vector<std::size_t> out;
    std::stringstream in(list);
    for (std::string n; std::getline(in, n, ',');) {
        std::size_t end = 0;
        out.push_back(std::stoul(n, &end));
        if (end != n.size()) throw std::invalid_argument(n);
    }
    return out;
}

}  // namespace

int main(int argc, char* argv[]) {
    const bench::BenchOptions options(argc, argv, kUsage,
                                      {"--items", "--catalog", "--queries", "--seed", "--connections", "--seconds", "--slowest", "--sphinx",
                                       "--threads", "--rounds", "--class", "--cpu-latency"},
                                      {"--held-out", "--list", "--counts-cost", "--unsplit"});
    if (const auto status = options.exitStatus()) return *status;
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::size_t> sizes;
    std::vector<int> connections;
    std::uint64_t seed = bench::QueryMix::DefaultSeed;
    try {
        sizes = numbers(options.value("--items", "1000000"));
        for (const auto n : numbers(options.value("--connections", "16,64"))) connections.push_back(static_cast<int>(n));
        if (options.has("--seed")) seed = std::stoull(options.value("--seed"));
        if (options.has("--held-out")) seed = bench::QueryMix::HeldOutSeed;
        if (std::stoul(options.value("--queries", "4000")) == 0 || std::stod(options.value("--seconds", "15")) <= 0 ||
            std::find(sizes.begin(), sizes.end(), 0) != sizes.end()) {
            throw std::invalid_argument("zero");
        }
        (void)std::stoul(options.value("--slowest", "20"));
        if (options.has("--threads")) {
            for (const auto n : numbers(options.value("--threads"))) {
                if (n == 0 || n > 1024) throw std::invalid_argument("threads");
            }
        }
        if (std::stoul(options.value("--rounds", "4")) == 0) throw std::invalid_argument("rounds");
        if (options.has("--class")) {
            const auto& kinds = bench::QueryMix::kinds();
            if (std::find(kinds.begin(), kinds.end(), options.value("--class")) == kinds.end()) {
                std::string names;
                for (const auto& k : kinds) names += "\n  " + k;
                std::fprintf(stderr, "mix: no class \"%s\"; the classes are:%s\n", options.value("--class").c_str(), names.c_str());
                return 2;
            }
        }
        if (options.has("--sphinx") && (std::stoul(options.value("--sphinx")) == 0 || std::stoul(options.value("--sphinx")) > 64)) {
            throw std::invalid_argument("shards");
        }
    } catch (const std::exception&) {
        std::fprintf(stderr, "mix: --items, --queries, --connections, --seconds, --seed, --slowest, --sphinx, --threads and --rounds take"
                             " numbers (from 1 up; --sphinx at most 64, --threads at most 1024)\n%s", kUsage);
        return 2;
    }
    if (options.has("--list")) {
        // With a catalog, its sellers: the very mix measured on it.
        std::vector<std::string> sellers;
        try {
            if (options.has("--catalog")) sellers = sellersOf(*CatalogIndex::open(options.value("--catalog")));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mix: %s\n", e.what());
            return 1;
        }
        for (const auto& q : bench::QueryMix::make(std::stoul(options.value("--queries", "4000")), seed, sellers)) {
            if (options.has("--class") && q.kind != options.value("--class")) continue;
            std::string tags;
            for (const auto& t : q.tags) tags += (tags.empty() ? "" : ",") + t;
            std::printf("%s\t%s\t%s\n", q.kind.c_str(), tags.c_str(), q.query.c_str());
        }
        return 0;
    }
    std::printf("%s\n", bench::LoadAverage().c_str());
    // A catalog that cannot be opened (another format, damaged) is said, not thrown past main.
    try {
        if (options.has("--catalog")) return measure(options.value("--catalog"), options, seed, connections) ? 0 : 1;
        for (const std::size_t n : sizes) {
            std::random_device random;
            const fs::path work = fs::temp_directory_path() / ("quorvel-mix-" + std::to_string(random()));
            struct Cleanup {
                fs::path dir;
                ~Cleanup() { fs::remove_all(dir); }
            } cleanup{work};
            std::printf("\nwriting the sample catalog of %zu items with quorvel-catalog ...\n", n);
            std::fflush(stdout);
            const pid_t writer = bench::Spawn({QUORVEL_CATALOG_TOOL, "sample", "--items", std::to_string(n), "--into", work.string()});
            if (writer < 0 || bench::WaitFor(writer).status != 0) {
                std::fprintf(stderr, "mix: writing the sample catalog failed\n");
                return 1;
            }
            if (!measure(work, options, seed, connections)) return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mix: %s\n", e.what());
        return 1;
    }
    return 0;
}
