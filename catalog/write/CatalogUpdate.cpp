#include "catalog/CatalogUpdate.h"

#include <algorithm>

#include "catalog/CatalogError.h"
#include "catalog/CatalogIndex.h"

namespace fs = std::filesystem;

namespace quorvel {
namespace {

void sortUnique(std::vector<std::uint64_t>& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// The catalog in dir, opened under the writer's lock: nothing switches it meanwhile.
std::shared_ptr<const CatalogIndex> openToChange(const fs::path& dir, const char* what) {
    if (!CatalogIndex::exists(dir)) {
        throw CatalogError("there is no catalog in " + dir.string() + " to " + what + ": import one first");
    }
    return CatalogIndex::open(dir);
}

}  // namespace

CatalogUpdate::CatalogUpdate(const fs::path& dir, const std::atomic<bool>* cancel, CatalogWriter::Options options)
    : m_writer(std::make_unique<CatalogWriter>(dir, cancel, options)), m_current(openToChange(dir, "update")) {
    // An earlier update's changes are carried over: this one's own come
    // after them, so that a product changed again wins.
    if (m_current->base()) {
        for (std::size_t i = 0; i < m_current->ownItems(); ++i) m_writer->add(m_current->storedItem(i));
    }
}

CatalogUpdate::~CatalogUpdate() = default;

void CatalogUpdate::add(CatalogItem item) {
    m_ids.push_back(item.id);
    m_writer->add(std::move(item));
}

void CatalogUpdate::remove(std::uint64_t id) { m_removed.push_back(id); }

bool CatalogUpdate::held(std::uint64_t id) const {
    if (m_current->indexOf(id)) return true;
    const auto& base = m_current->base();
    if (!base) return false;
    const auto i = base->indexOf(id);
    const auto& masked = m_current->maskedOfBase();
    return i && !std::binary_search(masked.begin(), masked.end(), static_cast<std::uint32_t>(*i));
}

CatalogUpdate::Result CatalogUpdate::finish(const CatalogWriter::Progress& progress) {
    if (!m_current) throw CatalogError("the catalog update has ended");
    sortUnique(m_ids);
    sortUnique(m_removed);
    Result result;
    for (const std::uint64_t id : m_ids) {
        if (std::binary_search(m_removed.begin(), m_removed.end(), id)) continue;  // counted as removed
        ++(held(id) ? result.replaced : result.added);
    }
    for (const std::uint64_t id : m_removed) ++(held(id) ? result.removed : result.notFound);

    // The base's items this update masks: the earlier update's, and each
    // one whose id is changed or removed now.
    const std::shared_ptr<const CatalogIndex> base = m_current->base() ? m_current->base() : m_current;
    std::vector<std::uint32_t> masked = m_current->maskedOfBase();
    for (const auto* ids : {&m_ids, &m_removed}) {
        for (const std::uint64_t id : *ids) {
            if (const auto i = base->indexOf(id)) masked.push_back(static_cast<std::uint32_t>(*i));
        }
    }
    std::sort(masked.begin(), masked.end());
    masked.erase(std::unique(masked.begin(), masked.end()), masked.end());
    result.masked = masked.size();

    CatalogWriter::Update update;
    update.base = base->generation();
    update.masked = std::move(masked);
    update.drop = [removed = std::move(m_removed)](std::uint64_t id) {
        return std::binary_search(removed.begin(), removed.end(), id);
    };
    m_writer->makeUpdate(std::move(update));
    // Let go before the switch, so that the writer's clean-up can remove
    // the generation this update replaces (the base stays: CURRENT names it).
    m_current.reset();
    result.pending = m_writer->finish(progress).items;
    return result;
}

std::optional<CatalogWriter::Result> CatalogUpdate::compact(const fs::path& dir, const std::atomic<bool>* cancel,
                                                            const CatalogWriter::Progress& progress,
                                                            const Reading& reading, CatalogWriter::Options options) {
    CatalogWriter writer(dir, cancel, options);
    std::shared_ptr<const CatalogIndex> current = openToChange(dir, "compact");
    if (!current->base()) return std::nullopt;
    const CatalogIndex& base = *current->base();
    const std::vector<std::uint32_t>& masked = current->maskedOfBase();
    const std::uint64_t total = base.ownItems() + current->ownItems();
    std::uint64_t done = 0;
    const auto tell = [&] {
        if (reading && ++done % 65536 == 0) reading(done, total);
    };
    // The base's items in order, the masked ones skipped as they come.
    auto next = masked.begin();
    for (std::size_t i = 0; i < base.ownItems(); ++i) {
        tell();
        if (next != masked.end() && *next == i) {
            ++next;
            continue;
        }
        writer.add(base.storedItem(i));
    }
    for (std::size_t i = 0; i < current->ownItems(); ++i) {
        tell();
        writer.add(current->storedItem(i));
    }
    if (reading) reading(total, total);
    current.reset();  // the old generations go once the new one is current
    return writer.finish(progress);
}

}  // namespace quorvel
