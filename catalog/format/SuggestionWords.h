#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SpilledCounts.h"

namespace quorvel {

class MappedFile;

// The words of a catalog's titles (lowered, as the keyword splits them),
// each with the number of titles holding it: what suggestions are drawn
// from. Written beside the index, one "word TAB count" line each, sorted.
class SuggestionWords {
public:
    // Counts the titles' words; past a bound of distinct words in memory
    // they go to sorted runs in workFolder (SpilledCounts).
    class Builder {
    public:
        explicit Builder(const std::filesystem::path& workFolder, std::size_t memoryWords = SpilledCounts::DefaultMemoryWords)
            : m_counts(workFolder, memoryWords) {}
        void addTitle(std::string_view title);
        void write(const std::filesystem::path& file);  // throws CatalogError

    private:
        SpilledCounts m_counts;
    };

    struct Entry {
        std::string_view word;
        std::uint64_t titles;
    };

    // Throws CatalogError when the file is missing or damaged.
    static SuggestionWords open(const std::filesystem::path& file);

    // Words that start with or contain text (lowered), the most common first
    // (ties: those starting with it, then in order), at most limit.
    std::vector<Entry> matching(std::string_view text, std::size_t limit) const;

private:
    std::shared_ptr<const MappedFile> m_file;
    std::vector<Entry> m_entries;  // sorted by word
};

}  // namespace quorvel
