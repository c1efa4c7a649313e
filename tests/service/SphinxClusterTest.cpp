// The service on a Sphinx cluster answers as the service on its own catalog.
// A catalog (the fixture feeds' items, titles in every form a shop writes,
// and 3,000 of the sample generator's) is
// exported to 2 shards by quorvel-catalog, indexed and served by Debian's
// searchd (2 agents and a distributed head, started by scripts/sphinx-cluster),
// and quorvel-service --sphinx answers over HTTP beside the same catalog
// served directly: the same totals, pages and counts for every query.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CatalogFixture.h"
#include "ResultsService.h"
#include "SearchApi.h"
#include "catalog/FeedImporter.h"
#include "catalog/SampleCatalog.h"

extern char** environ;

namespace quorvel::testing {
namespace {

const std::string kScript = std::string(QUORVEL_SOURCE_DIR) + "/scripts/sphinx-cluster";

std::string encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c)) out += static_cast<char>(c);
        else out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

bool portFree(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return free;
}

// A head port whose agents' ports (the next two) are free too.
int freePorts() {
    std::random_device random;
    for (int tries = 0; tries < 100; ++tries) {
        const int port = 20000 + static_cast<int>(random() % 30000);
        if (portFree(port) && portFree(port + 1) && portFree(port + 2)) return port;
    }
    return -1;
}

int run(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()); }

struct Answer {
    int status = 0;
    nlohmann::json body;
};

Answer get(int port, const std::string& target) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60);
    const auto r = client.Get(target);
    if (!r) return {};
    Answer a{r->status, nlohmann::json::parse(r->body, nullptr, false)};
    if (a.body.is_object()) a.body.erase("tookMs");  // the one field that may differ
    return a;
}

class SphinxClusterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TempDir>();
        const auto catalog = s_dir->path() / "catalog";
        std::ifstream feed(FixtureFeed());
        FeedImporter::Summary summary;
        std::vector<CatalogItem> items = FeedImporter::read(feed, summary);
        // Traditional, full-width, accented and Greek titles: matched in the keyword form on both sides.
        std::ifstream keywords(std::filesystem::path(QUORVEL_FIXTURES_DIR) / "keywords.jsonl");
        for (auto& item : FeedImporter::read(keywords, summary)) items.push_back(std::move(item));
        for (auto& item : SampleCatalog::generate(3000)) items.push_back(std::move(item));
        // Characters past Sphinx's n-gram range, no-break and ideographic
        // spaces, signs, a picture, a place no list names.
        CatalogItem rare;
        rare.id = 900001;
        rare.title = "\U00030EDE\U00030EDE面 Ab\u00A0c 3-in-1 (a+b) \"q\" \u3000全\u3000角 U盘";
        rare.categoryId = "16";
        rare.priceFen = 1000;
        rare.province = "江苏";
        rare.city = "盐城";
        rare.seller = "Big Shop";
        rare.image = "https://img.example.com/1.jpg";
        rare.url = "https://www.example.com/item/900001";
        items.push_back(rare);
        CatalogWriter::write(catalog, std::move(items));
        s_index = CatalogIndex::open(catalog);
        s_direct = std::make_unique<ResultsService>(SearchApi(s_index));
        s_direct->start("127.0.0.1", 0);

        const auto exported = s_dir->path() / "export";
        ASSERT_EQ(run(std::string(QUORVEL_CATALOG_TOOL) + " export --sphinx " + exported.string() + " --catalog " +
                      catalog.string() + " --shards 2"),
                  0);
        s_searchd = freePorts();
        ASSERT_GT(s_searchd, 0);
        ASSERT_EQ(run(kScript + " start " + exported.string() + " " + (s_dir->path() / "run").string() + " --port " +
                      std::to_string(s_searchd)),
                  0)
            << "searchd did not start (is sphinxsearch installed? scripts/setup-debian)";
        startBackend();
    }
    static void TearDownTestSuite() {
        if (s_backend > 0) {
            kill(s_backend, SIGTERM);
            waitpid(s_backend, nullptr, 0);
        }
        if (s_dir) run(kScript + " stop " + (s_dir->path() / "run").string());
        s_direct.reset();
        s_index.reset();
        s_dir.reset();
    }

    // quorvel-service --sphinx on the head, once it answers.
    static void startBackend() {
        for (s_port = 0; s_port == 0 || !portFree(s_port);) s_port = freePorts();
        const std::vector<std::string> args{QUORVEL_SERVICE_TOOL, "--sphinx", "127.0.0.1:" + std::to_string(s_searchd),
                                            "--listen", "127.0.0.1:" + std::to_string(s_port)};
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&s_backend, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        for (int i = 0; i < 200 && get(s_port, "/soft/quorvel/api/search?k=").status != 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Whether the catalog found anything (so that a table of empty answers shows).
    static bool expectSame(const std::string& query) {
        const std::string target = "/soft/quorvel/api/search?" + query;
        Answer direct = get(s_direct->port(), target);
        Answer sphinx = get(s_port, target);
        // The generation an answer came from is the catalog's own; Sphinx has none to name.
        direct.body.erase("catalog");
        sphinx.body.erase("catalog");
        EXPECT_EQ(direct.status, 200) << query;
        EXPECT_EQ(sphinx.status, direct.status) << query << "\n" << sphinx.body.dump();
        EXPECT_EQ(sphinx.body, direct.body) << query;
        return direct.body.value("total", 0) > 0 && !direct.body.value("items", nlohmann::json::array()).empty();
    }

    static inline std::unique_ptr<TempDir> s_dir;
    static inline std::shared_ptr<const CatalogIndex> s_index;
    static inline std::unique_ptr<ResultsService> s_direct;
    static inline int s_searchd = -1, s_port = 0;
    static inline pid_t s_backend = -1;
};

TEST_F(SphinxClusterTest, AnswersEveryQueryAsTheCatalogDoes) {
    const std::string all = "&sp=0&ep=99999999&area=&sc=1heart&ec=5goldencrown";
    const std::vector<std::string> queries{
        // substrings inside ASCII words, any case; a word of one character
        "k=phone", "k=PHONE4", "k=iphone4" + encode("手机壳"), "k=hinkpa", "k=acbo", "k=3g", "k=t", "k=" + encode("恤"),
        // across spaces: neither a word nor a phrase crosses one; an ideographic space splits words
        "k=" + encode("邮热"), "k=" + encode("连衣裙"), "k=" + encode("衣裙"), "phrase=" + encode("包邮 热卖"),
        "phrase=" + encode("连衣 短裙"), "phrase=" + encode("连衣  短裙"), "k=" + encode("包邮\u3000热卖") + "&s=price_asc",
        // words that match nothing, signs that are query syntax to Sphinx
        "k=" + encode("裙机壳"), "k=" + encode("a\"b(c)|d-e'f\\"), "k=" + encode("-包邮"),
        // the rare item: past U+2FA1F, a no-break space inside a word, signs, ideographic spaces
        "k=" + encode("\U00030EDE面"), "k=" + encode("\U00030EDE"), "k=" + encode("b\u00A0C"), "k=" + encode("3-in-1"),
        "k=" + encode("(a+b)"), "k=" + encode("\"q\""), "phrase=" + encode(" \u3000全\u3000"), "k=" + encode("全角"),
        "k=&seller=" + encode("BIG SHOP"), "k=&pic=true&counts=true", "k=&area=" + encode("江苏") + "&counts=true",
        // the keyword form: traditional, full-width, accents, other scripts; marks on the titles' own characters
        "k=" + encode("連衣裙"), "k=" + encode("充電寶") + "&s=price_asc", "k=" + encode("ＩＰＨＯＮＥ"),
        "k=" + encode("CAFÉ"), "k=" + encode("καφές"), "k=" + encode("髮"), "k=STRASSE",
        "k=" + encode("发") + "&nk=" + encode("紅包 護理"), "k=" + encode("发") + "&nk=" + encode("\u00AD"),
        "nk=" + encode("\u00AD"), "k=" + encode("\u00AD"), "phrase=" + encode("ＳＡＬＥ！ 全场"),
        "phrase=" + encode("連衣裙 夏季"), "k=" + encode("连衣裙") + "&nk=" + encode("韓版") + "&counts=true",
        // every filter
        "k=" + encode("包邮") + "&cid=16", "k=&cid=16,1512,50008090", "k=" + encode("热卖") + "&sp=10&ep=99",
        "k=&sp=500&ep=100", "k=&sp=-5&ep=0", "k=" + encode("新款") + "&sc=3diamond&ec=2crown",
        "k=&oi=true", "k=" + encode("包邮") + "&co=true&sr=true&gu=true", "k=&area=" + encode("江苏,浙江,上海"),
        "k=&area=" + encode("美国,英国,日本"), "k=" + encode("手机") + "&area=" + encode("广东"),
        "k=" + encode("热卖") + "&nk=" + encode("包邮 新款"), "k=&nk=" + encode("包邮"), "nk=" + encode("热"),
        "k=&seller=" + encode("杭州小店"), "k=&seller=" + encode("壳王") + "&phrase=" + encode("iphone4"),
        "k=" + encode("热卖") + "&minsales=1000", "k=&minsales=4000&s=commissionNum_desc", "k=&pic=true",
        // every sort, ties broken by id, over pages
        "k=" + encode("包邮") + "&s=price_asc&page=3", "k=" + encode("包邮") + "&s=price_desc&page=2&size=50",
        "k=" + encode("新款") + "&s=credit_desc&size=100", "k=&s=commissionNum_desc&page=7&size=40" + all,
        "k=&s=commissionVolume_desc&page=2" + all,
        // deep pages: the deepest allowed, and past the matches
        "k=&page=100&size=100", "k=&page=500&size=20&s=price_asc", "k=" + encode("连衣裙") + "&page=9&size=20",
        // counts, with and without narrowing
        "k=&counts=true", "k=" + encode("包邮") + "&counts=true&s=price_asc",
        "k=&cid=16&counts=true", "k=&cid=16,30&area=" + encode("江苏,浙江,上海") + "&counts=true",
        "k=" + encode("手机") + "&sp=10&ep=50&counts=true", "k=&sp=1000&ep=1000&counts=true",
        "k=&oi=true&mall=true&counts=true&page=3", "k=phone&nk=" + encode("透明") + "&counts=true"};
    std::size_t found = 0;
    for (const auto& q : queries) found += expectSame(q) ? 1 : 0;
    EXPECT_GT(found, queries.size() * 2 / 3);
}

TEST_F(SphinxClusterTest, BadRequestsAndSuggestionsAreAnsweredClearly) {
    EXPECT_EQ(get(s_port, "/soft/quorvel/api/search?s=nonsense").status, 400);
    EXPECT_EQ(get(s_port, "/soft/quorvel/api/search?page=501&size=20").status, 400);
    const Answer suggest = get(s_port, "/soft/quorvel/api/suggest?q=" + encode("连"));
    EXPECT_EQ(suggest.status, 501);
    EXPECT_NE(suggest.body["error"]["message"].get<std::string>().find("Sphinx"), std::string::npos);
}

// A searchd that stops (the head, or one agent) makes searches and the
// health check fail with 503 and why, never a partial answer; once it is
// back, searches answer again.
TEST_F(SphinxClusterTest, StoppedSearchdAnswers503ThenRecovers) {
    const std::string runDir = (s_dir->path() / "run").string();
    const std::string query = "k=" + encode("包邮") + "&counts=true";
    for (const std::string name : {"head", "agent-1"}) {
        expectSame(query);
        const Answer up = get(s_port, "/soft/quorvel/api/health");
        EXPECT_EQ(up.status, 200) << up.body.dump();
        EXPECT_EQ(up.body["catalog"]["items"], s_index->size()) << up.body.dump();
        ASSERT_EQ(run(kScript + " stop " + runDir + " " + name), 0);
        for (const std::string& route : {"search?" + query, std::string("health")}) {
            const Answer down = get(s_port, "/soft/quorvel/api/" + route);
            EXPECT_EQ(down.status, 503) << name << " " << route << ": " << down.body.dump();
            EXPECT_NE(down.body.dump().find("search cluster"), std::string::npos) << down.body.dump();
        }
        ASSERT_EQ(run(kScript + " restart " + runDir + " " + name), 0);
        expectSame(query);
    }
}

}  // namespace
}  // namespace quorvel::testing
