// libFuzzer target, structure-aware: each input makes a valid column file
// and then damages it. The first bytes choose the catalog (how many items,
// the sample's seed, how many of them carry values too wide for 32 bits);
// the builder writes it; the rest of the input is a list of damages, each a
// column of the file's table, a place in it and a new byte (or a header
// field and a new value), and the checksum is made right again so that the
// damage reaches the checks behind it. Opening and reading every item must
// then give the values or a CatalogError: never a crash, a read out of
// bounds or an allocation the file cannot back.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>
#include <xxhash.h>

#include "ColumnsBuilder.h"
#include "ColumnsFormat.h"
#include "catalog/CatalogColumns.h"
#include "catalog/CatalogError.h"
#include "catalog/KeywordForm.h"
#include "catalog/SampleCatalog.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool done() const { return at >= size; }
    std::uint64_t take(int bytes) {
        std::uint64_t v = 0;
        for (int b = 0; b < bytes; ++b) v = v << 8 | (at < size ? data[at++] : 0);
        return v;
    }
};

std::string buildColumns(Input& in, const fs::path& work) {
    const std::size_t items = in.take(1) % 200;
    const std::uint64_t seed = in.take(2);
    const std::size_t wide = in.take(1) % 8;
    ColumnsBuilder builder(work);
    std::vector<CatalogItem> all = SampleCatalog::generate(items, seed);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i < wide) {  // values past 32 bits fill the wide table
            all[i].priceFen = (std::int64_t{1} << 33) + static_cast<std::int64_t>(i);
            all[i].sales = std::int64_t{1} << 35;
        }
        builder.add(all[i], KeywordForm::of(all[i].title), 40 + i % 7);
    }
    std::uint64_t recordBytes = 0;
    for (std::size_t i = 0; i < all.size(); ++i) recordBytes += 40 + i % 7;
    builder.setRecordSums(std::vector<std::uint64_t>((recordBytes + ColumnsLayout::RecordBlockBytes - 1) / ColumnsLayout::RecordBlockBytes, 7));
    const fs::path file = work / "columns";
    builder.write(file);
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Damages named by the table: a byte inside a column, or a header count.
void damage(Input& in, std::string& bytes) {
    ColumnsHeader header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    const auto layout = ColumnsLayout::of(header);
    for (int n = 0; n < 16 && !in.done(); ++n) {
        const std::uint64_t kind = in.take(1);
        if (kind % 4 == 0) {  // a header field, 8 bytes wide, by its place
            const std::size_t field = (8 + 8 * (in.take(1) % ((sizeof header - 16) / 8)));
            const std::uint64_t value = in.take(1) % 2 ? in.take(8) : in.take(1);
            std::memcpy(bytes.data() + field, &value, sizeof value);
            continue;
        }
        const ColumnEntry& column = ColumnTable[in.take(1) % ColumnCount];
        const std::uint64_t begin = layout ? layout->at(column.column) : sizeof header;
        const std::uint64_t length = column.width * ColumnsLayout::count(column.extent, header);
        const std::uint64_t offset = begin + (length ? in.take(2) % length : 0);
        const auto value = static_cast<char>(in.take(1));
        if (offset < bytes.size()) bytes[offset] = value;
        else if (kind % 4 == 3 && !bytes.empty()) bytes.resize(bytes.size() - 1 - in.take(1) % 64 % bytes.size());
    }
    std::memcpy(&header, bytes.data(), sizeof header);
    header.checksum = XXH3_64bits(bytes.data() + sizeof header, bytes.size() - sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
}

void readAll(const fs::path& file) {
    const CatalogColumns columns = CatalogColumns::open(file);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        try {
            (void)columns.loweredTitle(i);
            (void)columns.recordSpan(i);
            volatile std::int64_t sink = columns.price(i) ^ columns.sales(i) ^ columns.commission(i);
            (void)sink;
        } catch (const CatalogError&) {
        }
        volatile std::uint64_t sink = columns.id(i) ^ static_cast<std::uint64_t>(columns.credit(i)) ^ columns.services(i) ^
                                      columns.province(i) ^ columns.city(i) ^ columns.priceClass(i) ^
                                      static_cast<std::uint64_t>(columns.category(i));
        (void)sink;
    }
    for (std::size_t b = 0; b < columns.recordBlocks(); ++b) (void)columns.recordSum(b);
    SearchCounts counts = SearchCounts::sized(columns.placeCount());
    for (std::size_t row = 0; row < columns.categoryRows(); ++row) columns.addWrittenCounts(row, counts);
    for (std::uint16_t p = 0; p < columns.placeCount(); ++p) (void)columns.placeId(columns.placeName(p));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path work = fs::temp_directory_path() / ("quorvel-fuzz-built-" + std::to_string(getpid()));
    fs::create_directories(work);
    Input in{data, size};
    std::string bytes = buildColumns(in, work);
    if (bytes.size() < sizeof(ColumnsHeader)) return 0;
    damage(in, bytes);
    const fs::path file = work / "damaged";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    try {
        readAll(file);
    } catch (const CatalogError&) {
    }
    return 0;
}
