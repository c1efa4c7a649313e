/*
 * Builds and reads the sorted word file that suggestions come from. The Builder counts, through
 * SpilledCounts, how many titles hold each word, and writes each word in byte order with its count
 * and its HanReadings::ofWord readings. open maps that file and parses each line into an Entry
 * whose views point into the mapping, which m_file keeps alive for as long as any copy of the
 * object lives. It also indexes entries by the initial letters of their first character's
 * readings. commonest filters and ranks entries by title count; matching gathers substring and
 * pinyin matches and ranks them.
 */
#include "SuggestionWords.h"

#include <algorithm>
#include <charconv>
#include <fstream>

#include "catalog/CatalogError.h"
#include "MappedFile.h"
#include "QueryFormat.h"
#include "catalog/KeywordForm.h"
#include "HanReadings.h"

namespace quorvel {

void SuggestionWords::Builder::addTitleForm(std::string_view titleForm) {
    std::vector<std::string> words = KeywordWords(titleForm);
    std::sort(words.begin(), words.end());
    // Duplicates are dropped so a word counts each title once, however often the title repeats it.
    words.erase(std::unique(words.begin(), words.end()), words.end());
    for (auto& w : words) m_counts.add(std::move(w));
}

void SuggestionWords::Builder::write(const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    m_counts.forEach([&out](std::string_view word, std::uint64_t count) {
        // The readings field may be empty, and open accepts an empty third field.
        out << word << '\t' << count << '\t' << HanReadings::ofWord(word) << '\n';
    });
    out.flush();
    if (!out) throw CatalogError("cannot write " + file.string() + " (disk full?)");
}

SuggestionWords SuggestionWords::open(const std::filesystem::path& file) {
    SuggestionWords words;
    words.m_file = std::make_shared<const MappedFile>(file);
    std::string_view rest = words.m_file->bytes();
    const auto damaged = [] { return CatalogError("the catalog is damaged (its suggestion words do not read); import it again"); };
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const auto tab = rest.find('\t');
        const auto tab2 = tab == std::string_view::npos ? tab : rest.find('\t', tab + 1);
        // A line needs its newline, a non-empty word and both tabs before the newline; a tab past
        // the newline belongs to the next line.
        if (end == std::string_view::npos || tab2 == std::string_view::npos || tab2 > end || tab == 0) throw damaged();
        Entry e{rest.substr(0, tab), 0, rest.substr(tab2 + 1, end - tab2 - 1)};
        const auto [at, error] = std::from_chars(rest.data() + tab + 1, rest.data() + tab2, e.titles);
        // The count must fill the whole field between the two tabs.
        if (error != std::errc() || at != rest.data() + tab2) throw damaged();
        // Entry indexes are stored as 32 bits in m_byInitial.
        if (words.m_entries.size() >= 0xFFFFFFFFu) throw damaged();
        // The letters the readings of its first character start with.
        std::uint32_t initials = 0;
        // Only the first character's readings are scanned, up to the first space, and a reading
        // starts the field or follows a '|': readings "zhong|chong guo" set the bits of z and c.
        for (std::size_t k = 0; k < e.readings.size() && e.readings[k] != ' '; ++k) {
            if ((k == 0 || e.readings[k - 1] == '|') && e.readings[k] >= 'a' && e.readings[k] <= 'z') initials |= 1u << (e.readings[k] - 'a');
        }
        for (int letter = 0; letter < 26; ++letter) {
            if (initials & (1u << letter)) words.m_byInitial[static_cast<std::size_t>(letter)].push_back(static_cast<std::uint32_t>(words.m_entries.size()));
        }
        words.m_entries.push_back(e);
        // Steps past the line and its newline.
        rest.remove_prefix(end + 1);
    }
    return words;
}

std::vector<SuggestionWords::Entry> SuggestionWords::commonest(std::uint64_t least, std::size_t limit,
                                                               const std::function<bool(std::string_view)>& wanted) const {
    std::vector<Entry> found;
    for (const Entry& e : m_entries) {
        if (e.titles >= least && wanted(e.word)) found.push_back(e);
    }
    // The sort is stable, so words of equal count stay in file order, which is byte order.
    std::stable_sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.titles > b.titles; });
    if (found.size() > limit) found.resize(limit);
    return found;
}

std::vector<SuggestionWords::Entry> SuggestionWords::matching(std::string_view text, std::size_t limit) const {
    const std::string needle = KeywordForm::of(text);
    // An empty form or a limit of 0 matches nothing, so no scan runs.
    if (needle.empty() || limit == 0) return {};
    struct Found {
        Entry entry;
        bool prefix;
    };
    std::vector<Found> found;
    for (const Entry& e : m_entries) {
        const auto at = e.word.find(needle);
        // prefix marks a word that starts with the needle; such words win ties below.
        if (at != std::string_view::npos) found.push_back({e, at == 0});
    }
    // Pinyin: the words it spells from their start. A word of Han characters
    // never contains Latin text, so none is found twice.
    const bool latin = needle.size() >= 2 && std::all_of(needle.begin(), needle.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; });
    if (latin) {
        // Only entries whose first character has a reading starting with the needle's first letter
        // are tried with HanReadings::spells.
        for (const std::uint32_t k : m_byInitial[static_cast<std::size_t>(needle.front() - 'a')]) {
            if (HanReadings::spells(needle, m_entries[k].readings)) found.push_back({m_entries[k], true});
        }
        // In order, as the ties keep it.
        std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.entry.word < b.entry.word; });
    }
    // Most titles come first. On equal counts, a prefix or pinyin match comes before a word that
    // merely contains the needle, and word order after that is kept by the stable sort.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.entry.titles != b.entry.titles) return a.entry.titles > b.entry.titles;
        return a.prefix && !b.prefix;
    });
    std::vector<Entry> out;
    // Copies at most limit entries, fewer when fewer matched.
    for (std::size_t i = 0; i < found.size() && out.size() < limit; ++i) out.push_back(found[i].entry);
    return out;
}

}  // namespace quorvel
