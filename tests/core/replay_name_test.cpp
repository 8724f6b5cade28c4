#include <gtest/gtest.h>

#include <ostream>

#include "ReplayName.h"

namespace {

using Outcome = NameConversionOutcome;
constexpr auto kToUser = ReplayNameForm::UserData;
constexpr auto kToStandard = ReplayNameForm::StandardData;

struct NameCase {
    const char* what;
    const char* name;
    ReplayNameForm to;
    const char* userTag;
    Outcome outcome;
    const char* newName;  // for Converted only
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what << " (" << c.name << ")"; }

class ReplayNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ReplayNames, Convert) {
    const NameCase& c = GetParam();
    NameConversion result = ConvertReplayName(c.name, c.to, c.userTag);
    EXPECT_EQ(result.outcome, c.outcome);
    if (c.outcome == Outcome::Converted) {
        EXPECT_EQ(result.newName, c.newName);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReplayNames,
    ::testing::Values(
        NameCase{"StandardToUser", "th08_01.rpy", kToUser, "kt", Outcome::Converted,
                 "th08_udkt01.rpy"},
        NameCase{"UserToStandard", "th08_udkt01.rpy", kToStandard, "kt", Outcome::Converted,
                 "th08_01.rpy"},
        NameCase{"UserToUserRefused", "th08_ud01.rpy", kToUser, "kt", Outcome::AlreadyUserData, ""},
        NameCase{"StandardToStandardRefused", "th08_25.rpy", kToStandard, "kt",
                 Outcome::AlreadyStandard, ""},
        NameCase{"LaterPartsKept", "th08_01_b.rpy", kToUser, "kt", Outcome::Converted,
                 "th08_udkt01_b.rpy"},
        NameCase{"EmptyTagToUser", "th08_01.rpy", kToUser, "", Outcome::Converted, "th08_ud01.rpy"},
        NameCase{"EmptyTagBack", "th08_ud01.rpy", kToStandard, "", Outcome::Converted,
                 "th08_01.rpy"},
        NameCase{"ShortPartKeepsLastSix", "th08_udx.rpy", kToStandard, "", Outcome::Converted,
                 "th08_dx.rpy"},
        NameCase{"SixCharacterPartStays", "th08_udkt01_b.rpy", kToStandard, "", Outcome::Converted,
                 "th08_udkt01_b.rpy"},
        NameCase{"TagWithUnderscore", "th08_01.rpy", kToUser, "k_t", Outcome::Converted,
                 "th08_udk_t01.rpy"},
        NameCase{"TagWithUnderscoreBack", "th08_udk_t01.rpy", kToStandard, "", Outcome::Converted,
                 "th08_udk_t01.rpy"},
        NameCase{"UpperCaseIsNotUserData", "th08_UD01.rpy", kToStandard, "",
                 Outcome::AlreadyStandard, ""},
        NameCase{"MixedCaseIsNotUserData", "th08_Ud01.rpy", kToUser, "kt", Outcome::Converted,
                 "th08_udktUd01.rpy"},
        NameCase{"OneCharacterPartIsNotUserData", "th08_u", kToStandard, "",
                 Outcome::AlreadyStandard, ""},
        NameCase{"EmptyPartIsNotUserData", "th08_", kToUser, "kt", Outcome::Converted, "th08_udkt"},
        NameCase{"BackslashInTag", "th08_01.rpy", kToUser, "a\\b", Outcome::NotAFileName, ""},
        NameCase{"SlashInTag", "th08_01.rpy", kToUser, "../", Outcome::NotAFileName, ""},
        NameCase{"NoUnderscoreToUser", "th08.rpy", kToUser, "kt", Outcome::NoSecondPart, ""},
        NameCase{"NoUnderscoreToStandard", "th08.rpy", kToStandard, "kt", Outcome::NoSecondPart,
                 ""},
        // Characters, not bytes: each of these is three bytes in UTF-8.
        NameCase{"JapaneseTagToUser", "th08_01.rpy", kToUser, "慧音", Outcome::Converted,
                 "th08_ud慧音01.rpy"},
        NameCase{"JapaneseLastSix", "th08_ud慧音タソ.rpy", kToStandard, "", Outcome::Converted,
                 "th08_タソ.rpy"},
        NameCase{"JapaneseInsideLastSix", "th08_udkt慧音タソ", kToStandard, "", Outcome::Converted,
                 "th08_kt慧音タソ"},
        NameCase{"JapaneseShortPart", "th08_ud慧音", kToStandard, "", Outcome::Converted,
                 "th08_ud慧音"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.what); });

}  // namespace

TEST(UserDataName, IsASecondPartBeginningWithLowerCaseUd) {
    EXPECT_TRUE(IsUserDataName("th08_udkt01.rpy"));
    EXPECT_TRUE(IsUserDataName("th08_ud"));
    EXPECT_FALSE(IsUserDataName("th08_01.rpy"));
    EXPECT_FALSE(IsUserDataName("th08_UD01.rpy"));
    EXPECT_FALSE(IsUserDataName("ud_01.rpy"));
    EXPECT_FALSE(IsUserDataName("th08udkt01.rpy"));
    EXPECT_FALSE(IsUserDataName("th08_u"));
}
