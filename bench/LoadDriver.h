#pragma once

// Drives a service on loopback from many kept-alive connections at once for
// a while, each sending the next request as soon as its answer is in; one
// thread, epoll. Bounded in time: it stops by itself.
#include <algorithm>
#include <chrono>
#include <cstdlib>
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
        std::sort(ms.begin(), ms.end());
        const auto at = [&ms](double p) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * static_cast<double>(ms.size())))]; };
        f.answered = ms.size();
        f.requestsPerSecond = static_cast<double>(ms.size()) / elapsed;
        f.p50 = at(0.5);
        f.p99 = at(0.99);
        return f;
    }

private:
    struct Connection {
        int fd = -1;
        std::string in;
        std::chrono::steady_clock::time_point sent;
        std::size_t next = 0;
    };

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
