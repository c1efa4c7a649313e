#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace quorvel {

class CatalogError;
class CatalogIndex;

// The catalog a service searches: opened on a thread of its own so that
// nothing waits for it but a search, and followed to the newest generation
// when an import switches the folder while the service runs. A service
// holds one handle a catalog. It keeps only the generation in use: one it
// has left is closed when the last search on it ends, and generations
// nobody reads any more are then removed from the disk.
class CatalogHandle {
public:
    using Opener = std::function<std::shared_ptr<const CatalogIndex>(const std::filesystem::path&)>;
    using Done = std::function<void(const std::exception_ptr& failure)>;

    // Starts opening dir at once and returns; done (if given) is called on
    // the opening thread when it has finished, with the failure if any.
    static std::shared_ptr<CatalogHandle> openInBackground(std::filesystem::path dir, Opener open = {},
                                                           Done done = {});
    // An index already open, followed in its folder like any other (the
    // caller keeps no reference of its own, or its generation stays).
    static std::shared_ptr<CatalogHandle> of(std::shared_ptr<const CatalogIndex> index);

    ~CatalogHandle();
    CatalogHandle(const CatalogHandle&) = delete;
    CatalogHandle& operator=(const CatalogHandle&) = delete;

    // The newest catalog, waiting while the first one opens. Throws
    // CatalogError while there is none that opens (none imported yet, or
    // damaged); the folder is looked at again, so a catalog imported later
    // is served from then on. A newer generation that cannot be opened
    // leaves the one in use serving.
    std::shared_ptr<const CatalogIndex> current() const;

    // The updates (quorvel-catalog update) this handle has moved to since it opened.
    std::uint64_t updatesApplied() const { return m_updatesApplied.load(std::memory_order_relaxed); }

    // How often the folder is looked at for a newer generation.
    static constexpr std::chrono::milliseconds FollowInterval{250};

private:
    CatalogHandle(std::filesystem::path dir, Opener open);
    void follow() const;
    std::shared_ptr<const CatalogIndex> openAgain(const CatalogError& first) const;
    std::shared_ptr<const CatalogIndex> letGoWhenUnused(std::shared_ptr<const CatalogIndex> index) const;

    std::filesystem::path m_dir;
    bool m_ownOpener;  // CatalogIndex::open: a newer update shares what the one in use has open
    Opener m_open;
    std::shared_future<void> m_first;  // holds no index: the first generation is let go like any other
    mutable std::mutex m_mutex;        // guards m_index
    mutable std::shared_ptr<const CatalogIndex> m_index;
    mutable std::mutex m_following;  // one thread opens a newer generation at a time
    mutable std::atomic<std::int64_t> m_nextLook{0};
    mutable std::atomic<std::uint64_t> m_updatesApplied{0};
};

}  // namespace quorvel
