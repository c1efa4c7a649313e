#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// JSON written straight into a string, for the answers a search sends many
// times a second (its items, its counts): the same text as the JSON
// library's dump of the same value (no spaces, integers in decimal, its
// escapes, UTF-8 kept), without building the library's value first, a map
// and an allocation for every key. Keys are written in the order given:
// the caller gives them in byte order where the text must match a dump.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : m_out(out) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // The key of the next value of the object open.
    void key(std::string_view name);
    void string(std::string_view s);
    void number(std::int64_t value);
    void number(std::uint64_t value);
    void null();
    // A key and its value.
    void field(std::string_view name, std::string_view value) {
        key(name);
        string(value);
    }
    void field(std::string_view name, std::int64_t value) {
        key(name);
        number(value);
    }
    void field(std::string_view name, std::uint64_t value) {
        key(name);
        number(value);
    }

private:
    void open(char bracket);
    void close(char bracket);
    void separate();  // a comma before every value of an array but its first
    void escaped(std::string_view s);

    std::string& m_out;
    std::vector<bool> m_first;  // of each array or object open: nothing in it yet
    bool m_afterKey = false;
};

}  // namespace quorvel
