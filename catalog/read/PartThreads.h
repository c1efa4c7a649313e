#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

// The threads that walk the other parts of split searches, kept for the
// process's life. A thread started for each split cost a clone, a stack
// handed back and faulted in again, and the wait for it to come up on an
// idle core: at a million items a split search took half as long again as
// the same search unsplit. A job posted here runs on the first thread free;
// one that finds its search over when it starts must do nothing (the
// search walks every part itself rather than wait for a thread to free).
class PartThreads {
public:
    static PartThreads& shared();

    // Keeps at least this many threads (the parts beyond the caller's own).
    void keep(std::size_t threads);
    std::size_t size();  // the threads kept
    void post(std::function<void()> job);

    PartThreads() = default;
    ~PartThreads();
    PartThreads(const PartThreads&) = delete;
    PartThreads& operator=(const PartThreads&) = delete;

private:
    void work();

    std::mutex m_mutex;  // guards all below
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

}  // namespace quorvel
