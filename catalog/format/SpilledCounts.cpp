/*
 * Counts words in a hash map until it holds the bound of distinct words, then writes the map out
 * as a run file in byte order and starts over with an empty one, so memory stays bounded however
 * many words arrive. forEach sorts the map alone when nothing was spilled. Otherwise it spills
 * what remains and merges the runs, with one RunReader per run and a heap keyed on each reader's
 * current word, summing a word's counts across runs. Run files are named after their index in
 * m_runs, and the destructor removes them.
 */
#include "SpilledCounts.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <queue>

#include "catalog/CatalogError.h"

namespace fs = std::filesystem;

namespace quorvel {
namespace {

// A run is "word TAB count" lines in byte order; words never hold a tab or
// a line end (they are split on white space).
class RunReader {
public:
    // Reading the first line here makes word() and count() valid at once, and makes done() true
    // for an empty run.
    explicit RunReader(const fs::path& file) : m_in(file, std::ios::binary) {
        if (!m_in) throw CatalogError("cannot read the import's work file " + file.string());
        m_file = file.string();
        next();
    }
    bool done() const { return m_done; }
    const std::string& word() const { return m_word; }
    std::uint64_t count() const { return m_count; }
    void next() {
        if (!std::getline(m_in, m_line)) {
            // End of file sets only the fail bit; the bad bit marks a read that failed, which must
            // not pass for the end of a run.
            if (m_in.bad()) throw CatalogError("cannot read the import's work file " + m_file);
            m_done = true;
            return;
        }
        const auto tab = m_line.rfind('\t');
        const auto [at, error] =
            tab == std::string::npos ? std::from_chars_result{nullptr, std::errc::invalid_argument}
                                     : std::from_chars(m_line.data() + tab + 1, m_line.data() + m_line.size(), m_count);
        // The whole tail after the tab must be digits: "cat\t12x" stops at 'x' and "cat\t" fails,
        // so both are damaged.
        if (error != std::errc() || at != m_line.data() + m_line.size()) {
            throw CatalogError("the import's work file " + m_file + " was damaged");
        }
        m_word.assign(m_line, 0, tab);
    }

private:
    std::ifstream m_in;
    std::string m_file, m_line, m_word;
    std::uint64_t m_count = 0;
    bool m_done = false;
};

}  // namespace

SpilledCounts::SpilledCounts(fs::path workFolder, std::size_t memoryWords)
    : m_folder(std::move(workFolder)), m_memoryWords(std::max<std::size_t>(1, memoryWords)) {}

SpilledCounts::~SpilledCounts() {
    std::error_code ignored;
    // Errors are ignored so the destructor never throws, and a run already gone is no error.
    for (const auto& run : m_runs) fs::remove(run, ignored);
}

void SpilledCounts::add(std::string word) {
    ++m_counts[std::move(word)];
    // A run holds exactly m_memoryWords distinct words: with a bound of 3, the third new word
    // spills all three.
    if (m_counts.size() >= m_memoryWords) spill();
}

void SpilledCounts::spill() {
    // The views point into the map's keys and stay valid until the map is swapped away below.
    std::vector<std::pair<std::string_view, std::uint64_t>> sorted(m_counts.begin(), m_counts.end());
    std::sort(sorted.begin(), sorted.end());
    const fs::path file = m_folder / ("words-" + std::to_string(m_runs.size()));
    // The file is recorded before it is written, so the destructor removes a part-written file
    // too.
    m_runs.push_back(file);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const auto& [word, count] : sorted) out << word << '\t' << count << '\n';
    out.flush();
    // Flushing first makes a short write show in the stream state here, rather than go unseen at
    // close.
    if (!out) throw CatalogError("cannot write the import's work file " + file.string() + " (disk full?)");
    sorted.clear();
    // clear() would keep the bucket array; swapping with an empty map frees it.
    std::unordered_map<std::string, std::uint64_t>().swap(m_counts);  // its buckets too
}

void SpilledCounts::forEach(const std::function<void(std::string_view, std::uint64_t)>& each) {
    if (m_runs.empty()) {
        std::vector<std::pair<std::string_view, std::uint64_t>> sorted(m_counts.begin(), m_counts.end());
        std::sort(sorted.begin(), sorted.end());
        for (const auto& [word, count] : sorted) each(word, count);
        return;
    }
    // What is still in memory goes to one more run, so the merge reads from files alone and sees
    // every word.
    if (!m_counts.empty()) spill();
    std::vector<std::unique_ptr<RunReader>> readers;
    for (const auto& run : m_runs) readers.push_back(std::make_unique<RunReader>(run));
    // The smallest word first; of equal words, all of them summed.
    const auto later = [&readers](std::size_t a, std::size_t b) { return readers[a]->word() > readers[b]->word(); };
    // With later as the ordering, top() is the reader at the smallest word.
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> next(later);
    for (std::size_t r = 0; r < readers.size(); ++r) {
        if (!readers[r]->done()) next.push(r);
    }
    std::string word;
    std::uint64_t count = 0;
    bool any = false;
    while (!next.empty()) {
        const std::size_t r = next.top();
        next.pop();
        // A new word closes the previous one, which is passed on once with its sum over every run
        // holding it: runs "a 2, b 1" and "a 3" give a 5, then b 1.
        if (any && readers[r]->word() != word) each(word, count);
        if (!any || readers[r]->word() != word) {
            word = readers[r]->word();
            count = 0;
            any = true;
        }
        count += readers[r]->count();
        readers[r]->next();
        // A reader goes back into the heap only while it has lines, and each reader is in the heap
        // at most once.
        if (!readers[r]->done()) next.push(r);
    }
    if (any) each(word, count);
}

}  // namespace quorvel
