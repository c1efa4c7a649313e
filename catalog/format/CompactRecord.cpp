/*
 * Encodes and decodes an item's record: one flag byte, then the title only when it differs from
 * its form, then the seller, image and url, each as a LEB128 length followed by its bytes.
 * Decoding refuses unknown flag bits, lengths running past the record or needing a sixth byte, and
 * leftover bytes.
 */
#include "CompactRecord.h"

#include <cstdint>

#include "catalog/CatalogError.h"
#include "catalog/Utf8.h"

namespace quorvel {
namespace {

constexpr std::uint8_t kOwnTitle = 1;  // the title differs from its lowered form

// The length goes low seven bits first, with the high bit set while more follow: 300 becomes 0xAC
// 0x02, and an empty text is a lone 0 byte.
void put(std::string& out, std::string_view text) {
    std::uint64_t n = text.size();
    do {
        const auto low = static_cast<std::uint8_t>(n & 0x7f);
        n >>= 7;
        out.push_back(static_cast<char>(n ? low | 0x80 : low));
    } while (n);
    out.append(text);
}

CatalogError damaged() {
    return CatalogError("the catalog is damaged (an item record cannot be read); import it again");
}

// Reads the length (shift 0 to 28 allows five bytes, up to 35 bits), then the text, and moves in
// past both.
std::string take(std::string_view& in) {
    std::uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
        if (in.empty() || shift > 28) throw damaged();
        const auto byte = static_cast<std::uint8_t>(in.front());
        in.remove_prefix(1);
        n |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) break;
    }
    if (n > in.size()) throw damaged();
    std::string text(in.substr(0, n));
    in.remove_prefix(n);
    return text;
}

}  // namespace

std::string EncodeCompactRecord(const CatalogItem& item, std::string_view titleForm) {
    const bool ownTitle = titleForm != item.title;
    std::string out;
    out.reserve(8 + item.seller.size() + item.image.size() + item.url.size() + (ownTitle ? item.title.size() : 0));
    out.push_back(static_cast<char>(ownTitle ? kOwnTitle : 0));
    if (ownTitle) put(out, item.title);
    put(out, item.seller);
    put(out, item.image);
    put(out, item.url);
    return out;
}

// When the flag is clear, into.title is left as it was.
void DecodeCompactRecord(std::string_view record, CatalogItem& into, bool& hasTitle) {
    if (record.empty() || (static_cast<std::uint8_t>(record.front()) & ~kOwnTitle) != 0) throw damaged();
    hasTitle = static_cast<std::uint8_t>(record.front()) & kOwnTitle;
    record.remove_prefix(1);
    if (hasTitle) into.title = take(record);
    into.seller = take(record);
    into.image = take(record);
    into.url = take(record);
    // Bytes left after the url mean the record was not written this way.
    if (!record.empty()) throw damaged();
}

}  // namespace quorvel
