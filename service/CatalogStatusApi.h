#pragma once

#include <memory>

#include "CatalogStatus.h"

namespace quorvel {

class CatalogHandle;

// The status of the catalog a handle follows: the newest generation that
// opened, or ServiceError (CatalogUnavailable) saying why there is none.
class CatalogStatusApi {
public:
    explicit CatalogStatusApi(std::shared_ptr<const CatalogHandle> catalog);
    CatalogStatus operator()() const;

private:
    std::shared_ptr<const CatalogHandle> m_catalog;
};

}  // namespace quorvel
