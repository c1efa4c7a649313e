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
    w.key("category");
    w.string(category ? CategoryTable().at(*category).display : std::string_view());
    w.key("cid");
    w.string(item.categoryId);
    w.key("city");
    w.string(item.city);
    w.key("commission");
    w.number(item.commission);
    w.key("credit");
    w.string(CreditTable().at(item.creditIndex).code);
    w.key("creditText");
    w.string(CreditTable().at(item.creditIndex).display);
    w.key("id");
    w.number(item.id);
    if (!item.image.empty()) {
        w.key("image");
        w.string(item.image);
    }
    w.key("price");
    w.number(item.priceFen);
    w.key("province");
    w.string(item.province);
    w.key("sales");
    w.number(item.sales);
    w.key("seller");
    w.string(item.seller);
    w.key("services");
    w.beginArray();
    for (std::size_t i = 0; i < ServiceFilterTable().size(); ++i) {
        if (item.services & (1u << i)) w.string(ServiceFilterTable()[i].name);
    }
    w.endArray();
    w.key("title");
    w.string(item.title);
    if (!item.url.empty()) {
        w.key("url");
        w.string(item.url);
    }
    w.endObject();
    return out;
}

}  // namespace quorvel
