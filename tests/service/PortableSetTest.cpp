// Sets in the Roaring library's portable form, read in place into a plain
// bitmap, against the library's own reading: each kind of container, the
// last word cut by the item count, and forms that do not add up.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PortableForm.h"
#include "PortableSet.h"

using quorvel::PortableSet;
using quorvel::testing::portableForm;

namespace {

std::vector<std::uint32_t> marked(const std::string& form, std::uint64_t items, bool* good) {
    std::vector<std::uint64_t> bits((items + 63) / 64, 0);
    *good = PortableSet::mark(form.data(), form.size(), items, bits.data());
    std::vector<std::uint32_t> out;
    for (std::uint64_t i = 0; i < items; ++i) {
        if ((bits[i / 64] >> (i % 64)) & 1) out.push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

constexpr std::uint64_t kItems = 300'007;  // five containers, the last word cut

// Sets whose containers are lists, bitmaps, and runs (crossing containers,
// runs of one sharing words, a list among them).
struct SetsOfEveryKind {
    std::vector<std::uint32_t> lists, bitmaps, runs;
};
SetsOfEveryKind setsOfEveryKind() {
    SetsOfEveryKind s;
    for (std::uint32_t i = 5; i < kItems; i += 97) s.lists.push_back(i);
    for (std::uint32_t i = 0; i < kItems; i += 3) s.bitmaps.push_back(i);
    for (std::uint32_t i = 1'000; i < 140'000; ++i) s.runs.push_back(i);
    for (std::uint32_t i = 0; i < 5'000; ++i) s.runs.push_back(200'000 + 7 * i);
    for (std::uint32_t i = 0; i < 64; ++i) s.runs.push_back(262'100 + 2 * i);
    return s;
}

}  // namespace

TEST(PortableSet, EveryKindOfContainerReadsAsTheLibraryReadsIt) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> values;
    };
    std::vector<Case> cases = {{"empty", {}}, {"one item", {70'000}}, {"lists", {}}, {"bitmaps", {}},
                               {"runs", {}}, {"up to the last item", {}}};
    for (std::uint32_t i = 0; i < kItems; i += 97) cases[2].values.push_back(i);
    for (std::uint32_t i = 0; i < kItems; i += 3) cases[3].values.push_back(i);
    for (std::uint32_t i = 1'000; i < 140'000; ++i) cases[4].values.push_back(i);  // runs crossing containers
    for (std::uint32_t i = 0; i < 5'000; ++i) cases[4].values.push_back(200'000 + 7 * i);
    for (std::uint32_t i = 262'100; i < kItems; ++i) cases[5].values.push_back(i);
    for (const Case& c : cases) {
        for (const bool runs : {false, true}) {
            bool good = false;
            EXPECT_EQ(marked(portableForm(c.values, runs), kItems, &good), c.values) << c.name << (runs ? " with runs" : "");
            EXPECT_TRUE(good) << c.name;
        }
    }
}

// A set walked a word at a time, container by container, over stretches of
// the catalog (as a split search walks it): every item of the stretch once,
// each word in order, none visited that holds no item or lies outside it.
TEST(PortableSet, EveryKindOfContainerWalkedAWordAtATime) {
    const auto [lists, bitmaps, runs] = setsOfEveryKind();
    const std::pair<std::uint64_t, std::uint64_t> stretches[] = {
        {0, kItems}, {1'000, 140'000}, {65'536, 131'072}, {70'001, 70'002}, {139'990, 200'010}, {262'105, kItems}, {64, 128}};
    for (const auto* values : {&lists, &bitmaps, &runs}) {
        for (const bool withRuns : {false, true}) {
            const std::string form = portableForm(*values, withRuns);
            std::vector<PortableSet::Container> containers;
            ASSERT_TRUE(PortableSet::containers(form.data(), form.size(), kItems, containers));
            for (const auto& stretch : stretches) {
                const std::uint64_t first = stretch.first, last = stretch.second;
                std::vector<std::uint32_t> walked, expected;
                std::uint64_t lastWord = 0;
                bool any = false;
                for (const auto& c : containers) {
                    c.forEachWord(first, last, [&](std::uint64_t w, std::uint64_t bits) {
                        EXPECT_TRUE(!any || w > lastWord) << "words out of order";
                        EXPECT_NE(bits, 0u);
                        EXPECT_TRUE(w * 64 < last && w * 64 + 64 > first) << "word " << w << " outside the stretch";
                        any = true;
                        lastWord = w;
                        for (; bits; bits &= bits - 1) {
                            const std::uint64_t i = w * 64 + static_cast<std::uint64_t>(__builtin_ctzll(bits));
                            if (i >= first && i < last) walked.push_back(static_cast<std::uint32_t>(i));
                        }
                    });
                }
                for (const std::uint32_t v : *values) {
                    if (v >= first && v < last) expected.push_back(v);
                }
                EXPECT_EQ(walked, expected) << values->size() << " values, " << first << " to " << last
                                            << (withRuns ? ", runs" : "");
            }
        }
    }
}

// Each item asked of its container, as an update's masked items are: held
// exactly when the set holds it, at a list's and a run's first and last
// value and either side of them.
TEST(PortableSet, EveryKindOfContainerTellsTheItemsItHolds) {
    const auto [lists, bitmaps, runs] = setsOfEveryKind();
    for (const auto* values : {&lists, &bitmaps, &runs}) {
        for (const bool withRuns : {false, true}) {
            const std::string form = portableForm(*values, withRuns);
            std::vector<PortableSet::Container> containers;
            ASSERT_TRUE(PortableSet::containers(form.data(), form.size(), kItems, containers));
            std::vector<bool> held(kItems, false);
            for (const std::uint32_t v : *values) held[v] = true;
            std::size_t at = 0;
            for (std::uint64_t i = 0; i < kItems; ++i) {
                while (at < containers.size() && containers[at].base + 65'536 <= i) ++at;
                const bool holds = at < containers.size() && containers[at].base <= i &&
                                   containers[at].holds(static_cast<std::uint32_t>(i - containers[at].base));
                ASSERT_EQ(holds, held[i]) << "item " << i << " of " << values->size() << " values" << (withRuns ? ", runs" : "");
            }
        }
    }
}

TEST(PortableSet, AFormThatDoesNotAddUpIsRefused) {
    std::vector<std::uint32_t> lists, dense, runs;
    for (std::uint32_t i = 0; i < 100'000; i += 50) lists.push_back(i);
    for (std::uint32_t i = 0; i < 100'000; i += 2) dense.push_back(i);
    for (std::uint32_t i = 10; i < 90'000; ++i) runs.push_back(i);
    for (const auto& [values, withRuns] : {std::pair{lists, false}, std::pair{dense, false}, std::pair{runs, true}}) {
        const std::string form = portableForm(values, withRuns);
        bool good = true;
        for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, form.size() / 2, form.size() - 1}) {
            marked(form.substr(0, cut), 100'000, &good);
            EXPECT_FALSE(good) << "cut at " << cut << " of " << form.size();
        }
        marked(form, values.back(), &good);  // its last item is past the items
        EXPECT_FALSE(good);
        std::string cookie = form;
        cookie[0] ^= 0x40;
        marked(cookie, 100'000, &good);
        EXPECT_FALSE(good);
    }
}
