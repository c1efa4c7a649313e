#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "catalog/CatalogItem.h"
#include "catalog/CatalogWriter.h"

namespace quorvel {

class CatalogIndex;

// Changes a catalog without writing it again: the new generation holds only
// the changed items (a small catalog of the same files) and names the
// generation they change, its base, whose replaced and removed items it
// masks. A later update carries the earlier one's changed items over into
// its own, against the same base; compact() folds them into a whole
// generation again, as the next import does. Written, switched in and
// cleaned up as an import is (CatalogWriter): under the folder's LOCK,
// beside the generation in use, one rename of CURRENT; an update that does
// not finish leaves the catalog as it was.
class CatalogUpdate {
public:
    struct Result {
        std::uint64_t added = 0;     // products whose id the catalog did not hold
        std::uint64_t replaced = 0;  // products whose id it held: the item is replaced
        std::uint64_t removed = 0;   // items removed
        std::uint64_t notFound = 0;  // removals of ids the catalog does not hold
        std::uint64_t pending = 0;   // changed items the catalog now holds beside its base
        std::uint64_t masked = 0;    // the base's items they replace or remove
    };
    using Reading = std::function<void(std::uint64_t done, std::uint64_t total)>;

    // Takes the folder's lock and opens its catalog. Throws CatalogError
    // when another import, update or compaction holds it, or there is no
    // catalog to update.
    explicit CatalogUpdate(const std::filesystem::path& dir, const std::atomic<bool>* cancel = nullptr,
                           CatalogWriter::Options options = {});
    ~CatalogUpdate();  // unfinished: nothing is changed
    CatalogUpdate(const CatalogUpdate&) = delete;
    CatalogUpdate& operator=(const CatalogUpdate&) = delete;

    // A product: it replaces the item with its id, or is added. Of one id
    // given twice, the later wins.
    void add(CatalogItem item);
    // The item with this id goes (a product of this update with it too).
    void remove(std::uint64_t id);
    std::uint64_t changes() const { return m_ids.size() + m_removed.size(); }
    // Writes the update and makes it current. Once only.
    Result finish(const CatalogWriter::Progress& progress = {});

    // Folds an update into a whole generation (the base's items it leaves in
    // and its own), in the writer's bounded memory; nothing when the catalog
    // is no update. reading is told of the items read back.
    static std::optional<CatalogWriter::Result> compact(const std::filesystem::path& dir,
                                                        const std::atomic<bool>* cancel = nullptr,
                                                        const CatalogWriter::Progress& progress = {},
                                                        const Reading& reading = {},
                                                        CatalogWriter::Options options = {});

private:
    bool held(std::uint64_t id) const;  // whether the catalog holds an item with this id

    std::unique_ptr<CatalogWriter> m_writer;
    std::shared_ptr<const CatalogIndex> m_current;
    std::vector<std::uint64_t> m_ids;      // the products' ids
    std::vector<std::uint64_t> m_removed;  // the ids to remove
};

}  // namespace quorvel
