#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// Numbers as the tool says them.
std::string Grouped(std::uint64_t n);  // 1,234,567
// "1 item", "2 items": the count with the word that agrees with it.
std::string Counted(std::uint64_t n, const std::string& one, const std::string& many);
std::string ClockTime(double seconds);  // m:ss
// Bytes in the unit that suits them: "812 KiB", "12.3 MiB", "1.80 GiB".
std::string Bytes(double bytes);

}  // namespace quorvel
