#include "catalog/CatalogWriter.h"
#include "IndexBuilder.h"
#include "ItemRuns.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include <xapian.h>
#include <xxhash.h>

#include "ColumnsBuilder.h"
#include "ColumnsFormat.h"
#include "catalog/CatalogError.h"
#include "CatalogFolder.h"
#include "CatalogVocabulary.h"
#include "GenerationManifest.h"
#include "CompactRecord.h"
#include "DenseTerms.h"
#include "TermSets.h"
#include "TermCounts.h"
#include "TermCountsBuilder.h"
#include "SuggestionWords.h"
#include "catalog/KeywordForm.h"
#include "FileLock.h"
#include "UnusedGenerations.h"

namespace fs = std::filesystem;

namespace quorvel {
namespace {

// The checksums of the records file, block by block, as it is written.
class BlockSums {
public:
    BlockSums() : m_state(XXH3_createState(), &XXH3_freeState) { XXH3_64bits_reset(m_state.get()); }

    void add(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t take = std::min<std::size_t>(bytes.size(), ColumnsLayout::RecordBlockBytes - m_filled);
            XXH3_64bits_update(m_state.get(), bytes.data(), take);
            m_filled += take;
            bytes.remove_prefix(take);
            if (m_filled == ColumnsLayout::RecordBlockBytes) closeBlock();
        }
    }
    std::vector<std::uint64_t> finish() {
        if (m_filled > 0) closeBlock();
        return std::move(m_sums);
    }

private:
    void closeBlock() {
        m_sums.push_back(XXH3_64bits_digest(m_state.get()));
        XXH3_64bits_reset(m_state.get());
        m_filled = 0;
    }

    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> m_state;
    std::size_t m_filled = 0;
    std::vector<std::uint64_t> m_sums;
};

std::string newGenerationName() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::random_device random;
    return std::string(CatalogFolder::GenerationPrefix) + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) + "-" +
           std::to_string(random() % 100000);
}

void writeTextFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw CatalogError("cannot write " + file.string());
}

// An update's masked base items: item indices, 32 bits little-endian each, ascending.
void writeMasked(const fs::path& file, const std::vector<std::uint32_t>& masked) {
    std::string bytes;
    bytes.reserve(masked.size() * 4);
    for (const std::uint32_t i : masked) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((i >> shift) & 0xFF));
    }
    writeTextFile(file, bytes);
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

CatalogWriter::CatalogWriter(const fs::path& dir, const std::atomic<bool>* cancel) : CatalogWriter(dir, cancel, Options()) {}

CatalogWriter::CatalogWriter(const fs::path& dir, const std::atomic<bool>* cancel, Options options)
    : m_dir(dir), m_cancel(cancel), m_options(options) {
    std::error_code ec;
    m_madeFolder = !fs::exists(dir, ec);
    fs::create_directories(dir, ec);
    if (ec) throw CatalogError("cannot create the catalog folder " + dir.string() + ": " + ec.message());
    // One import at a time per folder, across processes: a second one would
    // clean up the first one's work.
    m_importing = FileLock::tryLock(dir / CatalogFolder::LockFile, FileLock::Mode::Exclusive, true);
    if (!m_importing) {
        throw CatalogError("another import, update or compaction of " + dir.string() + " is running; try again when it has finished");
    }
    // Leftovers of writes that were killed before they could clean up.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().extension() == ".partial") removeQuietly(entry.path());
    }
    m_generation = newGenerationName();
    m_partial = dir / (m_generation + ".partial");
    fs::create_directories(m_partial / "work", ec);
    if (ec) throw CatalogError("cannot write the catalog in " + dir.string() + ": " + ec.message());
    m_runs = std::make_unique<ItemRuns>(m_partial / "work", options.runItems);
}

CatalogWriter::~CatalogWriter() {
    m_runs.reset();  // its work files first: it may still be writing one
    if (m_finished) return;
    removeQuietly(m_partial);
    // A write into a new folder that did not finish leaves no folder
    // holding only its lock.
    if (!m_madeFolder) return;
    std::error_code ignored;
    fs::remove(m_dir / CatalogFolder::LockFile, ignored);
    m_importing.reset();
    fs::remove(m_dir, ignored);  // only when empty
}

void CatalogWriter::stopIfAsked() const {
    if (m_cancel && m_cancel->load()) throw CatalogError("the catalog write was interrupted");
}

void CatalogWriter::add(CatalogItem item) {
    if (!m_runs) throw CatalogError("the catalog write has ended");
    if (m_added % 4096 == 0) stopIfAsked();
    m_runs->add(std::move(item));
    ++m_added;
}

void CatalogWriter::writeTermFiles(std::uint64_t items) const {
    // After the columns: the places' sets and the terms' counts are read back from them.
    TermCountsBuilder counts(m_partial / CatalogFolder::ColumnsFile, items,
                             m_options.termCountsFrom ? m_options.termCountsFrom : TermCounts::Least);
    DenseTerms::write(m_partial / CatalogFolder::IndexFolder, items, m_partial / CatalogFolder::DenseFile, &counts);
    stopIfAsked();
    const std::uint64_t setsFrom = m_options.setsFrom ? m_options.setsFrom : TermSets::leastPostings(items);
    TermSets::write(m_partial / CatalogFolder::IndexFolder, m_partial / CatalogFolder::ColumnsFile, items, setsFrom,
                    DenseTerms::open(m_partial / CatalogFolder::DenseFile, items), m_partial / CatalogFolder::SetsFile, &counts);
    counts.write(m_partial / CatalogFolder::CountsFile);
}

CatalogWriter::Result CatalogWriter::finish(const Progress& progress) {
    if (!m_runs) throw CatalogError("the catalog write has ended");
    const std::unique_ptr<ItemRuns> runs = std::move(m_runs);  // once, whatever happens
    Result result;
    const std::uint64_t total = m_added;  // those replaced included
    try {
        stopIfAsked();
        {
            ColumnsBuilder columns(m_partial / "work");
            IndexBuilder index(m_partial / "work", m_options.chunkDocs);
            SuggestionWords::Builder words(m_partial / "work", m_options.memoryWords);
            // Item records go to a plain file, not the index's document data:
            // the index compresses every record, which costs more than the rest of a write.
            std::ofstream records(m_partial / CatalogFolder::RecordsFile, std::ios::binary | std::ios::trunc);
            BlockSums sums;
            std::string record;
            runs->merge(
                [&](CatalogItem&& item) {
                    if (m_update && m_update->drop && m_update->drop(item.id)) {
                        ++result.dropped;
                        return;
                    }
                    if (result.items % 4096 == 0) {
                        stopIfAsked();
                        if (progress) progress(Phase::Indexing, result.items, total);
                    }
                    // The title's form once, for the record, the columns, the words and the index.
                    std::string titleForm = KeywordForm::of(item.title);
                    record = EncodeCompactRecord(item, titleForm);
                    records.write(record.data(), static_cast<std::streamsize>(record.size()));
                    sums.add(record);
                    columns.add(item, titleForm, record.size());  // document id = position + 1: the columns' order
                    words.addTitleForm(titleForm);
                    item.title = std::move(titleForm);  // the index holds the title's terms only
                    index.add(std::move(item));         // its last use
                    ++result.items;
                },
                [&](std::uint64_t id) {
                    if (!m_options.laterIdsReplace) throw CatalogError("item id " + std::to_string(id) + " occurs twice");
                    ++result.replaced;
                });
            records.flush();
            if (!records) throw CatalogError("cannot write the item records in " + m_partial.string() + " (disk full?)");
            records.close();
            columns.setRecordSums(sums.finish());
            stopIfAsked();
            if (progress) progress(Phase::Packing, result.items, result.items);
            index.finish(m_partial / CatalogFolder::IndexFolder, m_cancel);
            stopIfAsked();
            columns.write(m_partial / CatalogFolder::ColumnsFile);
            writeTermFiles(result.items);
            words.write(m_partial / CatalogFolder::WordsFile);
            if (m_update) writeMasked(m_partial / CatalogFolder::MaskedFile, m_update->masked);
        }
        fs::remove_all(m_partial / "work");
        // Last: the version, the vocabularies and the checksums of the files
        // that have none of their own, all checked at open.
        CatalogVocabulary vocabulary = CatalogVocabulary::current();
        if (m_options.alterVocabulary) m_options.alterVocabulary(vocabulary);
        GenerationManifest::write(m_partial, result.items, vocabulary.fingerprint(), m_update ? m_update->base : std::string());

        // Everything of the generation reaches the disk before CURRENT names
        // it, so that a power cut never leaves CURRENT naming missing files.
        for (const auto& entry : fs::recursive_directory_iterator(m_partial)) SyncToDisk(entry.path());
        SyncToDisk(m_partial);
        // The pages the import wrote sit in the page cache as it wrote them,
        // in small pieces; read back from the disk, the kernel holds a file
        // in large folios and maps them 2 MiB at a time, and searches that
        // reach far across the mapped columns and sets miss the TLB far less
        // (about a tenth faster at ten million items). The service's open
        // reads these whole anyway, to check them; the item records, read a
        // page of results at a time, stay cached.
        for (const char* mapped : {CatalogFolder::ColumnsFile, CatalogFolder::SetsFile, CatalogFolder::DenseFile}) {
            DropCachedPages(m_partial / mapped);
        }
        const fs::path finished = m_dir / m_generation;
        fs::rename(m_partial, finished);
        SyncToDisk(m_dir);
        const fs::path currentTmp = m_dir / (std::string(CatalogFolder::CurrentFile) + ".tmp");
        writeTextFile(currentTmp, m_generation + "\n");
        SyncToDisk(currentTmp);
        fs::rename(currentTmp, m_dir / CatalogFolder::CurrentFile);  // the switch: one atomic rename
        SyncToDisk(m_dir);
        m_finished = true;
    } catch (const Xapian::Error& e) {
        throw CatalogError("cannot write the catalog index in " + m_dir.string() + ": " + e.get_description());
    } catch (const fs::filesystem_error& e) {
        throw CatalogError("cannot write the catalog in " + m_dir.string() + ": " + e.what());
    }
    removeOldGenerations();
    return result;
}

void CatalogWriter::write(const fs::path& dir, std::vector<CatalogItem> items, const Progress& progress,
                          const std::atomic<bool>* cancel) {
    Options options;
    options.laterIdsReplace = false;
    CatalogWriter writer(dir, cancel, options);
    for (auto& item : items) writer.add(std::move(item));
    items = {};
    writer.finish(progress);
}

// Older generations go once no running service reads them (a service
// holds its generation's lock); the service removes those still in use when
// it lets them go.
void CatalogWriter::removeOldGenerations() const { UnusedGenerations::remove(m_dir, true); }

}  // namespace quorvel
