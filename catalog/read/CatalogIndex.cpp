#include "catalog/CatalogIndex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <atomic>
#include <cctype>
#include <fstream>
#include <limits>
#include <future>
#include <optional>
#include <queue>

#include <xapian.h>
#include <xxhash.h>

#include "ByteMasks.h"
#include "catalog/CatalogError.h"
#include "CatalogFolder.h"
#include "CatalogFormat.h"
#include "ColumnsFormat.h"
#include "CompactRecord.h"
#include "DenseTerms.h"
#include "ItemRecord.h"
#include "FileLock.h"
#include "GenerationManifest.h"
#include "MappedFile.h"
#include "SuggestionWords.h"
#include "TermPrefixes.h"
#include "catalog/TitleTerms.h"
#include "catalog/Utf8.h"

namespace fs = std::filesystem;

namespace quorvel {
namespace {

// A match on the way to the page: smaller ranks first; ties go by document
// id, which is item id order, so paging is stable.
struct Ranked {
    std::int64_t key;
    Xapian::docid doc;
    bool operator<(const Ranked& o) const { return key != o.key ? key < o.key : doc < o.doc; }
};

// Descending keys are the bitwise complement (-x - 1): the same order as
// negation, without overflow for any value a column holds.
std::int64_t sortKey(const CatalogColumns& c, std::size_t i, SortOrder order) {
    switch (order) {
    case SortOrder::CommissionDesc: return ~c.commission(i);
    case SortOrder::PriceAsc: return c.price(i);
    case SortOrder::PriceDesc: return ~c.price(i);
    case SortOrder::CreditDesc: return ~static_cast<std::int64_t>(c.credit(i));
    case SortOrder::SalesDesc: return ~c.sales(i);
    }
    return 0;
}

// The counts' price range (SearchCounts) of every price of each class, -1
// for class 0 and the classes of the ranges' edges (counted twice): a match
// is counted by its class, its price read only in those.
const std::array<std::int8_t, 256>& classPriceRanges() {
    static const std::array<std::int8_t, 256> table = [] {
        constexpr std::array<std::int64_t, 256> lows = ColumnsLayout::priceClassLows();
        std::array<std::int8_t, 256> t;
        for (std::size_t k = 0; k < t.size(); ++k) {
            const std::int64_t high = k + 1 < lows.size() ? lows[k + 1] - 1 : std::numeric_limits<std::int64_t>::max();
            t[k] = static_cast<std::int8_t>(SearchCounts::soleRange(lows[k], high));
        }
        return t;
    }();
    return table;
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

std::shared_ptr<const CatalogIndex> CatalogIndex::open(const fs::path& dir) {
    // An import may switch and clean up between reading CURRENT and taking
    // the generation's lock: then CURRENT names a newer one; try that.
    for (int attempt = 0;; ++attempt) {
        const std::string generation = currentGeneration(dir);
        try {
            return openGeneration(dir, generation);
        } catch (const CatalogError&) {
            if (attempt >= 4 || currentGeneration(dir) == generation) throw;
        }
    }
}

std::shared_ptr<const CatalogIndex> CatalogIndex::openGeneration(const fs::path& dir, const std::string& generation) {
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
    try {
        words = SuggestionWords::open(genDir / CatalogFolder::WordsFile);
        dense = DenseTerms::open(genDir / CatalogFolder::DenseFile, columns.size());
    } catch (const CatalogError& e) {
        throw inFolder(e);
    }
    std::shared_ptr<const CatalogIndex> index(new CatalogIndex(dir, genDir, std::move(columns), std::move(records),
                                                               std::move(words), std::move(dense), std::move(inUse)));
    // Open once here, so that a damaged index is reported at start, not at the
    // first search; the reader then serves the first search.
    try {
        auto db = std::make_unique<Xapian::Database>((genDir / CatalogFolder::IndexFolder).string());
        if (db->get_doccount() != index->size() || (index->size() > 0 && db->get_lastdocid() != index->size())) {
            throw CatalogError("the catalog in " + dir.string() + " is damaged (index and columns disagree); import it again");
        }
        index->giveBack(std::move(db));
    } catch (const Xapian::Error&) {
        // Its files matched their checksums: what Xapian says would only confuse.
        throw CatalogError("the catalog index in " + dir.string() + " cannot be opened; import it again");
    }
    return index;
}

CatalogIndex::CatalogIndex(fs::path folder, fs::path generation, CatalogColumns columns,
                           std::shared_ptr<const MappedFile> records, SuggestionWords words, DenseTerms dense,
                           std::unique_ptr<FileLock> inUse)
    : m_folder(std::move(folder)), m_generation(std::move(generation)), m_columns(std::move(columns)),
      m_records(std::move(records)), m_words(std::make_unique<const SuggestionWords>(std::move(words))), m_dense(std::make_unique<const DenseTerms>(std::move(dense))), m_inUse(std::move(inUse)),
      m_recordBlockState(new std::atomic<std::uint8_t>[m_columns.recordBlocks()]()) {}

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

std::string CatalogIndex::itemRecord(std::size_t i) const {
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
    return ItemRecord(item);
}

SearchResult CatalogIndex::search(const SearchQuery& q) const {
    try {
        // A reader of this index's own, used by one search at a time: readers
        // go with the index, so a replaced generation's files are let go as
        // soon as no search uses it.
        struct Lease {
            const CatalogIndex& index;
            std::unique_ptr<Xapian::Database> db;
            ~Lease() {
                if (db) index.giveBack(std::move(db));
            }
        };
        Lease lease{*this, takeReader()};
        Xapian::Database& db = *lease.db;
        const CatalogColumns& c = m_columns;

        // Terms every match must have: title grams, category, service flags.
        std::vector<std::string> terms;
        std::vector<std::string> checks;  // lowered words to find in the title
        for (const auto& word : q.words) {
            TitleTerms::Word w = TitleTerms::ofWord(word);
            terms.insert(terms.end(), w.terms.begin(), w.terms.end());
            if (w.needsCheck) checks.push_back(std::move(w.lowered));
        }
        if (!q.seller.empty()) terms.push_back(TermPrefixes::seller(LowerAscii(q.seller)));
        std::vector<std::string> excluded;
        for (const auto& word : q.excludedWords) excluded.push_back(LowerAscii(word));
        if (!q.phrase.empty()) checks.push_back(LowerAscii(q.phrase));
        // Service flags are tested from the columns, not intersected as
        // postings: each flag is common (a large share of the catalog), so its
        // posting list costs far more to walk than one byte per candidate.
        const unsigned services = q.services | (q.withPicture ? ColumnsLayout::HasPicture : 0u);
        std::sort(terms.begin(), terms.end());
        terms.erase(std::unique(terms.begin(), terms.end()), terms.end());

        // Places as a set of place ids; a place no item has matches nothing.
        std::vector<bool> placeWanted;
        if (!q.places.empty()) {
            placeWanted.assign(c.placeCount(), false);
            for (const auto& p : q.places) {
                if (const auto id = c.placeId(p)) placeWanted[id] = true;
            }
        }

        const std::size_t keep = static_cast<std::size_t>(q.page) * static_cast<std::size_t>(q.size);
        SearchResult result;
        // Only a search that asks for a least number of sales reads that column.
        const bool bySales = q.minSales != std::numeric_limits<std::int64_t>::min();
        // A search that narrows by its category alone (or by nothing) has
        // the counts the import wrote for each category: nothing to count
        // per match. This is the commonest browse, and the one whose matches
        // lie furthest apart in the columns.
        const bool countsWritten = q.counts && terms.empty() && checks.empty() && excluded.empty() && q.places.empty() &&
                                   services == 0 && !bySales &&
                                   q.priceFromFen <= c.lowestPrice() && q.priceToFen >= c.highestPrice() &&
                                   q.creditFrom <= c.lowestCredit() && q.creditTo >= c.highestCredit();
        const bool countEach = q.counts && !countsWritten;
        // With one category asked for, every match is in it: that column need not be read.
        const bool countCategories = q.categoryIds.size() != 1;

        // The matches of one range of documents: a large search is split in
        // two ranges, one a core, and their parts put together.
        struct Part {
            std::uint64_t total = 0;
            SearchCounts counts;
            std::priority_queue<Ranked> best;  // the worst kept match on top
            int worstClass = -1;               // by price: the price class of the worst kept, once the page is full
            std::array<Xapian::docid, 16> waiting;  // items (index, not document id) whose columns are on their way (see consider)
            std::size_t waitingCount = 0;
        };
        const auto offer = [keep](std::priority_queue<Ranked>& best, const Ranked& r) {
            if (keep == 0) return;  // a query that keeps no page (not one the service makes)
            if (best.size() < keep) {
                best.push(r);
            } else if (r < best.top()) {
                best.pop();
                best.push(r);
            }
        };
        // A range that leaves every item in is not tested: each column read
        // is one more cache miss a match, and a browse's matches lie far apart.
        const bool testPrice = q.priceFromFen > c.lowestPrice() || q.priceToFen < c.highestPrice();
        const bool testCredit = q.creditFrom > c.lowestCredit() || q.creditTo < c.highestCredit();
        // The price range by class: a class strictly inside the range's
        // classes is in, one outside them is out, and only an item of an
        // edge class has its price read.
        enum : std::uint8_t { PriceOut, PriceIn, PriceRead };
        std::array<std::uint8_t, 256> priceVerdict{};
        const auto classFrom = ColumnsLayout::priceClass(q.priceFromFen), classTo = ColumnsLayout::priceClass(q.priceToFen);
        for (int k = 0; k < 256; ++k) {
            priceVerdict[k] = k == classFrom || k == classTo ? PriceRead : k > classFrom && k < classTo ? PriceIn : PriceOut;
        }
        const bool byPrice = q.sort == SortOrder::PriceAsc || q.sort == SortOrder::PriceDesc;
        const std::array<std::int8_t, 256>& priceRanges = classPriceRanges();
        // A match whose class is past the worst kept price's, once the page
        // is full, cannot enter it.
        const auto pastPage = [&](const Part& part, int k) {
            return part.worstClass >= 0 && (q.sort == SortOrder::PriceAsc ? k > part.worstClass : k < part.worstClass);
        };
        // The tests past the one-byte ones; for a candidate whose price
        // must be read, that read was started when it was queued.
        const auto admit = [&](Part& part, std::size_t i) {
            if (testPrice && priceVerdict[c.priceClass(i)] == PriceRead) {
                const std::int64_t price = c.price(i);
                if (price < q.priceFromFen || price > q.priceToFen) return;
            }
            if (bySales && c.sales(i) < q.minSales) return;
            if (!placeWanted.empty()) {
                const std::uint16_t province = c.province(i), city = c.city(i);
                const bool there = (province < placeWanted.size() && placeWanted[province]) ||
                                   (city < placeWanted.size() && placeWanted[city]);
                if (!there) return;
            }
            if (!checks.empty()) {
                const std::string_view title = c.loweredTitle(i);
                for (const auto& w : checks) {
                    if (title.find(w) == std::string_view::npos) return;
                }
            }
            if (!excluded.empty()) {
                const std::string_view title = c.loweredTitle(i);
                for (const auto& w : excluded) {
                    if (title.find(w) != std::string_view::npos) return;
                }
            }
            ++part.total;
            if (countEach) {
                const std::uint16_t province = c.province(i), place = province ? province : c.city(i);
                const int category = countCategories ? c.category(i) : -1;
                if (const int range = priceRanges[c.priceClass(i)]; range >= 0) {
                    part.counts.addInRange(category, place, c.services(i), static_cast<std::size_t>(range));
                } else {
                    part.counts.add(category, place, c.services(i), c.price(i));
                }
            }
            if (q.totalOnly) return;
            const auto doc = static_cast<Xapian::docid>(i + 1);
            if (byPrice) {
                if (pastPage(part, c.priceClass(i))) return;  // its price is not read
                offer(part.best, Ranked{sortKey(c, i, q.sort), doc});
                if (keep > 0 && part.best.size() == keep) {
                    const std::int64_t key = part.best.top().key;
                    part.worstClass = ColumnsLayout::priceClass(q.sort == SortOrder::PriceAsc ? key : ~key);
                }
                return;
            }
            offer(part.best, Ranked{sortKey(c, i, q.sort), doc});
        };
        // What admit reads of every candidate, past the one-byte columns.
        unsigned reads = 0;
        if (countEach || !placeWanted.empty()) reads |= CatalogColumns::ReadsPlace;
        if (bySales || (!q.totalOnly && q.sort == SortOrder::SalesDesc)) reads |= CatalogColumns::ReadsSales;
        if (!q.totalOnly && q.sort == SortOrder::CommissionDesc) reads |= CatalogColumns::ReadsCommission;
        if (!q.totalOnly && q.sort == SortOrder::CreditDesc) reads |= CatalogColumns::ReadsCredit;
        const bool readsTitles = !checks.empty() || !excluded.empty();
        if (readsTitles) reads |= CatalogColumns::ReadsTitleEnd;
        const auto drain = [&](Part& part) {
            // Titles lie where their ends say: those were fetched first.
            if (readsTitles) {
                for (std::size_t k = 0; k < part.waitingCount; ++k) c.prefetchTitle(part.waiting[k]);
            }
            for (std::size_t k = 0; k < part.waitingCount; ++k) admit(part, part.waiting[k]);
            part.waitingCount = 0;
        };
        // The one-byte columns first. A candidate that passes them has its
        // other columns read (its price where the class cannot tell: one of
        // a range's edge classes, one that may enter a page kept by price,
        // one counted in an edge's class; its place, sort key or title as
        // the search needs), each far from the last one read: those reads
        // are started and it waits in a short queue, so that they overlap
        // instead of each stalling the walk.
        const auto consider = [&](Part& part, Xapian::docid doc) {
            const std::size_t i = doc - 1;
            bool readsPrice = false;
            if (testPrice || byPrice || countEach) {
                const std::uint8_t k = c.priceClass(i);
                const std::uint8_t verdict = testPrice ? priceVerdict[k] : std::uint8_t{PriceIn};
                if (verdict == PriceOut) return;
                readsPrice = verdict == PriceRead || (countEach && priceRanges[k] < 0) ||
                             (byPrice && !q.totalOnly && !pastPage(part, k));
            }
            if (testCredit) {
                const int credit = c.credit(i);
                if (credit < q.creditFrom || credit > q.creditTo) return;
            }
            if (services && (c.services(i) & services) != services) return;
            if (!readsPrice && !reads) {
                admit(part, i);
                return;
            }
            c.prefetch(i, reads | (readsPrice ? CatalogColumns::ReadsPrice : 0u));
            part.waiting[part.waitingCount++] = static_cast<Xapian::docid>(i);
            if (part.waitingCount == part.waiting.size()) drain(part);
        };

        // The one-byte tests of consider for the 64 items from base (all in
        // the catalog), as a mask: never narrower than consider's own.
        const bool screening = testPrice || testCredit || services;
        const auto byte = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
        const std::uint8_t creditLow = byte(q.creditFrom), creditHigh = byte(q.creditTo);
        const auto screen = [&](std::size_t base) {
            std::uint64_t mask = ~std::uint64_t{0};
            if (testPrice) mask &= ByteMasks::inRange(c.priceClasses() + base, classFrom, classTo);
            if (testCredit) mask &= ByteMasks::inRange(c.credits() + base, creditLow, creditHigh);
            if (services) mask &= ByteMasks::hasAll(c.serviceFlags() + base, static_cast<std::uint8_t>(services));
            return mask;
        };

        // Intersect the postings of terms, rarest first, leaping ahead with
        // skip_to, over the documents [from, to).
        // The commonest terms are read from their bitmaps instead: a 64-bit
        // word for 64 items, where their postings would be decoded one by one.
        const auto walk = [&](Xapian::Database& db, const std::vector<std::string>& all, Part& part, Xapian::docid from,
                              Xapian::docid to) {
            std::vector<const std::uint64_t*> bitmaps;
            std::vector<std::pair<Xapian::doccount, std::string>> byFrequency;
            for (const auto& t : all) {
                if (const std::uint64_t* bits = m_dense->bitmap(t)) bitmaps.push_back(bits);
                else byFrequency.emplace_back(db.get_termfreq(t), t);
            }
            if (byFrequency.empty()) {
                // No terms at all, or common ones only: 64 items a step,
                // screened by their one-byte columns before any is visited.
                const std::size_t first = from - 1, last = to - 1;  // items [first, last)
                for (std::size_t w = first / 64; w * 64 < last; ++w) {
                    std::uint64_t bits = ~std::uint64_t{0};
                    for (const std::uint64_t* b : bitmaps) bits &= b[w];
                    const std::size_t base = w * 64;
                    if (base < first) bits &= ~std::uint64_t{0} << (first - base);
                    if (last - base < 64) bits &= (std::uint64_t{1} << (last - base)) - 1;
                    if (bits && screening && base + 64 <= c.size()) bits &= screen(base);
                    for (; bits; bits &= bits - 1) consider(part, static_cast<Xapian::docid>(base + std::countr_zero(bits) + 1));
                }
                return;
            }
            const auto inBitmaps = [&bitmaps](Xapian::docid d) {
                const std::size_t i = d - 1;
                for (const std::uint64_t* b : bitmaps) {
                    if (!((b[i / 64] >> (i % 64)) & 1)) return false;
                }
                return true;
            };
            std::sort(byFrequency.begin(), byFrequency.end());
            if (byFrequency.front().first == 0) return;
            std::vector<Xapian::PostingIterator> lists;
            for (const auto& [freq, t] : byFrequency) lists.push_back(db.postlist_begin(t));
            const Xapian::PostingIterator end = db.postlist_end(byFrequency.front().second);
            Xapian::PostingIterator& driver = lists.front();
            driver.skip_to(from);
            while (driver != end && *driver < to) {
                const Xapian::docid d = *driver;
                Xapian::docid ahead = d;
                bool exhausted = false;
                for (std::size_t k = 1; k < lists.size(); ++k) {
                    lists[k].skip_to(d);
                    if (lists[k] == db.postlist_end(byFrequency[k].second)) {
                        exhausted = true;
                        break;
                    }
                    if (*lists[k] != d) {
                        ahead = *lists[k];
                        break;
                    }
                }
                if (exhausted) break;
                if (ahead == d) {
                    if (inBitmaps(d)) consider(part, d);
                    ++driver;
                } else {
                    driver.skip_to(ahead);
                }
            }
        };

        // An item has one category: each category asked for is walked on its
        // own, and no match is met twice (the kept page is ranked, so the
        // order they are met in does not matter).
        std::vector<std::string> asked = q.categoryIds;
        std::sort(asked.begin(), asked.end());
        asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
        const auto run = [&](Xapian::Database& db, Part& part, Xapian::docid from, Xapian::docid to) {
            if (q.counts) part.counts = SearchCounts::sized(c.placeCount());
            if (!asked.empty()) {
                for (const auto& id : asked) {
                    std::vector<std::string> all = terms;
                    all.push_back(TermPrefixes::category(id));
                    walk(db, all, part, from, to);
                }
            } else {
                walk(db, terms, part, from, to);  // with no terms, every item
            }
            drain(part);
        };

        // How many documents the search must look at, at most.
        Xapian::doccount work = 0;
        if (!asked.empty()) {
            for (const auto& id : asked) work += db.get_termfreq(TermPrefixes::category(id));
        } else if (terms.empty()) {
            work = static_cast<Xapian::doccount>(c.size());
        } else {
            work = std::numeric_limits<Xapian::doccount>::max();
            for (const auto& t : terms) work = std::min(work, db.get_termfreq(t));
        }
        const auto end = static_cast<Xapian::docid>(c.size() + 1);
        Part part;
        if (work >= m_splitFrom.load(std::memory_order_relaxed) && c.size() >= 2) {
            // The upper half on another thread with a reader of its own.
            const auto middle = static_cast<Xapian::docid>(1 + c.size() / 2);
            Part upper;
            auto other = std::async(std::launch::async, [&] {
                Lease second{*this, takeReader()};
                run(*second.db, upper, middle, end);
            });
            run(db, part, 1, middle);
            other.get();
            part.total += upper.total;
            if (q.counts) part.counts.addAll(upper.counts);
            for (; !upper.best.empty(); upper.best.pop()) offer(part.best, upper.best.top());
        } else {
            run(db, part, 1, end);
        }
        result.total = part.total;
        std::priority_queue<Ranked>& best = part.best;
        SearchCounts& counts = part.counts;

        std::vector<Ranked> page;
        page.reserve(best.size());
        while (!best.empty()) {
            page.push_back(best.top());
            best.pop();
        }
        std::reverse(page.begin(), page.end());
        const std::size_t first = static_cast<std::size_t>(q.page - 1) * static_cast<std::size_t>(q.size);
        for (std::size_t k = first; k < page.size(); ++k) result.items.push_back(itemRecord(page[k].doc - 1));
        if (countsWritten) {
            std::vector<bool> rows(c.categoryRows(), asked.empty());
            for (const auto& id : asked) {
                if (const auto row = CategoryTable().indexOfCode(id); row && static_cast<std::size_t>(*row) < rows.size()) {
                    rows[static_cast<std::size_t>(*row)] = true;
                }
            }
            for (std::size_t row = 0; row < rows.size(); ++row) {
                if (rows[row]) c.addWrittenCounts(row, counts);
            }
        }
        if (q.counts) {
            if (!countCategories) {
                if (const auto row = CategoryTable().indexOfCode(q.categoryIds.front())) counts.categories[static_cast<std::size_t>(*row)] = result.total;
            }
            for (std::uint16_t id = 0; id < c.placeCount(); ++id) counts.placeNames.emplace_back(c.placeName(id));
            result.counts = std::move(counts);
        }
        return result;
    } catch (const Xapian::Error&) {
        throw indexUnreadable();
    }
}

}  // namespace quorvel

namespace quorvel {

std::vector<CatalogIndex::Suggestion> CatalogIndex::suggest(std::string_view text, std::size_t limit) const {
    // The titles' own word counts pick the candidates; each is then counted
    // as a search for it counts (a word is found inside longer words too).
    std::vector<Suggestion> out;
    for (const auto& candidate : m_words->matching(text, limit)) {
        {
            // A word's count does not change while this catalog serves: counted once.
            std::lock_guard lock(m_suggestMutex);
            if (const auto known = m_wordItems.find(std::string(candidate.word)); known != m_wordItems.end()) {
                out.push_back({std::string(candidate.word), known->second});
                continue;
            }
        }
        const TitleTerms::Word word = TitleTerms::ofWord(candidate.word);
        std::uint64_t items = 0;
        if (!word.needsCheck && word.terms.size() == 1) {
            // One or two characters: the index's own count of the term is exact.
            auto lease = takeReader();
            try {
                items = lease->get_termfreq(word.terms.front());
            } catch (const Xapian::Error&) {
                giveBack(std::move(lease));
                throw indexUnreadable();
            }
            giveBack(std::move(lease));
        } else {
            SearchQuery q;
            q.words = {std::string(candidate.word)};
            q.totalOnly = true;
            items = search(q).total;
        }
        {
            std::lock_guard lock(m_suggestMutex);
            m_wordItems.emplace(std::string(candidate.word), items);
        }
        out.push_back({std::string(candidate.word), items});
    }
    std::stable_sort(out.begin(), out.end(), [](const Suggestion& a, const Suggestion& b) { return a.items > b.items; });
    if (out.size() > limit) out.resize(limit);
    return out;
}

}  // namespace quorvel
