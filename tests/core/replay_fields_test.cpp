// FieldsOfDetails on the details of replays laid out as the game writes
// them, and the values the browser sorts scores and play times by.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "GetState.h"
#include "ReplayFields.h"
#include "replay_fixture.h"
#include "replay_values.h"
#include "test_support.h"

using testsupport::FirstOf;
using testsupport::kRun;
using testsupport::Take;
using testsupport::TempDir;
using testsupport::U8;
using testsupport::Values;
using testsupport::With;
using testsupport::WriteFile;

namespace {

// Builds the bytes of one replay file whose info block holds the given values under labels of the
// chosen kind. The fixture's other settings stay at their defaults, so two cases built here differ
// just in labels, values and the spell practice flag.
std::string File(InfoLabels labels, const Values& values, bool card = false) {
    ReplayFixture fixture;
    fixture.lines = InfoLines(labels, values, card);
    return ReplayBytes(fixture);
}

// One row of the table: the whole file's bytes and the fields that should be read back from them.
struct FieldsCase {
    const char* what;
    std::string file;
    // Holds one string per field in the order of ReplayField, with an empty string where a field
    // cannot be read. The vector must have as many elements as ReplayFields has values, or the
    // comparison fails on size alone.
    Values expected;
};
// Lets GoogleTest print a case by its description instead of dumping the object's bytes.
std::ostream& operator<<(std::ostream& out, const FieldsCase& c) { return out << c.what; }

// The rows vary where the details start relative to the block, because a start inside or past the
// player's line costs that field: those rows expect an empty player rather than a shortened one.
// Rows that give File fewer values with Take expect the same count through FirstOf, with the
// remaining fields empty.
std::vector<FieldsCase> Cases() {
    const Values english = With(kRun, ReplayField::Character, "Yukari");
    const Values card = With(english, ReplayField::Stage, "No.216 \"Blazing Star\"");
    const Values longCharacter = With(kRun, ReplayField::Character, "幻想の結界チーム（霊夢＆紫）");
    ReplayFixture noBlock;
    noBlock.lines = {};
    ReplayFixture garbage;
    garbage.bodySize = 3000;
    garbage.seed = 99;
    garbage.lines = {};
    // Four hundred characters without a tab or line break form one long first line, and the
    // details begin inside it. That cut line gives no value, so in the row without labels "one"
    // and "value" fill the last two places. The text after the last tab counts there:
    // "two\tthree\tvalue" gives "value".
    const std::string filler(400, 'x');
    return {
        // Longer than the details: they begin inside the player's label.
        {"Japanese labels", File(InfoLabels::Japanese, kRun), kRun},
        // Shorter than the details: the block's header is in them.
        {"English patch labels", File(InfoLabels::EnglishPatch, english), english},
        {"English patch, spell practice", File(InfoLabels::EnglishPatch, card, true), card},
        // The details begin inside the player's name, which is not shown cut.
        {"Japanese labels, spell practice",
         File(InfoLabels::Japanese, With(card, ReplayField::Character, "霧雨魔理沙")),
         With(With(card, ReplayField::Character, "霧雨魔理沙"), ReplayField::Player, "")},
        // The details begin past the player's whole line.
        {"a block longer than the details", File(InfoLabels::Japanese, longCharacter),
         With(longCharacter, ReplayField::Player, "")},
        {"a short block", File(InfoLabels::Japanese, Take(kRun, 4)), FirstOf(kRun, 4)},
        {"a block of one line", File(InfoLabels::EnglishPatch, Take(kRun, 1)), FirstOf(kRun, 1)},
        {"a player named USER",
         File(InfoLabels::EnglishPatch, With(Take(kRun, 3), ReplayField::Player, "USER")),
         With(FirstOf(kRun, 3), ReplayField::Player, "USER")},
        // Trail bytes 0x5C ("\") and half-width kana.
        {"Shift-JIS player name",
         File(InfoLabels::Japanese, With(kRun, ReplayField::Player, "ソ表ﾀﾞ")),
         With(kRun, ReplayField::Player, "ソ表ﾀﾞ")},
        {"Shift-JIS player name, short block",
         File(InfoLabels::EnglishPatch, With(Take(kRun, 2), ReplayField::Player, "ﾌﾟﾚｲﾔ能")),
         With(FirstOf(kRun, 2), ReplayField::Player, "ﾌﾟﾚｲﾔ能")},
        {"a block with no lines", ReplayBytes(noBlock), Values(kReplayFieldCount)},
        {"random bytes after the tag", ReplayBytes(garbage), Values(kReplayFieldCount)},
        {"no replay tag", "T8RQ" + File(InfoLabels::Japanese, kRun).substr(4),
         Values(kReplayFieldCount)},
        // Lines without a tab are values as a whole, but for the one the
        // details begin inside of; the last line is the version.
        // A translated label may hold a tab; the game's values hold none.
        {"lines without labels",
         "T8RP" + filler + "\r\none\r\ntwo\tthree\tvalue\r\n",
         {"", "", "", "", "", "", "", "", "", "one", "value"}},
        {"the marker before the block",
         "T8RP" + filler + std::string("USER\x19\x01\x12", 7) +
             "a\tkelvin\r\nb\t2018/05/25 21:47:26\r\n",
         FirstOf(kRun, 2)},
    };
}

class ReplayFieldsTest : public ::testing::TestWithParam<FieldsCase> {};

// Goes through a real file because ReadReplayInfo takes a path, then feeds its result to
// FieldsOfDetails, so a failure may come from either step. The details are printed on a mismatch
// to tell the two apart.
TEST_P(ReplayFieldsTest, ReadsTheFieldsByPosition) {
    TempDir dir;
    const auto file = dir.path() / U8("th08_01.rpy");
    WriteFile(file, GetParam().file);
    const std::string details = ReadReplayInfo(file);
    const ReplayFields fields = FieldsOfDetails(details);
    EXPECT_EQ(Values(fields.values.begin(), fields.values.end()), GetParam().expected)
        << "details: " << details;
    // The details must also be kept unchanged as the text, even where no field was found in them.
    EXPECT_EQ(fields.text, details);
}

INSTANTIATE_TEST_SUITE_P(Replays, ReplayFieldsTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                             // GoogleTest accepts letters, digits and underscores in a test name,
                             // so other characters become underscores: "a short block" turns into
                             // "a_short_block". Two descriptions that differ in punctuation alone
                             // would collide.
                             std::string name;
                             // The cast in the loop matters because std::isalnum is undefined for
                             // negative values, which a plain char may hold.
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Sets one field and leaves the others at their defaults, using the enumerator's number as the
// index into the values.
ReplayFields Fields(ReplayField field, std::string value) {
    ReplayFields fields;
    fields.values[static_cast<std::size_t>(field)] = std::move(value);
    return fields;
}

// A score that is not a plain run of digits, or does not fit 64 bits, must give no value rather
// than zero or a wrapped number, since "0" is a real score.
TEST(ScoreValue, TakesDigitsOnly) {
    const struct {
        const char* score;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"123456780", 123456780},
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},  // one past the largest
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"12,345,670", std::nullopt},
        {"-5", std::nullopt},
        {"1e9", std::nullopt},
        {"１２３", std::nullopt},  // full-width digits
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScoreValue(Fields(ReplayField::Score, c.score)), c.value) << c.score;
}

TEST(PlayTimeValue, SortsLikeTheTimes) {
    const struct {
        const char* time;
        // Signed, because a time before 1970 counts backwards: one second before the epoch is -1.
        std::optional<std::int64_t> value;
    } cases[] = {
        {"1970/01/01 00:00:00", 0},
        {"2018/05/25 21:47:26", 1527284846},
        {"2000/02/29 12:00:00", 951825600},  // a leap day of a 400th year
        {"1969/12/31 23:59:59", -1},
        {"1900/02/29 00:00:00", std::nullopt},  // no leap day in 1900
        {"2018/02/29 00:00:00", std::nullopt},
        {"2018/04/31 00:00:00", std::nullopt},
        {"2018/13/01 00:00:00", std::nullopt},
        {"2018/00/10 00:00:00", std::nullopt},
        {"2018/05/00 00:00:00", std::nullopt},
        {"2018/05/25 24:00:00", std::nullopt},
        {"2018/05/25 21:60:00", std::nullopt},
        {"2018/05/25 21:47:60", std::nullopt},
        {"2018/5/25 21:47:26", std::nullopt},
        {"2018-05-25 21:47:26", std::nullopt},
        {"2018/05/25 21:47:26 ", std::nullopt},
        {"2018/05/25", std::nullopt},
        {"", std::nullopt},
    };
    // Values are seconds since 1970 with no time zone applied. 2018/05/25 is day 17676, and 17676
    // * 86400 + 78446 seconds for 21:47:26 gives 1527284846.
    for (const auto& c : cases)
        EXPECT_EQ(PlayTimeValue(Fields(ReplayField::PlayTime, c.time)), c.value) << c.time;

    // Dereferences the result unchecked, so pass it valid times alone; an empty optional here is
    // undefined behaviour.
    auto at = [](const char* time) { return *PlayTimeValue(Fields(ReplayField::PlayTime, time)); };
    EXPECT_EQ(at("2019/01/01 00:00:00") - at("2018/12/31 23:59:59"), 1);
    // February 28 to March 1 is one day in 2018 but two in 2016, a leap year.
    EXPECT_EQ(at("2018/03/01 00:00:00") - at("2018/02/28 00:00:00"), 86400);
    EXPECT_EQ(at("2016/03/01 00:00:00") - at("2016/02/28 00:00:00"), 2 * 86400);
}

}  // namespace
