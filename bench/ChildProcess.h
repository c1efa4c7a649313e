#pragma once

// The benchmarks' programs in their own processes, as users run them: start
// one, wait for it with its peak memory, read its memory while it runs.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvel::bench {

// Started with its standard output (and, quiet, its errors) sent nowhere; -1 when it cannot start.
inline pid_t Spawn(const std::vector<std::string>& args, bool quiet = true) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    if (quiet) posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    return failed ? -1 : pid;
}

struct Ended {
    int status = -1;     // exit status, -1 when it did not exit normally
    double peakMiB = 0;  // its largest resident set, as last seen
};

// A running process's memory figure from /proc (VmRSS, VmHWM) in MiB; 0 when unknown.
inline double MemoryMiB(pid_t pid, const char* field) {
    double kib = 0;
    if (FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r")) {
        char line[256];
        const std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, field, length) == 0 && line[length] == ':') kib = std::atof(line + length + 1);
        }
        std::fclose(status);
    }
    return kib / 1024.0;
}

inline double ResidentMiB(pid_t pid) { return MemoryMiB(pid, "VmRSS"); }

// Waits, reading its high-water mark every 20 ms: the rusage of a child
// started from this (large) process would count this one's pages from
// before its exec.
inline Ended WaitFor(pid_t pid) {
    Ended e;
    int status = 0;
    for (;;) {
        const double seen = MemoryMiB(pid, "VmHWM");
        e.peakMiB = seen > e.peakMiB ? seen : e.peakMiB;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || done < 0) break;
        usleep(20000);
    }
    if (WIFEXITED(status)) e.status = WEXITSTATUS(status);
    return e;
}

// Drops a folder's files from the page cache, so the next start reads
// them from the disk, as after a reboot.
inline void DropFromPageCache(const std::filesystem::path& dir) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        const int fd = open(e.path().c_str(), O_RDONLY);
        if (fd < 0) continue;
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

}  // namespace quorvel::bench
