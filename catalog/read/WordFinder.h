#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quorvel {

// A word looked for in titles, thousands of titles a search: Horspool's
// leaps by the byte under the window's end, its table made once. A
// library find starts from each place the word's first byte occurs, and in
// Chinese text that lead byte is at nearly every third one.
class WordFinder {
public:
    explicit WordFinder(std::string word) : m_word(std::move(word)) {
        const std::size_t n = m_word.size();
        m_leap.fill(n);
        for (std::size_t i = 0; i + 1 < n; ++i) m_leap[static_cast<unsigned char>(m_word[i])] = n - 1 - i;
    }

    const std::string& word() const { return m_word; }

    bool in(std::string_view text) const {
        const std::size_t n = m_word.size();
        if (n == 0) return true;
        if (text.size() < n) return false;
        const auto last = static_cast<unsigned char>(m_word[n - 1]);
        for (std::size_t at = 0; at + n <= text.size();) {
            const auto end = static_cast<unsigned char>(text[at + n - 1]);
            if (end == last && std::memcmp(text.data() + at, m_word.data(), n - 1) == 0) return true;
            at += m_leap[end];
        }
        return false;
    }

private:
    std::string m_word;
    std::array<std::size_t, 256> m_leap{};
};

}  // namespace quorvel
