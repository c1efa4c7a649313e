#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace quorvel {

// Writes a catalog as Sphinx's indexer reads it (tsvpipe), in shards: the
// catalog's item i goes to shard i mod N, one file each (shard-K.tsv). A
// line holds the document id (the item's id), the title as SphinxText writes
// it, the attributes every filter, sort and count needs, and the item's JSON
// record as the search API sends it. Each file is written beside its final
// name and renamed once complete.
class SphinxExport {
public:
    // A source's lines of sphinx.conf that read these files (their columns, in order).
    static constexpr std::string_view SourceSettings =
        "tsvpipe_field = title\n"
        "tsvpipe_attr_uint = category\n"
        "tsvpipe_attr_bigint = price\n"
        "tsvpipe_attr_uint = credit\n"
        "tsvpipe_attr_bigint = sales\n"
        "tsvpipe_attr_bigint = commission\n"
        "tsvpipe_attr_uint = services\n"
        "tsvpipe_attr_uint = picture\n"
        "tsvpipe_attr_multi_64 = places\n"
        "tsvpipe_attr_uint = count_place\n"
        "tsvpipe_attr_string = count_place_name\n"
        "tsvpipe_attr_bigint = seller_key\n"
        "tsvpipe_attr_string = record\n";

    struct Result {
        std::uint64_t items = 0;
        std::vector<std::filesystem::path> files;
    };
    using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

    // Throws CatalogError when the catalog cannot be read, std::runtime_error
    // when a file cannot be written; stops (and removes what it wrote) once
    // stop is set.
    static Result write(const std::filesystem::path& catalog, const std::filesystem::path& outDir, unsigned shards,
                        const Progress& progress = {}, const std::atomic<bool>* stop = nullptr);
};

}  // namespace quorvel
