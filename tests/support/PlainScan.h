#pragma once

// The plain scan: every item tested in turn, then the best sorted out. What
// a search of the catalog must answer (words, excluded words and phrase in
// the keyword form, category, seller, price, credit, least sales, picture,
// service flags and places; ties by item id; the counts), done the slow and
// obvious way.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalog/CatalogItem.h"
#include "catalog/SearchQuery.h"
#include "catalog/KeywordForm.h"
#include "catalog/Utf8.h"

namespace quorvel::testing {

struct PlainScan {
    const std::vector<CatalogItem>& items;
    std::vector<std::string> lowered;

    explicit PlainScan(const std::vector<CatalogItem>& all) : items(all) {
        lowered.reserve(all.size());
        for (const auto& item : all) lowered.push_back(KeywordForm::of(item.title));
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

    // The indices of the items the query matches, in catalog order.
    std::vector<std::size_t> matching(const SearchQuery& q) const {
        std::vector<std::string> words;
        for (const auto& w : q.words) words.push_back(KeywordForm::of(w));
        std::vector<std::string> excluded;
        for (const auto& w : q.excludedWords) {
            // A word whose form is empty (a soft hyphen alone) excludes nothing.
            if (std::string form = KeywordForm::of(w); !form.empty()) excluded.push_back(std::move(form));
        }
        const std::string phrase = KeywordForm::of(q.phrase), seller = LowerAscii(q.seller);
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const CatalogItem& it = items[i];
            if (!q.categoryIds.empty() &&
                std::find(q.categoryIds.begin(), q.categoryIds.end(), it.categoryId) == q.categoryIds.end()) {
                continue;
            }
            if (it.priceFen < q.priceFromFen || it.priceFen > q.priceToFen) continue;
            if (it.creditIndex < q.creditFrom || it.creditIndex > q.creditTo) continue;
            if ((it.services & q.services) != q.services) continue;
            if (it.sales < q.minSales) continue;
            if (q.withPicture && it.image.empty()) continue;
            if (!seller.empty() && LowerAscii(it.seller) != seller) continue;
            if (lowered[i].find(phrase) == std::string::npos) continue;
            if (std::any_of(excluded.begin(), excluded.end(), [&](const std::string& w) {
                    return lowered[i].find(w) != std::string::npos;
                })) {
                continue;
            }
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
            found.push_back(i);
        }
        return found;
    }

    // The total and the page's ids.
    std::pair<std::uint64_t, std::vector<std::uint64_t>> run(const SearchQuery& q) const {
        std::vector<std::pair<std::int64_t, std::uint64_t>> hits;
        for (const std::size_t i : matching(q)) hits.emplace_back(key(items[i], q.sort), items[i].id);
        const std::size_t keep = std::min(hits.size(), static_cast<std::size_t>(q.page * q.size));
        std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(keep), hits.end());
        std::vector<std::uint64_t> ids;
        for (std::size_t k = static_cast<std::size_t>((q.page - 1) * q.size); k < keep; ++k) ids.push_back(hits[k].second);
        return {hits.size(), ids};
    }

    // The counts of the matches, places by name (the province, else the
    // city), the places no match has left out.
    struct Counted {
        std::vector<std::uint64_t> categories, services, prices;
        std::map<std::string, std::uint64_t> places;
        bool operator==(const Counted&) const = default;
    };
    Counted counts(const SearchQuery& q) const {
        SearchCounts c = SearchCounts::sized(1);
        Counted out;
        for (const std::size_t i : matching(q)) {
            const CatalogItem& it = items[i];
            const auto row = CategoryTable().indexOfCode(it.categoryId);
            c.add(row ? *row : -1, 1, static_cast<unsigned>(it.services), it.priceFen);
            ++out.places[it.province.empty() ? it.city : it.province];
        }
        out.categories = c.categories;
        out.services = c.services;
        out.prices = c.prices;
        return out;
    }
    // The same read from a search's answer.
    static Counted counted(const SearchCounts& c) {
        Counted out{c.categories, c.services, c.prices, {}};
        for (std::size_t id = 0; id < c.places.size() && id < c.placeNames.size(); ++id) {
            if (c.places[id]) out.places[c.placeNames[id]] += c.places[id];
        }
        return out;
    }
};

}  // namespace quorvel::testing
