/*
 * Runs a table of file names through ConvertReplayName in both directions, then checks
 * IsUserDataName, the test for the user form, on its own. The expected names rest on one split: a
 * name is cut at its underscores and the second piece alone changes, while the pieces around it
 * are kept. Going to the user form puts ud and the tag before that piece; going back keeps its
 * last six characters. A refused row has an outcome and no new name.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "ReplayName.h"

namespace {

using Outcome = NameConversionOutcome;
// These are the forms asked for, not the form a name has: with this one th08_01.rpy converts and
// th08_ud01.rpy is refused.
constexpr auto kToUser = ReplayNameForm::UserData;
constexpr auto kToStandard = ReplayNameForm::StandardData;

// The rows name their fields, and designated initializers must follow the declaration order, so
// moving a field here means moving it in each row.
struct NameCase {
    // Also becomes the last part of the test's name, so it must be unique among the rows and hold
    // only letters, digits or underscores.
    const char* what;
    const char* name;
    ReplayNameForm to;
    // Goes between ud and the old second piece, and may be empty. A slash or backslash in it gives
    // NotAFileName, since the result would be a path and no longer one name. The way back does not
    // depend on it: th08_ud慧音タソ.rpy loses its tag although the row passes an empty one.
    const char* userTag;
    Outcome outcome;
    const char* newName;  // for Converted only
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what << " (" << c.name << ")"; }

class ReplayNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ReplayNames, Convert) {
    const NameCase& c = GetParam();
    NameConversion result = ConvertReplayName(c.name, c.to, c.userTag);
    EXPECT_EQ(result.outcome, c.outcome);
    // The empty newName of a refused row is not compared, so the outcome is all that is checked
    // for a refusal.
    if (c.outcome == Outcome::Converted) {
        EXPECT_EQ(result.newName, c.newName);
    }
}

// The way back turns on the length of the second piece in characters. In th08_udx.rpy it is
// udx.rpy, seven long, so dx.rpy is left; in th08_udkt01_b.rpy it is udkt01, exactly six, so the
// name comes back unchanged yet still counts as Converted. An underscore in the tag moves the
// split: th08_udk_t01.rpy has udk as its second piece, too short to lose anything. The piece ud慧音
// is four characters but eight bytes, so a cut by bytes would drop its ud.
INSTANTIATE_TEST_SUITE_P(
    Names, ReplayNames,
    ::testing::Values(NameCase{.what = "StandardToUser",
                               .name = "th08_01.rpy",
                               .to = kToUser,
                               .userTag = "kt",
                               .outcome = Outcome::Converted,
                               .newName = "th08_udkt01.rpy"},
                      NameCase{.what = "UserToStandard",
                               .name = "th08_udkt01.rpy",
                               .to = kToStandard,
                               .userTag = "kt",
                               .outcome = Outcome::Converted,
                               .newName = "th08_01.rpy"},
                      NameCase{.what = "UserToUserRefused",
                               .name = "th08_ud01.rpy",
                               .to = kToUser,
                               .userTag = "kt",
                               .outcome = Outcome::AlreadyUserData,
                               .newName = ""},
                      NameCase{.what = "StandardToStandardRefused",
                               .name = "th08_25.rpy",
                               .to = kToStandard,
                               .userTag = "kt",
                               .outcome = Outcome::AlreadyStandard,
                               .newName = ""},
                      NameCase{.what = "LaterPartsKept",
                               .name = "th08_01_b.rpy",
                               .to = kToUser,
                               .userTag = "kt",
                               .outcome = Outcome::Converted,
                               .newName = "th08_udkt01_b.rpy"},
                      NameCase{.what = "EmptyTagToUser",
                               .name = "th08_01.rpy",
                               .to = kToUser,
                               .userTag = "",
                               .outcome = Outcome::Converted,
                               .newName = "th08_ud01.rpy"},
                      NameCase{.what = "EmptyTagBack",
                               .name = "th08_ud01.rpy",
                               .to = kToStandard,
                               .userTag = "",
                               .outcome = Outcome::Converted,
                               .newName = "th08_01.rpy"},
                      NameCase{.what = "ShortPartKeepsLastSix",
                               .name = "th08_udx.rpy",
                               .to = kToStandard,
                               .userTag = "",
                               .outcome = Outcome::Converted,
                               .newName = "th08_dx.rpy"},
                      NameCase{.what = "SixCharacterPartStays",
                               .name = "th08_udkt01_b.rpy",
                               .to = kToStandard,
                               .userTag = "",
                               .outcome = Outcome::Converted,
                               .newName = "th08_udkt01_b.rpy"},
                      NameCase{.what = "TagWithUnderscore",
                               .name = "th08_01.rpy",
                               .to = kToUser,
                               .userTag = "k_t",
                               .outcome = Outcome::Converted,
                               .newName = "th08_udk_t01.rpy"},
                      NameCase{.what = "TagWithUnderscoreBack",
                               .name = "th08_udk_t01.rpy",
                               .to = kToStandard,
                               .userTag = "",
                               .outcome = Outcome::Converted,
                               .newName = "th08_udk_t01.rpy"},
                      NameCase{.what = "UpperCaseIsNotUserData",
                               .name = "th08_UD01.rpy",
                               .to = kToStandard,
                               .userTag = "",
                               .outcome = Outcome::AlreadyStandard,
                               .newName = ""},
                      NameCase{.what = "MixedCaseIsNotUserData",
                               .name = "th08_Ud01.rpy",
                               .to = kToUser,
                               .userTag = "kt",
                               .outcome = Outcome::Converted,
                               .newName = "th08_udktUd01.rpy"},
                      NameCase{.what = "OneCharacterPartIsNotUserData",
                               .name = "th08_u",
                               .to = kToStandard,
                               .userTag = "",
                               .outcome = Outcome::AlreadyStandard,
                               .newName = ""},
                      NameCase{.what = "EmptyPartIsNotUserData",
                               .name = "th08_",
                               .to = kToUser,
                               .userTag = "kt",
                               .outcome = Outcome::Converted,
                               .newName = "th08_udkt"},
                      NameCase{.what = "BackslashInTag",
                               .name = "th08_01.rpy",
                               .to = kToUser,
                               .userTag = "a\\b",
                               .outcome = Outcome::NotAFileName,
                               .newName = ""},
                      NameCase{.what = "SlashInTag",
                               .name = "th08_01.rpy",
                               .to = kToUser,
                               .userTag = "../",
                               .outcome = Outcome::NotAFileName,
                               .newName = ""},
                      NameCase{.what = "NoUnderscoreToUser",
                               .name = "th08.rpy",
                               .to = kToUser,
                               .userTag = "kt",
                               .outcome = Outcome::NoSecondPart,
                               .newName = ""},
                      NameCase{.what = "NoUnderscoreToStandard",
                               .name = "th08.rpy",
                               .to = kToStandard,
                               .userTag = "kt",
                               .outcome = Outcome::NoSecondPart,
                               .newName = ""},
                      // Characters, not bytes: each of these is three bytes in UTF-8.
                      NameCase{.what = "JapaneseTagToUser",
                               .name = "th08_01.rpy",
                               .to = kToUser,
                               .userTag = "慧音",
                               .outcome = Outcome::Converted,
                               .newName = "th08_ud慧音01.rpy"},
                      NameCase{.what = "JapaneseLastSix",
                               .name = "th08_ud慧音タソ.rpy",
                               .to = kToStandard,
                               .userTag = "",
                               .outcome = Outcome::Converted,
                               .newName = "th08_タソ.rpy"},
                      NameCase{.what = "JapaneseInsideLastSix",
                               .name = "th08_udkt慧音タソ",
                               .to = kToStandard,
                               .userTag = "",
                               .outcome = Outcome::Converted,
                               .newName = "th08_kt慧音タソ"},
                      NameCase{.what = "JapaneseShortPart",
                               .name = "th08_ud慧音",
                               .to = kToStandard,
                               .userTag = "",
                               .outcome = Outcome::Converted,
                               .newName = "th08_ud慧音"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.what); });

}  // namespace

TEST(UserDataName, IsASecondPartBeginningWithLowerCaseUd) {
    EXPECT_TRUE(IsUserDataName("th08_udkt01.rpy"));
    // The two letters are enough; nothing has to follow them.
    EXPECT_TRUE(IsUserDataName("th08_ud"));
    EXPECT_FALSE(IsUserDataName("th08_01.rpy"));
    // Case counts, which is also why the table expects AlreadyStandard for this name.
    EXPECT_FALSE(IsUserDataName("th08_UD01.rpy"));
    // Here ud opens the first piece, and the second is 01.rpy.
    EXPECT_FALSE(IsUserDataName("ud_01.rpy"));
    // With no underscore there is no second piece, so the ud inside the name does not count.
    EXPECT_FALSE(IsUserDataName("th08udkt01.rpy"));
    // The second piece may be shorter than the two letters it is compared with.
    EXPECT_FALSE(IsUserDataName("th08_u"));
}
