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

}  // namespace

TEST(PortableSet, EveryKindOfContainerReadsAsTheLibraryReadsIt) {
    constexpr std::uint64_t kItems = 300'007;  // five containers, the last word cut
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
