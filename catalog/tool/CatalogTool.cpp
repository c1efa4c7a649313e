// quorvel-catalog: builds catalogs for the results service.
//   quorvel-catalog import FEED [--into DIR] ...
//   quorvel-catalog update FEED [--into DIR] [--remove FILE] ...
//   quorvel-catalog compact [--into DIR]
//   quorvel-catalog sample --items N --into DIR
//   quorvel-catalog export --sphinx OUT [--catalog DIR] [--shards N]
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "catalog/CatalogError.h"
#include "catalog/CatalogUpdate.h"
#include "catalog/CatalogWriter.h"
#include "catalog/DataPaths.h"
#include "catalog/FeedImporter.h"
#include "catalog/FeedParser.h"
#include "catalog/SampleCatalog.h"
#include "catalog/SphinxExport.h"
#include "ProgramInfo.h"
#include "catalog/StopSignal.h"
#include "catalog/MappedFileFaults.h"
#include "ProgressLine.h"
#include "ToolText.h"

#ifdef _WIN32
#include <io.h>
// On Windows the terminal checks below call the CRT's underscored names; these macros let the same
// isatty(fileno(stderr)) calls compile on both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

using Clock = std::chrono::steady_clock;

// Rejected products shown on the terminal; the report file has every one.
constexpr std::uint64_t kRejectedShown = 100;

// main writes this text to stdout for --help, and usage errors write it to stderr. The default DIR
// is looked up on each call, so when UserCatalogDir is empty the text shows the no-home-folder
// note instead of a path.
void printUsage(std::ostream& out) {
    out << "usage:\n"
           "  quorvel-catalog import FEED [--into DIR] [--allow-empty] [--mapping FILE] [--format F]\n"
           "                              [--max-rejected PERCENT] [--rejected-report FILE]\n"
           "                                             build a catalog from a feed: Quorvel's JSON Lines,\n"
           "                                             or a merchant feed (tab- or comma-separated, RSS 2.0\n"
           "                                             or Atom), told from its first bytes or by --format\n"
           "                                             jsonl|tsv|csv|xml; FILE maps a merchant feed's fields\n"
           "                                             (DIR defaults to "
        << (UserCatalogDir().empty() ? std::string("none: no home folder") : UserCatalogDir().string())
        << ",\n"
           "                                             where the program picks it up; a feed\n"
           "                                             without items is refused unless --allow-empty).\n"
           "                                             Bad products are reported and left out; the import\n"
           "                                             is refused when more than PERCENT of the products\n"
           "                                             are bad (default 5); the report FILE lists every one\n"
           "  quorvel-catalog update FEED [--into DIR] [--remove FILE] [--mapping FILE] [--format F]\n"
           "                              [--max-rejected PERCENT] [--rejected-report FILE]\n"
           "                                             change the catalog in DIR by a feed of any layout\n"
           "                                             import reads: a product replaces the item with its\n"
           "                                             id or is added, one out of stock is removed, as is\n"
           "                                             each id listed in FILE (one a line); searchable at\n"
           "                                             once, without writing the catalog again\n"
           "  quorvel-catalog compact [--into DIR]         fold the updates into the catalog again (the next\n"
           "                                             import does too)\n"
           "  quorvel-catalog sample --items N --into DIR   write the deterministic sample catalog\n"
           "  quorvel-catalog export --sphinx OUT [--catalog DIR] [--shards N]\n"
           "                                             write the catalog (DIR, as import's default) for\n"
           "                                             Sphinx's indexer: OUT/shard-K.tsv, item i in shard\n"
           "                                             i mod N (default 1); scripts/sphinx-cluster indexes\n"
           "                                             and serves them\n"
           "  quorvel-catalog --help | --version\n";
}

// A usage error: what is wrong, then the usage.
int usage(const std::string& wrong) {
    // Status 2 marks a usage error; parse also returns 2 directly for bad --shards, --items,
    // --max-rejected and --format values, and main passes the status on unchanged.
    std::cerr << "quorvel-catalog: " << wrong << "\n";
    printUsage(std::cerr);
    return 2;
}

// Says once that a stop was asked for, whatever stage the work is in.
class StopNotice {
public:
    // The thread starts in the constructor and checks the stop flag every 50 ms until the work
    // ends. main creates the object before its try block, so the notice covers every stage of the
    // work.
    StopNotice()
        : m_thread([this] {
              // The stop is looked at before the end of the work: a stop that
              // ended the work at once is still acknowledged.
              for (;;) {
                  if (StopSignal::requested()) {
                      std::cerr << "\nstopping: cleaning up, the previous catalog is kept (Ctrl-C again a second "
                                   "from now ends at once)\n"
                                << std::flush;
                      // The thread returns once it has printed, so the notice appears at most
                      // once, however long the stop stays requested.
                      return;
                  }
                  if (m_done.load()) return;
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          }) {}
    // Sets the flag and then joins. A std::thread still joinable at destruction calls
    // std::terminate, and the join can wait out one 50 ms sleep.
    ~StopNotice() {
        m_done = true;
        m_thread.join();
    }

private:
    // Declared before m_thread, so it is initialised before the thread's lambda can read it:
    // members are built in declaration order.
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Indexing callbacks update the indexing line. The first callback of any other phase closes that
// line and, on a terminal, prints the packing note; packing makes that happen only once.
CatalogWriter::Result finishCatalog(CatalogWriter& writer) {
    ProgressLine indexing("indexing", isatty(fileno(stderr)));
    bool packing = false;
    const auto result = writer.finish([&](CatalogWriter::Phase phase, std::uint64_t done, std::uint64_t total) {
        if (phase == CatalogWriter::Phase::Indexing) {
            indexing.show(done, total, ProgressLine::Unit::Items);
        } else if (!packing) {
            // done is passed as its own total, so the line ends full whatever count indexing last
            // reported.
            indexing.show(done, done, ProgressLine::Unit::Items);
            indexing.done();
            packing = true;
            if (isatty(fileno(stderr))) std::cerr << "packing the index ..." << std::flush;
        }
    });
    // If no other phase was ever reported, the indexing line is still open and is closed here;
    // otherwise the packing note gets its " done" ending.
    if (!packing) indexing.done();
    else if (isatty(fileno(stderr))) std::cerr << " done\n";
    return result;
}

// Options shared by import and update. parse fills them, and main sets into to the user catalog
// folder when it is empty. After parse, maxRejectedPercent lies between 0 and 100.
struct ImportOptions {
    fs::path feed;
    fs::path into;
    bool allowEmpty = false;
    fs::path mappingFile;
    std::optional<FeedImporter::Layout> layout;
    double maxRejectedPercent = 5.0;
    fs::path report;
    fs::path removals;  // update: the ids to remove, one a line
};

// Bad products: shown on the terminal (the first ones) and written to the
// report file when one was asked for.
class RejectedProducts {
public:
    // The report is opened and truncated before the feed is read, so an unwritable path ends the
    // run at once with the system's reason. The header names the four tab-separated columns that
    // add writes.
    explicit RejectedProducts(const fs::path& report) {
        if (report.empty()) return;
        m_report.open(report, std::ios::binary | std::ios::trunc);
        if (!m_report) {
            throw CatalogError("cannot write the report file " + report.string() + ": " + std::strerror(errno));
        }
        m_report << "line\tid\tfield\treason\n";
        m_reportPath = report;
    }
    void add(const FeedError& bad) {
        // Every rejection is counted, but only the first kRejectedShown (100) reach the terminal;
        // the carriage return moves to the start of the line before writing.
        if (++m_count <= kRejectedShown) std::cerr << "\rrejected: " << bad.what() << "\n";
        if (m_report.is_open()) {
            m_report << bad.line() << '\t' << oneLine(bad.id()) << '\t' << oneLine(bad.field()) << '\t'
                     << oneLine(bad.reason()) << '\n';
        }
    }
    std::uint64_t count() const { return m_count; }
    // Without a report, only the rejections beyond the first 100 are summed up: 130 rejected
    // prints "... and 30 more rejected products". With a report, closing it flushes the remaining
    // rows.
    void close() {
        if (!m_report.is_open()) {
            if (m_count > kRejectedShown) {
                std::cerr << "... and " << Counted(m_count - kRejectedShown, "more rejected product", "more rejected products")
                          << " (--rejected-report FILE lists every one)\n";
            }
            return;
        }
        m_report.close();
        // The stream is checked after close because buffered rows may only fail to write when they
        // are flushed.
        if (!m_report) throw CatalogError("cannot write the report file " + m_reportPath.string() + " (disk full?)");
        if (m_count > 0) std::cerr << "every rejected product is listed in " << m_reportPath.string() << "\n";
    }

private:
    // A tab or line break inside a field would shift the report's columns or split a row, so each
    // one becomes a space.
    static std::string oneLine(std::string s) {
        for (char& c : s) {
            if (c == '\t' || c == '\n' || c == '\r') c = ' ';
        }
        return s;
    }
    std::ofstream m_report;
    fs::path m_reportPath;
    std::uint64_t m_count = 0;
};

// errno is cleared first, so a failed open reports the system's reason, or "unknown reason" when
// the stream failed without setting it. size is the byte count used for progress: 0 for a pipe or
// when the size query fails.
std::ifstream openFeed(const fs::path& path, std::uint64_t& size) {
    errno = 0;
    std::ifstream feed(path, std::ios::binary);
    if (!feed) {
        throw CatalogError("cannot open the feed " + path.string() + ": " +
                           (errno ? std::strerror(errno) : "unknown reason"));
    }
    std::error_code ec;
    size = fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;  // a pipe's size is unknown
    if (ec) size = 0;
    return feed;
}

// The share of rejected products past the limit refuses the run.
bool tooManyRejected(const FeedImporter::Summary& summary, double maxPercent) {
    // The total counts every product in the feed: loaded ones, out-of-stock ones and rejected
    // ones. For example, 90 loaded, 5 out of stock and 5 rejected give 5 of 100, which is 5.0%;
    // that passes the default limit of 5, because the limit itself is allowed.
    const std::uint64_t products = summary.lines + summary.outOfStock + summary.rejected;
    // Returning here before the division keeps a feed with no products from dividing by zero.
    if (summary.rejected == 0) return false;
    const double percent = 100.0 * static_cast<double>(summary.rejected) / static_cast<double>(products);
    if (percent <= maxPercent) return false;
    char share[32];
    std::snprintf(share, sizeof share, "%.1f%%", percent);
    std::cerr << "quorvel-catalog: " << Grouped(summary.rejected) << " of " << Counted(products, "product", "products")
              << " (" << share << ") were rejected, more than --max-rejected " << maxPercent
              << "%; nothing was changed\n";
    return true;
}

// The mapping, the feed and the report file are all opened before the writer is created, so a bad
// mapping, an unopenable feed or an unwritable report path ends the run before the catalog folder
// is touched.
int importFeed(const ImportOptions& o) {
    const FeedMapping mapping = o.mappingFile.empty() ? FeedMapping() : FeedMapping::fromFile(o.mappingFile);
    std::uint64_t totalBytes = 0;
    std::ifstream feed = openFeed(o.feed, totalBytes);
    RejectedProducts rejected(o.report);
    const auto started = Clock::now();

    // Taken first: a second import into the folder is refused before it reads its feed.
    CatalogWriter writer(o.into, &StopSignal::flag());
    FeedImporter::Summary summary;
    ProgressLine reading("reading", isatty(fileno(stderr)));
    // Each parsed item goes straight to the writer. Progress is shown in bytes against the file
    // size (0 for a pipe). Rejections go to RejectedProducts, and the stop flag lets the reader
    // end early.
    FeedImporter::readInto(
        feed, summary, [&writer](CatalogItem&& item) { writer.add(std::move(item)); },
        [&](std::uint64_t bytes, std::uint64_t) { reading.show(bytes, totalBytes, ProgressLine::Unit::Bytes); },
        &StopSignal::flag(), o.layout, mapping, [&rejected](const FeedError& bad) { rejected.add(bad); });
    reading.done();
    rejected.close();
    // Both refusals return before finishCatalog, so the writer is never finished and the message
    // can say that nothing was changed.
    if (tooManyRejected(summary, o.maxRejectedPercent)) return 1;
    if (writer.added() == 0 && !o.allowEmpty) {
        std::cerr << "quorvel-catalog: the feed has no items, nothing was changed (--allow-empty empties the catalog)\n";
        return 1;
    }
    const CatalogWriter::Result result = finishCatalog(writer);

    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // JSON Lines counts are worded as lines; every other layout's are worded as products.
    const bool lines = summary.layout == FeedImporter::Layout::JsonLines;
    const auto products = [lines](std::uint64_t n) {
        return lines ? Counted(n, "line", "lines") : Counted(n, "product", "products");
    };
    // The rate divides by at least a millisecond, so a run measured at 0 seconds shows items times
    // 1000 instead of dividing by zero.
    std::cout << "Imported " << Counted(result.items, "item", "items") << " from "
              << products(summary.lines + summary.outOfStock + summary.rejected) << " into " << o.into.string()
              << " in " << ClockTime(seconds) << " ("
              << Grouped(static_cast<std::uint64_t>(static_cast<double>(result.items) / std::max(seconds, 1e-3)))
              << " items/s); " << products(result.replaced) << " repeated an earlier id and replaced it"
              << (summary.outOfStock ? "; " + Counted(summary.outOfStock, "product", "products") +
                                           " out of stock " + (summary.outOfStock == 1 ? "was" : "were") + " left out"
                                     : "")
              << (summary.rejected ? "; " + Counted(summary.rejected, "bad product was", "bad products were") +
                                         " rejected"
                                   : "")
              << ".\n";
    return 0;
}

// The ids of a removal list, one a line in the feed's own form (digits, or
// text made into an id as the feed's ids are); blank lines are skipped.
std::vector<std::uint64_t> readRemovals(const fs::path& file) {
    // Each line is trimmed of spaces, tabs and carriage returns and then turned into an id by
    // FeedMapping::ItemId. in.bad() after the loop tells a read failure apart from the normal end
    // of the file.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw CatalogError("cannot open the removal list " + file.string() + ": " +
                           (errno ? std::strerror(errno) : "unknown reason"));
    }
    std::vector<std::uint64_t> ids;
    std::string line;
    while (std::getline(in, line)) {
        const auto begin = line.find_first_not_of(" \t\r");
        if (begin == std::string::npos) continue;
        const auto end = line.find_last_not_of(" \t\r");
        // end - begin + 1 is the trimmed length: for "  42\r", begin is 2 and end is 3, which
        // gives "42".
        ids.push_back(FeedMapping::ItemId(line.substr(begin, end - begin + 1)));
    }
    if (in.bad()) throw CatalogError("cannot read the removal list " + file.string());
    return ids;
}

// The removal list is read in full before the feed is opened, so any error in it stops the run
// before an update is begun. Listed ids are removed first; after that, the feed's items are added,
// and the last callback of readInto sends the feed's own removals to the update.
int updateFeed(const ImportOptions& o) {
    const FeedMapping mapping = o.mappingFile.empty() ? FeedMapping() : FeedMapping::fromFile(o.mappingFile);
    const std::vector<std::uint64_t> removals = o.removals.empty() ? std::vector<std::uint64_t>() : readRemovals(o.removals);
    std::uint64_t totalBytes = 0;
    std::ifstream feed = openFeed(o.feed, totalBytes);
    RejectedProducts rejected(o.report);
    const auto started = Clock::now();

    // Taken first, as an import does: one writer of the folder at a time.
    CatalogUpdate update(o.into, &StopSignal::flag());
    for (const std::uint64_t id : removals) update.remove(id);
    FeedImporter::Summary summary;
    ProgressLine reading("reading", isatty(fileno(stderr)));
    FeedImporter::readInto(
        feed, summary, [&update](CatalogItem&& item) { update.add(std::move(item)); },
        [&](std::uint64_t bytes, std::uint64_t) { reading.show(bytes, totalBytes, ProgressLine::Unit::Bytes); },
        &StopSignal::flag(), o.layout, mapping, [&rejected](const FeedError& bad) { rejected.add(bad); },
        [&update](std::uint64_t id) { update.remove(id); });
    reading.done();
    rejected.close();
    if (tooManyRejected(summary, o.maxRejectedPercent)) return 1;
    // A feed with no adds or removals returns 0 without calling finish, so nothing is written.
    if (update.changes() == 0) {
        std::cout << "The feed holds no changes: nothing was written.\n";
        return 0;
    }
    ProgressLine indexing("indexing", isatty(fileno(stderr)));
    // Only the Indexing phase drives the progress line here; every other phase's callback does
    // nothing.
    const CatalogUpdate::Result r = update.finish([&](CatalogWriter::Phase phase, std::uint64_t done, std::uint64_t total) {
        if (phase == CatalogWriter::Phase::Indexing) indexing.show(done, total, ProgressLine::Unit::Items);
    });
    indexing.done();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::cout << "Updated " << o.into.string() << " in " << ClockTime(seconds) << ": "
              << Counted(r.added, "item", "items") << " added, " << Grouped(r.replaced) << " replaced, "
              << Grouped(r.removed) << " removed"
              << (r.notFound ? "; " + Counted(r.notFound, "id", "ids") + " to remove " + (r.notFound == 1 ? "was" : "were") +
                                   " not in the catalog"
                             : "")
              << (summary.rejected ? "; " + Counted(summary.rejected, "bad product was", "bad products were") +
                                         " rejected"
                                   : "")
              << ". " << Counted(r.pending, "changed item is", "changed items are")
              << " kept beside the catalog until quorvel-catalog compact or the next import folds them in.\n";
    return 0;
}

// The compaction reports reading and indexing progress through two separate callbacks. An empty
// result means the catalog held no updates, and the run still ends with status 0.
int compact(const fs::path& into) {
    const auto started = Clock::now();
    ProgressLine reading("reading", isatty(fileno(stderr)));
    ProgressLine indexing("indexing", isatty(fileno(stderr)));
    bool read = false;
    const auto result = CatalogUpdate::compact(
        into, &StopSignal::flag(),
        [&](CatalogWriter::Phase phase, std::uint64_t done, std::uint64_t total) {
            if (phase == CatalogWriter::Phase::Indexing) indexing.show(done, total, ProgressLine::Unit::Items);
        },
        [&](std::uint64_t done, std::uint64_t total) {
            reading.show(done, total, ProgressLine::Unit::Items);
            // read makes sure the reading line is closed only once, even if a later callback
            // repeats done == total.
            if (done == total && !read) {
                reading.done();
                read = true;
            }
        });
    indexing.done();
    if (!result) {
        std::cout << "The catalog in " << into.string() << " holds no updates: nothing to compact.\n";
        return 0;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::cout << "Compacted " << into.string() << " into " << Counted(result->items, "item", "items") << " in "
              << ClockTime(seconds) << ".\n";
    return 0;
}

// The generated items go straight into the writer, and finishCatalog then writes them with
// progress; parse has already checked that count is at least 1.
int sample(std::uint64_t count, const fs::path& into) {
    const auto started = Clock::now();
    CatalogWriter writer(into, &StopSignal::flag());
    SampleCatalog::generate(count, [&writer](CatalogItem&& item) { writer.add(std::move(item)); });
    finishCatalog(writer);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::cout << "Wrote the sample catalog of " << Counted(count, "item", "items") << " into " << into.string()
              << " in " << ClockTime(seconds) << ".\n";
    return 0;
}

// Everything parse fills. import serves update, compact and sample too, since each of them uses
// its into folder. shards stays 1 unless --shards is given.
struct Arguments {
    std::string command;
    ImportOptions import;
    std::uint64_t items = 0;
    fs::path sphinxOut, catalog;  // export
    unsigned shards = 1;
};

// Parses the command line into args; a usage error's status (2) when it is wrong.
std::optional<int> parse(int argc, char* argv[], Arguments& args) {
    // Returns nullopt when the run may go on, or else the status main returns at once. Each option
    // is accepted only for the commands it belongs to, so --remove given to import is reported as
    // an unexpected argument.
    if (argc < 2) return usage("no command given: import, update, compact, sample or export");
    args.command = argv[1];
    if (args.command != "import" && args.command != "update" && args.command != "compact" && args.command != "sample" &&
        args.command != "export") {
        return usage("unknown command \"" + args.command + "\": import, update, compact, sample or export");
    }
    const bool updating = args.command == "update";
    const bool importing = args.command == "import" || updating;  // the same feed options
    const bool compacting = args.command == "compact";
    const bool exporting = args.command == "export";
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option's value; a following option is not one.
        const auto value = [&]() -> std::optional<std::string> {
            // An argument that starts with -- is never taken as a value, so "--into --format"
            // reports that --into needs a value; no value can begin with --.
            if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0) return std::nullopt;
            return std::string(argv[++i]);
        };
        const auto takes = [&arg](const char* option) { return arg == option; };
        if (exporting && (takes("--sphinx") || takes("--catalog") || takes("--shards"))) {
            const auto v = value();
            if (!v) return usage(arg + " needs a value");
            if (arg == "--sphinx") args.sphinxOut = *v;
            else if (arg == "--catalog") args.catalog = *v;
            else {
                // from_chars must consume the whole text: "4x" stops at x and is refused, as are
                // an empty value and any number outside 1 to 1024.
                const auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), args.shards);
                if (v->empty() || error != std::errc() || end != v->data() + v->size() || args.shards == 0 ||
                    args.shards > 1024) {
                    std::cerr << "quorvel-catalog: --shards takes a whole number from 1 to 1024, not \"" << *v << "\"\n";
                    return 2;
                }
            }
        } else if ((!exporting && takes("--into")) || (!exporting && !compacting && !importing && takes("--items")) ||
                   (importing && (takes("--mapping") || takes("--format") || takes("--max-rejected") ||
                                  takes("--rejected-report"))) ||
                   (updating && takes("--remove"))) {
            const auto v = value();
            if (!v) return usage(arg + " needs a value");
            if (arg == "--into") args.import.into = *v;
            else if (arg == "--remove") args.import.removals = *v;
            else if (arg == "--mapping") args.import.mappingFile = *v;
            else if (arg == "--rejected-report") args.import.report = *v;
            else if (arg == "--items") {
                // Only sample reaches this branch, because the other four commands are excluded
                // above; 0 and partly numeric text are refused.
                const auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), args.items);
                if (v->empty() || error != std::errc() || end != v->data() + v->size() || args.items == 0) {
                    std::cerr << "quorvel-catalog: --items takes a whole number from 1 up, not \"" << *v << "\"\n";
                    return 2;
                }
            } else if (arg == "--max-rejected") {
                std::string text = *v;
                // A trailing % is allowed, so "7.5%" and "7.5" both give 7.5.
                if (!text.empty() && text.back() == '%') text.pop_back();
                double percent = -1;
                const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), percent);
                // !(percent >= 0) also refuses NaN, which from_chars can parse and which compares
                // false with every number.
                if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(percent >= 0) ||
                    percent > 100) {
                    std::cerr << "quorvel-catalog: --max-rejected takes a percentage from 0 to 100, not \"" << *v
                              << "\"\n";
                    return 2;
                }
                args.import.maxRejectedPercent = percent;
            } else {
                // The map lookup is case-sensitive, so "JSONL" or any other name not listed is
                // refused with status 2.
                static const std::map<std::string, FeedImporter::Layout> layouts = {
                    {"jsonl", FeedImporter::Layout::JsonLines}, {"tsv", FeedImporter::Layout::Tsv},
                    {"csv", FeedImporter::Layout::Csv}, {"xml", FeedImporter::Layout::Xml}};
                const auto layout = layouts.find(*v);
                if (layout == layouts.end()) {
                    std::cerr << "quorvel-catalog: --format takes jsonl, tsv, csv or xml, not \"" << *v << "\"\n";
                    return 2;
                }
                args.import.layout = layout->second;
            }
        } else if (importing && !updating && takes("--allow-empty")) {
            // Only import takes this flag; update handles a feed with no changes on its own, by
            // writing nothing.
            args.import.allowEmpty = true;
        } else if (importing && args.import.feed.empty() && arg.rfind("--", 0) != 0) {
            // The first argument that is not an option becomes the FEED; a second one falls
            // through to the unexpected-argument error.
            args.import.feed = arg;
        } else {
            return usage("unexpected argument \"" + arg + "\" for " + args.command);
        }
    }
    // Required arguments are checked only after the loop, so options and FEED may come in any
    // order.
    if (importing && args.import.feed.empty()) return usage(args.command + " needs a FEED to read");
    if (compacting) return std::nullopt;
    if (exporting) {
        if (args.sphinxOut.empty()) return usage("export needs --sphinx OUT");
        return std::nullopt;
    }
    // After the import, update, compact and export cases have returned, only sample is left, and
    // it needs both --into and --items.
    if (!importing && args.import.into.empty()) return usage("sample needs --into DIR");
    if (!importing && args.items == 0) return usage("sample needs --items N");
    return std::nullopt;
}

// Progress is counted in items, and the summary counts the shard files that SphinxExport returns.
int exportSphinx(const fs::path& catalog, const fs::path& out, unsigned shards) {
    const auto started = Clock::now();
    ProgressLine writing("exporting", isatty(fileno(stderr)));
    const auto result = SphinxExport::write(
        catalog, out, shards,
        [&](std::uint64_t done, std::uint64_t total) { writing.show(done, total, ProgressLine::Unit::Items); },
        &StopSignal::flag());
    writing.done();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::cout << "Exported " << Counted(result.items, "item", "items") << " from " << catalog.string() << " into "
              << Counted(result.files.size(), "shard", "shards") << " in " << out.string() << " in "
              << ClockTime(seconds) << ".\n";
    return 0;
}

}  // namespace

// --help and --version are answered before the stop signal is installed or the arguments are
// parsed, using the same usage text written into a string.
int main(int argc, char* argv[]) {
    std::ostringstream help;
    printUsage(help);
    if (const auto status = AnswerHelpOrVersion(argc, argv, "quorvel-catalog", help.str(), std::cout)) return *status;
    // Installed before parsing and before any writer is created, so the stop flag that the writers
    // and readers are given can be raised at any point of the work.
    StopSignal::install();
    MappedFileFaults::install("quorvel-catalog");
    Arguments args;
    if (const auto status = parse(argc, argv, args)) return *status;
    // Created outside the try block, so its thread is still polling while the catch blocks print,
    // and it is joined on every return from main.
    StopNotice notice;
    try {
        if (args.command == "export") {
            // export reads from --catalog and falls back to the user folder; it returns status 2
            // when neither is available.
            if (args.catalog.empty()) args.catalog = UserCatalogDir();
            if (args.catalog.empty()) {
                std::cerr << "quorvel-catalog: no home folder to find the catalog in; name it with --catalog\n";
                return 2;
            }
            return exportSphinx(args.catalog, args.sphinxOut, args.shards);
        }
        // sample never falls back to the user folder, because parse has already required --into.
        if (args.command == "sample") return sample(args.items, args.import.into);
        if (args.import.into.empty()) args.import.into = UserCatalogDir();
        if (args.import.into.empty()) {
            std::cerr << "quorvel-catalog: no home folder to find the catalog in; name a folder with --into\n";
            return 2;
        }
        if (args.command == "update") return updateFeed(args.import);
        if (args.command == "compact") return compact(args.import.into);
        return importFeed(args.import);
    } catch (const FeedError& e) {
        // A FeedError that escapes the reader ends the run with status 1; it is caught before
        // CatalogError, the more general handler below.
        std::cerr << "\nquorvel-catalog: the feed cannot be read on, nothing was changed: " << e.what() << "\n";
        return 1;
    } catch (const CatalogError& e) {
        // The note about the previous catalog is left off for export, which reads a catalog but
        // never writes one.
        std::cerr << "\nquorvel-catalog: " << e.what()
                  << (args.command == "export" ? "\n" : "; the previous catalog, if any, is unchanged\n");
        // 130 is the usual shell status for an interrupted run, and it is returned when a stop was
        // requested by the time the error arrived.
        return StopSignal::requested() ? 130 : 1;
    } catch (const std::exception& e) {
        std::cerr << "\nquorvel-catalog: " << e.what() << "\n";
        return 1;
    }
}
