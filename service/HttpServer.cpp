#include "HttpServer.h"

#include "AnswerQueue.h"

#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

// The library bounds how long a connection may stay silent, not how long it
// may take to send a request: a client sending a header byte now and then
// would hold its connection for ever. The watchdog ends, by shutting its
// socket, a connection that has not completed a request's headers within
// the deadline since it opened or since its last answer.
struct HttpServer::Watchdog {
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        int fd;
        Clock::time_point since;
        bool inRequest;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::unordered_map<const MHD_Connection*, Waiting> connections;
    std::uint64_t accepted = 0;
    bool stopping = false;
    std::thread thread;

    void opened(const MHD_Connection* c, int fd) {
        std::lock_guard lock(mutex);
        connections[c] = {fd, Clock::now(), false};
        ++accepted;
    }
    void closed(const MHD_Connection* c) {
        std::lock_guard lock(mutex);  // before the library closes the socket
        connections.erase(c);
    }
    void headersIn(const MHD_Connection* c) { mark(c, true); }
    void answered(const MHD_Connection* c) { mark(c, false); }

    void run(std::chrono::seconds deadline) {
        std::unique_lock lock(mutex);
        while (!stopping) {
            wake.wait_for(lock, std::chrono::milliseconds(500));
            const auto now = Clock::now();
            for (auto& [c, w] : connections) {
                if (!w.inRequest && now - w.since > deadline) {
                    ::shutdown(w.fd, SHUT_RDWR);  // the library sees it and closes the connection
                    w.since = Clock::time_point::max() - deadline;
                }
            }
        }
    }

private:
    void mark(const MHD_Connection* c, bool inRequest) {
        std::lock_guard lock(mutex);
        const auto it = connections.find(c);
        if (it == connections.end()) return;
        it->second.inRequest = inRequest;
        it->second.since = Clock::now();
    }
};

namespace {

std::atomic<long> g_liveConnections{0};

// The library's threads that read and write the connections, a few an
// answering thread: each wakes two or three times a request and polls every
// connection it holds at each wake, so spread over more threads each poll
// is shorter. At 64 kept-alive connections on two cores, 8 threads took
// 0.11 ms of processor time a request where 2 took 0.145, and 16 no less
// than 8: past that, more only sleep.
unsigned connectionThreads(unsigned answering) { return std::clamp(4 * answering, 2u, 16u); }

// What the server holds for one connection, made when the connection opens
// and freed when it closes, whatever ended it: the library calls the
// connection-close notice for every connection, but the request-completed
// notice only for requests it handed over, so nothing hangs off a request.
struct Exchange {
    Exchange() { g_liveConnections.fetch_add(1, std::memory_order_relaxed); }
    ~Exchange() { g_liveConnections.fetch_sub(1, std::memory_order_relaxed); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    void begin(std::string_view uri) {
        target.assign(uri);
        headersSeen = false;
        answered = false;
    }

    std::string target;  // exactly as the client sent it (the library hands the routes a decoded path only)
    bool headersSeen = false;
    bool answered = false;
    // The answer made on a thread of the answer queue, sent when the
    // connection it suspended is resumed.
    std::optional<HttpResponse> ready;
    bool abandoned = false;  // its client left before it was answered: closed unanswered
    bool queued = false;  // until its answer is sent or the connection ends
};

// Whether the client of a connection has closed or reset it: a read would
// find its end, or an error. Bytes waiting (a request sent after this one)
// say it is still there. As proxies do, a client that only stopped sending
// counts as gone: no client of a search half-closes and waits.
bool clientLeft(int fd) {
    if (fd < 0) return false;
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

Exchange* exchangeOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Exchange*>(info->socket_context) : nullptr;
}

// The library splits the query into arguments in the connection's fixed
// memory pool right after this call; enough short parameters exhaust the
// pool, and the connection was then closed without an answer or left
// hanging. The routes read the raw target themselves, so the library is
// left an empty query to split: any query then reaches the routes, which
// answer 414 past their limit.
void* onRequestLine(void*, const char* uri, MHD_Connection* connection) {
    Exchange* exchange = exchangeOf(connection);
    if (!exchange || !uri) return exchange;
    try {
        exchange->begin(uri);
    } catch (const std::bad_alloc&) {
        return nullptr;  // the request is refused: its connection is closed
    }
    if (char* query = const_cast<char*>(std::strchr(uri, '?'))) query[1] = '\0';
    return exchange;
}

void onCompleted(void* self, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
    *state = nullptr;  // the exchange belongs to the connection
    Exchange* exchange = exchangeOf(connection);
    if (exchange && exchange->queued) {
        exchange->queued = false;
        static_cast<HttpServer*>(self)->queuedAnswers(-1);
    }
    // A long target is not kept for the life of a kept-alive connection.
    if (exchange && exchange->target.capacity() > 4096) std::string().swap(exchange->target);
    static_cast<HttpServer*>(self)->watchdog().answered(connection);
}

// The library's threads wake two or three times a request for a few
// microseconds each. Woken while every core searched, each took a core from
// a search at once: four switches a request, and the library's threads took
// 0.11 ms of processor time a request at 64 connections on two cores. As
// batch threads (no other priority, no lesser share) they wait for the
// search's turn to end or for a core to idle, and then find more to read and
// write at once: two switches a request, 0.07 ms. Where the system refuses,
// the thread runs as it did.
void runAsBatch() {
    thread_local bool asked = false;
    if (std::exchange(asked, true)) return;
    const sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
}

void onConnection(void* self, MHD_Connection* connection, void** socketContext, MHD_ConnectionNotificationCode code) {
    auto& watchdog = static_cast<HttpServer*>(self)->watchdog();
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        runAsBatch();  // on the library's thread that holds the connection
        *socketContext = new (std::nothrow) Exchange;
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info) watchdog.opened(connection, info->connect_fd);
    } else {
        watchdog.closed(connection);
        delete static_cast<Exchange*>(*socketContext);
        *socketContext = nullptr;
    }
}

MHD_Result collectHosts(void* hosts, MHD_ValueKind, const char* key, const char* value) {
    if (key && strcasecmp(key, "Host") == 0) static_cast<std::vector<std::string>*>(hosts)->emplace_back(value ? value : "");
    return MHD_YES;
}

void freeBody(void* body) { delete static_cast<std::string*>(body); }

MHD_Result send(MHD_Connection* connection, HttpResponse&& answer) {
    auto* body = new std::string(std::move(answer.body));
    MHD_Response* response =
        MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), &freeBody, body);
    if (!response) {
        delete body;
        return MHD_NO;
    }
    if (!answer.contentType.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
    for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return queued;
}

bool hasBody(MHD_Connection* connection) {
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) ||
           (length && std::strcmp(length, "0") != 0);
}

MHD_Result onRequest(void* self, MHD_Connection* connection, const char*, const char* method, const char*,
                     const char*, std::size_t* uploadSize, void** state) {
    auto* exchange = static_cast<Exchange*>(*state);
    if (!exchange) return MHD_NO;
    auto* server = static_cast<HttpServer*>(self);
    if (exchange->abandoned) {  // resumed: its client had gone, so it was not searched
        exchange->abandoned = false;
        return MHD_NO;  // the library closes the connection
    }
    if (exchange->ready) {  // resumed: the queue has answered
        HttpResponse answer = std::move(*exchange->ready);
        exchange->ready.reset();
        return send(connection, std::move(answer));
    }
    if (exchange->answered) {
        *uploadSize = 0;  // a body after the answer: dropped as it comes, never held
        return MHD_YES;
    }
    // The first call comes with the headers. A request without a body is
    // answered on the second, so that the connection stays open for the
    // next one; one with a body (no route takes any) is answered at once,
    // which makes the library close the connection instead of reading it.
    bool withBody = false;
    if (!exchange->headersSeen) {
        exchange->headersSeen = true;
        server->watchdog().headersIn(connection);
        if (!hasBody(connection)) return MHD_YES;
        withBody = true;
    }
    exchange->answered = true;
    HttpRequest request;
    request.method = method ? method : "";
    const auto mark = exchange->target.find('?');
    request.path = exchange->target.substr(0, mark);
    if (mark != std::string::npos) request.rawQuery = exchange->target.substr(mark + 1);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &collectHosts, &request.hosts);
    if (withBody) return send(connection, server->answer(request));
    // Answered on the first free thread of the queue; the connection sleeps
    // meanwhile (the library neither reads it nor times it out), and its
    // exchange lives until it is resumed, as nothing closes a suspended one.
    // A request whose client has gone by the time a thread is free is not
    // searched: a flood of requests each cut right after it was sent would
    // otherwise cost a search apiece.
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const int fd = info ? info->connect_fd : -1;
    MHD_suspend_connection(connection);
    auto job = [server, connection, exchange, fd, request = std::move(request)] {
        if (clientLeft(fd)) {
            exchange->abandoned = true;
            server->abandoned();
        } else {
            exchange->ready = server->answer(request);
        }
        MHD_resume_connection(connection);
    };
    try {
        // Counted here, where its answer cannot have left yet (the library
        // sends it on this thread, once this call has returned).
        if (server->answers().post(job)) {
            exchange->queued = true;
            server->queuedAnswers(+1);
            return MHD_YES;
        }
    } catch (const std::bad_alloc&) {  // no exception may cross into the library
    }
    job();  // stopping, or no memory to queue it: answered here, as before the queue
    return MHD_YES;
}

// Binds and listens ourselves: the library would set SO_REUSEPORT-like
// options on some systems, and we want a clear error for a taken port.
int listenOn(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        throw std::runtime_error("cannot listen on " + host + ":" + service + " (no such address)");
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
    int error = 0;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1024) == 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            return fd;
        }
        error = errno;
        close(fd);
    }
    throw std::runtime_error("cannot listen on " + host + ":" + service + " (" + std::strerror(error) +
                             ": the port is taken or the address is not this machine's)");
}

int boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return -1;
}

}  // namespace

HttpServer::HttpServer(Handler handler) : m_handler(std::move(handler)), m_watchdog(std::make_unique<Watchdog>()) {}

long HttpServer::liveConnections() { return g_liveConnections.load(std::memory_order_relaxed); }

std::uint64_t HttpServer::connectionsAccepted() const {
    std::lock_guard lock(m_watchdog->mutex);
    return m_watchdog->accepted;
}

HttpServer::~HttpServer() { stop(); }

HttpResponse HttpServer::answer(const HttpRequest& request) const {
    try {
        return m_handler(request);
    } catch (...) {
        // The handler catches its own errors; this is the last line.
        HttpResponse failed;
        failed.status = 500;
        failed.contentType = "text/plain; charset=utf-8";
        failed.body = "internal error\n";
        return failed;
    }
}

int HttpServer::start(const std::string& host, int port, const Limits& limits) {
    const int bound = listen(host, port);
    serve(limits);
    return bound;
}

int HttpServer::listen(const std::string& host, int port) {
    if (m_daemon || m_listening >= 0) throw std::logic_error("the HTTP server is already listening");
    m_listening = listenOn(host, port);
    m_where = host;
    return boundPort(m_listening);
}

void HttpServer::serve(const Limits& limits) {
    if (m_listening < 0) throw std::logic_error("the HTTP server serves only once it listens");
    const int fd = std::exchange(m_listening, -1);
    const unsigned threads = limits.threads ? limits.threads : std::max(2u, std::thread::hardware_concurrency());
    m_answers = std::make_unique<AnswerQueue>(threads);
    // poll(), not epoll: the library's edge-triggered epoll loop misses a
    // client's close that arrives with the last bytes of an unfinished
    // request, and such a connection then held its slot and memory until
    // the idle timeout (a cheap way to use up the connection limit).
    m_daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
        &onRequest, this,
        MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(fd),
        MHD_OPTION_THREAD_POOL_SIZE, connectionThreads(threads),
        MHD_OPTION_CONNECTION_TIMEOUT, limits.idleSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.requestBytes,
        MHD_OPTION_CONNECTION_LIMIT, limits.connections,
        MHD_OPTION_URI_LOG_CALLBACK, &onRequestLine, nullptr,
        MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, this,
        MHD_OPTION_NOTIFY_CONNECTION, &onConnection, this,
        MHD_OPTION_END);
    if (!m_daemon) {
        const int bound = boundPort(fd);
        close(fd);
        m_answers.reset();
        throw std::runtime_error("cannot start serving on " + m_where + ":" + std::to_string(bound));
    }
    m_watchdog->stopping = false;
    m_watchdog->thread = std::thread(&Watchdog::run, m_watchdog.get(), std::chrono::seconds(limits.headerSeconds));
}

void HttpServer::stop() {
    if (m_listening >= 0) close(std::exchange(m_listening, -1));
    if (!m_daemon) return;
    {
        std::lock_guard lock(m_watchdog->mutex);
        m_watchdog->stopping = true;
    }
    m_watchdog->wake.notify_all();
    m_watchdog->thread.join();
    // Every suspended connection is resumed before the library stops (it
    // must find none): what is queued is answered, and what comes from now
    // on is answered on the library's threads. The queued answers are given
    // a moment to leave, so that their clients are not cut off; what comes
    // during the stop is not waited for.
    m_answers->close();
    for (int i = 0; i < 200 && m_queuedAnswers.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
}

}  // namespace quorvel
