#include "catalog/MappedFileFaults.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace quorvel {
namespace {

// Fixed slots, read by the handler without a lock or an allocation (what a
// signal handler may do). A few generations of a few files each are mapped
// at once; an update's base and the generations still searched while the
// next opens stay well under this.
constexpr std::size_t kSlots = 256;

struct Watched {
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> begin{0};  // 0: no mapping; published after size and name
    std::size_t size = 0;
    std::array<char, 128> name{};
};

std::array<Watched, kSlots> g_watched;
std::array<char, 64> g_program{};
std::atomic<bool> g_installed{false};

void say(const char* text) {
    for (std::size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

extern "C" void onBusError(int signal, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (const Watched& w : g_watched) {
        const std::uintptr_t begin = w.begin.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at - begin >= w.size) continue;
        say(g_program.data());
        say(": cannot read ");
        say(w.name.data());
        say(" of the catalog while in use (the file was cut short or changed in place, or the disk failed); "
            "stopping. Import the catalog again\n");
        ::_exit(EXIT_FAILURE);
    }
    // Not a catalog file's: the fault as it was, once the read is retried.
    std::signal(signal, SIG_DFL);
}

void copyInto(std::array<char, 128>& to, std::string_view from) {
    const std::size_t n = std::min(from.size(), to.size() - 1);
    std::memcpy(to.data(), from.data(), n);
    to[n] = '\0';
}

}  // namespace

void MappedFileFaults::install(const char* program) {
    if (g_installed.exchange(true)) return;
    const std::size_t n = std::min(std::strlen(program), g_program.size() - 1);
    std::memcpy(g_program.data(), program, n);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

int MappedFileFaults::watch(const void* at, std::size_t size, std::string_view name) {
    for (std::size_t i = 0; i < kSlots; ++i) {
        Watched& w = g_watched[i];
        bool free = false;
        if (!w.taken.compare_exchange_strong(free, true)) continue;
        w.size = size;
        copyInto(w.name, name);
        w.begin.store(reinterpret_cast<std::uintptr_t>(at), std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void MappedFileFaults::unwatch(int slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= kSlots) return;
    Watched& w = g_watched[static_cast<std::size_t>(slot)];
    w.begin.store(0, std::memory_order_release);
    w.taken.store(false, std::memory_order_release);
}

}  // namespace quorvel
