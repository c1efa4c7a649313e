#pragma once

#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "QueryFormat.h"
#include "Vocabulary.h"

namespace quorvel {

// A search of the catalog, as the API parsed it from the program's query.
struct SearchQuery {
    // Words, excluded words and the phrase as typed: the catalog matches
    // each in its KeywordForm against the title's.
    std::vector<std::string> words;  // each must occur in the title (KeywordWords of the keyword)
    std::vector<std::string> excludedWords;  // none may occur in the title
    std::string phrase;                      // occurs in the title as it stands (its words are in words too)
    std::vector<std::string> categoryIds;    // empty: all categories; else any of them
    std::string seller;                      // empty: any seller; else exactly this one (ASCII case ignored)
    std::int64_t minSales = std::numeric_limits<std::int64_t>::min();
    bool withPicture = false;                // only items that have a picture
    std::int64_t priceFromFen = std::numeric_limits<std::int64_t>::min();
    std::int64_t priceToFen = std::numeric_limits<std::int64_t>::max();
    std::vector<std::string> places;  // empty: anywhere; else province or city is one of them
    SortOrder sort = SortOrder::CommissionDesc;
    int creditFrom = LowestCreditRow;
    int creditTo = HighestCreditRow;
    unsigned services = 0;  // bit i: ServiceFilterTable()[i] required
    bool counts = false;    // also count the matches by category, place, service and price
    bool totalOnly = false; // only the number of matches: no page of items
    int page = 1;           // from 1
    int size = 20;
};

// Exact counts of all matches, to narrow a search by.
struct SearchCounts {
    // Price ranges in whole yuan, inclusive at both ends as sp/ep are: 0-10,
    // 10-50, ..., 1000-5000 and 5000 up. An item priced exactly on an edge is
    // in both ranges, so each count is what narrowing to its range finds.
    static constexpr std::int64_t PriceEdgesYuan[] = {10, 50, 100, 200, 500, 1000, 5000};
    std::vector<std::uint64_t> categories;  // by row of the category table
    std::vector<std::uint64_t> places;      // by place id of the catalog: the province, else the city (abroad: the country)
    std::vector<std::string> placeNames;    // by place id
    std::vector<std::uint64_t> services;    // by row of the service filter table
    std::vector<std::uint64_t> prices;      // below each edge, and the rest

    // Empty counts for a catalog of the given number of places.
    static SearchCounts sized(std::size_t places) {
        SearchCounts c;
        c.categories.assign(CategoryTable().size(), 0);
        c.places.assign(places, 0);
        c.services.assign(ServiceFilterTable().size(), 0);
        c.prices.assign(std::size(PriceEdgesYuan) + 1, 0);
        return c;
    }
    // Adds counts of the same shape.
    void addAll(const SearchCounts& other) {
        const auto add = [](std::vector<std::uint64_t>& to, const std::vector<std::uint64_t>& from) {
            for (std::size_t k = 0; k < to.size() && k < from.size(); ++k) to[k] += from[k];
        };
        add(categories, other.categories);
        add(places, other.places);
        add(services, other.services);
        add(prices, other.prices);
    }
    // Counts one match. categoryRow < 0: its category is not counted.
    void add(int categoryRow, std::uint16_t place, unsigned serviceFlags, std::int64_t priceFen) {
        addBesidesPrice(categoryRow, place, serviceFlags);
        addPrice(priceFen);
    }
    // Counts one match's price alone (or n matches of that price).
    void addPrice(std::int64_t priceFen, std::uint64_t n = 1) {
        // The range above the last edge not past the price; one on an edge is in the range below too.
        const std::size_t b = rangeBelow(priceFen);
        if (priceFen >= 0) prices[b] += n;
        if (b < std::size(PriceEdgesYuan) && priceFen == PriceEdgesYuan[b] * 100) prices[b + 1] += n;
    }
    // The one price range every price from low to high is counted in, when
    // there is one (none of them below 0 or on an edge); else -1.
    static int soleRange(std::int64_t low, std::int64_t high) {
        if (low < 0 || high < low) return -1;
        const std::size_t b = rangeBelow(low);
        // At the range's upper edge or past it: counted twice there, or in the next.
        if (b < std::size(PriceEdgesYuan) && high >= PriceEdgesYuan[b] * 100) return -1;
        return static_cast<int>(b);
    }

private:
    static std::size_t rangeBelow(std::int64_t priceFen) {
        std::size_t b = 0;
        while (b < std::size(PriceEdgesYuan) && priceFen > PriceEdgesYuan[b] * 100) ++b;
        return b;
    }
    void addBesidesPrice(int categoryRow, std::uint16_t place, unsigned serviceFlags) {
        if (categoryRow >= 0 && static_cast<std::size_t>(categoryRow) < categories.size()) ++categories[categoryRow];
        if (place < places.size()) ++places[place];
        for (unsigned flags = serviceFlags; flags; flags &= flags - 1) {
            const auto f = static_cast<std::size_t>(std::countr_zero(flags));
            if (f < services.size()) ++services[f];
        }
    }
};

struct SearchResult {
    std::uint64_t total = 0;          // exact number of matches
    std::vector<std::string> items;   // the page's items as JSON objects (with their TitleMarks)
    std::optional<SearchCounts> counts;
};

}  // namespace quorvel
