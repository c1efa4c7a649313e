#include "TabularFeedReader.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <csv.h>

#include "catalog/FeedImporter.h"
#include "catalog/FeedParser.h"

namespace quorvel {
namespace {

// What libcsv's callbacks gather. They must not throw through the C
// library: rows are queued here and handed on between calls.
struct Rows {
    std::vector<std::string> row;
    std::vector<std::pair<std::uint64_t, std::vector<std::string>>> done;  // with their first line
    std::uint64_t rowStart = 0;  // the line the row being read began on
    std::uint64_t line = 0;      // the line being fed
};

extern "C" void endOfField(void* data, std::size_t length, void* rows) {
    auto& r = *static_cast<Rows*>(rows);
    if (r.row.empty()) r.rowStart = r.line;
    r.row.emplace_back(data ? static_cast<const char*>(data) : "", data ? length : 0);
}

extern "C" void endOfRow(int, void* rows) {
    auto& r = *static_cast<Rows*>(rows);
    if (r.row.empty()) return;
    r.done.emplace_back(r.rowStart, std::move(r.row));
    r.row.clear();
}

std::string fieldName(std::string name) {
    // "g:price" and "Price " name the same field as "price".
    if (const auto colon = name.find(':'); colon != std::string::npos) name.erase(0, colon + 1);
    const auto first = name.find_first_not_of(" \t");
    const auto last = name.find_last_not_of(" \t");
    name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

}  // namespace

void TabularFeedReader::read(std::istream& in, char delimiter, const Each& each, const Progress& progress) {
    csv_parser parser{};
    if (csv_init(&parser, delimiter == ',' ? CSV_STRICT | CSV_STRICT_FINI : 0) != 0) {
        throw FeedError(0, "", "the CSV reader could not start");
    }
    std::unique_ptr<csv_parser, decltype(&csv_free)> guard(&parser, &csv_free);
    csv_set_delim(&parser, static_cast<unsigned char>(delimiter));
    // Tab-separated feeds have no quoting: a quote is text. No byte of
    // UTF-8 text is 0, so that quote never opens a field.
    if (delimiter == '\t') csv_set_quote(&parser, 0);

    Rows rows;
    std::vector<std::string> header;
    std::uint64_t bytes = 0;
    std::string line;
    // A row as a product (its fields named by the header); problem: why it is not one.
    const auto handOnRow = [&](std::uint64_t start, std::vector<std::string>& fields, std::string problem) {
        FeedRecord record;
        record.line = start;
        record.problem = std::move(problem);
        if (fields.size() > header.size()) {
            if (record.problem.empty()) {
                record.problem = "the row has " + std::to_string(fields.size()) + " fields, the header " + std::to_string(header.size());
            }
            fields.resize(header.size());  // still read, to name the product's id
        }
        for (std::size_t i = 0; i < fields.size(); ++i) record.fields.emplace_back(header[i], std::move(fields[i]));
        each(std::move(record));
    };
    const auto handOn = [&] {
        for (auto& [start, fields] : rows.done) {
            if (header.empty()) {
                for (auto& f : fields) header.push_back(fieldName(std::move(f)));
                if (!header.empty() && header.front().rfind("\xEF\xBB\xBF", 0) == 0) header.front().erase(0, 3);
                continue;
            }
            handOnRow(start, fields, {});
        }
        rows.done.clear();
    };
    std::uint64_t rowBytes = 0;  // of the row not yet ended
    while (FeedImporter::readLine(in, line)) {
        ++rows.line;
        if (line.size() > FeedImporter::MaxLineBytes) {
            throw FeedError(rows.line, "", "the line is longer than " + std::to_string(FeedImporter::MaxLineBytes) + " bytes");
        }
        bytes += line.size() + 1;
        line += '\n';
        if (csv_parse(&parser, line.data(), line.size(), endOfField, endOfRow, &rows) != line.size()) {
            throw FeedError(rows.row.empty() ? rows.line : rows.rowStart, "",
                            std::string("not valid CSV (") + csv_strerror(csv_error(&parser)) + ")");
        }
        // A quoted field that never ends must not fill the memory.
        rowBytes = rows.row.empty() ? 0 : (rows.done.empty() ? rowBytes : 0) + line.size();
        if (rowBytes > FeedImporter::MaxLineBytes) {
            throw FeedError(rows.rowStart, "", "the row is longer than " + std::to_string(FeedImporter::MaxLineBytes) + " bytes");
        }
        handOn();
        if (progress && rows.line % 5000 == 0) progress(bytes);
    }
    if (in.bad()) throw FeedError(rows.line, "", "the feed could not be read to its end");
    // Strict at the end, the reader fails only where the feed ends inside a
    // quoted field: a feed cut short, as a download broken off leaves it.
    // The products before stand; the cut one is rejected where it began.
    const bool cut = csv_fini(&parser, endOfField, endOfRow, &rows) != 0;
    handOn();
    if (cut && header.empty()) throw FeedError(rows.rowStart, "", "not valid CSV (the header ends inside a quoted field)");
    if (cut) {
        handOnRow(rows.rowStart, rows.row, "the feed ends inside a quoted field of this product (cut short?)");
    }
    if (header.empty()) throw FeedError(1, "", "the feed has no header row naming its fields");
    if (progress) progress(bytes);
}

}  // namespace quorvel
