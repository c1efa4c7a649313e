// Catalog search benchmark: a sample catalog written as a feed and imported
// by quorvel-catalog in its own process (its time and peak memory), each
// query kind run a few hundred times through the index with exact counts,
// beside the same queries as a plain scan over the same items in memory and
// the floor of the kind (the time to stream the columns it must read), then
// the standalone service on the catalog: its launch to the first answer
// (page cache warm, then dropped) and its memory after thousands of
// searches. Several sizes in one run print a table of the growth.
//   bench/search [--items N[,N...]] [--runs N]
//   bench/search --catalog DIR [--runs N]     a catalog as it is (no import, no scan)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <csignal>
#include <functional>
#include <thread>
#include <limits>
#include <sstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "catalog/CatalogColumns.h"
#include "CatalogFolder.h"
#include "catalog/CatalogIndex.h"
#include "ChildProcess.h"
#include "ColumnFloor.h"
#include "BenchOptions.h"
#include "catalog/CatalogWriter.h"
#include "catalog/FeedImporter.h"
#include "catalog/FeedParser.h"
#include "ItemRecord.h"
#include "PlainScan.h"
#include "QueryKinds.h"
#include "RawConnection.h"
#include "ResultsService.h"
#include "SearchApi.h"
#include "SuggestApi.h"
#include "catalog/SampleCatalog.h"
#include "SearchRequest.h"
#include "catalog/Utf8.h"

namespace fs = std::filesystem;
using namespace quorvel;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The vector is taken by copy so the caller's order is kept. The rank is p*size rounded down and
// capped at the last element. For example, 300 values at 0.95 give index 285.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Only regular files count, summed over every subfolder.
std::uint64_t folderBytes(const fs::path& dir) {
    std::uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) total += e.file_size();
    }
    return total;
}



// One set of results per catalog size. p95 and floors are indexed like QueryKinds(). A launch time
// of -1 means the service never answered. The Met flags start true and are narrowed by measure().
struct Figures {
    std::size_t items = 0;
    std::vector<double> p95, floors;
    double importRate = 0, writerMiB = 0, bytesPerItem = 0, launchMs = -1, coldLaunchMs = -1, serviceMiB = 0;
    bool kindsMet = true, importMet = true, sizeMet = true, serviceMet = true, otherMet = true;
};

// Launch to the first search answered, asking every 5 ms; -1 when it never answers.
double firstAnswerMs(Clock::time_point launched, int port, const std::string& query) {
    // The deadline is 20 s from launch. Exceptions, such as a refused connection before the
    // service listens, are swallowed so polling goes on.
    while (msSince(launched) < 20000) {
        try {
            quorvel::testing::RawConnection probe(port);
            probe.send(quorvel::testing::RawConnection::get("/soft/quorvel/api/search?" + query, port));
            if (const auto answer = probe.read(); answer && answer->status == 200) return msSince(launched);
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

// catalogGiven: measure that catalog as it is, without generating, importing
// or scanning (a fresh process, nothing else in its memory).
bool measure(std::size_t itemCount, int runs, Figures& f, const fs::path& catalogGiven = {}) {
    f.items = itemCount;
    std::random_device random;
    // The random suffix keeps runs apart. Cleanup removes this folder on every return path,
    // success or failure.
    const fs::path work = fs::temp_directory_path() / ("quorvel-bench-" + std::to_string(random()));
    fs::create_directories(work);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{work};

    std::vector<CatalogItem> items;
    // A given catalog is read in place, and items stays empty. That turns off the scan and its
    // ratio check below.
    const fs::path catalog = catalogGiven.empty() ? work / "catalog" : catalogGiven;
    double importSeconds = 0;
    if (catalogGiven.empty()) {
    std::cout << "Generating " << itemCount << " sample items and their feed ..." << std::endl;
    items.reserve(itemCount);
    {
        std::ofstream feed(work / "feed.jsonl");
        SampleCatalog::generate(itemCount, [&](CatalogItem&& item) {
            // Each feed line is the item's record JSON without the category and creditText fields.
            auto j = nlohmann::json::parse(ItemRecord(item));
            j.erase("category");
            j.erase("creditText");
            feed << j.dump() << '\n';
            items.push_back(std::move(item));
            // Progress is printed every million items.
            if (items.size() % 1000000 == 0) std::cout << "  " << items.size() << std::endl;
        });
    }

    std::cout << "Importing the feed with quorvel-catalog ..." << std::endl;
    const auto importStart = Clock::now();
    // The importer runs as its own process, so its time and peak memory are its own. WaitFor
    // reports the exit status and peak MiB.
    const pid_t importer = bench::Spawn({QUORVEL_CATALOG_TOOL, "import", (work / "feed.jsonl").string(), "--into",
                                         (work / "catalog").string()});
    const bench::Ended imported = bench::WaitFor(importer);
    importSeconds = msSince(importStart) / 1000.0;
    // A negative pid means the spawn itself failed.
    if (importer < 0 || imported.status != 0) {
        std::cerr << "the import failed\n";
        return false;
    }
    fs::remove(work / "feed.jsonl");
    // For example, 1,000,000 items imported in 12.5 s give 80,000 items/s.
    f.importRate = static_cast<double>(itemCount) / importSeconds;
    f.writerMiB = imported.peakMiB;
    }
    // In process: released before the service runs, so that its pages can leave the page cache.
    bool allMet = true;
    const std::vector<bench::Kind> kinds = bench::QueryKinds();
    {
    const auto index = CatalogIndex::open(catalog);
    // The index's own size replaces the requested count, so a given catalog (passed as 0) reports
    // its real size.
    f.items = itemCount = index->size();
    std::string generation;
    // The current generation's name is read from CurrentFile, and its columns file is opened for
    // the floor estimates.
    std::ifstream(catalog / CatalogFolder::CurrentFile) >> generation;
    const CatalogColumns columns = CatalogColumns::open(catalog / generation / CatalogFolder::ColumnsFile);
    // The scans first, every kind, each checking that the index answers the
    // same; then the items are let go, so that the index is measured in a
    // process the size of a service's, not one holding the catalog twice.
    std::vector<std::vector<double>> scanTimes(kinds.size());
    {
        const testing::PlainScan scan(items);
        // One scan run for every 15 index runs, with at least 8. For example, 300 runs give 20 and
        // 60 runs give 8. There are none when no items are in memory.
        const int scanRuns = items.empty() ? 0 : std::max(8, runs / 15);
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            for (int r = 0; r < scanRuns; ++r) {
                // Queries cycle through the kind's list by run number.
                const SearchQuery q = SearchRequest::parse(kinds[k].queries[static_cast<std::size_t>(r) % kinds[k].queries.size()]);
                const auto t = Clock::now();
                const auto [total, ids] = scan.run(q);
                scanTimes[k].push_back(msSince(t));
                const SearchResult result = index->search(q);
                std::vector<std::uint64_t> indexIds;
                // Each result item is JSON, and its "id" is compared with the scan's ids in order,
                // so both the set and the ranking must agree.
                for (const auto& item : result.items) indexIds.push_back(nlohmann::json::parse(item)["id"]);
                if (total != result.total || ids != indexIds) {
                    std::cerr << "MISMATCH for " << kinds[k].name << ": scan " << total << ", index " << result.total << "\n";
                    // Any disagreement ends measure() with false, and main exits with status 1.
                    return false;
                }
            }
        }
    }
    // Swapping with an empty vector releases the capacity. malloc_trim then hands freed heap back
    // to the system, so the process size reflects the index alone.
    std::vector<CatalogItem>().swap(items);
#ifdef __GLIBC__
    malloc_trim(0);
#endif

    ResultsService service{SearchApi(index)};
    // Port 0 lets the system pick a free port, and start() returns the one bound.
    const int port = service.start("127.0.0.1", 0);

    std::printf("\n%-52s %9s %9s %9s %9s %9s %9s %7s %9s %9s %6s %9s %6s\n", "query kind (exact counts)", "idx p50",
                "idx p95", "http p50", "http p95", "scan p50", "scan p95", "ratio", "matches", "+counts95", "x", "floor",
                "/floor");
    for (const auto& kind : kinds) {
        std::vector<double> indexMs;
        std::uint64_t matches = 0;
        // Matches are summed over runs and later divided by runs to print the average per query.
        for (int r = 0; r < runs; ++r) {
            const SearchQuery q = SearchRequest::parse(kind.queries[static_cast<std::size_t>(r) % kind.queries.size()]);
            const auto t = Clock::now();
            const SearchResult result = index->search(q);
            indexMs.push_back(msSince(t));
            matches += result.total;
        }
        std::vector<double> countsMs;
        // The same queries again with counts on, timed separately for the +counts95 column.
        for (int r = 0; r < runs; ++r) {
            SearchQuery q = SearchRequest::parse(kind.queries[static_cast<std::size_t>(r) % kind.queries.size()]);
            q.counts = true;
            const auto t = Clock::now();
            index->search(q);
            countsMs.push_back(msSince(t));
        }
        std::vector<double> httpMs;
        // A connection of its own: the service closes one left idle while the scans ran, as browsers expect.
        quorvel::testing::RawConnection http(port);
        for (int r = 0; r < runs; ++r) {
            // HTTP requests ask for page 1 with 20 items, whatever paging the kind's query string
            // carries.
            const std::string target = "/soft/quorvel/api/search?" + kind.queries[static_cast<std::size_t>(r) % kind.queries.size()] + "&page=1&size=20";
            const auto t = Clock::now();
            http.send(quorvel::testing::RawConnection::get(target, port));
            const auto answer = http.read();
            httpMs.push_back(msSince(t));
            if (!answer || answer->status != 200) {
                std::cerr << "HTTP request failed for " << kind.name << "\n";
                return false;
            }
        }
        // The pointer difference gives this kind's position in kinds, the same index scanTimes was
        // filled with.
        const std::vector<double>& scanMs = scanTimes[static_cast<std::size_t>(&kind - kinds.data())];
        const double p50 = percentile(indexMs, 0.5), p95 = percentile(indexMs, 0.95);
        const double s50 = scanMs.empty() ? 0 : percentile(scanMs, 0.5), s95 = scanMs.empty() ? 0 : percentile(scanMs, 0.95);
        const double h50 = percentile(httpMs, 0.5), h95 = percentile(httpMs, 0.95);
        const double c95 = percentile(countsMs, 0.95);
        // With no scan, s95 is 0 and the ratio 0. The items.empty() check below keeps that case
        // from failing the target.
        const double ratio = s95 / p95;
        double floor = 0;
        // The kind's floor is the slowest floor among its queries.
        for (const auto& query : kind.queries) floor = std::max(floor, bench::FloorMs(columns, SearchRequest::parse(query)));
        f.p95.push_back(p95);
        f.floors.push_back(floor);
        // 5 ms, or within twice the floor where streaming its columns alone takes longer.
        f.kindsMet = f.kindsMet && (p95 <= 5.0 || p95 <= 2.0 * floor);
        // This combines three targets: at least 5x faster than the scan, HTTP p95 within 1 ms of
        // in-process p95, and counts p95 within 1.5x.
        allMet = allMet && (items.empty() || ratio >= 5.0) && h95 <= p95 + 1.0 && c95 <= 1.5 * p95;
        std::printf("%-52s %7.2fms %7.2fms %7.2fms %7.2fms %7.2fms %7.2fms %6.1fx %9llu %7.2fms %5.2fx %7.2fms %5.2fx\n",
                    kind.name, p50, p95, h50, h95, s50, s95, ratio,
                    static_cast<unsigned long long>(matches / static_cast<std::uint64_t>(runs)), c95, c95 / p95, floor,
                    p95 / floor);
    }
    // Suggestions: the endpoint's own work for what a user types, a character at a time.
    {
        const SuggestApi suggest(index);
        // Times runs calls, cycling through the typed prefixes, each percent-encoded as q=.
        const auto time = [&](const std::vector<std::string>& typed) {
            std::vector<double> suggestMs;
            for (int r = 0; r < runs; ++r) {
                const auto t = Clock::now();
                suggest("q=" + bench::encode(typed[static_cast<std::size_t>(r) % typed.size()]));
                suggestMs.push_back(msSince(t));
            }
            return suggestMs;
        };
        const std::vector<double> suggestMs = time({"连", "连衣", "手", "手机", "热", "包", "新款", "i", "ip", "防", "零食", "电"});
        const double s95 = percentile(suggestMs, 0.95);
        // Pinyin typed a letter at a time: syllables, initials and mixes.
        const std::vector<double> pinyinMs = time({"li", "lian", "lianyi", "lianyiq", "ly", "lyq", "sh", "shouj", "sj", "re", "xk", "xinkuan"});
        const double p95Pinyin = percentile(pinyinMs, 0.95);
        allMet = allMet && s95 <= 5.0 && p95Pinyin <= 5.0;
        std::printf("\nsuggestions (in process, a character typed at a time): p50 %.2f ms, p95 %.2f ms (target p95 <= 5 ms)\n",
                    percentile(suggestMs, 0.5), s95);
        std::printf("suggestions for pinyin (in process, a letter typed at a time): p50 %.2f ms, p95 %.2f ms\n",
                    percentile(pinyinMs, 0.5), p95Pinyin);
    }
    }
    // Dividing by at least 1 keeps an empty catalog from dividing by zero.
    f.bytesPerItem = static_cast<double>(folderBytes(catalog)) / static_cast<double>(std::max<std::size_t>(itemCount, 1));
    // Without an import there is nothing to judge, so the target counts as met.
    f.importMet = catalogGiven.empty() ? f.importRate >= 60000 && f.writerMiB <= 1536 : true;
    f.sizeMet = f.bytesPerItem <= 250;
    if (catalogGiven.empty()) {
        std::printf("\nimport (quorvel-catalog, feed to catalog): %zu items in %.1f s = %.0f items/s, peak memory %.0f MiB\n",
                    itemCount, importSeconds, f.importRate, f.writerMiB);
    }
    std::printf("catalog size: %.1f MiB on disk, %.0f bytes an item\n",
                static_cast<double>(folderBytes(catalog)) / 1048576.0, f.bytesPerItem);

    // The standalone service on the catalog, warm then cold.
    const std::vector<std::string> serviceArgs{QUORVEL_SERVICE_TOOL, "--catalog", catalog.string(), "--listen"};
    const auto startService = [&](int at) {
        std::vector<std::string> args = serviceArgs;
        args.push_back("127.0.0.1:" + std::to_string(at));
        return bench::Spawn(args);
    };
    {
        const int at = bench::FreePort();
        const auto launched = Clock::now();
        const pid_t pid = startService(at);
        f.launchMs = firstAnswerMs(launched, at, kinds[0].queries[0]);
        int searches = 0;
        if (f.launchMs >= 0) {
            quorvel::testing::RawConnection client(at);
            // One connection sends up to 3000 searches. The kind cycles with each search, and the
            // query advances every 4 searches. For example, search 37 uses kind 37 mod the kind
            // count and query 9 mod that kind's list size. A failed read stops early.
            for (; searches < 3000; ++searches) {
                const auto& kind = kinds[static_cast<std::size_t>(searches) % kinds.size()];
                const auto& q = kind.queries[static_cast<std::size_t>(searches / 4) % kind.queries.size()];
                client.send(quorvel::testing::RawConnection::get("/soft/quorvel/api/search?" + q + "&page=1&size=20", at));
                if (!client.read()) break;
            }
        }
        // Resident memory is read after the searches and before SIGTERM, so it covers a service
        // that has answered them.
        f.serviceMiB = bench::ResidentMiB(pid);
        kill(pid, SIGTERM);
        bench::WaitFor(pid);
        std::printf("service: launch to first answer %.0f ms (page cache warm); resident %.0f MiB after %d searches\n",
                    f.launchMs, f.serviceMiB, searches);
    }
    {
        // The catalog's pages are dropped first, so this launch reads from disk. Only its launch
        // time is taken.
        bench::DropFromPageCache(catalog);
        const int at = bench::FreePort();
        const auto launched = Clock::now();
        const pid_t pid = startService(at);
        f.coldLaunchMs = firstAnswerMs(launched, at, kinds[0].queries[0]);
        kill(pid, SIGTERM);
        bench::WaitFor(pid);
        std::printf("service: launch to first answer %.0f ms with the catalog dropped from the page cache\n", f.coldLaunchMs);
    }
    // Only the warm launch and the warm service's memory decide this target. The cold launch is
    // reported but not judged.
    f.serviceMet = f.launchMs >= 0 && f.launchMs <= 1000 && f.serviceMiB <= 1024;
    f.otherMet = allMet;
    const auto said = [](bool met) { return met ? "met" : "NOT met"; };
    std::printf("targets: every kind p95 <= 5 ms or <= 2x its floor: %s; import >= 60,000 items/s in <= 1.5 GiB: %s;"
                " <= 250 bytes an item: %s; launch to first answer <= 1 s (warm) and service <= 1 GiB: %s;"
                " >= 5x the scan, http p95 <= idx p95 + 1 ms, counts p95 <= 1.5x, suggestions p95 <= 5 ms: %s\n",
                said(f.kindsMet), catalogGiven.empty() ? said(f.importMet) : "not measured", said(f.sizeMet),
                said(f.serviceMet), said(f.otherMet));
    std::printf("%s\n", bench::LoadAverage().c_str());
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    const bench::BenchOptions options(argc, argv,
        "usage: search [--items N[,N...]] [--runs N]     sample catalogs of N items (default 1000000), imported\n"
        "       search --catalog DIR [--runs N]          a catalog as it is (no import, no scan)\n"
        "Each query kind in process, over HTTP and as a plain scan, beside its floor; the import, the catalog's\n"
        "size and the standalone service's launch and memory. --runs: searches a kind (default 300).\n",
        {"--items", "--catalog", "--runs"});
    // A set exit status, for a usage error or a help request, ends the program with that status.
    if (const auto status = options.exitStatus()) return *status;
    std::vector<std::size_t> sizes;
    const fs::path catalog = options.value("--catalog");
    int runs = 300;
    try {
        // Sizes are comma-separated. An absent --items yields an empty string and no sizes. stoul
        // and stoi throw on text that does not start with a number, which is caught below.
        std::stringstream list(options.value("--items"));
        for (std::string n; std::getline(list, n, ',');) sizes.push_back(std::stoul(n));
        if (options.has("--runs")) runs = std::stoi(options.value("--runs"));
    } catch (const std::exception&) {
        std::fprintf(stderr, "search: --items takes whole numbers separated by commas and --runs a whole number\n");
        return 2;
    }
    // A size of 0 is refused here because 0 is reserved internally for a given catalog.
    if (runs < 1 || std::find(sizes.begin(), sizes.end(), 0) != sizes.end()) {
        std::fprintf(stderr, "search: --items and --runs take numbers from 1 up\n");
        return 2;
    }
    std::printf("%s\n", bench::LoadAverage().c_str());
    // A given catalog replaces any --items list with a single pass, and measure() reads the real
    // size from the index.
    if (!catalog.empty()) sizes = {0};
    // With no --items, one catalog of a million items is measured.
    if (sizes.empty()) sizes.push_back(1000000);
    std::vector<Figures> all;
    for (const std::size_t n : sizes) {
        Figures f;
        // The first size that fails stops the run, and later sizes are not measured.
        if (!measure(n, runs, f, catalog)) return 1;
        all.push_back(f);
        std::cout << std::endl;
    }
    const std::vector<bench::Kind> kinds = bench::QueryKinds();
    std::printf("\n%-44s", "growth");
    for (const auto& f : all) std::printf(" %14zu", f.items);
    std::printf("\n");
    // Prints one table row: a name, then value(f) for each size in format, in the order the sizes
    // were measured.
    const auto row = [&](const std::string& name, auto value, const char* format) {
        std::printf("%-44s", name.c_str());
        for (const auto& f : all) std::printf(format, value(f));
        std::printf("\n");
    };
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        row(std::string("p95 ms: ") + kinds[k].name, [k](const Figures& f) { return f.p95[k]; }, " %14.2f");
        row("  floor ms", [k](const Figures& f) { return f.floors[k]; }, " %14.2f");
    }
    row("import items/s", [](const Figures& f) { return f.importRate; }, " %14.0f");
    row("import peak MiB", [](const Figures& f) { return f.writerMiB; }, " %14.0f");
    row("catalog bytes an item", [](const Figures& f) { return f.bytesPerItem; }, " %14.0f");
    row("service launch to first answer ms (warm)", [](const Figures& f) { return f.launchMs; }, " %14.0f");
    row("service launch to first answer ms (cold)", [](const Figures& f) { return f.coldLaunchMs; }, " %14.0f");
    row("service resident MiB after 3,000 searches", [](const Figures& f) { return f.serviceMiB; }, " %14.0f");
    const auto yes = [](bool met) { return met ? "yes" : "NO"; };
    row("each kind <= 5 ms or <= 2x its floor", [&](const Figures& f) { return yes(f.kindsMet); }, " %14s");
    // When a catalog was given, importRate stays 0, so the import column shows "-" instead of a
    // verdict.
    row("import >= 60,000 items/s in <= 1.5 GiB", [&](const Figures& f) { return f.importRate > 0 ? yes(f.importMet) : "-"; },
        " %14s");
    row("<= 250 bytes an item", [&](const Figures& f) { return yes(f.sizeMet); }, " %14s");
    row("launch <= 1 s, service <= 1 GiB", [&](const Figures& f) { return yes(f.serviceMet); }, " %14s");
    row("scan, http, counts, suggestions targets", [&](const Figures& f) { return yes(f.otherMet); }, " %14s");
    return 0;
}
