#include "catalog/FeedImporter.h"

#include <exception>
#include <future>
#include <variant>

#include "catalog/CatalogError.h"
#include "catalog/FeedParser.h"
#include "TabularFeedReader.h"
#include "XmlFeedReader.h"

namespace quorvel {
namespace {

constexpr std::size_t kParseBlockLines = 8192;

}  // namespace

// Reads one line, but never more than one byte past the limit: a feed
// without line breaks must not fill the memory. The rest of an overlong
// line is left unread (the import stops there).
bool FeedImporter::readLine(std::istream& in, std::string& line) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            if (line.empty()) {
                in.setstate(std::ios::eofbit);
                return false;
            }
            return true;
        }
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
        if (line.size() > FeedImporter::MaxLineBytes) return true;
    }
}

FeedImporter::Layout FeedImporter::detect(std::istream& feed) {
    // The first bytes tell, and are put back: a JSON object, an XML
    // element, else a header row whose separator is a tab or a comma.
    const auto start = feed.tellg();
    if (start == std::istream::pos_type(-1)) return Layout::JsonLines;  // not seekable: the feed's own format
    std::string head;
    head.resize(4096);
    feed.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(feed.gcount()));
    feed.clear();
    feed.seekg(start);
    std::size_t at = head.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    at = head.find_first_not_of(" \t\r\n", at);
    if (at == std::string::npos || head[at] == '{') return Layout::JsonLines;
    if (head[at] == '<') return Layout::Xml;
    const std::string firstLine = head.substr(at, head.find('\n', at) - at);
    return firstLine.find('\t') != std::string::npos ? Layout::Tsv : Layout::Csv;
}

std::vector<CatalogItem> FeedImporter::read(std::istream& feed, Summary& summary, const Progress& progress,
                                            const std::atomic<bool>* cancel, std::optional<Layout> layout,
                                            const FeedMapping& mapping) {
    std::vector<CatalogItem> items;
    const auto add = [&items](CatalogItem&& item) { items.push_back(std::move(item)); };
    readInto(feed, summary, add, progress, cancel, layout, mapping);
    return items;
}

void FeedImporter::readInto(std::istream& feed, Summary& summary, const Sink& sink, const Progress& progress,
                            const std::atomic<bool>* cancel, std::optional<Layout> layout, const FeedMapping& mapping,
                            const Rejected& rejected, const OutOfStock& outOfStock) {
    const auto add = [&](CatalogItem&& item) {
        ++summary.lines;
        sink(std::move(item));
    };
    const auto reject = [&](const FeedError& bad) {
        if (!rejected) throw bad;
        ++summary.rejected;
        rejected(bad);
    };
    const auto stopIfAsked = [&] {
        if (cancel && cancel->load()) throw CatalogError("the import was interrupted");
    };
    const auto merchant = [&](FeedRecord&& record) {
        stopIfAsked();
        std::optional<CatalogItem> item;
        try {
            item = mapping.item(record);
        } catch (const FeedError& bad) {
            reject(bad);
            return;
        }
        if (item) {
            add(std::move(*item));
            return;
        }
        ++summary.outOfStock;
        if (outOfStock) {
            if (const auto id = mapping.idOf(record)) outOfStock(*id);
        }
    };
    const auto told = [&](std::uint64_t bytes) {
        if (progress) progress(bytes, summary.lines);
    };

    summary.layout = layout ? *layout : detect(feed);  // a layout named is not detected
    switch (summary.layout) {
    case Layout::Tsv: TabularFeedReader::read(feed, '\t', merchant, told); return;
    case Layout::Csv: TabularFeedReader::read(feed, ',', merchant, told); return;
    case Layout::Xml: XmlFeedReader::read(feed, merchant, told); return;
    case Layout::JsonLines: break;
    }

    // Lines are parsed a block at a time, half of each block on a helper
    // thread: parsing is most of an import's reading. Items and bad lines
    // still come out in the feed's order.
    struct Line {
        std::string text;
        std::uint64_t number;
    };
    using Parsed = std::variant<CatalogItem, FeedError>;
    const auto parse = [](const std::vector<Line>& lines, std::size_t begin, std::size_t end) {
        std::vector<Parsed> items;
        items.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            try {
                items.emplace_back(ParseFeedLine(lines[i].text, lines[i].number));
            } catch (const FeedError& bad) {
                items.emplace_back(bad);
            }
        }
        return items;
    };
    std::vector<Line> block;
    const auto handOn = [&](std::vector<Parsed>& parsed) {
        for (auto& p : parsed) {
            if (auto* item = std::get_if<CatalogItem>(&p)) add(std::move(*item));
            else reject(std::get<FeedError>(p));
        }
    };
    const auto flush = [&] {
        const std::size_t half = block.size() / 2;
        auto first = std::async(std::launch::async, parse, std::cref(block), 0, half);
        std::vector<Parsed> second = parse(block, half, block.size());
        std::vector<Parsed> items = first.get();
        handOn(items);
        handOn(second);
        block.clear();
    };

    std::string line;
    std::uint64_t lineNumber = 0;
    std::uint64_t bytes = 0;
    while (readLine(feed, line)) {
        ++lineNumber;
        if (line.size() > MaxLineBytes) {
            flush();  // a bad line before this one is named first
            reject(FeedError(lineNumber, "", "the line is longer than " + std::to_string(MaxLineBytes) + " bytes"));
            while (readLine(feed, line) && line.size() > MaxLineBytes) {
            }  // the rest of it
            continue;
        }
        bytes += line.size() + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;  // blank lines are allowed
        block.push_back({std::move(line), lineNumber});
        if (block.size() == kParseBlockLines) {
            stopIfAsked();
            flush();
            if (progress) progress(bytes, lineNumber);
        }
    }
    if (feed.bad()) throw CatalogError("the feed could not be read to its end");
    stopIfAsked();
    flush();
    if (progress) progress(bytes, lineNumber);
}

}  // namespace quorvel
