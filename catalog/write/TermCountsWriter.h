#pragma once

#include <cstdint>
#include <filesystem>

namespace quorvel {

// Counts the items of each common title or seller term (TermCounts) from
// a generation's columns, dense bitmaps and sets, all written before it.
class TermCountsWriter {
public:
    // Writes the generation's term counts file for every term of at least
    // least items. Throws CatalogError.
    static void write(const std::filesystem::path& generation, std::uint64_t items, std::uint64_t least);
};

}  // namespace quorvel
