#include "PortableIntersection.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "PortableSet.h"

namespace quorvel {
namespace {

using Container = PortableSet::Container;
constexpr std::size_t kWords = 1024;          // a key's 65,536 items as a bitmap
constexpr std::uint64_t kKeyItems = 1 << 16;
// A list this many times longer than the candidates is searched for each
// of them (some 12 steps) rather than marked whole (a store a value).
constexpr std::uint64_t kSearchedFrom = 32;

std::uint16_t valueAt(const char* data, std::size_t k) {
    std::uint16_t v;
    std::memcpy(&v, data + 2 * k, 2);
    return v;
}

bool bitAt(const char* words, std::uint16_t v) {
    std::uint64_t w;
    std::memcpy(&w, words + 8 * (v / 64), 8);
    return (w >> (v % 64)) & 1;
}

// One of the unions: the containers of each of its forms, a cursor in
// each, and those at the key being joined.
struct Operand {
    std::vector<std::vector<Container>> forms;
    std::vector<std::size_t> at;
    std::vector<const Container*> here;
    std::uint64_t held = 0;  // their cardinalities' sum

    void gather(std::uint64_t base) {
        here.clear();
        held = 0;
        for (std::size_t f = 0; f < forms.size(); ++f) {
            const std::vector<Container>& all = forms[f];
            while (at[f] < all.size() && all[at[f]].base < base) ++at[f];
            if (at[f] < all.size() && all[at[f]].base == base) {
                here.push_back(&all[at[f]]);
                held += all[at[f]].cardinality;
            }
        }
    }
    bool one(Container::Kind kind) const { return here.size() == 1 && here.front()->kind == kind; }
};

// The operand's containers at the key, as a bitmap of the key's items.
bool markAll(const Operand& o, std::uint64_t* bits) {
    std::fill(bits, bits + kWords, 0);
    for (const Container* c : o.here) {
        if (!c->mark(bits, kKeyItems)) return false;
    }
    return true;
}

// The candidates at the key: the smallest operand's values (below limit,
// the items' bound less the key's base), in order.
std::size_t valuesOf(const Operand& o, std::uint64_t limit, std::uint16_t* values, std::uint64_t* scratch, bool& good) {
    if (o.one(Container::List)) {
        const Container& c = *o.here.front();
        std::uint32_t previous = 0;
        for (std::size_t k = 0; k < c.cardinality; ++k) {
            const std::uint16_t v = valueAt(c.data, k);
            good &= (k == 0 || v > previous) && v < limit;  // in order, once each
            values[k] = v;
            previous = v;
        }
        return c.cardinality;
    }
    good &= markAll(o, scratch);
    std::size_t n = 0;
    for (std::size_t w = 0; w < kWords; ++w) {
        for (std::uint64_t bits = scratch[w]; bits; bits &= bits - 1) {
            values[n++] = static_cast<std::uint16_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        }
    }
    good &= n == 0 || values[n - 1] < limit;
    return n;
}

// The candidates among values[0, n) that the operand holds too, kept in order.
std::size_t keptIn(const Operand& o, std::uint16_t* values, std::size_t n, std::uint64_t* scratch, bool& good) {
    std::size_t kept = 0;
    if (o.one(Container::Bitmap)) {
        const char* words = o.here.front()->data;
        for (std::size_t k = 0; k < n; ++k) {
            values[kept] = values[k];
            kept += bitAt(words, values[k]);
        }
    } else if (o.one(Container::List) && o.held > kSearchedFrom * n) {
        const Container& c = *o.here.front();
        std::size_t lo = 0;  // the candidates ascend: each search starts where the last one ended
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t len = c.cardinality - lo;
            while (len > 0) {
                const std::size_t half = len / 2;
                if (valueAt(c.data, lo + half) < values[k]) {
                    lo += half + 1;
                    len -= half + 1;
                } else {
                    len = half;
                }
            }
            values[kept] = values[k];
            kept += lo < c.cardinality && valueAt(c.data, lo) == values[k];
        }
    } else if (o.one(Container::List)) {
        // The candidates marked, the list's values tested: a mark stores
        // and a test only loads, and the candidates are the fewer.
        const Container& c = *o.here.front();
        std::fill(scratch, scratch + kWords, 0);  // the list's values fall anywhere
        for (std::size_t k = 0; k < n; ++k) scratch[values[k] / 64] |= std::uint64_t{1} << (values[k] % 64);
        for (std::size_t k = 0; k < c.cardinality; ++k) {
            const std::uint16_t v = valueAt(c.data, k);
            values[kept] = v;
            kept += (scratch[v / 64] >> (v % 64)) & 1;
        }
        // A list out of order or holding a value twice would give them so.
        good &= kept <= n && std::is_sorted(values, values + kept) && std::adjacent_find(values, values + kept) == values + kept;
    } else {
        good &= markAll(o, scratch);
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint16_t v = values[k];
            values[kept] = v;
            kept += (scratch[v / 64] >> (v % 64)) & 1;
        }
    }
    return kept;
}

}  // namespace

bool PortableIntersection::of(const std::vector<Union>& unions, std::uint64_t items, std::vector<std::uint32_t>& out) {
    if (unions.empty()) return true;
    std::vector<Operand> operands(unions.size());
    for (std::size_t u = 0; u < unions.size(); ++u) {
        Operand& o = operands[u];
        for (const std::string_view form : unions[u]) {
            if (!PortableSet::containers(form.data(), form.size(), items, o.forms.emplace_back())) return false;
        }
        o.at.assign(o.forms.size(), 0);
    }
    // A key's candidates, up to all its 65,536 items: held by the thread,
    // not allocated (and cleared) at every intersection. Allocated by the
    // first intersection of each thread: held in the thread's static storage
    // instead, 128 KB would be cleared at the start of every thread of every
    // program linking the catalog (the desktop program's browser threads too).
    thread_local std::unique_ptr<std::uint16_t[]> held;
    if (!held) held = std::make_unique_for_overwrite<std::uint16_t[]>(kKeyItems);
    std::uint16_t* const values = held.get();
    std::array<std::uint64_t, kWords> scratch;
    std::vector<const Operand*> bySize;
    bool good = true;
    for (std::uint64_t base = 0; base < items && good; base += kKeyItems) {
        bySize.clear();
        for (Operand& o : operands) {
            o.gather(base);
            bySize.push_back(&o);
        }
        std::sort(bySize.begin(), bySize.end(), [](const Operand* a, const Operand* b) { return a->held < b->held; });
        if (bySize.front()->held == 0) continue;  // an operand holds nothing here
        std::size_t n = valuesOf(*bySize.front(), items - base, values, scratch.data(), good);
        for (std::size_t k = 1; k < bySize.size() && n > 0; ++k) n = keptIn(*bySize[k], values, n, scratch.data(), good);
        for (std::size_t k = 0; k < n; ++k) out.push_back(static_cast<std::uint32_t>(base + values[k]));
    }
    return good;
}

}  // namespace quorvel
