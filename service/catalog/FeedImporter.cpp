#include "FeedImporter.h"

#include <unordered_map>

#include "CatalogError.h"
#include "FeedParser.h"
#include "TabularFeedReader.h"
#include "XmlFeedReader.h"

namespace quorvel {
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
    std::unordered_map<std::uint64_t, std::size_t> byId;
    const auto add = [&](CatalogItem&& item) {
        ++summary.lines;
        const auto [it, added] = byId.emplace(item.id, items.size());
        if (added) {
            items.push_back(std::move(item));
        } else {
            items[it->second] = std::move(item);  // the later one wins
            ++summary.duplicates;
        }
    };
    const auto stopIfAsked = [&] {
        if (cancel && cancel->load()) throw CatalogError("the import was interrupted");
    };
    const auto merchant = [&](FeedRecord&& record) {
        stopIfAsked();
        if (auto item = mapping.item(record)) add(std::move(*item));
        else ++summary.outOfStock;
    };
    const auto told = [&](std::uint64_t bytes) {
        if (progress) progress(bytes, summary.lines);
    };

    switch (layout ? *layout : detect(feed)) {  // a layout named is not detected
    case Layout::Tsv: TabularFeedReader::read(feed, '\t', merchant, told); return items;
    case Layout::Csv: TabularFeedReader::read(feed, ',', merchant, told); return items;
    case Layout::Xml: XmlFeedReader::read(feed, merchant, told); return items;
    case Layout::JsonLines: break;
    }

    std::string line;
    std::uint64_t lineNumber = 0;
    std::uint64_t bytes = 0;
    while (readLine(feed, line)) {
        ++lineNumber;
        if (line.size() > MaxLineBytes) {
            throw FeedError(lineNumber, "", "the line is longer than " + std::to_string(MaxLineBytes) + " bytes");
        }
        bytes += line.size() + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;  // blank lines are allowed
        stopIfAsked();
        add(ParseFeedLine(line, lineNumber));
        if (progress && lineNumber % 5000 == 0) progress(bytes, lineNumber);
    }
    if (feed.bad()) throw CatalogError("the feed could not be read to its end");
    if (progress) progress(bytes, lineNumber);
    return items;
}

}  // namespace quorvel
