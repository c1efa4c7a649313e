#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quorvel {

// The catalog a service answers from, as its health and metrics tell it.
struct CatalogStatus {
    std::string generation;    // the generation folder's name
    std::uint64_t items = 0;
    int formatVersion = 0;
    double ageSeconds = 0;     // since the generation was written
    std::uint64_t updatesApplied = 0;  // catalog updates moved to since the service started
    // Why the catalog answers but not whole (a damaged file a search found), else empty.
    std::string damage;
};

// The status of the catalog in use; throws ServiceError (CatalogUnavailable,
// with the reason) while none is open.
using CatalogStatusFunction = std::function<CatalogStatus()>;

}  // namespace quorvel
