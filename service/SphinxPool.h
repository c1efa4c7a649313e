#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct st_mysql MYSQL;

namespace quorvel {

// Connections to a searchd's SphinxQL listener (the MySQL protocol), kept
// open for the next search: at most `keep` idle ones. A connection that
// failed is closed, never given back; one that was idle and is found dead
// (searchd restarted) is replaced once, transparently.
class SphinxPool {
public:
    using Table = std::vector<std::vector<std::string>>;  // rows of columns (NULL as "")

    SphinxPool(std::string host, int port, std::size_t keep = 32);
    ~SphinxPool();
    SphinxPool(const SphinxPool&) = delete;
    SphinxPool& operator=(const SphinxPool&) = delete;

    // Runs statements separated by ";" in one round trip and returns each
    // one's rows. Throws ServiceError: CatalogUnavailable (503) when searchd
    // cannot be reached or an agent of its distributed index did not answer
    // (a partial answer is never passed on), Internal for anything else.
    std::vector<Table> run(const std::string& statements) const;

    std::string address() const { return m_host + ":" + std::to_string(m_port); }

private:
    MYSQL* take(bool& reused) const;
    void giveBack(MYSQL* connection) const;
    std::vector<Table> runOn(MYSQL* connection, const std::string& statements) const;

    std::string m_host;
    int m_port;
    std::size_t m_keep;
    mutable std::mutex m_mutex;
    mutable std::vector<MYSQL*> m_idle;
};

}  // namespace quorvel
