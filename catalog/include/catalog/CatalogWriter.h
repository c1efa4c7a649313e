#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/CatalogItem.h"

namespace quorvel {

class FileLock;
class ItemRuns;
struct CatalogVocabulary;

// Writes a catalog folder (CatalogFolder.h names its files). A new
// generation is built beside the one in use, flushed to the disk and made
// current by replacing CURRENT in one rename, so a failed or interrupted
// write, or a power cut, leaves the previous catalog intact and usable. A
// second import into the same folder at once is refused.
//
// Items come one at a time in any order and are put in id order on the
// disk (ItemRuns), so the writer's memory stays bounded however large the
// catalog; the index is built on two threads (IndexBuilder).
class CatalogWriter {
public:
    enum class Phase { Indexing, Packing };
    using Progress = std::function<void(Phase phase, std::uint64_t done, std::uint64_t total)>;
    // Items a sorted run holds before it goes to disk, and documents an index chunk
    // holds: what bounds the import's memory.
    static constexpr std::size_t DefaultRunItems = 131072;
    static constexpr std::size_t DefaultChunkDocs = 20000;
    static constexpr std::size_t DefaultMemoryWords = 1 << 17;
    struct Options {
        std::size_t runItems = DefaultRunItems;
        std::size_t chunkDocs = DefaultChunkDocs;
        bool laterIdsReplace = true;  // else an id given twice is an error
        // Distinct title words counted in memory before they go to a sorted run on the disk.
        std::size_t memoryWords = DefaultMemoryWords;
        // The least postings of a term written as a compressed set; 0: the
        // catalog's own (TermSets::leastPostings). Tests raise it to keep
        // every term in the index alone.
        std::uint64_t setsFrom = 0;
        // The least items of a term whose counts are written (TermCounts);
        // 0: TermCounts::Least. Tests lower it to have the few items of a
        // small catalog's terms counted at import.
        std::uint64_t termCountsFrom = 0;
        // For tests: changes the vocabularies the catalog says it was written
        // with (a reordered table), before their fingerprint is taken.
        std::function<void(CatalogVocabulary&)> alterVocabulary;
    };
    struct Result {
        std::uint64_t items = 0;
        std::uint64_t replaced = 0;  // items a later one with their id replaced
        std::uint64_t dropped = 0;   // items left out as an update's removals
    };
    // What makes the generation written an update (CatalogUpdate): it holds
    // only the changed items and names the generation they change, whose
    // items at the masked indices (ascending) it replaces or removes. Items
    // whose id drop names are left out.
    struct Update {
        std::string base;
        std::vector<std::uint32_t> masked;
        std::function<bool(std::uint64_t id)> drop;
    };

    // Takes the folder's import lock: throws CatalogError when another
    // import holds it or the folder cannot be made. cancel, when set, is
    // polled: the write then stops, cleans up and throws CatalogError.
    explicit CatalogWriter(const std::filesystem::path& dir, const std::atomic<bool>* cancel = nullptr);
    CatalogWriter(const std::filesystem::path& dir, const std::atomic<bool>* cancel, Options options);
    ~CatalogWriter();  // unfinished: the new generation is removed
    CatalogWriter(const CatalogWriter&) = delete;
    CatalogWriter& operator=(const CatalogWriter&) = delete;

    void add(CatalogItem item);  // throws CatalogError
    std::uint64_t added() const { return m_added; }
    // Before finish: the generation is written as an update.
    void makeUpdate(Update update) { m_update = std::make_unique<Update>(std::move(update)); }
    // Writes the generation and makes it current. Once only: after it, or
    // after a failure, add and finish throw CatalogError.
    Result finish(const Progress& progress = {});

    // All at once; the ids must be distinct.
    static void write(const std::filesystem::path& dir, std::vector<CatalogItem> items, const Progress& progress = {},
                      const std::atomic<bool>* cancel = nullptr);

private:
    void stopIfAsked() const;
    // The dense bitmaps, the sets and the terms' counts of the generation
    // being written, from its index and columns (written before them).
    void writeTermFiles(std::uint64_t items) const;
    void removeOldGenerations() const;

    std::filesystem::path m_dir;
    const std::atomic<bool>* m_cancel;
    Options m_options;
    std::unique_ptr<FileLock> m_importing;
    std::string m_generation;
    std::filesystem::path m_partial;
    std::unique_ptr<ItemRuns> m_runs;
    std::unique_ptr<Update> m_update;
    std::uint64_t m_added = 0;
    bool m_finished = false;
    bool m_madeFolder = false;  // the folder did not exist before this write
};

}  // namespace quorvel
