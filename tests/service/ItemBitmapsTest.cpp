// The bitmaps that leave sparse candidates out before their rows are read:
// bands of a one-byte column are supersets of every range that still
// narrow, and searches through them answer as the plain scan at every
// band's edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ByteBands.h"
#include "CatalogFixture.h"
#include "CatalogFolder.h"
#include "KeptPage.h"
#include "SearchTables.h"
#include "PlainScan.h"
#include "SearchRequest.h"
#include "catalog/CatalogColumns.h"
#include "catalog/CatalogIndex.h"
#include "catalog/SampleCatalog.h"

using namespace quorvel;
using quorvel::testing::TempDir;

namespace {

bool has(const std::uint64_t* bits, std::size_t i) { return !bits || ((bits[i / 64] >> (i % 64)) & 1); }

TEST(ByteBands, EveryRangeIsASupersetThatNarrows) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> values;
    };
    std::vector<Case> cases{{"no items", {}}, {"one item", {200}}, {"one value", std::vector<std::uint8_t>(1000, 7)},
                            {"the two ends", {}}, {"every value", {}}, {"half of them 0", {}}, {"a long tail", {}}};
    for (int i = 0; i < 999; ++i) cases[3].values.push_back(i % 2 ? 255 : 0);
    for (int i = 0; i < 5000; ++i) cases[4].values.push_back(static_cast<std::uint8_t>(i * 7 % 256));
    for (int i = 0; i < 3001; ++i) cases[5].values.push_back(i % 2 ? 0 : static_cast<std::uint8_t>(i % 97 + 1));
    for (int i = 0; i < 4000; ++i) cases[6].values.push_back(static_cast<std::uint8_t>(i % 10 ? i % 4 : 100 + i % 150));
    constexpr unsigned kShares = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t n = c.values.size();
        const ByteBands bands(c.values.data(), n, kShares);
        for (unsigned k = 0; k < 256; ++k) {
            const std::uint64_t* from = bands.from(static_cast<std::uint8_t>(k));
            const std::uint64_t* past = bands.past(static_cast<std::uint8_t>(k));
            std::size_t extraFrom = 0, missedPast = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const unsigned v = c.values[i];
                if (v >= k) {
                    EXPECT_TRUE(has(from, i)) << "value " << v << " from " << k;
                }
                if (v <= k && past) {
                    EXPECT_FALSE(has(past, i)) << "value " << v << " past " << k;
                }
                extraFrom += v < k && has(from, i);
                missedPast += v > k && !(past && has(past, i));
            }
            // They narrow: what a band lets through beyond the range, or
            // leaves in past it, is at most a share and the items of one value.
            std::array<std::size_t, 256> perValue{};
            for (const unsigned v : c.values) ++perValue[v];
            const std::size_t most = *std::max_element(perValue.begin(), perValue.end());
            EXPECT_LE(extraFrom, n / kShares + most) << "from " << k;
            EXPECT_LE(missedPast, n / kShares + most) << "past " << k;
        }
    }
}

std::string credit(int g) {
    static const char* tiers[] = {"heart", "diamond", "crown", "goldencrown"};
    return std::to_string(g % 5 + 1) + tiers[g / 5];
}

// A word held by one item in 29, so that a word of 64 items holds two or
// three candidates, each visited one by one; sales, credit and price
// spread so that every band's edge falls between two values some item
// has. Each least sales, credit grade and price range swept across them.
TEST(ItemBitmaps, SparseCandidatesAtEveryBandEdgeAnswerAsThePlainScan) {
    std::vector<CatalogItem> items = SampleCatalog::generate(3000);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i % 29 == 0) items[i].title = "限量稀有款 " + items[i].title;
        // One in two past 128, where a sales class is a quarter of a doubling wide.
        items[i].sales = static_cast<std::int64_t>(i / 7 % 2 ? i % 160 : 128 + i * 37 % 2000);
        // The first matches of middling price and credit: a page of a few
        // is bounded by them until K more have come.
        items[i].creditIndex = static_cast<int>((i * 7 + 10) % 20);
        items[i].priceFen = 100 * static_cast<std::int64_t>(1 + (i * 13 + 200) % 400);
    }
    std::vector<std::string> queries;
    const std::string word = "k=%E7%A8%80%E6%9C%89";  // 稀有
    // Each also with pages of one by every key with bands: once the page
    // is full, a match the bands make sure of is counted unread where it
    // cannot enter, and any other has its row read.
    const auto swept = [&queries, &word](const std::string& filter, const char* sort) {
        queries.push_back(word + filter + "&s=" + sort);
        for (const char* paged : {"price_asc", "price_desc", "credit_desc", "commissionNum_desc"}) {
            queries.push_back(word + filter + "&s=" + paged + "&size=1&page=3");
        }
    };
    for (int least = 1; least <= 160; ++least) swept("&minsales=" + std::to_string(least), "price_asc");
    for (int least = 161; least <= 2200; least += 23) swept("&minsales=" + std::to_string(least), "price_asc");
    for (int g = 0; g < 20; ++g) {
        swept("&sc=" + credit(g) + "&ec=5goldencrown", "commissionNum_desc");
        swept("&sc=1heart&ec=" + credit(g), "credit_desc");
    }
    for (int from = 1; from <= 400; from += 7) {
        for (const int wide : {0, 5, 40}) swept("&sp=" + std::to_string(from) + "&ep=" + std::to_string(from + wide), "price_desc");
    }
    queries.push_back(word + "&mall=true&sc=2diamond&ec=4crown&sp=30&ep=90&minsales=60&counts=true");
    // Nothing tested: once the page is full, a candidate outside the bands
    // of its sort key at or better than the bound's is counted unread.
    // Pages of one item to the last (every bound at a band's edge:
    // TheSortKeysBandsLeaveOutOnlyWhatCannotEnter below).
    for (const char* sort : {"price_asc", "price_desc", "credit_desc", "commissionNum_desc", "commissionVolume_desc"}) {
        for (const int page : {1, 2, 7, 30, 104}) queries.push_back(word + "&s=" + sort + "&size=1&page=" + std::to_string(page));
        queries.push_back(word + "&s=" + sort + "&size=20&page=3");
    }
    // The same ranges and a flag across the sorts.
    for (const char* sort : {"price_asc", "credit_desc", "commissionNum_desc", "commissionVolume_desc"}) {
        for (const char* filter : {"&mall=true", "&sp=50&ep=300", "&sc=3diamond&ec=2crown", "&minsales=137",
                                   "&minsales=0", "&mall=true&sp=20&minsales=90&sc=1crown"}) {
            for (const int page : {1, 5, 40}) queries.push_back(word + filter + "&s=" + sort + "&size=1&page=" + std::to_string(page));
        }
    }
    const quorvel::testing::PlainScan scan(items);
    for (const bool withSets : {true, false}) {
        SCOPED_TRACE(withSets ? "walked from its set" : "walked from its postings");
        TempDir dir;
        const auto index = quorvel::testing::BuildCatalog(dir.path(), items, withSets);
        std::size_t matched = 0;
        for (const std::string& raw : queries) {
            const SearchQuery q = SearchRequest::parse(raw);
            const auto expected = scan.run(q);
            matched += expected.first > 0;
            const SearchResult r = index->search(q);
            std::vector<std::uint64_t> got;
            for (const auto& item : r.items) got.push_back(nlohmann::json::parse(item)["id"].get<std::uint64_t>());
            EXPECT_EQ(r.total, expected.first) << raw;
            EXPECT_EQ(got, expected.second) << raw;
            if (q.counts) {
                EXPECT_EQ(quorvel::testing::PlainScan::counted(*r.counts), scan.counts(q)) << raw;
            }
        }
        EXPECT_GT(matched, queries.size() * 3 / 4);  // the sweeps are not of empty answers
    }
}

// A full page's bound at every item in turn, for every sort: an item the
// bands of its sort key leave out can never enter (ties go to the lower
// item), and they leave out many; nor can one its column's test leaves out
// (with the words its best keys pass, and a page by price passing its
// bound's whole class), in the words before the bound's item too.
TEST(ItemBitmaps, TheSortKeysBandsLeaveOutOnlyWhatCannotEnter) {
    std::vector<CatalogItem> items = SampleCatalog::generate(1500);
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].sales = static_cast<std::int64_t>(i * 37 % 5000);
        items[i].creditIndex = static_cast<int>(i * 7 % 20);
        items[i].priceFen = 100 * static_cast<std::int64_t>(1 + i * 13 % 400);
    }
    TempDir dir;
    const auto index = quorvel::testing::BuildCatalog(dir.path(), items, true);
    const CatalogColumns c =
        CatalogColumns::open(dir.path() / CatalogIndex::currentGeneration(dir.path()) / CatalogFolder::ColumnsFile);
    const SearchTables& tables = c.searchTables();
    const SortOrder sorts[] = {SortOrder::PriceAsc, SortOrder::PriceDesc, SortOrder::CreditDesc, SortOrder::SalesDesc,
                               SortOrder::CommissionDesc};
    for (const SortOrder sort : sorts) {
        std::size_t wrong = 0, leftOut = 0, wrongByColumn = 0, leftOutByColumn = 0;
        for (std::size_t b = 0; b < c.size(); ++b) {
            KeptPage page(1, sort);
            const KeptPage::Ranked bound{KeptPage::keyOf(c, b, sort), static_cast<std::uint32_t>(b)};
            page.offer(bound);
            for (std::size_t w = 0; w * 64 < c.size(); ++w) {
                const std::uint64_t may = page.mayEnterByBands(tables, w);
                // The columns' test is made of whole words only.
                const bool whole = w * 64 + 64 <= c.size();
                const std::uint64_t byColumn = whole ? page.mayEnter(c, tables, w * 64) : ~std::uint64_t{0};
                for (std::size_t i = w * 64; i < std::min(c.size(), w * 64 + 64); ++i) {
                    const bool beats = KeptPage::Ranked{KeptPage::keyOf(c, i, sort), static_cast<std::uint32_t>(i)} < bound;
                    if (!((byColumn >> (i % 64)) & 1)) {
                        ++leftOutByColumn;
                        wrongByColumn += beats;
                    }
                    if ((may >> (i % 64)) & 1) continue;
                    ++leftOut;
                    wrong += beats;
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << static_cast<int>(sort);
        EXPECT_GT(leftOut, c.size() * c.size() / 4) << static_cast<int>(sort);
        EXPECT_EQ(wrongByColumn, 0u) << static_cast<int>(sort);
        EXPECT_GE(leftOutByColumn, leftOut / 2) << static_cast<int>(sort);
    }
}

}  // namespace
