// quorvel-catalog: builds catalogs for the results service.
//   quorvel-catalog import FEED [--into DIR]
//   quorvel-catalog sample --items N --into DIR
//   quorvel-catalog export --sphinx OUT [--catalog DIR] [--shards N]
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "catalog/CatalogError.h"
#include "catalog/CatalogWriter.h"
#include "catalog/DataPaths.h"
#include "catalog/FeedImporter.h"
#include "catalog/FeedParser.h"
#include "catalog/SampleCatalog.h"
#include "catalog/SphinxExport.h"
#include "ProgramInfo.h"
#include "catalog/StopSignal.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

using Clock = std::chrono::steady_clock;

void printUsage(std::ostream& out) {
    out << "usage:\n"
                 "  quorvel-catalog import FEED [--into DIR] [--allow-empty] [--mapping FILE] [--format F]\n"
                 "                                             build a catalog from a feed: Quorvel's JSON Lines,\n"
                 "                                             or a merchant feed (tab- or comma-separated, RSS 2.0\n"
                 "                                             or Atom), told from its first bytes or by --format\n"
                 "                                             jsonl|tsv|csv|xml; FILE maps a merchant feed's fields\n"
                 "                                             (DIR defaults to "
              << (UserCatalogDir().empty() ? std::string("none: no home folder") : UserCatalogDir().string())
              << ",\n"
                 "                                             where the program picks it up; a feed\n"
                 "                                             without items is refused unless --allow-empty)\n"
                 "  quorvel-catalog sample --items N --into DIR   write the deterministic sample catalog\n"
                 "  quorvel-catalog export --sphinx OUT [--catalog DIR] [--shards N]\n"
                 "                                             write the catalog (DIR, as import's default) for\n"
                 "                                             Sphinx's indexer: OUT/shard-K.tsv, item i in shard\n"
                 "                                             i mod N (default 1); scripts/sphinx-cluster indexes\n"
                 "                                             and serves them\n"
                 "  quorvel-catalog --help | --version\n";
}

int usage() {
    printUsage(std::cerr);
    return 2;
}

std::string grouped(std::uint64_t n) {
    std::string s = std::to_string(n);
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
    return s;
}

std::string clock(double seconds) {
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

// One status line, rewritten in place, on a terminal only.
class Progress {
public:
    explicit Progress(std::string phase) : m_phase(std::move(phase)), m_tty(isatty(fileno(stderr))) {}

    void show(std::uint64_t done, std::uint64_t total, const char* unit) {
        if (!m_tty) return;
        const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
        const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
        std::string line = "\r" + m_phase + ": " + grouped(done) + " " + unit;
        if (rate > 0) line += ", " + grouped(static_cast<std::uint64_t>(rate)) + "/s";
        if (rate > 0 && total > done) line += ", " + clock(static_cast<double>(total - done) / rate) + " left";
        std::cerr << line << "    " << std::flush;
    }
    void done() {
        if (m_tty) std::cerr << "\n";
    }

private:
    std::string m_phase;
    bool m_tty;
    Clock::time_point m_start = Clock::now();
};

CatalogWriter::Result finishCatalog(CatalogWriter& writer) {
    Progress indexing("indexing");
    bool packing = false;
    const auto result = writer.finish([&](CatalogWriter::Phase phase, std::uint64_t done, std::uint64_t total) {
        if (phase == CatalogWriter::Phase::Indexing) {
            indexing.show(done, total, "items");
        } else if (!packing) {
            indexing.show(done, done, "items");
            indexing.done();
            packing = true;
            if (isatty(fileno(stderr))) std::cerr << "packing the index (Ctrl-C twice stops it at once) ..." << std::flush;
        }
    });
    if (!packing) indexing.done();
    else if (isatty(fileno(stderr))) std::cerr << " done\n";
    return result;
}

int importFeed(const fs::path& feedPath, const fs::path& into, bool allowEmpty, const FeedMapping& mapping,
               std::optional<FeedImporter::Layout> layout) {
    std::ifstream feed(feedPath, std::ios::binary);
    if (!feed) {
        std::cerr << "quorvel-catalog: cannot open the feed " << feedPath.string() << "\n";
        return 1;
    }
    std::error_code ec;
    const auto totalBytes = fs::file_size(feedPath, ec);
    const auto started = Clock::now();

    // Taken first: a second import into the folder is refused before it reads its feed.
    CatalogWriter writer(into, &StopSignal::flag());
    FeedImporter::Summary summary;
    Progress reading("reading");
    FeedImporter::readInto(
        feed, summary, [&writer](CatalogItem&& item) { writer.add(std::move(item)); },
        [&](std::uint64_t bytes, std::uint64_t) { reading.show(bytes >> 10, totalBytes >> 10, "KiB"); },
        &StopSignal::flag(), layout, mapping);
    reading.done();
    if (writer.added() == 0 && !allowEmpty) {
        std::cerr << "quorvel-catalog: the feed has no items, nothing was changed (--allow-empty empties the catalog)\n";
        return 1;
    }
    const CatalogWriter::Result result = finishCatalog(writer);

    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const bool lines = summary.layout == FeedImporter::Layout::JsonLines;
    std::cout << "Imported " << grouped(result.items) << " items from " << grouped(summary.lines + summary.outOfStock)
              << (lines ? " lines into " : " products into ")
              << into.string() << " in " << clock(seconds) << " ("
              << grouped(static_cast<std::uint64_t>(static_cast<double>(result.items) / std::max(seconds, 1e-3)))
              << " items/s); " << grouped(result.replaced)
              << (lines ? " lines" : " products") << " repeated an earlier id and replaced it"
              << (summary.outOfStock ? "; " + grouped(summary.outOfStock) + " products out of stock were left out" : "")
              << ".\n";
    return 0;
}

int sample(std::uint64_t count, const fs::path& into) {
    const auto started = Clock::now();
    CatalogWriter writer(into, &StopSignal::flag());
    SampleCatalog::generate(count, [&writer](CatalogItem&& item) { writer.add(std::move(item)); });
    finishCatalog(writer);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::cout << "Wrote the sample catalog of " << grouped(count) << " items into " << into.string() << " in "
              << clock(seconds) << ".\n";
    return 0;
}

int exportSphinx(const fs::path& catalog, const fs::path& out, unsigned shards) {
    const auto started = Clock::now();
    Progress writing("exporting");
    const auto result = SphinxExport::write(
        catalog, out, shards, [&](std::uint64_t done, std::uint64_t total) { writing.show(done, total, "items"); },
        &StopSignal::flag());
    writing.done();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::cout << "Exported " << grouped(result.items) << " items from " << catalog.string() << " into "
              << result.files.size() << (result.files.size() == 1 ? " shard" : " shards") << " in " << out.string()
              << " in " << clock(seconds) << ".\n";
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::ostringstream help;
    printUsage(help);
    if (const auto status = AnswerHelpOrVersion(argc, argv, "quorvel-catalog", help.str(), std::cout)) return *status;
    StopSignal::install();
    if (argc < 2) return usage();
    const std::string command = argv[1];
    fs::path into;
    fs::path feed;
    std::uint64_t items = 0;
    bool allowEmpty = false;
    fs::path mappingFile;
    std::optional<FeedImporter::Layout> layout;
    fs::path sphinxOut, catalog;
    unsigned shards = 1;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--into" && i + 1 < argc) {
            into = argv[++i];
        } else if (arg == "--items" && i + 1 < argc) {
            const std::string count = argv[++i];
            const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), items);
            if (count.empty() || error != std::errc() || end != count.data() + count.size() || items == 0) {
                std::cerr << "quorvel-catalog: --items takes a whole number from 1 up, not \"" << count << "\"\n";
                return 2;
            }
        } else if (arg == "--mapping" && i + 1 < argc && command == "import") {
            mappingFile = argv[++i];
        } else if (arg == "--format" && i + 1 < argc && command == "import") {
            const std::string f = argv[++i];
            if (f == "jsonl") layout = FeedImporter::Layout::JsonLines;
            else if (f == "tsv") layout = FeedImporter::Layout::Tsv;
            else if (f == "csv") layout = FeedImporter::Layout::Csv;
            else if (f == "xml") layout = FeedImporter::Layout::Xml;
            else {
                std::cerr << "quorvel-catalog: --format takes jsonl, tsv, csv or xml, not \"" << f << "\"\n";
                return 2;
            }
        } else if (arg == "--sphinx" && i + 1 < argc && command == "export") {
            sphinxOut = argv[++i];
        } else if (arg == "--catalog" && i + 1 < argc && command == "export") {
            catalog = argv[++i];
        } else if (arg == "--shards" && i + 1 < argc && command == "export") {
            const std::string count = argv[++i];
            const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), shards);
            if (count.empty() || error != std::errc() || end != count.data() + count.size() || shards == 0 || shards > 1024) {
                std::cerr << "quorvel-catalog: --shards takes a whole number from 1 to 1024, not \"" << count << "\"\n";
                return 2;
            }
        } else if (arg == "--allow-empty" && command == "import") {
            allowEmpty = true;
        } else if (command == "import" && feed.empty() && arg.rfind("--", 0) != 0) {
            feed = arg;
        } else {
            std::cerr << "quorvel-catalog: unexpected argument " << arg << "\n";
            return usage();
        }
    }
    try {
        if (command == "import") {
            if (feed.empty()) return usage();
            if (into.empty()) into = UserCatalogDir();
            if (into.empty()) {
                std::cerr << "quorvel-catalog: no home folder to put the catalog in; name a folder with --into\n";
                return 2;
            }
            const FeedMapping mapping = mappingFile.empty() ? FeedMapping() : FeedMapping::fromFile(mappingFile);
            return importFeed(feed, into, allowEmpty, mapping, layout);
        }
        if (command == "export") {
            if (sphinxOut.empty()) return usage();
            if (catalog.empty()) catalog = UserCatalogDir();
            if (catalog.empty()) {
                std::cerr << "quorvel-catalog: no home folder to find the catalog in; name it with --catalog\n";
                return 2;
            }
            return exportSphinx(catalog, sphinxOut, shards);
        }
        if (command == "sample") {
            if (into.empty() || items == 0) return usage();
            return sample(items, into);
        }
        return usage();
    } catch (const FeedError& e) {
        std::cerr << "\nquorvel-catalog: the feed has a bad line, nothing was changed: " << e.what() << "\n";
        return 1;
    } catch (const CatalogError& e) {
        std::cerr << "\nquorvel-catalog: " << e.what()
                  << (command == "export" ? "\n" : "; the previous catalog, if any, is unchanged\n");
        return StopSignal::requested() ? 130 : 1;
    } catch (const std::exception& e) {
        std::cerr << "\nquorvel-catalog: " << e.what() << "\n";
        return 1;
    }
}
