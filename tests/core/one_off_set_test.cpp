// Emptying a watch's one-off set once the game has ended: the watched
// replay's copy goes, what the game saved is kept aside, and what cannot be
// kept aside stays where it is and is told with its cause.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "LaunchMessages.h"
#include "OneOffSet.h"
#include "WinDLL.h"
#include "launch_fixture.h"

namespace launchtest {
namespace {

const std::string kOneOff = "kel-watching-00112233445566ff";

class OneOffSet : public Launch {
protected:
    void SetUp() override {
        Put("＠A", kSetA);
        Put("dl", {{"th8_ud1234.rpy", "T8RP downloaded"}});
        Put(kOneOff, {{"th08_01.rpy", "T8RP downloaded"},
                      {"th08_02.rpy", "T8RP saved while watching"},
                      {"th08_03.rpy", "T8RP saved, then held open"}});
    }
    bool Empty(std::vector<FailedFile>& failed) {
        CopyRecord record = ReadCopyRecord(Program());
        Holdings holdings = MakeHoldings(Program(), WinDLL::IdentityOf(Folder("replay")));
        holdings.record = &record;
        holdings.holdsNothing = [](std::string_view name) { return IsOneOffSetName(name); };
        return EmptyOneOffSet(Folder(kOneOff), holdings, rescue, FileIn("dl", "th8_ud1234.rpy"),
                              RescueReason::SavedWhileWatching, &failed);
    }
    Rescue rescue;
};

TEST_F(OneOffSet, WhatCannotBeKeptAsideStaysAndIsToldUntilTheNextLaunch) {
    std::vector<FailedFile> failed;
    {
        testsupport::Unreadable blocked(FileIn(kOneOff, "th08_03.rpy"));
        ASSERT_TRUE(blocked.made());
        EXPECT_FALSE(Empty(failed));
    }
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].name, "th08_03.rpy");
    EXPECT_NE(failed[0].cause, WinDLL::FileFailure::None);
    // The watched copy went, the other save is kept aside, the blocked one
    // stays.
    EXPECT_EQ(Contents(kOneOff), (FileMap{{"th08_03.rpy", "T8RP saved, then held open"}}));
    ASSERT_FALSE(rescue.setName.empty());
    EXPECT_EQ(Contents(rescue.setName), (FileMap{{"th08_02.rpy", "T8RP saved while watching"}}));
    EXPECT_EQ(rescue.savedWhileWatching, 1u);

    // The player is told where it is, and the command line ends non-zero.
    LaunchReport report;
    report.oneOffSetLeft = kOneOff;
    report.leftInOneOffSet = failed;
    const auto messages = LaunchMessages(report, Language::English);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.find(
                  MessageText(MessageId::LeftInOneOffSet, {kOneOff}, Language::English)),
              0u)
        << messages[0].text;
    EXPECT_NE(messages[0].text.find("th08_03.rpy"), std::string::npos) << messages[0].text;

    // Readable again: the next launch keeps it aside and removes the set.
    const LaunchReport next = Run("＠A");
    EXPECT_EQ(next.refused, LaunchRefusal::None);
    EXPECT_FALSE(fs::exists(Folder(kOneOff)));
    EXPECT_EQ(Rescued(next), (FileMap{{"th08_03.rpy", "T8RP saved, then held open"}}));
    EXPECT_EQ(next.rescue.leftByWatch, 1u);
}

}  // namespace
}  // namespace launchtest
