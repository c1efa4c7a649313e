// Feed import: bad lines, duplicates, and writes that fail or are
// interrupted leaving the previous catalog in place.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <fstream>
#include <functional>
#include <sstream>

#include <algorithm>
#include <optional>
#include <random>
#include <thread>

#include "catalog/CatalogError.h"
#include "CatalogFixture.h"
#include "CatalogFolder.h"
#include "catalog/CatalogHandle.h"
#include "catalog/DataPaths.h"
#include "FileLock.h"
#include "SearchApi.h"
#include "catalog/FeedImporter.h"
#include "catalog/FeedMapping.h"
#include "catalog/FeedParser.h"
#include "ItemRecord.h"
#include "catalog/CatalogIndex.h"
#include "catalog/CatalogWriter.h"
#include "SearchRequest.h"
#include "catalog/SampleCatalog.h"

#include <nlohmann/json.hpp>

using namespace quorvel;
using quorvel::testing::BuildFixtureCatalog;
using quorvel::testing::TempDir;

namespace {

const char* kGood =
    R"({"id": 1, "title": "t", "cid": "16", "price": 100, "province": "浙江", "city": "杭州", "seller": "s", )"
    R"("credit": "1heart", "sales": 0, "commission": 0})";

// The value is JSON text, not plain text: "\"7\"" sets the string 7 while "7" would set a number,
// and an empty value removes the field instead of setting it. A value that is not valid JSON makes
// the parse here throw before any feed code runs.
std::string withField(const std::string& field, const std::string& value) {
    auto j = nlohmann::json::parse(kGood);
    if (value.empty()) j.erase(field);
    else j[field] = nlohmann::json::parse(value);
    return j.dump();
}

}  // namespace

TEST(FeedParser, BadLinesNameLineFieldAndReason) {
    // The first two cases expect an empty field name because neither line is a JSON object, so no
    // field can be blamed. The id cases refuse a missing id, 0 and the text "7". The price cases
    // refuse 1.5 and -1, while kGood's 100 is accepted. The last line holds 1 << 20 = 1,048,576
    // letters in a title that is never closed.
    const std::pair<std::string, const char*> cases[] = {
        {"{not json", ""},
        {"[1, 2]", ""},
        {withField("id", ""), "id"},
        {withField("id", "0"), "id"},
        {withField("id", "\"7\""), "id"},
        {withField("title", "\"\""), "title"},
        {withField("cid", "\"12345\""), "cid"},
        {withField("price", "1.5"), "price"},
        {withField("price", "-1"), "price"},
        {withField("credit", "\"6heart\""), "credit"},
        {withField("services", "[\"xx\"]"), "services"},
        {withField("url", "\"javascript:alert(1)\""), "url"},
        {withField("image", "\"file:///etc/passwd\""), "image"},
        {R"({"id": 1, "title": "t", "price": 1e999})", "price"},                  // a number past any range
        {R"({"id": 1, "title": ")" + std::string(1 << 20, 'a'), "title"},         // never closed: not echoed whole
    };
    for (const auto& [line, field] : cases) {
        try {
            // The result is not used: getting past this call is itself the failure.
            ParseFeedLine(line, 42);
            ADD_FAILURE() << line << ": accepted";
        } catch (const FeedError& e) {
            EXPECT_EQ(e.line(), 42u) << line;
            EXPECT_EQ(e.field(), field) << line << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("line 42"), std::string::npos);
            // With the 1,048,576-letter case, this bound shows the message leaves the bad line out
            // instead of quoting it in full.
            EXPECT_LT(std::string(e.what()).size(), 400u) << "a message as long as the line";
        }
    }
    // This is the positive control: without it, a parser that refused every line would pass the
    // loop above.
    EXPECT_EQ(ParseFeedLine(kGood, 1).title, "t");
}

// Text fields are kept as the feed wrote them, but never with a NUL (refused,
// naming line and field) nor with the controls that reorder what is shown
// (removed); bad UTF-8 is said in our words, never the JSON library's.
TEST(FeedParser, TextFieldsRefuseNulAndLoseBidirectionalControls) {
    const struct {
        std::string line;
        const char* field;
        const char* reason;
    } refused[] = {
        {withField("title", R"("a\u0000b")"), "title", "holds a NUL character"},
        {withField("seller", R"("\u0000")"), "seller", "holds a NUL character"},
        {withField("city", R"("杭\u0000州")"), "city", "holds a NUL character"},
        {withField("province", R"("\u0000")"), "province", "holds a NUL character"},
        {std::string(R"({"id": 1, "cid": "16", "title": "a)") + "\xff\xfe" + R"( b", "price": 1})", "title", "is not valid UTF-8"},
        {std::string(R"({"id": 1, "seller": ")") + "\xe6\x9d" + R"(", "title": "t"})", "seller", "is not valid UTF-8"},
        {R"({"id": 1, "title": "t",)", "title", "not valid JSON (at byte"},
    };
    // The last case is JSON cut off after the title. It expects the field "title", the last field
    // read before the break, together with the "not valid JSON (at byte" wording.
    for (const auto& c : refused) {
        try {
            ParseFeedLine(c.line, 7);
            ADD_FAILURE() << c.line << ": accepted";
        } catch (const FeedError& e) {
            EXPECT_EQ(e.field(), c.field) << e.what();
            // The line, then the feed's id where it could be read, then the field.
            EXPECT_EQ(std::string(e.what()).rfind("line 7", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::string("field \"") + c.field + "\": " + c.reason), std::string::npos) << e.what();
            // The search is case-sensitive, so our own "not valid JSON" passes. Only a lowercase
            // "json", as in the parsing library's messages, fails.
            EXPECT_EQ(std::string(e.what()).find("json"), std::string::npos) << "the library's words: " << e.what();
        }
    }
    // The Unicode bidirectional embedding, override, isolate and mark characters are removed
    // wherever they stand. The Hebrew and Chinese letters in the last pair are kept unchanged,
    // since only the controls go.
    const std::pair<std::string, std::string> stripped[] = {
        {"gnp\u202Eexe.png", "gnpexe.png"},  // right-to-left override
        {"a\u202Ab\u202Bc\u202Cd\u202De", "abcde"},
        {"\u2066x\u2067y\u2068z\u2069", "xyz"},
        {"\u200Em\u200F\u061C", "m"},
        {"שלום 包邮", "שלום 包邮"},  // right-to-left letters themselves are kept
    };
    // Each pair goes through two text fields, title and seller, built from the same kGood line.
    for (const auto& [written, kept] : stripped) {
        const CatalogItem item = ParseFeedLine(withField("title", "\"" + written + "\""), 1);
        EXPECT_EQ(item.title, kept) << written;
        EXPECT_EQ(ParseFeedLine(withField("seller", "\"" + written + "\""), 1).seller, kept) << written;
    }
    // The merchant layouts go through the same rule.
    const std::string header = "id,title,price,cid,seller,credit,city\n";
    std::istringstream nul(header + "1,a" + std::string(1, '\0') + "b,1,16,s,1heart,杭州\n");
    // One Summary serves both reads in this test. Only the items and the errors are checked, never
    // the counts.
    FeedImporter::Summary summary;
    try {
        FeedImporter::read(nul, summary);
        ADD_FAILURE() << "a NUL in a CSV title was accepted";
    } catch (const FeedError& e) {
        EXPECT_EQ(e.line(), 2u);
        EXPECT_EQ(e.field(), "title") << e.what();
        EXPECT_NE(std::string(e.what()).find("NUL"), std::string::npos) << e.what();
    }
    // The controls go in two CSV columns, title and seller, to show that the CSV path strips every
    // text field and not only the title.
    std::istringstream bidi(header + "1,gnp\u202Eexe.png,1,16,s\u2067,1heart,杭州\n");
    const auto items = FeedImporter::read(bidi, summary);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "gnpexe.png");
    EXPECT_EQ(items[0].seller, "s");
}

// The feed is id 1, a blank line, id 1 again titled "second", then id 2. summary.lines is 3, so
// the blank line is not counted. The writer keeps 2 items, with 1 replaced. Record 0 carries the
// later title, so the later copy wins.
TEST(FeedImporter, LaterDuplicateWinsAndIsCounted) {
    std::istringstream feed(std::string(kGood) + "\n\n" + withField("title", "\"second\"") + "\n" +
                            withField("id", "2") + "\n");
    TempDir dir;
    CatalogWriter writer(dir.path());
    FeedImporter::Summary summary;
    // readInto hands each parsed item to the callback, here moved straight into the writer. The
    // items are never gathered in a vector, as read() does.
    FeedImporter::readInto(feed, summary, [&writer](CatalogItem&& item) { writer.add(std::move(item)); });
    EXPECT_EQ(summary.lines, 3u);
    const CatalogWriter::Result result = writer.finish();
    EXPECT_EQ(result.items, 2u);
    EXPECT_EQ(result.replaced, 1u);
    EXPECT_EQ(nlohmann::json::parse(CatalogIndex::open(dir.path())->itemRecord(0))["title"], "second");
}

TEST(FeedImporter, StopsAtTheFirstBadLine) {
    std::istringstream feed(std::string(kGood) + "\n" + withField("price", "\"x\"") + "\n" + "{bad\n");
    FeedImporter::Summary summary;
    try {
        FeedImporter::read(feed, summary);
        FAIL() << "accepted";
    } catch (const FeedError& e) {
        EXPECT_EQ(e.line(), 2u);
        EXPECT_EQ(e.field(), "price");
    }
}

// Lines are parsed in blocks of thousands, half of each on another thread:
// the line named is still the first bad one, wherever the others are.
TEST(FeedImporter, TheFirstBadLineIsNamedWhereverItFalls) {
    // This line is 10 bytes over the limit, and it is not JSON at all.
    const std::string overlong(FeedImporter::MaxLineBytes + 10, 'x');
    // named is the line the error must give. It is the lowest of the bad lines and the overlong
    // line together, as the cases show.
    struct Case {
        std::vector<std::uint64_t> bad;  // lines made bad, in a feed of 20,000
        std::uint64_t overlongAt;        // 0: none
        std::uint64_t named;
    } cases[] = {
        {{10, 5000}, 0, 10},        // both halves of the first block
        {{5000}, 0, 5000},          // the second half only
        {{9000, 20000}, 0, 9000},   // a later block
        {{9000}, 9001, 9000},       // a bad line just before an overlong one
        {{}, 12000, 12000},
    };
    for (const auto& c : cases) {
        std::string text;
        for (std::uint64_t line = 1; line <= 20000; ++line) {
            if (line == c.overlongAt) text += overlong;
            else if (std::find(c.bad.begin(), c.bad.end(), line) != c.bad.end()) text += withField("price", "-1");
            else text += withField("id", std::to_string(line));
            text += "\n";
        }
        std::istringstream feed(text);
        FeedImporter::Summary summary;
        try {
            FeedImporter::read(feed, summary);
            ADD_FAILURE() << "accepted";
        } catch (const FeedError& e) {
            EXPECT_EQ(e.line(), c.named) << e.what();
        }
    }
}

TEST(FeedImporter, ALineOverTheLimitIsRefusedWhereItStarts) {
    std::istringstream feed(std::string(kGood) + "\n" + std::string(FeedImporter::MaxLineBytes + 10, ' ') + "x\n");
    FeedImporter::Summary summary;
    try {
        FeedImporter::read(feed, summary);
        FAIL() << "accepted";
    } catch (const FeedError& e) {
        EXPECT_EQ(e.line(), 2u);
        EXPECT_NE(std::string(e.what()).find("longer than"), std::string::npos) << e.what();
    }
}

// The progress callback sets the cancel flag once 1,000 of the 3,000 items are done. The write
// then has to throw CatalogError and leave the fixture's 9 items in place.
TEST(CatalogWriter, InterruptedWriteKeepsThePreviousCatalog) {
    TempDir dir;
    BuildFixtureCatalog(dir.path());
    std::atomic<bool> cancel{false};
    auto items = SampleCatalog::generate(3000);
    EXPECT_THROW(CatalogWriter::write(
                     dir.path(), items, [&](CatalogWriter::Phase, std::uint64_t done, std::uint64_t) { cancel = done >= 1000; }, &cancel),
                 CatalogError);
    const auto index = CatalogIndex::open(dir.path());
    EXPECT_EQ(index->size(), 9u);
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    // Exactly three entries may remain: the pointer file, the lock and one generation. A cancelled
    // write leaves no partial generation next to them.
    ASSERT_EQ(entries.size(), 3u);  // nothing half-written left behind
    // The names are sorted byte by byte, and capitals sort before lowercase letters. So CURRENT
    // and LOCK come first and "gen-…" comes third.
    EXPECT_EQ(entries[0], "CURRENT");
    EXPECT_EQ(entries[1], "LOCK");
    EXPECT_EQ(entries[2].rfind("gen-", 0), 0u);

    // This call passes no cancel flag, so the same items can now be written in full.
    CatalogWriter::write(dir.path(), items);  // a later write replaces it
    EXPECT_EQ(CatalogIndex::open(dir.path())->size(), 3000u);
}

// Items in any order, more of them than one run holds or one index chunk
// takes, repeated ids among them: the catalog is the one their last
// versions give in id order, written at once.
TEST(CatalogWriter, ItemsInAnyOrderAcrossRunsAndChunksGiveTheCatalogOfTheirLastVersions) {
    std::vector<CatalogItem> items = SampleCatalog::generate(2500);
    std::vector<CatalogItem> feed = items;
    // The fixed seed 7 gives the same order on every run, so any failure can be repeated.
    std::mt19937 shuffle(7);
    std::shuffle(feed.begin(), feed.end(), shuffle);
    // Earlier versions of some items, first: mostly in other runs than their last ones.
    for (std::size_t k = 0; k < 40; ++k) {
        // For k below 40, k * 61 runs from 0 to 2,379. These are 40 distinct indexes, all within
        // the 2,500 items. Each older copy changes its title and raises its price by 100, and is
        // put at the front, ahead of its last version.
        CatalogItem older = items[k * 61];
        older.title = "旧版 " + older.title;
        older.priceFen += 100;
        feed.insert(feed.begin() + static_cast<std::ptrdiff_t>(k), older);
    }
    TempDir streamed, whole;
    CatalogWriter::Options options;
    // With 300 items a run, the 2,540 fed items fill 9 runs. With 700 documents a chunk, the 2,500
    // items fill 4 chunks, the last holding 400.
    options.runItems = 300;
    options.chunkDocs = 700;
    CatalogWriter writer(streamed.path(), nullptr, options);
    for (auto& item : feed) writer.add(std::move(item));
    const CatalogWriter::Result result = writer.finish();
    EXPECT_EQ(result.items, 2500u);
    EXPECT_EQ(result.replaced, 40u);
    CatalogWriter::write(whole.path(), items);

    const auto a = CatalogIndex::open(streamed.path());
    const auto b = CatalogIndex::open(whole.path());
    ASSERT_EQ(a->size(), b->size());
    // The records must match one by one, in order. So the streamed write gives the same records,
    // in the same order, as writing the final items at once.
    for (std::size_t i = 0; i < a->size(); ++i) ASSERT_EQ(a->itemRecord(i), b->itemRecord(i)) << i;
    // 连衣裙, 旧版, 手机, 包
    for (const char* query : {"k=", "k=%E8%BF%9E%E8%A1%A3%E8%A3%99", "k=%E6%97%A7%E7%89%88",
                              "k=%E6%89%8B%E6%9C%BA&s=price_asc&page=2", "cid=16&counts=true",
                              "k=%E5%8C%85&co=true&s=price_desc&counts=true", "s=commissionVolume_desc&page=3"}) {
        // Each query string gets "&size=30" added, so every comparison looks at a page of up to 30
        // items, not only the totals.
        SearchQuery q = SearchRequest::parse(std::string(query) + "&size=30");
        const SearchResult x = a->search(q), y = b->search(q);
        EXPECT_EQ(x.total, y.total) << query;
        EXPECT_EQ(x.items, y.items) << query;
        EXPECT_EQ(x.counts.has_value(), y.counts.has_value()) << query;
        if (x.counts && y.counts) {
            EXPECT_EQ(x.counts->places, y.counts->places) << query;
        }
    }
}

// The index is written in batches of 2,000 documents within chunks: the
// last chunk is whole wherever the last batch and the last chunk end.
TEST(CatalogWriter, EveryDocumentIsIndexedWhereverBatchesAndChunksEnd) {
    // For {4000, 2000} the chunks end right on batch edges. {2001, 2000} leaves one document in
    // the last chunk. {4500, 1500} gives three chunks of 1,500, each ending before a batch of
    // 2,000 could be full. {1, 7} is one document in a chunk that stays far from full.
    const std::pair<std::size_t, std::size_t> cases[] = {  // items, documents a chunk
        {2000, 20000}, {4000, 2000}, {2001, 2000}, {1999, 2000}, {1, 7}, {4500, 1500}};
    for (const auto& [count, chunkDocs] : cases) {
        TempDir dir;
        CatalogWriter::Options options;
        options.chunkDocs = chunkDocs;
        CatalogWriter writer(dir.path(), nullptr, options);
        for (auto& item : SampleCatalog::generate(count)) writer.add(std::move(item));
        writer.finish();
        const auto index = CatalogIndex::open(dir.path());
        EXPECT_EQ(index->size(), count) << count << " items, chunks of " << chunkDocs;
        // Every item is in one category: their postings together hold every document.
        std::string all;
        // This builds a comma-separated list of every category code from row 1 on, with row 0 left
        // out. Searching for all of them at once must find every document.
        for (int row = 1; row < CategoryTable().size(); ++row) all += (all.empty() ? "" : ",") + std::string(CategoryTable().at(row).code);
        EXPECT_EQ(index->search(SearchRequest::parse("cid=" + all + "&size=1")).total, count) << count;
    }
}

// A writer whose finish failed cannot be finished again (it would write
// what was left of its items: nothing) nor take more items.
// The titles' words are counted in memory up to a bound, then in sorted runs
// on the disk: a feed whose every title has a word of its own gives the same
// words, counted alike, however small the bound.
TEST(CatalogWriter, SuggestionWordsPastTheMemoryBoundGoToRunsAndCountTheSame) {
    std::vector<CatalogItem> items = SampleCatalog::generate(3000);
    // The appended word depends only on the id modulo 2,000. So items whose ids share a remainder
    // share a word, while the other items each have a word of their own.
    for (auto& item : items) item.title += " SKU" + std::to_string(item.id % 2000);  // some shared by two titles
    std::string words[2];
    // The first bound is 1 << 20 = 1,048,576 words, which holds everything in memory. The second,
    // 37, pushes almost all the words into runs on disk.
    const std::size_t bounds[2] = {std::size_t{1} << 20, 37};
    for (int k = 0; k < 2; ++k) {
        TempDir dir;
        CatalogWriter::Options options;
        options.memoryWords = bounds[k];
        CatalogWriter writer(dir.path(), nullptr, options);
        for (const auto& item : items) writer.add(item);
        writer.finish();
        std::ifstream in(dir.path() / CatalogIndex::currentGeneration(dir.path()) / "words", std::ios::binary);
        words[k].assign(std::istreambuf_iterator<char>(in), {});
        // The query is lowercase while the titles say "SKU", and exactly one suggestion must come
        // back, covering one item.
        const auto suggestions = CatalogIndex::open(dir.path())->suggest("sku1999", 5);
        ASSERT_EQ(suggestions.size(), 1u) << bounds[k];
        EXPECT_EQ(suggestions[0].items, 1u);
    }
    EXPECT_EQ(words[0], words[1]);
    // The entry for sku1 records 2, the number of titles that carry that word.
    EXPECT_NE(words[0].find("\nsku1\t2\t\n"), std::string::npos);
}

TEST(CatalogWriter, AFailedFinishEndsTheWrite) {
    TempDir dir;
    BuildFixtureCatalog(dir.path());
    std::atomic<bool> cancel{false};
    CatalogWriter writer(dir.path(), &cancel);
    for (auto& item : SampleCatalog::generate(100)) writer.add(std::move(item));
    // The flag is raised after all the items were added, so only finish meets it.
    cancel = true;
    EXPECT_THROW(writer.finish(), CatalogError);
    // The flag is lowered again, so the refusals below must come from the writer having ended, not
    // from the flag.
    cancel = false;
    // Both a second finish and a further add are tried, and each must throw CatalogError saying
    // "has ended".
    for (const auto& again : std::vector<std::function<void()>>{[&] { writer.finish(); },
                                                                 [&] { writer.add(SampleCatalog::generate(1)[0]); }}) {
        try {
            again();
            ADD_FAILURE() << "the write went on";
        } catch (const CatalogError& e) {
            EXPECT_NE(std::string(e.what()).find("has ended"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(CatalogIndex::open(dir.path())->size(), 9u);
}

TEST(CatalogWriter, AnIdGivenTwiceAtOnceIsRefused) {
    TempDir dir;
    auto items = SampleCatalog::generate(20);
    // Item 3 is given twice to a single write(). This is refused, unlike the streamed duplicates
    // above, which replace the earlier copy.
    items.push_back(items[3]);
    try {
        CatalogWriter::write(dir.path(), items);
        FAIL() << "written";
    } catch (const CatalogError& e) {
        EXPECT_NE(std::string(e.what()).find("item id " + std::to_string(items[3].id) + " occurs twice"),
                  std::string::npos) << e.what();
    }
    // The folder was empty, and no pointer file appears, so a refused first write leaves no
    // catalog at all.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / CatalogFolder::CurrentFile));
}

TEST(CatalogTool, ABadFeedChangesNothing) {
    TempDir dir;
    BuildFixtureCatalog(dir.path() / "catalog");
    const auto feed = dir.path() / "feed.jsonl";
    std::ofstream(feed) << kGood << "\n" << withField("cid", "\"nope\"") << "\n";
    const std::string command = std::string(QUORVEL_CATALOG_TOOL) + " import " + feed.string() + " --into " +
                                (dir.path() / "catalog").string() + " 2> " + (dir.path() / "err.txt").string();
    const int status = std::system(command.c_str());
    EXPECT_NE(status, 0);
    std::ifstream err(dir.path() / "err.txt");
    const std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find("line 2 (id 1), field \"cid\""), std::string::npos) << message;
    EXPECT_EQ(CatalogIndex::open(dir.path() / "catalog")->size(), 9u);

    // The same feed file is rewritten with only the good line. The tool must then succeed and
    // replace the 9 fixture items with 1 item.
    std::ofstream(feed) << kGood << "\n";
    EXPECT_EQ(std::system((std::string(QUORVEL_CATALOG_TOOL) + " import " + feed.string() + " --into " +
                           (dir.path() / "catalog").string() + " > /dev/null").c_str()),
              0);
    EXPECT_EQ(CatalogIndex::open(dir.path() / "catalog")->size(), 1u);
}

#ifndef _WIN32
// What a command says and how it ends.
struct Ran {
    // This holds the exit code when the command ended normally, and -1 when it did not, for
    // instance when a signal ended it.
    int status;
    // This is standard output and standard error together, in the order they were written.
    std::string said;
};

// std::system runs the command through the shell. WEXITSTATUS is read only when WIFEXITED is true.
// Each call overwrites said.txt in the given folder.
Ran runTool(const std::string& arguments, const TempDir& dir) {
    const auto out = dir.path() / "said.txt";
    const int status = std::system((arguments + " > " + out.string() + " 2>&1").c_str());
    std::ifstream in(out);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
}

TEST(CatalogTool, AnEmptyFeedIsRefusedUnlessAskedFor) {
    TempDir dir;
    BuildFixtureCatalog(dir.path() / "catalog");
    const auto feed = dir.path() / "empty.jsonl";
    // The feed is a single blank line, so it holds no items.
    std::ofstream(feed) << "\n";
    const std::string import = std::string(QUORVEL_CATALOG_TOOL) + " import " + feed.string() + " --into " +
                               (dir.path() / "catalog").string();
    const Ran refused = runTool(import, dir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.said.find("no items"), std::string::npos) << refused.said;
    EXPECT_EQ(CatalogIndex::open(dir.path() / "catalog")->size(), 9u);
    // --allow-empty turns the refusal into a write, and the catalog left afterwards has 0 items.
    EXPECT_EQ(runTool(import + " --allow-empty", dir).status, 0);
    EXPECT_EQ(CatalogIndex::open(dir.path() / "catalog")->size(), 0u);
}

// Each command must end with status 2 and name the option it rejects. The numbers cover a minus
// sign, trailing letters, a missing port, zero, a thread count too large, a unit suffix and a
// latency too large.
TEST(CommandLines, BadNumbersAreUsageErrorsNamingTheOption) {
    TempDir dir;
    const std::pair<std::string, const char*> cases[] = {
        {std::string(QUORVEL_CATALOG_TOOL) + " sample --items -5 --into " + dir.path().string(), "--items"},
        {std::string(QUORVEL_CATALOG_TOOL) + " sample --items 12x --into " + dir.path().string(), "--items"},
        {std::string(QUORVEL_SERVICE_TOOL) + " --catalog " + dir.path().string() + " --listen 127.0.0.1:8080abc", "--listen"},
        {std::string(QUORVEL_SERVICE_TOOL) + " --catalog " + dir.path().string() + " --listen 127.0.0.1:", "--listen"},
        {std::string(QUORVEL_SERVICE_TOOL) + " --catalog " + dir.path().string() + " --threads 0", "--threads"},
        {std::string(QUORVEL_SERVICE_TOOL) + " --catalog " + dir.path().string() + " --threads 2x", "--threads"},
        {std::string(QUORVEL_SERVICE_TOOL) + " --catalog " + dir.path().string() + " --threads 5000", "--threads"},
        {std::string(QUORVEL_SERVICE_TOOL) + " --catalog " + dir.path().string() + " --cpu-latency -1", "--cpu-latency"},
        {std::string(QUORVEL_SERVICE_TOOL) + " --catalog " + dir.path().string() + " --cpu-latency 5us", "--cpu-latency"},
        {std::string(QUORVEL_SERVICE_TOOL) + " --catalog " + dir.path().string() + " --cpu-latency 3000000000", "--cpu-latency"},
    };
    for (const auto& [command, option] : cases) {
        const Ran ran = runTool(command, dir);
        EXPECT_EQ(ran.status, 2) << command << "\n" << ran.said;
        EXPECT_NE(ran.said.find(option), std::string::npos) << ran.said;
    }
}

TEST(DataPaths, TheUserCatalogIsNeverRelative) {
    const auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto home = keep("HOME"), data = keep("XDG_DATA_HOME");
    // Both variables are set at once, first to an empty string and then to a relative path. The
    // folder returned must be empty or absolute each time.
    for (const char* relative : {"", "relative/dir"}) {
        setenv("HOME", relative, 1);
        setenv("XDG_DATA_HOME", relative, 1);
        const auto dir = UserCatalogDir();
        EXPECT_TRUE(dir.empty() || dir.is_absolute()) << dir;
    }
    // With both variables unset, the same rule must hold.
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    const auto dir = UserCatalogDir();
    EXPECT_TRUE(dir.empty() || dir.is_absolute()) << dir;
    if (home) setenv("HOME", home->c_str(), 1);
    if (data) setenv("XDG_DATA_HOME", data->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}
#endif

#ifndef _WIN32
TEST(CatalogTool, CtrlCLeavesThePreviousCatalog) {
    TempDir dir;
    BuildFixtureCatalog(dir.path() / "catalog");
    // SIGINT while the tool writes a large catalog over the fixture one.
    const std::string command = "timeout --preserve-status -s INT 0.7 " + std::string(QUORVEL_CATALOG_TOOL) +
                                " sample --items 150000 --into " + (dir.path() / "catalog").string() +
                                " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // 130 is 128 plus SIGINT's number 2, so this is the status expected from a tool that stopped
    // after Ctrl-C.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(CatalogIndex::open(dir.path() / "catalog")->size(), 9u);
    // No file with the .partial extension may remain in the catalog folder.
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "catalog")) {
        EXPECT_NE(e.path().extension(), ".partial") << e.path();
    }
}

// A second Ctrl-C a second later ends the tool at once, wherever it is:
// the previous catalog stays, and the next import clears what was left.
TEST(CatalogTool, CtrlCTwiceStopsAtOnceAndTheNextImportClearsUp) {
    TempDir dir;
    BuildFixtureCatalog(dir.path() / "catalog");
    const std::string tool = QUORVEL_CATALOG_TOOL;
    const std::string into = " --into " + (dir.path() / "catalog").string() + " > /dev/null 2>&1";
    // The shell starts the tool in the background and sends SIGINT 0.7 seconds later, then again
    // 1.2 seconds after that. It waits for the tool and writes its exit status to a file. The
    // outer std::system then reports only the shell's last command, the echo.
    const std::string twice = "sh -c '" + tool + " sample --items 400000" + into +
                              " & p=$!; sleep 0.7; kill -INT $p; sleep 1.2; kill -INT $p; wait $p; echo $? > " +
                              (dir.path() / "status").string() + "'";
    ASSERT_EQ(std::system(twice.c_str()), 0);
    int status = -1;
    std::ifstream(dir.path() / "status") >> status;
    // Both values are accepted: the status the tool returns itself after Ctrl-C, and the status
    // the shell gives a process that SIGINT ended.
    EXPECT_TRUE(status == 130 || status == 128 + SIGINT) << status;
    EXPECT_EQ(CatalogIndex::open(dir.path() / "catalog")->size(), 9u);
    // A 50-item import after the interrupted one must succeed, and the loop below then finds no
    // .partial file left over.
    ASSERT_EQ(std::system((tool + " sample --items 50" + into).c_str()), 0);
    EXPECT_EQ(CatalogIndex::open(dir.path() / "catalog")->size(), 50u);
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "catalog")) {
        EXPECT_NE(e.path().extension(), ".partial") << e.path();
    }
}
#endif

TEST(CatalogWriter, ASecondImportIntoTheFolderIsRefused) {
    TempDir dir;
    BuildFixtureCatalog(dir.path());
    // Holding the folder's lock file exclusively stands for an import running in another process.
    const auto running = FileLock::tryLock(dir.path() / CatalogFolder::LockFile, FileLock::Mode::Exclusive, true);
    ASSERT_TRUE(running);  // stands for an import in another process
    try {
        CatalogWriter::write(dir.path(), SampleCatalog::generate(10));
        FAIL() << "a second import ran";
    } catch (const CatalogError& e) {
        EXPECT_NE(std::string(e.what()).find("another import"), std::string::npos) << e.what();
    }
    EXPECT_EQ(CatalogIndex::open(dir.path())->size(), 9u);
}

#ifndef _WIN32
TEST(CatalogTool, TwoImportsAtOnceLeaveAValidCatalog) {
    TempDir dir;
    for (int round = 0; round < 5; ++round) {
        // Both imports in a round write the same count, 2000 + round, so the count is the same
        // whichever one finishes last.
        const std::string tool = std::string(QUORVEL_CATALOG_TOOL) + " sample --items " + std::to_string(2000 + round) +
                                 " --into " + (dir.path() / "catalog").string();
        // Two subshells run the tool at the same time, each writing its output and its exit status
        // to its own files. The final wait holds the shell until both have ended.
        const std::string both = "(" + tool + " > " + (dir.path() / "a.txt").string() + " 2>&1; echo $? > " +
                                 (dir.path() / "a.status").string() + ") & (" + tool + " > " +
                                 (dir.path() / "b.txt").string() + " 2>&1; echo $? > " +
                                 (dir.path() / "b.status").string() + "); wait";
        ASSERT_EQ(std::system(both.c_str()), 0);
        int succeeded = 0;
        for (const char* who : {"a", "b"}) {
            std::ifstream status(dir.path() / (std::string(who) + ".status"));
            int code = -1;
            status >> code;
            std::ifstream out(dir.path() / (std::string(who) + ".txt"));
            const std::string said((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
            // Each import that failed must have said "another import". At least one of the two
            // must succeed.
            if (code == 0) ++succeeded;
            else EXPECT_NE(said.find("another import"), std::string::npos) << said;
        }
        EXPECT_GE(succeeded, 1);
        EXPECT_EQ(CatalogIndex::open(dir.path() / "catalog")->size(), 2000u + static_cast<unsigned>(round));
    }
}
#endif

// Searches from threads that open their readers only now, as a service's
// workers do, while imports replace the catalog under them.
TEST(CatalogWriter, ARunningServiceAnswersThroughImports) {
    TempDir dir;
    BuildFixtureCatalog(dir.path());
    const SearchApi api(CatalogHandle::openInBackground(dir.path()));
    // The search runs on a new thread, joined before returning, and any exception it throws is
    // kept as text. The total returned is 0 when no answer came back.
    const auto searchOnAFreshThread = [&api] {
        std::string answer, failure;
        std::thread([&] {
            try {
                answer = api("k=&size=1");
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }).join();
        EXPECT_EQ(failure, "");
        return answer.empty() ? 0 : nlohmann::json::parse(answer)["total"].get<int>();
    };
    EXPECT_EQ(searchOnAFreshThread(), 9);
    for (int import = 1; import <= 3; ++import) {
        CatalogWriter::write(dir.path(), SampleCatalog::generate(100 * static_cast<std::size_t>(import)));
        const int total = searchOnAFreshThread();  // the old catalog or the new, never an error
        // Right after an import, the handle may still serve the catalog before it. So 9, the
        // previous total or the new total are all accepted.
        EXPECT_TRUE(total == 100 * import || total == 100 * (import - 1) || total == 9) << total;
    }
    // After two follow intervals, one search is spent first, and only the next one must see the
    // 300 items of the last import.
    std::this_thread::sleep_for(CatalogHandle::FollowInterval * 2);
    searchOnAFreshThread();
    EXPECT_EQ(searchOnAFreshThread(), 300);
}

namespace {

// QUORVEL_FIXTURES_DIR is a macro that gives the fixtures folder these merchant feeds are read
// from.
const std::filesystem::path kMerchant = std::filesystem::path(QUORVEL_FIXTURES_DIR) / "merchant";

// Every item read is turned into its ItemRecord text, so the layouts are compared by the records
// they would store. The default mapping is an empty FeedMapping.
std::vector<std::string> recordsOf(std::istream& feed, FeedImporter::Summary& summary, const FeedMapping& mapping = {}) {
    std::vector<std::string> out;
    for (const auto& item : FeedImporter::read(feed, summary, {}, nullptr, {}, mapping)) out.push_back(ItemRecord(item));
    return out;
}

}  // namespace

// The same three products (one out of stock) as a tab- and a comma-separated
// file, RSS and Atom: each gives the items of the JSON Lines feed.
TEST(MerchantFeeds, EachLayoutImportsAsItsJsonLinesEquivalent) {
    const FeedMapping mapping = FeedMapping::fromFile(kMerchant / "mapping.json");
    std::ifstream jsonl(kMerchant / "feed.jsonl", std::ios::binary);
    FeedImporter::Summary own;
    // The JSON Lines feed is read without a mapping and gives 2 items, the in-stock ones of the
    // three products.
    const auto expected = recordsOf(jsonl, own);
    ASSERT_EQ(expected.size(), 2u);
    const std::pair<const char*, FeedImporter::Layout> feeds[] = {{"feed.tsv", FeedImporter::Layout::Tsv},
                                                                  {"feed.csv", FeedImporter::Layout::Csv},
                                                                  {"feed.rss", FeedImporter::Layout::Xml},
                                                                  {"feed.atom", FeedImporter::Layout::Xml}};
    for (const auto& [name, layout] : feeds) {
        SCOPED_TRACE(name);
        std::ifstream feed(kMerchant / name, std::ios::binary);
        // detect is called on the same stream that is read next. The read must still yield both
        // items, as the next check expects.
        EXPECT_EQ(FeedImporter::detect(feed), layout);
        FeedImporter::Summary summary;
        EXPECT_EQ(recordsOf(feed, summary, mapping), expected);
        // Each layout must count 2 lines and 1 product out of stock in its summary.
        EXPECT_EQ(summary.lines, 2u);
        EXPECT_EQ(summary.outOfStock, 1u);
    }
}

TEST(MerchantFeeds, ABadProductIsNamedByItsLineAndTheFeedsField) {
    const FeedMapping mapping = FeedMapping::fromFile(kMerchant / "mapping.json");
    const std::string header = "id,title,price,product_type,brand\n";
    const std::string rss = "<?xml version=\"1.0\"?>\n<rss xmlns:g=\"http://base.google.com/ns/1.0\"><channel>\n";
    const struct {
        std::string feed;
        std::uint64_t line;
        const char* field;
    } cases[] = {
        {"id\ttitle\tprice\tproduct_type\tbrand\n1\tt\t9.90 CNY\t16\ts\n2\tt\tabc\t16\ts\n", 3, "price"},
        {header + "1,\"a\nb\",1 CNY,Toys,s\n", 2, "product_type"},            // not mapped; the row began on line 2
        {header + "1,t,12.30 USD,16,s\n", 2, "price"},                        // not yuan
        {header + "1,t,1,16\n", 2, "brand"},                                   // the seller's field is empty
        {header + "1,t,1,16,s,extra\n", 2, ""},                                // more fields than the header
        {header + "1,\"t\"x,1,16,s\n", 2, ""},                                 // a stray quote
        {header + ",t,1,16,s\n", 2, "id"},
        {header + "1,t\xAD,1,16,s\n", 2, "title"},                           // not UTF-8
        {rss + "<item><g:id>1</g:id>\n<g:price>1 CNY</g:price><g:product_type>16</g:product_type>"
               "<g:brand>s</g:brand></item>\n", 3, "title"},                   // the item's own line
        {rss + "<item><g:id>1</g:id>\n<title>t</item>\n", 4, ""},              // malformed XML
        {"<?xml version=\"1.0\"?>\n<html><body/></html>\n", 2, ""},           // neither RSS nor Atom
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feed);
        std::istringstream feed(c.feed);
        FeedImporter::Summary summary;
        try {
            recordsOf(feed, summary, mapping);
            ADD_FAILURE() << "accepted";
        } catch (const FeedError& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_EQ(e.field(), c.field) << e.what();
        }
    }
}

TEST(MerchantFeeds, AnXmlTextPastTheReadersLimitIsNamedAsSuch) {
    const std::string feed = "<?xml version=\"1.0\"?>\n<rss xmlns:g=\"http://base.google.com/ns/1.0\"><channel>\n"
                             "<item><g:id>1</g:id>\n<g:price>1 CNY</g:price><g:product_type>16</g:product_type>"
                             "<g:brand>s</g:brand><title>" + std::string(11'000'000, 'a') + "</title></item></channel></rss>\n";
    std::istringstream in(feed);
    FeedImporter::Summary summary;
    try {
        recordsOf(in, summary, FeedMapping::fromFile(kMerchant / "mapping.json"));
        ADD_FAILURE() << "accepted";
    } catch (const FeedError& e) {
        EXPECT_EQ(e.line(), 3u) << e.what();
        EXPECT_EQ(e.field(), "title") << e.what();
        EXPECT_NE(std::string(e.what()).find("holds more text than an XML feed's field may"), std::string::npos) << e.what();
    }
}

TEST(MerchantFeeds, TextIdsGiveStableDistinctIds) {
    // The feed uses cid as its own name for the category column. Since this CSV is read with no
    // mapping, that name is read as it stands.
    const std::string feed = "id,title,price,cid,seller,credit,city\n"  // the feed's own name for the category
                             "SKU-1,a,1,16,s,1heart,杭州\nSKU-2,b,1,16,s,1heart,杭州\n";
    std::vector<std::uint64_t> ids[2];
    for (auto& run : ids) {
        std::istringstream in(feed);
        FeedImporter::Summary summary;
        // The feed is read twice. Both reads must give the same ids, distinct from each other.
        for (const auto& item : FeedImporter::read(in, summary)) run.push_back(item.id);
    }
    ASSERT_EQ(ids[0].size(), 2u);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_NE(ids[0][0], ids[0][1]);
    // Each id must lie in 1 to 2^53 - 1, the range of integers a double holds exactly.
    for (const auto id : ids[0]) EXPECT_TRUE(id >= 1 && id < (std::uint64_t{1} << 53)) << id;
    // Digits are a number however typed.
    const std::pair<const char*, std::uint64_t> numbers[] = {{"123", 123}, {"１２３", 123}, {" ０７ ", 7}, {"1２3", 123}};
    for (const auto& [typed, number] : numbers) EXPECT_EQ(FeedMapping::ItemId(typed), number) << typed;
    // This 16-digit full-width id is only checked to give the same id twice. Its value is never
    // checked.
    EXPECT_EQ(FeedMapping::ItemId("１２３４５６７８９０１２３４５６"), FeedMapping::ItemId("１２３４５６７８９０１２３４５６"));
}

TEST(MerchantFeeds, AMappingFileThatCannotBeUsedIsNamed) {
    TempDir dir;
    const std::pair<const char*, const char*> cases[] = {
        {"{", "not valid JSON"},
        {R"({"field": {}})", "\"field\" is not one of"},
        {R"({"fields": {"colour": "x"}})", "\"colour\" is not a field"},
        {R"({"categories": {"Toys": "99999"}})", "\"99999\" is not a known category id"},
        {R"({"values": {"credit": 3}})", "must be text"},
    };
    // Each mapping file must be refused with a CatalogError whose message holds the file's path
    // and the part that is wrong.
    for (const auto& [text, part] : cases) {
        const auto file = dir.path() / "mapping.json";
        std::ofstream(file) << text;
        try {
            FeedMapping::fromFile(file);
            ADD_FAILURE() << text << ": accepted";
        } catch (const CatalogError& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
}

TEST(CatalogTool, ImportsAMerchantFeedThroughAMapping) {
    TempDir dir;
    const std::string tool = QUORVEL_CATALOG_TOOL;
    // The CSV holds three products, and the output must say that 1 was left out for being out of
    // stock and that 2 items were imported.
    const Ran ran = runTool(tool + " import " + (kMerchant / "feed.csv").string() + " --mapping " +
                                (kMerchant / "mapping.json").string() + " --into " + (dir.path() / "c").string(),
                            dir);
    ASSERT_EQ(ran.status, 0) << ran.said;
    EXPECT_NE(ran.said.find("1 product out of stock was left out"), std::string::npos) << ran.said;
    EXPECT_NE(ran.said.find("Imported 2 items from 3 products"), std::string::npos) << ran.said;
    const auto index = CatalogIndex::open(dir.path() / "c");
    EXPECT_EQ(index->size(), 2u);
    // Forcing the XML layout onto the CSV file must end with status 1 and the words "not valid
    // XML".
    const Ran wrong = runTool(tool + " import " + (kMerchant / "feed.csv").string() + " --format xml --into " +
                                  (dir.path() / "c").string(), dir);
    EXPECT_EQ(wrong.status, 1) << wrong.said;
    EXPECT_NE(wrong.said.find("not valid XML"), std::string::npos) << wrong.said;
}
