// Sets in the Roaring library's portable form intersected in place, against
// the plain intersection of their values: every kind of container against
// every other, unions of places, lists far apart in length, the last
// container cut by the item count, and forms that do not add up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "PortableForm.h"
#include "PortableIntersection.h"

using quorvel::PortableIntersection;
using quorvel::testing::portableForm;

namespace {

using Values = std::vector<std::uint32_t>;

// Every item below items with probability one in every, and the runs
// [from, to) given.
Values randomSet(std::uint64_t items, std::uint32_t every, std::mt19937& random,
                 std::vector<std::pair<std::uint32_t, std::uint32_t>> runs = {}) {
    Values v;
    for (std::uint32_t i = 0; i < items; ++i) {
        const bool inRun = std::any_of(runs.begin(), runs.end(), [i](const auto& r) { return i >= r.first && i < r.second; });
        if (inRun || (every && random() % every == 0)) v.push_back(i);
    }
    return v;
}

Values plainIntersection(const std::vector<std::vector<Values>>& unions) {
    Values result;
    for (std::size_t u = 0; u < unions.size(); ++u) {
        Values any;
        for (const Values& v : unions[u]) {
            Values merged;
            std::set_union(any.begin(), any.end(), v.begin(), v.end(), std::back_inserter(merged));
            any = std::move(merged);
        }
        if (u == 0) {
            result = std::move(any);
            continue;
        }
        Values both;
        std::set_intersection(result.begin(), result.end(), any.begin(), any.end(), std::back_inserter(both));
        result = std::move(both);
    }
    return result;
}

Values intersected(const std::vector<std::vector<std::string>>& forms, std::uint64_t items, bool* good) {
    std::vector<PortableIntersection::Union> unions;
    for (const auto& u : forms) unions.emplace_back(u.begin(), u.end());
    Values out;
    *good = PortableIntersection::of(unions, items, out);
    return out;
}

}  // namespace

TEST(PortableIntersection, EveryKindOfContainerAgainstEveryOtherAsThePlainIntersection) {
    constexpr std::uint64_t kItems = 400'009;  // seven containers, the last one cut
    std::mt19937 random(23);
    const Values lists = randomSet(kItems, 40, random), otherLists = randomSet(kItems, 30, random);
    const Values bitmaps = randomSet(kItems, 3, random), sparse = randomSet(kItems, 5'000, random);
    const Values runs = randomSet(kItems, 0, random, {{1'000, 140'000}, {200'000, 200'300}, {399'000, 400'009}});
    const Values listsAndRuns = randomSet(kItems, 50, random, {{60'000, 70'000}, {300'000, 330'000}});
    struct Case {
        const char* name;
        std::vector<std::vector<Values>> unions;
    };
    const std::vector<Case> cases = {
        {"lists and lists", {{lists}, {otherLists}}},
        {"lists and bitmaps", {{lists}, {bitmaps}}},
        {"bitmaps and bitmaps", {{bitmaps}, {randomSet(kItems, 2, random)}}},
        {"a few and long lists, searched", {{sparse}, {lists}}},
        {"runs and lists", {{runs}, {lists}}},
        {"runs and bitmaps", {{runs}, {bitmaps}}},
        {"lists with runs and lists", {{listsAndRuns}, {otherLists}}},
        {"three terms", {{lists}, {otherLists}, {bitmaps}}},
        {"a term in some places", {{lists}, {sparse, otherLists, runs}}},
        {"places fewer than the term", {{bitmaps}, {sparse, randomSet(kItems, 900, random)}}},
        {"one term alone", {{lists}}},
        {"places alone", {{sparse, lists}}},
        {"nothing in common", {{randomSet(100'000, 7, random)}, {randomSet(kItems, 0, random, {{200'000, 300'000}})}}},
        {"an empty set", {{lists}, {Values{}}}},
        {"the last item", {{Values{0, 65'535, 65'536, kItems - 1}}, {bitmaps, Values{kItems - 1}}}},
    };
    for (const Case& c : cases) {
        for (const bool withRuns : {false, true}) {
            std::vector<std::vector<std::string>> forms;
            for (const auto& u : c.unions) {
                auto& f = forms.emplace_back();
                for (const Values& v : u) f.push_back(portableForm(v, withRuns));
            }
            bool good = false;
            EXPECT_EQ(intersected(forms, kItems, &good), plainIntersection(c.unions)) << c.name << (withRuns ? " with runs" : "");
            EXPECT_TRUE(good) << c.name;
        }
    }
}

TEST(PortableIntersection, AFormThatDoesNotAddUpIsRefused) {
    std::mt19937 random(7);
    const Values lists = randomSet(200'000, 20, random), bitmaps = randomSet(200'000, 2, random);
    for (const Values& values : {lists, bitmaps}) {
        const std::string form = portableForm(values, false), other = portableForm(lists, false);
        bool good = true;
        for (const std::size_t cut : {std::size_t{0}, std::size_t{5}, form.size() / 2, form.size() - 1}) {
            intersected({{form.substr(0, cut)}, {other}}, 200'000, &good);
            EXPECT_FALSE(good) << "cut at " << cut << " of " << form.size();
        }
        intersected({{form}, {form}}, values.back(), &good);  // its last item is past the items
        EXPECT_FALSE(good);
    }
    // A list whose values do not ascend gives no candidates out of order.
    std::string unordered = portableForm(Values{5, 9, 70'000, 70'001}, false);
    std::swap(unordered[unordered.size() - 8], unordered[unordered.size() - 6]);  // 9 before 5
    bool good = true;
    intersected({{unordered}, {portableForm(randomSet(100'000, 1, random), false)}}, 100'000, &good);
    EXPECT_FALSE(good);
}

// A set reaching past the catalog is damaged however it is read: also where
// it only thins the candidates of another, its values past the items never
// offered. A list's last value, and a bitmap's bits low in words past the
// bound (the first word past it checked alone would not see them).
TEST(PortableIntersection, ASetPastTheItemsIsRefusedWhereItOnlyThins) {
    constexpr std::uint64_t kItems = 196'608 + 100;  // the last container cut 100 items in
    const std::string candidates = portableForm({5, 196'608 + 10}, false);
    Values list = {5, 196'608 + 10, 196'608 + 4'000};
    Values bitmap = {5, 196'608 + 10};
    for (std::uint32_t w = 2; w < 1024; ++w) {
        for (std::uint32_t b = 0; b < 10; ++b) bitmap.push_back(196'608 + 64 * w + b);
    }
    for (const Values* damaged : {&list, &bitmap}) {
        bool good = true;
        intersected({{candidates}, {portableForm(*damaged, false)}}, kItems, &good);
        EXPECT_FALSE(good) << damaged->size() << " values";
        // The same set cut at its last item is read as it holds.
        const Values kept(damaged->begin(), damaged->begin() + 2);
        EXPECT_EQ(intersected({{candidates}, {portableForm(kept, false)}}, kItems, &good), (Values{5, 196'608 + 10}));
        EXPECT_TRUE(good);
    }
}
