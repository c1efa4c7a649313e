#include "KeptIntersections.h"

#include "PairToldWords.h"

namespace quorvel {

std::vector<std::uint32_t> KeptIntersections::of(const TermSets& sets, const std::vector<std::string>& terms,
                                                  const std::vector<std::string>& places, const PairToldWords* words,
                                                  bool* checked) {
    if (checked) *checked = false;
    std::string key = keyOf(terms, places, words);
    if (const auto found = m_lists.find(key)) {
        if (checked) *checked = words != nullptr;
        return found->items();
    }
    std::string plainKey = words ? keyOf(terms, places) : std::move(key);
    std::vector<std::uint32_t> items;
    if (const auto found = m_lists.find(plainKey)) items = found->items();
    else items = sets.itemsWith(terms, places.empty() ? TermSets::AnyOf{} : sets.anyOf(places));
    // The words are checked only where what is left can be kept: checked
    // for one search alone, each candidate's repeats would be read twice.
    if (words && m_lists.hasRoom(bytesOf(key.size(), PackedItems::bytesFor(items)))) {
        words->keepHolding(items);
        const std::size_t bytes = bytesOf(key.size(), PackedItems::bytesFor(items));
        m_lists.keep(std::move(key), std::make_shared<const PackedItems>(items), bytes);
        if (checked) *checked = true;
        return items;
    }
    std::uint64_t held = 0;  // what the sets intersected hold: what finding it again would read
    for (const auto& t : terms) held += sets.count(t);
    for (const auto& p : places) held += sets.count(p);
    // Packed only where it may be kept: once the bound is full of entries
    // asked for lately, each new one would be packed for nothing.
    if (const std::size_t bytes = bytesOf(plainKey.size(), PackedItems::bytesFor(items));
        static_cast<double>(held) >= kWorthFrom * static_cast<double>(items.size()) && m_lists.hasRoom(bytes)) {
        m_lists.keep(std::move(plainKey), std::make_shared<const PackedItems>(items), bytes);
    }
    return items;
}

KeptIntersections::Bits KeptIntersections::bitsOf(const TermSets& sets, const std::vector<std::string>& places,
                                                  std::size_t items) {
    std::string key = std::to_string(items) + keyOf({}, places);
    if (Bits found = m_bitmaps.find(key)) return found;
    auto bits = std::make_shared<std::vector<std::uint64_t>>((items + 63) / 64, 0);
    sets.markItemsOf(places, bits->data());
    std::uint64_t held = 0;
    for (const auto& p : places) held += sets.count(p);
    if (const std::size_t bytes = bytesOf(key.size(), bits->size() * sizeof(std::uint64_t));
        held * kBitsWorthFrom >= items && m_bitmaps.hasRoom(bytes)) {
        m_bitmaps.keep(std::move(key), bits, bytes);
    }
    return bits;
}

// Each name with its length before it: a term may hold any byte.
std::string KeptIntersections::keyOf(const std::vector<std::string>& terms, const std::vector<std::string>& places,
                                     const PairToldWords* words) {
    std::string key;
    for (const auto* names : {&terms, &places}) {
        for (const auto& n : *names) key.append(std::to_string(n.size())).append(1, ':').append(n);
        key.append(1, '|');
    }
    if (words) key.append(words->name());
    return key;
}

std::size_t KeptIntersections::bytesOf(std::size_t keyBytes, std::size_t keptBytes) {
    // The list's and the map's nodes, the shared entry and its vectors'
    // blocks, as the allocator rounds them: searches for words no two titles
    // share keep entries of nothing else.
    constexpr std::size_t kEntry = 384;
    return 2 * keyBytes + kEntry + keptBytes;
}

}  // namespace quorvel
