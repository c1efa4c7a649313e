#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace quorvel {

// Values kept by key within a bound of memory, the most recently asked for
// first. An entry asked for within heldFor is never pushed out by a new
// one: under searches that come round through more keys than the bound
// holds, pushing out the least recently used would keep none until it is
// asked for again. Value is a shared pointer (empty: not kept), handed out
// to searches that may outlive its entry. Safe to use from many threads.
template <typename Value>
class KeptShelf {
public:
    using Clock = std::chrono::steady_clock;

    KeptShelf(std::size_t boundBytes, Clock::duration heldFor) : m_bound(boundBytes), m_heldFor(heldFor) {}

    // The value kept by key, marked as asked for now; empty where none is.
    Value find(const std::string& key) {
        const std::lock_guard lock(m_mutex);
        const auto at = m_at.find(key);
        if (at == m_at.end()) return {};
        at->second->asked = Clock::now();
        m_recent.splice(m_recent.begin(), m_recent, at->second);
        return at->second->value;
    }

    // Whether an entry of so many bytes could be kept now: there is room,
    // or the least recently asked for was not asked for lately.
    bool hasRoom(std::size_t bytes) const {
        const std::lock_guard lock(m_mutex);
        if (bytes > m_bound) return false;
        return m_held + bytes <= m_bound || Clock::now() - m_recent.back().asked >= m_heldFor;
    }

    // Keeps value by key where it fits; bytes: what the entry holds in memory.
    void keep(std::string key, Value value, std::size_t bytes) {
        Entry e{std::move(key), std::move(value), bytes, Clock::now()};
        const std::lock_guard lock(m_mutex);
        if (bytes > m_bound || m_at.count(e.key)) return;  // too large, or kept by another search meanwhile
        // Only entries not asked for lately make room; else the new one is not kept.
        while (m_held + bytes > m_bound) {
            if (e.asked - m_recent.back().asked < m_heldFor) return;
            m_held -= m_recent.back().bytes;
            m_at.erase(m_recent.back().key);
            m_recent.pop_back();
        }
        m_recent.push_front(std::move(e));
        m_at.emplace(m_recent.front().key, m_recent.begin());
        m_held += bytes;
    }

    std::size_t size() const {
        const std::lock_guard lock(m_mutex);
        return m_recent.size();
    }
    std::size_t heldBytes() const {
        const std::lock_guard lock(m_mutex);
        return m_held;
    }

private:
    struct Entry {
        std::string key;
        Value value;
        std::size_t bytes;
        Clock::time_point asked;
    };
    using Recent = std::list<Entry>;

    const std::size_t m_bound;
    const Clock::duration m_heldFor;
    mutable std::mutex m_mutex;  // guards all below
    Recent m_recent;             // the most recently asked for first
    std::unordered_map<std::string, typename Recent::iterator> m_at;
    std::size_t m_held = 0;  // bytes
};

}  // namespace quorvel
