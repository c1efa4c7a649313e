#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

struct XXH3_state_s;

namespace quorvel {

// A file of a header and a body whose checksum (XXH3) the header holds: the
// body is hashed as it is written, and the header written over its
// placeholder last, so a file cut short never holds a header that vouches
// for it.
class ChecksummedWriter {
public:
    // Throws CatalogError when the file cannot be made.
    ChecksummedWriter(std::filesystem::path file, std::size_t headerBytes);
    ~ChecksummedWriter();
    ChecksummedWriter(const ChecksummedWriter&) = delete;
    ChecksummedWriter& operator=(const ChecksummedWriter&) = delete;

    void put(const void* data, std::size_t bytes);
    std::uint64_t checksum() const;  // of all put so far
    // Writes the header (as wide as the placeholder) and flushes. Throws
    // CatalogError when any of the file could not be written.
    void finish(const void* header);

private:
    std::filesystem::path m_file;
    std::size_t m_headerBytes;
    std::ofstream m_out;
    std::unique_ptr<XXH3_state_s, void (*)(XXH3_state_s*)> m_hash;
};

}  // namespace quorvel
