/*
 * Formats numbers for the tool's messages: thousands grouping, singular or plural counts, rounded
 * minutes and seconds, and binary byte sizes.
 */
#include "ToolText.h"

#include <cstdio>

namespace quorvel {

std::string Grouped(std::uint64_t n) {
    std::string s = std::to_string(n);
    // Commas go in from the right every three digits: 1234567 becomes 1,234,567.
    for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
    return s;
}

std::string Counted(std::uint64_t n, const std::string& one, const std::string& many) {
    return Grouped(n) + " " + (n == 1 ? one : many);
}

std::string ClockTime(double seconds) {
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

std::string Bytes(double bytes) {
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    // The value starts in KiB and steps up to TiB at most: 1,887,436,800 bytes is 1800 MiB, which
    // becomes 1.76 GiB.
    double value = bytes / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value >= 100 || unit == 0 ? "%.0f %s" : value >= 10 ? "%.1f %s" : "%.2f %s", value,
                  units[unit]);
    return text;
}

}  // namespace quorvel
