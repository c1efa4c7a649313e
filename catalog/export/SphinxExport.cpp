/*
 * Writes a catalog's items as tab-separated lines, one per item, dealing them in turn over a
 * chosen number of shard files. write opens the catalog's index, and for an update also its base
 * generation, whose masked items it skips. line turns each kept item's columns and JSON record
 * into one line. Each shard is written under a .part name and renamed only after every line is
 * written and flushed. If anything throws, the ShardFile destructors remove the unfinished .part
 * files.
 */
#include "catalog/SphinxExport.h"

#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "CatalogFolder.h"
#include "ColumnsFormat.h"
#include "catalog/CatalogColumns.h"
#include "catalog/CatalogError.h"
#include "catalog/CatalogIndex.h"
#include "catalog/SphinxText.h"
#include "Vocabulary.h"

namespace fs = std::filesystem;

namespace quorvel {
namespace {

// Tabs and line ends would end a column or a line: names never need them.
std::string oneLine(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

// One shard's file, written under a temporary name until it is complete.
class ShardFile {
public:
    // For example, shard-0.tsv is written as shard-0.tsv.part.
    explicit ShardFile(fs::path path) : m_path(std::move(path)), m_part(m_path.string() + ".part") {
        m_file = std::fopen(m_part.c_str(), "wb");
        if (!m_file) throw std::runtime_error("cannot write " + m_part.string());
    }
    ~ShardFile() {
        if (m_file) std::fclose(m_file);
        // Unless finish succeeded, the temporary file is removed, so an exception leaves no
        // half-written shard behind.
        if (!m_done) fs::remove(m_part);
    }
    void add(const std::string& line) {
        if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size()) throw std::runtime_error("cannot write " + m_part.string());
    }
    void finish() {
        // fflush and ferror catch write errors that stdio buffered and add did not see. m_file is
        // cleared so that the destructor does not close the file again.
        const bool failed = std::fflush(m_file) != 0 || std::ferror(m_file);
        std::fclose(m_file);
        m_file = nullptr;
        if (failed) throw std::runtime_error("cannot write " + m_part.string());
        fs::rename(m_part, m_path);
        m_done = true;
    }

private:
    fs::path m_path, m_part;
    std::FILE* m_file = nullptr;
    bool m_done = false;
};

// Counts name only the places a search can narrow to (the location list's);
// others are counted under 0, which no count shows, so that a catalog of
// many places never makes the count's GROUP BY large.
bool countedPlace(std::string_view name) { return IsLocationPlace(name); }

std::string line(const CatalogIndex& index, const CatalogColumns& c, std::size_t i) {
    // The record is parsed only for its title and seller. A malformed record makes nlohmann's
    // parse throw.
    const std::string record = index.itemRecord(i);
    const auto item = nlohmann::json::parse(record);
    const std::uint16_t province = c.province(i), city = c.city(i);
    // For example, province 0 and city 12 give counted 12, which becomes 0 when place 12's name is
    // not in the location list.
    std::uint16_t counted = province ? province : city;  // as the service counts places
    if (!countedPlace(c.placeName(counted))) counted = 0;
    std::string places;
    // The keys of province and city are joined with commas, for example "3,17". An id whose
    // placeKey is zero is left out.
    for (const std::uint16_t id : {province, city}) {
        if (const auto key = SphinxText::placeKey(c.placeName(id))) places += (places.empty() ? "" : ",") + std::to_string(key);
    }
    // The HasPicture bit is taken out of the services column and written as its own 0/1 column.
    const unsigned flags = c.services(i);
    std::string out = std::to_string(c.id(i));
    // Column order after id: title, category, price, credit, sales, commission, services, picture,
    // place keys, counted place, its name, seller key, and last the raw record.
    for (const std::string& column :
         {SphinxText::title(item.value("title", "")), std::to_string(c.category(i)), std::to_string(c.price(i)),
          std::to_string(c.credit(i)), std::to_string(c.sales(i)), std::to_string(c.commission(i)),
          std::to_string(flags & ~unsigned{ColumnsLayout::HasPicture}),
          std::string((flags & ColumnsLayout::HasPicture) ? "1" : "0"), places, std::to_string(counted),
          oneLine(c.placeName(counted)), std::to_string(SphinxText::sellerKey(item.value("seller", ""))), record}) {
        out += '\t';
        out += column;
    }
    out += '\n';
    return out;
}

}  // namespace

SphinxExport::Result SphinxExport::write(const fs::path& catalog, const fs::path& outDir, unsigned shards,
                                         const Progress& progress, const std::atomic<bool>* stop) {
    // Zero shards is rejected because written % shards picks each line's file.
    if (shards == 0) throw std::invalid_argument("at least one shard");
    const auto index = CatalogIndex::open(catalog);
    // An update's base (its items left in) and its own items, else the catalog's items.
    struct Part {
        const CatalogIndex* index;
        CatalogColumns columns;
        const std::vector<std::uint32_t>* masked;
    };
    std::vector<Part> parts;
    // The base part comes first, so its kept items are written before the update's own.
    if (const auto& base = index->base()) {
        parts.push_back({base.get(), CatalogColumns::open(catalog / base->generation() / CatalogFolder::ColumnsFile), &index->maskedOfBase()});
    }
    parts.push_back({index.get(), CatalogColumns::open(catalog / index->generation() / CatalogFolder::ColumnsFile), nullptr});
    fs::create_directories(outDir);
    Result result;
    std::vector<std::unique_ptr<ShardFile>> files;
    for (unsigned s = 0; s < shards; ++s) {
        result.files.push_back(outDir / ("shard-" + std::to_string(s) + ".tsv"));
        files.push_back(std::make_unique<ShardFile>(result.files.back()));
    }
    const std::size_t total = index->size();
    std::size_t written = 0;
    for (const Part& part : parts) {
        const std::vector<std::uint32_t> none;
        const std::vector<std::uint32_t>& masked = part.masked ? *part.masked : none;
        // masked is walked in step with i, so this expects its indices ascending. For example,
        // {2,5} skips items 2 and 5.
        auto next = masked.begin();
        for (std::size_t i = 0; i < part.columns.size(); ++i) {
            if (next != masked.end() && *next == i) {
                ++next;
                continue;
            }
            // The stop flag is checked before every item. Throwing here runs the destructors,
            // which remove all .part files.
            if (stop && stop->load(std::memory_order_relaxed)) throw CatalogError("the export was stopped; nothing was kept");
            files[written % shards]->add(line(*part.index, part.columns, i));
            ++written;
            // Progress is reported every 65536 lines and once more at the end.
            if (progress && written % 65536 == 0) progress(written, total);
        }
    }
    // Each shard is flushed and renamed only after the last line of every part is written.
    for (auto& f : files) f->finish();
    if (progress) progress(total, total);
    result.items = total;
    return result;
}

}  // namespace quorvel
