// Updates: a catalog changed by updates (and compacted) answers as a full
// import of the changed items would; an update killed at any moment leaves
// the answers as they were; a running service moves to an update by itself.
#include <gtest/gtest.h>

#include <httplib.h>

#include <csignal>
#include <cstdlib>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "CatalogFixture.h"
#include "CatalogFolder.h"
#include "CatalogStatusApi.h"
#include "ItemRecord.h"
#include "ResultsService.h"
#include "SearchApi.h"
#include "SuggestApi.h"
#include "catalog/CatalogError.h"
#include "catalog/CatalogHandle.h"
#include "catalog/CatalogIndex.h"
#include "catalog/CatalogUpdate.h"
#include "catalog/CatalogWriter.h"
#include "catalog/SampleCatalog.h"

using namespace quorvel;
using quorvel::testing::TempDir;

namespace {

int generationsOnDisk(const std::filesystem::path& dir) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind(CatalogFolder::GenerationPrefix, 0) == 0) ++count;
    }
    return count;
}

// The searches compared: words of the sample's titles, categories and places
// of its items, price and credit ranges, flags, every sort, deep pages, counts.
std::vector<SearchQuery> queryTable(const std::vector<CatalogItem>& items) {
    std::vector<SearchQuery> table;
    const auto words = SampleCatalog::titleWords();
    const SortOrder sorts[] = {SortOrder::CommissionDesc, SortOrder::PriceAsc, SortOrder::PriceDesc,
                               SortOrder::CreditDesc, SortOrder::SalesDesc};
    for (int k = 0; k < 40; ++k) {
        SearchQuery q;
        if (k % 4 != 3) q.words = {std::string(words[static_cast<std::size_t>(k * 7) % words.size()])};
        if (k % 5 == 1) q.categoryIds = {items[static_cast<std::size_t>(k * 13) % items.size()].categoryId};
        if (k % 6 == 2) q.places = {items[static_cast<std::size_t>(k * 17) % items.size()].province};
        if (k % 7 == 3) {
            q.priceFromFen = 1000;
            q.priceToFen = 50000;
        }
        if (k % 8 == 4) q.services = 1u << (k % 7);
        if (k % 9 == 5) q.creditFrom = 5;
        q.sort = sorts[k % 5];
        q.counts = k % 2 == 0;
        q.page = 1 + k % 3;
        q.size = k % 4 == 3 ? 100 : 20;
        if (q.places.size() == 1 && q.places.front().empty()) q.places.clear();
        table.push_back(std::move(q));
    }
    // One word alone with counts, and a seller: the base's counts written for
    // the term, less those of its masked items holding it.
    // The densest terms are told by their bitmaps, the others by their sets.
    for (std::size_t k = 0; k < 8; ++k) {
        SearchQuery q;
        if (k < 5) q.words = {std::string(words[k * 5 % words.size()])};
        else if (k < 7) q.words = {k == 5 ? "包邮" : "新"};
        else q.seller = items[11].seller;
        q.counts = true;
        q.sort = sorts[k % 5];
        table.push_back(std::move(q));
    }
    SearchQuery everything;  // with counts: no written counts may answer for a masked base
    everything.counts = true;
    table.push_back(everything);
    SearchQuery oneCategory = everything;
    oneCategory.categoryIds = {items.front().categoryId};
    table.push_back(oneCategory);
    SearchQuery places = everything;  // a province and a city, perhaps in it: each item counted once
    places.places = {items.front().province, items[5].city, items[9].province};
    std::erase(places.places, std::string());
    table.push_back(places);
    return table;
}

std::map<std::string, std::uint64_t> placesByName(const SearchCounts& c) {
    std::map<std::string, std::uint64_t> out;
    for (std::size_t id = 1; id < c.places.size(); ++id) {
        if (c.places[id]) out[c.placeNames[id]] += c.places[id];
    }
    return out;
}

// Every query answers the same: total, page (ids, order, whole records) and counts.
void expectSameAnswers(const CatalogIndex& changed, const CatalogIndex& imported, const std::vector<SearchQuery>& table) {
    ASSERT_EQ(changed.size(), imported.size());
    for (std::size_t k = 0; k < table.size(); ++k) {
        SCOPED_TRACE("query " + std::to_string(k));
        const SearchResult a = changed.search(table[k]);
        const SearchResult b = imported.search(table[k]);
        EXPECT_EQ(a.total, b.total);
        EXPECT_EQ(a.items, b.items);
        ASSERT_EQ(a.counts.has_value(), b.counts.has_value());
        if (!a.counts) continue;
        EXPECT_EQ(a.counts->categories, b.counts->categories);
        EXPECT_EQ(a.counts->services, b.counts->services);
        EXPECT_EQ(a.counts->prices, b.counts->prices);
        EXPECT_EQ(placesByName(*a.counts), placesByName(*b.counts));
    }
}

CatalogItem changedItem(CatalogItem item, int round) {
    item.priceFen = item.priceFen * 3 / 2 + round;
    item.commission += 1000 * round;
    item.sales = item.sales / 2;
    item.services ^= 1u << (round % 7);
    if (item.id % 3 == 0) item.title = "新品 " + item.title;
    return item;
}

}  // namespace

TEST(Updates, AnswerAsAFullImportOfTheChangedItemsWould) {
    TempDir dir;
    std::vector<CatalogItem> items = SampleCatalog::generate(3000);
    {
        CatalogWriter::Options options;
        options.termCountsFrom = 1;  // every common term's counts written, as a large catalog's are
        CatalogWriter writer(dir.path() / "updated", nullptr, options);
        for (const auto& item : items) writer.add(item);
        writer.finish();
    }
    std::map<std::uint64_t, CatalogItem> expected;
    for (const auto& item : items) expected[item.id] = item;

    // Two updates, the second changing some of the first's items again and
    // removing one it added; ids new to the catalog below and above its own.
    for (int round = 1; round <= 2; ++round) {
        CatalogUpdate update(dir.path() / "updated");
        for (std::size_t i = 5; i < items.size(); i += round == 1 ? 11 : 13) {
            if (!expected.count(items[i].id)) continue;  // removed by the first update
            CatalogItem item = changedItem(expected.at(items[i].id), round);
            expected[item.id] = item;
            update.add(std::move(item));
        }
        for (std::uint64_t n = 0; n < 40; ++n) {
            CatalogItem item = changedItem(items[n * 7 + static_cast<std::size_t>(round)], round);
            item.id = round == 1 ? 1 + n * 3 : 90000000 + n;
            item.title = "上新 " + item.title;
            expected[item.id] = item;
            update.add(std::move(item));
        }
        for (std::size_t i = 3 + static_cast<std::size_t>(round); i < items.size(); i += 37) {
            update.remove(items[i].id);
            expected.erase(items[i].id);
        }
        if (round == 2) {
            update.remove(4);  // added by the first update
            expected.erase(4);
            update.remove(123456789);  // never in the catalog
        }
        const CatalogUpdate::Result r = update.finish();
        EXPECT_GT(r.replaced, 0u);
        EXPECT_EQ(r.added, 40u);
        EXPECT_GT(r.removed, 0u);
        EXPECT_EQ(r.notFound, round == 2 ? 1u : 0u);
    }

    std::vector<CatalogItem> all;
    for (auto& [id, item] : expected) all.push_back(item);
    CatalogWriter::write(dir.path() / "imported", all);
    const auto imported = CatalogIndex::open(dir.path() / "imported");
    const auto table = queryTable(items);
    {
        const auto updated = CatalogIndex::open(dir.path() / "updated");
        ASSERT_TRUE(updated->base());
        expectSameAnswers(*updated, *imported, table);
        // The base walked in halves on two threads, as a large catalog is.
        updated->base()->splitSearchesFrom(1);
        updated->splitSearchesFrom(1);
        expectSameAnswers(*updated, *imported, table);
        EXPECT_EQ(generationsOnDisk(dir.path() / "updated"), 2);  // the base and the update
        // Suggestions from the base's words and the update's, each counted over both.
        const auto prefix = std::string(SampleCatalog::titleWords()[3]).substr(0, 3);
        const auto suggested = updated->suggest(prefix, 5);
        ASSERT_FALSE(suggested.empty());
        for (const auto& s : suggested) {
            SearchQuery q;
            q.words = {s.word};
            q.totalOnly = true;
            EXPECT_EQ(s.items, imported->search(q).total) << s.word;
        }
    }

    const auto compacted = CatalogUpdate::compact(dir.path() / "updated");
    ASSERT_TRUE(compacted);
    EXPECT_EQ(compacted->items, expected.size());
    const auto folded = CatalogIndex::open(dir.path() / "updated");
    EXPECT_FALSE(folded->base());
    expectSameAnswers(*folded, *imported, table);
    EXPECT_EQ(generationsOnDisk(dir.path() / "updated"), 1);
    EXPECT_FALSE(CatalogUpdate::compact(dir.path() / "updated"));  // nothing left to fold
}

TEST(Updates, AreRefusedWithoutACatalogOrWhileAnotherWriterHoldsTheFolder) {
    TempDir dir;
    try {
        CatalogUpdate update(dir.path() / "none");
        FAIL() << "an update without a catalog ran";
    } catch (const CatalogError& e) {
        EXPECT_NE(std::string(e.what()).find("import one first"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "none"));  // no folder holding only LOCK
    quorvel::testing::BuildFixtureCatalog(dir.path() / "catalog");
    CatalogWriter importing(dir.path() / "catalog");
    EXPECT_THROW(CatalogUpdate(dir.path() / "catalog"), CatalogError);
    EXPECT_THROW(CatalogUpdate::compact(dir.path() / "catalog"), CatalogError);
}

TEST(Updates, ARunningServiceMovesToEachUpdateAndKeepsOnlyWhatItReads) {
    TempDir dir;
    CatalogWriter::write(dir.path(), SampleCatalog::generate(500));
    const auto handle = CatalogHandle::openInBackground(dir.path());
    ResultsService service{SearchApi(handle)};
    service.setSuggest(SuggestApi(handle));
    service.setCatalogStatus(CatalogStatusApi(handle));
    const int port = service.start("127.0.0.1", 0);
    httplib::Client client("127.0.0.1", port);
    const auto served = [&](const std::string& query) {
        std::this_thread::sleep_for(CatalogHandle::FollowInterval + std::chrono::milliseconds(50));
        client.Get("/soft/quorvel/api/search?" + query);  // may still be answered by the one before
        const auto r = client.Get("/soft/quorvel/api/search?" + query);
        return r && r->status == 200 ? nlohmann::json::parse(r->body) : nlohmann::json();
    };
    EXPECT_EQ(served("k=&size=1")["total"], 500);

    for (int round = 1; round <= 4; ++round) {
        {
            CatalogUpdate update(dir.path());  // holds the folder's LOCK until it goes, as the tool's process does
            CatalogItem item = SampleCatalog::generate(1).front();
            item.id = 777000 + static_cast<std::uint64_t>(round);
            item.title = "独一无二第" + std::to_string(round) + "号 " + item.title;
            update.add(std::move(item));
            update.remove(10000001 + static_cast<std::uint64_t>(round));
            update.finish();
        }
        const auto answer = served("k=%E7%8B%AC%E4%B8%80%E6%97%A0%E4%BA%8C&size=10");
        EXPECT_EQ(answer["total"], round) << answer.dump();
        EXPECT_EQ(served("k=&size=1")["total"], 500);  // one added, one removed a round
        EXPECT_LE(generationsOnDisk(dir.path()), 2) << "the base and the update in use, after update " << round;
    }
    EXPECT_EQ(handle->updatesApplied(), 4u);
    const auto metrics = client.Get("/soft/quorvel/api/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_NE(metrics->body.find("quorvel_catalog_updates_applied_total 4\n"), std::string::npos);

    ASSERT_TRUE(CatalogUpdate::compact(dir.path()));
    EXPECT_EQ(served("k=%E7%8B%AC%E4%B8%80%E6%97%A0%E4%BA%8C&size=10")["total"], 4);
    served("k=&size=1");
    EXPECT_EQ(generationsOnDisk(dir.path()), 1);
    service.stop();
}

#ifndef _WIN32
namespace {

// Totals and first pages of a few searches, as a reader opening the folder sees them.
std::string answers(const std::filesystem::path& dir) {
    const auto index = CatalogIndex::open(dir);
    std::string out;
    for (const char* word : {"", "手机", "连衣裙", "包邮"}) {
        SearchQuery q;
        if (*word) q.words = {word};
        q.size = 5;
        const SearchResult r = index->search(q);
        out += std::to_string(r.total) + ":";
        for (const auto& item : r.items) out += item;
        out += "\n";
    }
    return out;
}

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The tool killed (SIGKILL: no clean-up) at moments spread over an update's
// whole run: the folder answers as before it, or as after it when it had
// switched, never anything else; the next update clears up and applies.
TEST(Updates, AnUpdateKilledAtAnyMomentLeavesThePreviousAnswers) {
    TempDir dir;
    const std::string tool = QUORVEL_CATALOG_TOOL;
    const auto catalog = dir.path() / "catalog";
    ASSERT_EQ(run(tool + " sample --items 30000 --into " + catalog.string() + " > /dev/null"), 0);
    {
        std::ofstream feed(dir.path() / "changes.jsonl");
        for (CatalogItem item : SampleCatalog::generate(6000, 99)) {
            item.id = 10000001 + (item.id * 7) % 40000;  // most replace an item, the rest are new
            feed << ItemRecord(item) << "\n";
        }
    }
    const auto updateOf = [&](const std::filesystem::path& into) {
        return tool + " update " + (dir.path() / "changes.jsonl").string() + " --into " + into.string();
    };
    const std::string update = updateOf(catalog);
    const std::string before = answers(catalog);
    std::filesystem::copy(catalog, dir.path() / "reference", std::filesystem::copy_options::recursive);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run(updateOf(dir.path() / "reference") + " > /dev/null"), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string after = answers(dir.path() / "reference");
    ASSERT_NE(before, after);

    for (int k = 0; k < 8; ++k) {
        const double delay = seconds * 1.2 * k / 8;
        run("sh -c '" + update + " > /dev/null 2>&1 & p=$!; sleep " + std::to_string(delay) +
            "; kill -KILL $p; wait $p' 2> /dev/null");
        const std::string now = answers(catalog);
        EXPECT_TRUE(now == before || now == after) << "killed after " << delay << " s";
    }
    ASSERT_EQ(run(update + " > /dev/null"), 0);
    EXPECT_EQ(answers(catalog), after);
    for (const auto& e : std::filesystem::directory_iterator(catalog)) {
        EXPECT_NE(e.path().extension(), ".partial") << e.path();
    }
}

// From a merchant feed through the tool: products replace and add, one out
// of stock and the removal list's ids remove; compact folds them in.
TEST(Updates, TheToolUpdatesFromAMerchantFeedAndARemovalList) {
    TempDir dir;
    const std::string tool = QUORVEL_CATALOG_TOOL;
    const auto catalog = dir.path() / "catalog";
    const auto merchant = std::filesystem::path(QUORVEL_FIXTURES_DIR) / "merchant";
    ASSERT_EQ(run(tool + " import " + quorvel::testing::FixtureFeed().string() + " --into " + catalog.string() +
                  " > /dev/null"),
              0);
    ASSERT_EQ(CatalogIndex::open(catalog)->size(), 9u);
    {
        std::ofstream(dir.path() / "remove.txt") << "101\n\n 102 \n999\n";
        // A product of the catalog out of stock: 503 as a feed row is, with 103's id.
        std::ifstream in(merchant / "feed.tsv");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        text.replace(text.find("\n503\t"), 5, "\n103\t");
        std::ofstream(dir.path() / "feed.tsv") << text;
    }
    const std::string out = (dir.path() / "out.txt").string();
    ASSERT_EQ(run(tool + " update " + (dir.path() / "feed.tsv").string() + " --mapping " +
                  (merchant / "mapping.json").string() + " --remove " + (dir.path() / "remove.txt").string() +
                  " --into " + catalog.string() + " > " + out),
              0);
    std::ifstream said(out);
    const std::string summary((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    EXPECT_NE(summary.find("2 items added, 0 replaced, 3 removed; 1 id to remove was not in the catalog"),
              std::string::npos)
        << summary;
    const auto index = CatalogIndex::open(catalog);
    EXPECT_EQ(index->size(), 8u);  // 9 + 501, 502 - 101, 102, 103
    SearchQuery q;
    q.words = {"手机"};
    const SearchResult r = index->search(q);  // 105 and the new 502; 103 was out of stock
    ASSERT_EQ(r.total, 2u);
    EXPECT_TRUE(r.items[0].find("\"id\":502") != std::string::npos || r.items[1].find("\"id\":502") != std::string::npos);

    EXPECT_EQ(run(tool + " compact --into " + catalog.string() + " > /dev/null"), 0);
    EXPECT_EQ(CatalogIndex::open(catalog)->size(), 8u);
    EXPECT_FALSE(CatalogIndex::open(catalog)->base());
    EXPECT_EQ(run(tool + " update --into " + catalog.string() + " 2> /dev/null"), 2);  // no feed: a usage error
}
#endif
