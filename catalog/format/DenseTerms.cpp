/*
 * Builds and opens a file of bitmaps for the densest terms of a Xapian index. write keeps the
 * terms held by at least one item in Density, the MaxTerms most frequent of them, and streams name
 * ends, padded names and one bitmap per term through ChecksummedWriter, whose header goes in last.
 * open maps the file and checks its mark, item count, exact size and checksum, then maps each name
 * to its bitmap inside the mapping. The views and pointers stay valid as long as some DenseTerms
 * holds the shared mapping.
 */
#include "DenseTerms.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <xapian.h>
#include <xxhash.h>

#include "catalog/CatalogError.h"
#include "ChecksummedWriter.h"
#include "MappedFile.h"
#include "TermCountsBuilder.h"

namespace quorvel {
namespace {

struct DenseHeader {
    char magic[8];
    std::uint32_t byteOrder;
    std::uint32_t terms;
    std::uint64_t items;
    std::uint64_t nameBytes;
    std::uint64_t checksum;
};

constexpr char kMagic[8] = {'Q', 'V', 'D', 'E', 'N', 'S', 'E', '1'};
constexpr std::uint32_t kByteOrder = 0x01020304;

// Rounds up to 8 bytes: 13 becomes 16, 16 stays 16.
std::uint64_t padded(std::uint64_t bytes) { return (bytes + 7) & ~std::uint64_t{7}; }

CatalogError damaged() { return CatalogError("the catalog is damaged (its common terms do not add up); import it again"); }

}  // namespace

void DenseTerms::write(const std::filesystem::path& index, std::uint64_t items, const std::filesystem::path& file,
                       TermCountsBuilder* counts) {
    std::vector<std::pair<Xapian::doccount, std::string>> dense;
    try {
        Xapian::Database db(index.string());
        for (auto t = db.allterms_begin(); t != db.allterms_end(); ++t) {
            // With no items no term is kept; with 1000 items a term needs 63 postings, since 63 *
            // 16 = 1008 reaches 1000 and 62 * 16 = 992 does not.
            if (items > 0 && std::uint64_t{t.get_termfreq()} * Density >= items) dense.emplace_back(t.get_termfreq(), *t);
        }
        // Densest first and ties by name, so the cut to MaxTerms keeps the densest and picks the
        // same terms for the same index.
        std::sort(dense.begin(), dense.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        if (dense.size() > MaxTerms) dense.resize(MaxTerms);

        // One bit an item, 64 to a word: 100 items take 2 words.
        const std::uint64_t words = (items + 63) / 64;
        DenseHeader header{};
        std::memcpy(header.magic, kMagic, sizeof kMagic);
        header.byteOrder = kByteOrder;
        header.terms = static_cast<std::uint32_t>(dense.size());
        header.items = items;
        std::vector<std::uint64_t> ends;
        std::string names;
        for (const auto& [freq, term] : dense) {
            names += term;
            ends.push_back(names.size());
        }
        header.nameBytes = names.size();
        // The zeros put the bitmaps on an 8-byte boundary; nameBytes keeps the unpadded length.
        names.resize(padded(names.size()), '\0');

        ChecksummedWriter out(file, sizeof header);
        out.put(ends.data(), ends.size() * sizeof ends[0]);
        out.put(names.data(), names.size());
        std::vector<std::uint64_t> bits(words);
        for (const auto& [freq, term] : dense) {
            // The one buffer is reused, so each term starts from all zeros.
            std::fill(bits.begin(), bits.end(), 0);
            for (auto p = db.postlist_begin(term); p != db.postlist_end(term); ++p) {
                // Xapian numbers documents from 1, so document i + 1 is bit i; numbers past items
                // are dropped.
                const std::uint64_t i = *p - 1;
                if (i < items) bits[i / 64] |= std::uint64_t{1} << (i % 64);
            }
            out.put(bits.data(), bits.size() * sizeof bits[0]);
            if (counts) counts->addBitmap(term, bits.data());
        }
        // Taken before finish, it covers every byte put after the header.
        header.checksum = out.checksum();
        out.finish(&header);
    } catch (const Xapian::Error& e) {
        throw CatalogError("cannot read the catalog index back at " + index.string() + ": " + e.get_description());
    }
}

DenseTerms DenseTerms::open(const std::filesystem::path& file, std::uint64_t items) {
    DenseTerms d;
    d.m_file = std::make_shared<const MappedFile>(file, MappedFile::Reads::FarReaching);
    const MappedFile& f = *d.m_file;
    DenseHeader header{};
    if (f.size() < sizeof header) throw damaged();
    std::memcpy(&header, f.data(), sizeof header);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.byteOrder != kByteOrder) {
        throw CatalogError("the catalog was written by another version of Quorvel; import it again");
    }
    const std::uint64_t words = (items + 63) / 64;
    // The size must match exactly: 2 terms, 10 name bytes and 100 items make 40 + 16 + 16 + 2 * 16
    // = 104 bytes.
    if (header.items != items || header.terms > MaxTerms || header.nameBytes > (std::uint64_t{1} << 32) ||
        f.size() != sizeof header + 8 * std::uint64_t{header.terms} + padded(header.nameBytes) +
                        8 * words * header.terms) {
        throw damaged();
    }
    // The whole body is hashed before any end or bitmap is trusted.
    if (XXH3_64bits(f.data() + sizeof header, f.size() - sizeof header) != header.checksum) throw damaged();
    const auto* ends = reinterpret_cast<const std::uint64_t*>(f.data() + sizeof header);
    const char* names = f.data() + sizeof header + 8 * header.terms;
    const auto* bitmaps = reinterpret_cast<const std::uint64_t*>(names + padded(header.nameBytes));
    std::uint64_t begin = 0;
    for (std::uint32_t t = 0; t < header.terms; ++t) {
        // Ends must not fall back nor pass nameBytes, so every name view lies inside the names.
        if (ends[t] < begin || ends[t] > header.nameBytes) throw damaged();
        // The view points into the mapping; a repeated name keeps its first bitmap.
        d.m_bitmaps.emplace(std::string_view(names + begin, ends[t] - begin), bitmaps + t * words);
        begin = ends[t];
    }
    return d;
}

const std::uint64_t* DenseTerms::bitmap(std::string_view term) const {
    const auto it = m_bitmaps.find(term);
    return it == m_bitmaps.end() ? nullptr : it->second;
}

// Order is that of the hash map.
std::vector<std::string_view> DenseTerms::terms() const {
    std::vector<std::string_view> out;
    for (const auto& [term, bits] : m_bitmaps) out.push_back(term);
    return out;
}

}  // namespace quorvel
