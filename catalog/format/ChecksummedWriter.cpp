/*
 * Writes a file whose fixed-size header is known only at the end. The constructor truncates the
 * file and reserves headerBytes of zeros. put appends body bytes and feeds them to an XXH3 state,
 * and finish seeks back to write the header over the zeros. The checksum covers the body only, so
 * a header holding it can be written after.
 */
#include "ChecksummedWriter.h"

#include <string>
#include <utility>

#include <xxhash.h>

#include "catalog/CatalogError.h"

namespace quorvel {

ChecksummedWriter::ChecksummedWriter(std::filesystem::path file, std::size_t headerBytes)
    : m_file(std::move(file)), m_headerBytes(headerBytes), m_out(m_file, std::ios::binary | std::ios::trunc),
      m_hash(XXH3_createState(), [](XXH3_state_s* s) { XXH3_freeState(s); }) {
    if (!m_out || !m_hash) throw CatalogError("cannot write " + m_file.string());
    XXH3_64bits_reset(m_hash.get());
    const std::string placeholder(headerBytes, '\0');
    m_out.write(placeholder.data(), static_cast<std::streamsize>(placeholder.size()));
}

ChecksummedWriter::~ChecksummedWriter() = default;

void ChecksummedWriter::put(const void* data, std::size_t bytes) {
    m_out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
    XXH3_64bits_update(m_hash.get(), data, bytes);
}

// The digest can be read at any time without ending the hash, so puts may follow.
std::uint64_t ChecksummedWriter::checksum() const { return XXH3_64bits_digest(m_hash.get()); }

void ChecksummedWriter::finish(const void* header) {
    m_out.seekp(0);
    m_out.write(static_cast<const char*>(header), static_cast<std::streamsize>(m_headerBytes));
    m_out.flush();
    // A failed put leaves the stream failed, so a write error from any earlier put is reported
    // here too.
    if (!m_out) throw CatalogError("cannot write " + m_file.string() + " (disk full?)");
}

}  // namespace quorvel
