#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel {

class MappedFile;
class TermCountsBuilder;

// The commonest terms of a catalog's index as bitmaps, one bit an item in
// document order, written beside the index at import. A term held by one
// item in sixteen or more costs about as many bytes this way as as a posting
// list, and is walked many times faster: a search for a common word reads
// a 64-bit word for 64 items instead of decoding each posting.
//   header, then for each term the end of its name (u64), the names, and
//   the bitmaps (u64[words] each), every part on an 8-byte boundary; the
//   header's checksum is the XXH3 hash of everything after it.
class DenseTerms {
public:
    static constexpr std::uint64_t Density = 16;  // a term of at least 1 item in this many gets a bitmap
    static constexpr std::size_t MaxTerms = 128;  // the densest ones, to bound the file

    // Writes the bitmaps of the index's densest terms, each counted into
    // counts when given. Throws CatalogError.
    static void write(const std::filesystem::path& index, std::uint64_t items, const std::filesystem::path& file,
                      TermCountsBuilder* counts = nullptr);

    // Throws CatalogError when the file is missing, damaged or not for items items.
    static DenseTerms open(const std::filesystem::path& file, std::uint64_t items);

    DenseTerms() = default;
    // The term's bitmap (bit i of word i / 64: document i + 1), or nothing.
    const std::uint64_t* bitmap(std::string_view term) const;
    // Every term with a bitmap, in no order.
    std::vector<std::string_view> terms() const;

private:
    std::shared_ptr<const MappedFile> m_file;
    std::unordered_map<std::string_view, const std::uint64_t*> m_bitmaps;
};

}  // namespace quorvel
