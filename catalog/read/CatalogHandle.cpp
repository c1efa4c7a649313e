#include "catalog/CatalogHandle.h"

#include <string>

#include "catalog/CatalogError.h"
#include "catalog/CatalogIndex.h"
#include "UnusedGenerations.h"

namespace quorvel {
namespace {

std::int64_t nowTicks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

CatalogHandle::CatalogHandle(std::filesystem::path dir, Opener open)
    : m_dir(std::move(dir)), m_ownOpener(!open),
      m_open(open ? std::move(open) : Opener([](const std::filesystem::path& d) { return CatalogIndex::open(d); })) {}

CatalogHandle::~CatalogHandle() {
    // The opening thread uses this object; wait for it.
    if (m_first.valid()) m_first.wait();
}

// The index as searches get it: when the last of them lets it go, its
// generation is closed, and any generation nobody reads is removed.
std::shared_ptr<const CatalogIndex> CatalogHandle::letGoWhenUnused(std::shared_ptr<const CatalogIndex> index) const {
    const CatalogIndex* raw = index.get();
    return std::shared_ptr<const CatalogIndex>(raw, [index = std::move(index)](const CatalogIndex*) mutable {
        const std::filesystem::path dir = index->folder();
        index.reset();  // releases its generation's lock
        UnusedGenerations::remove(dir, false);
    });
}

std::shared_ptr<CatalogHandle> CatalogHandle::openInBackground(std::filesystem::path dir, Opener open, Done done) {
    std::shared_ptr<CatalogHandle> handle(new CatalogHandle(std::move(dir), std::move(open)));
    CatalogHandle* self = handle.get();
    self->m_first = std::async(std::launch::async, [self, done = std::move(done)] {
        try {
            auto opened = self->m_open(self->m_dir);
            opened->prepareSearches();
            auto index = self->letGoWhenUnused(std::move(opened));
            {
                std::lock_guard lock(self->m_mutex);
                self->m_index = std::move(index);
            }
            if (done) done(nullptr);
        } catch (...) {
            if (done) done(std::current_exception());
            throw;
        }
    }).share();
    return handle;
}

std::shared_ptr<CatalogHandle> CatalogHandle::of(std::shared_ptr<const CatalogIndex> index) {
    std::shared_ptr<CatalogHandle> handle(new CatalogHandle(index->folder(), {}));
    handle->m_index = handle->letGoWhenUnused(std::move(index));
    std::promise<void> opened;
    opened.set_value();
    handle->m_first = opened.get_future().share();
    return handle;
}

std::shared_ptr<const CatalogIndex> CatalogHandle::current() const {
    bool open = false;
    {
        std::lock_guard lock(m_mutex);
        open = m_index != nullptr;
    }
    if (!open) {
        try {
            m_first.get();  // waits for the first open
        } catch (const CatalogError& e) {
            auto index = letGoWhenUnused(openAgain(e));  // none yet: looked for again, as a newer one is
            std::lock_guard lock(m_mutex);
            if (!m_index) m_index = std::move(index);
        }
    }
    if (nowTicks() >= m_nextLook.load(std::memory_order_relaxed)) follow();
    std::lock_guard lock(m_mutex);
    return m_index;
}

std::shared_ptr<const CatalogIndex> CatalogHandle::openAgain(const CatalogError& first) const {
    std::string reason = first.what();
    {
        std::unique_lock opening(m_following, std::try_to_lock);
        if (opening.owns_lock() && nowTicks() >= m_nextLook.load(std::memory_order_relaxed)) {
            m_nextLook = nowTicks() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(FollowInterval).count();
            try {
                return m_open(m_dir);
            } catch (const CatalogError& e) {
                reason = e.what();
            }
        }
    }
    if (!CatalogIndex::exists(m_dir)) {
        reason = "no catalog yet: import one with quorvel-catalog import FEED --into " + m_dir.string();
    }
    // Said in full where the service was started; clients are not told
    // where its files are.
    const std::string folder = m_dir.string();
    for (auto at = reason.find(folder); !folder.empty() && at != std::string::npos; at = reason.find(folder)) {
        reason.replace(at, folder.size(), "the catalog folder");
    }
    throw CatalogError(reason);
}

void CatalogHandle::follow() const {
    std::unique_lock opening(m_following, std::try_to_lock);
    if (!opening.owns_lock()) return;  // another search is looking already
    m_nextLook = nowTicks() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(FollowInterval).count();
    std::shared_ptr<const CatalogIndex> index;
    {
        std::lock_guard lock(m_mutex);
        index = m_index;
    }
    try {
        if (CatalogIndex::currentGeneration(m_dir) == index->generation()) return;
        // An update's base is the generation in use, or that one's base:
        // shared, not opened and checked again, so an update serves at once.
        auto opened = m_ownOpener ? CatalogIndex::open(m_dir, index) : m_open(m_dir);
        opened->prepareSearches();
        if (opened->base()) m_updatesApplied.fetch_add(1, std::memory_order_relaxed);
        auto newer = letGoWhenUnused(std::move(opened));
        std::lock_guard lock(m_mutex);
        std::swap(m_index, newer);  // the old one is let go below, outside the lock
    } catch (const CatalogError&) {
        // A switch half seen or a damaged newer catalog: keep serving the one
        // in use and look again later.
    }
}

}  // namespace quorvel
