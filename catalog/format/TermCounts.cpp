/*
 * Writes and reads the term counts file. It holds a header, then the cumulative end of each term's
 * name as a u64, the names padded to 8 bytes, and a fixed-width row of u32 counts per term. write
 * lays these out and fills in the header last, with the checksum of the body. Before trusting any
 * offset, open checks the magic, byte order, items, shape, exact size and checksum, then maps each
 * name to its row in place. rowOf turns a search's counts into a row and add sums a row back into
 * counts, both in the order categories, places, services, prices.
 */
#include "TermCounts.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <xxhash.h>

#include "ChecksummedWriter.h"
#include "MappedFile.h"
#include "catalog/CatalogError.h"
#include "catalog/SearchQuery.h"

namespace quorvel {
namespace {

struct CountsHeader {
    char magic[8];
    std::uint32_t byteOrder;
    std::uint32_t terms;
    std::uint64_t items;
    std::uint32_t categories, places, services, prices;
    std::uint64_t nameBytes;
    std::uint64_t checksum;
};

constexpr char kMagic[8] = {'Q', 'V', 'C', 'O', 'U', 'N', 'T', '1'};
// Stored in the writer's native order, so a file from a machine of the other byte order fails the
// check in open.
constexpr std::uint32_t kByteOrder = 0x01020304;

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
std::uint64_t padded(std::uint64_t bytes) { return (bytes + 7) & ~std::uint64_t{7}; }

CatalogError damaged() { return CatalogError("the catalog is damaged (its term counts do not add up); import it again"); }

}  // namespace

void TermCounts::write(const std::filesystem::path& file, std::uint64_t items, const Shape& shape, const std::vector<Row>& rows) {
    CountsHeader header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.byteOrder = kByteOrder;
    header.terms = static_cast<std::uint32_t>(rows.size());
    header.items = items;
    header.categories = shape.categories;
    header.places = shape.places;
    header.services = shape.services;
    header.prices = shape.prices;
    std::vector<std::uint64_t> ends;
    std::string names;
    for (const Row& r : rows) {
        if (r.counts.size() != shape.row()) throw CatalogError("a term's counts are not of the catalog's shape");
        names += r.term;
        // ends holds each name's end within the concatenated names, so a name starts at the
        // previous end, or at 0 for the first.
        ends.push_back(names.size());
    }
    header.nameBytes = names.size();
    // The padding keeps the rows that follow on an 8-byte boundary, so open can point at them in
    // the mapping as u32.
    names.resize(padded(names.size()), '\0');
    ChecksummedWriter out(file, sizeof header);
    out.put(ends.data(), ends.size() * sizeof ends[0]);
    out.put(names.data(), names.size());
    for (const Row& r : rows) out.put(r.counts.data(), r.counts.size() * sizeof r.counts[0]);
    header.checksum = out.checksum();
    // finish receives the header only now, once it carries the checksum of everything put after
    // it.
    out.finish(&header);
}

TermCounts::Shape TermCounts::shapeOf(std::size_t categoryRows, std::size_t places) {
    return {static_cast<std::uint32_t>(categoryRows), static_cast<std::uint32_t>(places),
            static_cast<std::uint32_t>(ServiceFilterTable().size()), static_cast<std::uint32_t>(std::size(SearchCounts::PriceEdgesYuan) + 1)};
}

std::vector<std::uint32_t> TermCounts::rowOf(const SearchCounts& counts, const Shape& shape) {
    std::vector<std::uint32_t> row;
    row.reserve(shape.row());
    const auto put = [&](const std::vector<std::uint64_t>& from, std::uint32_t n) {
        // A kind the counts hold fewer of is padded with zeros, and one they hold more of is cut
        // to n, so a row has shape.row() counts; each count is cut to 32 bits.
        for (std::uint32_t k = 0; k < n; ++k) row.push_back(k < from.size() ? static_cast<std::uint32_t>(from[k]) : 0);
    };
    put(counts.categories, shape.categories);
    put(counts.places, shape.places);
    put(counts.services, shape.services);
    put(counts.prices, shape.prices);
    return row;
}

TermCounts TermCounts::open(const std::filesystem::path& file, std::uint64_t items, const Shape& shape) {
    TermCounts t;
    t.m_file = std::make_shared<const MappedFile>(file);
    t.m_shape = shape;
    const MappedFile& f = *t.m_file;
    CountsHeader header{};
    if (f.size() < sizeof header) throw damaged();
    std::memcpy(&header, f.data(), sizeof header);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.byteOrder != kByteOrder) {
        throw CatalogError("the catalog was written by another version of Quorvel; import it again");
    }
    const Shape written{header.categories, header.places, header.services, header.prices};
    const std::uint64_t rest = f.size() - sizeof header;
    // Each part bounded by the file before they are multiplied or added.
    if (header.items != items || !(written == shape) || header.nameBytes > rest || std::uint64_t{header.terms} > rest / 8 ||
        rest != 8 * std::uint64_t{header.terms} + padded(header.nameBytes) + 4 * shape.row() * std::uint64_t{header.terms}) {
        throw damaged();
    }
    // The checksum covers the ends, names and rows, and it is checked before any end or count is
    // used.
    if (XXH3_64bits(f.data() + sizeof header, rest) != header.checksum) throw damaged();
    const char* ends = f.data() + sizeof header;
    const char* names = ends + 8 * std::uint64_t{header.terms};
    const auto* rows = reinterpret_cast<const std::uint32_t*>(names + padded(header.nameBytes));
    std::uint64_t begin = 0;
    for (std::uint32_t k = 0; k < header.terms; ++k) {
        std::uint64_t end;
        std::memcpy(&end, ends + 8 * std::uint64_t{k}, sizeof end);
        // Ends must not decrease and must stay within the names, so every view lies inside the
        // mapping.
        if (end < begin || end > header.nameBytes) throw damaged();
        const std::uint32_t* row = rows + shape.row() * k;
        // A count past the catalog's items is no count of it.
        if (std::any_of(row, row + shape.row(), [&](std::uint32_t n) { return n > items; })) throw damaged();
        // The views and row pointers point into the mapping, which m_file keeps alive; a repeated
        // name keeps its first row.
        t.m_rows.emplace(std::string_view(names + begin, end - begin), row);
        begin = end;
    }
    return t;
}

const std::uint32_t* TermCounts::countsOf(std::string_view term) const {
    const auto it = m_rows.find(term);
    // nullptr means the import wrote no row for the term.
    return it == m_rows.end() ? nullptr : it->second;
}

void TermCounts::add(const std::uint32_t* row, SearchCounts& counts) const {
    const auto add = [&](std::vector<std::uint64_t>& to, std::uint32_t n) {
        // row advances over all n counts of a kind even when to holds fewer, so the next kind
        // still starts at its own place in the row.
        for (std::uint32_t k = 0; k < n; ++k, ++row) {
            if (k < to.size()) to[k] += *row;
        }
    };
    add(counts.categories, m_shape.categories);
    add(counts.places, m_shape.places);
    add(counts.services, m_shape.services);
    add(counts.prices, m_shape.prices);
}

}  // namespace quorvel
