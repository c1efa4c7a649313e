// Searches of a real Xapian catalog built from the fixture feed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>
#include <xapian.h>

#include "catalog/CatalogError.h"
#include "CatalogFixture.h"
#include "catalog/CatalogWriter.h"
#include "CatalogFormat.h"
#include "CatalogVocabulary.h"
#include "ColumnsFormat.h"
#include "CatalogFolder.h"
#include "DenseTerms.h"
#include "TermSets.h"
#include "TermCounts.h"
#include "WordFinder.h"
#include "WordMatches.h"
#include "KeptIntersections.h"
#include "PairToldWords.h"
#include "TitleRepeats.h"
#include "PartThreads.h"
#include "catalog/TitleTerms.h"
#include "GenerationManifest.h"
#include "catalog/SampleCatalog.h"
#include "catalog/Utf8.h"
#include "catalog/FeedImporter.h"
#include "ItemRecord.h"
#include "catalog/JsonWriter.h"
#include "PlainScan.h"
#include "QueryBuilder.h"
#include "SearchApi.h"
#include "SearchRequest.h"

using namespace quorvel;
using quorvel::testing::TempDir;

namespace {

class CatalogIndexTest : public quorvel::testing::FixtureCatalogSuite {
protected:
    // Ids found by an API query string, in answer order, with the exact total.
    static std::vector<std::uint64_t> ids(const std::string& raw, std::uint64_t* total = nullptr) {
        const SearchResult r = s_index->search(SearchRequest::parse(raw));
        if (total) *total = r.total;
        std::vector<std::uint64_t> out;
        for (const auto& item : r.items) out.push_back(nlohmann::json::parse(item)["id"].get<std::uint64_t>());
        return out;
    }
};

using Ids = std::vector<std::uint64_t>;

// The ways a search is walked, each answering as the others: whole (one
// thread), and split into 2, 3 and 8 parts however few items it looks at.
struct Split {
    std::size_t from;
    unsigned threads;
};
constexpr Split kSplits[] = {{std::numeric_limits<std::size_t>::max(), 1}, {0, 2}, {0, 3}, {0, 8}};
void splitAs(const CatalogIndex& index, Split split) {
    index.splitSearchesFrom(split.from);
    index.searchThreads(split.threads);
}
void splitAsDefault(const CatalogIndex& index) { splitAs(index, {CatalogIndex::DefaultSplitFrom, 0}); }

// The index answers raw (a query that matches something) as the plain
// scan does, whole and split: total, page and counts.
void answersAsThePlainScan(const CatalogIndex& index, const quorvel::testing::PlainScan& scan, const char* raw) {
    const SearchQuery q = SearchRequest::parse(raw);
    const auto expected = scan.run(q);
    EXPECT_GT(expected.first, 0u) << raw;
    for (const Split split : kSplits) {
        splitAs(index, split);
        const SearchResult r = index.search(q);
        std::vector<std::uint64_t> got;
        for (const auto& item : r.items) got.push_back(nlohmann::json::parse(item)["id"].get<std::uint64_t>());
        EXPECT_EQ(r.total, expected.first) << raw << " threads " << split.threads;
        EXPECT_EQ(got, expected.second) << raw << " threads " << split.threads;
        if (q.counts) {
            EXPECT_EQ(quorvel::testing::PlainScan::counted(*r.counts), scan.counts(q)) << raw;
        }
    }
}


// A title as some shops write it: these characters traditional, ASCII
// letters and digits full-width and in capitals.
std::string shopWritten(std::string_view title) {
    static const std::map<std::string_view, std::string_view> traditional{
        {"连", "連"}, {"机", "機"}, {"热", "熱"}, {"卖", "賣"}, {"邮", "郵"}, {"宝", "寶"},
        {"电", "電"}, {"发", "發"}, {"韩", "韓"}, {"壳", "殼"}, {"垫", "墊"}};
    std::string out;
    for (const std::string_view cp : SplitCodePoints(title)) {
        const unsigned char c = static_cast<unsigned char>(cp.front());
        if (const auto it = traditional.find(cp); it != traditional.end()) {
            out += it->second;
        } else if (cp.size() == 1 && std::isalnum(c)) {
            const char32_t wide = 0xFF00 + static_cast<char32_t>(std::toupper(c)) - 0x20;  // U+FF21 is A
            out += {static_cast<char>(0xE0 | (wide >> 12)), static_cast<char>(0x80 | ((wide >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (wide & 0x3F))};
        } else {
            out += cp;
        }
    }
    return out;
}

}  // namespace

TEST_F(CatalogIndexTest, KeywordsAreCaseInsensitiveSubstrings) {
    const std::pair<const char*, Ids> cases[] = {
        {"k=%E8%BF%9E%E8%A1%A3%E8%A3%99", {101}},                // 连衣裙: not 102, which has 连衣 and 衣裙 apart
        {"k=%E8%A1%A3%E8%A3%99", {101, 102}},                    // 衣裙
        {"k=iPhone", {103, 104}},                                // in iPhone4手机壳 and IPHONE
        {"k=%E7%83%AD", {106, 105, 107, 108}},                   // 热: one character
        {"k=%E7%83%AD%E5%8D%96", {106, 105, 107}},               // 热卖
        {"k=%E7%83%AD%E5%8D%96%20%E5%8C%85%E9%82%AE", {106}},    // 热卖 包邮: both words
        {"k=%E6%89%8B%E6%9C%BA%E5%A3%B3", {103}},                // 手机壳 inside iPhone4手机壳
        {"k=4%E6%89%8B", {103}},                                 // mixed text across the boundary
        {"k=%E7%81%AB%E6%98%9F", {}},                            // 火星: nowhere
        {"k=", {103, 104, 109, 106, 105, 101, 102, 107, 108}},   // no keyword: everything
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(ids(raw), expected) << raw;
    }
}

TEST_F(CatalogIndexTest, Filters) {
    const std::pair<const char*, Ids> cases[] = {
        {"cid=1512", {105}},
        {"cid=16", {101, 102}},
        {"sp=25&ep=99", {104, 102, 107, 108}},  // whole yuan, inclusive: 25.00 and 99.00 are in
        {"sp=26&ep=98", {102, 107}},
        {"sp=-5&ep=15", {103}},
        {"area=%E6%B1%9F%E8%8B%8F,%E6%B5%99%E6%B1%9F,%E4%B8%8A%E6%B5%B7", {104, 101, 102}},  // 江苏,浙江,上海
        {"area=%E5%B9%BF%E4%B8%9C", {103, 109}},     // 广东: the province
        {"area=%E5%B9%BF%E5%B7%9E", {109}},          // 广州: the city
        {"area=%E6%97%A5%E6%9C%AC", {106}},          // 日本: the country
        {"area=%E6%BE%B3%E9%97%A8", {}},             // 澳门: known, but no item there
        {"sc=1diamond&ec=5diamond", {106, 101}},
        {"sc=5goldencrown&ec=5goldencrown", {108}},
        {"oi=true", {106}},
        {"co=true&sr=true", {101}},
        {"rd=true&gu=true", {103}},
        {"mall=true", {104}},
        {"or=true", {109, 107}},
        {"k=%E7%83%AD%E5%8D%96&co=true", {105}},          // 热卖 with a flag
        {"k=%E7%83%AD&oi=true&gu=true", {106}},           // 热 with two flags
        {"cid=16&k=%E8%A1%A3%E8%A3%99&area=%E6%B1%9F%E8%8B%8F&sc=1heart&ec=1heart", {102}},
        // The advanced search's own.
        {"cid=16,1512", {105, 101, 102}},                           // either category
        {"cid=16,1512,16&k=%E7%83%AD", {105}},                      // 热, a category twice
        {"k=%E7%83%AD&nk=%E5%8C%85%E9%82%AE%20%E5%A5%B6", {105, 107, 108}},  // 热 without 包邮 or 奶
        {"nk=iphone", {109, 106, 105, 101, 102, 107, 108}},         // excluded ignoring ASCII case
        {"phrase=%E7%83%AD%E5%8D%96%20%E5%8C%85", {106}},           // "热卖 包", spaces and all
        {"phrase=%E5%8C%85%20%E7%83%AD%E5%8D%96", {}},              // its words, but not as a phrase
        {"seller=%E5%A3%B3%E7%8E%8B", {103}},                       // 壳王
        {"seller=%E5%A3%B3", {}},                                   // a seller is named whole
        {"minsales=500", {103, 105, 102, 107}},
        {"minsales=500&cid=16,50002766&sp=50", {102}},
        {"pic=true", {109}},
        {"pic=false", {103, 104, 109, 106, 105, 101, 102, 107, 108}},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(ids(raw), expected) << raw;
    }
}

TEST_F(CatalogIndexTest, SortsBreakTiesByItemId) {
    const std::pair<const char*, Ids> cases[] = {
        {"s=commissionVolume_desc", {103, 104, 109, 106, 105, 101, 102, 107, 108}},  // 103 and 104 tie
        {"s=price_asc", {103, 104, 107, 102, 108, 101, 106, 109, 105}},
        {"s=price_desc", {105, 109, 106, 101, 108, 102, 107, 104, 103}},
        {"s=credit_desc", {108, 105, 109, 103, 106, 101, 104, 107, 102}},
        {"s=commissionNum_desc", {103, 107, 105, 102, 106, 109, 101, 104, 108}},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(ids(raw), expected) << raw;
    }
}

TEST_F(CatalogIndexTest, PagingIsStableWithExactTotals) {
    std::uint64_t total = 0;
    Ids all;
    for (int page = 1; page <= 5; ++page) {
        const Ids part = ids("s=price_asc&size=2&page=" + std::to_string(page), &total);
        EXPECT_EQ(total, 9u);
        all.insert(all.end(), part.begin(), part.end());
    }
    EXPECT_EQ(all, ids("s=price_asc"));
    EXPECT_TRUE(ids("size=5&page=3", &total).empty());
    EXPECT_EQ(total, 9u);
}

TEST_F(CatalogIndexTest, ItemsCarryTheirFields) {
    const SearchResult r = s_index->search(SearchRequest::parse("k=%E8%BF%9E%E8%A1%A3%E8%A3%99"));
    ASSERT_EQ(r.items.size(), 1u);
    const auto item = nlohmann::json::parse(r.items[0]);
    EXPECT_EQ(item["title"], "2026新款 连衣裙 韩版");
    EXPECT_EQ(item["category"], "女装/女士精品");
    EXPECT_EQ(item["price"], 12900);
    EXPECT_EQ(item["city"], "杭州");
    EXPECT_EQ(item["creditText"], "  三  钻");
    EXPECT_EQ(item["services"], (nlohmann::json{"co", "sr"}));
    EXPECT_EQ(item["url"], "https://shop.example.com/101");
}

// A search split into parts, one a thread, answers exactly as one that is
// not: the same total, page (ties by id across the parts) and counts, for
// 2, 3 and 8 parts of a catalog of nine items.
TEST_F(CatalogIndexTest, ASplitSearchAnswersAsAWholeOne) {
    const SearchApi api(s_index);
    const auto answer = [&](const std::string& raw) {
        auto j = nlohmann::json::parse(api(raw));
        j.erase("tookMs");
        return j;
    };
    const char* queries[] = {
        "k=", "k=&counts=true", "k=&s=price_asc&size=3&page=2&counts=true", "k=%E7%83%AD&counts=true",
        "k=&cid=16,1512&counts=true", "k=&cid=16&sc=2heart&ec=5goldencrown&counts=true", "k=iPhone&s=price_desc",
        "k=&s=commissionVolume_desc&size=1&page=4", "k=&area=%E5%B9%BF%E4%B8%9C&counts=true", "k=&nk=%E7%83%AD&pic=false",
    };
    for (const char* raw : queries) {
        splitAs(*s_index, kSplits[0]);
        const auto whole = answer(raw);
        for (const Split split : kSplits) {
            splitAs(*s_index, split);
            EXPECT_EQ(answer(raw), whole) << raw << " threads " << split.threads;
        }
    }
    splitAsDefault(*s_index);
}

// A split search whose kept threads are all busy (with other searches'
// parts) walks every stretch itself and answers in full, without waiting
// for a thread to free.
TEST_F(CatalogIndexTest, ASplitSearchDoesNotWaitForBusyThreads) {
    const SearchQuery all;
    const auto whole = s_index->search(all);
    splitAs(*s_index, {0, 4});
    ASSERT_EQ(s_index->partsOf(all), 4u);
    PartThreads& threads = PartThreads::shared();
    threads.keep(3);
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<std::size_t> busy{0};
    for (std::size_t k = 0; k < threads.size(); ++k) {
        threads.post([&busy, released] {
            ++busy;
            released.wait();
        });
    }
    while (busy < threads.size()) std::this_thread::yield();
    auto split = std::async(std::launch::async, [] { return s_index->search(SearchQuery{}); });
    const bool answered = split.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    release.set_value();
    ASSERT_TRUE(answered);
    const auto answer = split.get();
    EXPECT_EQ(answer.total, whole.total);
    EXPECT_EQ(answer.items, whole.items);
    splitAsDefault(*s_index);
}

// How many parts a search is split into: none below the threshold, one
// for every half of it above, never more than the threads given (by
// default the machine's cores).
TEST_F(CatalogIndexTest, ASearchIsSplitByItsWorkUpToTheThreadsGiven) {
    const SearchQuery all;  // every item: 9 documents to look at
    SearchQuery one;
    one.words = {"连衣裙"};  // its rarest pair in 2 items
    const struct {
        std::size_t from;
        unsigned threads;
        const SearchQuery& query;
        std::size_t parts;
    } cases[] = {
        {10, 8, all, 1}, {9, 8, all, 2}, {4, 8, all, 4}, {2, 8, all, 8}, {2, 3, all, 3}, {2, 1, all, 1},
        {0, 8, all, 8}, {0, 8, one, 8}, {3, 8, one, 1}, {0, 100, all, 9},  // never more parts than items
    };
    for (const auto& c : cases) {
        s_index->splitSearchesFrom(c.from);
        s_index->searchThreads(c.threads);
        EXPECT_EQ(s_index->partsOf(c.query), c.parts) << c.from << " " << c.threads;
    }
    splitAsDefault(*s_index);
    EXPECT_EQ(s_index->partsOf(all), 1u);
    s_index->splitSearchesFrom(0);
    EXPECT_EQ(s_index->partsOf(all), std::min<std::size_t>(CatalogIndex::machineThreads(), 9));
    splitAsDefault(*s_index);
}

// Records keep only what the columns do not; put back together, each item
// is the JSON its feed line made (titles with capitals included).
TEST_F(CatalogIndexTest, ItemsAreSentAsImported) {
    std::ifstream feed(quorvel::testing::FixtureFeed());
    FeedImporter::Summary summary;
    std::map<std::uint64_t, std::string> imported;
    for (const auto& item : FeedImporter::read(feed, summary)) imported[item.id] = ItemRecord(item);
    ASSERT_EQ(s_index->size(), imported.size());
    for (std::size_t i = 0; i < s_index->size(); ++i) {
        const std::string sent = s_index->itemRecord(i);
        EXPECT_EQ(sent, imported[nlohmann::json::parse(sent)["id"].get<std::uint64_t>()]);
    }
}

// An item is written as the JSON library dumps the same object: keys in
// byte order, its escapes, UTF-8 kept; a stray byte (none is imported)
// becomes U+FFFD and the answer stays JSON.
TEST(ItemRecordText, IsWhatTheJsonLibraryDumps) {
    const auto dumped = [](const CatalogItem& item) {
        nlohmann::json j;
        const auto category = CategoryTable().indexOfCode(item.categoryId);
        j["id"] = item.id;
        j["title"] = item.title;
        j["cid"] = item.categoryId;
        j["category"] = category ? std::string(CategoryTable().at(*category).display) : std::string();
        j["price"] = item.priceFen;
        j["province"] = item.province;
        j["city"] = item.city;
        j["seller"] = item.seller;
        j["credit"] = std::string(CreditTable().at(item.creditIndex).code);
        j["creditText"] = std::string(CreditTable().at(item.creditIndex).display);
        j["sales"] = item.sales;
        j["commission"] = item.commission;
        j["services"] = nlohmann::json::array();
        for (std::size_t i = 0; i < ServiceFilterTable().size(); ++i) {
            if (item.services & (1u << i)) j["services"].push_back(std::string(ServiceFilterTable()[i].name));
        }
        if (!item.image.empty()) j["image"] = item.image;
        if (!item.url.empty()) j["url"] = item.url;
        return j.dump();
    };
    const std::vector<CatalogItem> base = SampleCatalog::generate(3);
    const std::string titles[] = {
        "", "plain ascii", "连衣裙 2026新款 😀", "quote \" backslash \\ slash /", "tab\tnew\nline\rcr\bbs\ffeed",
        std::string("nul\0and\x01\x1f\x7f", 10), "\xEF\xBC\xAE\xEF\xBC\xA9 full width", "\xF4\x8F\xBF\xBF last code point"};
    std::vector<CatalogItem> items;
    for (std::size_t k = 0; k < std::size(titles); ++k) {
        CatalogItem item = base[k % base.size()];
        item.title = titles[k];
        item.seller = titles[std::size(titles) - 1 - k];
        item.services = static_cast<unsigned>(k * 37) & ((1u << ServiceFilterTable().size()) - 1);
        item.image = k % 2 ? "" : "https://img.example/" + std::to_string(k) + "?a=\"b\"";
        item.url = k % 3 ? "" : "https://shop.example/item?id=" + std::to_string(k);
        item.commission = k == 3 ? -5 : item.commission;
        item.id = k == 4 ? std::numeric_limits<std::uint64_t>::max() : item.id;
        item.priceFen = k == 5 ? std::numeric_limits<std::int64_t>::min() : item.priceFen;
        item.categoryId = k == 6 ? "no such category" : item.categoryId;
        items.push_back(item);
    }
    for (const auto& item : items) EXPECT_EQ(ItemRecord(item), dumped(item)) << item.title;
    // Arrays of objects, empty ones, null and the extremes, as the counts are written.
    std::string nested;
    JsonWriter w(nested);
    w.beginObject();
    w.key("a");
    w.beginArray();
    w.beginObject();
    w.key("n");
    w.null();
    w.key("x");
    w.number(std::numeric_limits<std::int64_t>::min());
    w.endObject();
    w.beginArray();
    w.endArray();
    w.number(std::numeric_limits<std::uint64_t>::max());
    w.string("\u4e2d");
    w.endArray();
    w.key("b");
    w.beginObject();
    w.endObject();
    w.endObject();
    EXPECT_EQ(nested, nlohmann::json::parse(R"({"a":[{"n":null,"x":-9223372036854775808},[],18446744073709551615,"\u4e2d"],"b":{}})").dump());
    // Bytes that are not UTF-8: a stray continuation, a lead without its
    // tail, an overlong form, a surrogate, past U+10FFFF, a cut sequence.
    for (const std::string bad : {"a\x80" "b", "\xE4\xB8x", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "end\xE4\xB8"}) {
        CatalogItem item = base[0];
        item.title = bad;
        const auto parsed = nlohmann::json::parse(ItemRecord(item));
        EXPECT_NE(parsed["title"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos) << bad;
    }
}

// Every count a search answers with is the total of the search narrowed by
// it. A search narrowed by nothing but its category (or by nothing) is
// answered from counts written at import, the others are counted per match.
TEST_F(CatalogIndexTest, CountsAreTheTotalsOfTheNarrowedSearches) {
    const SearchApi api(s_index);
    const auto total = [&](const std::string& raw) { return nlohmann::json::parse(api(raw))["total"].get<std::uint64_t>(); };
    for (const std::string base : {"k=", "k=&cid=16", "k=&cid=1512&s=price_asc", "k=%E7%83%AD", "k=&co=true",
                                   "k=&s=price_asc&sc=2heart&ec=5goldencrown", "k=&cid=16&sc=2heart&ec=5goldencrown",
                                   "k=&cid=16,1512", "k=&nk=%E7%83%AD&minsales=10&pic=false"}) {
        SCOPED_TRACE(base);
        const auto answer = nlohmann::json::parse(api(base + "&counts=true"));
        const auto& counts = answer["counts"];
        std::uint64_t inCategories = 0;
        for (const auto& c : counts["categories"]) {
            const std::string cid = c["cid"].get<std::string>();
            // Narrowed to one category: the base's list of categories replaced by it.
            const auto at = base.find("cid=");
            std::string narrowed = base + "&cid=" + cid;
            if (at != std::string::npos) {
                const auto end = base.find('&', at);
                const std::string asked = "," + base.substr(at + 4, end - at - 4) + ",";
                EXPECT_NE(asked.find("," + cid + ","), std::string::npos) << c;  // only the categories asked for
                narrowed = base.substr(0, at) + "cid=" + cid + (end == std::string::npos ? "" : base.substr(end));
            }
            EXPECT_EQ(c["count"].get<std::uint64_t>(), total(narrowed)) << c;
            inCategories += c["count"].get<std::uint64_t>();
        }
        EXPECT_EQ(inCategories, answer["total"].get<std::uint64_t>());  // every fixture item has a category
        for (const auto& p : counts["places"]) {
            EXPECT_EQ(p["count"].get<std::uint64_t>(),
                      total(base + "&area=" + EncodeQueryValue(p["name"].get<std::string>()))) << p;
        }
        for (const auto& f : counts["services"]) {
            if (base.find(f["code"].get<std::string>() + "=") != std::string::npos) continue;  // required already
            EXPECT_EQ(f["count"].get<std::uint64_t>(), total(base + "&" + f["code"].get<std::string>() + "=true")) << f;
        }
        for (const auto& r : counts["prices"]) {
            const std::string to = r["to"].is_null() ? "" : "&ep=" + std::to_string(r["to"].get<int>());
            EXPECT_EQ(r["count"].get<std::uint64_t>(), total(base + "&sp=" + std::to_string(r["from"].get<int>()) + to)) << r;
        }
    }
    EXPECT_FALSE(nlohmann::json::parse(api("k="))
                     .contains("counts"));  // only when asked for
}

TEST(CatalogOpen, MissingOrNotACatalogNamesTheFolder) {
    TempDir dir;
    const auto expectError = [](const std::filesystem::path& p, const std::string& part) {
        try {
            CatalogIndex::open(p);
            ADD_FAILURE() << p << " opened";
        } catch (const CatalogError& e) {
            EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    };
    expectError(dir.path() / "nothing", "no catalog folder");
    expectError(dir.path(), "not a catalog folder");
    std::ofstream(dir.path() / "CURRENT") << "gen-missing\n";
    expectError(dir.path(), "cannot read");
}

// A damaged or foreign catalog is refused at open with a clear word, before
// anything its files claim is believed.
TEST(CatalogOpen, DamagedFilesAreRefused) {
    namespace fs = std::filesystem;
    using Damage = std::function<void(const fs::path& generation)>;
    const auto patch = [](const fs::path& file, std::size_t offset, const std::string& bytes) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    const std::pair<std::string, Damage> cases[] = {
        {"import it again", [&](const fs::path& g) { patch(g / "columns", 0, "QVCOLS02"); }},  // an older format
        {"damaged", [&](const fs::path& g) { patch(g / "columns", 0, "XXXXXXXX"); }},
        {"damaged", [&](const fs::path& g) { patch(g / "columns", 16, std::string(8, '\xff')); }},  // item count
        {"damaged", [&](const fs::path& g) { patch(g / "columns", 24, std::string("\x01\x00\x00\x00\x00\x01\x00\x00", 8)); }},
        {"damaged", [&](const fs::path& g) { fs::resize_file(g / "columns", fs::file_size(g / "columns") - 1); }},
        {"checksum", [&](const fs::path& g) { patch(g / "columns", fs::file_size(g / "columns") / 2, "\x7f"); }},
        {"damaged", [&](const fs::path& g) { fs::resize_file(g / "columns", 10); }},
        {"damaged", [&](const fs::path& g) { fs::resize_file(g / "items", fs::file_size(g / "items") - 5); }},
        {"directory); import it again", [&](const fs::path& g) { fs::remove(g / "items"); }},
        {"directory); import it again", [&](const fs::path& g) { fs::remove(g / "columns"); }},
        {"import it again", [&](const fs::path& g) { patch(g / "dense", 0, "QVDENSE0"); }},
        {"common terms", [&](const fs::path& g) { patch(g / "dense", fs::file_size(g / "dense") - 3, "\x01"); }},
        {"common terms", [&](const fs::path& g) { fs::resize_file(g / "dense", fs::file_size(g / "dense") - 8); }},
        {"directory); import it again", [&](const fs::path& g) { fs::remove(g / "dense"); }},
        {"import it again", [&](const fs::path& g) { patch(g / "sets", 0, "QVSETS00"); }},
        {"term sets", [&](const fs::path& g) { patch(g / "sets", fs::file_size(g / "sets") / 2, "\x7f"); }},
        {"term sets", [&](const fs::path& g) { patch(g / "sets", 16, std::string(8, '\x01')); }},  // another item count
        {"term sets", [&](const fs::path& g) { fs::resize_file(g / "sets", fs::file_size(g / "sets") - 1); }},
        {"directory); import it again", [&](const fs::path& g) { fs::remove(g / "sets"); }},
        {"import it again", [&](const fs::path& g) { patch(g / "counts", 0, "QVCOUNT0"); }},
        {"term counts", [&](const fs::path& g) { patch(g / "counts", fs::file_size(g / "counts") - 2, "\x7f"); }},
        {"term counts", [&](const fs::path& g) { patch(g / "counts", 24, std::string(4, '\x02')); }},  // another shape
        {"term counts", [&](const fs::path& g) { fs::resize_file(g / "counts", fs::file_size(g / "counts") - 4); }},
        {"directory); import it again", [&](const fs::path& g) { fs::remove(g / "counts"); }},
        // The Xapian index and the words have no checks of their own: the manifest's checksums stand for them.
        {"xapian/postlist.glass does not match its checksum); import it again",
         [&](const fs::path& g) { patch(g / "xapian/postlist.glass", fs::file_size(g / "xapian/postlist.glass") / 2, "\x5a"); }},
        {"xapian/postlist.glass has another size", [&](const fs::path& g) { fs::resize_file(g / "xapian/postlist.glass", 4096); }},
        {"xapian/iamglass is missing", [&](const fs::path& g) { fs::remove(g / "xapian/iamglass"); }},
        {"words is missing); import it again", [&](const fs::path& g) { fs::remove(g / "words"); }},
        {"words does not match its checksum", [&](const fs::path& g) { patch(g / "words", 0, "Z"); }},
        {"manifest does not match its checksum", [&](const fs::path& g) { patch(g / "manifest", 40, "9"); }},
        {"manifest is missing", [&](const fs::path& g) { fs::remove(g / "manifest"); }},
        {"written in catalog format 11; this version of Quorvel reads format " + std::to_string(CatalogFormat::Version),
         [&](const fs::path& g) {  // an older catalog: no manifest, its version in the columns' mark
             fs::remove(g / "manifest");
             patch(g / "columns", 0, "QVCOLS11");
         }},
        {"written in catalog format 9; this version of Quorvel reads format " + std::to_string(CatalogFormat::Version),
         [&](const fs::path& g) {  // one version for the generation, named beside this build's
             std::ifstream in(g / "manifest");
             GenerationManifest m = GenerationManifest::parse(std::string(std::istreambuf_iterator<char>(in), {}));
             m.format = 9;
             std::ofstream(g / "manifest", std::ios::trunc) << m.text();
         }},
    };
    for (const auto& [expected, damage] : cases) {
        TempDir dir;
        quorvel::testing::BuildFixtureCatalog(dir.path());
        damage(dir.path() / CatalogIndex::currentGeneration(dir.path()));
        try {
            CatalogIndex::open(dir.path());
            ADD_FAILURE() << "a damaged catalog opened (" << expected << ")";
        } catch (const CatalogError& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

// Categories, credits and service flags are stored as positions in their
// tables: a catalog written with a table in another order must not open.
TEST(CatalogOpen, ACatalogOfOtherVocabulariesIsRefused) {
    const std::vector<std::pair<const char*, std::function<void(CatalogVocabulary&)>>> reorders = {
        {"categories", [](CatalogVocabulary& v) { std::swap(v.categories[1], v.categories[2]); }},
        {"credits", [](CatalogVocabulary& v) { std::swap(v.credits[0], v.credits[1]); }},
        {"services", [](CatalogVocabulary& v) { std::swap(v.services[0], v.services[1]); }},
        {"price classes", [](CatalogVocabulary& v) { v.priceClassLows[9] += 1; }},
    };
    for (const auto& [table, reorder] : reorders) {
        TempDir dir;
        CatalogWriter::Options options;
        options.alterVocabulary = reorder;
        std::ifstream feed(quorvel::testing::FixtureFeed());
        FeedImporter::Summary summary;
        CatalogWriter writer(dir.path(), nullptr, options);
        for (auto& item : FeedImporter::read(feed, summary)) writer.add(std::move(item));
        writer.finish();
        try {
            CatalogIndex::open(dir.path());
            ADD_FAILURE() << "a catalog written with other " << table << " opened";
        } catch (const CatalogError& e) {
            EXPECT_NE(std::string(e.what()).find("tables than this version of Quorvel has; import it again"), std::string::npos) << e.what();
        }
    }
}

TEST(CatalogOpen, ADamagedItemRecordIsNeverSent) {
    TempDir dir;
    quorvel::testing::BuildFixtureCatalog(dir.path());
    const auto items = dir.path() / CatalogIndex::currentGeneration(dir.path()) / "items";
    {
        std::fstream f(items, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(10);
        f.write("#", 1);
    }
    const auto index = CatalogIndex::open(dir.path());  // records are checked as they are sent
    try {
        index->search(SearchRequest::parse("k="));
        ADD_FAILURE() << "a damaged record was sent";
    } catch (const CatalogError& e) {
        EXPECT_NE(std::string(e.what()).find("import it again"), std::string::npos) << e.what();
    }
}

TEST(CatalogOpen, CurrentMayEndInCarriageReturnOrSpace) {
    TempDir dir;
    quorvel::testing::BuildFixtureCatalog(dir.path());
    const std::string generation = CatalogIndex::currentGeneration(dir.path());
    std::ofstream(dir.path() / "CURRENT", std::ios::trunc) << generation << " \r\n";
    EXPECT_EQ(CatalogIndex::open(dir.path())->size(), 9u);
}

#ifdef __linux__
// Files this process holds open under folder, as the system lists them.
static int openFilesUnder(const std::filesystem::path& folder) {
    int count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(fd.path(), ec);
        if (!ec && target.string().rfind(folder.string(), 0) == 0) ++count;
    }
    return count;
}

// A replaced catalog lets go of every file once no search uses it, so an
// import into a running service does not keep the old one's disk space.
TEST(CatalogOpen, AReleasedCatalogHoldsNoFiles) {
    TempDir dir;
    quorvel::testing::BuildFixtureCatalog(dir.path());
    auto index = CatalogIndex::open(dir.path());
    for (int i = 0; i < 3; ++i) index->search(SearchRequest::parse("k=%E7%83%AD"));
    EXPECT_GT(openFilesUnder(dir.path()), 0);
    index.reset();
    EXPECT_EQ(openFilesUnder(dir.path()), 0);
}
#endif

// Columns are 32 bits wide; prices, sales and commissions past that are
// kept whole, and titles and records stay in place past 65536 items.
// A term held by one item in sixteen or more is read from its bitmap, a
// rarer one from its postings; a search with both, or with only common
// ones, finds exactly the items holding every word, on a split walk too.
TEST(DenseTerms, CommonAndRareTermsTogetherFindExactlyTheItemsWithAll) {
    TempDir dir;
    std::vector<CatalogItem> items = SampleCatalog::generate(200);
    std::vector<std::uint64_t> both, common;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool a = i % 3 == 0, b = i % 20 == 7;  // 甲 in 67 of 200 items, 乙 in 10 (under one in sixteen)
        items[i].title = std::string(a ? "甲 " : "") + (b ? "乙 " : "") + "货";
        if (a) common.push_back(items[i].id);
        if (a && b) both.push_back(items[i].id);
    }
    CatalogWriter::write(dir.path(), items);
    const auto index = CatalogIndex::open(dir.path());
    for (const Split split : kSplits) {
        splitAs(*index, split);
        const std::size_t splitFrom = split.threads;
        const auto ids = [&](const std::string& raw) {
            const SearchResult r = index->search(SearchRequest::parse(raw + "&size=100"));
            std::vector<std::uint64_t> out;
            for (const auto& item : r.items) out.push_back(nlohmann::json::parse(item)["id"].get<std::uint64_t>());
            std::sort(out.begin(), out.end());
            EXPECT_EQ(r.total, out.size()) << raw;
            return out;
        };
        EXPECT_EQ(ids("k=%E7%94%B2%20%E4%B9%99"), both) << splitFrom;        // 甲 乙
        EXPECT_EQ(ids("k=%E7%94%B2%20%E8%B4%A7"), common) << splitFrom;      // 甲 货: both common
        EXPECT_EQ(ids("k=%E7%94%B2"), common) << splitFrom;
    }
}

// Excluded words read from bitmaps leave out exactly the items holding
// them: one or two characters by the bit alone, a longer word whose pairs
// all have bitmaps looked for only in titles with every pair's bit (乙丙 甲乙
// has both, not the word), with counts, split or not.
TEST(DenseTerms, ExcludedWordsLeaveOutExactlyTheItemsHoldingThem) {
    TempDir dir;
    std::vector<CatalogItem> items = SampleCatalog::generate(300);
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].title = std::string(i % 3 == 0 ? "甲乙丙 " : "") + (i % 5 == 0 ? "甲乙 丙 " : "") +
                         (i % 7 == 0 ? "乙丙 甲乙 " : "") + (i % 4 == 0 ? "丁 " : "") + "货";
    }
    CatalogWriter::write(dir.path(), items);
    const auto index = CatalogIndex::open(dir.path());
    const DenseTerms dense = DenseTerms::open(dir.path() / index->generation() / CatalogFolder::DenseFile, items.size());
    for (const char* term : {"K甲乙", "K乙丙", "K丁"}) ASSERT_NE(dense.bitmap(term), nullptr) << term;
    const quorvel::testing::PlainScan scan(items);
    const char* queries[] = {
        "k=&nk=%E7%94%B2%E4%B9%99%E4%B8%99&counts=true",                    // 甲乙丙
        "k=&nk=%E4%B8%81&s=price_asc&size=50",                                // 丁
        "k=&nk=%E7%94%B2%E4%B9%99&counts=true",                               // 甲乙
        "k=%E8%B4%A7&nk=%E7%94%B2%E4%B9%99%E4%B8%99%20%E4%B8%81&size=100",  // 货, not 甲乙丙 nor 丁
        "k=%E7%94%B2&nk=%E4%B9%99%E4%B8%99&s=commissionNum_desc",             // 甲, not 乙丙
    };
    for (const char* raw : queries) answersAsThePlainScan(*index, scan, raw);
    splitAsDefault(*index);
}

// A title holding every pair of a longer word holds the word when the
// word's inner characters occur once in it; where one occurs twice (甲乙 乙丙,
// 乙丙甲乙, 甲乙乙丙 for 甲乙丙), or the word's pairs are not all walked, the
// title is read. Rare and dense pairs, split or not, as the plain scan.
TEST(TitleRepeats, PairsTellAWordOnlyWhereItsInnerCharactersAreNotRepeated) {
    TempDir dir;
    std::vector<CatalogItem> items = SampleCatalog::generate(320);
    const char* titles[] = {"甲乙丙 货", "甲乙 乙丙", "乙丙甲乙", "甲乙丙 甲乙丙", "甲乙乙丙", "甲乙丙丁",
                            "甲乙丙 丙丁", "ni ike", "Nike Air", "哈哈", "哈哈哈", "甲乙丙丁戊 庚",
                            "甲乙 乙丙丁戊", "货"};
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The first of each title rare (its pairs read as postings), then each common (bitmaps).
        items[i].title = i < std::size(titles) ? titles[i] : titles[i % std::size(titles)];
    }
    CatalogWriter::write(dir.path(), items);
    const auto index = CatalogIndex::open(dir.path());
    const quorvel::testing::PlainScan scan(items);
    const char* queries[] = {
        "k=%E7%94%B2%E4%B9%99%E4%B8%99&counts=true",                          // 甲乙丙
        "k=%E7%94%B2%E4%B9%99%E4%B8%99%E4%B8%81&s=price_asc",                 // 甲乙丙丁
        "k=%E4%B9%99%E4%B8%99%E4%B8%81%E6%88%8A",                             // 乙丙丁戊
        "k=%E7%94%B2%E4%B9%99%E4%B8%99%E4%B8%81%E6%88%8A&size=100",           // 甲乙丙丁戊
        "k=nike&size=100",                                                     //
        "k=%E5%93%88%E5%93%88%E5%93%88",                                       // 哈哈哈
        "k=%E7%94%B2%E4%B9%99%E4%B8%99%20%E8%B4%A7",                           // 甲乙丙 货
        "k=%E7%94%B2%E4%B9%99%E4%B8%99&nk=%E4%B8%81&counts=true",              // 甲乙丙, not 丁
        "k=%E4%B9%99%E4%B8%99&phrase=%E7%94%B2%E4%B9%99%E4%B8%99",             // 乙丙, the phrase 甲乙丙
    };
    for (const char* raw : queries) answersAsThePlainScan(*index, scan, raw);
    splitAsDefault(*index);
}

// The items written as a catalog into dir, opened.
std::shared_ptr<const CatalogIndex> writtenAndOpened(const TempDir& dir, const std::vector<CatalogItem>& items) {
    CatalogWriter writer(dir.path());
    for (const CatalogItem& item : items) writer.add(item);
    writer.finish();
    return CatalogIndex::open(dir.path());
}

// A word its pairs tell, whose pairs have sets, is checked once in their
// intersection and kept so: the matches are its items exactly, every walk's
// (a category each, places, a densest pair joined), read back by the same
// search again; one whose pairs are all among the densest is kept from
// their bitmaps (WordMatches). Some titles hold its pairs but not it (甲乙
// 乙丙, 丁戊 戊己), or its set pair without its densest one (邮甲 without
// 包邮); 甲乙甲 and 乙甲乙 have the same pairs.
TEST(TitleRepeats, WordsTheirPairsTellAreCheckedOnceInTheirSetsAndKept) {
    TempDir dir;
    std::vector<CatalogItem> items = SampleCatalog::generate(6000);
    const std::pair<const char*, bool> prefixes[] = {{"甲乙丙 ", false}, {"甲乙 乙丙 ", false}, {"乙丙甲乙 ", false},
                                                     {"甲乙甲 ", false}, {"乙甲乙 ", false}, {"包邮甲 ", false},
                                                     {"包邮 邮甲 ", false}, {"邮甲 货", true}, {"包邮甲 甲乙丙 ", false}};
    for (std::size_t k = 0; k < std::size(prefixes) * 20; ++k) {
        const auto& [prefix, whole] = prefixes[k / 20];
        items[k].title = whole ? std::string(prefix) : prefix + items[k].title;
    }
    for (std::size_t k = 200; k < 620; ++k) items[k].title = (k < 400 ? "丁戊己 " : k < 600 ? "丁戊 戊己 " : "戊己丁戊 ") + items[k].title;
    const auto index = writtenAndOpened(dir, items);
    const std::filesystem::path generation = dir.path() / index->generation();
    const DenseTerms dense = DenseTerms::open(generation / CatalogFolder::DenseFile, items.size());
    const TermSets sets = TermSets::open(generation / CatalogFolder::SetsFile, items.size());
    for (const char* pair : {"K包邮", "K丁戊", "K戊己"}) ASSERT_NE(dense.bitmap(pair), nullptr) << pair;
    for (const char* pair : {"K甲乙", "K乙丙", "K乙甲", "K邮甲"}) ASSERT_TRUE(sets.has(pair) && !dense.bitmap(pair)) << pair;
    const quorvel::testing::PlainScan scan(items);
    const auto encoded = [](const std::string& text) {
        std::string out;
        for (const unsigned char c : text) out += {'%', "0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15]};
        return out;
    };
    const std::string queries[] = {
        "k=" + encoded("甲乙丙") + "&counts=true", "k=" + encoded("甲乙丙") + "&s=price_asc&page=2&size=5",
        "k=" + encoded("甲乙丙") + "&cid=" + items[0].categoryId + "," + items[1].categoryId + "&counts=true",
        "k=" + encoded("甲乙丙") + "&area=" + encoded(items[2].province.empty() ? items[2].city : items[2].province),
        "k=" + encoded("甲乙甲") + "&s=credit_desc", "k=" + encoded("乙甲乙") + "&s=credit_desc",
        "k=" + encoded("包邮甲") + "&counts=true", "k=" + encoded("包邮甲") + "&sp=10&ep=500&s=price_desc",
        "k=" + encoded("甲乙丙 包邮甲") + "&size=100",
        "k=" + encoded("甲乙丙") + "&nk=" + encoded("包邮") + "&s=commissionNum_desc",
        "k=" + encoded("丁戊己") + "&counts=true", "k=" + encoded("丁戊己") + "&s=price_asc&page=3&size=10",
        "k=" + encoded("丁戊己") + "&cid=" + items[200].categoryId + "&s=commissionVolume_desc",
    };
    const std::size_t before = index->keptIntersections(), wordsBefore = index->keptWords();
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& raw : queries) answersAsThePlainScan(*index, scan, raw.c_str());
    }
    EXPECT_GT(index->keptIntersections(), before);
    EXPECT_EQ(index->keptWords(), wordsBefore + 1);  // 丁戊己
    splitAsDefault(*index);
    // The words are checked only where what is left can be kept; with no
    // room, the intersection comes back as it is, for the search to test.
    const CatalogColumns columns = CatalogColumns::open(generation / CatalogFolder::ColumnsFile);
    const std::vector<WordFinder> words{WordFinder("甲乙丙")};
    const PairToldWords told(words, TitleRepeats::innerOf("甲乙丙"), {}, {}, columns);
    const std::vector<std::string> pairs{"K乙丙", "K甲乙"};
    const std::uint64_t holding = scan.run(SearchRequest::parse("k=" + encoded("甲乙丙") + "&size=1")).first;
    for (const std::size_t bound : {std::size_t{0}, std::size_t{1} << 20}) {
        KeptIntersections kept(bound);
        for (int again = 0; again < 2; ++again) {
            bool checked = false;
            const std::vector<std::uint32_t> found = kept.of(sets, pairs, {}, &told, &checked);
            EXPECT_EQ(checked, bound > 0);
            EXPECT_EQ(found.size(), bound > 0 ? holding : sets.itemsWith(pairs).size());
            EXPECT_EQ(kept.kept(), bound > 0 ? 1u : 0u);
        }
    }
}

TEST(CatalogColumnsWidth, ValuesPast32BitsAndManyItemsReadBack) {
    TempDir dir;
    std::vector<CatalogItem> items = SampleCatalog::generate(70'000);
    const std::int64_t prices[] = {9'999'999'900, 4'294'967'295, 4'294'967'294};  // 4294967295 is the narrow column's mark
    const std::int64_t sales[] = {std::int64_t{1} << 40, 4'294'967'295, 7};
    const std::int64_t commissions[] = {4'294'967'296, 1, 2};
    for (std::size_t k = 0; k < 3; ++k) {
        items[k].priceFen = prices[k];
        items[k].sales = sales[k];
        items[k].commission = commissions[k];
    }
    // Titles a word's pairs do not tell, on both sides of the titles' block
    // edge (item 65536), one with a wide price: read from the candidates'
    // rows, whose offsets count from their own block's base (item 1's
    // price is the narrow column's mark, read whole from the wide table).
    const std::pair<std::size_t, const char*> titled[] = {
        {1, "甲乙丙 货"}, {2, "甲乙 乙丙"}, {65534, "乙丙 甲乙"}, {65535, "货 甲乙丙"}, {65536, "甲乙丙"},
        {65537, "甲乙 乙丙 货"}, {69999, "货 甲乙丙甲乙丙"}};
    for (const auto& [k, title] : titled) items[k].title = title;
    std::map<std::uint64_t, std::string> written;
    for (const auto& item : items) written[item.id] = ItemRecord(item);
    CatalogWriter::write(dir.path(), items);
    const auto index = CatalogIndex::open(dir.path());
    ASSERT_EQ(index->size(), items.size());
    for (std::size_t i = 0; i < index->size(); ++i) {
        const std::string sent = index->itemRecord(i);
        ASSERT_EQ(sent, written[nlohmann::json::parse(sent)["id"].get<std::uint64_t>()]) << i;
    }
    const auto top = [&](const std::string& raw, const char* field) {
        const SearchResult r = index->search(SearchRequest::parse(raw + "&size=3"));
        std::vector<std::int64_t> out;
        for (const auto& item : r.items) out.push_back(nlohmann::json::parse(item)[field].get<std::int64_t>());
        return std::pair{r.total, out};
    };
    EXPECT_EQ(top("s=price_desc&sp=42949672", "price"),  // from 4294967200 fen: only those three
              std::pair(std::uint64_t{3}, std::vector<std::int64_t>(std::begin(prices), std::end(prices))));
    EXPECT_EQ(top("s=commissionNum_desc", "sales").second.front(), std::int64_t{1} << 40);
    EXPECT_EQ(top("s=commissionNum_desc", "sales").second.at(1), 4'294'967'295);
    EXPECT_EQ(top("s=commissionVolume_desc", "commission").second.front(), 4'294'967'296);
    // Least sales are screened by the narrow column, 64 items at a time: a
    // wide value always passes there and is then read whole.
    for (const auto& [least, want] : std::vector<std::pair<std::string, std::vector<std::int64_t>>>{
             {"4294967294", {std::int64_t{1} << 40, 4'294'967'295}},
             {"4294967295", {std::int64_t{1} << 40, 4'294'967'295}},
             {"4294967296", {std::int64_t{1} << 40}},
             {"1000000000000", {std::int64_t{1} << 40}}}) {
        for (const Split split : {kSplits[0], kSplits[3]}) {
            splitAs(*index, split);
            EXPECT_EQ(top("s=commissionNum_desc&minsales=" + least, "sales"), std::pair(std::uint64_t{want.size()}, want)) << least;
        }
    }
    const quorvel::testing::PlainScan scan(items);
    for (const char* raw : {"k=%E7%94%B2%E4%B9%99%E4%B8%99&s=price_desc&size=10",                        // 甲乙丙
                            "k=%E7%94%B2%E4%B9%99%E4%B8%99&s=commissionVolume_desc&sp=42949672&counts=true",  // by sales, wide prices
                            "k=%E8%B4%A7&nk=%E7%94%B2%E4%B9%99%E4%B8%99&s=price_asc&size=10"}) {           // 货, not 甲乙丙
        answersAsThePlainScan(*index, scan, raw);
    }
    splitAsDefault(*index);
}

// Prices are tested, bounded and counted by their one-byte class first;
// items whose prices lie on, just inside and just outside the classes' and
// the counts' edges (ties included) give exactly what filtering, sorting and
// counting the prices themselves gives, for ranges ending inside a class, on its edge or past every item,
// by either price order, on any page, split or not.
TEST(PriceClasses, RangesAndPagesAnswerAsThePricesThemselves) {
    std::vector<std::int64_t> values{0, 1, 2, 3, 4, 5, 7, 99, 100, 101, 1999, 2000, 2001, 4'294'967'296, 9'999'999'900};
    for (const std::int64_t edge : SearchCounts::PriceEdgesYuan) {
        for (const std::int64_t v : {edge * 100 - 1, edge * 100, edge * 100 + 1}) values.push_back(v);
    }
    constexpr auto lows = ColumnsLayout::priceClassLows();
    for (std::size_t k = 1; k < lows.size(); k += 9) {
        for (const std::int64_t v : {lows[k] - 1, lows[k], lows[k] + 1}) values.push_back(v);
    }
    for (std::int64_t v = 0; v < 5000; ++v) {
        ASSERT_LE(ColumnsLayout::priceClass(v), ColumnsLayout::priceClass(v + 1)) << v;
    }
    for (std::size_t k = 1; k < values.size(); ++k) {
        const std::int64_t a = std::min(values[k - 1], values[k]), b = std::max(values[k - 1], values[k]);
        ASSERT_LE(ColumnsLayout::priceClass(a), ColumnsLayout::priceClass(b)) << a << " " << b;
    }
    TempDir dir;
    std::vector<CatalogItem> items = SampleCatalog::generate(3 * values.size());
    for (std::size_t i = 0; i < items.size(); ++i) items[i].priceFen = values[(i * 7) % values.size()];  // each price three times
    CatalogWriter::write(dir.path(), items);
    const auto index = CatalogIndex::open(dir.path());

    const std::pair<std::int64_t, std::int64_t> ranges[] = {
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
        {2000, 200000}, {1, 8}, {101, 1999}, {9, 4095}, {4096, 4096}, {5, 4}, {0, 0}, {5121, 1'073'741'824},
    };
    const quorvel::testing::PlainScan scan(items);
    for (const auto& [from, to] : ranges) {
        // Counted by class where a class lies in one price range alone.
        SearchCounts counted = SearchCounts::sized(1);
        for (const auto& item : items) {
            if (item.priceFen >= from && item.priceFen <= to) counted.add(-1, 0, 0, item.priceFen);
        }
        for (const SortOrder sort : {SortOrder::PriceAsc, SortOrder::PriceDesc}) {
            for (const Split split : {kSplits[0], kSplits[2]}) {
                splitAs(*index, split);
                const unsigned splitFrom = split.threads;
                for (const int size : {1, 4, 1000}) {
                    for (const int page : {1, 2, 3}) {
                        SearchQuery q;
                        q.priceFromFen = from;
                        q.priceToFen = to;
                        q.sort = sort;
                        q.size = size;
                        q.page = page;
                        q.counts = size == 4 && page == 1;
                        const SearchResult r = index->search(q);
                        std::vector<std::uint64_t> got;
                        for (const auto& item : r.items) got.push_back(nlohmann::json::parse(item)["id"].get<std::uint64_t>());
                        const auto [total, want] = scan.run(q);
                        EXPECT_EQ(r.total, total) << from << ".." << to;
                        EXPECT_EQ(got, want) << from << ".." << to << " sort " << static_cast<int>(sort) << " size " << size
                                             << " page " << page << " split " << splitFrom;
                        if (q.counts) {
                            EXPECT_EQ(r.counts->prices, counted.prices) << from << ".." << to;
                        }
                    }
                }
            }
        }
    }
    splitAsDefault(*index);
}

// Sorted by price, a full page's bound may lie inside a class of several
// prices: the others of that class met later may still enter, the lower
// ones an ascending page, the higher a descending one. The prices fall (or
// rise) with the items, so that the page's last entries come late, each a
// price past the bound's by one.
TEST(PriceClasses, PagesWithinOneClassAnswerAsThePrices) {
    constexpr auto lows = ColumnsLayout::priceClassLows();
    std::size_t k = 1;
    while (lows[k + 1] - lows[k] < 6) ++k;  // a class of six prices or more
    for (const bool rising : {false, true}) {
        TempDir dir;
        std::vector<CatalogItem> items = SampleCatalog::generate(900);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto step = static_cast<std::int64_t>(i * 6 / items.size());
            items[i].priceFen = lows[k] + (rising ? step : 5 - step);
        }
        // The first prices are the ends of the class's prices, their ties
        // filling the page, so that no later item of the class beats the
        // page's worst; the last item, of the next class out, does.
        items.back().priceFen = rising ? lows[k - 1] : lows[k + 1];
        CatalogWriter::write(dir.path(), items);
        const auto index = CatalogIndex::open(dir.path());
        const quorvel::testing::PlainScan scan(items);
        for (const SortOrder sort : {SortOrder::PriceAsc, SortOrder::PriceDesc}) {
            for (const Split split : {kSplits[0], kSplits[2]}) {
                splitAs(*index, split);
                for (const int size : {1, 7, 50}) {
                    for (const int page : {1, 3}) {
                        SearchQuery q;
                        q.sort = sort;
                        q.size = size;
                        q.page = page;
                        std::vector<std::uint64_t> got;
                        for (const auto& item : index->search(q).items) got.push_back(nlohmann::json::parse(item)["id"].get<std::uint64_t>());
                        EXPECT_EQ(got, scan.run(q).second) << "sort " << static_cast<int>(sort) << " size " << size << " page " << page
                                                           << " split " << split.threads << (rising ? " rising" : " falling");
                    }
                }
            }
        }
    }
}

// Searches that screen 64 items at a time by their one-byte columns (price
// class, credit, service flags), with no keyword or a common one read from
// its bitmap, answer exactly as every item tested in turn: totals and pages,
// split or not, over ranges that cut classes and credit rows.
TEST(ScreenedSearches, AnswerAsEveryItemTestedInTurn) {
    TempDir dir;
    const std::vector<CatalogItem> items = SampleCatalog::generate(5000);
    CatalogWriter::write(dir.path(), items);
    const auto index = CatalogIndex::open(dir.path());
    const quorvel::testing::PlainScan scan(items);
    const std::string common = "k=%E5%8C%85%E9%82%AE";  // 包邮, read from its bitmap
    const std::string queries[] = {
        "k=&sp=20&ep=2000&s=price_asc",
        "k=&sp=37&ep=38&s=price_desc&size=7&page=2",
        "k=&sc=2heart&ec=5crown&s=credit_desc",
        "k=&sc=3diamond&ec=1heart",  // an empty credit range
        "k=&sr=true&co=true&s=commissionNum_desc&size=40",
        common + "&sp=20&ep=2000&sc=2heart&ec=5crown&s=price_asc",
        common + "&sp=0&ep=15&s=price_desc&size=3&page=3",
        common + "&sc=1crown&ec=5goldencrown&sr=true&s=commissionVolume_desc",
        common + "&cid=16&sp=10&ep=900&s=price_asc",
    };
    for (const auto& raw : queries) {
        const SearchQuery q = SearchRequest::parse(raw);
        const auto expected = scan.run(q);
        for (const Split split : kSplits) {
            splitAs(*index, split);
            const SearchResult r = index->search(q);
            std::vector<std::uint64_t> got;
            for (const auto& item : r.items) got.push_back(nlohmann::json::parse(item)["id"].get<std::uint64_t>());
            EXPECT_EQ(r.total, expected.first) << raw << " threads " << split.threads;
            EXPECT_EQ(got, expected.second) << raw << " threads " << split.threads;
        }
    }
    splitAsDefault(*index);
}

// A browse (no word to read in titles, nothing counted one by one) counts
// the matches its screens settle without visiting them, and visits only
// those whose sort key may still enter the page: with every sort, keys
// shared by thousands of items (ties go to the lower id), wide values,
// price ranges whose edge classes are read, least sales (one asking more
// than any narrow value: only the wide one's word is visited), places, two
// category walks, deep pages, counts and totals alone, split or not.
TEST(SettledMatches, AnswerAsEveryItemTestedInTurn) {
    TempDir dir;
    std::vector<CatalogItem> items = SampleCatalog::generate(9000);
    // Half in each of two categories, alternately: asked for together they
    // are two walks, the second meeting lower ids than the page's bound.
    const std::string halves[] = {items[0].categoryId, items[0].categoryId == "16" ? "1512" : "16"};
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i % 8 < 2) items[i].categoryId = halves[i % 2];
        items[i].commission = static_cast<std::int64_t>((i * 7) % 5) * 100;  // five values, 1,800 items each
        items[i].sales = i % 4 == 0 ? 4900 : static_cast<std::int64_t>(i % 97);
        items[i].creditIndex = static_cast<int>(i % 3) + 10;
    }
    items[4321].commission = std::int64_t{1} << 33;  // wide: past the narrow column
    items[4322].sales = std::int64_t{1} << 35;
    items[77].commission = -5;
    CatalogWriter::write(dir.path(), items);
    const auto index = CatalogIndex::open(dir.path());
    const quorvel::testing::PlainScan scan(items);
    const std::string places = "&area=%E6%B1%9F%E8%8B%8F,%E6%B5%99%E6%B1%9F,%E4%B8%8A%E6%B5%B7";  // 江苏,浙江,上海
    const std::string many = "&area=%E6%B1%9F%E8%8B%8F,%E6%B5%99%E6%B1%9F,%E4%B8%8A%E6%B5%B7,%E5%8C%97%E4%BA%AC,%E5%B9%BF%E4%B8%9C,%E7%A6%8F%E5%BB%BA,%E6%AD%A6%E6%B1%89";  // 江苏,浙江,上海,北京,广东,福建,武汉: looked up item by item
    const std::string filters[] = {"", "&minsales=4900", "&minsales=5000", "&minsales=50", places, many, "&sp=20&ep=2000", "&cid=" + halves[0] + "," + halves[1],
                                   "&minsales=10&sc=2heart&sr=true" + places, "&k=%E5%8C%85%E9%82%AE&minsales=100"};
    const char* sorts[] = {"commissionVolume_desc", "commissionNum_desc", "credit_desc", "price_asc", "price_desc"};
    for (const std::string& filter : filters) {
        for (const char* sort : sorts) {
            for (const char* page : {"&size=20", "&size=1&page=7&counts=true", "&size=100&page=20"}) {
                const std::string raw = "s=" + std::string(sort) + filter + page;
                answersAsThePlainScan(*index, scan, raw.c_str());
                SearchQuery totalOnly = SearchRequest::parse(raw);
                totalOnly.totalOnly = true;
                const std::uint64_t total = scan.run(SearchRequest::parse(raw)).first;
                for (const Split split : kSplits) {
                    splitAs(*index, split);
                    EXPECT_EQ(index->search(totalOnly).total, total) << raw << " threads " << split.threads;
                }
            }
        }
    }
    splitAsDefault(*index);
}

// Words are looked for in titles by their own leaps: found exactly where
// the library's find finds them, at the start, the end, overlapping a
// false start, between repeated bytes, in UTF-8 sharing lead bytes.
TEST(WordFinder, FindsWhatFindFinds) {
    const std::pair<std::string, std::string> cases[] = {
        {"2026新款 连衣裙 韩版", "连衣裙"}, {"2026新款 连衣 衣裙", "连衣裙"}, {"连衣裙", "连衣裙"}, {"连衣", "连衣裙"},
        {"aaab", "aab"}, {"abababc", "ababc"}, {"abcab", "cab"}, {"abcab", "abd"}, {"iphone4手机壳", "4手"},
        {"手机壳手机壳", "壳手"}, {"", "a"}, {"abc", ""}, {"xyz", "xyz"}, {"xxyz", "xyz"}, {"ab", "b"},
    };
    for (const auto& [text, word] : cases) {
        EXPECT_EQ(WordFinder(word).in(text), text.find(word) != std::string::npos) << text << " / " << word;
    }
}

// The searches users make besides the four common kinds answer exactly as
// every item tested in turn, with the same counts, split or not: deep pages
// (thousands kept), place lists with no keyword (tested 64 items at a time),
// ASCII and 3-character words (only their rarest pairs walked), excluded
// words (left out by their bitmaps where they have them), phrase, seller,
// least sales (screened 64 at a time), picture, counts; every third title
// written the way some shops write it, and keywords in every form, matched
// in the keyword form.
void answersMixAsThePlainScan(const CatalogIndex& index, const quorvel::testing::PlainScan& scan,
                              const std::vector<CatalogItem>& items) {
    const auto encoded = [](const std::string& text) {
        std::string out;
        for (const unsigned char c : text) out += {'%', "0123456789ABCDEF"[c >> 4], "0123456789ABCDEF"[c & 15]};
        return out;
    };
    // The excluded words below are read from their bitmaps: the paths are taken.
    const DenseTerms dense = DenseTerms::open(index.folder() / index.generation() / CatalogFolder::DenseFile, items.size());
    for (const char* term : {"K包邮", "K新", "K热卖", "K正品"}) ASSERT_NE(dense.bitmap(term), nullptr) << term;
    const std::string places = "&area=" + encoded("江苏,浙江,上海");
    const std::string queries[] = {
        "k=" + encoded("包邮") + "&page=30&size=40",                       // deep, on a bitmap
        "k=" + encoded("连衣裙") + "&page=3&s=price_asc",                  // deep, by price
        "k=&page=50&size=100&s=price_desc",                                  // 5,000 kept of every item
        "k=" + encoded("包邮") + "&page=100&size=100&s=commissionNum_desc",  // 10,000 kept, fewer match
        "k=" + places,                                                       // places, no keyword
        "k=" + places + "&s=price_asc&page=4&size=50",
        "k=" + places + "&sp=30&ep=300&sc=2heart&s=commissionNum_desc",
        "k=&area=" + encoded("北京") + "&sr=true&s=credit_desc&page=2",  // few: walked from the places' sets
        "k=&cid=16,1512&area=" + encoded("北京,江苏") + "&counts=true",     // categories and places intersected
        "k=&area=" + encoded("广东,江苏,浙江,上海,北京,山东,福建,湖北") + "&s=price_asc&counts=true",  // looked up 64 at a time
        "k=" + encoded("包邮") + places + "&s=commissionVolume_desc",      // places under a bitmap term
        // Each of the three alone after them: a bitmap kept of its own.
        "k=&area=" + encoded("江苏"), "k=&area=" + encoded("浙江") + "&s=price_asc", "k=&area=" + encoded("上海") + "&counts=true",
        // Nothing tested but the terms and places: a word's few candidates
        // that cannot enter the page counted unread, by every sort.
        "k=&cid=16", "k=&cid=16,1512&s=credit_desc&page=2", "k=&cid=1512" + places + "&s=price_desc",
        "k=" + encoded("手机") + "&s=price_asc", "k=" + encoded("新") + "&s=commissionVolume_desc&size=10",
        "k=" + encoded("手机") + "&s=commissionNum_desc&page=3", "k=" + encoded("北京") + "&size=100",
        "k=nike", "k=NIKE&page=2&size=10", "k=iphone4", "k=thinkpad&s=price_desc", "k=ik",  // ASCII
        "k=" + encoded("瑜伽垫"), "k=" + encoded("三脚架") + "&s=commissionNum_desc",  // 3 characters
        "k=" + encoded("2026新款") + "&s=price_asc", "k=" + encoded("iphone4s"),          // longer
        "k=" + encoded("手机 壳"),                                          // two words
        "k=" + encoded("连衣裙") + "&nk=" + encoded("新款"),               // excluded words
        "k=" + encoded("包邮") + "&nk=" + encoded("热卖 正品") + "&s=price_asc",
        "k=&nk=" + encoded("包邮") + "&s=commissionNum_desc&page=3",       // by its bitmap, no keyword
        "k=" + encoded("手机") + "&nk=" + encoded("新") + "&size=100",     // one character, by its bitmap
        "k=" + encoded("手机") + "&nk=" + encoded("2026新款 iphone"),     // longer: looked for in titles
        "k=" + encoded("包邮") + "&nk=" + encoded("瑜伽 火星 衣裙"),      // rare pairs: bitmaps built; one nowhere
        "k=&nk=" + encoded("连衣裙 三脚架") + "&s=price_asc&size=100",     // built pair bitmaps, every item walked
        "k=" + encoded("手机壳") + "&phrase=" + encoded("手机壳"),
        "k=&seller=" + encoded(items[7].seller),
        "k=" + encoded("包邮") + "&minsales=500&pic=true",
        "k=&minsales=3000&s=price_asc", "k=&minsales=1" + places + "&sc=1crown&s=commissionNum_desc",  // least sales alone
        "k=zzqx",                                                            // nothing matches
        "k=" + encoded("包邮") + "&counts=true", "k=&cid=16&counts=true", "k=&cid=16,1512&counts=true&sp=10&ep=500",
        "k=" + places + "&counts=true&s=price_asc", "k=&minsales=2000&counts=true",
        "k=" + encoded("手机壳") + "&nk=" + encoded("包邮") + "&counts=true&sp=10&ep=500",
        "k=iphone&counts=true&page=2", "k=" + encoded("2026新款") + "&counts=true" + places,
        // One term alone: its counts written at import, from its set or its bitmap.
        "k=" + encoded("手机") + "&counts=true&s=price_asc&page=2", "k=" + encoded("新") + "&counts=true&size=100&s=credit_desc",
        "k=ik&counts=true", "k=&seller=" + encoded(items[7].seller) + "&counts=true", "k=" + encoded("連衣") + "&counts=true",
        "k=" + encoded("包邮") + "&counts=true&page=30&size=40&s=commissionVolume_desc",
        "k=" + encoded("連衣裙") + "&s=price_asc", "k=" + encoded("连衣裙") + "&page=2",  // either form finds both
        "k=" + encoded("ＩＰＨＯＮＥ４"), "k=Nike&s=commissionNum_desc", "k=" + encoded("手機殼 熱賣"),
        "k=" + encoded("包邮") + "&nk=" + encoded("熱賣 ＮＩＫＥ"),          // excluded words in other forms
        "k=" + encoded("手机壳") + "&phrase=" + encoded("手機殼"), "k=&phrase=" + encoded("ｉｐｈｏｎｅ４手机"),
        // Phrases that repeat a character, kept as such words are: from sets,
        // from the densest terms' bitmaps alone, with the words they hold
        // asked for too, a title repeating each character or not.
        "k=&phrase=" + encoded("成人用品 成人用品") + "&counts=true", "k=&phrase=" + encoded("包邮 包邮"),
        "k=" + encoded("成人用品") + "&phrase=" + encoded("成人用品 成人用品") + "&s=price_asc",
        "k=" + encoded("优衣库") + "&phrase=" + encoded("2026新款 优衣库") + "&counts=true",
        "k=&phrase=" + encoded("2026新款") + "&page=2&size=10", "k=" + encoded("新款") + "&phrase=" + encoded("新款 新款"),
    };
    for (const auto& raw : queries) {
        const SearchQuery q = SearchRequest::parse(raw);
        const auto expected = scan.run(q);
        for (const Split split : kSplits) {
            splitAs(index, split);
            const SearchResult r = index.search(q);
            std::vector<std::uint64_t> got;
            for (const auto& item : r.items) got.push_back(nlohmann::json::parse(item)["id"].get<std::uint64_t>());
            EXPECT_EQ(r.total, expected.first) << raw << " threads " << split.threads;
            EXPECT_EQ(got, expected.second) << raw << " threads " << split.threads;
            ASSERT_EQ(r.counts.has_value(), q.counts) << raw;
            if (q.counts) {
                EXPECT_EQ(quorvel::testing::PlainScan::counted(*r.counts), scan.counts(q)) << raw << " threads " << split.threads;
            }
        }
    }
    splitAsDefault(index);
}

// Every class of the query mix, as the plain scan answers it: with the
// common terms' sets (at 6,000 items every term of five items or more has
// one) and with none (every term's postings decoded), split or not.
TEST(QueryMix, AnswersAsEveryItemTestedInTurn) {
    std::vector<CatalogItem> items = SampleCatalog::generate(6000);
    for (std::size_t i = 0; i < items.size(); i += 3) items[i].title = shopWritten(items[i].title);
    const quorvel::testing::PlainScan scan(items);
    for (const bool withSets : {true, false}) {
        SCOPED_TRACE(withSets ? "with sets" : "postings only");
        TempDir dir;
        const auto index = quorvel::testing::BuildCatalog(dir.path(), items, withSets);
        const TermSets sets = TermSets::open(dir.path() / index->generation() / CatalogFolder::SetsFile, items.size());
        for (const char* term : {"K瑜伽", "K伽垫", "Kni", "Kik"}) EXPECT_EQ(sets.has(term), withSets) << term;
        EXPECT_TRUE(sets.has("XP1"));  // every place has its set
        // The plans take a term's frequency from its set: the index's own.
        Xapian::Database db((dir.path() / index->generation() / CatalogFolder::IndexFolder).string());
        std::size_t withSet = 0;
        for (auto t = db.allterms_begin(); t != db.allterms_end(); ++t) {
            if (!sets.has(*t)) continue;
            ++withSet;
            EXPECT_EQ(sets.count(*t), t.get_termfreq()) << *t;
        }
        EXPECT_EQ(withSet > 0, withSets);
        // Written for a set's term and a dense term's alike.
        const std::filesystem::path written = dir.path() / index->generation();
        const CatalogColumns shape = CatalogColumns::open(written / CatalogFolder::ColumnsFile);
        const TermCounts counted = TermCounts::open(written / CatalogFolder::CountsFile, items.size(),
                                                    TermCounts::shapeOf(shape.categoryRows(), shape.placeCount()));
        for (const std::string& term : std::vector<std::string>{"K手机", "K新", "Kik"}) {
            if (withSets) {
                EXPECT_NE(counted.countsOf(term), nullptr) << term;
            }
        }
        answersMixAsThePlainScan(*index, scan, items);
        // Each search after the first read the intersections its first kept.
        EXPECT_EQ(index->keptIntersections() > 0, withSets);
        EXPECT_GT(index->keptPlaceBitmaps(), 0u);  // every place has its set: browses of many kept theirs
        // A word repeating an inner character is found once from its pairs'
        // sets and kept (the searches above walked it from its bits, their
        // answers the scan's); with postings alone it is read in titles.
        const std::filesystem::path generation = dir.path() / index->generation();
        const CatalogColumns columns = CatalogColumns::open(generation / CatalogFolder::ColumnsFile);
        const DenseTerms dense = DenseTerms::open(generation / CatalogFolder::DenseFile, items.size());
        WordMatches kept(std::size_t{1} << 20);
        // A phrase of the densest pairs alone that no title holds: kept
        // from their bitmaps, holding no bits.
        const WordMatches::Bits none = kept.of("包邮 包邮", TitleTerms::ofWord("包邮").terms, columns, dense, sets);
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->items, 0u);
        EXPECT_TRUE(none->bits.empty());
        const TitleTerms::Word word = TitleTerms::ofWord("2026新款");
        const WordMatches::Bits found = kept.of(word.lowered, word.terms, columns, dense, sets);
        ASSERT_EQ(found != nullptr, withSets);
        if (found) {
            EXPECT_EQ(found->items, scan.run(SearchRequest::parse("k=2026%E6%96%B0%E6%AC%BE&size=1")).first);
            EXPECT_EQ(kept.of(word.lowered, word.terms, columns, dense, sets), found);  // kept: the same bits
            EXPECT_EQ(kept.kept(), 2u);
            // Room for one: the word asked for last is kept, the other found again.
            WordMatches one(found->bits.size() * sizeof(std::uint64_t) + 256);  // and its bookkeeping
            const TitleTerms::Word other = TitleTerms::ofWord("2026");
            const WordMatches::Bits first = one.of(word.lowered, word.terms, columns, dense, sets);
            ASSERT_NE(one.of(other.lowered, other.terms, columns, dense, sets), nullptr);
            EXPECT_EQ(one.kept(), 1u);
            const WordMatches::Bits again = one.of(word.lowered, word.terms, columns, dense, sets);
            EXPECT_NE(again, first);
            EXPECT_EQ(again->bits, first->bits);
            // Its titles read on two threads: the same items.
            WordMatches inTwo(std::size_t{1} << 20, 1);
            const WordMatches::Bits twice = inTwo.of(word.lowered, word.terms, columns, dense, sets);
            EXPECT_EQ(twice->bits, found->bits);
            EXPECT_EQ(twice->items, found->items);
        }
    }
}

// A word that repeats an inner character but whose common pairs share too
// few items to keep is remembered as such, so its pairs are not
// intersected for it again; it is searched as any word is.
TEST(QueryMix, AWordTooRareToKeepIsRememberedAndSearchedAsAnyWord) {
    std::vector<CatalogItem> items = SampleCatalog::generate(2000);
    for (std::size_t k = 0; k < 30; ++k) items[k].title = "甲乙 乙乙 " + items[k].title;
    for (std::size_t k = 30; k < 60; ++k) items[k].title = "乙丙 " + items[k].title;
    for (std::size_t k = 60; k < 65; ++k) items[k].title = "甲乙乙丙 " + items[k].title;
    const quorvel::testing::PlainScan scan(items);
    TempDir dir;
    const auto index = writtenAndOpened(dir, items);
    const std::filesystem::path generation = dir.path() / index->generation();
    const CatalogColumns columns = CatalogColumns::open(generation / CatalogFolder::ColumnsFile);
    const DenseTerms dense = DenseTerms::open(generation / CatalogFolder::DenseFile, items.size());
    const TermSets sets = TermSets::open(generation / CatalogFolder::SetsFile, items.size());
    const TitleTerms::Word word = TitleTerms::ofWord("甲乙乙丙");
    for (const auto& pair : word.terms) ASSERT_GE(sets.count(pair), 16u) << pair;  // each common enough
    WordMatches kept(std::size_t{1} << 20);
    EXPECT_EQ(kept.of(word.lowered, word.terms, columns, dense, sets), nullptr);
    EXPECT_EQ(kept.kept(), 1u);  // remembered
    EXPECT_EQ(kept.of(word.lowered, word.terms, columns, dense, sets), nullptr);
    EXPECT_EQ(kept.kept(), 1u);
    const std::string raw = "k=%E7%94%B2%E4%B9%99%E4%B9%99%E4%B8%99&counts=true";  // 甲乙乙丙
    const SearchQuery q = SearchRequest::parse(raw);
    EXPECT_EQ(scan.run(q).first, 5u);
    for (int again = 0; again < 2; ++again) EXPECT_EQ(index->search(q).total, 5u);
}

// Split searches sent at once from several threads: a kept thread leaves
// its stretches to the searching thread once another search wants its
// core, and every answer is the plain scan's, total, page and counts.
TEST(QueryMix, SplitSearchesAtOnceAnswerAsThePlainScan) {
    std::vector<CatalogItem> items = SampleCatalog::generate(40000);
    const quorvel::testing::PlainScan scan(items);
    TempDir dir;
    const auto index = writtenAndOpened(dir, items);
    // A word of three characters too: its pairs' intersection kept by
    // whichever search finds it first, read by the others.
    const std::string queries[] = {"s=price_asc&counts=true", "k=2026&s=commissionNum_desc&page=3&size=20",
                                   "area=%E6%B1%9F%E8%8B%8F,%E4%B8%8A%E6%B5%B7&s=credit_desc&counts=true",
                                   "sp=10&ep=500&s=price_desc&page=5&size=40", "k=%E7%91%9C%E4%BC%BD%E5%9E%AB&counts=true"};
    for (const unsigned threads : {2u, 8u}) {
        index->splitSearchesFrom(0);
        index->searchThreads(threads);
        std::vector<std::thread> searching;
        std::vector<std::vector<SearchResult>> got(4);
        for (std::size_t t = 0; t < got.size(); ++t) {
            searching.emplace_back([&, t] {
                for (int round = 0; round < 10; ++round) {
                    for (const auto& raw : queries) got[t].push_back(index->search(SearchRequest::parse(raw)));
                }
            });
        }
        for (auto& thread : searching) thread.join();
        for (const auto& results : got) {
            for (std::size_t k = 0; k < results.size(); ++k) {
                const SearchQuery q = SearchRequest::parse(queries[k % std::size(queries)]);
                const auto expected = scan.run(q);
                std::vector<std::uint64_t> ids;
                for (const auto& item : results[k].items) ids.push_back(nlohmann::json::parse(item)["id"].get<std::uint64_t>());
                EXPECT_EQ(results[k].total, expected.first) << queries[k % std::size(queries)] << " threads " << threads;
                EXPECT_EQ(ids, expected.second) << queries[k % std::size(queries)] << " threads " << threads;
                if (q.counts) {
                    EXPECT_EQ(quorvel::testing::PlainScan::counted(*results[k].counts), scan.counts(q));
                }
            }
        }
    }
    EXPECT_EQ(index->keptIntersections(), 1u);  // kept once, by whichever search found it first
}

// Searches for a word its pairs never tell, sent at once from several
// threads to a catalog that has not kept it yet: each finds and keeps it or
// takes what another kept, and all answer as the plain scan.
TEST(QueryMix, AKeptWordSearchedAtOnceAnswersAlike) {
    std::vector<CatalogItem> items = SampleCatalog::generate(6000);
    const quorvel::testing::PlainScan scan(items);
    TempDir dir;
    const auto index = writtenAndOpened(dir, items);
    // The commonest title word of the kind, 2026新款, is found as a service
    // opens a catalog; 2026新 and 2026 are no title's words, so not kept yet.
    EXPECT_EQ(index->keptWords(), 0u);
    index->prepareSearches();
    const std::size_t atOpen = index->keptWords();
    EXPECT_GE(atOpen, 1u);
    const std::string queries[] = {"k=2026%E6%96%B0&s=price_asc&counts=true", "k=2026%E6%96%B0&page=2&size=10",
                                   "k=2026&s=commissionNum_desc"};
    std::vector<std::thread> threads;
    std::vector<std::vector<std::uint64_t>> totals(6);
    for (std::size_t t = 0; t < totals.size(); ++t) {
        threads.emplace_back([&, t] {
            for (const auto& raw : queries) totals[t].push_back(index->search(SearchRequest::parse(raw)).total);
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& got : totals) {
        for (std::size_t k = 0; k < std::size(queries); ++k) {
            EXPECT_EQ(got[k], scan.run(SearchRequest::parse(queries[k])).first) << queries[k];
        }
    }
    EXPECT_EQ(index->keptWords(), atOpen + 2);  // each found once, whichever thread found it first
}

// The tables searches read beside the column file are made by the first
// search where nothing readied them (a tool's process never makes them):
// first searches sent at once from several threads, each needing them
// (least sales, a sort by sales, flags and a price range, a full page
// passing words by their best keys), answer as the plain scan.
TEST(QueryMix, FirstSearchesAtOnceMakeTheTablesOnce) {
    std::vector<CatalogItem> items = SampleCatalog::generate(6000);
    const quorvel::testing::PlainScan scan(items);
    TempDir dir;
    const auto index = writtenAndOpened(dir, items);
    const std::string queries[] = {"minsales=300&s=commissionNum_desc&counts=true", "k=2026&s=commissionNum_desc&page=3",
                                   "sp=50&ep=400&mall=true&co=true&s=price_asc", "s=commissionVolume_desc&page=4&size=10",
                                   "sc=2diamond&ec=1crown&minsales=20&s=credit_desc"};
    std::vector<std::thread> threads;
    std::vector<std::vector<std::uint64_t>> totals(6);
    for (std::size_t t = 0; t < totals.size(); ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < std::size(queries); ++k) {
                totals[t].push_back(index->search(SearchRequest::parse(queries[(k + t) % std::size(queries)])).total);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (std::size_t t = 0; t < totals.size(); ++t) {
        for (std::size_t k = 0; k < std::size(queries); ++k) {
            const std::string& raw = queries[(k + t) % std::size(queries)];
            const std::uint64_t expected = scan.run(SearchRequest::parse(raw)).first;
            EXPECT_GT(expected, 0u) << raw;  // none of an empty answer
            EXPECT_EQ(totals[t][k], expected) << raw;
        }
    }
}
