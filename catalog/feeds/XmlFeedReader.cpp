/*
 * Streams an RSS or Atom feed through libxml2's text reader and makes each <item> or <entry> a
 * FeedRecord of its direct children, by local name and text. readFeed pulls bytes from the istream
 * and counts them for progress. noteError keeps the first error and its line, and read checks that
 * after each product and at the end, throwing a FeedError. The first element fixes the root and so
 * which element name is a product; records go to each in document order.
 */
#include "XmlFeedReader.h"

#include <cstring>

#include <memory>
#include <string>

#include <libxml/xmlreader.h>

#include "catalog/FeedParser.h"

namespace quorvel {
namespace {

struct Source {
    std::istream& in;
    std::uint64_t bytes = 0;
};

// Gives libxml2 the count read, 0 once the stream is exhausted, and -1 only when the stream is
// bad, which the parser takes as a read failure.
extern "C" int readFeed(void* context, char* buffer, int length) {
    auto& source = *static_cast<Source*>(context);
    source.in.read(buffer, length);
    if (source.in.bad()) return -1;
    source.bytes += static_cast<std::uint64_t>(source.in.gcount());
    return static_cast<int>(source.in.gcount());
}

struct Errors {
    std::string first;
    int line = 0;
};

extern "C" void noteError(void* context, const char* message, xmlParserSeverities severity, xmlTextReaderLocatorPtr at) {
    auto& errors = *static_cast<Errors*>(context);
    // Warnings and every error after the first are ignored, so the reason names the first fault;
    // trailing newlines and spaces are trimmed so it fits inside the parentheses.
    if (severity != XML_PARSER_SEVERITY_ERROR || !errors.first.empty()) return;
    errors.first = message ? message : "malformed";
    while (!errors.first.empty() && (errors.first.back() == '\n' || errors.first.back() == ' ')) errors.first.pop_back();
    errors.line = xmlTextReaderLocatorLineNumber(at);
}

// The line an element starts on (the parser's own line runs ahead of it).
std::uint64_t lineOf(xmlTextReaderPtr r) {
    const xmlNodePtr node = xmlTextReaderCurrentNode(r);
    // A node with no recorded line gives 0 or less here, and the parser's line is used instead.
    const long line = node ? xmlGetLineNo(node) : -1;
    return line > 0 ? static_cast<std::uint64_t>(line) : static_cast<std::uint64_t>(xmlTextReaderGetParserLineNumber(r));
}

std::string text(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// Copies the string libxml2 allocated and frees it; a null pointer becomes "".
std::string owned(xmlChar* s) {
    std::string out = text(s);
    xmlFree(s);
    return out;
}

}  // namespace

void XmlFeedReader::read(std::istream& in, const Each& each, const Progress& progress) {
    Source source{in};
    // NONET: no fetching; no NOENT: entities are not expanded into the text
    // beyond libxml2's own limits; no DTD loading.
    std::unique_ptr<xmlTextReader, decltype(&xmlFreeTextReader)> reader(
        xmlReaderForIO(readFeed, nullptr, &source, nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOCDATA),
        &xmlFreeTextReader);
    if (!reader) throw FeedError(0, "", "the XML reader could not start");
    Errors errors;
    xmlTextReaderSetErrorHandler(reader.get(), noteError, &errors);
    // The error handler's line is preferred; the line passed in is used only when no error was
    // noted with one.
    const auto fail = [&](int line) {
        throw FeedError(errors.line > 0 ? static_cast<std::uint64_t>(errors.line) : static_cast<std::uint64_t>(line), "",
                        "not valid XML (" + (errors.first.empty() ? std::string("malformed") : errors.first) + ")");
    };

    xmlTextReaderPtr r = reader.get();
    std::string root;
    std::uint64_t products = 0;
    int status = 0;
    while ((status = xmlTextReaderRead(r)) == 1) {
        if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT) continue;
        const std::string name = text(xmlTextReaderConstLocalName(r));
        // Whatever the first element is named, it is the root; any name but rss or feed ends the
        // read.
        if (root.empty()) {
            root = name;
            if (root != "rss" && root != "feed") {
                throw FeedError(lineOf(r), "",
                                "the XML feed must be RSS 2.0 (<rss>) or Atom (<feed>), not <" + root + ">");
            }
            continue;
        }
        // An element with the product name counts at any depth, unless it lies inside a product
        // already being read.
        if (name != (root == "rss" ? "item" : "entry")) continue;
        FeedRecord record;
        record.line = lineOf(r);
        // The loop ends at the first node back at this depth (the product's end tag). Only depth +
        // 1 elements become fields, so deeper elements are skipped.
        const int depth = xmlTextReaderDepth(r);
        // An empty <item/> or <entry/> still yields a record, with no fields and its line.
        if (!xmlTextReaderIsEmptyElement(r)) {
            while ((status = xmlTextReaderRead(r)) == 1 && xmlTextReaderDepth(r) > depth) {
                if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT || xmlTextReaderDepth(r) != depth + 1) continue;
                const std::string field = text(xmlTextReaderConstLocalName(r));
                std::string value;
                if (field == "link" && root == "feed") {
                    // Atom: <link rel="alternate" href="..."/>; the first alternate wins.
                    const std::string rel = owned(xmlTextReaderGetAttribute(r, BAD_CAST "rel"));
                    // A link without rel counts as alternate; any other rel is skipped.
                    if (!rel.empty() && rel != "alternate") continue;
                    value = owned(xmlTextReaderGetAttribute(r, BAD_CAST "href"));
                    // Once a link is held, later alternates are dropped.
                    if (record.find("link")) continue;
                } else {
                    // Cleared so that the check below sees only an error from this field's read.
                    xmlResetLastError();
                    value = owned(xmlTextReaderReadString(r));
                }
                // A text past the reader's limit comes back empty, said only
                // in libxml2's last error: say so, not that the field is missing.
                const xmlError* last = xmlGetLastError();
                if (last && last->message && std::strstr(last->message, "huge text")) {
                    throw FeedError(record.line, field, "holds more text than an XML feed's field may (10,000,000 bytes)");
                }
                // A repeated field is appended again, not replaced, so records keep every
                // occurrence in order.
                record.fields.emplace_back(field, std::move(value));
            }
            // A parse error inside the product throws before the record reaches each, so no
            // half-read product is handed on.
            if (status == -1 || !errors.first.empty()) fail(static_cast<int>(record.line));
        }
        each(std::move(record));
        // Every 5000 products, progress gets the bytes fed to the parser, which may run ahead of
        // the product just read.
        if (progress && ++products % 5000 == 0) progress(source.bytes);
    }
    // Status 0 is the normal end; -1, or an error noted after the last product, fails with the
    // parser's line.
    if (status == -1 || !errors.first.empty()) fail(xmlTextReaderGetParserLineNumber(r));
    if (root.empty()) throw FeedError(1, "", "the feed has no XML element");
    if (progress) progress(source.bytes);
}

}  // namespace quorvel
