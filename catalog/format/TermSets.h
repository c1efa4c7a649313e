#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "PortableSet.h"

struct roaring_bitmap_s;

namespace quorvel {

class DenseTerms;
class MappedFile;
class TermCountsBuilder;

// A bitmap of the Roaring library's, freed by it.
struct RoaringFree {
    void operator()(const roaring_bitmap_s* r) const;
};
using Roaring = std::unique_ptr<roaring_bitmap_s, RoaringFree>;

// The postings of the index's common terms that have no dense bitmap, as
// compressed bitmaps (Roaring, its portable form) of item indices, written
// beside the index at import. Xapian decodes a posting in about 16 ns; two
// such sets are intersected at a nanosecond or two an item, so a word whose
// pairs hold tens of thousands of items each is found without one posting
// decoded. Rare terms stay in the index alone: their postings are few.
//   header, the sets one after another, then for each term the end of its
//   set, the end of its name and how many items it holds (u64 each), and
//   the names; the header's checksum is
//   the XXH3 hash of everything after it.
class TermSets {
public:
    // A term held by at least one item in this many (and by Least items) gets a set.
    static constexpr std::uint64_t Rarity = 1024;
    static constexpr std::uint64_t Least = 1;

    // The least postings of a term with a set in a catalog of items items.
    static std::uint64_t leastPostings(std::uint64_t items);

    // Writes the set of every term of the index with at least from postings
    // and no bitmap in dense, and of every place id of the column file
    // columns (provinces and cities, one a place: TermPrefixes::place), both
    // of items items. Throws CatalogError.
    // Each term's set is counted into counts when given.
    static void write(const std::filesystem::path& index, const std::filesystem::path& columns, std::uint64_t items,
                      std::uint64_t from, const DenseTerms& dense, const std::filesystem::path& file,
                      TermCountsBuilder* counts = nullptr);

    // Throws CatalogError when the file is missing, damaged or not for items items.
    static TermSets open(const std::filesystem::path& file, std::uint64_t items);

    TermSets() = default;
    bool has(std::string_view term) const { return m_sets.count(term) != 0; }
    // How many items the term's set holds (0 when it has none).
    std::uint64_t count(std::string_view term) const {
        const auto it = m_sets.find(term);
        return it == m_sets.end() ? 0 : it->second.items;
    }
    std::size_t size() const { return m_sets.size(); }
    // Every term with a set (places' ids among them), in no order.
    std::vector<std::string_view> terms() const;

    // The items (item indices, in order) holding every one of all, and one
    // of anyOf's at least when it is not empty; each term has a set. These
    // throw CatalogError when a set is damaged.
    // The items holding one of some terms at least, their sets' union
    // taken once for all the walks of a search (none: no terms given).
    class AnyOf {
    public:
        AnyOf() : m_items(0) {}
        bool empty() const { return m_forms.empty(); }

    private:
        friend class TermSets;
        std::vector<std::string_view> m_forms;  // the sets' portable forms, in the mapped file
        std::uint64_t m_items;  // at most what they hold
    };
    AnyOf anyOf(const std::vector<std::string>& terms) const;

    std::vector<std::uint32_t> itemsWith(const std::vector<std::string>& all, const AnyOf& anyOf = {}) const;
    // Sets the bits of the items holding one of anyOf at least in bits (a
    // bit an item, as a dense bitmap).
    void markItemsOf(const std::vector<std::string>& anyOf, std::uint64_t* bits) const;
    // The containers of a term's set, in order (PortableSet), read in place.
    std::vector<PortableSet::Container> containersOf(const std::string& term) const;

private:
    struct Span {
        const char* data;
        std::size_t bytes;
        std::uint64_t items;  // how many it holds
    };
    const Span& spanOf(const std::string& term) const;  // throws CatalogError when it has none
    std::shared_ptr<const MappedFile> m_file;
    std::uint64_t m_items = 0;
    std::unordered_map<std::string_view, Span> m_sets;
};

}  // namespace quorvel
