// What an operator watches: the health and metrics answers on the fixture
// catalog (the metrics read by Prometheus' own parser), the request log, and
// the standalone service started before its first catalog exists.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CatalogFixture.h"
#include "CatalogStatusApi.h"
#include "CpuLatencyHold.h"
#include "catalog/CatalogHandle.h"
#include "catalog/CatalogIndex.h"
#include "catalog/MappedFileFaults.h"
#include "ResultsService.h"
#include "SearchApi.h"

using namespace quorvel;
using quorvel::testing::TempDir;

namespace {

class OperationsTest : public quorvel::testing::FixtureCatalogSuite {
protected:
    void SetUp() override {
        const auto catalog = CatalogHandle::of(s_index);
        m_service = std::make_unique<ResultsService>(SearchApi(catalog));
        m_service->setCatalogStatus(CatalogStatusApi(catalog));
        m_port = m_service->start("127.0.0.1", 0);
    }

    httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) const {
        httplib::Client client("127.0.0.1", m_port);
        return client.Get(path.c_str(), headers);
    }

    std::unique_ptr<ResultsService> m_service;
    int m_port = 0;
};

// Every sample of a Prometheus text, as "name{label="value",...}" -> value,
// read by the prometheus_client library's own parser.
std::map<std::string, double> parseMetrics(const std::string& text) {
    TempDir dir;
    const auto input = dir.path() / "metrics.txt";
    const auto output = dir.path() / "samples.json";
    std::ofstream(input) << text;
    const std::string command = std::string(QUORVEL_PYTHON3) + " " + QUORVEL_METRICS_READER + " " + input.string() +
                                " > " + output.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << "the metrics are not Prometheus text:\n" << text;
    std::map<std::string, double> samples;
    std::ifstream in(output);
    if (!in) return samples;
    const auto parsed = nlohmann::json::parse(in);
    for (const auto& [name, value] : parsed.items()) {
        EXPECT_TRUE(value.is_number()) << name << " is " << value.dump() << " in\n" << text;
        if (value.is_number()) samples[name] = value.get<double>();
    }
    return samples;
}

// The standalone service run on folder (its standard output and error in
// dir's service.out and service.err), with the arguments after; its pid and
// port once it says it serves, else a port of 0.
std::pair<pid_t, int> StartService(const std::filesystem::path& folder, const std::filesystem::path& dir,
                                   std::vector<std::string> more = {}) {
    const auto out = dir / "service.out";
    std::vector<std::string> args = {QUORVEL_SERVICE_TOOL, "--catalog", folder.string(), "--listen", "127.0.0.1:0"};
    args.insert(args.end(), more.begin(), more.end());
    const pid_t pid = fork();
    if (pid == 0) {
        // A child that cannot redirect its output must not run the service on the test's own.
        if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen((dir / "service.err").c_str(), "w", stderr)) _exit(126);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(QUORVEL_SERVICE_TOOL, argv.data());
        _exit(127);
    }
    int port = 0;
    for (int i = 0; pid > 0 && i < 300 && !port; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            const auto at = line.find("http://127.0.0.1:");
            if (line.rfind("Serving", 0) == 0 && at != std::string::npos) port = std::stoi(line.substr(at + 17));
        }
    }
    return {pid, port};
}

}  // namespace

TEST_F(OperationsTest, HealthSaysWhichCatalogIsServed) {
    const auto r = get("/soft/quorvel/api/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    const auto body = nlohmann::json::parse(r->body);
    EXPECT_EQ(body["status"], "ok");
    EXPECT_EQ(body["catalog"]["generation"], s_index->generation());
    EXPECT_EQ(body["catalog"]["items"], s_index->size());
    EXPECT_GT(body["catalog"]["formatVersion"].get<int>(), 0);
    EXPECT_GE(body["catalog"]["ageSeconds"].get<double>(), 0);
}

TEST_F(OperationsTest, MetricsCountTheRequestsMade) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(get("/soft/quorvel/api/search?k=a")->status, 200);
    ASSERT_EQ(get("/soft/quorvel/api/search?s=nope")->status, 400);
    ASSERT_EQ(get("/soft/quorvel/api/health")->status, 200);
    ASSERT_EQ(get("/soft/quorvel/app.js")->status, 200);
    ASSERT_EQ(get("/made/up/path")->status, 404);
    const auto r = get("/soft/quorvel/api/metrics");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type").rfind("text/plain; version=0.0.4", 0), 0u);
    const auto samples = parseMetrics(r->body);
    const std::pair<std::string, double> expected[] = {
        {R"(quorvel_requests_total{route="search",status="200"})", 3},
        {R"(quorvel_requests_total{route="search",status="400"})", 1},
        {R"(quorvel_requests_total{route="health",status="200"})", 1},
        {R"(quorvel_requests_total{route="page",status="200"})", 1},
        {R"(quorvel_requests_total{route="other",status="404"})", 1},
        {R"(quorvel_request_duration_seconds_count{route="search"})", 4},
        {R"(quorvel_request_duration_seconds_bucket{le="+Inf",route="search"})", 4},
        {"quorvel_searches_in_flight", 0},
        {"quorvel_requests_abandoned_total", 0},
        {"quorvel_catalog_open", 1},
        {"quorvel_catalog_items", static_cast<double>(s_index->size())},
        {"quorvel_catalog_updates_applied_total", 0},
        {R"(quorvel_catalog_info{format_version=")" + std::to_string(CatalogIndex::formatVersion()) + R"(",generation=")" +
             s_index->generation() + R"("})", 1},
    };
    for (const auto& [name, value] : expected) {
        const auto it = samples.find(name);
        ASSERT_NE(it, samples.end()) << name << " missing from\n" << r->body;
        EXPECT_EQ(it->second, value) << name;
    }
    EXPECT_EQ(samples.count(R"(quorvel_requests_total{route="metrics",status="200"})"), 0u) << "counted before it was answered";
}

TEST_F(OperationsTest, HealthAndMetricsKeepTheHostCheck) {
    for (const char* path : {"/soft/quorvel/api/health", "/soft/quorvel/api/metrics"}) {
        const auto r = get(path, {{"Host", "attacker.example:" + std::to_string(m_port)}});
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 403) << path;
    }
}

TEST(OperationsWithoutCatalog, HealthAnswers503WithTheReason) {
    TempDir dir;
    const auto catalog = CatalogHandle::openInBackground(dir.path() / "catalog");
    ResultsService service{SearchApi(catalog)};
    service.setCatalogStatus(CatalogStatusApi(catalog));
    const int port = service.start("127.0.0.1", 0);
    httplib::Client client("127.0.0.1", port);
    for (const char* path : {"/soft/quorvel/api/health", "/soft/quorvel/api/search?k=a"}) {
        const auto r = client.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 503) << path;
        EXPECT_NE(r->body.find("no catalog yet: import one with quorvel-catalog import"), std::string::npos) << r->body;
        EXPECT_EQ(r->body.find(dir.path().string()), std::string::npos) << "names the service's folder: " << r->body;
    }
    const auto metrics = client.Get("/soft/quorvel/api/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    EXPECT_EQ(parseMetrics(metrics->body).at("quorvel_catalog_open"), 0);
}

// A damaged block of item records is found by the first search that shows
// one of its records: that search fails, and health then says the catalog
// is damaged (503), so that a balancer sends searches to a whole copy.
TEST(OperationsOverADamagedCatalog, HealthSaysSoOnceASearchFindsIt) {
    TempDir dir;
    quorvel::testing::BuildFixtureCatalog(dir.path());
    {
        std::fstream f(dir.path() / CatalogIndex::currentGeneration(dir.path()) / "items", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(10);
        f.write("#", 1);
    }
    const auto catalog = CatalogHandle::openInBackground(dir.path());
    ResultsService service{SearchApi(catalog)};
    service.setCatalogStatus(CatalogStatusApi(catalog));
    const int port = service.start("127.0.0.1", 0);
    httplib::Client client("127.0.0.1", port);
    const auto status = [&] {
        const auto r = client.Get("/soft/quorvel/api/health");
        return r ? r->status : 0;
    };
    for (int i = 0; i < 200 && status() != 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(status(), 200);  // nothing read of the records yet
    const auto shown = client.Get("/soft/quorvel/api/search?k=");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, 503);
    const auto health = client.Get("/soft/quorvel/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);
    const auto body = nlohmann::json::parse(health->body);
    EXPECT_EQ(body["status"], "unavailable");
    EXPECT_NE(body["reason"].get<std::string>().find("item records do not match their checksums); import it again"), std::string::npos)
        << health->body;
    EXPECT_EQ(body["catalog"]["generation"], CatalogIndex::currentGeneration(dir.path()));
}

// A catalog file cut short in place while the service reads it: the read
// that fails stops the service naming the file (where a bus error killed
// it without a word), and started again it refuses the catalog as damaged.
TEST(OperationsOverADamagedCatalog, AFileCutWhileServedStopsTheServiceSayingWhich) {
    TempDir dir;
    const auto folder = dir.path() / "catalog";
    quorvel::testing::BuildFixtureCatalog(folder);
    const std::string generation = CatalogIndex::currentGeneration(folder);
    const auto [pid, port] = StartService(folder, dir.path());
    ASSERT_GT(pid, 0);
    ASSERT_GT(port, 0) << "the service did not start";
    httplib::Client client("127.0.0.1", port);
    int health = 0;
    for (int i = 0; i < 200 && health != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto r = client.Get("/soft/quorvel/api/health");
        health = r ? r->status : 0;
    }
    ASSERT_EQ(health, 200);
    std::filesystem::resize_file(folder / generation / "columns", 0);
    EXPECT_FALSE(client.Get("/soft/quorvel/api/search?k=%E7%83%AD%E5%8D%96&counts=true"));  // no answer: it stopped
    int exit = 0;
    for (int i = 0; i < 100 && waitpid(pid, &exit, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(WIFEXITED(exit)) << "the service did not exit by itself (a signal killed it, or it still runs)";
    EXPECT_EQ(WEXITSTATUS(exit), 1);
    std::ifstream in(dir.path() / "service.err");
    const std::string said((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(said.find("quorvel-service: cannot read " + generation + "/columns of the catalog while in use"), std::string::npos)
        << said;
    EXPECT_NE(said.find("Import the catalog again"), std::string::npos) << said;

    const auto [again, againPort] = StartService(folder, dir.path());
    ASSERT_GT(againPort, 0);
    const auto refused = httplib::Client("127.0.0.1", againPort).Get("/soft/quorvel/api/health");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_NE(refused->body.find("import it again"), std::string::npos) << refused->body;
    kill(again, SIGTERM);
    waitpid(again, nullptr, 0);
}

// A bus error in memory that is no catalog file's keeps its default: the
// fault's core dump, not the catalog's message.
TEST(OperationsOverADamagedCatalog, OtherBusErrorsStayFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the suite's threads are not forked into the child
    TempDir dir;
    const auto file = dir.path() / "other";
    std::ofstream(file) << std::string(8192, 'x');
    EXPECT_EXIT(
        {
            MappedFileFaults::install("quorvel-test");
            const int fd = ::open(file.c_str(), O_RDONLY);
            const auto* at = static_cast<const volatile char*>(mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
            std::filesystem::resize_file(file, 0);
            std::exit(at[4096] == 'x' ? 0 : 2);
        },
        ::testing::KilledBySignal(SIGBUS), "");
}

// A line per request; the query string only when asked for; bytes a log
// reader would act on escaped.
TEST(RequestLogTest, ALinePerRequestWithTheQueryOnlyWhenAsked) {
    for (const bool withQuery : {false, true}) {
        std::FILE* log = std::tmpfile();
        ResultsService service;
        service.logRequests(withQuery, log);
        const int port = service.start("127.0.0.1", 0);
        httplib::Client client("127.0.0.1", port);
        ASSERT_TRUE(client.Get("/soft/quorvel/api/search?k=%E7%83%AD"));
        ASSERT_TRUE(client.Get("/soft/quorvel/x%0Arequest%20GET\x1b[2J"));
        service.stop();
        std::rewind(log);
        std::string text(4096, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), log));
        std::fclose(log);
        std::istringstream lines(text);
        std::string first, second, extra;
        std::getline(lines, first);
        std::getline(lines, second);
        EXPECT_FALSE(std::getline(lines, extra)) << text;
        const std::string search = withQuery ? "request GET /soft/quorvel/api/search?k=%E7%83%AD 503 "
                                             : "request GET /soft/quorvel/api/search 503 ";
        EXPECT_EQ(first.rfind(search, 0), 0u) << first;
        EXPECT_EQ(first.substr(first.size() - 2), "ms") << first;
        EXPECT_EQ(second.find('\x1b'), std::string::npos) << second;
        EXPECT_NE(second.find("\\x1b[2J 404 "), std::string::npos) << second;
    }
}

// The standalone service on a folder with no catalog yet: it starts, says
// why it cannot search, and serves once a catalog is imported into the
// folder, without a restart (its searches split over the threads given).
TEST(ServiceFirstStart, WaitsForItsFirstCatalog) {
    TempDir dir;
    const auto folder = dir.path() / "state" / "catalog";
    const auto [pid, port] = StartService(folder, dir.path(), {"--threads", "3"});
    ASSERT_GT(pid, 0);
    ASSERT_GT(port, 0) << "the service did not start on an empty folder";
    httplib::Client client("127.0.0.1", port);
    const auto waiting = client.Get("/soft/quorvel/api/health");
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->status, 503);
    EXPECT_NE(waiting->body.find("no catalog yet"), std::string::npos) << waiting->body;
    EXPECT_EQ(client.Get("/soft/quorvel/api/search?k=a")->status, 503);

    const std::string import = std::string(QUORVEL_CATALOG_TOOL) + " import " + quorvel::testing::FixtureFeed().string() +
                               " --into " + folder.string() + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(import.c_str()), 0);
    int status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = client.Get("/soft/quorvel/api/health")->status;
    }
    EXPECT_EQ(status, 200) << "the imported catalog was not served";
    const auto found = client.Get("/soft/quorvel/api/search?k=%E7%83%AD%E5%8D%96");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, 200);
    EXPECT_EQ(nlohmann::json::parse(found->body)["total"], 3);
    kill(pid, SIGTERM);
    int exit = 0;
    waitpid(pid, &exit, 0);
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0);
}

// The cores' wake-up latency asked of the kernel: written as the kernel
// reads it and held while the hold lives; a file that cannot be opened
// refused, saying what it takes. The service given --cpu-latency holds it
// while it serves (read back from the device where this test may), or
// stops at once saying why.
TEST(CpuLatency, HeldWhileServingOrRefusedSayingWhy) {
    TempDir dir;
    const auto file = dir.path() / "latency";
    std::ofstream(file).put('\0');
    const auto written = [&] {
        std::int32_t v = -1;
        std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(&v), sizeof v);
        return v;
    };
    {
        const CpuLatencyHold hold(25, file);
        EXPECT_EQ(written(), 25);
    }
    try {
        const CpuLatencyHold hold(0, dir.path() / "none");
        ADD_FAILURE() << "held through a file that is not there";
    } catch (const std::runtime_error& e) {
        const std::string said = e.what();
        EXPECT_NE(said.find((dir.path() / "none").string()), std::string::npos) << said;
        EXPECT_NE(said.find("write access"), std::string::npos) << said;
    }
    const auto device = [] {
        std::int32_t v = -1;
        std::ifstream(CpuLatencyHold::kDevice, std::ios::binary).read(reinterpret_cast<char*>(&v), sizeof v);
        return v;
    };
    const std::int32_t before = device();
    const auto out = dir.path() / "service.out", err = dir.path() / "service.err";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) _exit(126);
        execl(QUORVEL_SERVICE_TOOL, QUORVEL_SERVICE_TOOL, "--catalog", (dir.path() / "catalog").c_str(), "--listen",
              "127.0.0.1:0", "--cpu-latency", "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    int exit = 0;
    bool serving = false, ended = false;
    for (int i = 0; i < 300 && !serving && !ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended = waitpid(pid, &exit, WNOHANG) == pid;
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);) serving = serving || line.rfind("Serving", 0) == 0;
    }
    const auto said = [&] {
        std::stringstream text;
        text << std::ifstream(err).rdbuf();
        return text.str();
    };
    if (!serving) {
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &exit, 0);
        }
        EXPECT_TRUE(ended && WIFEXITED(exit) && WEXITSTATUS(exit) == 1) << said();
        EXPECT_NE(said().find("cannot hold the cores' wake-up latency"), std::string::npos) << said();
        return;
    }
    if (before >= 0) {
        EXPECT_EQ(device(), 0);  // the device is readable here: the kernel's value while held
    }
    kill(pid, SIGTERM);
    waitpid(pid, &exit, 0);
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << said();
    if (before >= 0) {
        EXPECT_EQ(device(), before);  // let go with the service
    }
}
