// The choice of the windows' font: the system's where it shows everything,
// else the first candidate that does, in the language's order.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "FontChoice.h"

namespace {

struct ChoiceCase {
    const char* name;
    Language language;
    std::set<std::string> showing;  // the fonts that show everything; "" is the system's
    const char* chosen;
    friend void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }
};

class FontChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FontChoice, TakesTheSystemFontElseTheFirstCandidateThatShowsEverything) {
    const ChoiceCase& c = GetParam();
    std::vector<std::string> asked;
    const std::string face = ChooseFontFace(c.language, [&](std::string_view candidate) {
        asked.emplace_back(candidate);
        return c.showing.count(std::string(candidate)) != 0;
    });
    EXPECT_EQ(face, c.chosen);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "") << "the system's font is asked first";
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, FontChoice,
    ::testing::Values(
        // Japanese Windows and a ja-booted Wine prefix keep their look.
        ChoiceCase{"SystemShows", Language::Japanese, {"", "Yu Gothic UI"}, ""},
        ChoiceCase{
            "EnglishWindows", Language::English, {"Yu Gothic UI", "Meiryo UI"}, "Yu Gothic UI"},
        ChoiceCase{
            "OlderEnglishWindows", Language::English, {"MS UI Gothic", "SimSun"}, "MS UI Gothic"},
        ChoiceCase{"ChineseTakesAChineseFontFirst",
                   Language::Chinese,
                   {"Yu Gothic UI", "Microsoft YaHei UI"},
                   "Microsoft YaHei UI"},
        ChoiceCase{"EnglishWinePrefix",
                   Language::English,
                   {"IPAGothic", "IPAPGothic", "WenQuanYi Micro Hei"},
                   "IPAPGothic"},
        ChoiceCase{"ChineseInAnEnglishWinePrefix",
                   Language::Chinese,
                   {"IPAPGothic", "WenQuanYi Micro Hei"},
                   "WenQuanYi Micro Hei"},
        ChoiceCase{"OnlyAFallbackFont",
                   Language::Japanese,
                   {"Droid Sans Fallback"},
                   "Droid Sans Fallback"},
        // Boxes in every font: the system's, which at least is the player's.
        ChoiceCase{"NoneShows", Language::English, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextsToShow, HoldTheLanguagesTextsTheJapaneseOnesAndSetNames) {
    for (const Language language : {Language::Japanese, Language::English, Language::Chinese}) {
        const std::string texts = TextsToShow(language);
        for (const TextRow& row : kTexts) {
            EXPECT_NE(texts.find(row.text[static_cast<std::size_t>(language)]), std::string::npos);
            EXPECT_NE(texts.find(row.text[0]), std::string::npos);
        }
        for (const MessageRow& row : kMessages)
            EXPECT_NE(texts.find(row.text[static_cast<std::size_t>(language)]), std::string::npos);
        for (const char* name : {"＠慧音タソ", "＠Lunatic練習", "＠退避"})
            EXPECT_NE(texts.find(name), std::string::npos) << name;
    }
}

}  // namespace
