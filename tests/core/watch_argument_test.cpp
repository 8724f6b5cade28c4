// Which command lines watch a replay file and which launch a set: every
// text the set-name guard takes stays a set's launch, a trailing separator
// included.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "OwnFiles.h"
#include "Watch.h"
#include "WinDLL.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

struct ArgumentCase {
    const char* label;
    const char* argument;  // "@" stands for the test's folder of files
    const char* watched;   // nullptr: a set's launch
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.label; }

class WatchArgument : public ::testing::TestWithParam<ArgumentCase> {
protected:
    void SetUp() override {
        // A download, a pack and a folder named like a replay, and the same
        // as bare names in the current folder.
        for (const fs::path& folder : {dir.path() / "dl", dir.path()}) {
            testsupport::WriteFile(folder / "th8_ud1234.rpy", "T8RP");
            testsupport::WriteFile(folder / "pack.zip", "PK");
            fs::create_directories(folder / "folder.rpy");
        }
        old_ = fs::current_path();
        fs::current_path(dir.path());
    }
    void TearDown() override { fs::current_path(old_); }

    std::string Expand(const char* text) const {
        std::string s = text;
        const std::string folder = WinDLL::PathUtf8(dir.path());
        for (std::size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, folder);
        return s;
    }

    testsupport::TempDir dir;
    fs::path old_;
};

TEST_P(WatchArgument, IsAReplayToWatchOrASetToLaunch) {
    const auto watched = WatchedPath(Expand(GetParam().argument));
    if (!GetParam().watched) {
        EXPECT_FALSE(watched) << *watched;
        return;
    }
    ASSERT_TRUE(watched);
    EXPECT_EQ(*watched, Expand(GetParam().watched));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, WatchArgument,
    ::testing::Values(
        // The designed set names, and what the guard refuses, stay as they are.
        ArgumentCase{"SetName", "＠慧音タソ", nullptr},
        ArgumentCase{"SetNameWithBackslash", "＠慧音タソ\\", nullptr},
        ArgumentCase{"SetNameWithSlash", "＠A/", nullptr},
        ArgumentCase{"QuotedSetName", "\"＠A\"", nullptr},
        ArgumentCase{"TwoNames", "a\\b", nullptr}, ArgumentCase{"DriveRelative", "C:x", nullptr},
        ArgumentCase{"ReplayFolder", "replay", nullptr},
        ArgumentCase{"AFolderOfReplays", "@/dl", nullptr},
        ArgumentCase{"FolderNamedLikeAReplay", "@/dl/folder.rpy/", nullptr},
        ArgumentCase{"BareNameOfNoFile", "th8_ud9999.rpy", nullptr},
        ArgumentCase{"LoneQuote", "\"", nullptr},
        // Paths of files: watched, or told that they are no replay.
        ArgumentCase{"PathOfAReplay", "@/dl/th8_ud1234.rpy", "@/dl/th8_ud1234.rpy"},
        ArgumentCase{"QuotedAsExplorerDoes", "\"@/dl/th8_ud1234.rpy\"", "@/dl/th8_ud1234.rpy"},
        ArgumentCase{"PathOfNoFile", "@/dl/th8_ud9999.rpy", "@/dl/th8_ud9999.rpy"},
        ArgumentCase{"UpperCaseExtension", "@/dl/TH8_UD1234.RPY", "@/dl/TH8_UD1234.RPY"},
        ArgumentCase{"PathOfAPack", "@/dl/pack.zip", "@/dl/pack.zip"},
        ArgumentCase{"PathOfAFolderNamedLikeAReplay", "@/dl/folder.rpy", "@/dl/folder.rpy"},
        ArgumentCase{"BareNameOfAReplay", "th8_ud1234.rpy", "th8_ud1234.rpy"},
        ArgumentCase{"BareNameOfAFolderNamedLikeAReplay", "folder.rpy", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
