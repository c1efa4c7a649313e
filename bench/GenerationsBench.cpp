// The disk under a running service through repeated imports: the catalog
// tool writes a new generation again and again into the folder a
// quorvel-service process serves, and after each the generations on the
// disk are counted once a search over HTTP sees the new catalog.
// With --updates every second step is an update of one new item instead
// of an import, as a catalog that lives sees both.
//   generations [--items N] [--imports K] [--updates] [--work DIR]
#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "BenchOptions.h"
#include "ChildProcess.h"
#include "ScratchFolder.h"
#include "RawConnection.h"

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

struct OnDisk {
    int generations = 0;
    std::uintmax_t bytes = 0;
};

OnDisk onDisk(const fs::path& dir) {
    OnDisk d;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().filename().string().rfind("gen-", 0) != 0) continue;
        ++d.generations;
        for (const auto& file : fs::recursive_directory_iterator(entry.path(), ec)) {
            if (file.is_regular_file(ec)) d.bytes += file.file_size(ec);
        }
    }
    return d;
}

// The total a search for everything finds, or -1 when the service does not answer.
long long servedTotal(int port) {
    try {
        testing::RawConnection http(port);
        http.send(testing::RawConnection::get("/soft/quorvel/api/search?k=&size=1", port));
        const auto answer = http.read();
        if (!answer || answer->status != 200) return -1;
        const auto at = answer->body.find("\"total\":");
        return at == std::string::npos ? -1 : std::atoll(answer->body.c_str() + at + 8);
    } catch (const std::exception&) {
        return -1;
    }
}

bool waitForTotal(int port, long long total, double timeoutMs) {
    const auto start = Clock::now();
    while (msSince(start) < timeoutMs) {
        if (servedTotal(port) == total) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

const char* const kUsage =
    "usage: generations [--items N] [--imports K] [--updates] [--work DIR]\n"
    "K imports (default 20) of a sample catalog of N items (default 200000) into the folder a running\n"
    "quorvel-service serves, the generations on the disk counted after each; with --updates every second\n"
    "of the K is an update of one new item instead. The catalog goes to a new folder in DIR (default: the\n"
    "system's temporary folder), removed at the end.\n";

}  // namespace

int main(int argc, char* argv[]) {
    const bench::BenchOptions options(argc, argv, kUsage, {"--items", "--imports", "--work"}, {"--updates"});
    if (const auto status = options.exitStatus()) return *status;
    const std::size_t items = options.count("--items", 200000), imports = options.count("--imports", 20);
    // A folder of its own inside the one given: only what the benchmark made is removed.
    const bench::ScratchFolder scratch(options.has("--work") ? fs::path(options.value("--work")) : fs::temp_directory_path(),
                                       "quorvel-generations-bench");
    const fs::path& work = scratch.path();
    const fs::path catalog = work / "catalog";
    const auto sample = [&](std::size_t count) {
        return bench::WaitFor(bench::Spawn({QUORVEL_CATALOG_TOOL, "sample", "--items", std::to_string(count), "--into",
                                            catalog.string()}))
            .status;
    };
    // An update of one new item: the served total grows by one.
    const auto update = [&](std::size_t k) {
        const fs::path feed = work / "change.jsonl";
        std::ofstream(feed) << "{\"id\": " << 900000000 + k << ", \"title\": \"新品 " << k
                            << "\", \"cid\": \"16\", \"price\": 12900, \"province\": \"浙江\", \"city\": \"杭州\", "
                               "\"seller\": \"s\", \"credit\": \"1heart\", \"sales\": 0, \"commission\": 0, \"services\": []}\n";
        return bench::WaitFor(bench::Spawn({QUORVEL_CATALOG_TOOL, "update", feed.string(), "--into", catalog.string()})).status;
    };
    if (sample(items) != 0) {
        std::cerr << "generations: the first catalog could not be written\n";
        return 1;
    }
    const int port = bench::FreePort();
    const pid_t service = bench::Spawn({QUORVEL_SERVICE_TOOL, "--catalog", catalog.string(), "--listen",
                                        "127.0.0.1:" + std::to_string(port)});
    if (!waitForTotal(port, static_cast<long long>(items), 60000)) {
        std::cerr << "generations: the service did not answer\n";
        return 1;
    }
    std::cout << "load average before: " << loadAverage() << "\n";
    // Once served, the disk holds what the service reads; right after a
    // write it also holds the new generation the service has not moved to
    // yet (beside an update's base, while that update is what it serves).
    int most = 0, mostRightAfter = 0;
    double slowestMs = 0;
    long long total = static_cast<long long>(items);
    for (std::size_t k = 1; k <= imports; ++k) {
        const bool isUpdate = options.has("--updates") && k % 2 == 0;
        // An import writes a total of its own, to see the service move.
        const long long count = isUpdate ? total + 1 : static_cast<long long>(items + k);
        const auto start = Clock::now();
        if ((isUpdate ? update(k) : sample(items + k)) != 0) {
            std::cerr << "generations: " << (isUpdate ? "update " : "import ") << k << " failed\n";
            return 1;
        }
        total = count;
        const OnDisk right = onDisk(catalog);
        const bool moved = waitForTotal(port, count, 30000);
        const double servedMs = msSince(start);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the old generation's last search has ended
        const OnDisk after = onDisk(catalog);
        most = std::max(most, after.generations);
        mostRightAfter = std::max(mostRightAfter, right.generations);
        slowestMs = std::max(slowestMs, servedMs);
        std::cout << (isUpdate ? "update " : "import ") << k << ": served after " << static_cast<long long>(servedMs) << " ms"
                  << (moved ? "" : " (never seen)") << "; generations on disk right after it " << right.generations
                  << ", once served " << after.generations << " (" << after.bytes / (1024 * 1024) << " MiB)\n";
    }
    kill(service, SIGTERM);
    bench::WaitFor(service);
    std::cout << "items " << items << ", " << (options.has("--updates") ? "imports and updates " : "imports ") << imports << ": at most " << most
              << " generations on the disk once served (target: at most 2), " << mostRightAfter
              << " right after a write; load average after: " << loadAverage() << "\n";
    return most <= 2 ? 0 : 1;
}
