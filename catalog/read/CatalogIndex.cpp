#include "catalog/CatalogIndex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <atomic>
#include <cctype>
#include <fstream>
#include <limits>
#include <optional>
#include <queue>
#include <thread>

#include <xapian.h>
#include <xxhash.h>

#include "BitmapWalk.h"
#include "CandidateQueue.h"
#include "Matches.h"
#include "PartThreads.h"
#include "PostingsWalk.h"
#include "SearchHeap.h"
#include "SearchPlan.h"
#include "SplitWalk.h"
#include "TitleRepeats.h"
#include "catalog/CatalogError.h"
#include "CatalogFolder.h"
#include "CatalogFormat.h"
#include "ColumnsFormat.h"
#include "CompactRecord.h"
#include "DenseTerms.h"
#include "TermSets.h"
#include "TermCounts.h"
#include "ItemRecord.h"
#include "FileLock.h"
#include "GenerationManifest.h"
#include "MappedFile.h"
#include "SuggestionWords.h"
#include "TermPrefixes.h"
#include "KeptIntersections.h"
#include "WordMatches.h"
#include "catalog/TitleMarks.h"
#include "catalog/TitleTerms.h"
#include "catalog/Utf8.h"

namespace fs = std::filesystem;

namespace quorvel {
namespace {

// The words whose pairs never tell them are kept found within this much
// memory: a bit an item each, fifty words at ten million items.
constexpr std::size_t kKeptWordsBytes = std::size_t{64} << 20;
// The terms' sets' intersections are kept within this much: two bytes an
// item, some thirty million items.
constexpr std::size_t kKeptIntersectionsBytes = std::size_t{64} << 20;
// And the places' bitmaps within this much: 25 of them at ten million items.
constexpr std::size_t kKeptPlaceBitmapsBytes = std::size_t{32} << 20;

// A split search's stretches for each thread it may use: enough that one
// thread coming up late leaves the others little to wait for at the end,
// few enough that each stretch's start (its postings lists opened and
// skipped to it) stays small beside its walk.
constexpr std::size_t kStretchesPerPart = 4;

// Walks items [first, last) as the plan says, into matches.
void walkRange(const SearchPlan& plan, const CatalogColumns& columns, Xapian::Database& db, std::size_t first,
               std::size_t last, Matches& matches) {
    CandidateQueue queue(plan, columns, matches);
    for (const SearchPlan::Walk& walk : plan.walks) {
        if (walk.postings.empty()) BitmapWalk::run(plan, walk, columns, first, last, queue);
        else PostingsWalk::run(walk, db, first, last, queue);
    }
    queue.drain();
}

// Takes the counts of gone off counts (never below 0).
void takeOff(SearchCounts& counts, const SearchCounts& gone) {
    const auto off = [](std::vector<std::uint64_t>& from, const std::vector<std::uint64_t>& what) {
        for (std::size_t k = 0; k < from.size() && k < what.size(); ++k) from[k] -= std::min(from[k], what[k]);
    };
    off(counts.categories, gone.categories);
    off(counts.places, gone.places);
    off(counts.services, gone.services);
    off(counts.prices, gone.prices);
}

// The counts of the masked items (an update's base) for which held(i) says
// that the written counts hold them.
template <typename Held>
SearchCounts maskedCounts(const CatalogColumns& c, const std::vector<std::uint32_t>& masked, Held&& held) {
    SearchCounts gone = SearchCounts::sized(c.placeCount());
    for (const std::uint32_t i : masked) {
        if (!held(i)) continue;
        const std::uint16_t province = c.province(i);
        gone.add(c.category(i), province ? province : c.city(i), c.services(i), c.price(i));
    }
    return gone;
}

// The written counts of the plan's categories (all where none is asked
// for) or of its places' pairs, less those of the masked items.
void addBrowsedCounts(const CatalogColumns& c, const SearchPlan& plan, SearchCounts& counts, const std::vector<std::uint32_t>* masked) {
    // By places alone: the pairs of a place asked for; else the category rows asked for (all where none is).
    const bool byPlaces = !plan.placeWanted.empty();
    std::vector<bool> rows(c.categoryRows(), plan.categories.empty());
    for (const auto& id : plan.categories) {
        if (const auto row = CategoryTable().indexOfCode(id); row && static_cast<std::size_t>(*row) < rows.size()) {
            rows[static_cast<std::size_t>(*row)] = true;
        }
    }
    if (byPlaces) {
        for (std::size_t k = 0; k < c.placePairs(); ++k) {
            if (plan.placeWanted[c.pairProvince(k)] | plan.placeWanted[c.pairCity(k)]) c.addPairCounts(k, counts);
        }
    } else {
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (rows[row]) c.addWrittenCounts(row, counts);
        }
    }
    if (!masked) return;
    takeOff(counts, maskedCounts(c, *masked, [&](std::uint32_t i) {
                const std::size_t row = static_cast<std::size_t>(c.category(i));
                return byPlaces ? plan.inPlaces(c, i) : row < rows.size() && rows[row];
            }));
}

// The written counts of the plan's one term, less those of the masked
// items holding it: told by its bitmap, else found in its walk's set (the
// masked items ascend, as its containers do).
void addTermCounts(const CatalogColumns& c, const SearchPlan& plan, SearchCounts& counts, const std::vector<std::uint32_t>* masked) {
    plan.termCounts->add(plan.termRow, counts);
    if (!masked) return;
    const std::vector<PortableSet::Container>& set = plan.walks.front().set;
    std::size_t at = 0;
    takeOff(counts, maskedCounts(c, *masked, [&](std::uint32_t i) {
                if (plan.termBits) return ((plan.termBits[i / 64] >> (i % 64)) & 1) != 0;
                while (at < set.size() && set[at].base + 65536 <= i) ++at;
                return at < set.size() && set[at].base <= i && set[at].holds(static_cast<std::uint32_t>(i - set[at].base));
            }));
}

// The counts as the answer gives them: the import's written counts where
// they serve, the one category asked for counted as the total, the places named.
SearchCounts finishedCounts(const CatalogColumns& c, const SearchQuery& q, const SearchPlan& plan, SearchCounts&& counts,
                            std::uint64_t total, const std::vector<std::uint32_t>* masked) {
    if (plan.termRow) addTermCounts(c, plan, counts, masked);
    else if (plan.countsWritten) addBrowsedCounts(c, plan, counts, masked);
    if (!plan.countCategories) {
        if (const auto row = CategoryTable().indexOfCode(q.categoryIds.front())) counts.categories[static_cast<std::size_t>(*row)] = total;
    }
    for (std::uint16_t id = 0; id < c.placeCount(); ++id) counts.placeNames.emplace_back(c.placeName(id));
    return std::move(counts);
}

CatalogError damagedIn(const fs::path& dir, const std::string& what) {
    return CatalogError("the catalog in " + dir.string() + " is damaged (" + what + "); import it again");
}

// The index's files are checked at open, so Xapian failing later means
// they changed under the service: its own words would help nobody.
CatalogError indexUnreadable() { return CatalogError("the catalog cannot be read (its index is damaged); import it again"); }

}  // namespace

int CatalogIndex::formatVersion() { return CatalogFormat::Version; }

bool CatalogIndex::exists(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / CatalogFolder::CurrentFile, ec);
}

std::string CatalogIndex::currentGeneration(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) throw CatalogError("no catalog folder at " + dir.string());
    std::string generation;
    {
        std::ifstream in(dir / CatalogFolder::CurrentFile);
        if (!in) throw CatalogError(dir.string() + " is not a catalog folder (it has no CURRENT file)");
        std::getline(in, generation);
    }
    // An edited file may end in CR or spaces; the name itself never does.
    while (!generation.empty() && std::isspace(static_cast<unsigned char>(generation.back()))) generation.pop_back();
    if (generation.empty() || generation.find('/') != std::string::npos || generation.find('\\') != std::string::npos ||
        generation.find("..") != std::string::npos) {
        throw CatalogError(dir.string() + " is not a catalog folder (its CURRENT file is damaged)");
    }
    return generation;
}

std::shared_ptr<const CatalogIndex> CatalogIndex::open(const fs::path& dir) { return open(dir, nullptr); }

std::shared_ptr<const CatalogIndex> CatalogIndex::open(const fs::path& dir, const std::shared_ptr<const CatalogIndex>& previous) {
    SearchHeap::keepFreedMemory();
    // An import may switch and clean up between reading CURRENT and taking
    // the generation's lock: then CURRENT names a newer one; try that.
    for (int attempt = 0;; ++attempt) {
        const std::string generation = currentGeneration(dir);
        try {
            return openGeneration(dir, generation, previous);
        } catch (const CatalogError&) {
            if (attempt >= 4 || currentGeneration(dir) == generation) throw;
        }
    }
}

std::shared_ptr<const CatalogIndex> CatalogIndex::openGeneration(const fs::path& dir, const std::string& generation,
                                                                  const std::shared_ptr<const CatalogIndex>& previous) {
    const fs::path genDir = dir / generation;
    // The column and record files name themselves only; say whose they are.
    const auto inFolder = [&dir](const CatalogError& e) { return CatalogError(std::string(e.what()) + " (in " + dir.string() + ")"); };
    std::optional<CatalogColumns> opened;
    std::shared_ptr<const MappedFile> records;
    std::unique_ptr<FileLock> inUse;
    GenerationManifest manifest;
    try {
        // Held while this index lives: no import removes the generation under it.
        inUse = FileLock::tryLock(genDir / CatalogFolder::ColumnsFile, FileLock::Mode::Shared);
        if (!inUse) throw CatalogError("the catalog generation " + generation + " is being removed");
        manifest = GenerationManifest::verify(genDir);
        opened = CatalogColumns::open(genDir / CatalogFolder::ColumnsFile);
        records = std::make_shared<const MappedFile>(genDir / CatalogFolder::RecordsFile);
    } catch (const CatalogError& e) {
        throw inFolder(e);
    }
    CatalogColumns columns = std::move(*opened);
    const std::uint64_t blocks = (columns.recordBytes() + ColumnsLayout::RecordBlockBytes - 1) / ColumnsLayout::RecordBlockBytes;
    if (manifest.items != columns.size()) {
        throw CatalogError("the catalog in " + dir.string() + " is damaged (its manifest and columns disagree); import it again");
    }
    if (records->size() != columns.recordBytes() || columns.recordBlocks() != blocks) {
        throw CatalogError("the catalog in " + dir.string() + " is damaged (its item records are missing or cut); import it again");
    }
    SuggestionWords words;
    DenseTerms dense;
    TermSets sets;
    TermCounts termCounts;
    try {
        words = SuggestionWords::open(genDir / CatalogFolder::WordsFile);
        dense = DenseTerms::open(genDir / CatalogFolder::DenseFile, columns.size());
        sets = TermSets::open(genDir / CatalogFolder::SetsFile, columns.size());
        termCounts = TermCounts::open(genDir / CatalogFolder::CountsFile, columns.size(), TermCounts::shapeOf(columns.categoryRows(), columns.placeCount()));
    } catch (const CatalogError& e) {
        throw inFolder(e);
    }
    std::shared_ptr<CatalogIndex> index(new CatalogIndex(dir, genDir, std::move(columns), std::move(records), std::move(words),
                                                         std::move(dense), std::move(sets), std::move(termCounts), std::move(inUse)));
    if (!manifest.base.empty()) index->attachBase(previous, manifest.base);
    // Open once here, so that a damaged index is reported at start, not at the
    // first search; the reader then serves the first search.
    try {
        auto db = std::make_unique<Xapian::Database>((genDir / CatalogFolder::IndexFolder).string());
        if (db->get_doccount() != index->ownItems() || (index->ownItems() > 0 && db->get_lastdocid() != index->ownItems())) {
            throw CatalogError("the catalog in " + dir.string() + " is damaged (index and columns disagree); import it again");
        }
        index->giveBack(std::move(db));
    } catch (const Xapian::Error&) {
        // Its files matched their checksums: what Xapian says would only confuse.
        throw CatalogError("the catalog index in " + dir.string() + " cannot be opened; import it again");
    }
    return index;
}

bool CatalogIndex::recordsFoundDamaged() const {
    return m_recordsDamaged.load(std::memory_order_relaxed) || (m_base && m_base->recordsFoundDamaged());
}

std::size_t CatalogIndex::keptWords() const { return m_keptWords->kept(); }
std::size_t CatalogIndex::keptIntersections() const { return m_keptIntersections->kept(); }
std::size_t CatalogIndex::keptPlaceBitmaps() const { return m_keptIntersections->keptBitmaps(); }

void CatalogIndex::prepareSearches() const {
    if (m_base) m_base->prepareSearches();  // ready already where it was the generation in use
    m_columns.searchTables();
    constexpr std::size_t kWords = 8;
    const auto repeatsInner = [](std::string_view w) { return (TitleRepeats::ofTitleForm(w) & TitleRepeats::innerOf(w)) != 0; };
    for (const auto& e : m_words->commonest(WordMatches::leastCandidates(m_columns.size()), kWords, repeatsInner)) {
        const TitleTerms::Word w = TitleTerms::ofWord(e.word);
        m_keptWords->of(w.lowered, w.terms, m_columns, *m_dense, *m_sets);
    }
}

// An update's base: the one previous has open when it is that generation,
// else opened here; then the base's items the update masks.
void CatalogIndex::attachBase(const std::shared_ptr<const CatalogIndex>& previous, const std::string& base) {
    if (previous) {
        const auto held = previous->m_base ? previous->m_base : previous->shared_from_this();
        if (held->generation() == base && held->folder() == m_folder) m_base = held;
    }
    if (!m_base) {
        std::error_code ec;
        if (!fs::is_directory(m_folder / base, ec)) throw damagedIn(m_folder, "its base generation " + base + " is missing");
        m_base = openGeneration(m_folder, base, nullptr);
    }
    if (m_base->m_base) throw damagedIn(m_folder, "its base generation is itself an update");
    const MappedFile masked(m_generation / CatalogFolder::MaskedFile);
    const std::size_t baseItems = m_base->m_columns.size();
    if (masked.size() % 4 != 0) throw damagedIn(m_folder, "its masked items do not add up");
    m_masked.resize(masked.size() / 4);
    for (std::size_t k = 0; k < m_masked.size(); ++k) {
        const auto* b = reinterpret_cast<const unsigned char*>(masked.data()) + 4 * k;
        m_masked[k] = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                      static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        if (m_masked[k] >= baseItems || (k > 0 && m_masked[k] <= m_masked[k - 1])) {
            throw damagedIn(m_folder, "its masked items do not add up");
        }
    }
    // One bit a base item, set for those left in: every walk of the base must have it.
    m_baseLive.assign((baseItems + 63) / 64, ~std::uint64_t{0});
    if (baseItems % 64) m_baseLive.back() = (std::uint64_t{1} << (baseItems % 64)) - 1;
    for (const std::uint32_t i : m_masked) m_baseLive[i / 64] &= ~(std::uint64_t{1} << (i % 64));
    m_size = baseItems - m_masked.size() + m_columns.size();
    // Counts by place name: the base's places keep their ids, new ones follow.
    const CatalogColumns& b = m_base->m_columns;
    for (std::uint16_t id = 0; id < b.placeCount(); ++id) m_placeNames.emplace_back(b.placeName(id));
    for (std::uint16_t id = 0; id < m_columns.placeCount(); ++id) {
        const std::string_view name = m_columns.placeName(id);
        const std::uint16_t inBase = id == 0 ? 0 : b.placeId(name);
        if (id == 0 || inBase != 0) {
            m_ownPlaceAt.push_back(inBase);
        } else {
            m_ownPlaceAt.push_back(m_placeNames.size());
            m_placeNames.emplace_back(name);
        }
    }
}

CatalogIndex::CatalogIndex(fs::path folder, fs::path generation, CatalogColumns columns,
                           std::shared_ptr<const MappedFile> records, SuggestionWords words, DenseTerms dense, TermSets sets,
                           TermCounts termCounts, std::unique_ptr<FileLock> inUse)
    : m_folder(std::move(folder)), m_generation(std::move(generation)), m_columns(std::move(columns)),
      m_records(std::move(records)), m_words(std::make_unique<const SuggestionWords>(std::move(words))), m_dense(std::make_unique<const DenseTerms>(std::move(dense))),
      m_sets(std::make_unique<const TermSets>(std::move(sets))),
      m_termCounts(std::make_unique<const TermCounts>(std::move(termCounts))), m_keptWords(std::make_unique<WordMatches>(kKeptWordsBytes)),
      m_keptIntersections(std::make_unique<KeptIntersections>(kKeptIntersectionsBytes, KeptIntersections::kHeldFor,
                                                              kKeptPlaceBitmapsBytes)),
      m_inUse(std::move(inUse)),
      m_recordBlockState(new std::atomic<std::uint8_t>[m_columns.recordBlocks()]()) {
    m_size = m_columns.size();
}

CatalogIndex::~CatalogIndex() = default;

std::unique_ptr<Xapian::Database> CatalogIndex::takeReader() const {
    {
        std::lock_guard lock(m_readersMutex);
        if (!m_readers.empty()) {
            auto reader = std::move(m_readers.back());
            m_readers.pop_back();
            return reader;
        }
    }
    return std::make_unique<Xapian::Database>((m_generation / CatalogFolder::IndexFolder).string());
}

void CatalogIndex::giveBack(std::unique_ptr<Xapian::Database> reader) const {
    std::lock_guard lock(m_readersMutex);
    m_readers.push_back(std::move(reader));
}

std::string CatalogIndex::itemRecord(std::size_t i) const { return ItemRecord(storedItem(i)); }

std::string CatalogIndex::pageRecord(std::size_t i, const std::vector<std::string>& words) const {
    const CatalogItem item = storedItem(i);
    return TitleMarks::added(ItemRecord(item), item.title, words);
}

std::optional<std::size_t> CatalogIndex::indexOf(std::uint64_t id) const {
    // Items lie in id order.
    std::size_t low = 0, high = m_columns.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (m_columns.id(mid) < id) low = mid + 1;
        else high = mid;
    }
    if (low < m_columns.size() && m_columns.id(low) == id) return low;
    return std::nullopt;
}

CatalogItem CatalogIndex::storedItem(std::size_t i) const {
    const auto [offset, length] = m_columns.recordSpan(i);
    if (offset + length > m_records->size() || offset + length < offset) {
        throw CatalogError("the catalog is damaged (its item records do not add up); import it again");
    }
    // The blocks a record lies in are checked against their checksums the
    // first time any record in them is sent.
    const std::uint64_t blockBytes = ColumnsLayout::RecordBlockBytes;
    for (std::uint64_t b = offset / blockBytes; length > 0 && b <= (offset + length - 1) / blockBytes; ++b) {
        std::uint8_t state = m_recordBlockState[b].load(std::memory_order_acquire);
        if (state == 0) {
            const std::uint64_t begin = b * blockBytes;
            const std::uint64_t bytes = std::min<std::uint64_t>(blockBytes, m_records->size() - begin);
            state = XXH3_64bits(m_records->data() + begin, bytes) == m_columns.recordSum(b) ? 1 : 2;
            m_recordBlockState[b].store(state, std::memory_order_release);
            if (state == 2) m_recordsDamaged.store(true, std::memory_order_relaxed);
        }
        if (state != 1) throw CatalogError("the catalog is damaged (its item records do not match their checksums); import it again");
    }
    // The columns hold the rest of the item: put together, it is sent as
    // the JSON it was imported as.
    const CatalogColumns& c = m_columns;
    CatalogItem item;
    bool ownTitle = false;
    DecodeCompactRecord(std::string_view(m_records->data() + offset, length), item, ownTitle);
    if (!ownTitle) item.title = std::string(c.loweredTitle(i));
    const auto category = static_cast<int>(c.category(i));
    const int credit = c.credit(i);
    if (category >= CategoryTable().size() || credit >= CreditTable().size()) {
        throw CatalogError("the catalog is damaged (its columns name no such category or credit); import it again");
    }
    item.id = c.id(i);
    item.categoryId = CategoryTable().at(category).code;
    item.priceFen = c.price(i);
    item.province = c.placeName(c.province(i));
    item.city = c.placeName(c.city(i));
    item.creditIndex = credit;
    item.sales = c.sales(i);
    item.commission = c.commission(i);
    item.services = c.services(i) & ~unsigned{ColumnsLayout::HasPicture};
    return item;
}

// A reader of this index's own, used by one search at a time and given back
// however the search ends: readers go with the index, so a replaced
// generation's files are let go as soon as no search uses it.
class CatalogIndex::Lease {
public:
    explicit Lease(const CatalogIndex& index) : m_index(index), m_db(index.takeReader()) {}
    ~Lease() { m_index.giveBack(std::move(m_db)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Xapian::Database& db() { return *m_db; }

private:
    const CatalogIndex& m_index;
    std::unique_ptr<Xapian::Database> m_db;
};

unsigned CatalogIndex::machineThreads() {
    // Asked once: the C library reads /sys/devices/system/cpu/online at
    // every call, an open, a read and a close for every search.
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return cores;
}

std::size_t CatalogIndex::searchThreadsGiven() const {
    const unsigned given = m_threads.load(std::memory_order_relaxed);
    return given ? given : machineThreads();
}

std::size_t CatalogIndex::partsFor(std::uint64_t work) const {
    const std::size_t from = m_splitFrom.load(std::memory_order_relaxed);
    const std::size_t threads = searchThreadsGiven();
    // The searches under way share the threads: under load every core is
    // busy already, and a split would only add the parts' start and merge.
    const std::size_t shared = threads / std::max<std::size_t>(1, m_searching.load(std::memory_order_relaxed));
    if (shared < 2 || work < from || m_columns.size() < 2) return 1;
    // A part of fewer documents than half the threshold costs more to start
    // than it saves.
    const std::size_t parts = from == 0 ? shared : std::max<std::uint64_t>(2, work / std::max<std::size_t>(1, from / 2));
    return std::min({parts, shared, m_columns.size()});
}

std::size_t CatalogIndex::partsOf(const SearchQuery& q) const {
    try {
        Lease lease(*this);
        return partsFor(SearchPlan::make(q, m_columns, *m_dense, *m_sets, lease.db(), nullptr, m_keptWords.get(), m_keptIntersections.get()).work);
    } catch (const Xapian::Error&) {
        throw indexUnreadable();
    }
}

void CatalogIndex::walkParts(const SearchPlan& plan, Xapian::Database& db, Matches& matches) const {
    const std::size_t items = m_columns.size();
    const std::size_t parts = partsFor(plan.work);
    if (parts < 2) {
        walkRange(plan, m_columns, db, 0, items, matches);
        return;
    }
    // The catalog is cut into stretches, a few a part, that this thread and
    // the kept threads take in turn until none is left, each into matches
    // of its own: a thread that comes up late, or busy with another search,
    // leaves its share to the others instead of being waited for.
    const std::size_t stretches = std::min(parts * kStretchesPerPart, (items + 63) / 64);
    const auto bound = [&](std::size_t k) { return items * k / stretches / 64 * 64; };
    auto split = std::make_shared<SplitWalk>();
    std::vector<Matches> others;
    others.reserve(parts - 1);
    for (std::size_t k = 1; k < parts; ++k) others.emplace_back(plan, m_columns.placeCount());
    // part: 0 for this thread, which walks until no stretch is left. A kept
    // thread stops taking stretches once the searches begun since want its
    // core (the split would have given it no part then): a search that
    // comes in mid-split gets a core of its own within a stretch instead of
    // sharing one with the split's kept thread.
    const std::size_t threads = searchThreadsGiven();
    const auto keepsItsCore = [this, threads](std::size_t part) {
        return part == 0 || part < threads / std::max<std::size_t>(1, m_searching.load(std::memory_order_relaxed));
    };
    const auto walkStretches = [&, stretches](Xapian::Database& reader, Matches& into, std::size_t part) {
        for (std::size_t k; keepsItsCore(part) && (k = split->next.fetch_add(1, std::memory_order_relaxed)) < stretches;) {
            walkRange(plan, m_columns, reader, bound(k), k + 1 == stretches ? items : bound(k + 1), into);
        }
    };
    PartThreads::shared().keep(parts - 1);
    for (std::size_t k = 1; k < parts; ++k) {
        // Holds the split, not this frame: it touches the frame only while
        // counted in, and the frame is not left before it is counted out.
        PartThreads::shared().post([this, split, &walkStretches, into = &others[k - 1], k] {
            if (!split->enter()) return;
            try {
                Lease own(*this);
                walkStretches(own.db(), *into, k);
            } catch (...) {
                split->failed(std::current_exception());
            }
            split->leave();
        });
    }
    {
        SplitWalk::Closer closer(*split);  // however this thread's walk ends
        walkStretches(db, matches, 0);
    }
    split->rethrow();
    for (auto& part : others) matches.merge(std::move(part));
}

struct CatalogIndex::Found {
    std::uint64_t total = 0;
    std::optional<SearchCounts> counts;
    std::vector<std::uint32_t> kept;  // own item indices, best first: every page up to the one asked for
};

// One part's matches: the whole catalog, or an update's base with the
// items left in as live (a bitmap every match must have a bit in).
CatalogIndex::Found CatalogIndex::find(const SearchQuery& q, const std::uint64_t* live,
                                       const std::vector<std::uint32_t>* masked) const {
    // Counted for the parts a search is split into: the threads are shared
    // by the searches under way on each part (an update's base, its own items).
    struct UnderWay {
        std::atomic<std::size_t>& searching;
        explicit UnderWay(std::atomic<std::size_t>& s) : searching(s) { searching.fetch_add(1, std::memory_order_relaxed); }
        ~UnderWay() { searching.fetch_sub(1, std::memory_order_relaxed); }
    } underWay(m_searching);
    Lease lease(*this);
    const SearchPlan plan = SearchPlan::make(q, m_columns, *m_dense, *m_sets, lease.db(), live, m_keptWords.get(),
                                             m_keptIntersections.get(), m_termCounts.get());
    Matches matches(plan, m_columns.placeCount());
    walkParts(plan, lease.db(), matches);
    Found found;
    found.total = matches.total;
    found.kept = matches.page.itemsFrom(0);
    if (plan.counts) found.counts = finishedCounts(m_columns, q, plan, std::move(matches.counts), matches.total, masked);
    return found;
}

SearchResult CatalogIndex::search(const SearchQuery& q) const {
    try {
        if (m_base) return mergedAnswer(q, m_base->find(q, m_baseLive.data(), &m_masked), find(q, nullptr, nullptr));
        Found found = find(q, nullptr, nullptr);
        SearchResult result;
        result.total = found.total;
        const std::size_t first = static_cast<std::size_t>(q.page - 1) * static_cast<std::size_t>(q.size);
        for (std::size_t k = first; k < found.kept.size(); ++k) result.items.push_back(pageRecord(found.kept[k], q.words));
        result.counts = std::move(found.counts);
        return result;
    } catch (const Xapian::Error&) {
        throw indexUnreadable();
    }
}

// An update's answer: the base's matches and its own, as one catalog holding
// both would answer (the pages by sort key, ties by item id; counts by
// category, service, price range and place name).
SearchResult CatalogIndex::mergedAnswer(const SearchQuery& q, Found&& base, Found&& own) const {
    SearchResult result;
    result.total = base.total + own.total;
    const CatalogColumns& b = m_base->m_columns;
    const std::size_t first = static_cast<std::size_t>(q.page - 1) * static_cast<std::size_t>(q.size);
    const std::size_t end = first + static_cast<std::size_t>(q.size);
    std::size_t x = 0, y = 0;
    for (std::size_t rank = 0; rank < end && (x < base.kept.size() || y < own.kept.size()); ++rank) {
        bool fromBase = y >= own.kept.size();
        if (x < base.kept.size() && y < own.kept.size()) {
            const std::int64_t kx = KeptPage::keyOf(b, base.kept[x], q.sort), ky = KeptPage::keyOf(m_columns, own.kept[y], q.sort);
            fromBase = kx != ky ? kx < ky : b.id(base.kept[x]) < m_columns.id(own.kept[y]);
        }
        const std::uint32_t item = fromBase ? base.kept[x++] : own.kept[y++];
        if (rank >= first) result.items.push_back(fromBase ? m_base->pageRecord(item, q.words) : pageRecord(item, q.words));
    }
    if (!base.counts || !own.counts) return result;
    SearchCounts counts = std::move(*base.counts);
    const std::vector<std::uint64_t> basePlaces = std::move(counts.places);
    counts.addAll(*own.counts);  // categories, services and prices alike in both
    counts.places.assign(m_placeNames.size(), 0);
    for (std::size_t id = 0; id < basePlaces.size() && id < counts.places.size(); ++id) counts.places[id] = basePlaces[id];
    for (std::size_t id = 0; id < own.counts->places.size() && id < m_ownPlaceAt.size(); ++id) {
        counts.places[m_ownPlaceAt[id]] += own.counts->places[id];
    }
    counts.placeNames = m_placeNames;
    result.counts = std::move(counts);
    return result;
}

}  // namespace quorvel

namespace quorvel {

std::vector<CatalogIndex::Suggestion> CatalogIndex::suggest(std::string_view text, std::size_t limit) const {
    // The titles' own word counts pick the candidates (an update's and its
    // base's); each is then counted as a search for it counts (a word is
    // found inside longer words too).
    std::vector<std::string> candidates;
    for (const auto& candidate : m_words->matching(text, limit)) candidates.emplace_back(candidate.word);
    if (m_base) {
        for (const auto& candidate : m_base->m_words->matching(text, limit)) {
            if (std::find(candidates.begin(), candidates.end(), candidate.word) == candidates.end()) {
                candidates.emplace_back(candidate.word);
            }
        }
    }
    std::vector<Suggestion> out;
    for (const std::string& word : candidates) {
        {
            // A word's count does not change while this catalog serves: counted once.
            std::lock_guard lock(m_suggestMutex);
            if (const auto known = m_wordItems.find(word); known != m_wordItems.end()) {
                out.push_back({word, known->second});
                continue;
            }
        }
        const std::uint64_t items = countOf(word);
        {
            std::lock_guard lock(m_suggestMutex);
            m_wordItems.emplace(word, items);
        }
        out.push_back({word, items});
    }
    std::stable_sort(out.begin(), out.end(), [](const Suggestion& a, const Suggestion& b) { return a.items > b.items; });
    if (out.size() > limit) out.resize(limit);
    return out;
}

// The items a search for word finds.
std::uint64_t CatalogIndex::countOf(std::string_view text) const {
    const TitleTerms::Word word = TitleTerms::ofWord(text);
    if (!m_base && !word.needsCheck && word.terms.size() == 1) {
        // One or two characters: the index's own count of the term is exact
        // (not for an update, whose base holds items it masks).
        Lease lease(*this);
        try {
            return SearchPlan::frequencyOf(word.terms.front(), *m_sets, lease.db());
        } catch (const Xapian::Error&) {
            throw indexUnreadable();
        }
    }
    SearchQuery q;
    q.words = {std::string(text)};
    q.totalOnly = true;
    return search(q).total;
}

}  // namespace quorvel
