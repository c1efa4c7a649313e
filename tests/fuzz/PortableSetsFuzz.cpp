// libFuzzer target: two sets in the Roaring library's portable form, as the
// term sets file holds them, read in place. The input is the item count
// (u32, at most 2^20), the first form's length (u16), the first form, then
// the second. Damage must be a refusal, never a crash or a read out of
// bounds; where both forms read whole, their intersection in place is the
// intersection of their plain bitmaps, in order and below the item count.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "PortableIntersection.h"
#include "PortableSet.h"

namespace {

bool marked(std::string_view form, std::uint64_t items, std::vector<std::uint64_t>& bits) {
    bits.assign((items + 63) / 64, 0);
    return quorvel::PortableSet::mark(form.data(), form.size(), items, bits.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    std::uint32_t items = 0;
    std::uint16_t firstBytes = 0;
    std::memcpy(&items, data, 4);
    std::memcpy(&firstBytes, data + 4, 2);
    items = items % ((1u << 20) + 1);
    const std::string_view rest(reinterpret_cast<const char*>(data) + 6, size - 6);
    const std::string_view first = rest.substr(0, std::min<std::size_t>(firstBytes, rest.size()));
    const std::string_view second = rest.substr(first.size());
    std::vector<std::uint32_t> both;
    const bool good = quorvel::PortableIntersection::of({{first}, {second}}, items, both);
    std::vector<std::uint32_t> either;
    (void)quorvel::PortableIntersection::of({{first, second}}, items, either);
    if (!good) return 0;
    if (!std::is_sorted(both.begin(), both.end()) || std::adjacent_find(both.begin(), both.end()) != both.end() ||
        (!both.empty() && both.back() >= items)) {
        std::abort();
    }
    std::vector<std::uint64_t> a, b;
    if (!marked(first, items, a) || !marked(second, items, b)) return 0;
    std::vector<std::uint32_t> plain;
    for (std::uint32_t i = 0; i < items; ++i) {
        if ((a[i / 64] >> (i % 64)) & (b[i / 64] >> (i % 64)) & 1) plain.push_back(i);
    }
    if (plain != both) std::abort();
    return 0;
}
