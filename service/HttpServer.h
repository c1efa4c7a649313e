#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "HttpMessage.h"

struct MHD_Daemon;

namespace quorvel {

class AnswerQueue;

// The one adapter over the event-driven HTTP library: a few threads each
// watch many connections, so slow, idle and many clients wait on nobody;
// requests are answered in the order they came by the first free thread of
// an answer queue, one a core.
// Headers and body go out in one write with Nagle off; keep-alive lasts as
// long as the client keeps it, bounded by an idle timeout.
class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    struct Limits {
        unsigned idleSeconds = 15;            // a connection silent this long is closed
        unsigned headerSeconds = 30;          // to send a request's headers, however slowly
        std::size_t requestBytes = 32 * 1024; // request line and headers, per connection
        unsigned connections = 4000;          // at once; more are refused at accept
        unsigned threads = 0;                 // 0: one per core, at least 2
    };

    explicit HttpServer(Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port (port 0: the system picks one), starts serving, returns
    // the port. Throws std::runtime_error with a readable reason.
    int start(const std::string& host, int port, const Limits& limits);
    // start() in two steps, for a caller that must know the port before any
    // request can arrive: listen() binds (requests wait in the backlog),
    // serve() starts answering them.
    int listen(const std::string& host, int port);
    void serve(const Limits& limits);
    void stop();
    bool running() const { return m_daemon != nullptr; }

    // Connections accepted since start (tests check keep-alive with it).
    std::uint64_t connectionsAccepted() const;
    // Requests not answered since start because their client had closed
    // the connection before a thread took them.
    std::uint64_t requestsAbandoned() const { return m_abandoned.load(); }
    // Connections whose records are held, in every server of the process
    // (tests check that every way a connection can end frees its record).
    static long liveConnections();

    // Used by the library's callbacks.
    HttpResponse answer(const HttpRequest& request) const;
    struct Watchdog;
    Watchdog& watchdog() { return *m_watchdog; }
    AnswerQueue& answers() { return *m_answers; }
    // Requests taken by the answer queue whose answers have not left yet.
    void queuedAnswers(int change) { m_queuedAnswers.fetch_add(change); }
    void abandoned() { m_abandoned.fetch_add(1); }

private:
    Handler m_handler;
    MHD_Daemon* m_daemon = nullptr;
    int m_listening = -1;  // bound, not yet served
    std::string m_where;
    std::unique_ptr<Watchdog> m_watchdog;
    std::unique_ptr<AnswerQueue> m_answers;  // while serving
    std::atomic<int> m_queuedAnswers{0};
    std::atomic<std::uint64_t> m_abandoned{0};
};

}  // namespace quorvel
