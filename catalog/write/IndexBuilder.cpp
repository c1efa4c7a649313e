#include "IndexBuilder.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>
#endif

#include <xapian.h>

#include "catalog/CatalogError.h"
#include "TermPrefixes.h"
#include "catalog/TitleTerms.h"
#include "catalog/Utf8.h"

namespace fs = std::filesystem;

namespace quorvel {
namespace {

constexpr std::size_t kBatchDocs = 2000;
constexpr std::size_t kWaitingBatches = 4;

}  // namespace

IndexBuilder::IndexBuilder(fs::path workFolder, std::size_t chunkDocs)
    : m_folder(std::move(workFolder)), m_chunkDocs(std::max<std::size_t>(chunkDocs, 1)) {
    for (auto& w : m_workers) w.start();
}

IndexBuilder::~IndexBuilder() = default;  // each Worker stops and joins

void IndexBuilder::add(CatalogItem&& item) {
    if (m_batch.entries.empty()) {
        m_batch.firstDoc = static_cast<std::uint32_t>(m_added + 1);
        const std::size_t chunk = m_added / m_chunkDocs;
        m_batch.chunk = m_folder / ("chunk-" + std::to_string(chunk));
        if (m_chunks.size() <= chunk) m_chunks.push_back(m_batch.chunk);
        m_batch.entries.reserve(kBatchDocs);
    }
    if (m_added >= 0xFFFFFFF0u) throw CatalogError("a catalog holds at most 4,294,967,280 items");
    m_batch.entries.push_back({std::move(item.title), std::move(item.categoryId), std::move(item.seller)});
    ++m_added;
    const bool chunkFull = m_added % m_chunkDocs == 0;
    if (chunkFull || m_batch.entries.size() >= kBatchDocs) send(chunkFull);
}

// The batch goes to the thread of the chunk its last document is in (an
// empty one, only ending the chunk, to that of the last document added).
void IndexBuilder::send(bool endsChunk) {
    m_batch.endsChunk = endsChunk;
    const std::size_t chunk = (m_added - 1) / m_chunkDocs;
    if (m_batch.entries.empty()) m_batch.chunk = m_chunks.at(chunk);
    m_workers[chunk % 2].push(std::move(m_batch));
    m_batch = Batch();
}

namespace {

void pack(const std::vector<fs::path>& chunks, const fs::path& index) {
    // Written in one go, a database's blocks are about half full; packed
    // (it is never updated) it takes about a third of the disk and of
    // the page cache. Document ids stay as written: the columns' order.
    Xapian::Database all;
    for (const auto& chunk : chunks) all.add_database(Xapian::Database(chunk.string()));
    all.compact(index.string(), Xapian::DBCOMPACT_NO_RENUMBER | Xapian::DBCOMPACT_MULTIPASS);
}

#ifndef _WIN32
// Packs in a child process, which is ended when cancel is set; its failure
// comes back through a pipe.
void packStoppably(const std::vector<fs::path>& chunks, const fs::path& index, const std::atomic<bool>& cancel) {
    int fds[2];
    if (::pipe(fds) != 0) throw CatalogError(std::string("cannot pack the catalog index: ") + std::strerror(errno));
    [[maybe_unused]] const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw CatalogError(std::string("cannot pack the catalog index: ") + std::strerror(errno));
    }
    if (child == 0) {
        ::close(fds[0]);
#ifdef __linux__
        // A writer killed outright (SIGKILL, no clean-up) takes its packing
        // with it: an orphan would hold the folder's LOCK (inherited) and
        // write into a folder the next write removes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
#endif
        std::string failure;
        try {
            pack(chunks, index);
        } catch (const Xapian::Error& e) {
            failure = e.get_description();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) [[maybe_unused]] auto written = ::write(fds[1], failure.data(), failure.size());
        ::_exit(failure.empty() ? 0 : 1);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (cancel.load()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ::close(fds[0]);
            throw CatalogError("the catalog write was interrupted");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string failure(4096, '\0');
    const auto got = ::read(fds[0], failure.data(), failure.size());
    failure.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    ::close(fds[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw CatalogError("cannot write the catalog index " + index.string() + ": " +
                           (failure.empty() ? std::string("the packing ended abnormally") : failure));
    }
}
#endif

}  // namespace

void IndexBuilder::finish(const fs::path& index, const std::atomic<bool>* cancel) {
    // The last chunk ends here unless it ended full; its batches may all have gone already.
    if (m_added % m_chunkDocs != 0) send(true);
    for (auto& w : m_workers) w.stop();
    try {
        if (m_chunks.empty()) {
            Xapian::WritableDatabase(index.string(), Xapian::DB_CREATE | Xapian::DB_BACKEND_GLASS).close();
            return;
        }
#ifndef _WIN32
        if (cancel) {
            packStoppably(m_chunks, index, *cancel);
        } else {
            pack(m_chunks, index);
        }
#else
        pack(m_chunks, index);
#endif
    } catch (const Xapian::Error& e) {
        throw CatalogError("cannot write the catalog index " + index.string() + ": " + e.get_description());
    }
    std::error_code ignored;
    for (const auto& chunk : m_chunks) fs::remove_all(chunk, ignored);
}

void IndexBuilder::Worker::start() { m_thread = std::thread(&Worker::run, this); }

IndexBuilder::Worker::~Worker() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_abandoned = true;  // when stop() was not called: the write failed or was interrupted
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void IndexBuilder::Worker::push(Batch batch) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting.size() < kWaitingBatches || m_failure; });
    if (m_failure) std::rethrow_exception(m_failure);
    m_waiting.push_back(std::move(batch));
    m_changed.notify_all();
}

void IndexBuilder::Worker::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    rethrowFailure();
}

void IndexBuilder::Worker::rethrowFailure() {
    std::lock_guard lock(m_mutex);
    if (m_failure) std::rethrow_exception(m_failure);
}

void IndexBuilder::Worker::run() {
    std::optional<Xapian::WritableDatabase> db;
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_waiting.empty() || m_stopping; });
            if (m_waiting.empty() || m_abandoned) return;
            batch = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_changed.notify_all();
            if (m_failure) continue;  // dropped: the write is failing
        }
        try {
            if (!db) {
                db.emplace(batch.chunk.string(), Xapian::DB_CREATE | Xapian::DB_NO_TERMLIST | Xapian::DB_NO_SYNC | Xapian::DB_BACKEND_GLASS);
                // A chunk is written whole or not at all: abandoned (a failure
                // elsewhere, Ctrl-C), its changes are dropped at once instead
                // of being committed on the way out.
                db->begin_transaction(false);
            }
            Xapian::docid id = batch.firstDoc;
            for (const Entry& e : batch.entries) {
                Xapian::Document doc;
                for (const auto& term : TitleTerms::ofTitleForm(e.title)) doc.add_boolean_term(term);
                doc.add_boolean_term(TermPrefixes::category(e.categoryId));
                doc.add_boolean_term(TermPrefixes::seller(LowerAscii(e.seller)));
                db->replace_document(id++, doc);  // a new id past the last: added under that id
            }
            if (batch.endsChunk) {
                db->commit_transaction();
                db->close();
                db.reset();
            }
        } catch (...) {
            db.reset();
            std::exception_ptr failure = std::current_exception();
            try {
                std::rethrow_exception(failure);
            } catch (const Xapian::Error& e) {
                failure = std::make_exception_ptr(
                    CatalogError("cannot write the catalog index in " + batch.chunk.parent_path().string() + ": " +
                                 e.get_description()));
            } catch (...) {
            }
            std::lock_guard lock(m_mutex);
            m_failure = failure;
            m_changed.notify_all();
        }
    }
}

}  // namespace quorvel
