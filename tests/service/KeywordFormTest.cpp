// The form keywords and titles are matched in, where marks fall in a title,
// and which Latin text spells a word's readings.
#include <gtest/gtest.h>

#include "HanReadings.h"
#include "catalog/KeywordForm.h"

using namespace quorvel;

TEST(KeywordForm, FoldsTraditionalWidthAndCaseOfEveryScript) {
    const std::pair<const char*, const char*> cases[] = {
        {"連衣裙", "连衣裙"},                    // traditional
        {"充電寶 充电宝 充電宝", "充电宝 充电宝 充电宝"},  // traditional, simplified, mixed
        {"發財 假髮", "发财 假发"},              // two traditional characters, one simplified form
        {"ＩＰＨＯＮＥ１５", "iphone15"},        // full-width letters and digits
        {"（包邮）！，５折", "(包邮)!,5折"},     // full-width punctuation
        {"iPhone T恤", "iphone t恤"},           // ASCII capitals among Han characters
        {"CAFÉ Éthiopie", "café éthiopie"},      // Latin with accents
        {"Cafe\u0301", "café"},                 // an accent typed as a combining mark
        {"ΚΑΦΈΣ Ελληνικός", "καφέσ ελληνικόσ"}, // Greek (final sigma folded too)
        {"ЁЛКА Искусственная", "ёлка искусственная"},  // Cyrillic
        {"Straße", "strasse"},                   // folding that grows the text
        {"㎏ ①", "kg 1"},                        // compatibility forms
        {"", ""},
    };
    for (const auto& [text, form] : cases) {
        EXPECT_EQ(KeywordForm::of(text), form) << text;
        EXPECT_EQ(KeywordForm::of(form), form) << form;  // the form of a form is itself
    }
}

TEST(KeywordForm, MarksFallOnTheTitlesOwnCharacters) {
    using R = KeywordForm::Range;
    struct Case {
        const char* title;
        std::vector<std::string> words;
        std::vector<R> marks;  // UTF-16 units of the title
    };
    const Case cases[] = {
        {"2026新款 连衣裙", {"連衣裙"}, {{7, 10}}},               // traditional word, simplified title
        {"連衣裙 夏季", {"连衣裙"}, {{0, 3}}},                    // and the other way
        {"ＩＰｈｏｎｅ１５ 手机壳", {"iphone"}, {{0, 6}}},        // full-width title
        {"iPhone ＩＰＨＯＮＥ", {"IPHONE"}, {{0, 6}, {7, 13}}},
        {"Straße", {"SS"}, {{4, 5}}},                             // one ß holds both s of the word
        {"Straße", {"s"}, {{0, 1}, {4, 5}}},
        {"Cafe\u0301 bio", {"café"}, {{0, 5}}},                  // the accent's mark is marked with its letter
        {"😀Café", {"CAFÉ"}, {{2, 6}}},                           // after a character of two UTF-16 units
        {"连衣裙连衣", {"连衣裙", "裙连"}, {{0, 4}}},               // overlapping places merged
        {"连衣裙", {"短裙"}, {}},
        {"连衣裙", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(KeywordForm::marks(c.title, c.words), c.marks) << c.title;
}

TEST(HanReadings, LatinSpellsTheStartOfAWordsReadings) {
    struct Case {
        const char* latin;
        const char* word;
        bool spells;
    };
    const Case cases[] = {
        {"lianyiqun", "连衣裙", true},   // whole syllables
        {"lyq", "连衣裙", true},         // initials
        {"lianyq", "连衣裙", true},      // a mix
        {"lianyi", "连衣裙", true},      // the start of the word
        {"lianyiqu", "连衣裙", true},    // the last syllable begun
        {"zhongguo", "中国", true},
        {"zhg", "中国", true},           // a two-letter initial
        {"zg", "中国", true},
        {"changqun", "长裙", true},      // 长: a character of two readings, either will do
        {"zhangqun", "长裙", true},
        {"yinhangka", "银行卡", true},
        {"yhk", "银行卡", true},
        {"lvse", "绿色", true},          // ü typed as v
        {"lianyiqunz", "连衣裙", false}, // longer than the word
        {"liyiqun", "连衣裙", false},    // a begun syllable before the last
        {"iphone", "连衣裙", false},
        {"qun", "连衣裙", false},        // the word's start only
    };
    for (const auto& c : cases) {
        const std::string readings = HanReadings::ofWord(c.word);
        ASSERT_FALSE(readings.empty()) << c.word;
        EXPECT_EQ(HanReadings::spells(c.latin, readings), c.spells) << c.latin << " " << c.word << " (" << readings << ")";
    }
    EXPECT_EQ(HanReadings::ofWord("连衣裙"), "lian yi qun");
    EXPECT_EQ(HanReadings::ofWord("iphone手机"), "");  // not all Han: no readings
}
