// Connections ended every way a client can end them, requests of every
// size and shape, and requests arriving while the service starts: each is
// answered or closed, and nothing the server held for it is left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

#include "CatalogFixture.h"
#include "HttpServer.h"
#include "RawConnection.h"
#include "ResultsService.h"
#include "SearchApi.h"

using namespace quorvel;
using quorvel::testing::RawConnection;

namespace {

class ConnectionTest : public quorvel::testing::FixtureCatalogSuite {
protected:
    static void SetUpTestSuite() {
        FixtureCatalogSuite::SetUpTestSuite();
        s_service = std::make_unique<ResultsService>(SearchApi(s_index));
        s_port = s_service->start("127.0.0.1", 0);
    }
    static void TearDownTestSuite() {
        s_service.reset();
        FixtureCatalogSuite::TearDownTestSuite();
    }

    // Waits until the server has let go of every connection but `kept`.
    static long settle(long kept = 0) {
        for (int i = 0; i < 200 && HttpServer::liveConnections() > kept; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return HttpServer::liveConnections();
    }

    static std::string host() { return "Host: 127.0.0.1:" + std::to_string(s_port) + "\r\n"; }

    static inline std::unique_ptr<ResultsService> s_service;
    static inline int s_port = 0;
};

}  // namespace

TEST_F(ConnectionTest, EveryWayAClientEndsAConnectionFreesIt) {
    const std::string longTarget = "/soft/quorvel/api/search?k=" + std::string(20000, 'a');
    struct Fault {
        const char* name;
        std::function<void(RawConnection&)> act;
    };
    const Fault faults[] = {
        {"request line, then close", [&](RawConnection& c) { c.send("GET " + longTarget + " HTTP/1.1\r\n"); }},
        {"request line, then reset", [&](RawConnection& c) { c.send("GET " + longTarget + " HTTP/1.1\r\n"); c.reset(); }},
        {"half a request line", [&](RawConnection& c) { c.send("GET /soft/quorvel/api/sea"); }},
        {"headers cut", [&](RawConnection& c) { c.send("GET " + longTarget + " HTTP/1.1\r\n" + host() + "X-Half: yes"); }},
        {"headers, no blank line", [&](RawConnection& c) { c.send("GET /soft/quorvel/ HTTP/1.1\r\n" + host()); c.finishSending(); }},
        {"body cut", [&](RawConnection& c) {
             c.send("POST /soft/quorvel/api/search HTTP/1.1\r\n" + host() + "Content-Length: 5000\r\n\r\n" + std::string(100, 'x'));
         }},
        {"chunked body cut", [&](RawConnection& c) {
             c.send("POST /soft/quorvel/api/search HTTP/1.1\r\n" + host() + "Transfer-Encoding: chunked\r\n\r\n10\r\nabc");
         }},
        {"whole request, reset before the answer", [&](RawConnection& c) {
             c.send(RawConnection::get("/soft/quorvel/api/search?k=a", s_port));
             c.reset();
         }},
        {"two requests, the second cut", [&](RawConnection& c) {
             c.send(RawConnection::get("/soft/quorvel/api/search?k=a", s_port) + "GET " + longTarget);
         }},
        {"connect and say nothing", [](RawConnection&) {}},
    };
    ASSERT_EQ(settle(), 0);
    for (const auto& fault : faults) {
        for (int i = 0; i < 150; ++i) {
            RawConnection c(s_port);
            fault.act(c);
        }
        EXPECT_EQ(settle(), 0) << fault.name << ": connections the server still holds after their clients left";
    }
    // The server still answers after all of them.
    RawConnection c(s_port);
    ASSERT_TRUE(c.send(RawConnection::get("/soft/quorvel/api/search?k=a", s_port)));
    const auto answer = c.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

// However many parameters, and however long, every request gets an answer:
// 200 or 400 within the query's limit, 414 past it, 414 or 431 past what
// the server reads of a request line and headers at all.
TEST_F(ConnectionTest, ManyParametersAreAllAnswered) {
    const auto repeated = [](std::size_t n, const std::function<std::string(std::size_t)>& one) {
        std::string query = "k=a";
        for (std::size_t i = 0; i < n; ++i) query += "&" + one(i);
        return query;
    };
    const auto unknown = [](std::size_t i) { return "p" + std::to_string(i) + "=1"; };
    const auto empty = [](std::size_t) { return std::string(); };
    const auto twice = [](std::size_t) { return std::string("sp=1"); };
    const auto wide = [](std::size_t i) { return "p" + std::to_string(i) + "=" + std::string(130, 'v'); };
    struct Case {
        std::size_t count;
        std::function<std::string(std::size_t)> one;
        std::set<int> within;  // a query of at most 4,096 characters
    };
    const Case cases[] = {
        {100, unknown, {200}}, {460, unknown, {200}}, {480, unknown, {200}}, {700, unknown, {}},
        {2000, unknown, {}}, {2000, empty, {200}}, {4100, empty, {}}, {100, twice, {400}},
        {1000, twice, {400}}, {20, wide, {200}}, {220, wide, {}}, {2000, wide, {}},
    };
    for (const auto& c : cases) {
        const std::string query = repeated(c.count, c.one);
        const std::string what = std::to_string(c.count) + " parameters in " + std::to_string(query.size()) + " characters";
        // Past the query's limit 414; past what the server reads of a
        // request line and headers at all, 414 or 431 from the server itself.
        const std::set<int> expected = query.size() <= 4096 ? c.within : std::set<int>{414, 431};
        RawConnection connection(s_port);
        connection.send(RawConnection::get("/soft/quorvel/api/search?" + query, s_port));
        const auto answer = connection.read();
        ASSERT_TRUE(answer) << what << ": no answer";
        EXPECT_TRUE(expected.count(answer->status)) << what << ": " << answer->status << " " << answer->body.substr(0, 200);
    }
    EXPECT_EQ(settle(), 0);
}

TEST_F(ConnectionTest, HeadersPastTheLimitAreAnswered) {
    for (const std::size_t count : {100, 1000, 3000}) {
        std::string headers;
        for (std::size_t i = 0; i < count; ++i) headers += "X-" + std::to_string(i) + ": 1\r\n";
        RawConnection connection(s_port);
        connection.send("GET /soft/quorvel/api/search?k=a HTTP/1.1\r\n" + host() + headers + "\r\n");
        const auto answer = connection.read();
        ASSERT_TRUE(answer) << count << " headers: no answer";
        EXPECT_TRUE(answer->status == 200 || answer->status == 431) << count << " headers: " << answer->status;
    }
    EXPECT_EQ(settle(), 0);
}

// Clients already waiting when the service starts are served by threads
// that read the Host list: it is complete before any of them runs.
TEST(ServiceStartRace, RequestsWaitingAtStartAreAnswered) {
    for (int round = 0; round < 5; ++round) {
        int port = 0;
        {
            HttpServer probe([](const HttpRequest&) { return HttpResponse{}; });
            port = probe.listen("127.0.0.1", 0);
        }
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        std::atomic<bool> go{false};
        for (int i = 0; i < 4; ++i) {
            clients.emplace_back([&] {
                while (!go) std::this_thread::yield();
                for (int tries = 0; tries < 2000; ++tries) {
                    try {
                        RawConnection c(port);
                        c.send(RawConnection::get("/soft/quorvel/", port));
                        const auto answer = c.read(std::chrono::seconds(5));
                        if (answer && answer->status == 200) ++answered;
                        return;
                    } catch (const std::runtime_error&) {
                        std::this_thread::sleep_for(std::chrono::microseconds(200));  // not listening yet
                    }
                }
            });
        }
        ResultsService service;
        service.allowHosts({"public.example"});
        go = true;
        service.start("127.0.0.1", port);
        for (auto& t : clients) t.join();
        EXPECT_EQ(answered, 4) << "round " << round;
    }
}

// Requests are answered by whichever answering thread is free, whatever
// thread of the library read them: one held up long holds up no request on
// another connection. Stopping the server with it still under way answers
// it first (the library must not be stopped with a connection asleep).
TEST(AnswerQueueOrder, ALongAnswerHoldsUpNoOtherConnection) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    HttpServer server([&](const HttpRequest& r) {
        HttpResponse answer;
        answer.body = r.path;
        if (r.path == "/slow") {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
        }
        return answer;
    });
    const auto letGo = [&] {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    };
    struct LetGo {  // a failed check must not leave the server's stop waiting on the slow answer
        std::function<void()> act;
        ~LetGo() { act(); }
    } atEnd{letGo};
    HttpServer::Limits limits;
    limits.threads = 2;
    const int port = server.start("127.0.0.1", 0, limits);
    // Kept-alive connections opened first are spread over the library's
    // threads, the slow one's too.
    std::vector<std::unique_ptr<RawConnection>> quick;
    for (int i = 0; i < 12; ++i) {
        quick.push_back(std::make_unique<RawConnection>(port));
        quick.back()->send(RawConnection::get("/quick", port));
        ASSERT_TRUE(quick.back()->read(std::chrono::seconds(5)));
    }
    RawConnection slow(port);
    slow.send(RawConnection::get("/slow", port));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the slow one is being answered
    for (std::size_t i = 0; i < quick.size(); ++i) {
        quick[i]->send(RawConnection::get("/quick", port));
        const auto answer = quick[i]->read(std::chrono::seconds(2));
        ASSERT_TRUE(answer) << "connection " << i << " waited on the slow answer";
        EXPECT_EQ(answer->body, "/quick");
    }
    std::thread stopping([&] { server.stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    letGo();
    const auto answer = slow.read(std::chrono::seconds(5));
    stopping.join();
    ASSERT_TRUE(answer) << "the answer under way when the server stopped was dropped";
    EXPECT_EQ(answer->body, "/slow");
}

// A request whose client closed or reset its connection while the request
// waited for a thread is not answered: a flood of requests each cut right
// after sending costs no search. A client still there is answered.
TEST(AnswerQueueOrder, ARequestWhoseClientLeftIsNotAnswered) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    int held = 0;  // slow requests in the handler
    std::atomic<int> goneAnswered{0};
    HttpServer server([&](const HttpRequest& r) {
        HttpResponse answer;
        answer.body = r.path;
        if (r.path == "/slow") {
            std::unique_lock lock(mutex);
            ++held;
            released.notify_all();
            released.wait(lock, [&] { return release; });
        }
        if (r.path == "/gone") ++goneAnswered;
        return answer;
    });
    const auto letGo = [&] {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    };
    struct LetGo {
        std::function<void()> act;
        ~LetGo() { act(); }
    } atEnd{letGo};
    HttpServer::Limits limits;
    limits.threads = 2;  // and two answering threads, both held below
    const int port = server.start("127.0.0.1", 0, limits);
    RawConnection slow1(port), slow2(port);
    slow1.send(RawConnection::get("/slow", port));
    slow2.send(RawConnection::get("/slow", port));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(released.wait_for(lock, std::chrono::seconds(10), [&] { return held == 2; })) << "both threads held";
    }
    for (int i = 0; i < 20; ++i) {
        RawConnection gone(port);
        gone.send(RawConnection::get("/gone", port));
        if (i % 2) gone.reset();  // else closed as it goes out of scope
    }
    RawConnection stays(port);
    stays.send(RawConnection::get("/stays", port));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all read and waiting
    letGo();
    const auto kept = stays.read(std::chrono::seconds(5));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->body, "/stays");
    ASSERT_TRUE(slow1.read(std::chrono::seconds(5)));
    ASSERT_TRUE(slow2.read(std::chrono::seconds(5)));
    EXPECT_EQ(goneAnswered.load(), 0);
    EXPECT_GT(server.requestsAbandoned(), 0u);  // those the library handed over before it saw the close
    // The server goes on: a new connection is answered.
    RawConnection after(port);
    after.send(RawConnection::get("/after", port));
    const auto answer = after.read(std::chrono::seconds(5));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "/after");
}

// The library's threads that read and write connections run as batch
// threads, so that waking one does not take a core from a search at once;
// the answering threads search with the policy they were started with.
TEST(AnswerQueueOrder, OnlyTheLibrarysThreadsRunAsBatch) {
    std::atomic<int> answeredAs{-1};
    HttpServer server([&](const HttpRequest&) {
        answeredAs = sched_getscheduler(0);
        return HttpResponse{};
    });
    HttpServer::Limits limits;
    limits.threads = 2;
    const int port = server.start("127.0.0.1", 0, limits);
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<RawConnection>(port));
        clients.back()->send(RawConnection::get("/", port));
        ASSERT_TRUE(clients.back()->read(std::chrono::seconds(5)));
    }
    EXPECT_EQ(answeredAs.load(), SCHED_OTHER);
    int batch = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        const int policy = sched_getscheduler(std::stoi(task.path().filename().string()));
        if (name == "MHD-worker") batch += policy == SCHED_BATCH;
        else EXPECT_EQ(policy, SCHED_OTHER) << "thread " << name;
    }
    EXPECT_GT(batch, 0) << "no thread of the library that held a connection runs as a batch thread";
    server.stop();
}
