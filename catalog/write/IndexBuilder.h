#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalog/CatalogItem.h"
#include "catalog/CatalogWriter.h"

namespace quorvel {

// Builds a catalog's Xapian index from its items in document order, on two
// threads. Documents go in chunks of a fixed number, each its own small
// database, the even chunks on one thread and the odd
// on the other; the chunks, whose document ids do not overlap, are then
// merged into the packed index. Adding to one large database instead costs
// more with every commit and keeps one core idle. Memory stays within two
// chunks being built and a few batches waiting.
class IndexBuilder {
public:
    IndexBuilder(std::filesystem::path workFolder, std::size_t chunkDocs = CatalogWriter::DefaultChunkDocs);
    ~IndexBuilder();  // stops the threads; what they wrote is left for the caller to remove
    IndexBuilder(const IndexBuilder&) = delete;
    IndexBuilder& operator=(const IndexBuilder&) = delete;

    // The next document (ids from 1, in the order added). Throws
    // CatalogError when a chunk could not be written.
    void add(CatalogItem&& item);  // takes its title (in its KeywordForm), category and seller

    // Waits for the chunks and merges them into a packed index at index.
    // cancel, when set, stops the packing at once (CatalogError): it runs in
    // a child process that is ended, since the library's packing cannot be
    // asked to stop.
    void finish(const std::filesystem::path& index, const std::atomic<bool>* cancel = nullptr);

private:
    struct Entry {
        std::string title, categoryId, seller;
    };
    struct Batch {
        std::uint32_t firstDoc = 1;
        std::vector<Entry> entries;
        std::filesystem::path chunk;  // the database these go to
        bool endsChunk = false;
    };
    class Worker {
    public:
        void start();
        void push(Batch batch);  // waits while enough are waiting
        void stop();             // after what was pushed; rethrows its failure
        void rethrowFailure();
        ~Worker();

    private:
        void run();

        std::thread m_thread;
        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::deque<Batch> m_waiting;
        bool m_stopping = false;
        bool m_abandoned = false;
        std::exception_ptr m_failure;
    };

    void send(bool endsChunk);

    std::filesystem::path m_folder;
    std::size_t m_chunkDocs;
    std::uint64_t m_added = 0;
    Batch m_batch;
    std::vector<std::filesystem::path> m_chunks;
    Worker m_workers[2];
};

}  // namespace quorvel
