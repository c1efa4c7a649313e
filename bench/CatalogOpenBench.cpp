// How long a catalog takes to open, every file of its generation checked:
// the checksums the manifest holds (every file of the Xapian index and the
// words, hashed whole as GenerationManifest::verify does), then the whole
// open (manifest, columns checksum, records, dense bitmaps, the index opened
// once), and what a service adds before its first search (the search
// tables and kept words, CatalogIndex::prepareSearches). A catalog of an
// older format has no manifest: its files are hashed all the same, and the
// whole open is not measured.
// Warm: the files in the page cache, as after an import or on a second
// start; cold: the generation's pages dropped from the cache first
// (posix_fadvise), as on a first start after a reboot.
//
//   catalog-open DIR [RUNS]    a catalog folder (quorvel-catalog sample --items N --into DIR)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <xxhash.h>

#include "CatalogFolder.h"
#include "MappedFile.h"
#include "catalog/CatalogError.h"
#include "catalog/CatalogIndex.h"

namespace fs = std::filesystem;
using namespace quorvel;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void dropFromCache(const fs::path& generation) {
    for (const auto& entry : fs::recursive_directory_iterator(generation)) {
        if (!entry.is_regular_file()) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY);
        if (fd < 0) continue;
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

std::uint64_t bytesOf(const fs::path& generation) {
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(generation)) {
        if (entry.is_regular_file()) total += entry.file_size();
    }
    return total;
}

// What the manifest checks: the index's files but its lock, and the words.
std::vector<fs::path> checkedFiles(const fs::path& generation) {
    std::vector<fs::path> files{generation / CatalogFolder::WordsFile};
    for (const auto& entry : fs::directory_iterator(generation / CatalogFolder::IndexFolder)) {
        if (entry.is_regular_file() && entry.path().filename() != "flintlock") files.push_back(entry.path());
    }
    return files;
}

std::uint64_t hashAll(const std::vector<fs::path>& files) {
    std::uint64_t all = 0;
    for (const auto& file : files) {
        const MappedFile mapped(file);
        all ^= XXH3_64bits(mapped.data(), mapped.size());
    }
    return all;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const char* const usage = "usage: catalog-open DIR [RUNS]\n"
                              "The catalog in DIR opened RUNS times (default 7), warm and with its files dropped from the\n"
                              "page cache: the whole open beside the hash of each file it checks.\n";
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf("%s", usage);
        return 0;
    }
    if (argc < 2 || argc > 3 || argv[1][0] == '-' || (argc > 2 && std::atoi(argv[2]) < 1)) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    if (!CatalogIndex::exists(argv[1])) {
        std::fprintf(stderr, "catalog-open: %s holds no catalog\n", argv[1]);
        return 2;
    }
    const fs::path dir = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const fs::path generation = dir / CatalogIndex::currentGeneration(dir);
    const std::vector<fs::path> files = checkedFiles(generation);
    std::uint64_t checked = 0;
    for (const auto& f : files) checked += fs::file_size(f);
    bool opens = true;
    try {
        CatalogIndex::open(dir);
    } catch (const CatalogError& e) {
        std::printf("the whole open is not measured: %s\n", e.what());
        opens = false;
    }

    // The column file's own checksum, hashed at open since format 3: the yardstick.
    const std::vector<fs::path> columnsFile{generation / CatalogFolder::ColumnsFile};
    std::vector<double> columnsWarm, columnsCold, hashWarm, openWarm, hashCold, openCold, readyWarm, readyCold;
    std::size_t items = 0;
    volatile std::uint64_t sink = 0;
    for (int r = 0; r < runs; ++r) {
        for (const bool cold : {false, true}) {
            if (cold) dropFromCache(generation);
            auto t = Clock::now();
            sink = sink ^ hashAll(files);
            (cold ? hashCold : hashWarm).push_back(msSince(t));
            if (cold) dropFromCache(generation);
            t = Clock::now();
            sink = sink ^ hashAll(columnsFile);
            (cold ? columnsCold : columnsWarm).push_back(msSince(t));
            if (!opens) continue;
            if (cold) dropFromCache(generation);
            t = Clock::now();
            const auto index = CatalogIndex::open(dir);
            items = index->size();
            (cold ? openCold : openWarm).push_back(msSince(t));
            // What a service adds before its first search (a tool that
            // updates or exports a catalog stops at the open).
            t = Clock::now();
            index->prepareSearches();
            (cold ? readyCold : readyWarm).push_back(msSince(t));
        }
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("catalog: %zu items (0: not opened), generation %.1f MiB, %.1f MiB checked by the manifest; medians of %d runs\n", items,
                static_cast<double>(bytesOf(generation)) / (1 << 20), static_cast<double>(checked) / (1 << 20), runs);
    std::printf("%-36s %9s %9s\n", "", "warm", "cold");
    std::printf("%-36s %7.1fms %7.1fms\n", "checksum of the columns file", median(columnsWarm), median(columnsCold));
    std::printf("%-36s %7.1fms %7.1fms\n", "checksums of the index and words", median(hashWarm), median(hashCold));
    if (opens) std::printf("%-36s %7.1fms %7.1fms\n", "whole open", median(openWarm), median(openCold));
    if (opens) std::printf("%-36s %7.1fms %7.1fms\n", "then readied for searches", median(readyWarm), median(readyCold));
    std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
