#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>
#include <string>
#include <string_view>

#include "catalog/CatalogColumns.h"
#include "catalog/CatalogItem.h"
#include "catalog/SearchQuery.h"

namespace Xapian {
class Database;
}

namespace quorvel {

class DenseTerms;
class TermSets;
class TermCounts;
class KeptIntersections;
class WordMatches;
class FileLock;
struct Matches;
struct SearchPlan;
class MappedFile;
class SuggestionWords;

// A catalog opened for searching. Thread-safe: the columns are shared and
// read-only, and each search reads the index through a reader of its own,
// taken from the index's pool.
// Every Xapian error is caught here and becomes a CatalogError.
//
// A generation written by an update holds only the changed items and names
// the generation they change (its base): it is searched as the base with
// the items it replaced or removed left out, plus its own items, the two
// answers put together as one catalog's would be.
class CatalogIndex : public std::enable_shared_from_this<CatalogIndex> {
public:
    // Throws CatalogError naming the folder when it is missing or not a catalog.
    static std::shared_ptr<const CatalogIndex> open(const std::filesystem::path& dir);
    // The same, sharing what previous (an earlier generation of the folder)
    // has open when the current generation is an update of it: its base is
    // then neither checked nor mapped again.
    static std::shared_ptr<const CatalogIndex> open(const std::filesystem::path& dir,
                                                    const std::shared_ptr<const CatalogIndex>& previous);

    ~CatalogIndex();
    CatalogIndex(const CatalogIndex&) = delete;
    CatalogIndex& operator=(const CatalogIndex&) = delete;

    SearchResult search(const SearchQuery& query) const;

    // Up to limit words of the titles that start with or contain text, each
    // with the number of items a search for it finds, the most first.
    struct Suggestion {
        std::string word;
        std::uint64_t items;
    };
    std::vector<Suggestion> suggest(std::string_view text, std::size_t limit) const;

    // Items searched: an update's own and its base's it leaves in.
    std::size_t size() const { return m_size; }
    // A search that must look at this many documents or more is split into
    // parts of the catalog searched at once, each on a thread (a core) of its
    // own, one part for every half of this many documents, up to the threads
    // given shared by the searches under way (0: as many parts as threads
    // are given, however few documents).
    static constexpr std::size_t DefaultSplitFrom = 60'000;
    void splitSearchesFrom(std::size_t documents) const {
        m_splitFrom.store(documents, std::memory_order_relaxed);
        if (m_base) m_base->splitSearchesFrom(documents);
    }
    // How many threads a split search may use at most: 0 is the machine's
    // cores (the default). A tuning knob, set by the service's --threads.
    void searchThreads(unsigned threads) const {
        m_threads.store(threads, std::memory_order_relaxed);
        if (m_base) m_base->searchThreads(threads);
    }
    // The machine's cores, at least 1.
    static unsigned machineThreads();
    // The parts a search would be split into, as search() splits it.
    std::size_t partsOf(const SearchQuery& query) const;
    // Item i (document id - 1) of this generation's own items, as the JSON
    // object the API sends. Throws CatalogError when its record or columns
    // are damaged.
    std::string itemRecord(std::size_t i) const;
    // The same with the places of its title the words matched (TitleMarks),
    // as an answer's page sends it.
    std::string pageRecord(std::size_t i, const std::vector<std::string>& words) const;
    // Own item i as it was written, for writing it again (an update, a compaction).
    CatalogItem storedItem(std::size_t i) const;
    mutable std::atomic<bool> m_recordsDamaged{false};  // a block of the records found not to match its checksum
    // This generation's own items (an update's changed items), in id order.
    std::size_t ownItems() const { return m_columns.size(); }
    // The own item with this id, if there is one.
    std::optional<std::size_t> indexOf(std::uint64_t id) const;

    // An update's base (null for a whole catalog) and the base's items it
    // leaves out (item indices, ascending).
    const std::shared_ptr<const CatalogIndex>& base() const { return m_base; }
    const std::vector<std::uint32_t>& maskedOfBase() const { return m_masked; }
    const std::filesystem::path& folder() const { return m_folder; }

    // Whether dir holds a catalog (its CURRENT file).
    static bool exists(const std::filesystem::path& dir);

    // The generation CURRENT names in dir. Throws CatalogError.
    static std::string currentGeneration(const std::filesystem::path& dir);
    // The catalog format version this build reads and writes (the only one it opens).
    static int formatVersion();
    // The generation this index was opened from.
    std::string generation() const { return m_generation.filename().string(); }
    // How many words whose pairs never tell them are kept found (its own part's).
    // Whether a search found a block of the item records (this generation's or
    // its base's) not matching its checksum: the catalog answers, but not whole.
    bool recordsFoundDamaged() const;
    std::size_t keptWords() const;
    // How many intersections of the terms' sets are kept found (its own part's).
    std::size_t keptIntersections() const;
    std::size_t keptPlaceBitmaps() const;  // and of the places' bitmaps
    // Readies the catalog for searching, so that no user waits for the first
    // search: the tables searches read beside the column file (about 80 ms
    // and 66 MB at ten million items), and the commonest title words whose
    // pairs never tell them (about 20 ms a word, a few MiB of the kept
    // words' bound). For whoever serves searches (CatalogHandle), not for
    // tools that open a catalog to update, compact or export it: a search
    // makes the tables itself where they were not readied.
    void prepareSearches() const;

private:
    struct Found;  // one part's total, counts and kept items
    Found find(const SearchQuery& query, const std::uint64_t* live, const std::vector<std::uint32_t>* masked) const;
    SearchResult mergedAnswer(const SearchQuery& query, Found&& base, Found&& own) const;
    std::uint64_t countOf(std::string_view word) const;
    void attachBase(const std::shared_ptr<const CatalogIndex>& previous, const std::string& base);
    CatalogIndex(std::filesystem::path folder, std::filesystem::path generation, CatalogColumns columns,
                 std::shared_ptr<const MappedFile> records, SuggestionWords words, DenseTerms dense, TermSets sets, TermCounts termCounts,
                 std::unique_ptr<FileLock> inUse);
    static std::shared_ptr<const CatalogIndex> openGeneration(const std::filesystem::path& dir,
                                                              const std::string& generation,
                                                              const std::shared_ptr<const CatalogIndex>& previous);
    class Lease;  // a reader taken for one search, given back however it ends
    std::unique_ptr<Xapian::Database> takeReader() const;
    void giveBack(std::unique_ptr<Xapian::Database> reader) const;

    std::filesystem::path m_folder;
    std::filesystem::path m_generation;
    CatalogColumns m_columns;
    std::size_t m_size = 0;
    // An update's: its base, the base items it masks, a bit a base item
    // left in (what the base's walks must have), and where each own place
    // stands among the base's places and the new ones after them.
    std::shared_ptr<const CatalogIndex> m_base;
    std::vector<std::uint32_t> m_masked;
    std::vector<std::uint64_t> m_baseLive;
    std::vector<std::string> m_placeNames;
    std::vector<std::size_t> m_ownPlaceAt;
    std::shared_ptr<const MappedFile> m_records;  // the item records: what the columns do not hold (itemRecord)
    std::unique_ptr<const SuggestionWords> m_words;
    std::unique_ptr<const DenseTerms> m_dense;
    std::unique_ptr<const TermSets> m_sets;
    std::unique_ptr<const TermCounts> m_termCounts;
    std::unique_ptr<WordMatches> m_keptWords;  // the words whose pairs never tell them, once found
    std::unique_ptr<KeptIntersections> m_keptIntersections;  // the terms' sets' intersections, once found
    mutable std::mutex m_suggestMutex;  // guards m_wordItems
    mutable std::unordered_map<std::string, std::uint64_t> m_wordItems;  // items a search for a word finds
    std::unique_ptr<FileLock> m_inUse;            // keeps imports from removing this generation
    // Each block of the records: 0 not yet checked, 1 matches its checksum, 2 damaged.
    std::unique_ptr<std::atomic<std::uint8_t>[]> m_recordBlockState;
    mutable std::mutex m_readersMutex;
    mutable std::atomic<std::size_t> m_splitFrom{DefaultSplitFrom};  // a tuning knob, not state
    mutable std::atomic<unsigned> m_threads{0};                       // the same
    mutable std::atomic<std::size_t> m_searching{0};                  // searches under way
    std::size_t searchThreadsGiven() const;  // searchThreads(), or the machine's cores
    std::size_t partsFor(std::uint64_t work) const;
    // Walks the catalog as the plan says into matches, split into parts
    // (partsFor) walked at once; db reads the first part.
    void walkParts(const SearchPlan& plan, Xapian::Database& db, Matches& matches) const;
    mutable std::vector<std::unique_ptr<Xapian::Database>> m_readers;  // idle; one per search at once
};

}  // namespace quorvel
