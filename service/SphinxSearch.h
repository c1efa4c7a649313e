#pragma once

#include <memory>
#include <string>

#include "CatalogStatus.h"
#include "catalog/SearchQuery.h"

namespace quorvel {

class SphinxPool;

// The search on a Sphinx distributed index of an exported catalog
// (quorvel-catalog export --sphinx): the same query, the same answer as the
// catalog's own search (total, page, counts), through SphinxQL. Words match
// as the catalog matches them (SphinxText), filters are attribute filters,
// every sort is broken by item id, counts are GROUP BYs of the same search.
// Errors leave as ServiceError (SphinxPool says which).
class SphinxSearch {
public:
    SphinxSearch(std::string host, int port, std::string index = "quorvel");
    ~SphinxSearch();

    SearchResult search(const SearchQuery& query) const;

    // What the health and metrics routes tell: the index's name and address
    // as its generation, its items as the cluster counts them (every agent
    // answering), format 0 and age 0 (Sphinx keeps neither). Throws
    // ServiceError: CatalogUnavailable while searchd or an agent is down.
    CatalogStatus status() const;

    // The statements a query is sent as (for tests and for reading).
    std::string statements(const SearchQuery& query) const;

private:
    std::string from(const SearchQuery& query) const;  // "FROM index WHERE ..."
    std::string countStatements(const SearchQuery& query) const;
    static SearchCounts counts(const std::vector<std::vector<std::vector<std::string>>>& tables, std::size_t first);

    std::shared_ptr<SphinxPool> m_pool;
    std::string m_index;
};

}  // namespace quorvel
