#include "StopSignal.h"

#include <csignal>

namespace quorvel {
namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

// The first asks the work to stop where it can clean up; a second (the
// work may be in a step that does not look, as packing the index) ends
// the process at once: its leftovers go at the next import.
extern "C" void onStopSignal(int signal) {
    g_stop.store(true);
    std::signal(signal, SIG_DFL);
}

}  // namespace

void StopSignal::install() {
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
}

const std::atomic<bool>& StopSignal::flag() { return g_stop; }

}  // namespace quorvel
