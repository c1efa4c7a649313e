#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel {

// Counts of words, in memory up to a bound and past it in sorted runs on the
// disk, merged (equal words summed) when read back: the memory of an import
// does not grow with its number of distinct words.
class SpilledCounts {
public:
    // Distinct words held in memory before they go to a run.
    static constexpr std::size_t DefaultMemoryWords = 1 << 17;

    SpilledCounts(std::filesystem::path workFolder, std::size_t memoryWords = DefaultMemoryWords);
    ~SpilledCounts();  // removes its runs
    SpilledCounts(const SpilledCounts&) = delete;
    SpilledCounts& operator=(const SpilledCounts&) = delete;

    void add(std::string word);  // throws CatalogError when a run cannot be written
    std::size_t runs() const { return m_runs.size(); }

    // Every word once, in byte order, with its count. Throws CatalogError.
    void forEach(const std::function<void(std::string_view word, std::uint64_t count)>& each);

private:
    void spill();

    std::filesystem::path m_folder;
    std::size_t m_memoryWords;
    std::unordered_map<std::string, std::uint64_t> m_counts;
    std::vector<std::filesystem::path> m_runs;
};

}  // namespace quorvel
