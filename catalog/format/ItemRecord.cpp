#include "ItemRecord.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "Vocabulary.h"

namespace quorvel {
namespace {

// Written by hand, not through a JSON library's object: a search sends up
// to a hundred of these, and building a map of fifteen keys for each (to
// dump it at once) cost more than finding the items. The text is the same
// as that library's dump: keys in byte order, no spaces, integers in
// decimal, strings escaped as it escapes them, UTF-8 kept as it is.

// The length of the well-formed UTF-8 sequence at the start of s (RFC 3629:
// no overlong forms, surrogates or code points past U+10FFFF), 0 if there
// is none.
std::size_t sequenceLength(std::string_view s) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const auto follows = [&](std::size_t k, unsigned low, unsigned high) {
        return k < s.size() && byte(k) >= low && byte(k) <= high;
    };
    const unsigned lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

class RecordWriter {
public:
    explicit RecordWriter(std::string& out) : m_out(out) {}

    void key(std::string_view name) {
        m_out += m_first ? '{' : ',';
        m_first = false;
        m_out += '"';
        m_out += name;
        m_out += "\":";
    }
    void number(std::int64_t value) { digits(value); }
    void number(std::uint64_t value) { digits(value); }
    // Control characters escaped, the rest kept; a byte that is not part of
    // well-formed UTF-8 (none is imported) becomes U+FFFD, so the answer is
    // JSON whatever a record holds.
    void string(std::string_view s) {
        m_out += '"';
        std::size_t plain = 0;  // the start of bytes kept as they are
        for (std::size_t k = 0; k < s.size();) {
            const auto c = static_cast<unsigned char>(s[k]);
            if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
                ++k;
                continue;
            }
            const std::size_t length = c < 0x80 ? 1 : sequenceLength(s.substr(k));
            if (length > 1) {
                k += length;
                continue;
            }
            m_out.append(s.data() + plain, k - plain);
            escape(c, length == 1);
            plain = ++k;
        }
        m_out.append(s.data() + plain, s.size() - plain);
        m_out += '"';
    }
    void end() { m_out += m_first ? "{}" : "}"; }

private:
    template <typename T>
    void digits(T value) {
        char text[24];
        m_out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
    }
    // An ASCII character escaped, or (ascii false) a stray byte replaced.
    void escape(unsigned char c, bool ascii) {
        if (!ascii) {
            m_out += "\xEF\xBF\xBD";
            return;
        }
        switch (c) {
        case '"': m_out += "\\\""; return;
        case '\\': m_out += "\\\\"; return;
        case '\b': m_out += "\\b"; return;
        case '\f': m_out += "\\f"; return;
        case '\n': m_out += "\\n"; return;
        case '\r': m_out += "\\r"; return;
        case '\t': m_out += "\\t"; return;
        default: break;
        }
        constexpr char hex[] = "0123456789abcdef";
        m_out += "\\u00";
        m_out += hex[c >> 4];
        m_out += hex[c & 15];
    }

    std::string& m_out;
    bool m_first = true;
};

}  // namespace

std::string ItemRecord(const CatalogItem& item) {
    std::string out;
    out.reserve(256 + item.title.size() + item.seller.size() + item.image.size() + item.url.size());
    RecordWriter w(out);
    const auto category = CategoryTable().indexOfCode(item.categoryId);
    w.key("category");
    w.string(category ? CategoryTable().at(*category).display : std::string_view());
    w.key("cid");
    w.string(item.categoryId);
    w.key("city");
    w.string(item.city);
    w.key("commission");
    w.number(item.commission);
    w.key("credit");
    w.string(CreditTable().at(item.creditIndex).code);
    w.key("creditText");
    w.string(CreditTable().at(item.creditIndex).display);
    w.key("id");
    w.number(item.id);
    if (!item.image.empty()) {
        w.key("image");
        w.string(item.image);
    }
    w.key("price");
    w.number(item.priceFen);
    w.key("province");
    w.string(item.province);
    w.key("sales");
    w.number(item.sales);
    w.key("seller");
    w.string(item.seller);
    w.key("services");
    out += '[';
    bool firstService = true;
    for (std::size_t i = 0; i < ServiceFilterTable().size(); ++i) {
        if (!(item.services & (1u << i))) continue;
        if (!firstService) out += ',';
        firstService = false;
        w.string(ServiceFilterTable()[i].name);
    }
    out += ']';
    w.key("title");
    w.string(item.title);
    if (!item.url.empty()) {
        w.key("url");
        w.string(item.url);
    }
    w.end();
    return out;
}

}  // namespace quorvel
