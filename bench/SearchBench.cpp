// Catalog search benchmark: a 1,000,000-item sample catalog imported through
// the feed path, each query kind run a few hundred times through the index
// with exact counts, and the same queries as a plain scan over the same items
// in memory, in the same run.
//   bench/search [--items N] [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CatalogIndex.h"
#include "CatalogWriter.h"
#include "FeedImporter.h"
#include "FeedParser.h"
#include "ItemRecord.h"
#include "QueryKinds.h"
#include "RawConnection.h"
#include "ResultsService.h"
#include "SearchApi.h"
#include "SuggestApi.h"
#include "SampleCatalog.h"
#include "SearchRequest.h"
#include "Utf8.h"

namespace fs = std::filesystem;
using namespace quorvel;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The plain scan: every item tested in turn, then the best sorted out.
struct Scan {
    const std::vector<CatalogItem>& items;
    std::vector<std::string> lowered;

    explicit Scan(const std::vector<CatalogItem>& all) : items(all) {
        lowered.reserve(all.size());
        for (const auto& item : all) lowered.push_back(LowerAscii(item.title));
    }

    static std::int64_t key(const CatalogItem& item, SortOrder order) {
        switch (order) {
        case SortOrder::CommissionDesc: return -item.commission;
        case SortOrder::PriceAsc: return item.priceFen;
        case SortOrder::PriceDesc: return -item.priceFen;
        case SortOrder::CreditDesc: return -item.creditIndex;
        case SortOrder::SalesDesc: return -item.sales;
        }
        return 0;
    }

    std::pair<std::uint64_t, std::vector<std::uint64_t>> run(const SearchQuery& q) const {
        std::vector<std::string> words;
        for (const auto& w : q.words) words.push_back(LowerAscii(w));
        std::vector<std::pair<std::int64_t, std::uint64_t>> hits;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const CatalogItem& it = items[i];
            if (!q.categoryIds.empty() &&
                std::find(q.categoryIds.begin(), q.categoryIds.end(), it.categoryId) == q.categoryIds.end()) {
                continue;
            }
            if (it.priceFen < q.priceFromFen || it.priceFen > q.priceToFen) continue;
            if (it.creditIndex < q.creditFrom || it.creditIndex > q.creditTo) continue;
            if ((it.services & q.services) != q.services) continue;
            if (!q.places.empty() && std::none_of(q.places.begin(), q.places.end(), [&](const std::string& p) {
                    return p == it.province || p == it.city;
                })) {
                continue;
            }
            if (std::any_of(words.begin(), words.end(), [&](const std::string& w) {
                    return lowered[i].find(w) == std::string::npos;
                })) {
                continue;
            }
            hits.emplace_back(key(it, q.sort), it.id);
        }
        const std::size_t keep = std::min(hits.size(), static_cast<std::size_t>(q.page * q.size));
        std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(keep), hits.end());
        std::vector<std::uint64_t> ids;
        for (std::size_t k = static_cast<std::size_t>((q.page - 1) * q.size); k < keep; ++k) ids.push_back(hits[k].second);
        return {hits.size(), ids};
    }
};

std::uint64_t folderBytes(const fs::path& dir) {
    std::uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) total += e.file_size();
    }
    return total;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::size_t itemCount = 1000000;
    int runs = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--items") itemCount = std::stoul(argv[i + 1]);
        else if (arg == "--runs") runs = std::stoi(argv[i + 1]);
    }
    std::random_device random;
    const fs::path work = fs::temp_directory_path() / ("quorvel-bench-" + std::to_string(random()));
    fs::create_directories(work);

    std::cout << "Generating " << itemCount << " sample items ..." << std::endl;
    const std::vector<CatalogItem> items = SampleCatalog::generate(itemCount);
    {
        std::ofstream feed(work / "feed.jsonl");
        for (const auto& item : items) {
            auto j = nlohmann::json::parse(ItemRecord(item));
            j.erase("category");
            j.erase("creditText");
            feed << j.dump() << '\n';
        }
    }

    std::cout << "Importing the feed ..." << std::endl;
    const auto importStart = Clock::now();
    {
        std::ifstream feed(work / "feed.jsonl");
        FeedImporter::Summary summary;
        CatalogWriter::write(work / "catalog", FeedImporter::read(feed, summary));
    }
    const double importSeconds = msSince(importStart) / 1000.0;
    const auto index = CatalogIndex::open(work / "catalog");
    const Scan scan(items);

    const std::vector<bench::Kind> kinds = bench::QueryKinds();

    ResultsService service{SearchApi(index)};
    const int port = service.start("127.0.0.1", 0);
    quorvel::testing::RawConnection http(port);

    std::printf("\n%-52s %9s %9s %9s %9s %9s %9s %7s %9s %9s %6s\n", "query kind (exact counts)", "idx p50", "idx p95",
                "http p50", "http p95", "scan p50", "scan p95", "ratio", "matches", "+counts95", "x");
    bool allMet = true;
    for (const auto& kind : kinds) {
        std::vector<double> indexMs, scanMs;
        std::uint64_t matches = 0;
        for (int r = 0; r < runs; ++r) {
            const SearchQuery q = SearchRequest::parse(kind.queries[static_cast<std::size_t>(r) % kind.queries.size()]);
            const auto t = Clock::now();
            const SearchResult result = index->search(q);
            indexMs.push_back(msSince(t));
            matches += result.total;
        }
        std::vector<double> countsMs;
        for (int r = 0; r < runs; ++r) {
            SearchQuery q = SearchRequest::parse(kind.queries[static_cast<std::size_t>(r) % kind.queries.size()]);
            q.counts = true;
            const auto t = Clock::now();
            index->search(q);
            countsMs.push_back(msSince(t));
        }
        std::vector<double> httpMs;
        for (int r = 0; r < runs; ++r) {
            const std::string target = "/soft/quorvel/api/search?" + kind.queries[static_cast<std::size_t>(r) % kind.queries.size()] + "&page=1&size=20";
            const auto t = Clock::now();
            http.send(quorvel::testing::RawConnection::get(target, port));
            const auto answer = http.read();
            httpMs.push_back(msSince(t));
            if (!answer || answer->status != 200) {
                std::cerr << "HTTP request failed for " << kind.name << "\n";
                return 1;
            }
        }
        const int scanRuns = std::max(8, runs / 15);
        for (int r = 0; r < scanRuns; ++r) {
            const SearchQuery q = SearchRequest::parse(kind.queries[static_cast<std::size_t>(r) % kind.queries.size()]);
            const auto t = Clock::now();
            const auto [total, ids] = scan.run(q);
            scanMs.push_back(msSince(t));
            // The index must answer what the scan answers.
            const SearchResult result = index->search(q);
            std::vector<std::uint64_t> indexIds;
            for (const auto& item : result.items) indexIds.push_back(nlohmann::json::parse(item)["id"]);
            if (total != result.total || ids != indexIds) {
                std::cerr << "MISMATCH for " << kind.name << ": scan " << total << ", index " << result.total << "\n";
                return 1;
            }
        }
        const double p50 = percentile(indexMs, 0.5), p95 = percentile(indexMs, 0.95);
        const double s50 = percentile(scanMs, 0.5), s95 = percentile(scanMs, 0.95);
        const double h50 = percentile(httpMs, 0.5), h95 = percentile(httpMs, 0.95);
        const double c95 = percentile(countsMs, 0.95);
        const double ratio = s95 / p95;
        allMet = allMet && p95 <= 5.0 && ratio >= 5.0 && h95 <= p95 + 1.0 && c95 <= 1.5 * p95;
        std::printf("%-52s %7.2fms %7.2fms %7.2fms %7.2fms %7.2fms %7.2fms %6.1fx %9llu %7.2fms %5.2fx\n", kind.name, p50,
                    p95, h50, h95, s50, s95, ratio,
                    static_cast<unsigned long long>(matches / static_cast<std::uint64_t>(runs)), c95, c95 / p95);
    }
    // Suggestions: the endpoint's own work for what a user types, a character at a time.
    {
        const SuggestApi suggest(index);
        const std::vector<std::string> typed{"连", "连衣", "手", "手机", "热", "包", "新款", "i", "ip", "防", "零食", "电"};
        std::vector<double> suggestMs;
        for (int r = 0; r < runs; ++r) {
            const auto t = Clock::now();
            suggest("q=" + bench::encode(typed[static_cast<std::size_t>(r) % typed.size()]));
            suggestMs.push_back(msSince(t));
        }
        const double s95 = percentile(suggestMs, 0.95);
        allMet = allMet && s95 <= 5.0;
        std::printf("\nsuggestions (in process, a character typed at a time): p50 %.2f ms, p95 %.2f ms (target p95 <= 5 ms)\n",
                    percentile(suggestMs, 0.5), s95);
    }
    const double rate = static_cast<double>(itemCount) / importSeconds;
    allMet = allMet && rate >= 20000;
    std::printf("\nimport: %zu items in %.1f s = %.0f items/s (feed parse + index + columns)\n", itemCount,
                importSeconds, rate);
    std::printf("catalog size: %.1f MiB on disk\n", static_cast<double>(folderBytes(work / "catalog")) / 1048576.0);
    std::printf("targets (p95 <= 5 ms, >= 5x the scan, http p95 <= idx p95 + 1 ms, counts p95 <= 1.5x, suggestions p95 <= 5 ms,"
                " >= 20,000 items/s): %s\n",
                allMet ? "met" : "NOT met");
    fs::remove_all(work);
    return 0;
}
