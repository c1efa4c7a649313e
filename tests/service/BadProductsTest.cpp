// Feeds with bad products: every one is reported with its line, the feed's
// id, the field and the reason, the rest is imported, and the tool refuses
// the run only past the share the user allows. Prices, places, Atom ids and
// mappings as merchant feeds give them; the tool's own messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "CatalogFixture.h"
#include "catalog/CatalogError.h"
#include "catalog/CatalogIndex.h"
#include "catalog/CatalogWriter.h"
#include "catalog/FeedImporter.h"
#include "catalog/FeedMapping.h"
#include "catalog/FeedParser.h"

#include <nlohmann/json.hpp>

using namespace quorvel;
using quorvel::testing::BuildFixtureCatalog;
using quorvel::testing::TempDir;

namespace {

const std::filesystem::path kMerchant = std::filesystem::path(QUORVEL_FIXTURES_DIR) / "merchant";

struct Read {
    std::vector<std::uint64_t> ids;
    std::vector<std::string> rejected;  // "line|id|field"
    FeedImporter::Summary summary;
};

Read readAll(const std::string& text, const FeedMapping& mapping = FeedMapping()) {
    std::istringstream feed(text);
    Read out;
    FeedImporter::readInto(
        feed, out.summary, [&out](CatalogItem&& item) { out.ids.push_back(item.id); }, {}, nullptr, {}, mapping,
        [&out](const FeedError& bad) {
            out.rejected.push_back(std::to_string(bad.line()) + "|" + bad.id() + "|" + bad.field());
        });
    return out;
}

const char* kRss = "<?xml version=\"1.0\"?>\n<rss xmlns:g=\"http://base.google.com/ns/1.0\"><channel>\n";
const char* kAtom = "<?xml version=\"1.0\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\" "
                    "xmlns:g=\"http://base.google.com/ns/1.0\">\n";

std::string xmlProduct(const char* tag, const std::string& id, const std::string& price, const std::string& city) {
    return std::string("<") + tag + "><g:id>" + id + "</g:id><title>t</title><g:price>" + price +
           "</g:price><g:product_type>16</g:product_type><g:seller>s</g:seller><g:credit>1heart</g:credit>"
           "<g:city>" + city + "</g:city></" + tag + ">\n";
}

}  // namespace

// The same five products in each layout: the second priced in dollars, the
// fourth from a place the form does not know; the rest are imported.
TEST(BadProducts, EveryOneIsReportedInEachLayoutAndTheRestImported) {
    const std::string jsonl =
        R"({"id": 1, "title": "t", "cid": "16", "price": 100, "city": "杭州", "seller": "s", "credit": "1heart", "sales": 0, "commission": 0})"
        "\n"
        R"({"id": 2, "title": "t", "cid": "16", "price": "45.00 USD", "city": "杭州", "seller": "s", "credit": "1heart", "sales": 0, "commission": 0})"
        "\n"
        R"({"id": 3, "title": "t", "cid": "16", "price": 100, "city": "杭州", "seller": "s", "credit": "1heart", "sales": 0, "commission": 0})"
        "\n"
        R"({"id": 4, "title": "t", "cid": "16", "price": 100, "city": "火星", "seller": "s", "credit": "1heart", "sales": 0, "commission": 0})"
        "\n"
        R"({"id": 5, "title": "t", "cid": "16", "price": 100, "city": "杭州", "seller": "s", "credit": "1heart", "sales": 0, "commission": 0})"
        "\n";
    const std::string header = "id,title,price,product_type,seller,credit,city\n";
    std::string csv = header, tsv = "id\ttitle\tprice\tproduct_type\tseller\tcredit\tcity\n", rss = kRss,
                atom = kAtom;
    const std::pair<const char*, const char*> products[] = {
        {"1,299.00 CNY", "杭州"}, {"45.00 USD", "杭州"}, {"1.00", "杭州"}, {"1.00", "Zhejiang"}, {"2,899.00 CNY", "杭州"}};
    for (int i = 0; i < 5; ++i) {
        const std::string id = std::to_string(i + 1);
        csv += id + ",t,\"" + products[i].first + "\",16,s,1heart," + products[i].second + "\n";
        tsv += id + "\tt\t" + products[i].first + "\t16\ts\t1heart\t" + products[i].second + "\n";
        rss += xmlProduct("item", id, products[i].first, products[i].second);
        atom += xmlProduct("entry", id, products[i].first, products[i].second);
    }
    rss += "</channel></rss>\n";
    atom += "</feed>\n";
    const struct {
        const char* name;
        std::string feed;
        std::vector<std::string> rejected;
    } cases[] = {
        {"jsonl", jsonl, {"2|2|price", "4|4|city"}},
        {"csv", csv, {"3|2|price", "5|4|city"}},
        {"tsv", tsv, {"3|2|price", "5|4|city"}},
        {"rss", rss, {"4|2|price", "6|4|city"}},
        {"atom", atom, {"4|2|price", "6|4|city"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readAll(c.feed);
        EXPECT_EQ(read.ids, (std::vector<std::uint64_t>{1, 3, 5}));
        EXPECT_EQ(read.rejected, c.rejected);
        EXPECT_EQ(read.summary.rejected, 2u);
        EXPECT_EQ(read.summary.lines, 3u);
    }
}

// A feed cut short, as a download that broke off leaves it: in each line
// layout the products before the cut are imported and the cut one is
// reported on the line it began, also where the cut falls inside a quoted
// CSV field (whose quote then never closes). An XML feed cut short is
// refused whole, naming the line: its reader parses ahead of the products
// it hands on, so the last ones before the cut would be lost unsaid.
TEST(BadProducts, AFeedCutShortKeepsEveryProductBeforeTheCut) {
    std::string csv = "id,title,price,product_type,seller,credit,city\n", tsv = "id\ttitle\tprice\tproduct_type\tseller\tcredit\tcity\n",
                jsonl, rss = kRss;
    for (int i = 1; i <= 4; ++i) {
        const std::string id = std::to_string(i);
        csv += id + ",\"t, " + id + "\",\"1,299.00 CNY\",16,s,1heart,杭州\n";
        tsv += id + "\tt\t1.00\t16\ts\t1heart\t杭州\n";
        jsonl += R"({"id": )" + id + R"(, "title": "t", "cid": "16", "price": 100, "city": "杭州", "seller": "s", "credit": "1heart", "sales": 0, "commission": 0})" "\n";
        rss += xmlProduct("item", id, "1.00", "杭州");
    }
    const struct {
        const char* name;
        std::string feed;
        std::string rejected;
    } cases[] = {
        {"csv inside quotes", csv + "5,\"t, 5", "6|5|"},
        {"csv inside a quoted field of lines", csv + "5,\"t\n5 and more", "6|5|"},
        {"csv between fields", csv + "5,t,", "6|5|product_type"},
        {"tsv", tsv + "5\tt\t1.0", "6|5|product_type"},
        {"jsonl", jsonl + R"({"id": 5, "title": "t", "ci)", "5||title"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Read read;
        try {
            read = readAll(c.feed);
        } catch (const FeedError& e) {
            ADD_FAILURE() << "refused whole: line " << e.line() << ": " << e.what();
            continue;
        }
        EXPECT_EQ(read.ids, (std::vector<std::uint64_t>{1, 2, 3, 4}));
        EXPECT_EQ(read.rejected, std::vector<std::string>{c.rejected});
    }
    try {
        readAll(rss + "<item><g:id>5</g:id><title>t</ti");
        ADD_FAILURE() << "an XML feed cut short was read";
    } catch (const FeedError& e) {
        EXPECT_NE(std::string(e.what()).find("not valid XML"), std::string::npos) << e.what();
    }
}

TEST(BadProducts, PricesAsMerchantsWriteThem) {
    const struct {
        const char* text;
        std::int64_t fen;      // -1: refused
        const char* because;  // part of the reason
    } cases[] = {
        {"2,899.00 CNY", 289900, ""},
        {"1,599.00 CNY", 159900, ""},
        {"1,234,567.5", 123456750, ""},
        {"¥12.30", 1230, ""},
        {"12 RMB", 1200, ""},
        {"45.00 USD", -1, "USD"},
        {"EUR 9.99", -1, "EUR"},
        {"$5", -1, "dollars"},
        {"12,34.00", -1, "not an amount"},
        {",123", -1, "not an amount"},
        {"1,2345", -1, "not an amount"},
        {"abc", -1, "not an amount"},
        {"1.234", -1, "not an amount"},
        {"9984.680", 998468, ""},               // zeros past the fen change nothing
        {"12.3000", 1230, ""},
        {"12.3001", -1, "not an amount"},
        {"１２９", 12900, ""},                  // full-width digits
        {"１，２９９．５０", 129950, ""},
        {"1，299", 129900, ""},                 // a full-width comma between groups of three
        {"12,345.50", 1234550, ""},
        {" 399\u3000", 39900, ""},              // spaces around it, ideographic too
        {"¥399", 39900, ""},                    // a yuan sign, half- or full-width, before it
        {"￥399", 39900, ""},
        {"￥ 1,299.00 元", 129900, ""},
        {"399¥", 39900, ""},
        {"cny 5", 500, ""},
        {"ＵＳＤ 5", -1, "USD"},
        {"1,5", -1, "not an amount"},           // not groups of three
        {"１,５", -1, "not an amount"},
        {"-399", -1, "not an amount"},
        {"¥-399", -1, "not an amount"},
        {"1元2", -1, "not an amount"},          // a mark inside the amount
        {"很多", -1, "not an amount"},
        {"¹²⁹", -1, "not an amount"},           // no digits a shop types for a price
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        const auto fen = FeedMapping::PriceInFen(c.text, why);
        if (c.fen < 0) {
            EXPECT_FALSE(fen);
            EXPECT_NE(why.find(c.because), std::string::npos) << why;
        } else {
            ASSERT_TRUE(fen) << why;
            EXPECT_EQ(*fen, c.fen);
        }
    }
}

// An Atom entry's own <id> names the entry: the merchant id is kept before
// or after it, and it stands in only for a product without one.
TEST(BadProducts, TheAtomIdNeverReplacesTheMerchantId) {
    const std::string rest = "<title>t</title><g:price>1</g:price><g:product_type>16</g:product_type>"
                             "<g:seller>s</g:seller><g:credit>1heart</g:credit><g:city>杭州</g:city>";
    const std::string feed = std::string(kAtom) + "<entry><id>8606875024808359</id><g:id>1031</g:id>" + rest +
                             "</entry>\n<entry><g:id>1032</g:id><id>8606875024808360</id>" + rest +
                             "</entry>\n<entry><id>77</id>" + rest + "</entry>\n</feed>\n";
    const Read read = readAll(feed);
    EXPECT_EQ(read.ids, (std::vector<std::uint64_t>{1031, 1032, 77}));
    EXPECT_TRUE(read.rejected.empty());
}

TEST(BadProducts, PlacesTheFormDoesNotKnowAreRejectedUnlessMapped) {
    TempDir dir;
    const auto mappingFile = dir.path() / "mapping.json";
    std::ofstream(mappingFile) << R"({"places": {"Zhejiang": "浙江", "Hangzhou": "杭州"}})";
    const FeedMapping mapped = FeedMapping::fromFile(mappingFile);
    const std::string header = "id,title,price,product_type,seller,credit,province,city\n";
    const struct {
        const char* row;
        bool plain;   // taken without the mapping
        bool mapped;  // taken with it
    } cases[] = {
        {"1,t,1,16,s,1heart,浙江,杭州", true, true},
        {"1,t,1,16,s,1heart,浙江,绍兴", true, true},  // the province is enough
        {"1,t,1,16,s,1heart,,日本", true, true},
        {"1,t,1,16,s,1heart,,火星", false, false},
        {"1,t,1,16,s,1heart,Zhejiang,", false, true},
        {"1,t,1,16,s,1heart,Zhejiang,Hangzhou", false, true},
        {"1,t,1,16,s,1heart,江蘇,", true, true},    // traditional characters
        {"1,t,1,16,s,1heart,,臺灣", true, true},
        {"1,t,1,16,s,1heart,,\uF963京", true, true},  // a compatibility ideograph of 北
        {"1,t,1,16,s,1heart,火星,紹興", false, false},  // folded, still no listed place
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(readAll(header + c.row + "\n").ids.size(), c.plain ? 1u : 0u);
        EXPECT_EQ(readAll(header + c.row + "\n", mapped).ids.size(), c.mapped ? 1u : 0u);
    }
}

// A shop's TSV as typed by hand: places in traditional, compatibility or
// spaced forms, prices and sales with full-width digits, thousands
// separators and spaces. Each product is imported with the list's own place
// and the number it plainly is, and the place filter finds and counts it
// there; what is no plain number is rejected naming the field, the rest kept.
TEST(BadProducts, PlacesAndNumbersAsShopsTypeThemAreFoundByPlace) {
    const struct {
        const char* province;
        const char* city;
        const char* price;
        const char* sales;
        const char* field;  // rejected for it; empty: imported as below
        const char* keptProvince = "";
        const char* keptCity = "";
        std::int64_t fen = 0;
        std::int64_t keptSales = 0;
    } cases[] = {
        {"江蘇", "南京", "1,299", "1,000", "", "江苏", "南京", 129900, 1000},
        {"江苏", "蘇州", "１２９", "１２", "", "江苏", "苏州", 12900, 12},
        {"\u3000江蘇 ", "无锡", "399元", "0", "", "江苏", "无锡", 39900, 0},
        {"廣東", "廣州", "12,345.50", " 7 ", "", "广东", "广州", 1234550, 7},
        {"", "臺灣", "￥399", "", "", "", "台湾", 39900, 0},
        {"", "台灣", "¥ 1，299.00", "3,456,789", "", "", "台湾", 129900, 3456789},
        {"", "\uF963京", "5", "1", "", "", "北京", 500, 1},
        {"浙江", "紹興", "5", "1", "", "浙江", "紹興", 500, 1},  // a city off the list is kept as written
        {"江蘇", "南京", "1,5", "1", "price"},
        {"江蘇", "南京", "abc", "1", "price"},
        {"江蘇", "南京", "-399", "1", "price"},
        {"江蘇", "南京", "100,000,000", "1", "price"},  // past the highest price
        {"江蘇", "南京", "5", "很多", "sales"},
        {"江蘇", "南京", "5", "-3", "sales"},
        {"江蘇", "南京", "5", "1,5", "sales"},
        {"江蘇", "南京", "5", "2,000,000,000,000", "sales"},  // past 2^40
        {"", "火星", "5", "1", "city"},
    };
    std::string tsv = "id\ttitle\tprice\tsales\tcid\tseller\tcredit\tprovince\tcity\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        tsv += std::to_string(i + 1) + "\tt\t" + c.price + "\t" + c.sales + "\t16\ts\t1heart\t" + c.province + "\t" +
               c.city + "\n";
    }
    std::istringstream feed(tsv);
    FeedImporter::Summary summary;
    std::vector<CatalogItem> items;
    std::map<std::uint64_t, std::string> rejected;  // id -> field
    FeedImporter::readInto(
        feed, summary, [&items](CatalogItem&& item) { items.push_back(std::move(item)); }, {}, nullptr, {}, FeedMapping(),
        [&rejected](const FeedError& bad) { rejected[std::stoull(bad.id())] = bad.field(); });

    std::map<std::string, std::set<std::uint64_t>> byPlace;
    std::map<std::uint64_t, std::string> countedUnder;  // the province, else the city
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::uint64_t id = i + 1;
        SCOPED_TRACE(std::to_string(id) + ": " + c.province + " " + c.city + " " + c.price + " " + c.sales);
        const auto item = std::find_if(items.begin(), items.end(), [&](const CatalogItem& it) { return it.id == id; });
        if (*c.field) {
            EXPECT_EQ(item, items.end());
            EXPECT_EQ(rejected[id], c.field);
            continue;
        }
        if (item == items.end()) {
            ADD_FAILURE() << "rejected for " << rejected[id];
            continue;
        }
        EXPECT_EQ(item->province, c.keptProvince);
        EXPECT_EQ(item->city, c.keptCity);
        EXPECT_EQ(item->priceFen, c.fen);
        EXPECT_EQ(item->sales, c.keptSales);
        for (const char* place : {c.keptProvince, c.keptCity}) {
            if (*place) byPlace[place].insert(id);
        }
        countedUnder[id] = *c.keptProvince ? c.keptProvince : c.keptCity;
    }
    EXPECT_EQ(summary.rejected, rejected.size());
    // A JSON Lines feed's places are kept by the list's names too.
    const CatalogItem line = ParseFeedLine(R"({"id": 1, "title": "t", "cid": "16", "price": 1, "province": "廣東", )"
                                           R"("city": "廣州", "seller": "s", "credit": "1heart", "sales": 0, "commission": 0})", 1);
    EXPECT_EQ(line.province + " " + line.city, "广东 广州");

    TempDir dir;
    CatalogWriter::write(dir.path(), items);
    const auto index = CatalogIndex::open(dir.path());
    for (const auto& [place, ids] : byPlace) {
        SCOPED_TRACE(place);
        SearchQuery q;
        q.places = {place};
        q.counts = true;
        q.size = 100;
        const SearchResult found = index->search(q);
        std::set<std::uint64_t> foundIds;
        for (const auto& item : found.items) foundIds.insert(nlohmann::json::parse(item)["id"].get<std::uint64_t>());
        EXPECT_EQ(foundIds, ids);
        std::map<std::string, std::uint64_t> expected, counted;
        for (const auto id : ids) ++expected[countedUnder[id]];
        ASSERT_TRUE(found.counts);
        for (std::size_t k = 0; k < found.counts->places.size(); ++k) {
            if (found.counts->places[k]) counted[found.counts->placeNames[k]] += found.counts->places[k];
        }
        EXPECT_EQ(counted, expected);
    }
}

// A shop's own feed has no credit column: each product is rejected naming
// the field and where the mapping gives it, and with the mapping's value
// every product is taken.
TEST(BadProducts, AFieldOnlyTheMarketplaceKnowsPointsToTheMapping) {
    const std::string tsv = "id\ttitle\tcid\tsales\tprice\tprovince\tcity\tservices\tseller\n"
                            "A1\t连衣裙 夏季\t16\t16\t2,899.00\t浙江\t杭州\toi|七天退换, co\tshop1\n"
                            "A2\t连衣裙 春季\t16\t12\t99.00\t浙江\t杭州\toi\tshop1\n";
    std::vector<std::string> reasons;
    std::istringstream feed(tsv);
    FeedImporter::Summary summary;
    FeedImporter::readInto(
        feed, summary, [](CatalogItem&&) {}, {}, nullptr, {}, FeedMapping(),
        [&reasons](const FeedError& bad) { reasons.push_back(bad.field() + ": " + bad.reason()); });
    ASSERT_EQ(reasons.size(), 2u);
    for (const auto& r : reasons) {
        EXPECT_EQ(r.rfind("credit: is missing", 0), 0u) << r;
        EXPECT_NE(r.find("\"values\""), std::string::npos) << r;
    }
    TempDir dir;
    std::ofstream(dir.path() / "mapping.json") << R"({"values": {"credit": "2crown"}})";
    EXPECT_EQ(readAll(tsv, FeedMapping::fromFile(dir.path() / "mapping.json")).ids.size(), 2u);
}

// Every value a mapping gives is checked when the mapping is read, before
// the feed.
TEST(BadProducts, AMappingIsCheckedWholeBeforeTheFeed) {
    TempDir dir;
    const std::pair<const char*, const char*> cases[] = {
        {R"({"values": {"credit": "3diamonds"}})", "\"credit\""},
        {R"({"values": {"province": "Zhejiang"}})", "\"province\""},
        {R"({"values": {"price": "9 USD"}})", "USD"},
        {R"({"values": {"services": "teleport"}})", "\"services\""},
        {R"({"values": {"url": "ftp://x"}})", "\"url\""},
        {R"({"values": {"cid": "Toys"}})", "\"cid\""},
        {R"({"places": {"Mars": "火星"}})", "火星"},
    };
    for (const auto& [text, part] : cases) {
        SCOPED_TRACE(text);
        const auto file = dir.path() / "mapping.json";
        std::ofstream(file) << text;
        try {
            FeedMapping::fromFile(file);
            ADD_FAILURE() << "accepted";
        } catch (const CatalogError& e) {
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
    std::ofstream(dir.path() / "good.json") << R"({"values": {"credit": "3diamond", "province": "Zhejiang", "sales": "１,０００"},
                                                  "places": {"Zhejiang": "浙江", "Taipei": "臺灣"}})";
    EXPECT_NO_THROW(FeedMapping::fromFile(dir.path() / "good.json"));
}

#ifndef _WIN32
namespace {

struct Ran {
    int status;
    std::string said;
};

Ran run(const std::string& arguments, const TempDir& dir) {
    const auto out = dir.path() / "said.txt";
    const int status = std::system((arguments + " > " + out.string() + " 2>&1").c_str());
    std::ifstream in(out);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// A feed of 40 products, 3 of them bad: refused past the share allowed,
// catalog unchanged; imported within it, with a report of every one.
TEST(BadProducts, TheToolRefusesOnlyPastTheShareAllowed) {
    TempDir dir;
    BuildFixtureCatalog(dir.path() / "catalog");
    const auto feed = dir.path() / "feed.csv";
    {
        std::ofstream out(feed);
        out << "id,title,price,product_type,seller,credit,city\n";
        for (int i = 1; i <= 40; ++i) {
            const char* price = i == 7 ? "45.00 USD" : i == 20 ? "abc" : "2,899.00 CNY";
            out << i << ",t," << '"' << price << '"' << ",16,s,1heart," << (i == 33 ? "火星" : "杭州") << "\n";
        }
    }
    const std::string import = std::string(QUORVEL_CATALOG_TOOL) + " import " + feed.string() + " --into " +
                               (dir.path() / "catalog").string();
    const Ran refused = run(import + " --max-rejected 5", dir);  // 7.5% are bad
    EXPECT_EQ(refused.status, 1) << refused.said;
    for (const char* part : {"line 8 (id 7), field \"price\"", "USD", "line 21 (id 20)", "line 34 (id 33), field \"city\"",
                             "3 of 40 products (7.5%)", "nothing was changed"}) {
        EXPECT_NE(refused.said.find(part), std::string::npos) << part << "\n" << refused.said;
    }
    EXPECT_EQ(CatalogIndex::open(dir.path() / "catalog")->size(), 9u);

    const auto report = dir.path() / "rejected.tsv";
    const Ran taken = run(import + " --max-rejected 10% --rejected-report " + report.string(), dir);
    EXPECT_EQ(taken.status, 0) << taken.said;
    EXPECT_NE(taken.said.find("Imported 37 items from 40 products"), std::string::npos) << taken.said;
    EXPECT_NE(taken.said.find("3 bad products were rejected"), std::string::npos) << taken.said;
    EXPECT_EQ(CatalogIndex::open(dir.path() / "catalog")->size(), 37u);
    const std::string listed = fileText(report);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 4) << listed;  // a header and the three
    EXPECT_NE(listed.find("8\t7\tprice\t"), std::string::npos) << listed;
    EXPECT_NE(listed.find("34\t33\tcity\t"), std::string::npos) << listed;
}

TEST(BadProducts, TheToolSaysWhatIsWrong) {
    TempDir dir;
    const std::string tool = QUORVEL_CATALOG_TOOL;
    const std::string into = " --into " + (dir.path() / "c").string();
    const struct {
        std::string arguments;
        int status;
        const char* says;
    } cases[] = {
        {"", 2, "no command given"},
        {" imprt feed.jsonl", 2, "unknown command \"imprt\""},
        {" import", 2, "import needs a FEED"},
        {" import feed.jsonl --into", 2, "--into needs a value"},
        {" import feed.jsonl --mapping", 2, "--mapping needs a value"},
        {" import feed.jsonl --max-rejected 150" + into, 2, "--max-rejected takes a percentage"},
        {" sample --items 5", 2, "sample needs --into"},
        {" import " + (dir.path() / "missing.jsonl").string() + into, 1, "No such file or directory"},
        {" import " + (kMerchant / "feed.csv").string() + " --mapping " + (dir.path() / "none.json").string() + into, 1,
         "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Ran ran = run(tool + c.arguments, dir);
        EXPECT_EQ(ran.status, c.status) << ran.said;
        EXPECT_NE(ran.said.find(c.says), std::string::npos) << ran.said;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "c"));  // nothing was made for a run that could not start

    const auto one = dir.path() / "one.jsonl";
    std::ofstream(one) << R"({"id": 1, "title": "t", "cid": "16", "price": 100, "city": "杭州", "seller": "s", )"
                          R"("credit": "1heart", "sales": 0, "commission": 0})"
                       << "\n";
    const Ran imported = run(tool + " import " + one.string() + into, dir);
    EXPECT_EQ(imported.status, 0) << imported.said;
    EXPECT_NE(imported.said.find("Imported 1 item from 1 line into"), std::string::npos) << imported.said;
    EXPECT_NE(imported.said.find("0 lines repeated an earlier id"), std::string::npos) << imported.said;
}

// Ctrl-C is acknowledged at once, also while the index is packed, and
// leaves neither a partial generation nor, in a new folder, a folder
// holding only the lock.
TEST(BadProducts, CtrlCAtAnyStageLeavesNothingBehind) {
    TempDir dir;
    const std::string tool = QUORVEL_CATALOG_TOOL;
    for (const char* after : {"0.3", "1.5", "3"}) {
        SCOPED_TRACE(after);
        const auto into = dir.path() / (std::string("new-") + after);
        const Ran ran = run("timeout --preserve-status -s INT " + std::string(after) + " " + tool +
                                " sample --items 200000 --into " + into.string(),
                            dir);
        if (ran.status == 0) continue;  // done before the signal: nothing to look at
        EXPECT_EQ(ran.status, 130) << ran.said;
        EXPECT_NE(ran.said.find("stopping"), std::string::npos) << ran.said;
        EXPECT_FALSE(std::filesystem::exists(into)) << ran.said;
    }
}
#endif
