/*
 * Runs the results service in this process and reports by signal whether the catalog opened. start
 * creates a fresh Notifier and opens the catalog handle through CatalogHandle::openInBackground,
 * with a callback that forwards to that Notifier. The same handle is shared with the search,
 * suggest and catalog-info APIs, and the service then starts listening. The destructor clears the
 * Notifier's target under its mutex before stopping, so an outcome that arrives later is dropped.
 */
#include "InProcessService.h"

#include <QCoreApplication>

#include "catalog/CatalogError.h"
#include "catalog/CatalogIndex.h"
#include "catalog/DataPaths.h"
#include "ResultsService.h"
#include "SearchApi.h"
#include "CatalogApi.h"
#include "SuggestApi.h"

namespace quorvel {

// Carries the opening thread's outcome to the GUI thread while the service
// object lives; once it is gone, the outcome is dropped.
struct InProcessService::Notifier {
    std::mutex mutex;
    InProcessService* target;

    void tell(const std::exception_ptr& failure) {
        QString reason;
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                reason = QString::fromUtf8(e.what());
            } catch (...) {
                reason = QStringLiteral("the catalog could not be opened");
            }
        }
        // The lock keeps the destructor from clearing target between this check and the queued
        // call; the queued lambda carries only a flag and the text, and runs in the service's
        // thread.
        std::lock_guard lock(mutex);
        if (!target) return;
        InProcessService* service = target;
        QMetaObject::invokeMethod(
            service, [service, failure = bool(failure), reason] {
                if (failure) emit service->catalogFailed(reason);
                else emit service->catalogOpened();
            },
            Qt::QueuedConnection);
    }
};

InProcessService::InProcessService(QObject* parent) : QObject(parent) {}

InProcessService::~InProcessService() {
    if (m_notifier) {
        std::lock_guard lock(m_notifier->mutex);
        m_notifier->target = nullptr;
    }
    stop();
}

std::filesystem::path InProcessService::defaultCatalog() {
    const std::filesystem::path user = UserCatalogDir();
    // An empty user path, or one without a catalog index, falls back to the catalog bundled beside
    // the program.
    if (!user.empty() && CatalogIndex::exists(user)) return user;
    return BundledCatalogDir(QCoreApplication::applicationDirPath().toStdString());
}

void InProcessService::start(const std::filesystem::path& catalog, CatalogHandle::Opener open) {
    m_notifier = std::make_shared<Notifier>();
    m_notifier->target = this;
    m_catalog = CatalogHandle::openInBackground(
        catalog, std::move(open), [notifier = m_notifier](const std::exception_ptr& failure) { notifier->tell(failure); });
    m_service = std::make_unique<ResultsService>(SearchApi(std::shared_ptr<const CatalogHandle>(m_catalog)));
    m_service->setSuggest(SuggestApi(std::shared_ptr<const CatalogHandle>(m_catalog)));
    m_service->setCatalogInfo(CatalogApi(std::shared_ptr<const CatalogHandle>(m_catalog)));
    // Port 0 lets the system pick a free port; homePageUrl later reads the address with that port
    // from the service.
    m_service->start("127.0.0.1", 0);
}

void InProcessService::stop() {
    if (m_service) m_service->stop();
}

QUrl InProcessService::homePageUrl() const {
    return m_service ? QUrl(QString::fromStdString(m_service->pageUrl())) : QUrl();
}

}  // namespace quorvel
