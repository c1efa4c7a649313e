#include "catalog/KeywordForm.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <unordered_map>

#include <opencc/Config.hpp>
#include <opencc/Conversion.hpp>
#include <opencc/ConversionChain.hpp>
#include <opencc/Converter.hpp>
#include <opencc/Dict.hpp>
#include <opencc/DictEntry.hpp>
#include <opencc/DictGroup.hpp>
#include <opencc/Lexicon.hpp>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/utf8.h>

#include "catalog/CatalogError.h"
#include "catalog/Utf8.h"

namespace quorvel {
namespace {

const icu::Normalizer2& caseFoldedCompatible() {
    static const icu::Normalizer2* const normalizer = [] {
        UErrorCode error = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFKCCasefoldInstance(error);
        if (U_FAILURE(error) || !n) throw CatalogError(std::string("ICU's case folding cannot be loaded: ") + u_errorName(error));
        return n;
    }();
    return *normalizer;
}

// Traditional Han characters to simplified ones, each on its own, as
// OpenCC's chain of dictionaries converts it when it stands alone; and the
// characters case folding leaves alone whatever stands beside them (most of a
// Chinese title), so a text of only those and ASCII needs no pass of ICU's.
class FoldTables {
public:
    FoldTables() : m_bmp(0x10000, 0), m_inert(0x10000, false) {
        const icu::Normalizer2& n = caseFoldedCompatible();
        for (UChar32 c = 0x80; c < 0x10000; ++c) m_inert[static_cast<std::size_t>(c)] = n.isInert(c);
        std::map<std::string, std::string> changed;
        try {
            opencc::Config config;
            const opencc::ConverterPtr converter = config.NewFromFile("tw2s.json");
            // Each stage of the chain: its one-character entries, the first dictionary of its group first.
            std::vector<std::map<std::string, std::string>> stages;
            for (const opencc::ConversionPtr& conversion : converter->GetConversionChain()->GetConversions()) {
                auto& stage = stages.emplace_back();
                std::list<opencc::DictPtr> dicts{conversion->GetDict()};
                if (const auto group = std::dynamic_pointer_cast<opencc::DictGroup>(conversion->GetDict())) dicts = group->GetDicts();
                for (const opencc::DictPtr& dict : dicts) {
                    const opencc::LexiconPtr lexicon = dict->GetLexicon();
                    for (std::size_t k = 0; k < lexicon->Length(); ++k) {
                        const opencc::DictEntry* entry = lexicon->At(k);
                        const std::string key = entry->Key();
                        if (SplitCodePoints(key).size() == 1) stage.emplace(key, entry->GetDefault());
                    }
                }
            }
            for (const auto& first : stages) {
                for (const auto& entry : first) {
                    std::string to = entry.first;
                    for (const auto& stage : stages) {
                        if (const auto it = stage.find(to); it != stage.end()) to = it->second;
                    }
                    if (to != entry.first) changed[entry.first] = to;
                }
            }
        } catch (const std::exception& e) {
            throw CatalogError(std::string("OpenCC's traditional-to-simplified tables cannot be loaded: ") + e.what());
        }
        // A few simplified forms are converted again: the end of the chain,
        // so that the form of a form is itself.
        for (auto& [from, into] : changed) {
            for (int step = 0; step < 4; ++step) {
                const auto it = changed.find(into);
                if (it == changed.end() || it->first == from) break;
                into = it->second;
            }
        }
        m_texts.emplace_back();
        for (auto& [from, into] : changed) {
            UChar32 c = 0;
            std::int32_t i = 0;
            U8_NEXT(from.data(), i, static_cast<std::int32_t>(from.size()), c);
            if (c < 0) continue;
            m_texts.push_back(std::move(into));
            const auto index = static_cast<std::uint32_t>(m_texts.size() - 1);
            if (c < 0x10000) m_bmp[static_cast<std::size_t>(c)] = index;
            else m_other.emplace(c, index);
        }
    }

    // Case folded in one pass when every character is ASCII or left alone
    // by case folding; false (out unfinished) when ICU must fold the text.
    bool foldSimple(std::string_view text, std::string& out) const {
        out.reserve(text.size());
        const auto size = static_cast<std::int32_t>(text.size());
        std::int32_t copied = 0;  // text before it is in out
        const auto copyTo = [&](std::int32_t end) { out.append(text.data() + copied, static_cast<std::size_t>(end - copied)); };
        for (std::int32_t i = 0; i < size;) {
            const char byte = text[static_cast<std::size_t>(i)];
            if (static_cast<unsigned char>(byte) < 0x80) {
                if (byte >= 'A' && byte <= 'Z') {
                    copyTo(i);
                    out += static_cast<char>(byte - 'A' + 'a');
                    copied = i + 1;
                }
                ++i;
                continue;
            }
            const std::int32_t start = i;
            UChar32 c = 0;
            U8_NEXT(text.data(), i, size, c);
            if (c < 0 || c >= 0x10000 || !m_inert[static_cast<std::size_t>(c)]) return false;
            if (const std::uint32_t index = m_bmp[static_cast<std::size_t>(c)]) {
                copyTo(start);
                out += m_texts[index];
                copied = i;
            }
        }
        copyTo(size);
        return true;
    }

    // The form of one character that case folding leaves alone whatever
    // stands beside it (ASCII, most Han), appended without a pass of ICU's;
    // false when ICU must fold it.
    bool appendInert(UChar32 c, std::string_view bytes, std::string& out) const {
        if (c >= 0 && c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            return true;
        }
        if (c < 0 || c >= 0x10000 || !m_inert[static_cast<std::size_t>(c)]) return false;
        if (const std::uint32_t index = m_bmp[static_cast<std::size_t>(c)]) out += m_texts[index];
        else out += bytes;
        return true;
    }

    // The folded text with every character changed that OpenCC changes.
    std::string simplify(std::string_view text) const {
        std::string out;
        out.reserve(text.size());
        const auto size = static_cast<std::int32_t>(text.size());
        for (std::int32_t i = 0; i < size;) {
            const std::int32_t start = i;
            UChar32 c = 0;
            U8_NEXT(text.data(), i, size, c);
            append(out, c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
        return out;
    }

private:
    void append(std::string& out, UChar32 c, std::string_view bytes) const {
        std::uint32_t index = 0;
        if (c >= 0x2E80 && c < 0x10000) index = m_bmp[static_cast<std::size_t>(c)];
        else if (c >= 0x10000) {
            const auto it = m_other.find(c);
            if (it != m_other.end()) index = it->second;
        }
        if (index) out += m_texts[index];
        else out += bytes;
    }

    std::vector<std::uint32_t> m_bmp;  // index into m_texts, 0: unchanged
    std::vector<bool> m_inert;
    std::unordered_map<UChar32, std::uint32_t> m_other;
    std::vector<std::string> m_texts;
};

const FoldTables& foldTables() {
    static const FoldTables tables;
    return tables;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string KeywordForm::of(std::string_view text) {
    if (isAscii(text)) return LowerAscii(text);  // NFKC_Casefold of ASCII is its lower case
    std::string folded;
    if (foldTables().foldSimple(text, folded)) return folded;
    folded.clear();
    {
        icu::StringByteSink<std::string> sink(&folded, static_cast<std::int32_t>(text.size()));
        UErrorCode error = U_ZERO_ERROR;
        caseFoldedCompatible().normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                                             sink, nullptr, error);
        if (U_FAILURE(error)) throw CatalogError(std::string("a text cannot be case-folded: ") + u_errorName(error));
    }
    return foldTables().simplify(folded);
}

std::vector<KeywordForm::Range> KeywordForm::marks(std::string_view title, const std::vector<std::string>& words) {
    std::vector<std::string> forms;
    for (const auto& word : words) {
        std::string form = of(word);
        if (!form.empty()) forms.push_back(std::move(form));
    }
    if (forms.empty()) return {};

    // The title's form, character by character, with the character each of its bytes came from.
    std::string form;
    std::vector<Range> characters;
    std::vector<std::uint32_t> from;  // a byte of form: its index in characters
    const icu::Normalizer2& n = caseFoldedCompatible();
    const auto size = static_cast<std::int32_t>(title.size());
    std::int32_t start = 0;
    std::size_t startUnit = 0, unit = 0;
    UChar32 only = 0;  // the character's code point, when it is one alone
    const FoldTables& tables = foldTables();
    const auto close = [&](std::int32_t end) {
        const std::string_view bytes = title.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        const std::size_t before = form.size();
        // Most of a title is characters folding leaves alone: no string of their own each.
        if (only == 0 || !tables.appendInert(only, bytes, form)) form += of(bytes);
        characters.push_back({startUnit, unit});
        from.insert(from.end(), form.size() - before, static_cast<std::uint32_t>(characters.size() - 1));
        start = end;
        startUnit = unit;
    };
    for (std::int32_t i = 0; i < size;) {
        const std::int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(title.data(), i, size, c);
        // No ASCII character combines with the one before it.
        const bool boundary = c < 0 || (c < 0x80 ? true : n.hasBoundaryBefore(c));
        if (at > start && boundary) close(at);
        only = at == start && c > 0 ? c : 0;
        unit += c < 0 ? 1 : U16_LENGTH(c);
    }
    if (size > start) close(size);

    std::vector<Range> ranges;
    for (const auto& word : forms) {
        for (auto at = form.find(word); at != std::string::npos; at = form.find(word, at + 1)) {
            ranges.push_back({characters[from[at]].begin, characters[from[at + word.size() - 1]].end});
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.begin != b.begin ? a.begin < b.begin : a.end > b.end; });
    std::vector<Range> merged;
    for (const Range& r : ranges) {
        if (!merged.empty() && r.begin <= merged.back().end) merged.back().end = std::max(merged.back().end, r.end);
        else merged.push_back(r);
    }
    return merged;
}

}  // namespace quorvel
