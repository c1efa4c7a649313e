#pragma once

// Drives a service on loopback from many kept-alive connections at once for
// a while: each sending the next request as soon as its answer is in (how
// much the service can answer), or the requests due at a steady rate (how
// long they wait at a given load); one thread, epoll. Bounded in time: it
// stops by itself.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::bench {

struct LoadFigures {
    double requestsPerSecond = 0, p50 = 0, p99 = 0;
    std::uint64_t answered = 0, errors = 0;  // errors: answers other than 200, connections lost, no answer within 5 s
    std::vector<double> ms;                  // each answer's time, in order: to pool several runs' times
};

class LoadDriver {
public:
    // requests: whole HTTP requests, sent in turn from a different start on each connection.
    static LoadFigures run(int port, const std::vector<std::string>& requests, int connections, double seconds) {
        using Clock = std::chrono::steady_clock;
        const int poller = epoll_create1(EPOLL_CLOEXEC);
        std::vector<Connection> all(static_cast<std::size_t>(connections));
        std::vector<double> ms;
        LoadFigures f;
        const auto send = [&](Connection& c) {
            c.next = (c.next + 1) % requests.size();
            c.sent = Clock::now();
            const std::string& r = requests[c.next];
            if (::send(c.fd, r.data(), r.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(r.size())) ++f.errors;
        };
        const auto open = [&](std::size_t i) {
            all[i] = Connection{};
            all[i].fd = connectTo(port);
            all[i].next = (i * requests.size()) / all.size();
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u64 = i;
            epoll_ctl(poller, EPOLL_CTL_ADD, all[i].fd, &e);
            send(all[i]);
        };
        for (std::size_t i = 0; i < all.size(); ++i) open(i);
        const auto start = Clock::now();
        const auto stop = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        std::vector<epoll_event> events(all.size());
        while (Clock::now() < stop) {
            const int n = epoll_wait(poller, events.data(), static_cast<int>(events.size()), 100);
            for (int k = 0; k < n; ++k) {
                const std::size_t i = events[static_cast<std::size_t>(k)].data.u64;
                if (!fill(all[i])) {  // closed by the service: an error for a kept-alive client
                    ++f.errors;
                    epoll_ctl(poller, EPOLL_CTL_DEL, all[i].fd, nullptr);
                    close(all[i].fd);
                    open(i);
                    continue;
                }
                int status = 0;
                while (takeAnswer(all[i].in, status)) {
                    if (status == 200) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - all[i].sent).count());
                    else ++f.errors;
                    send(all[i]);
                }
            }
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (Clock::now() - all[i].sent > std::chrono::seconds(5)) {  // no answer: count it, start again
                    ++f.errors;
                    epoll_ctl(poller, EPOLL_CTL_DEL, all[i].fd, nullptr);
                    close(all[i].fd);
                    open(i);
                }
            }
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        for (auto& c : all) close(c.fd);
        close(poller);
        return figures(ms, elapsed, f);
    }

    // The same requests sent at a steady rate from outside, as many users'
    // searches arrive (a Poisson stream of ratePerSecond, seeded), each on
    // a connection with no request in flight, or queued here until one is
    // free. A request's time runs from when it was due, not from when it
    // went out, so a service that falls behind is charged its queue. After
    // `seconds` no more are due; those under way are waited for (at most
    // 5 s) and counted.
    // first: the request sent first (a run that goes on from another's).
    static LoadFigures atRate(int port, const std::vector<std::string>& requests, int connections, double seconds,
                              double ratePerSecond, unsigned seed = 7, std::size_t first = 0) {
        using Clock = std::chrono::steady_clock;
        const int poller = epoll_create1(EPOLL_CLOEXEC);
        std::vector<Connection> all(static_cast<std::size_t>(connections));
        std::deque<std::size_t> idle;  // used in turn, so that none stays silent long enough to be closed
        std::deque<Clock::time_point> due;  // due and not yet sent
        std::vector<double> ms;
        LoadFigures f;
        std::size_t next = first;
        const auto open = [&](std::size_t i) {
            all[i] = Connection{};
            all[i].fd = connectTo(port);
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u64 = i;
            epoll_ctl(poller, EPOLL_CTL_ADD, all[i].fd, &e);
            idle.push_back(i);
        };
        const auto sendDue = [&] {
            while (!due.empty() && !idle.empty()) {
                Connection& c = all[idle.front()];
                idle.pop_front();
                c.sent = due.front();
                c.busy = true;
                due.pop_front();
                const std::string& r = requests[next++ % requests.size()];
                if (::send(c.fd, r.data(), r.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(r.size())) ++f.errors;
            }
        };
        const auto reopen = [&](std::size_t i) {
            if (all[i].busy) ++f.errors;  // an idle one closed is no error: connections time out
            else idle.erase(std::find(idle.begin(), idle.end(), i));
            epoll_ctl(poller, EPOLL_CTL_DEL, all[i].fd, nullptr);
            close(all[i].fd);
            open(i);
        };
        for (std::size_t i = 0; i < all.size(); ++i) open(i);
        std::mt19937_64 random(seed);
        std::exponential_distribution<double> gap(ratePerSecond);
        const auto start = Clock::now();
        const auto stop = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        auto arrival = start;
        const auto busy = [&] { return idle.size() < all.size() || !due.empty(); };
        std::vector<epoll_event> events(all.size());
        while (Clock::now() < stop || (busy() && Clock::now() < stop + std::chrono::seconds(5))) {
            for (auto now = Clock::now(); arrival <= now && arrival < stop;) {
                due.push_back(arrival);
                arrival += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gap(random)));
            }
            sendDue();
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::clamp(arrival - Clock::now(), Clock::duration::zero(), Clock::duration(std::chrono::milliseconds(100))));
            timespec timeout{0, static_cast<long>(wait.count())};
            const int n = epoll_pwait2(poller, events.data(), static_cast<int>(events.size()), &timeout, nullptr);
            for (int k = 0; k < n; ++k) {
                const std::size_t i = events[static_cast<std::size_t>(k)].data.u64;
                if (!fill(all[i])) {
                    reopen(i);
                    continue;
                }
                int status = 0;
                if (all[i].busy && takeAnswer(all[i].in, status)) {
                    if (status == 200) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - all[i].sent).count());
                    else ++f.errors;
                    all[i].busy = false;
                    idle.push_back(i);
                }
            }
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (all[i].busy && Clock::now() - all[i].sent > std::chrono::seconds(5)) reopen(i);
            }
        }
        f.errors += due.size();  // never sent: the service fell more than 5 s behind
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        for (auto& c : all) close(c.fd);
        close(poller);
        return figures(ms, elapsed, f);
    }

private:
    struct Connection {
        int fd = -1;
        std::string in;
        std::chrono::steady_clock::time_point sent;
        std::size_t next = 0;
        bool busy = false;  // a request in flight (atRate)
    };

    static LoadFigures figures(std::vector<double>& ms, double elapsed, LoadFigures f) {
        std::sort(ms.begin(), ms.end());
        const auto at = [&ms](double p) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * static_cast<double>(ms.size())))]; };
        f.answered = ms.size();
        f.requestsPerSecond = static_cast<double>(ms.size()) / elapsed;
        f.p50 = at(0.5);
        f.p99 = at(0.99);
        f.ms = std::move(ms);
        return f;
    }

    static int connectTo(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fd;  // its send fails and counts
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        return fd;
    }

    // Reads what is there; false when the peer closed.
    static bool fill(Connection& c) {
        char buffer[65536];
        for (;;) {
            const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
            if (got > 0) c.in.append(buffer, static_cast<std::size_t>(got));
            else return got < 0;
        }
    }

    // True when a whole answer is in (and takes it out), with its status.
    static bool takeAnswer(std::string& in, int& status) {
        const auto end = in.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        std::size_t length = 0;
        for (std::size_t at = 0; at < end;) {
            const auto eol = in.find("\r\n", at);
            std::string line = in.substr(at, eol - at);
            for (auto& ch : line) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (line.rfind("content-length:", 0) == 0) length = std::stoul(line.substr(15));
            at = eol + 2;
        }
        if (in.size() < end + 4 + length) return false;
        status = std::atoi(in.c_str() + 9);
        in.erase(0, end + 4 + length);
        return true;
    }
};

}  // namespace quorvel::bench
