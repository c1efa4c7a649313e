// Keywords as shoppers type them (traditional or simplified, full-width, any
// case, pinyin for suggestions), through the real service on loopback over a
// catalog of the keyword fixture, and over the bundled sample catalog.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "CatalogFixture.h"
#include "ResultsService.h"
#include "SearchApi.h"
#include "SuggestApi.h"
#include "catalog/SampleCatalog.h"

using namespace quorvel;
using quorvel::testing::TempDir;

namespace {

std::string percent(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '-' || c == '_' || c == '.') out += c;
        else out += {'%', hex[b >> 4], hex[b & 15]};
    }
    return out;
}

class KeywordSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TempDir>();
        std::ifstream feed(std::filesystem::path(QUORVEL_FIXTURES_DIR) / "keywords.jsonl");
        FeedImporter::Summary summary;
        CatalogWriter::write(s_dir->path(), FeedImporter::read(feed, summary));
        const auto index = CatalogIndex::open(s_dir->path());
        s_service = std::make_unique<ResultsService>(SearchApi(index));
        s_service->setSuggest(SuggestApi(index));
        s_port = s_service->start("127.0.0.1", 0);
    }
    static void TearDownTestSuite() {
        s_service.reset();
        s_dir.reset();
    }

    static nlohmann::json get(const std::string& path) {
        httplib::Client client("127.0.0.1", s_port);
        const auto r = client.Get(path.c_str());
        if (!r || r->status != 200) {
            ADD_FAILURE() << path << ": " << (r ? r->body : std::string("no answer"));
            return nlohmann::json::object();
        }
        return nlohmann::json::parse(r->body);
    }
    static std::set<int> ids(const nlohmann::json& answer) {
        std::set<int> found;
        for (const auto& item : answer["items"]) found.insert(item["id"].get<int>());
        return found;
    }

    static inline std::unique_ptr<TempDir> s_dir;
    static inline std::unique_ptr<ResultsService> s_service;
    static inline int s_port = 0;
};

}  // namespace

// Each keyword (k), excluded words (nk) and phrase in every form finds the items it names.
TEST_F(KeywordSearchTest, EveryFormOfAKeywordFindsTheSameItems) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> parameters;
        std::set<int> ids;
    };
    const Case cases[] = {
        {{{"k", "连衣裙"}}, {1, 2}},
        {{{"k", "連衣裙"}}, {1, 2}},                      // traditional keyword, either title
        {{{"k", "充電寶"}}, {4, 5}},
        {{{"k", "充電宝"}}, {4, 5}},                      // mixed
        {{{"k", "ＩＰＨＯＮＥ"}}, {6, 7}},                // full-width keyword, either title
        {{{"k", "iphone15"}}, {6, 7}},
        {{{"k", "１５"}}, {6, 7}},                        // full-width digits
        {{{"k", "sale!"}}, {17}},                         // full-width punctuation in the title
        {{{"k", "５折"}}, {17}},
        {{{"k", "CAFÉ"}}, {8, 9}},                        // accented capitals
        {{{"k", "éthiopie"}}, {8}},
        {{{"k", "καφές"}}, {10}},                         // Greek
        {{{"k", "ёлка"}}, {11}},                          // Cyrillic
        {{{"k", "發"}}, {12, 13, 14}},                    // 發 and 髮 are both 发
        {{{"k", "髮"}}, {12, 13, 14}},
        {{{"k", "STRASSE"}}, {16}},
        {{{"k", "straße"}}, {16}},
        {{{"k", "lianyiqun"}}, {}},                       // pinyin is not searched
        {{{"k", "连衣裙"}, {"nk", "韓版"}}, {2}},          // excluded words in every form
        {{{"k", "iphone"}, {"nk", "鋼化膜"}}, {6}},
        {{{"k", "ｉｐｈｏｎｅ"}, {"nk", "【包邮】"}}, {7}},
        {{{"k", "café"}, {"nk", "ＭＯＫＡ"}}, {8}},
        {{{"k", "发"}, {"nk", "紅包 護理"}}, {13}},
        {{{"k", "发"}, {"nk", "\u00AD"}}, {12, 13, 14}},   // a soft hyphen's form is empty: it excludes nothing
        {{{"phrase", "連衣裙 夏季"}}, {2}},                // the phrase in every form
        {{{"phrase", "CAFÉ ÉTHIOPIE"}}, {8}},
        {{{"phrase", "ＳＡＬＥ！ 全场"}}, {17}},
        {{{"phrase", "καφέσ ελληνικόσ"}}, {10}},
        {{{"phrase", "假发 长发"}}, {13}},
    };
    for (const auto& c : cases) {
        std::string query = "/soft/quorvel/api/search?size=50";
        for (const auto& [name, value] : c.parameters) query += std::string("&") + name + "=" + percent(value);
        const auto answer = get(query);
        EXPECT_EQ(ids(answer), c.ids) << query;
    }
}

// The words are sent back as typed; each item's marks fall on its own title's characters.
TEST_F(KeywordSearchTest, MarksFallOnWhatTheTitleShows) {
    const auto answer = get("/soft/quorvel/api/search?k=" + percent("連衣裙"));
    EXPECT_EQ(answer["words"], (nlohmann::json{"連衣裙"}));
    ASSERT_EQ(answer["items"].size(), 2u);
    for (const auto& item : answer["items"]) {
        const std::string title = item["title"];
        EXPECT_EQ(item["marks"], title.rfind("2026", 0) == 0 ? nlohmann::json::parse("[[7,10]]") : nlohmann::json::parse("[[0,3]]")) << title;
    }
    const auto wide = get("/soft/quorvel/api/search?k=iphone");
    for (const auto& item : wide["items"]) EXPECT_EQ(item["marks"], nlohmann::json::parse("[[0,6]]")) << item["title"];
    EXPECT_FALSE(get("/soft/quorvel/api/search?cid=16")["items"][0].contains("marks"));  // no keyword: no marks
}

// Latin text that reads as pinyin is offered the words it spells; other Latin text is not.
TEST_F(KeywordSearchTest, PinyinIsOfferedTheWordsItSpells) {
    using Expected = std::vector<std::pair<std::string, int>>;
    const std::pair<std::string, Expected> cases[] = {
        {"lianyiqun", {{"连衣裙", 2}}},                   // syllables
        {"lyq", {{"连衣裙", 2}}},                         // initials
        {"lianyq", {{"连衣裙", 2}}},                      // a mix
        {"lianyi", {{"连衣裙", 2}, {"连衣短裙", 1}}},     // ranked by the items found
        {"changq", {{"长裙", 1}}},                        // 长 read chang
        {"zhangqun", {{"长裙", 1}}},                      // or zhang
        {"yhk", {{"银行卡套", 1}}},
        {"LIANYIQUN", {{"连衣裙", 2}}},                   // any case
        {"ＬＹＱ", {{"连衣裙", 2}}},                       // full-width
        {"iphone", {{"iphone15", 2}}},                    // not pinyin: the Latin words as ever
        {"xqz", {}},                                      // spells nothing here
        {"連衣", {{"连衣裙", 2}, {"连衣短裙", 1}}},        // traditional text, simplified words
    };
    for (const auto& [typed, expected] : cases) {
        const auto body = get("/soft/quorvel/api/suggest?q=" + percent(typed));
        std::vector<std::pair<std::string, int>> got;
        for (const auto& s : body["suggestions"]) got.emplace_back(s["text"], s["count"]);
        EXPECT_EQ(got, expected) << typed;
    }
}

// The shopper's table on the bundled sample catalog, through the service on
// loopback: what is typed in another form finds what its plain, simplified
// form finds, and pinyin is offered the word it spells.
TEST(KeywordSampleCatalog, WhatShoppersTypeFindsWhatThePlainFormFinds) {
    TempDir dir;
    CatalogWriter::write(dir.path(), SampleCatalog::generate(QUORVEL_SAMPLE_ITEMS));
    const auto index = CatalogIndex::open(dir.path());
    ResultsService service{SearchApi(index)};
    service.setSuggest(SuggestApi(index));
    const int port = service.start("127.0.0.1", 0);
    httplib::Client client("127.0.0.1", port);
    const auto answer = [&](const std::string& path) {
        const auto r = client.Get(path.c_str());
        EXPECT_TRUE(r && r->status == 200) << path;
        return r && r->status == 200 ? nlohmann::json::parse(r->body) : nlohmann::json::object();
    };
    const auto total = [&](const std::string& keyword) {
        return answer("/soft/quorvel/api/search?k=" + percent(keyword) + "&sp=0&ep=99999999&area=&s=price_asc")["total"].get<int>();
    };
    const std::pair<const char*, const char*> typed[] = {
        {"連衣裙", "连衣裙"}, {"充電寶", "充电宝"}, {"ＩＰＨＯＮＥ", "iphone"}, {"IPhone", "iphone"}, {"藍牙耳機", "蓝牙耳机"},
    };
    for (const auto& [as, plain] : typed) {
        EXPECT_GT(total(plain), 0) << plain;
        EXPECT_EQ(total(as), total(plain)) << as;
    }
    for (const char* pinyin : {"lianyiqun", "lyq", "lianyq"}) {
        const auto offered = answer("/soft/quorvel/api/suggest?q=" + percent(pinyin))["suggestions"];
        EXPECT_TRUE(std::any_of(offered.begin(), offered.end(), [](const auto& s) { return s["text"] == "连衣裙"; }))
            << pinyin << ": " << offered.dump();
    }
}
