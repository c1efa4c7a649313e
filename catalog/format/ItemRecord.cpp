#include "ItemRecord.h"

#include "catalog/JsonWriter.h"
#include "Vocabulary.h"

namespace quorvel {

// Written with JsonWriter, keys in byte order: the text the JSON library
// dumps for the same object (the search API has always sent that), without
// a map of fifteen keys built for each of a page's items.
std::string ItemRecord(const CatalogItem& item) {
    std::string out;
    out.reserve(256 + item.title.size() + item.seller.size() + item.image.size() + item.url.size());
    JsonWriter w(out);
    w.beginObject();
    const auto category = CategoryTable().indexOfCode(item.categoryId);
    w.field("category", category ? CategoryTable().at(*category).display : std::string_view());
    w.field("cid", item.categoryId);
    w.field("city", item.city);
    w.field("commission", item.commission);
    w.field("credit", CreditTable().at(item.creditIndex).code);
    w.field("creditText", CreditTable().at(item.creditIndex).display);
    w.field("id", item.id);
    if (!item.image.empty()) w.field("image", item.image);
    w.field("price", item.priceFen);
    w.field("province", item.province);
    w.field("sales", item.sales);
    w.field("seller", item.seller);
    w.key("services");
    w.beginArray();
    for (std::size_t i = 0; i < ServiceFilterTable().size(); ++i) {
        if (item.services & (1u << i)) w.string(ServiceFilterTable()[i].name);
    }
    w.endArray();
    w.field("title", item.title);
    if (!item.url.empty()) w.field("url", item.url);
    w.endObject();
    return out;
}

}  // namespace quorvel
