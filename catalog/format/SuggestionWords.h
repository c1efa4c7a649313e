#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SpilledCounts.h"

namespace quorvel {

class MappedFile;

// The words of a catalog's titles (in their KeywordForm, as the keyword splits them),
// each with the number of titles holding it and, for a word of Han
// characters, its readings (HanReadings): what suggestions are drawn from.
// Written beside the index, one "word TAB count TAB readings" line each,
// sorted.
class SuggestionWords {
public:
    // Counts the titles' words; past a bound of distinct words in memory
    // they go to sorted runs in workFolder (SpilledCounts).
    class Builder {
    public:
        explicit Builder(const std::filesystem::path& workFolder, std::size_t memoryWords = SpilledCounts::DefaultMemoryWords)
            : m_counts(workFolder, memoryWords) {}
        void addTitleForm(std::string_view titleForm);  // KeywordForm::of(title)
        void write(const std::filesystem::path& file);  // throws CatalogError

    private:
        SpilledCounts m_counts;
    };

    struct Entry {
        std::string_view word;
        std::uint64_t titles;
        std::string_view readings;  // empty: not all Han characters
    };

    // Throws CatalogError when the file is missing or damaged.
    static SuggestionWords open(const std::filesystem::path& file);

    // Words that start with or contain text (in its form), and words whose
    // readings it spells when it is pinyin (two letters or more, a..z:
    // HanReadings::spells), the most common first (ties: those starting with
    // it or spelled by it, then in order), at most limit.
    std::vector<Entry> matching(std::string_view text, std::size_t limit) const;
    // The words of at least least titles that wanted accepts, the most
    // common first, at most limit.
    std::vector<Entry> commonest(std::uint64_t least, std::size_t limit, const std::function<bool(std::string_view)>& wanted) const;

private:
    std::shared_ptr<const MappedFile> m_file;
    std::vector<Entry> m_entries;  // sorted by word
    // For each letter a..z, the entries a reading of whose first character starts with it.
    std::array<std::vector<std::uint32_t>, 26> m_byInitial;
};

}  // namespace quorvel
