/*
 * Builds reproducible mixes of search API query strings for the benchmark. words() cuts the sample
 * catalog's title words and category names into pools: Chinese cuts by length, ASCII runs and
 * their variants, mixed words and short common words. make() picks a kind for each query by
 * weighted share, one() fills a Form for that kind, modifiers() adds sort, price, credit, service
 * flags, paging and counts, and Form::text() writes the string. Every choice draws from one Random
 * in a fixed order, so the same seed, tables and sellers give the same mix, with duplicate strings
 * dropped.
 */
#include "QueryMix.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string_view>

#include "QueryFormat.h"
#include "Vocabulary.h"
#include "catalog/SampleCatalog.h"

namespace quorvel::bench {
namespace {

// splitmix64: the same numbers on every machine (std distributions are not).
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    // Each call adds a fixed increment to the state and scrambles the sum with xor-shifts and
    // multiplies. The sequence therefore depends only on the seed. Reordering any caller's draws
    // changes every query made after it.
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Returns 0 when n is 0 instead of dividing by zero, so below(0) is a valid call.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    // The top 53 bits divided by 2^53 give a fraction in [0, 1). For example, chance(0.3) is true
    // for about 30% of draws, and chance(0) is never true.
    bool chance(double p) { return static_cast<double>(next() >> 11) / 9007199254740992.0 < p; }
    // Indexes the list with below(size), so each element is equally likely to be picked.
    template <typename List>
    const auto& pick(const List& list) { return list[below(list.size())]; }

private:
    std::uint64_t m_state;
};

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A UTF-8 word cut into its characters.
std::vector<std::string> characters(std::string_view word) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < word.size();) {
        const auto lead = static_cast<unsigned char>(word[i]);
        // The lead byte alone sets the width. Bytes below 0x80 are one byte, those below 0xE0 two,
        // those below 0xF0 three (most Chinese characters), and the rest four. substr clips a
        // width that runs past the end.
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        out.emplace_back(word.substr(i, n));
        i += n;
    }
    return out;
}

// What users type, cut from the catalog's own words.
struct Words {
    // Index 0 stays empty. addChinese fills slots 1 to 4 by the cut's length in characters.
    std::array<std::vector<std::string>, 5> chinese;  // by length in characters, 1 to 4
    std::vector<std::string> whole;                   // title words as they stand
    std::vector<std::string> ascii;                   // brand and model words, as typed (any case, cut short)
    std::vector<std::string> mixed;                   // ASCII and Chinese in one word
    std::vector<std::string> common;                  // leading and trailing words, for exclusion and phrases
};

// Adds every cut of 1 to 4 consecutive characters, at each start position, to the pool for its
// length, skipping cuts already present. For example, a three-character word adds three 1-cuts,
// two 2-cuts and one 3-cut.
void addChinese(Words& w, std::string_view word) {
    const auto chars = characters(word);
    for (std::size_t from = 0; from < chars.size(); ++from) {
        std::string cut;
        for (std::size_t n = 1; n <= 4 && from + n <= chars.size(); ++n) {
            cut += chars[from + n - 1];
            // This only fires when the cut's first character is ASCII, since any later cut keeps
            // that non-ASCII first character. Cuts that start with a Chinese character go on to
            // four characters even across ASCII ones.
            if (isAscii(cut)) break;  // a run of Chinese only
            auto& pool = w.chinese[n];
            if (std::find(pool.begin(), pool.end(), cut) == pool.end()) pool.push_back(cut);
        }
    }
}

void addAscii(Words& w, const std::string& run) {
    std::string lower = run;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Adds three spellings: the run as typed, its lowercase form, and its first max(2, size/2+1)
    // bytes. For example, "iPhone" gives "iPhone", "iphone" and "iPho". A two-byte run's prefix is
    // the run itself, so the duplicate check drops it.
    for (const std::string& v : {run, lower, run.substr(0, std::max<std::size_t>(2, run.size() / 2 + 1))}) {
        if (std::find(w.ascii.begin(), w.ascii.end(), v) == w.ascii.end()) w.ascii.push_back(v);
    }
}

Words words() {
    Words w;
    std::vector<std::string> all;
    for (const auto word : SampleCatalog::titleWords()) all.emplace_back(word);
    // Row 0 is skipped. Each display name is split on '/', and each piece is added like a title
    // word.
    for (int row = 1; row < CategoryTable().size(); ++row) {  // the categories' own names
        std::string_view display = CategoryTable().at(row).display;
        while (!display.empty()) {
            const auto slash = display.find('/');
            all.emplace_back(display.substr(0, slash));
            // When no '/' is left, the rest was the last piece, and the empty view ends the loop.
            display = slash == std::string_view::npos ? std::string_view() : display.substr(slash + 1);
        }
    }
    for (const auto& word : all) {
        w.whole.push_back(word);
        std::string run;
        bool chinese = false;
        for (const auto& c : characters(word)) {
            // Every ASCII letter or digit in the word is collected into one run, even when other
            // characters lie between them. Any other character, including ASCII punctuation or
            // spaces, marks the word as not pure ASCII.
            if (c.size() == 1 && std::isalnum(static_cast<unsigned char>(c[0]))) run += c;
            else chinese = true;
        }
        // A run needs at least two bytes to enter the ASCII pool.
        if (!run.empty() && run.size() > 1) addAscii(w, run);
        // Words with both ASCII letters or digits and other characters go to the mixed pool
        // unchanged.
        if (!run.empty() && chinese) w.mixed.push_back(word);
        addChinese(w, word);
    }
    // Model words people type that the catalog barely has, or has not.
    for (const char* m : {"256G", "64G", "128g", "i7", "4G", "Pro", "X1", "iPhone4S", "iphone 4", "Nike 2026"}) w.ascii.emplace_back(m);
    // These are appended after the catalog's words without a duplicate check.
    for (const char* m : {"iPhone4手机壳", "3G手机", "T恤", "2026新款", "Nike鞋", "iPhone壳", "MacBook包"}) w.mixed.emplace_back(m);
    for (const auto word : SampleCatalog::titleWords()) {
        // Common words are title words with any non-ASCII byte and at most four characters. They
        // feed exclusions, phrases and second words.
        if (!isAscii(word) && characters(word).size() <= 4) w.common.emplace_back(word);
    }
    return w;
}

// One query's parameters, written in the order the form writes them.
struct Form {
    // Each field is written by text() as the query parameter of the same or shown name. The
    // defaults are the values a query keeps when modifiers() draws no change.
    std::string k, cid, area, sort = "commissionVolume_desc", sc = "1heart", ec = "5goldencrown";
    std::string sp = "0", ep = "99999999", nk, phrase, seller, minsales, flags;
    int page = 1, size = 20;
    bool counts = false;

    // k, sp, ep, area, s, sc and ec are always written, even when empty. cid, nk, phrase, seller
    // and minsales appear only when set. Only free text is percent-encoded; codes and numbers go
    // in as they are. flags already holds its own "&name=true" pieces.
    std::string text() const {
        std::string q = "k=" + QueryMix::encode(k);
        if (!cid.empty()) q += "&cid=" + cid;
        q += "&sp=" + sp + "&ep=" + ep + "&area=" + QueryMix::encode(area) + "&s=" + sort + "&sc=" + sc + "&ec=" + ec;
        q += flags;
        if (!nk.empty()) q += "&nk=" + QueryMix::encode(nk);
        if (!phrase.empty()) q += "&phrase=" + QueryMix::encode(phrase);
        if (!seller.empty()) q += "&seller=" + QueryMix::encode(seller);
        if (!minsales.empty()) q += "&minsales=" + minsales;
        q += "&page=" + std::to_string(page) + "&size=" + std::to_string(size);
        if (counts) q += "&counts=true";
        return q;
    }
};

std::string places(Random& r) {
    // In 30% of cases the result is a single code from rows 1 to FirstSinglePlaceRow-1. Otherwise
    // it is a comma list of 1 to 5 codes from FirstSinglePlaceRow onward, where repeats can occur.
    if (r.chance(0.3)) return std::string(LocationTable().at(1 + static_cast<int>(r.below(FirstSinglePlaceRow - 1))).code);
    std::string list;
    const std::size_t n = 1 + r.below(5);
    for (std::size_t i = 0; i < n; ++i) {
        const int row = FirstSinglePlaceRow + static_cast<int>(r.below(static_cast<std::size_t>(LocationTable().size() - FirstSinglePlaceRow)));
        list += (list.empty() ? "" : ",") + std::string(LocationTable().at(row).code);
    }
    return list;
}

std::string categories(Random& r) {
    std::string list;
    // In 70% of cases one category is used; otherwise two or three. Rows run from 1 up, and the
    // same code can repeat.
    const std::size_t n = r.chance(0.7) ? 1 : 2 + r.below(2);
    for (std::size_t i = 0; i < n; ++i) {
        list += (list.empty() ? "" : ",") + std::string(CategoryTable().at(1 + static_cast<int>(r.below(static_cast<std::size_t>(CategoryTable().size() - 1)))).code);
    }
    return list;
}

// What every class may also carry, and the tags it gives.
void modifiers(Random& r, Form& f, std::vector<std::string>& tags, bool deep, bool counts) {
    // Any SortTable row can be drawn, row 0 included.
    f.sort = std::string(SortTable().at(static_cast<int>(r.below(static_cast<std::size_t>(SortTable().size())))).code);
    tags.push_back("sort " + f.sort);
    // The draw from 0 to 99 splits the mix into 20% narrow, 20% wide and 60% unrestricted price.
    const double price = static_cast<double>(r.below(100));
    if (price < 20) {  // narrow: a few yuan either side of a price people look for
        const int at = std::array{9, 29, 49, 99, 199, 299, 999, 1999}[r.below(8)];
        // The range is about 10% either side of the anchor. For example, at=99 gives sp 90 and ep
        // 109, while at=9 gives 9 and 10 because 9/10 is 0.
        f.sp = std::to_string(at - at / 10);
        f.ep = std::to_string(at + at / 10 + 1);
        tags.push_back("price narrow");
    } else if (price < 40) {
        f.sp = std::to_string(std::array{1, 10, 20, 50}[r.below(4)]);
        f.ep = std::to_string(std::array{500, 2000, 5000, 20000}[r.below(4)]);
        tags.push_back("price wide");
    } else {
        tags.push_back("price any");
    }
    if (r.chance(0.2)) {
        // The start credit comes from rows 0 to 9 and the end credit from rows 10 to 19.
        f.sc = std::string(CreditTable().at(static_cast<int>(r.below(10))).code);
        f.ec = std::string(CreditTable().at(static_cast<int>(10 + r.below(10))).code);
    }
    if (r.chance(0.25)) {
        const std::size_t n = 1 + r.below(2);
        for (std::size_t i = 0; i < n; ++i) {
            const std::string flag = "&" + std::string(ServiceFilterTable()[r.below(ServiceFilterCount)].name) + "=true";
            // The same flag drawn twice is written once, so two draws can still yield one flag.
            if (f.flags.find(flag) == std::string::npos) f.flags += flag;
        }
        tags.push_back("service flags");
    }
    f.size = r.chance(0.8) ? 20 : std::array{40, 100}[r.below(2)];
    const int deepest = PagingDepth / f.size;
    // A deep page lands in the back half. For example, with deepest 50 the page is 50 minus 0 to
    // 24, so 26 to 50. Otherwise 20% of queries go to pages 2 to 10.
    if (deep) f.page = deepest - static_cast<int>(r.below(static_cast<std::size_t>(deepest / 2)));
    else if (r.chance(0.2)) f.page = 2 + static_cast<int>(r.below(9));
    tags.push_back(f.page == 1 ? "page 1" : f.page <= 10 ? "page 2-10" : "page deep");
    // The counts kind always asks for counts; any other kind does so 25% of the time.
    f.counts = counts || r.chance(0.25);
    tags.push_back(f.counts ? "counts on" : "counts off");
}

// A word that matches almost nothing: characters of different words glued,
// or an ASCII word the catalog does not have.
std::string rareWord(Random& r, const Words& w) {
    if (r.chance(0.3)) return r.pick(std::vector<std::string>{"xq7", "Galaxy", "256G", "i9", "蓝牙音箱", "榴莲", "Zz"});
    // Two or three single characters from the catalog, picked independently and glued, rarely form
    // a word that appears in titles.
    std::string word = r.pick(w.chinese[1]) + r.pick(w.chinese[1]);
    if (r.chance(0.4)) word += r.pick(w.chinese[1]);
    return word;
}

MixQuery one(Random& r, const Words& w, const std::string& kind, const std::vector<std::string>& sellers) {
    Form f;
    MixQuery m;
    m.kind = kind;
    bool deep = false, counts = false;
    // The kind string selects the keyword recipe. The final else handles "counts" and any other
    // string.
    if (kind == "1-char word") f.k = r.pick(w.chinese[1]);
    else if (kind == "2-char word") f.k = r.pick(w.chinese[2]);
    else if (kind == "3-char word") f.k = r.pick(w.chinese[3]);
    else if (kind == "4-char word") f.k = r.pick(w.chinese[4]);
    else if (kind == "two words") f.k = r.pick(w.chinese[2 + r.below(2)]) + (r.chance(0.8) ? " " : "\u3000") + r.pick(w.common);
    else if (kind == "ASCII word") f.k = r.pick(w.ascii) + (r.chance(0.2) ? " " + r.pick(w.chinese[2]) : "");
    else if (kind == "ASCII and Chinese mixed") f.k = r.pick(w.mixed);
    else if (kind == "matches almost nothing") f.k = rareWord(r, w);
    else if (kind == "excluded words") {
        f.k = r.pick(w.chinese[1 + r.below(3)]);
        // The exclusion is a common word, sometimes followed by a whole title word.
        f.nk = r.pick(w.common) + (r.chance(0.4) ? " " + r.pick(w.whole) : "");
    } else if (kind == "phrase") {
        f.phrase = r.chance(0.5) ? r.pick(w.common) + " " + r.pick(w.whole) : r.pick(w.whole) + " " + r.pick(w.common);
        if (r.chance(0.3)) f.k = r.pick(w.chinese[2]);
    } else if (kind == "seller") {
        // When the caller knows no sellers, a fixed name is used.
        f.seller = sellers.empty() ? "小淘宝1" : r.pick(sellers);
        if (r.chance(0.3)) f.k = r.pick(w.chinese[2]);
    } else if (kind == "least sales") {
        f.minsales = std::to_string(std::array{10, 100, 500, 1000, 3000, 4900}[r.below(6)]);
        if (r.chance(0.6)) f.k = r.pick(w.chinese[1 + r.below(3)]);
    } else if (kind == "category, no keyword") f.cid = categories(r);
    else if (kind == "places, no keyword") f.area = places(r);
    else if (kind == "deep page") {
        deep = true;
        if (r.chance(0.6)) f.k = r.pick(w.chinese[1 + r.below(2)]);
        else f.cid = categories(r);
    } else {  // counts, over what the others search
        counts = true;
        // In 30% of cases the keyword is empty and categories stand in for it, so counts are also
        // measured without a keyword.
        f.k = r.chance(0.7) ? r.pick(w.chinese[1 + r.below(3)]) : "";
        if (f.k.empty()) f.cid = categories(r);
    }
    // Any kind other than the places kind may also get a place list, and a category may be added
    // where none is set. This keeps the dispatch above to its kind's own parameters.
    if (kind != "places, no keyword" && r.chance(0.15)) f.area = places(r);
    if (kind != "category, no keyword" && f.cid.empty() && r.chance(0.1)) f.cid = categories(r);
    modifiers(r, f, m.tags, deep, counts);
    m.query = f.text();
    return m;
}

}  // namespace

// The order here is the order of kShare in make(), so the two lists must change together.
const std::vector<std::string>& QueryMix::kinds() {
    static const std::vector<std::string> all{
        "1-char word", "2-char word", "3-char word", "4-char word", "two words", "ASCII word",
        "ASCII and Chinese mixed", "matches almost nothing", "excluded words", "phrase", "seller", "least sales",
        "category, no keyword", "places, no keyword", "deep page", "counts"};
    return all;
}

std::vector<MixQuery> QueryMix::make(std::size_t count, std::uint64_t seed, const std::vector<std::string>& sellers) {
    // Shares of the mix, in the order of kinds(): most people type a word or two.
    static constexpr std::array<int, 16> kShare{6, 12, 10, 6, 8, 8, 5, 6, 6, 5, 4, 4, 6, 6, 4, 4};
    static_assert(kShare.size() == 16);
    const Words w = words();
    Random r(seed);
    std::vector<MixQuery> mix;
    // The query string alone is the key, so two kinds that produce the same string count once.
    std::set<std::string> seen;
    int total = 0;
    for (const int s : kShare) total += s;
    // The loop stops after count*20 draws, so a small catalog with many repeats returns fewer than
    // count queries rather than looping forever.
    for (std::size_t tries = 0; mix.size() < count && tries < count * 20; ++tries) {
        int at = static_cast<int>(r.below(static_cast<std::size_t>(total)));
        std::size_t k = 0;
        while (at >= kShare[k]) at -= kShare[k++];
        MixQuery m = one(r, w, kinds()[k], sellers);
        if (seen.insert(m.query).second) mix.push_back(std::move(m));
    }
    return mix;
}

// Uppercase hex, one %XX triple per byte. A space becomes %20, and a three-byte UTF-8 character
// becomes three triples.
std::string QueryMix::encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c)) out += static_cast<char>(c);
        else out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

}  // namespace quorvel::bench
