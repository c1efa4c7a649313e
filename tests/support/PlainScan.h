#pragma once

// The plain scan: every item tested in turn, then the best sorted out. What
// a search of the catalog must answer (words, category, price, credit,
// service flags and places; ties by item id), done the slow and obvious way.
// It refuses (throws) a query with what it does not model, so that a test
// never compares the catalog with an answer that ignored part of its query.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "catalog/CatalogItem.h"
#include "catalog/SearchQuery.h"
#include "catalog/Utf8.h"

namespace quorvel::testing {

struct PlainScan {
    const std::vector<CatalogItem>& items;
    std::vector<std::string> lowered;

    explicit PlainScan(const std::vector<CatalogItem>& all) : items(all) {
        lowered.reserve(all.size());
        for (const auto& item : all) lowered.push_back(LowerAscii(item.title));
    }

    static std::int64_t key(const CatalogItem& item, SortOrder order) {
        switch (order) {
        case SortOrder::CommissionDesc: return -item.commission;
        case SortOrder::PriceAsc: return item.priceFen;
        case SortOrder::PriceDesc: return -item.priceFen;
        case SortOrder::CreditDesc: return -item.creditIndex;
        case SortOrder::SalesDesc: return -item.sales;
        }
        return 0;
    }

    static void refuseUnmodelled(const SearchQuery& q) {
        const char* what = !q.excludedWords.empty()                                  ? "excluded words"
                           : !q.phrase.empty()                                       ? "a phrase"
                           : !q.seller.empty()                                       ? "a seller"
                           : q.minSales != std::numeric_limits<std::int64_t>::min() ? "a least number of sales"
                           : q.withPicture                                           ? "pictures only"
                                                                                     : nullptr;
        if (what) throw std::invalid_argument(std::string("the plain scan does not model ") + what);
    }

    std::pair<std::uint64_t, std::vector<std::uint64_t>> run(const SearchQuery& q) const {
        refuseUnmodelled(q);
        std::vector<std::string> words;
        for (const auto& w : q.words) words.push_back(LowerAscii(w));
        std::vector<std::pair<std::int64_t, std::uint64_t>> hits;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const CatalogItem& it = items[i];
            if (!q.categoryIds.empty() &&
                std::find(q.categoryIds.begin(), q.categoryIds.end(), it.categoryId) == q.categoryIds.end()) {
                continue;
            }
            if (it.priceFen < q.priceFromFen || it.priceFen > q.priceToFen) continue;
            if (it.creditIndex < q.creditFrom || it.creditIndex > q.creditTo) continue;
            if ((it.services & q.services) != q.services) continue;
            if (!q.places.empty() && std::none_of(q.places.begin(), q.places.end(), [&](const std::string& p) {
                    return p == it.province || p == it.city;
                })) {
                continue;
            }
            if (std::any_of(words.begin(), words.end(), [&](const std::string& w) {
                    return lowered[i].find(w) == std::string::npos;
                })) {
                continue;
            }
            hits.emplace_back(key(it, q.sort), it.id);
        }
        const std::size_t keep = std::min(hits.size(), static_cast<std::size_t>(q.page * q.size));
        std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(keep), hits.end());
        std::vector<std::uint64_t> ids;
        for (std::size_t k = static_cast<std::size_t>((q.page - 1) * q.size); k < keep; ++k) ids.push_back(hits[k].second);
        return {hits.size(), ids};
    }
};

}  // namespace quorvel::testing
