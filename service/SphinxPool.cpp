/*
 * Keeps a stack of idle SphinxQL client connections to one searchd and runs batches of statements
 * on them. run() takes an idle connection or opens a new one, runs the batch through runOn(), and
 * gives the connection back only when the batch succeeded. On any throw, the unique_ptr's Closer
 * closes it instead. A reused connection that fails with a client-side connection error is retried
 * once on another connection. The idle stack is shared by all callers under m_mutex.
 */
#include "SphinxPool.h"

#include <mysql.h>
#include <errmsg.h>

#include "ServiceError.h"

namespace quorvel {
namespace {

// What a failure of the connection itself looks like (as opposed to a
// statement searchd refused).
bool connectionLost(unsigned code) { return code >= 2000 && code < 3000; }

// Deleter that lets unique_ptr close a connection on every exception path; release() hands it on
// without closing it.
struct Closer {
    void operator()(MYSQL* m) const { mysql_close(m); }
};

}  // namespace

SphinxPool::SphinxPool(std::string host, int port, std::size_t keep)
    : m_host(std::move(host)), m_port(port), m_keep(keep) {
    // Runs the client library's initialisation once per process, even when several pools are built
    // at once.
    static std::once_flag library;
    std::call_once(library, [] { mysql_library_init(0, nullptr, nullptr); });
}

SphinxPool::~SphinxPool() {
    // Only idle connections are closed here; each one currently taken belongs to the run() call
    // that holds it.
    for (MYSQL* m : m_idle) mysql_close(m);
}

MYSQL* SphinxPool::take(bool& reused) const {
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            // The most recently given back is taken first; reused tells run() that a retry is
            // allowed.
            MYSQL* m = m_idle.back();
            m_idle.pop_back();
            reused = true;
            return m;
        }
    }
    // The lock is already released, so a connect that may take up to 2 s blocks no other caller.
    reused = false;
    std::unique_ptr<MYSQL, Closer> m(mysql_init(nullptr));
    if (!m) throw ServiceError(ErrorKind::Internal, "out of memory for a connection to searchd");
    const unsigned connectSeconds = 2, readSeconds = 30;
    mysql_options(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connectSeconds);
    mysql_options(m.get(), MYSQL_OPT_READ_TIMEOUT, &readSeconds);
    mysql_options(m.get(), MYSQL_OPT_WRITE_TIMEOUT, &readSeconds);
    // Empty user and password, no database; CLIENT_MULTI_STATEMENTS is needed for the ";"-joined
    // batch to go in one query.
    if (!mysql_real_connect(m.get(), m_host.c_str(), "", "", nullptr, static_cast<unsigned>(m_port), nullptr,
                            CLIENT_MULTI_STATEMENTS)) {
        throw ServiceError(ErrorKind::CatalogUnavailable,
                           "the search cluster (searchd at " + address() + ") cannot be reached: " + mysql_error(m.get()));
    }
    return m.release();
}

void SphinxPool::giveBack(MYSQL* connection) const {
    std::lock_guard lock(m_mutex);
    // Beyond m_keep idle (32 by default) a returned connection is closed, so the stack never grows
    // past it.
    if (m_idle.size() < m_keep) {
        m_idle.push_back(connection);
        return;
    }
    mysql_close(connection);
}

std::vector<SphinxPool::Table> SphinxPool::run(const std::string& statements) const {
    for (int attempt = 0;; ++attempt) {
        bool reused = false;
        std::unique_ptr<MYSQL, Closer> m(take(reused));
        try {
            auto tables = runOn(m.get(), statements);
            giveBack(m.release());
            return tables;
        } catch (const ServiceError&) {
            // An idle connection searchd has dropped since: once more on a new one.
            if (reused && attempt == 0 && connectionLost(mysql_errno(m.get()))) continue;
            throw;
        }
    }
}

std::vector<SphinxPool::Table> SphinxPool::runOn(MYSQL* m, const std::string& statements) const {
    // Classifies by the handle's current errno and message: connection codes or an "agent" in the
    // reason give CatalogUnavailable, anything else Internal.
    const auto fail = [&](const std::string& what) -> ServiceError {
        const unsigned code = mysql_errno(m);
        const std::string reason = mysql_error(m);
        // searchd names the agent that failed; the cluster is then as unavailable as a dead searchd.
        if (connectionLost(code) || reason.find("agent") != std::string::npos) {
            return ServiceError(ErrorKind::CatalogUnavailable, "the search cluster (searchd at " + address() + ") " + what + ": " + reason);
        }
        return ServiceError(ErrorKind::Internal, "searchd at " + address() + " refused a search: " + reason);
    };
    if (mysql_real_query(m, statements.data(), statements.size()) != 0) throw fail("did not answer");
    std::vector<Table> tables;
    for (;;) {
        // No result with a field count of 0 is a statement without rows; a nonzero count means
        // rows were due but could not be read.
        MYSQL_RES* result = mysql_store_result(m);
        if (result) {
            Table table;
            const unsigned columns = mysql_num_fields(result);
            while (MYSQL_ROW row = mysql_fetch_row(result)) {
                const unsigned long* lengths = mysql_fetch_lengths(result);
                auto& out = table.emplace_back();
                // The lengths keep zero bytes inside a value; a NULL column becomes "".
                for (unsigned c = 0; c < columns; ++c) out.emplace_back(row[c] ? std::string(row[c], lengths[c]) : std::string());
            }
            mysql_free_result(result);
            tables.push_back(std::move(table));
        } else if (mysql_field_count(m) != 0) {
            throw fail("broke off an answer");
        }
        // 0 means another result follows, -1 means none is left, and above 0 means reading the
        // next one failed.
        const int next = mysql_next_result(m);
        if (next > 0) throw fail("did not answer");
        if (next < 0) break;
    }
    return tables;
}

}  // namespace quorvel
