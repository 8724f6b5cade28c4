// The choice of the windows' font: the system's where it shows everything,
// else the first candidate that does, in the language's order.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "FontChoice.h"

namespace {

// Checks the choice of a window font without touching a real one: a row's map stands for the
// installed fonts, and a lambda answers from it when ChooseFontFace asks how many glyphs a face
// lacks. The parameterised test compares the face returned with the row's answer and checks which
// face was asked first. A separate test looks for the program's own strings and some sample set
// names in TextsToShow.
struct ChoiceCase {
    const char* name;
    Language language;
    // How many glyphs each installed font lacks; "" is the system's font.
    std::map<std::string, std::size_t> lacking;
    const char* chosen;
    // GoogleTest finds this friend by argument-dependent lookup and prints the row's name in a
    // failure, where it would otherwise dump the struct's bytes.
    friend void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }
};

class FontChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FontChoice, TakesTheSystemFontElseTheFirstCandidateThatShowsEverything) {
    const ChoiceCase& c = GetParam();
    std::vector<std::string> asked;
    const std::string face =
        ChooseFontFace(c.language, [&](std::string_view candidate) -> std::optional<std::size_t> {
            asked.emplace_back(candidate);
            const auto found = c.lacking.find(std::string(candidate));
            // A face missing from the map is not installed and gives no count; answering 0 instead
            // would say that it shows everything.
            if (found == c.lacking.end()) return std::nullopt;
            return found->second;
        });
    EXPECT_EQ(face, c.chosen);
    // front() on an empty vector is undefined, so the test stops here if nothing was asked.
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "") << "the system's font is asked first";
}

// On equal counts the earlier candidate wins: in EveryFontLacksSome 302, 2 and 2 give IPAPGothic,
// while in TheSystemFontLacksTheFewest 2 and 2 keep the system's font, returned as an empty name.
// The lambda at the end makes test names from the rows' names, so these must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Fonts, FontChoice,
    ::testing::Values(
        // Japanese Windows and a ja-booted Wine prefix keep their look.
        ChoiceCase{"SystemShows", Language::Japanese, {{"", 0}, {"Yu Gothic UI", 0}}, ""},
        ChoiceCase{"EnglishWindows",
                   Language::English,
                   {{"", 120}, {"Yu Gothic UI", 0}, {"Meiryo UI", 0}},
                   "Yu Gothic UI"},
        ChoiceCase{"OlderEnglishWindows",
                   Language::English,
                   {{"", 120}, {"MS UI Gothic", 0}, {"SimSun", 0}},
                   "MS UI Gothic"},
        ChoiceCase{"ChineseTakesAChineseFontFirst",
                   Language::Chinese,
                   {{"", 90}, {"Yu Gothic UI", 0}, {"Microsoft YaHei UI", 0}},
                   "Microsoft YaHei UI"},
        ChoiceCase{"EnglishWinePrefix",
                   Language::English,
                   {{"", 300}, {"IPAGothic", 0}, {"IPAPGothic", 0}, {"WenQuanYi Micro Hei", 0}},
                   "IPAPGothic"},
        ChoiceCase{"ChineseInAnEnglishWinePrefix",
                   Language::Chinese,
                   {{"", 300}, {"IPAPGothic", 40}, {"WenQuanYi Micro Hei", 0}},
                   "WenQuanYi Micro Hei"},
        ChoiceCase{"OnlyAFallbackFont",
                   Language::Japanese,
                   {{"", 300}, {"Droid Sans Fallback", 0}},
                   "Droid Sans Fallback"},
        // A set named with an emoji no font has: the font that lacks the
        // fewest, not the system's that shows no Japanese.
        ChoiceCase{"EveryFontLacksSome",
                   Language::English,
                   {{"", 302}, {"IPAPGothic", 2}, {"WenQuanYi Micro Hei", 2}},
                   "IPAPGothic"},
        ChoiceCase{
            "TheSystemFontLacksTheFewest", Language::English, {{"", 2}, {"IPAPGothic", 2}}, ""},
        ChoiceCase{"NothingButTheSystemFont", Language::English, {{"", 300}}, ""},
        ChoiceCase{
            "NotEvenTheSystemFontAnswers", Language::English, {{"IPAPGothic", 0}}, "IPAPGothic"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextsToShow, HoldTheLanguagesTextsTheJapaneseOnesAndSetNames) {
    for (const Language language : {Language::Japanese, Language::English, Language::Chinese}) {
        const std::string texts = TextsToShow(language);
        for (const TextRow& row : kTexts) {
            EXPECT_NE(texts.find(row.text[static_cast<std::size_t>(language)]), std::string::npos);
            // text[0] is looked for whatever the language, while a message is looked for in the
            // row's own language alone.
            EXPECT_NE(texts.find(row.text[0]), std::string::npos);
        }
        for (const MessageRow& row : kMessages)
            EXPECT_NE(texts.find(row.text[static_cast<std::size_t>(language)]), std::string::npos);
        for (const char* name : {"＠慧音タソ", "＠Lunatic練習", "＠退避"})
            EXPECT_NE(texts.find(name), std::string::npos) << name;
    }
}

}  // namespace
