#include "catalog/StopSignal.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ctime>

namespace quorvel {
namespace {

std::atomic<bool> g_stop{false};
std::atomic<std::int64_t> g_firstMs{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free,
              "the flags are set from a signal handler");

std::int64_t nowMs() {
#ifdef _WIN32
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
#else
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);  // safe in a signal handler
    return std::int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
#endif
}

// The first asks the work to stop where it can clean up. Another one a
// second or more later (the work may be in a step that does not look, as
// packing the index) ends the process at once: its leftovers go at the next
// import. One arriving sooner is the same stop delivered twice (as timeout
// sends it to the process and to its group), not a second request.
// The two copies may run at once on two threads, so the first one's time is
// claimed in one step: a second copy never sees the stop without its time.
extern "C" void onStopSignal(int signal) {
    const std::int64_t now = std::max<std::int64_t>(nowMs(), 1);  // 0 is "no stop yet"
    std::int64_t first = 0;
    if (g_firstMs.compare_exchange_strong(first, now)) {
        g_stop.store(true);
    } else if (now - first >= 1000) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

}  // namespace

void StopSignal::install() {
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

const std::atomic<bool>& StopSignal::flag() { return g_stop; }

}  // namespace quorvel
