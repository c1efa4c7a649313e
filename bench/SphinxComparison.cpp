/*
 * Builds a sharded Sphinx copy of a catalog, starts it as a cluster, and runs a second service
 * process against it, then times the same query mix through both services and straight against the
 * cluster's head. run owns the setup: the export, a free port range for the cluster, and the
 * backend service, each step checked before the next. The cleanup objects declared in run unwind
 * in reverse order, so the backend gets SIGTERM before the cluster script stops searchd and the
 * work folder is removed. compare then sends each query to the service, the backend and the head
 * in turn, and prints percentiles per query kind.
 */
#include "SphinxComparison.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "BenchOptions.h"
#include "ChildProcess.h"
#include "RawConnection.h"
#include "SearchRequest.h"
#include "SphinxPool.h"
#include "SphinxSearch.h"

namespace fs = std::filesystem;

namespace quorvel::bench {
namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // The index is p times the count, truncated and clamped to the last element: with 10 values, p
    // 0.95 gives index 9 (the maximum) and p 0.5 gives index 5. The vector is taken by value, so
    // sorting leaves the caller's series untouched.
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// A head port whose agents' ports (the next shards) are free too.
int freePorts(unsigned shards) {
    std::random_device random;
    // The function tries at most 100 random heads in 20000..49999 and returns -1 when every try
    // hits a taken port. With 4 shards it checks port through port+4, five ports.
    for (int tries = 0; tries < 100; ++tries) {
        const int port = 20000 + static_cast<int>(random() % 30000);
        bool free = true;
        for (unsigned k = 0; k <= shards && free; ++k) {
            try {
                // A connection that succeeds means something listens there, so the range is
                // rejected; a throw means the port is free.
                testing::RawConnection taken(port + static_cast<int>(k));
                free = false;
            } catch (const std::exception&) {
            }
        }
        if (free) return port;
    }
    return -1;
}

struct Timed {
    double ms = 0;
    std::string body;  // without tookMs and the catalog's generation
    int status = 0;
};

class Client {
public:
    explicit Client(int port) : m_port(port), m_connection(std::make_unique<testing::RawConnection>(port)) {}
    Timed get(const std::string& query) {
        const std::string request = testing::RawConnection::get("/soft/quorvel/api/search?" + query, m_port);
        // The request is built before the clock starts, so only sending and reading are timed.
        auto t = Clock::now();
        if (!m_connection->send(request)) {  // closed while idle: open another, as a browser does
            m_connection = std::make_unique<testing::RawConnection>(m_port);
            // The clock restarts after reconnecting, so the new connection's setup is not counted
            // as search time.
            t = Clock::now();
            m_connection->send(request);
        }
        const auto answer = m_connection->read(std::chrono::seconds(60));
        // Status stays 0 when nothing arrives within 60 s, and the elapsed time then includes the
        // wait.
        Timed out{msSince(t), {}, answer ? answer->status : 0};
        if (answer) {
            // Parsing without exceptions keeps a non-JSON body from throwing; such a body is not
            // an object, so nothing is stripped from it.
            auto json = nlohmann::json::parse(answer->body, nullptr, false);
            // The generation an answer came from is the catalog's own; Sphinx has none to name.
            if (json.is_object()) {
                json.erase("tookMs");
                json.erase("catalog");
            }
            // Re-serialising writes keys in nlohmann's sorted order, so the two answers compare by
            // content rather than by their original layout.
            out.body = json.dump();
        }
        return out;
    }

private:
    int m_port;
    std::unique_ptr<testing::RawConnection> m_connection;
};

bool waitFor(int port) {
    // The probe gets 600 tries 50 ms apart, about 30 s plus request time, and the empty query must
    // return 200. Until the port listens, constructing the Client throws and the loop retries.
    for (int i = 0; i < 600; ++i) {
        try {
            Client probe(port);
            if (probe.get("k=").status == 200) return true;
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Milliseconds a process (all its threads, those gone too) has run on a
// CPU, from its utime and stime: unlike a difference of two wall times, it
// does not grow with what else the machine runs.
double cpuMs(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    // The function returns 0 when the process is gone or its stat file cannot be read.
    if (!f) return 0;
    char line[1024] = {};
    const std::size_t got = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[got] = 0;
    const char* at = std::strrchr(line, ')');  // the name may hold spaces
    unsigned long long user = 0, system = 0;
    // Skipping ") " leaves the state character, then ten fields before utime and stime, which are
    // stat fields 14 and 15.
    if (!at || std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2) return 0;
    // The tick count is converted to ms: for example, 250 ticks at 100 ticks a second gives 2500
    // ms.
    return static_cast<double>(user + system) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Times {
    // The three series run in parallel, with one entry per query in each, in mix order.
    std::vector<double> service, sphinx, raw;
};

void print(const std::string& name, const Times& t) {
    const auto at = [](const std::vector<double>& v, double p) { return percentile(v, p); };
    // The ratio columns are Sphinx over service, so above 1 means the service was faster. The last
    // two columns are the layer: with backend p50 3.0 and own p50 2.4, it prints 0.60.
    std::printf("%-26s %5zu %8.2f %8.2f %8.2f | %8.2f %8.2f %8.2f | %6.1fx %6.1fx %6.1fx | %8.2f %8.2f | %6.2f %6.2f\n",
                name.c_str(), t.service.size(), at(t.service, 0.5), at(t.service, 0.95), at(t.service, 0.99),
                at(t.sphinx, 0.5), at(t.sphinx, 0.95), at(t.sphinx, 0.99), at(t.sphinx, 0.5) / at(t.service, 0.5),
                at(t.sphinx, 0.95) / at(t.service, 0.95), at(t.sphinx, 0.99) / at(t.service, 0.99), at(t.raw, 0.5),
                at(t.raw, 0.95), at(t.sphinx, 0.5) - at(t.raw, 0.5), at(t.sphinx, 0.95) - at(t.raw, 0.95));
}

// The mix A B A B: the service, the Sphinx backend, the statements alone.
void compare(const std::vector<MixQuery>& mix, int servicePort, int backendPort, pid_t backendPid, int headPort) {
    Client service(servicePort), backend(backendPort);
    const SphinxSearch statements("127.0.0.1", headPort);
    const SphinxPool head("127.0.0.1", headPort);
    std::map<std::string, Times> byKind;
    Times all;
    std::size_t differ = 0;
    const double cpuBefore = cpuMs(backendPid);
    for (const auto& q : mix) {
        const Timed a = service.get(q.query);
        const Timed b = backend.get(q.query);
        // Translation happens before the clock starts, so raw times only the head's execution and
        // round trip.
        const std::string sql = statements.statements(SearchRequest::parse(q.query));
        const auto t = Clock::now();
        head.run(sql);
        const double raw = msSince(t);
        if (a.body != b.body || a.status != b.status) {
            // Every difference is counted, but only the first five are printed.
            if (++differ <= 5) std::printf("answers differ (%d, %d): %s\n", a.status, b.status, q.query.c_str());
        }
        // Each sample goes both to its kind's series and to the overall one.
        for (Times* times : {&byKind[q.kind], &all}) {
            times->service.push_back(a.ms);
            times->sphinx.push_back(b.ms);
            times->raw.push_back(raw);
        }
    }
    std::printf("\n%-26s %5s %8s %8s %8s | %8s %8s %8s | %7s %7s %7s | %8s %8s | %13s\n", "HTTP ms: service | Sphinx",
                "n", "p50", "p95", "p99", "p50", "p95", "p99", "x p50", "x p95", "x p99", "own p50", "own p95",
                "layer p50/p95");
    // Kinds print in QueryMix's order, and kinds absent from the mix are skipped.
    for (const auto& kind : QueryMix::kinds()) {
        if (byKind.count(kind)) print(kind, byKind[kind]);
    }
    print("overall", all);
    // The CPU time is the difference across the whole mix divided by its size; the max with 1
    // avoids a division by zero for an empty mix.
    std::printf("the backend's own CPU time a search (translation, pool, JSON, HTTP; not waiting for searchd): %.3f ms\n",
                (cpuMs(backendPid) - cpuBefore) / static_cast<double>(std::max<std::size_t>(mix.size(), 1)));
    std::printf("answers equal to the service's: %zu of %zu; %s\n", mix.size() - differ, mix.size(), LoadAverage().c_str());
    std::printf("(own: the same statements sent straight to the head, Sphinx's time with its round trip; layer: the "
                "backend's HTTP time less that: translation, pool, JSON, HTTP; target <= 1 ms)\n");
}

}  // namespace

bool SphinxComparison::run(const fs::path& catalog, const std::vector<MixQuery>& mix, unsigned shards, int servicePort) {
    std::random_device random;
    const fs::path work = fs::temp_directory_path() / ("quorvel-sphinx-" + std::to_string(random()));
    // The destructor runs on every return below, including failures, so a started cluster is
    // stopped and the work folder removed.
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            const pid_t stop = Spawn({"/bin/bash", QUORVEL_SPHINX_SCRIPT, "stop", (dir / "run").string()});
            WaitFor(stop);
            fs::remove_all(dir);
        }
    } cleanup{work};
    auto t = Clock::now();
    const pid_t exporter = Spawn({QUORVEL_CATALOG_TOOL, "export", "--sphinx", (work / "export").string(), "--catalog",
                                  catalog.string(), "--shards", std::to_string(shards)});
    if (exporter < 0 || WaitFor(exporter).status != 0) {
        std::fprintf(stderr, "mix: the export for Sphinx failed\n");
        return false;
    }
    // The export time covers only the catalog tool's run.
    const double exportS = msSince(t) / 1000;
    // The agents take the ports after head, one per shard.
    const int head = freePorts(shards);
    t = Clock::now();
    const pid_t cluster = Spawn({"/bin/bash", QUORVEL_SPHINX_SCRIPT, "start", (work / "export").string(),
                                 (work / "run").string(), "--port", std::to_string(head)}, false);
    if (cluster < 0 || WaitFor(cluster).status != 0) {
        std::fprintf(stderr, "mix: the Sphinx cluster did not start (sphinxsearch installed? scripts/setup-debian)\n");
        return false;
    }
    // This time covers the start script, which includes indexing and starting searchd.
    const double indexS = msSince(t) / 1000;
    const int port = FreePort();
    const pid_t backend = Spawn({QUORVEL_SERVICE_TOOL, "--sphinx", "127.0.0.1:" + std::to_string(head), "--listen",
                                 "127.0.0.1:" + std::to_string(port)}, false);
    // Stop is declared after Cleanup, so its destructor runs first and the backend ends before the
    // cluster it uses.
    struct Stop {
        pid_t pid;
        ~Stop() {
            kill(pid, SIGTERM);
            WaitFor(pid);
        }
    } stop{backend};
    if (backend < 0 || !waitFor(port)) {
        std::fprintf(stderr, "mix: quorvel-service --sphinx did not answer\n");
        return false;
    }
    std::printf("\nSphinx: %u agents on this machine and a distributed head; export %.1f s, indexer and start %.1f s; %s\n",
                shards, exportS, indexS, LoadAverage().c_str());
    // compare uses the backend's pid for its CPU figure and the head port for the direct
    // statements.
    compare(mix, servicePort, port, backend, head);
    return true;
}

}  // namespace quorvel::bench
