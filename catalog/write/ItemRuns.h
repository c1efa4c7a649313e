#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <vector>

#include "catalog/CatalogItem.h"
#include "catalog/CatalogWriter.h"

namespace quorvel {

// Puts items in id order however many there are, in bounded memory: items
// gather in a run; a full run is sorted and written to a file in the work
// folder (on another thread, while the next run fills); at the end the runs
// are merged. Of items with the same id, the last added wins.
class ItemRuns {
public:
    explicit ItemRuns(std::filesystem::path workFolder, std::size_t runItems = CatalogWriter::DefaultRunItems);
    ~ItemRuns();
    ItemRuns(const ItemRuns&) = delete;
    ItemRuns& operator=(const ItemRuns&) = delete;

    void add(CatalogItem item);  // throws CatalogError when a run cannot be written

    // Gives each id's last item, in id order; replaced(id) for each earlier
    // item that a later one with its id replaced. The runs' files are removed
    // as they end. Once only.
    void merge(const std::function<void(CatalogItem&&)>& each,
               const std::function<void(std::uint64_t id)>& replaced);

private:
    void spill();

    std::filesystem::path m_folder;
    std::size_t m_runItems;
    std::vector<CatalogItem> m_run;
    std::vector<std::filesystem::path> m_files;
    std::future<void> m_writing;  // the run being written
};

}  // namespace quorvel
