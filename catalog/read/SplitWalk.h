#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>

namespace quorvel {

// One split search's stretches, taken in turn by the searching thread and
// the kept threads (PartThreads). A kept thread is counted in before it
// touches the search and out when done; once the searching thread has
// walked its own share it closes the split, so a thread coming later does
// nothing, and waits for those counted in. Owned jointly (shared_ptr) by
// the search and the jobs it posted, which may outlive it.
class SplitWalk {
public:
    std::atomic<std::size_t> next{0};  // the next stretch not taken

    // Whether the search is still under way; if so, counted in.
    bool enter() {
        std::lock_guard lock(m_mutex);
        if (m_closed) return false;
        ++m_inside;
        return true;
    }
    void leave() {
        {
            std::lock_guard lock(m_mutex);
            --m_inside;
        }
        m_left.notify_all();
    }
    void failed(std::exception_ptr error) {
        std::lock_guard lock(m_mutex);
        if (!m_error) m_error = std::move(error);
    }
    // Closes the split and waits for the threads inside it.
    void close() {
        std::unique_lock lock(m_mutex);
        m_closed = true;
        m_left.wait(lock, [this] { return m_inside == 0; });
    }
    // What a kept thread's walk threw, thrown here (after close()).
    void rethrow() {
        std::lock_guard lock(m_mutex);
        if (m_error) std::rethrow_exception(m_error);
    }

    // Closes the split when the searching thread's walk ends, thrown or not.
    class Closer {
    public:
        explicit Closer(SplitWalk& split) : m_split(split) {}
        ~Closer() { m_split.close(); }
        Closer(const Closer&) = delete;
        Closer& operator=(const Closer&) = delete;

    private:
        SplitWalk& m_split;
    };

private:
    std::mutex m_mutex;  // guards all below
    std::condition_variable m_left;
    bool m_closed = false;
    int m_inside = 0;
    std::exception_ptr m_error;
};

}  // namespace quorvel
