// libFuzzer target: the HTTP layer on a real loopback connection. An input
// is a script: its first byte chooses how the connection ends and whether
// answers are read between the pieces; the rest, split at each "\n|\n", is
// sent piece by piece (partial lines, early closes, many parameters). Every
// answer must be well formed and never a 500, and the server must let go of
// the connection once the client has.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "HttpServer.h"
#include "RawConnection.h"
#include "ResultsService.h"
#include "SearchRequest.h"

namespace {

// The search parses its query as the real one does; no catalog is needed.
int servingPort() {
    static quorvel::ResultsService service([](std::string_view raw) {
        quorvel::SearchRequest::parse(raw);
        return std::string("{}");
    });
    static const int port = [] {
        quorvel::HttpServer::Limits limits;
        limits.threads = 2;
        service.allowHosts({"fuzz.example"});  // the seeds' Host: the routes past the Host check
        return service.start("127.0.0.1", 0, limits);
    }();
    return port;
}

void check(const quorvel::testing::RawConnection::Answer& answer) {
    if (answer.head.compare(0, 9, "HTTP/1.1 ") != 0 && answer.head.compare(0, 9, "HTTP/1.0 ") != 0) std::abort();
    if (answer.status < 200 || answer.status >= 600 || answer.status == 500) {
        std::fprintf(stderr, "answered %d\n", answer.status);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int port = servingPort();
    if (size == 0) return 0;
    const unsigned flags = data[0];
    std::string_view script(reinterpret_cast<const char*>(data + 1), size - 1);
    {
        quorvel::testing::RawConnection connection(port);
        for (bool more = true; more;) {
            const auto cut = script.find("\n|\n");
            more = cut != std::string_view::npos;
            const std::string piece(script.substr(0, cut));
            if (more) script.remove_prefix(cut + 3);
            if (!connection.send(piece)) break;
            if (flags & 1) {
                while (const auto answer = connection.read(std::chrono::milliseconds(20))) check(*answer);
            }
        }
        if (flags & 2) {
            connection.reset();
        } else {
            connection.finishSending();
            while (const auto answer = connection.read(std::chrono::milliseconds(200))) check(*answer);
        }
    }
    for (int waited = 0; quorvel::HttpServer::liveConnections() > 0; ++waited) {
        if (waited == 3000) {
            std::fprintf(stderr, "the server still holds a connection its client closed 3 s ago\n");
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}
