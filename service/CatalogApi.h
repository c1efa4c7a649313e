#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quorvel {

class CatalogHandle;
class CatalogIndex;

// GET /soft/quorvel/api/catalog: {"generation": NAME}, the catalog generation
// the next search would read. Each search answer names its own generation
// (its "catalog"), so a page holding an answer learns cheaply whether an
// import has replaced what it shows. Takes no parameters.
class CatalogApi {
public:
    explicit CatalogApi(std::shared_ptr<const CatalogHandle> catalog);
    explicit CatalogApi(std::shared_ptr<const CatalogIndex> index);
    std::string operator()(std::string_view rawQuery) const;

private:
    std::shared_ptr<const CatalogHandle> m_catalog;
};

}  // namespace quorvel
