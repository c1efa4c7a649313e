/*
 * Sorts any number of catalog items by id in bounded memory with an external merge sort. add
 * gathers items in m_run, and each full run goes to spill. spill waits for the previous background
 * write, then starts writeRun on a new thread, which stably sorts the run's positions by id and
 * encodes the run into a numbered file. merge either sorts a lone in-memory run or opens a
 * RunReader per file and repeatedly takes the smallest id from a heap. It feeds LastOfEachId, so
 * only each id's last-added item reaches the caller. The readers delete their files as runs end;
 * otherwise the destructor removes them.
 */
#include "ItemRuns.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <queue>
#include <string>

#include "catalog/CatalogError.h"

namespace fs = std::filesystem;

namespace quorvel {
namespace {

// Used both as the size at which writeRun writes its chunk to disk and as the read buffer each
// RunReader gives its stream.
constexpr std::size_t kFileBuffer = 256 * 1024;

// A run's items back to back: the numbers, then each text as its length and bytes.
struct Fixed {
    // Written and read as the raw bytes of this struct, so encode and next must fill and copy the
    // same fields.
    std::uint64_t id;
    std::int64_t priceFen, sales, commission;
    std::uint32_t services;
    std::int32_t creditIndex;
};

// The fixed order of the seven text fields is their order on disk. encode and next both walk this
// list, so a text field added here is written and read alike.
template <typename F>
void eachText(CatalogItem& item, F&& f) {
    for (std::string* s : {&item.title, &item.categoryId, &item.province, &item.city, &item.seller, &item.image, &item.url}) f(*s);
}

void encode(CatalogItem& item, std::string& out) {
    const Fixed fixed{item.id, item.priceFen, item.sales, item.commission, item.services, item.creditIndex};
    out.append(reinterpret_cast<const char*>(&fixed), sizeof fixed);
    eachText(item, [&out](std::string& s) {
        // A text is stored as a 32-bit length followed by its bytes; for example, "abc" becomes 4
        // length bytes and then 3 text bytes.
        const auto length = static_cast<std::uint32_t>(s.size());
        out.append(reinterpret_cast<const char*>(&length), sizeof length);
        out.append(s);
    });
}

// Runs on a spill thread and owns the run by value, so m_run can refill meanwhile. A failure ends
// as an exception stored in the future, which spill, merge or the destructor picks up.
void writeRun(const fs::path& file, std::vector<CatalogItem> run) {
    // Sorting positions keeps the items where they are; stable, so that of
    // equal ids the one added last stays last.
    std::vector<std::uint32_t> order(run.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&run](auto a, auto b) { return run[a].id < run[b].id; });
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::string chunk;
    for (const std::uint32_t i : order) {
        encode(run[i], chunk);
        // Writing in chunks of about kFileBuffer keeps the number of writes small; a chunk can
        // exceed the size by one item.
        if (chunk.size() >= kFileBuffer) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            chunk.clear();
        }
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    out.flush();
    // A failed open or any failed write leaves the stream false, so this one check after flush
    // catches them all.
    if (!out) throw CatalogError("cannot write the import's work file " + file.string() + " (disk full?)");
}

// Reads a run back, one item at a time.
class RunReader {
public:
    explicit RunReader(const fs::path& file) : m_file(file), m_buffer(new char[kFileBuffer]) {
        // The buffer is installed before open so that reads use it from the start. m_buffer is
        // declared before m_in, so it is destroyed after the stream.
        m_in.rdbuf()->pubsetbuf(m_buffer.get(), kFileBuffer);
        m_in.open(file, std::ios::binary);
        if (!m_in) throw CatalogError("cannot read back the import's work file " + file.string());
    }
    // Deleting the file as the reader dies is what empties the work folder during merge; a removal
    // error is ignored.
    ~RunReader() {
        m_in.close();
        std::error_code ignored;
        fs::remove(m_file, ignored);
    }

    // False at the end of the run.
    bool next(CatalogItem& item) {
        Fixed fixed;
        if (!m_in.read(reinterpret_cast<char*>(&fixed), sizeof fixed)) {
            // Zero bytes at end of file is a clean end between items, while a partial record means
            // the file is damaged.
            if (m_in.gcount() == 0 && m_in.eof()) return false;
            damaged();
        }
        item.id = fixed.id;
        item.priceFen = fixed.priceFen;
        item.sales = fixed.sales;
        item.commission = fixed.commission;
        item.services = fixed.services;
        item.creditIndex = fixed.creditIndex;
        eachText(item, [this](std::string& s) {
            std::uint32_t length = 0;
            // A length above 1 MiB counts as damage, so a corrupted length cannot ask for a huge
            // resize.
            if (!m_in.read(reinterpret_cast<char*>(&length), sizeof length) || length > (1u << 20)) damaged();
            s.resize(length);
            if (!m_in.read(s.data(), length)) damaged();
        });
        return true;
    }

private:
    [[noreturn]] void damaged() const {
        throw CatalogError("the import's work file " + m_file.string() + " was cut short or changed while it ran");
    }

    fs::path m_file;
    std::unique_ptr<char[]> m_buffer;
    std::ifstream m_in;
};

// Passes on each id's last item: of a group with one id (in the order they
// were added), all but the last are replaced.
class LastOfEachId {
public:
    LastOfEachId(const std::function<void(CatalogItem&&)>& each, const std::function<void(std::uint64_t)>& replaced)
        : m_each(each), m_replaced(replaced) {}

    // Items arrive in id order. For ids 5, 5, 7: the second 5 triggers replaced(5), the 7 passes
    // the second 5 to each, and finish passes the 7.
    void take(CatalogItem&& item) {
        if (m_holding && item.id != m_held.id) m_each(std::move(m_held));
        else if (m_holding) m_replaced(m_held.id);
        m_held = std::move(item);
        m_holding = true;
    }
    void finish() {
        if (m_holding) m_each(std::move(m_held));
        m_holding = false;
    }

private:
    // References to the caller's functions, which must outlive this object; in merge they are
    // merge's own parameters.
    const std::function<void(CatalogItem&&)>& m_each;
    const std::function<void(std::uint64_t)>& m_replaced;
    CatalogItem m_held;
    bool m_holding = false;
};

}  // namespace

ItemRuns::ItemRuns(fs::path workFolder, std::size_t runItems)
    : m_folder(std::move(workFolder)), m_runItems(std::max<std::size_t>(runItems, 1)) {}

ItemRuns::~ItemRuns() {
    // Waits for a write still running, because its thread uses a file in the folder. Its error is
    // dropped because a destructor must not throw.
    if (m_writing.valid()) {
        try {
            m_writing.get();
        } catch (...) {
        }
    }
    std::error_code ignored;
    // Holds only files merge has not yet handed to readers; after merge the list is empty.
    for (const auto& f : m_files) fs::remove(f, ignored);
}

void ItemRuns::add(CatalogItem item) {
    m_run.push_back(std::move(item));
    if (m_run.size() >= m_runItems) spill();
}

void ItemRuns::spill() {
    if (m_writing.valid()) m_writing.get();  // one run in the writing at a time bounds the memory
    // Files are named by run index, so run numbers follow the order of adding, which merge's
    // tie-break relies on.
    const fs::path file = m_folder / ("run-" + std::to_string(m_files.size()));
    // Recorded before the write starts, so the destructor also removes a half-written file.
    m_files.push_back(file);
    m_writing = std::async(std::launch::async, writeRun, file, std::move(m_run));
    // A moved-from vector's state is unspecified, so it is reset before the next run is reserved.
    m_run = {};
    m_run.reserve(m_runItems);
}

void ItemRuns::merge(const std::function<void(CatalogItem&&)>& each,
                     const std::function<void(std::uint64_t id)>& replaced) {
    LastOfEachId out(each, replaced);
    if (m_files.empty()) {  // it all fit in one run
        // The stable sort keeps equal ids in the order they were added, so LastOfEachId keeps the
        // one added last.
        std::vector<std::uint32_t> order(m_run.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [this](auto a, auto b) { return m_run[a].id < m_run[b].id; });
        for (const std::uint32_t i : order) out.take(std::move(m_run[i]));
        out.finish();
        m_run = {};
        return;
    }
    // The unsorted tail becomes a final run, so every item is read back from a file; the wait
    // ensures that run is fully written first.
    if (!m_run.empty()) spill();
    if (m_writing.valid()) m_writing.get();

    std::vector<std::unique_ptr<RunReader>> readers;
    std::vector<CatalogItem> heads(m_files.size());
    // The smallest id first; of equal ids, the earlier run (added earlier).
    using Head = std::pair<std::uint64_t, std::size_t>;
    // For example, id 9 in run 0 and in run 2 pops as (9,0) and then (9,2), so the run-2 item,
    // added later, is the one kept.
    std::priority_queue<Head, std::vector<Head>, std::greater<>> next;
    for (std::size_t r = 0; r < m_files.size(); ++r) {
        readers.push_back(std::make_unique<RunReader>(m_files[r]));
        if (readers[r]->next(heads[r])) next.push({heads[r].id, r});
    }
    m_files.clear();  // the readers remove them
    while (!next.empty()) {
        const std::size_t r = next.top().second;
        next.pop();
        out.take(std::move(heads[r]));
        // Only the popped run advances, so the heap holds at most one head per run. An ended run's
        // reader is reset, closing and deleting its file at once.
        if (readers[r]->next(heads[r])) next.push({heads[r].id, r});
        else readers[r].reset();
    }
    out.finish();
}

}  // namespace quorvel
