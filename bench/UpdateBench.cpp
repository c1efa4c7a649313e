// Updates on a large catalog, the way a shop's hourly changes arrive: the
// catalog tool applies a feed of changes to the folder a quorvel-service
// process serves, and the time from the command's start to the first
// search over HTTP that sees every change is taken; beside it the bytes the
// update wrote against the catalog's size, the query mix in process with
// the changes pending against the catalog without them (A B A B), the
// generations on the disk through many updates under the service, and the
// compaction's peak memory.
//   update --catalog DIR [--changes N] [--runs R] [--pending N] [--updates U] [--queries Q] [--work DIR]
// DIR is changed: its updates are compacted into it at the end.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "BenchOptions.h"
#include "ChildProcess.h"
#include "ScratchFolder.h"
#include "ItemRecord.h"
#include "QueryMix.h"
#include "RawConnection.h"
#include "SearchRequest.h"
#include "catalog/CatalogIndex.h"
#include "catalog/SampleCatalog.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace quorvel;

namespace {

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

std::string loadAverage() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

std::uintmax_t bytesIn(const fs::path& dir) {
    std::uintmax_t bytes = 0;
    std::error_code ec;
    for (const auto& file : fs::recursive_directory_iterator(dir, ec)) {
        if (file.is_regular_file(ec)) bytes += file.file_size(ec);
    }
    return bytes;
}

int generationsOnDisk(const fs::path& dir) {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().filename().string().rfind("gen-", 0) == 0) ++count;
    }
    return count;
}

// The total a search finds over HTTP, or -1 when the service does not answer.
long long servedTotal(int port, const std::string& query) {
    try {
        testing::RawConnection http(port);
        http.send(testing::RawConnection::get("/soft/quorvel/api/search?" + query, port));
        const auto answer = http.read();
        if (!answer || answer->status != 200) return -1;
        const auto at = answer->body.find("\"total\":");
        return at == std::string::npos ? -1 : std::atoll(answer->body.c_str() + at + 8);
    } catch (const std::exception&) {
        return -1;
    }
}

// A child's exit status and the bytes it wrote (the kernel's count, work
// files included), polled so that its peak memory is read as it runs.
struct Run {
    int status = -1;
    double peakMiB = 0;
    std::uint64_t writtenBytes = 0;
};

Run waitWithUsage(pid_t pid) {
    Run r;
    int status = 0;
    struct rusage usage {};
    for (;;) {
        const double seen = bench::MemoryMiB(pid, "VmHWM");
        r.peakMiB = std::max(r.peakMiB, seen);
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid || done < 0) break;
        usleep(5000);
    }
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.writtenBytes = static_cast<std::uint64_t>(usage.ru_oublock) * 512;
    return r;
}

// A feed of changes: prices, stock (sales), commissions and titles of
// existing items (each title marked), new items (marked too), and ids to
// remove; what a search for the mark must then find.
struct Changes {
    fs::path feed, removals;
    std::string mark;
    long long marked = 0;
};

Changes writeChanges(const fs::path& work, const std::string& name, std::size_t count, std::uint64_t firstId,
                     std::size_t items, std::uint64_t seed) {
    Changes c;
    c.feed = work / (name + ".jsonl");
    c.removals = work / (name + ".remove");
    c.mark = "qvmark" + name + "q";  // no mark holds another
    std::mt19937_64 random(seed);
    std::ofstream feed(c.feed), removals(c.removals);
    const std::size_t removed = count / 10, added = count / 10, changed = count - removed - added;
    std::vector<std::uint64_t> ids;
    while (ids.size() < changed + removed) ids.push_back(firstId + random() % items);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::shuffle(ids.begin(), ids.end(), random);
    std::size_t k = 0;
    SampleCatalog::generate(changed + added, [&](CatalogItem&& item) {
        item.id = k < changed && k < ids.size() ? ids[k] : firstId + items + 1000000 * (seed % 1000) + k;
        item.title = c.mark + " " + item.title;
        item.priceFen += static_cast<std::int64_t>(random() % 1000);
        feed << ItemRecord(item) << "\n";
        ++c.marked;
        ++k;
    }, seed);
    for (std::size_t r = changed; r < ids.size(); ++r) removals << ids[r] << "\n";
    return c;
}

struct Applied {
    double servedMs = -1;  // from the command's start to a search that sees every change
    double toolMs = 0;
    Run run;
};

Applied applyUnderService(const fs::path& catalog, const Changes& c, int port) {
    Applied a;
    const std::string query = "k=" + bench::QueryMix::encode(c.mark) + "&size=1";
    const auto start = Clock::now();
    const pid_t tool = bench::Spawn({QUORVEL_CATALOG_TOOL, "update", c.feed.string(), "--remove", c.removals.string(),
                                     "--into", catalog.string()});
    std::thread waiting([&] {
        a.run = waitWithUsage(tool);
        a.toolMs = msSince(start);
    });
    while (msSince(start) < 120000) {
        if (servedTotal(port, query) == c.marked) {
            a.servedMs = msSince(start);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waiting.join();
    return a;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(at, v.size() - 1)];
}

// The mix in process on a and b, A B A B: each round's seconds for the whole mix.
void compareMix(const CatalogIndex& a, const CatalogIndex& b, std::size_t queries) {
    std::vector<SearchQuery> mix;
    for (const auto& q : bench::QueryMix::make(queries, bench::QueryMix::DefaultSeed, {})) mix.push_back(SearchRequest::parse(q.query));
    const auto once = [&](const CatalogIndex& index, std::vector<double>& each) {
        const auto start = Clock::now();
        for (const auto& q : mix) {
            const auto t = Clock::now();
            index.search(q);
            each.push_back(msSince(t));
        }
        return msSince(start) / 1000.0;
    };
    std::vector<double> eachA, eachB;
    once(a, eachA);  // warm both: the first pass reads the files
    once(b, eachB);
    eachA.clear();
    eachB.clear();
    double sumA = 0, sumB = 0;
    for (int round = 0; round < 2; ++round) {
        const double sa = once(a, eachA), sb = once(b, eachB);
        sumA += sa;
        sumB += sb;
        std::printf("  round %d: without pending %.2f s, with pending %.2f s (load %s)\n", round + 1, sa, sb, loadAverage().c_str());
    }
    std::printf("query mix (%zu queries, in process): without pending p50 %.2f p95 %.2f p99 %.2f ms; with pending "
                "p50 %.2f p95 %.2f p99 %.2f ms; time with/without %.3fx (target at most 1.1x)\n",
                mix.size(), percentile(eachA, 0.5), percentile(eachA, 0.95), percentile(eachA, 0.99),
                percentile(eachB, 0.5), percentile(eachB, 0.95), percentile(eachB, 0.99), sumB / sumA);
}

const char* const kUsage =
    "usage: update --catalog DIR [--changes N] [--runs R] [--pending N] [--updates U] [--queries Q] [--work DIR]\n"
    "Updates of N changed items (default 10000) to the catalog in DIR under a running quorvel-service: R runs\n"
    "(default 5) from the command's start to a search over HTTP that sees them, the bytes each wrote; the query\n"
    "mix (Q queries, default 2000) with N pending changes (default 100000) against none; the generations on the\n"
    "disk through U updates (default 20); the compaction's peak memory. DIR is changed: its updates are\n"
    "compacted into it at the end. The change feeds go to a new folder in DIR (default: the system's temporary\n"
    "folder), removed at the end.\n";

}  // namespace

int main(int argc, char* argv[]) {
    const bench::BenchOptions options(argc, argv, kUsage,
                                      {"--catalog", "--work", "--changes", "--runs", "--pending", "--updates", "--queries"});
    if (const auto status = options.exitStatus()) return *status;
    const fs::path catalog = options.value("--catalog");
    const std::size_t changes = options.count("--changes", 10000), runs = options.count("--runs", 5),
                      pending = options.count("--pending", 100000), updates = options.count("--updates", 20),
                      queries = options.count("--queries", 2000);
    // A folder of its own inside the one given: only what the benchmark made is removed.
    const bench::ScratchFolder scratch(options.has("--work") ? fs::path(options.value("--work")) : fs::temp_directory_path(),
                                       "quorvel-update-bench");
    const fs::path& work = scratch.path();
    if (catalog.empty() || !CatalogIndex::exists(catalog)) {
        std::cerr << "update: --catalog DIR names a catalog (quorvel-catalog sample --items N --into DIR makes one)\n";
        return 2;
    }
    // The catalog as it is, held open: the mix's "without" side, and its size.
    auto plain = CatalogIndex::open(catalog);
    if (plain->base()) {
        std::cerr << "update: the catalog holds updates already; quorvel-catalog compact it first\n";
        return 2;
    }
    const std::size_t items = plain->size();
    const std::uintmax_t catalogBytes = bytesIn(catalog / plain->generation());
    std::printf("catalog: %zu items, %.1f MiB; load average %s\n", items, catalogBytes / 1048576.0, loadAverage().c_str());

    const int port = bench::FreePort();
    const pid_t service = bench::Spawn({QUORVEL_SERVICE_TOOL, "--catalog", catalog.string(), "--listen",
                                        "127.0.0.1:" + std::to_string(port)});
    for (const auto start = Clock::now(); servedTotal(port, "k=&size=1") != static_cast<long long>(items);) {
        if (msSince(start) > 120000) {
            std::cerr << "update: the service did not answer\n";
            kill(service, SIGTERM);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // Changes searchable: runs of `changes` each, one after another (each carries the earlier ones).
    std::vector<double> served;
    double worstShare = 0;
    int most = 0, applied = 0;
    bool ok = true;
    const auto report = [&](const char* what, std::size_t n, const Applied& a) {
        const fs::path current = catalog / CatalogIndex::currentGeneration(catalog);
        const double share = 100.0 * static_cast<double>(a.run.writtenBytes) / static_cast<double>(catalogBytes);
        worstShare = std::max(worstShare, share);
        most = std::max(most, generationsOnDisk(catalog));
        std::printf("%s %d (%zu changes): searchable over HTTP after %.0f ms (tool %.0f ms, status %d); wrote %.1f MiB "
                    "(%.2f%% of the catalog), the update's generation %.1f MiB; generations on disk %d; load %s\n",
                    what, ++applied, n, a.servedMs, a.toolMs, a.run.status, a.run.writtenBytes / 1048576.0, share,
                    bytesIn(current) / 1048576.0, generationsOnDisk(catalog), loadAverage().c_str());
        ok = ok && a.run.status == 0 && a.servedMs >= 0;
    };
    for (std::size_t r = 0; r < runs; ++r) {
        const Changes c = writeChanges(work, "r" + std::to_string(r), changes, 10000001, items, 100 + r);
        const Applied a = applyUnderService(catalog, c, port);
        served.push_back(a.servedMs);
        report("update", changes, a);
    }
    std::printf("%zu changes searchable: p95 of %zu runs %.0f ms (target at most 5000 ms)\n", changes, runs,
                percentile(served, 0.95));

    // Pending changes against none: the query mix on both.
    {
        const Changes c = writeChanges(work, "pending", pending, 10000001, items, 7);
        report("update", pending, applyUnderService(catalog, c, port));
        const auto withPending = CatalogIndex::open(catalog, plain);
        std::printf("pending beside the catalog: %zu changed items, %zu of its items masked\n", withPending->ownItems(),
                    withPending->maskedOfBase().size());
        compareMix(*plain, *withPending, queries);
    }

    // More updates under the service, up to `updates` in all: the disk holds at most two generations.
    for (std::size_t u = static_cast<std::size_t>(applied); u < updates; ++u) {
        const Changes c = writeChanges(work, "u" + std::to_string(u), 1000, 10000001, items, 500 + u);
        report("update", 1000, applyUnderService(catalog, c, port));
    }

    // Compaction: its peak memory, then the service on the folded catalog.
    plain.reset();  // else its generation stays on the disk
    const auto start = Clock::now();
    const Run compacted = waitWithUsage(bench::Spawn({QUORVEL_CATALOG_TOOL, "compact", "--into", catalog.string()}));
    const double compactSeconds = msSince(start) / 1000.0;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    servedTotal(port, "k=&size=1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    servedTotal(port, "k=&size=1");
    std::printf("compaction: status %d in %.1f s, peak memory %.0f MiB (target at most 1536 MiB); generations on disk "
                "once served %d\n",
                compacted.status, compactSeconds, compacted.peakMiB, generationsOnDisk(catalog));
    std::printf("after %d updates and a compaction under the service: at most %d generations on the disk (target at "
                "most 2); load average %s\n",
                applied, most, loadAverage().c_str());
    kill(service, SIGTERM);
    bench::WaitFor(service);
    return ok && compacted.status == 0 && most <= 2 ? 0 : 1;
}
