#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

// One product of a merchant feed as its reader found it: the feed's own
// field names (lowered, without a namespace prefix) and their text, and the
// line it starts on, for errors.
struct FeedRecord {
    std::uint64_t line = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string problem;  // why the reader could not take the product apart, if it could not

    // The field's text; nothing when the feed does not have it.
    const std::string* find(std::string_view name) const {
        for (const auto& [n, v] : fields) {
            if (n == name) return &v;
        }
        return nullptr;
    }
};

}  // namespace quorvel
