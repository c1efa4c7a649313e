// The terms' sets' intersections kept once found: read back as the sets
// intersect them, first time and after, within their bound of memory; and
// the two-byte form they are kept in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CatalogFixture.h"
#include "CatalogFolder.h"
#include "KeptIntersections.h"
#include "PackedItems.h"
#include "TermPrefixes.h"
#include "TermSets.h"
#include "catalog/CatalogIndex.h"
#include "catalog/CatalogWriter.h"
#include "catalog/SampleCatalog.h"

using namespace quorvel;
using quorvel::testing::TempDir;

namespace {

using Items = std::vector<std::uint32_t>;
// How long an entry asked for is held against new ones: as served, and not at all.
const std::chrono::steady_clock::duration kHolds[] = {KeptIntersections::kHeldFor, std::chrono::steady_clock::duration::zero()};

TEST(PackedItems, ReadBackAsWrittenAcrossRunsOf65536) {
    Items spread;  // runs with many items, one, none
    std::mt19937 random(5);
    for (std::uint32_t i = 0; i < 400'000; ++i) {
        if ((i >> 16) != 2 && random() % ((i >> 16) == 4 ? 60'000 : 7) == 0) spread.push_back(i);
    }
    const Items cases[] = {{}, {0}, {65535}, {65536}, {0, 65535, 65536, 131071, 131072}, {1, 2, 3, 1u << 20},
                           {std::numeric_limits<std::uint32_t>::max()}, spread};
    for (const Items& items : cases) {
        const PackedItems packed(items);
        EXPECT_EQ(packed.items(), items) << items.size() << " items";
        EXPECT_EQ(packed.size(), items.size());
        const std::size_t runs = items.empty() ? 0 : (items.back() >> 16) + 1;
        EXPECT_EQ(packed.bytes(), 2 * items.size() + 4 * runs);
        EXPECT_EQ(PackedItems::bytesFor(items), packed.bytes());
    }
}

class KeptIntersectionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        CatalogWriter writer(s_dir->path());
        for (const CatalogItem& item : SampleCatalog::generate(6000)) writer.add(item);
        writer.finish();
        const std::string generation = CatalogIndex::currentGeneration(s_dir->path());
        s_sets = new TermSets(TermSets::open(s_dir->path() / generation / CatalogFolder::SetsFile, 6000));
    }
    static void TearDownTestSuite() {
        delete s_sets;
        delete s_dir;
    }
    static TempDir* s_dir;
    static TermSets* s_sets;
};
TempDir* KeptIntersectionsTest::s_dir = nullptr;
TermSets* KeptIntersectionsTest::s_sets = nullptr;

// Pairs of words and places: kept where the sets hold half as many again
// as they share, each read back as the sets intersect it.
TEST_F(KeptIntersectionsTest, ReadBackAsTheSetsIntersectThem) {
    const TermSets& sets = *s_sets;
    const std::string p1 = TermPrefixes::place(1), p2 = TermPrefixes::place(2);
    struct Case {
        std::vector<std::string> terms, places;
    };
    const Case cases[] = {
        {{"K瑜伽", "K伽垫"}, {}},      // a word's pairs
        {{"K瑜伽"}, {}},               // one set alone: as cheap to read as a copy, not kept
        {{"K瑜伽", "K伽垫"}, {p1, p2}},  // joined with places
        {{"K瑜伽"}, {p1}},
        {{}, {p1, p2}},  // places alone: their union, not kept
    };
    for (const auto heldFor : kHolds) {
        KeptIntersections kept(std::size_t{1} << 20, heldFor);
        std::size_t worth = 0;
        for (const Case& c : cases) {
            for (const auto& t : c.terms) ASSERT_TRUE(sets.has(t)) << t;
            const Items expected = c.places.empty() ? sets.itemsWith(c.terms) : sets.itemsWith(c.terms, sets.anyOf(c.places));
            std::uint64_t held = 0;
            for (const auto* names : {&c.terms, &c.places}) {
                for (const auto& n : *names) held += sets.count(n);
            }
            worth += static_cast<double>(held) >= KeptIntersections::kWorthFrom * static_cast<double>(expected.size());
            for (int again = 0; again < 3; ++again) EXPECT_EQ(kept.of(sets, c.terms, c.places), expected) << again;
        }
        EXPECT_EQ(kept.kept(), worth);
        EXPECT_EQ(worth, 3u);  // the first, third and fourth
    }
}

// Room for one: a second intersection is not kept while the first was
// asked for lately, and pushes it out once it was not; both read back
// as the sets intersect them throughout.
TEST_F(KeptIntersectionsTest, AnEntryAskedForLatelyIsNotPushedOut) {
    const TermSets& sets = *s_sets;
    const std::vector<std::string> first = {"K瑜伽", "K伽垫"}, second = {"K瑜伽", TermPrefixes::place(1)};
    const Items firstItems = sets.itemsWith(first), secondItems = sets.itemsWith(second);
    const auto bytesOf = [&](const std::vector<std::string>& terms) {
        KeptIntersections alone(std::size_t{1} << 20);
        alone.of(sets, terms);
        return alone.heldBytes();
    };
    const std::size_t firstBytes = bytesOf(first), secondBytes = bytesOf(second);
    ASSERT_NE(firstBytes, secondBytes);  // told apart by what is held
    const std::size_t room = std::max(firstBytes, secondBytes) + 64;  // one entry's, and a little
    ASSERT_LT(room, firstBytes + secondBytes);
    for (const auto heldFor : kHolds) {
        KeptIntersections kept(room, heldFor);
        EXPECT_EQ(kept.of(sets, first), firstItems);
        EXPECT_EQ(kept.of(sets, second), secondItems);
        EXPECT_EQ(kept.kept(), 1u);
        // Held for a minute: the first stays; held for none: the second took its place.
        EXPECT_EQ(kept.heldBytes(), heldFor > std::chrono::steady_clock::duration::zero() ? firstBytes : secondBytes);
        EXPECT_EQ(kept.of(sets, first), firstItems);
        EXPECT_EQ(kept.of(sets, second), secondItems);
    }
}

// The places' bitmaps: each as its sets mark it, kept (the same bitmap
// given again) where the places hold one item in 64 of the catalog or more,
// built again each time where fewer.
TEST_F(KeptIntersectionsTest, PlacesBitmapsAreTheirSetsMarked) {
    const TermSets& sets = *s_sets;
    constexpr std::size_t kItems = 6000;
    std::vector<std::string> rare;  // a place with a set and few items
    for (std::uint16_t id = 1; id < 400 && rare.empty(); ++id) {
        const std::string p = TermPrefixes::place(id);
        if (sets.has(p) && sets.count(p) * KeptIntersections::kBitsWorthFrom < kItems) rare.push_back(p);
    }
    ASSERT_FALSE(rare.empty());
    std::vector<std::string> many = {TermPrefixes::place(1), TermPrefixes::place(2)};
    ASSERT_GE((sets.count(many[0]) + sets.count(many[1])) * KeptIntersections::kBitsWorthFrom, kItems);
    KeptIntersections kept(std::size_t{1} << 20, KeptIntersections::kHeldFor, std::size_t{1} << 20);
    for (const std::vector<std::string>* places : {&many, &rare}) {
        std::vector<std::uint64_t> marked((kItems + 63) / 64, 0);
        sets.markItemsOf(*places, marked.data());
        const KeptIntersections::Bits first = kept.bitsOf(sets, *places, kItems);
        const KeptIntersections::Bits again = kept.bitsOf(sets, *places, kItems);
        EXPECT_EQ(*first, marked);
        EXPECT_EQ(*again, marked);
        EXPECT_EQ(first == again, places == &many) << (*places)[0];
    }
    EXPECT_EQ(kept.keptBitmaps(), 1u);
    EXPECT_EQ(kept.kept(), 0u);  // no intersection
    // Told apart from the intersection of the same places, which is a list.
    EXPECT_EQ(kept.of(sets, {}, many), sets.itemsWith({}, sets.anyOf(many)));
}

}  // namespace
