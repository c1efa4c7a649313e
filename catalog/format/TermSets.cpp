/*
 * Builds and reads a file of compressed item sets for index terms and place ids. At import, write
 * walks the Xapian index's terms and the column file's province and city columns, serializes each
 * set in Roaring's portable form, then appends a table of cumulative set ends, cumulative name
 * ends and item counts, followed by the names. open maps the file, checks its header, sizes and
 * XXH3 checksum, and builds a map from each name to its span of bytes, without copying anything
 * out. Queries then intersect or mark those spans in place.
 */
#include "TermSets.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>

#include <roaring/roaring.h>
#include <xapian.h>
#include <xxhash.h>

#include "DenseTerms.h"
#include "ChecksummedWriter.h"
#include "MappedFile.h"
#include "PortableIntersection.h"
#include "PortableSet.h"
#include "TermCountsBuilder.h"
#include "TermPrefixes.h"
#include "ColumnsFormat.h"
#include "catalog/CatalogError.h"

namespace quorvel {
namespace {

// The fixed header at the file's start. Its field sizes and order are part of the format that open
// compares byte for byte.
struct SetsHeader {
    char magic[8];
    std::uint32_t byteOrder;
    std::uint32_t terms;
    std::uint64_t items;
    std::uint64_t setBytes;
    std::uint64_t nameBytes;
    std::uint64_t checksum;
};

constexpr char kMagic[8] = {'Q', 'V', 'S', 'E', 'T', 'S', '0', '1'};
// Written as a native integer, so a file read on a machine with the other byte order fails the
// check in open.
constexpr std::uint32_t kByteOrder = 0x01020304;
constexpr std::size_t kEntry = 3;  // a term's table entry: its set's end, its name's end, its items

CatalogError damaged() { return CatalogError("the catalog is damaged (its term sets do not add up); import it again"); }

// The set of the term's postings, as item indices (document ids less one).
Roaring setOf(Xapian::Database& db, const std::string& term, std::uint64_t items) {
    // Postings are buffered and added 4096 at a time rather than one by one. After the loop, run
    // and shrink optimization makes the set smaller for serializing.
    Roaring set(roaring_bitmap_create());
    std::vector<std::uint32_t> batch;
    batch.reserve(4096);
    for (auto p = db.postlist_begin(term); p != db.postlist_end(term); ++p) {
        // Document ids become item indices by subtracting one; a posting past the last item is
        // dropped.
        if (*p - 1 < items) batch.push_back(*p - 1);
        if (batch.size() == batch.capacity()) {
            roaring_bitmap_add_many(set.get(), batch.size(), batch.data());
            batch.clear();
        }
    }
    // Adds whatever the last partial batch holds, which may be nothing.
    roaring_bitmap_add_many(set.get(), batch.size(), batch.data());
    roaring_bitmap_run_optimize(set.get());
    roaring_bitmap_shrink_to_fit(set.get());
    return set;
}

// The items of each place id (province or city) of the column file just
// written, read a block at a time: the file is not mapped, so the import's
// memory holds the compressed sets alone (about 4 bytes an item).
std::vector<Roaring> placeSets(const std::filesystem::path& file, std::uint64_t items) {
    std::ifstream in(file, std::ios::binary);
    ColumnsHeader header{};
    in.read(reinterpret_cast<char*>(&header), sizeof header);
    const auto layout = ColumnsLayout::of(header);
    // The header must pass ColumnsLayout's checks and agree on the item count before any column
    // offset from it is trusted.
    if (!in || !layout || header.items != items) throw CatalogError("cannot read back the columns just written at " + file.string());
    std::vector<Roaring> places(header.places);
    // The two 16-bit columns are read 65536 entries at a time, so the buffers stay at 128 KiB
    // each.
    constexpr std::uint64_t kBlock = 1 << 16;
    std::vector<std::uint16_t> provinces(kBlock), cities(kBlock);
    for (std::uint64_t first = 0; first < items; first += kBlock) {
        const std::uint64_t n = std::min(kBlock, items - first);
        const auto read = [&](Column c, std::vector<std::uint16_t>& into) {
            // Each column is contiguous, 2 bytes an item, so block first of column c starts at its
            // offset plus 2 * first.
            in.seekg(static_cast<std::streamoff>(layout->at(c) + 2 * first));
            in.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(2 * n));
        };
        read(Column::Provinces, provinces);
        read(Column::Cities, cities);
        if (!in) throw CatalogError("cannot read back the columns just written at " + file.string());
        for (std::uint64_t k = 0; k < n; ++k) {
            for (const std::uint16_t id : {provinces[k], cities[k]}) {  // added twice when both: a set holds it once
                // Id 0 means no place, and ids past the header's place count are skipped. Sets are
                // created only for ids that occur.
                if (id == 0 || id >= places.size()) continue;
                if (!places[id]) places[id].reset(roaring_bitmap_create());
                roaring_bitmap_add(places[id].get(), static_cast<std::uint32_t>(first + k));
            }
        }
    }
    for (auto& p : places) {
        if (p) roaring_bitmap_run_optimize(p.get());
    }
    return places;
}

}  // namespace

void RoaringFree::operator()(const roaring_bitmap_s* r) const { roaring_bitmap_free(r); }

// For example, with 1,000,000 items, 1,000,000 / 1024 = 976, so a term needs 976 postings. With
// 500 items the quotient is 0 and Least (1) applies.
std::uint64_t TermSets::leastPostings(std::uint64_t items) { return std::max(Least, items / Rarity); }

void TermSets::write(const std::filesystem::path& index, const std::filesystem::path& columns, std::uint64_t items,
                     std::uint64_t from, const DenseTerms& dense, const std::filesystem::path& file,
                     TermCountsBuilder* counts) {
    // Item indices are stored as 32-bit values in the Roaring sets, so more items could not be
    // represented.
    if (items > std::numeric_limits<std::uint32_t>::max()) throw CatalogError("a catalog holds at most 4294967295 items");
    try {
        Xapian::Database db(index.string());
        SetsHeader header{};
        std::memcpy(header.magic, kMagic, sizeof kMagic);
        header.byteOrder = kByteOrder;
        header.items = items;
        ChecksummedWriter out(file, sizeof header);
        // Three values per set (see kEntry), cumulative so that open finds each set and name by
        // taking differences with the previous entry.
        std::vector<std::uint64_t> ends;  // kEntry a set
        std::string names;
        std::vector<char> bytes;
        const auto add = [&](std::string_view name, const roaring_bitmap_t* set) {
            // The buffer is resized to each set's serialized size and reused. After add returns it
            // still holds the set just written, which the counting below relies on.
            bytes.resize(roaring_bitmap_portable_size_in_bytes(set));
            roaring_bitmap_portable_serialize(set, bytes.data());
            out.put(bytes.data(), bytes.size());
            header.setBytes += bytes.size();
            names += name;
            ends.insert(ends.end(), {header.setBytes, names.size(), roaring_bitmap_get_cardinality(set)});
        };
        for (auto t = db.allterms_begin(); t != db.allterms_end(); ++t) {
            // Terms with fewer than from postings, or already given a dense bitmap, are left to
            // the index or to DenseTerms.
            if (t.get_termfreq() < from || dense.bitmap(*t)) continue;
            const Roaring set = setOf(db, *t, items);
            add(*t, set.get());
            // Counted from the form just written, as searches read it.
            std::vector<PortableSet::Container> containers;
            // Must follow add: the containers are parsed from bytes, the serialized form just
            // written.
            if (counts && !PortableSet::containers(bytes.data(), bytes.size(), items, containers)) throw damaged();
            if (counts) counts->addSet(*t, containers, roaring_bitmap_get_cardinality(set.get()));
        }
        const std::vector<Roaring> places = placeSets(columns, items);
        // Place sets follow all term sets in the file, named by TermPrefixes::place. Empty or
        // absent ids get no entry.
        for (unsigned id = 1; id < places.size(); ++id) {
            if (places[id] && !roaring_bitmap_is_empty(places[id].get())) add(TermPrefixes::place(id), places[id].get());
        }
        // ends holds exactly kEntry values per set added, so dividing recovers the set count. The
        // count fits 32 bits because items do.
        header.terms = static_cast<std::uint32_t>(ends.size() / kEntry);
        header.nameBytes = names.size();
        out.put(ends.data(), ends.size() * sizeof ends[0]);
        out.put(names.data(), names.size());
        // The checksum covers everything written after the header: sets, table and names. It is
        // placed in the header only once all of those are out.
        header.checksum = out.checksum();
        out.finish(&header);
    } catch (const Xapian::Error& e) {
        throw CatalogError("cannot read the catalog index back at " + index.string() + ": " + e.get_description());
    }
}

TermSets TermSets::open(const std::filesystem::path& file, std::uint64_t items) {
    TermSets s;
    // The map's keys and spans point into this mapping. Holding it in a shared_ptr keeps it alive
    // for as long as any copy of these sets exists.
    s.m_file = std::make_shared<const MappedFile>(file, MappedFile::Reads::FarReaching);
    s.m_items = items;
    const MappedFile& f = *s.m_file;
    SetsHeader header{};
    if (f.size() < sizeof header) throw damaged();
    std::memcpy(&header, f.data(), sizeof header);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.byteOrder != kByteOrder) {
        throw CatalogError("the catalog was written by another version of Quorvel; import it again");
    }
    const std::uint64_t rest = f.size() - sizeof header;
    // The term check divides instead of multiplying, so a huge term count cannot overflow the size
    // sum below. For example, with 2 terms rest must equal setBytes + 48 + nameBytes exactly.
    if (header.items != items || header.setBytes > rest || header.nameBytes > rest ||
        std::uint64_t{header.terms} > rest / (8 * kEntry) ||
        rest != header.setBytes + 8 * kEntry * std::uint64_t{header.terms} + header.nameBytes) {
        throw damaged();
    }
    // The whole body is hashed before any table entry is read, so corruption anywhere is caught
    // here.
    if (XXH3_64bits(f.data() + sizeof header, rest) != header.checksum) throw damaged();
    const char* sets = f.data() + sizeof header;
    const char* table = sets + header.setBytes;
    const char* names = table + 8 * kEntry * std::uint64_t{header.terms};
    std::uint64_t setBegin = 0, nameBegin = 0;
    for (std::uint32_t t = 0; t < header.terms; ++t) {
        std::uint64_t entry[kEntry];
        std::memcpy(entry, table + 8 * kEntry * std::uint64_t{t}, sizeof entry);
        const std::uint64_t setEnd = entry[0], nameEnd = entry[1], count = entry[2];
        // Ends must never decrease and must stay inside their regions, so every span lies within
        // the mapping. An item count above the catalog's size is rejected too.
        if (setEnd < setBegin || setEnd > header.setBytes || nameEnd < nameBegin || nameEnd > header.nameBytes || count > items) {
            throw damaged();
        }
        // emplace keeps the first entry when a name occurs twice.
        s.m_sets.emplace(std::string_view(names + nameBegin, nameEnd - nameBegin), Span{sets + setBegin, setEnd - setBegin, count});
        setBegin = setEnd;
        nameBegin = nameEnd;
    }
    return s;
}

std::vector<std::string_view> TermSets::terms() const {
    std::vector<std::string_view> out;
    for (const auto& [term, span] : m_sets) out.push_back(term);
    return out;
}

const TermSets::Span& TermSets::spanOf(const std::string& term) const {
    const auto it = m_sets.find(term);
    if (it == m_sets.end()) throw CatalogError("the term sets hold no set for a term asked for");
    return it->second;
}

// m_items sums the sets' counts, an upper bound on the union's size. An item held by several sets
// is counted once for each. Throws through spanOf when a term has no set.
TermSets::AnyOf TermSets::anyOf(const std::vector<std::string>& terms) const {
    AnyOf any;
    for (const auto& term : terms) {
        const Span& span = spanOf(term);
        any.m_forms.emplace_back(span.data, span.bytes);
        any.m_items += span.items;
    }
    return any;
}

std::vector<std::uint32_t> TermSets::itemsWith(const std::vector<std::string>& all, const AnyOf& anyOf) const {
    std::vector<PortableIntersection::Union> unions;
    // fewest bounds the result's size and is used only to reserve space. For example, terms
    // holding 5000 and 300 items with an anyOf bound of 800 give 300.
    std::uint64_t fewest = anyOf.empty() ? m_items : anyOf.m_items;
    for (const auto& term : all) {
        const Span& span = spanOf(term);
        unions.push_back({std::string_view(span.data, span.bytes)});
        fewest = std::min(fewest, span.items);
    }
    // The anyOf sets are given as one union, intersected with the sets of all.
    if (!anyOf.empty()) unions.push_back(anyOf.m_forms);
    std::vector<std::uint32_t> items;
    // With no terms in all and an empty anyOf, the result is empty rather than every item.
    if (unions.empty()) return items;
    items.reserve(fewest);
    if (!PortableIntersection::of(unions, m_items, items)) throw damaged();
    return items;
}

void TermSets::markItemsOf(const std::vector<std::string>& anyOf, std::uint64_t* bits) const {
    for (const auto& term : anyOf) {
        const Span& span = spanOf(term);
        // Each set's bits are ORed into bits, so an item held by several terms is set once. bits
        // must hold a bit for each of the catalog's items.
        if (!PortableSet::mark(span.data, span.bytes, m_items, bits)) throw damaged();
    }
}

std::vector<PortableSet::Container> TermSets::containersOf(const std::string& term) const {
    const Span& span = spanOf(term);
    std::vector<PortableSet::Container> out;
    if (!PortableSet::containers(span.data, span.bytes, m_items, out)) throw damaged();
    return out;
}

}  // namespace quorvel
