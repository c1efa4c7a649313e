#include "catalog/JsonWriter.h"

#include <charconv>

#include "catalog/Utf8.h"

namespace quorvel {
namespace {

// An ASCII character as the library escapes it.
void escape(std::string& out, unsigned char c) {
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    constexpr char hex[] = "0123456789abcdef";
    out += "\\u00";
    out += hex[c >> 4];
    out += hex[c & 15];
}

}  // namespace

void JsonWriter::open(char bracket) {
    separate();
    m_out += bracket;
    m_first.push_back(true);
}

void JsonWriter::close(char bracket) {
    m_out += bracket;
    m_first.pop_back();
}

void JsonWriter::separate() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_first.empty()) return;
    if (!m_first.back()) m_out += ',';
    m_first.back() = false;
}

void JsonWriter::key(std::string_view name) {
    separate();
    escaped(name);
    m_out += ':';
    m_afterKey = true;
}

void JsonWriter::string(std::string_view s) {
    separate();
    escaped(s);
}

void JsonWriter::number(std::int64_t value) {
    separate();
    char text[24];
    m_out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void JsonWriter::number(std::uint64_t value) {
    separate();
    char text[24];
    m_out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void JsonWriter::null() {
    separate();
    m_out += "null";
}

// Control characters escaped, the rest kept; a byte that is not part of
// well-formed UTF-8 (none is imported) becomes U+FFFD, so the text is JSON
// whatever the string holds.
void JsonWriter::escaped(std::string_view s) {
    m_out += '"';
    std::size_t plain = 0;  // the start of the bytes kept as they are
    for (std::size_t k = 0; k < s.size();) {
        const auto c = static_cast<unsigned char>(s[k]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++k;
            continue;
        }
        // Most of a title: Chinese characters, three bytes led by E1 to EC
        // (no overlong form or surrogate starts there).
        if (c >= 0xE1 && c <= 0xEC && k + 2 < s.size() && (static_cast<unsigned char>(s[k + 1]) & 0xC0) == 0x80 &&
            (static_cast<unsigned char>(s[k + 2]) & 0xC0) == 0x80) {
            k += 3;
            continue;
        }
        const std::size_t length = c < 0x80 ? 1 : Utf8SequenceLength(s, k);
        if (length > 1) {
            k += length;
            continue;
        }
        m_out.append(s.data() + plain, k - plain);
        if (length == 1) escape(m_out, c);
        else m_out += "\xEF\xBF\xBD";
        plain = ++k;
    }
    m_out.append(s.data() + plain, s.size() - plain);
    m_out += '"';
}

}  // namespace quorvel
