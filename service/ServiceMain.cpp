// quorvel-service: the results service on its own, for hosting the results
// page for many users.
//   quorvel-service --catalog DIR [--listen HOST:PORT] [--threads N] [--allow-host NAME]... [--cpu-latency US] [--log-requests] [--log-queries]
//   quorvel-service --sphinx HOST:PORT [--listen HOST:PORT] [--allow-host NAME]... [--cpu-latency US] [--log-requests] [--log-queries]
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "CatalogStatusApi.h"
#include "CpuLatencyHold.h"
#include "catalog/CatalogError.h"
#include "catalog/CatalogHandle.h"
#include "catalog/CatalogIndex.h"
#include "ResultsService.h"
#include "SearchApi.h"
#include "CatalogApi.h"
#include "ServiceError.h"
#include "SphinxSearch.h"
#include "SuggestApi.h"
#include "ProgramInfo.h"
#include "catalog/MappedFileFaults.h"
#include "catalog/StopSignal.h"

using namespace quorvel;

namespace {

// Printed for any argument error and handed to AnswerHelpOrVersion for --help.
constexpr const char* kUsage =
    // "Usage:" and "  or:" as help2man reads them, so the manual page has its synopsis.
    "Usage: quorvel-service --catalog DIR [--listen HOST:PORT] [--threads N] [--allow-host NAME]... [--cpu-latency US] [--log-requests] [--log-queries]\n"
    "  or:  quorvel-service --sphinx HOST:PORT [--listen HOST:PORT] [--allow-host NAME]... [--cpu-latency US] [--log-requests] [--log-queries]\n"
    "Serves the results page and the search API over the catalog in DIR, and follows\n"
    "imports into DIR without a restart. With no catalog in DIR yet it starts anyway and\n"
    "answers 503 until one is imported (quorvel-catalog import FEED --into DIR).\n"
    "With --sphinx it answers from a catalog exported to a Sphinx cluster whose head searchd\n"
    "(SphinxQL) is at HOST:PORT (quorvel-catalog export --sphinx, scripts/sphinx-cluster;\n"
    "suggestions answer 501 there).\n"
    "  --listen        address to listen on (default 127.0.0.1:8080)\n"
    "  --threads       threads one large search is split over (default: the machine's cores)\n"
    "  --allow-host    a host name clients use to reach this service (e.g. behind a proxy);\n"
    "                  requests naming any other host are refused\n"
    "  --cpu-latency   while serving, ask the kernel to wake idle cores within US microseconds\n"
    "                  (PM QoS, /dev/cpu_dma_latency, which it must be able to write); 0: idle\n"
    "                  cores poll instead of sleeping. Under load on a virtual machine, searches\n"
    "                  cost less and wait less; idle cores draw more power\n"
    "  --log-requests  a line per request on standard error: method, path, status, time\n"
    "  --log-queries   the same with each query string, which holds what users searched\n"
    "                  for (personal data: log it only where that is allowed)\n"
    "  --help, --version\n"
    "Operations: GET /soft/quorvel/api/health (200, or 503 with the reason while no catalog\n"
    "is open or once a search found it damaged) and GET /soft/quorvel/api/metrics (Prometheus\n"
    "text format).\n";

// The most --threads accepts.
constexpr unsigned MaxThreads = 1024;
constexpr std::int32_t MaxLatency = 2'000'000'000;  // about half an hour: past it means nothing

// Exit status 2 marks misuse, as for every argument error in main; 1 is kept for a failure once
// serving is attempted.
int usage() {
    std::cerr << kUsage;
    return 2;
}

// The number an option was given, from least to most; none, said why, where
// the text is not one.
template <typename Number>
std::optional<Number> numberOf(const std::string& text, const char* option, const char* what, Number least, Number most) {
    // Number is deduced from least and most, so for unsigned --threads a "-1" fails in from_chars
    // and is reported just like an out-of-range value; trailing text such as "4x" fails the end
    // check.
    Number n{};
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(text.data(), last, n);
    if (error == std::errc() && end == last && n >= least && n <= most) return n;
    std::cerr << "quorvel-service: " << option << " takes " << what << " from " << least << " to " << most << ", not \"" << text
              << "\"\n";
    return std::nullopt;
}

// Tells the operator, once each, which catalog is served and why none is.
class CatalogReport {
public:
    explicit CatalogReport(std::string folder) : m_folder(std::move(folder)) {}

    // main calls this every 100 ms, but it acts at most once a second; m_next starts at the
    // clock's epoch so the first call runs. A readable index prints its size and generation; a
    // CatalogError prints either the error or, when no catalog exists in the folder, how to import
    // one.
    void look(const CatalogHandle& catalog) {
        if (std::chrono::steady_clock::now() < m_next) return;
        m_next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        try {
            const auto index = catalog.current();
            say(std::cout, "Catalog: " + std::to_string(index->size()) + " items, generation " + index->generation());
        } catch (const CatalogError& e) {
            // exists() separates a catalog that is there but cannot be read from one never
            // imported, which get different advice.
            say(std::cerr, CatalogIndex::exists(m_folder)
                               ? std::string("quorvel-service: ") + e.what() + "; searches answer 503"
                               : "quorvel-service: no catalog yet in " + m_folder +
                                     "; searches answer 503 until one is imported with: quorvel-catalog import FEED --into " +
                                     m_folder);
        }
    }

private:
    // Only a line that differs from the last one printed is written, so a steady state prints once
    // while each change is reported.
    void say(std::ostream& out, const std::string& line) {
        if (line == m_said) return;
        m_said = line;
        out << line << std::endl;
    }

    std::string m_folder;
    // The last line printed on either stream.
    std::string m_said;
    // The earliest time the next look may run.
    std::chrono::steady_clock::time_point m_next{};
};

// "host:port" ("[::1]:port" too); nothing when it is not one.
std::optional<std::pair<std::string, int>> hostAndPort(const std::string& text) {
    // The last colon splits: "[::1]:8080" gives "::1" and 8080, and "::1:8080" gives "::1" and
    // 8080 too.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    int port = -1;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, port);
    // Port 0 passes here, as does an empty host in ":8080"; main refuses port 0 only for --sphinx.
    if (first == last || error != std::errc() || end != last || port < 0 || port > 65535) return std::nullopt;
    std::string host = text.substr(0, colon);
    // Brackets are removed only when both are present with something between them.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return std::pair{host, port};
}

// A catalog exported to a Sphinx cluster: searches through its head
// searchd, suggestions not available (Sphinx keeps no title words).
int serveSphinx(const std::pair<std::string, int>& sphinx, const std::string& host, int port,
                const std::vector<std::string>& allowed, bool logRequests, bool logQueries) {
    // Shared so that the search and status callbacks both keep the same engine alive for as long
    // as the service holds them.
    const auto engine = std::make_shared<SphinxSearch>(sphinx.first, sphinx.second);
    ResultsService service{SearchApi([engine](const SearchQuery& q) { return engine->search(q); })};
    // A handler that always throws NotImplemented, so the route answers 501 rather than the 503 it
    // gives with no handler.
    service.setSuggest([](std::string_view) -> std::string {
        throw ServiceError(ErrorKind::NotImplemented, "suggestions are not available from a Sphinx cluster");
    });
    service.setCatalogStatus([engine] { return engine->status(); });
    service.allowHosts(allowed);
    if (logRequests) service.logRequests(logQueries);
    // Throws when it cannot listen; main's catch reports it and exits 1.
    service.start(host, port);
    std::cout << "Serving the Sphinx cluster at " << sphinx.first << ":" << sphinx.second << " at " << service.pageUrl()
              << std::endl;
    while (!StopSignal::requested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Reached only after the stop signal, while the main thread has been sleeping in 100 ms steps.
    service.stop();
    std::cout << "Stopped." << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Help and version are answered before anything is installed or parsed.
    if (const auto status = AnswerHelpOrVersion(argc, argv, "quorvel-service", kUsage, std::cout)) return *status;
    // Installed before any catalog is opened.
    MappedFileFaults::install("quorvel-service");
    std::string listen = "127.0.0.1:8080";
    std::string folder, sphinx;
    std::vector<std::string> allowed;
    bool logRequests = false;
    bool logQueries = false;
    std::string threadsText, latencyText;
    // An option missing its value falls through to usage; a repeated option keeps its last value,
    // except --allow-host, which collects each one.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--listen" && i + 1 < argc) listen = argv[++i];
        else if (arg == "--catalog" && i + 1 < argc) folder = argv[++i];
        else if (arg == "--sphinx" && i + 1 < argc) sphinx = argv[++i];
        else if (arg == "--threads" && i + 1 < argc) threadsText = argv[++i];
        else if (arg == "--allow-host" && i + 1 < argc) allowed.emplace_back(argv[++i]);
        else if (arg == "--cpu-latency" && i + 1 < argc) latencyText = argv[++i];
        else if (arg == "--log-requests") logRequests = true;
        else if (arg == "--log-queries") logRequests = logQueries = true;
        else return usage();
    }
    if (folder.empty() == sphinx.empty()) return usage();  // one or the other
    const auto address = hostAndPort(listen);
    if (!address) {
        std::cerr << "quorvel-service: --listen takes HOST:PORT, e.g. 127.0.0.1:8080, not \"" << listen << "\"\n";
        return 2;
    }
    // Listen port 0 lets the system pick; pageUrl() then shows the port chosen.
    const auto& [host, port] = *address;
    const auto sphinxAddress = hostAndPort(sphinx);
    // The Sphinx address names a server to connect to, so port 0 is refused there.
    if (!sphinx.empty() && (!sphinxAddress || sphinxAddress->second == 0)) {
        std::cerr << "quorvel-service: --sphinx takes the head searchd's HOST:PORT (SphinxQL), e.g. 127.0.0.1:9306, not \""
                  << sphinx << "\"\n";
        return 2;
    }
    unsigned threads = 0;  // the machine's cores
    if (!threadsText.empty()) {
        const auto given = numberOf(threadsText, "--threads", "a number of threads", 1u, MaxThreads);
        if (!given) return 2;
        threads = *given;
        // Checked only when --threads was given, after its number is known to be valid.
        if (!sphinx.empty()) {
            std::cerr << "quorvel-service: --threads splits searches of a catalog (--catalog); Sphinx splits its own\n";
            return 2;
        }
    }
    std::optional<std::int32_t> latency;  // none asked for
    // The assignment sits inside the test; with no --cpu-latency, latency stays empty and no hold
    // is taken.
    if (!latencyText.empty() && !(latency = numberOf(latencyText, "--cpu-latency", "microseconds", 0, MaxLatency))) return 2;
    // Installed only after every argument check, just before serving starts.
    StopSignal::install();
    try {
        // Held until the service ends; asked for before it listens, so that
        // a service that cannot have it says so at once.
        std::optional<CpuLatencyHold> held;
        if (latency) held.emplace(*latency);
        // Returning from inside the try keeps held alive until serveSphinx ends, so the latency
        // hold lasts the whole time the Sphinx service runs.
        if (!sphinx.empty()) return serveSphinx(*sphinxAddress, host, port, allowed, logRequests, logQueries);
        // Every generation the service follows is split over the same threads.
        const auto catalog = CatalogHandle::openInBackground(folder, [threads](const std::filesystem::path& dir) {
            auto index = CatalogIndex::open(dir);
            index->searchThreads(threads);
            return index;
        });
        // Search, suggestions, status and catalog info all share the one handle, so each follows
        // imports into the folder.
        ResultsService service{SearchApi(catalog)};
        service.setSuggest(SuggestApi(catalog));
        service.setCatalogStatus(CatalogStatusApi(catalog));
        service.setCatalogInfo(CatalogApi(catalog));
        service.allowHosts(allowed);
        if (logRequests) service.logRequests(logQueries);
        service.start(host, port);
        std::cout << "Serving " << folder << " at " << service.pageUrl() << std::endl;
        CatalogReport report(folder);
        // Server threads answer requests while the main thread only watches for the stop signal
        // and reports the catalog's state.
        while (!StopSignal::requested()) {
            report.look(*catalog);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        service.stop();
        std::cout << "Stopped." << std::endl;
        return 0;
    } catch (const std::exception& e) {
        // Any exception escaping setup or serving, such as a failed start or latency hold, ends
        // here with exit status 1.
        std::cerr << "quorvel-service: " << e.what() << "\n";
    }
    return 1;
}
