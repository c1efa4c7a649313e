#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

// The requests waiting to be answered, in the order they came, taken by the
// first of a few threads (one a core) to be free. The server's own threads
// only read and write connections: were each to answer its connections'
// requests itself, a request would wait behind a long search on its thread
// while another core sat idle.
class AnswerQueue {
public:
    using Job = std::function<void()>;

    explicit AnswerQueue(unsigned threads);
    ~AnswerQueue();  // close()
    AnswerQueue(const AnswerQueue&) = delete;
    AnswerQueue& operator=(const AnswerQueue&) = delete;

    // Queues the job; false once closed (the caller runs it itself).
    bool post(Job job);
    // Runs what is queued, then stops the threads. Nothing is dropped.
    void close();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_closed = false;
    std::vector<std::thread> m_threads;
};

}  // namespace quorvel
