#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel {

class CatalogHandle;
class CatalogIndex;
struct SearchQuery;
struct SearchResult;

// GET /soft/quorvel/api/search: the raw query in, the JSON answer out
// ({total, page, size, tookMs, words, items}). Errors leave as ServiceError.
class SearchApi {
public:
    explicit SearchApi(std::shared_ptr<const CatalogHandle> catalog);
    explicit SearchApi(std::shared_ptr<const CatalogIndex> index);
    // Another search engine answering the same queries (a Sphinx cluster);
    // its errors leave as the ServiceError it throws.
    using Engine = std::function<SearchResult(const SearchQuery&)>;
    explicit SearchApi(Engine engine);
    std::string operator()(std::string_view rawQuery) const;

private:
    std::shared_ptr<const CatalogHandle> m_catalog;
    Engine m_engine;
};

}  // namespace quorvel
