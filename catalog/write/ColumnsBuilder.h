#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/CatalogItem.h"
#include "ColumnsFormat.h"
#include "catalog/SearchQuery.h"

namespace quorvel {

// Gathers the columns of a catalog being written, item by item in document
// order, and writes them as the column file CatalogColumns maps. Each
// column goes to its own work file as items come, so that the memory does
// not grow with the catalog; write() joins them.
class ColumnsBuilder {
public:
    explicit ColumnsBuilder(std::filesystem::path workFolder);
    ~ColumnsBuilder();  // removes the work files
    ColumnsBuilder(const ColumnsBuilder&) = delete;
    ColumnsBuilder& operator=(const ColumnsBuilder&) = delete;

    // itemBytes is the length of the item's record in the items file;
    // titleForm is KeywordForm::of(item.title), what the title column holds.
    void add(const CatalogItem& item, std::string_view titleForm, std::uint64_t itemBytes);
    std::uint64_t size() const { return m_items; }
    // The checksums of the items file's blocks (ColumnsLayout::RecordBlockBytes each).
    void setRecordSums(std::vector<std::uint64_t> sums) { m_recordSums = std::move(sums); }
    void write(const std::filesystem::path& file);  // throws CatalogError

private:
    std::vector<std::uint64_t> writtenCounts();
    // The counts of the place pair (province, city), added the first time it is met.
    SearchCounts& pairCounts(std::uint16_t province, std::uint16_t city);
    std::vector<std::uint64_t> writtenPairCounts() const;
    static std::size_t countsPerPair();
    // One column's values, written to its work file as they come.
    class Spill {
    public:
        Spill(std::filesystem::path file);
        template <typename T>
        void put(const T& value) { append(&value, sizeof value); }
        void append(const void* data, std::size_t bytes);
        std::uint64_t bytes() const { return m_bytes; }
        // Closes the work file and gives its path.
        const std::filesystem::path& close();

    private:
        std::filesystem::path m_file;
        std::ofstream m_out;
        std::string m_buffer;
        std::uint64_t m_bytes = 0;
    };

    std::uint16_t internPlace(const std::string& place);
    std::uint32_t narrow(std::int64_t value, ColumnsLayout::WideColumn column);

    std::filesystem::path m_folder;
    std::uint64_t m_items = 0;
    // The value of an item in a column gathered in a work file, as wide as the table says.
    template <Column C, typename T>
    void put(const T& value) {
        static_assert(ColumnHolds<C, T> && columnEntry(C).gathered == Gathered::WorkFile);
        m_spills[static_cast<std::size_t>(C)]->put(value);
    }

    std::array<std::unique_ptr<Spill>, ColumnCount> m_spills;  // the work file of each column gathered in one
    std::uint64_t m_titleBytes = 0, m_itemBytes = 0;
    std::vector<std::uint64_t> m_titleBases, m_itemBases;
    std::vector<WideValue> m_wide[3];  // by WideColumn, each in item order
    std::vector<std::uint64_t> m_recordSums;
    std::vector<std::string> m_places{""};  // id 0: no place
    std::unordered_map<std::string, std::uint16_t> m_placeIds;
    std::vector<SearchCounts> m_byRow;  // each category's counts
    std::vector<std::uint32_t> m_pairs;  // each place pair met, province << 16 | city, in the order met
    std::vector<SearchCounts> m_byPair;  // its counts (its items as place 0)
    std::unordered_map<std::uint32_t, std::size_t> m_pairIndex;
    std::uint32_t m_lastPair = 0;
    std::size_t m_lastPairIndex = 0;
    ColumnsHeader m_header{};
};

}  // namespace quorvel
