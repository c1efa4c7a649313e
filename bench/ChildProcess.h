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
#include <sys/resource.h>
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
    double peakMiB = 0;  // its largest resident set
};

inline Ended WaitFor(pid_t pid) {
    int status = 0;
    rusage usage{};
    Ended e;
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) e.status = WEXITSTATUS(status);
    e.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    return e;
}

// A running process's resident set in MiB, from /proc; 0 when unknown.
inline double ResidentMiB(pid_t pid) {
    double kib = 0;
    if (FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atof(line + 6);
        }
        std::fclose(status);
    }
    return kib / 1024.0;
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
