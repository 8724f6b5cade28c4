#include "recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "WinDLL.h"
#include "mains.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

using Files = std::map<std::string, std::string>;

// A program folder with sets and a replay folder, as a launch leaves them.
struct Game {
    fs::path Folder(const std::string& name) const { return dir.path() / U8(name); }
    fs::path Replay() const { return Folder("replay"); }

    void Put(const std::string& folder, const Files& files) const {
        fs::create_directories(Folder(folder));
        for (const auto& [name, bytes] : files) WriteFile(Folder(folder) / U8(name), bytes);
    }

    // Every regular file directly in the folder, with its bytes.
    Files Contents(const std::string& folder) const {
        Files files;
        for (const auto& name : testsupport::FileNames(Folder(folder)))
            files[name] = ReadFile(Folder(folder) / U8(name));
        return files;
    }

    void PutNote(const std::string& text) const {
        fs::create_directories(Replay());
        WriteFile(Replay() / U8(std::string(kReplayOwnerFileName)), text);
    }

    bool HasNote() const { return fs::exists(Replay() / U8(std::string(kReplayOwnerFileName))); }

    testsupport::TempDir dir;
};

class GameFolder : public ::testing::Test, protected Game {};

const std::string kNote = std::string(kReplayOwnerFileName);
const std::string kTempNote = std::string(kTransferTempPrefix) + kNote;

// What a launch of ＠A leaves when it is killed while the game runs: the set
// switched in, a new replay and a replaced one, and the note.
const Files kSetA = {{"th08_01.rpy", "T8RP one"}, {"th08_02.rpy", "T8RP two"}};
const Files kSetB = {{"th08_05.rpy", "T8RP five"}};
const Files kReplayAfterGame = {{"th08_01.rpy", "T8RP one, saved again"},
                                {"th08_02.rpy", "T8RP two"},
                                {"th08_03.rpy", "T8RP three, new"}};

}  // namespace

TEST(ReplayOwnerNote, ReadsBackWhatIsWritten) {
    struct Case {
        std::string setName;
        std::set<std::string> keep;
    };
    const Case cases[] = {
        {"＠A", {}},          {"＠慧音タソ", {"TH08_01.RPY", "th08_02.rpy"}},
        {"＠100%", {"a%b"}},  {"＠line\nbreak", {"tab\there", std::string("del\x7F")}},
        {"\"＠quoted\"", {}},
    };
    for (const auto& c : cases) {
        auto parsed = ParseReplayOwner(FormatReplayOwner({c.setName, c.keep}));
        ASSERT_TRUE(parsed) << c.setName;
        EXPECT_EQ(parsed->setName, c.setName);
        EXPECT_EQ(parsed->keep, c.keep) << c.setName;
    }
}

TEST(ReplayOwnerNote, KeepsTheSetNameAsReadableUtf8) {
    EXPECT_EQ(FormatReplayOwner({"＠慧音タソ", {}}), "kel replay owner 1\nset ＠慧音タソ\nend\n");
}

TEST(ReplayOwnerNote, RefusesAnythingButAWholeNoteNamingAnAcceptableSet) {
    const std::string cases[] = {
        "",
        "garbage",
        "kel replay owner 1\nend\n",
        "kel replay owner 1\nset ＠A\n",
        "kel replay owner 1\nset ＠A\nend",
        "kel replay owner 2\nset ＠A\nend\n",
        "kel replay owner 1\r\nset ＠A\r\nend\r\n",
        "kel replay owner 1\nset ＠A\nsomething else\nend\n",
        "kel replay owner 1\nset ＠A\nend\nset ＠B\n",
        "kel replay owner 1\nkeep x\nset ＠A\nend\n",
        // Set names the guard refuses.
        "kel replay owner 1\nset \nend\n",
        "kel replay owner 1\nset replay\nend\n",
        "kel replay owner 1\nset REPLAY. \nend\n",
        "kel replay owner 1\nset ..\nend\n",
        "kel replay owner 1\nset ＠A\\..\\..\nend\n",
        "kel replay owner 1\nset C:x\nend\n",
        "kel replay owner 1\nset %2E%2E\nend\n",
        // Broken text.
        "kel replay owner 1\nset \xFF\xFE\nend\n",
        "kel replay owner 1\nset \xED\xA0\x80\nend\n",
        "kel replay owner 1\nset \xC0\xAE\nend\n",
        "kel replay owner 1\nset ＠A\nkeep \xE3\x81\nend\n",
        "kel replay owner 1\nset ＠A%2\nend\n",
        "kel replay owner 1\nset ＠A%0a\nend\n",
        "kel replay owner 1\nset ＠%41\nend\n",
        std::string("kel replay owner 1\nset ＠A\0B\nend\n", 30),
    };
    for (const auto& text : cases) EXPECT_FALSE(ParseReplayOwner(text)) << text;
}

TEST(ReplayOwnerNote, RefusesEveryCutOffNote) {
    const std::string whole = FormatReplayOwner({"＠A", {"TH08_01.RPY"}});
    ASSERT_TRUE(ParseReplayOwner(whole));
    for (std::size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(ParseReplayOwner(whole.substr(0, n))) << n;
}

TEST_F(GameFolder, NoteIsWrittenWholeWithoutLeavingATemporary) {
    fs::create_directories(Replay());
    ASSERT_TRUE(WriteReplayOwner(Replay(), {"＠A", {}}));
    ASSERT_TRUE(WriteReplayOwner(Replay(), {"＠B", {}}));
    EXPECT_EQ(testsupport::FileNames(Replay()), std::vector<std::string>{kNote});
    auto owner = ReadReplayOwner(Replay());
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->setName, "＠B");
}

TEST_F(GameFolder, NoteIsNotWrittenWithoutAReplayFolder) {
    EXPECT_FALSE(WriteReplayOwner(Replay(), {"＠A", {}}));
    EXPECT_FALSE(fs::exists(Replay()));
}

TEST_F(GameFolder, TransfersNeitherCopyNorRemoveTheNote) {
    // A set made by copying a replay folder may carry a note of its own; it
    // must not reach the replay folder and pose as that folder's note.
    Files set = kSetA;
    set[kNote] = "kel replay owner 1\nset ＠other\nend\n";
    Put("＠A", set);
    PutNote("kel replay owner 1\nset ＠A\nend\n");

    TransferReplays(Folder("＠A"), Replay());
    Files replay = kSetA;
    replay[kNote] = "kel replay owner 1\nset ＠A\nend\n";
    EXPECT_EQ(Contents("replay"), replay);

    fs::remove(Folder("＠A") / U8(kNote));
    TransferReplays(Replay(), Folder("＠A"));
    EXPECT_EQ(Contents("＠A"), kSetA);
}

TEST_F(GameFolder, LaunchLeavesNothingOfTheNote) {
    Put("＠A", kSetA);
    for (const std::string launcher : {"", "no-such-game.exe"}) {
        SwitchAndLaunch(dir.path(), "＠A", launcher);
        EXPECT_EQ(Contents("replay"), kSetA) << launcher;
        EXPECT_EQ(Contents("＠A"), kSetA) << launcher;
    }
}

TEST_F(GameFolder, LaunchOfAMissingSetWritesNoNote) {
    Put("replay", kSetB);
    SwitchAndLaunch(dir.path(), "＠missing", "");
    EXPECT_EQ(Contents("replay"), kSetB);
    EXPECT_FALSE(fs::exists(Folder("＠missing")));
}

TEST_F(GameFolder, NextLaunchSavesTheReplaysOfACutOffLaunchFirst) {
    Files setA = kSetA;
    setA["th08_09.rpy"] = "T8RP put into the set after the crash";
    Put("＠A", setA);
    Put("＠B", kSetB);
    Put("replay", kReplayAfterGame);
    PutNote(FormatReplayOwner({"＠A", {}}));

    SwitchAndLaunch(dir.path(), "＠B", "");

    Files expectedA = kReplayAfterGame;
    expectedA["th08_09.rpy"] = setA["th08_09.rpy"];  // added only, nothing removed
    EXPECT_EQ(Contents("＠A"), expectedA);
    EXPECT_EQ(Contents("replay"), kSetB);
    EXPECT_EQ(Contents("＠B"), kSetB);
}

TEST_F(GameFolder, RecoveryMakesARemovedSetFolderAgain) {
    Put("＠B", kSetB);
    Put("replay", kReplayAfterGame);
    PutNote(FormatReplayOwner({"＠慧音タソ", {}}));

    SwitchAndLaunch(dir.path(), "＠B", "");

    EXPECT_EQ(Contents("＠慧音タソ"), kReplayAfterGame);
    EXPECT_EQ(Contents("replay"), kSetB);
}

TEST_F(GameFolder, RecoveryOfTheSameSetThenSwitchesItIn) {
    Put("＠A", kSetA);
    Put("replay", kReplayAfterGame);
    PutNote(FormatReplayOwner({"＠A", {}}));

    SwitchAndLaunch(dir.path(), "＠A", "");

    EXPECT_EQ(Contents("＠A"), kReplayAfterGame);
    EXPECT_EQ(Contents("replay"), kReplayAfterGame);
}

TEST_F(GameFolder, RecoveryLeavesTheSetFilesTheSwitchInCouldNotPlace) {
    // th08_01 never reached the replay folder, which still holds ＠C's file
    // of that name.
    Put("＠A", kSetA);
    Put("＠B", kSetB);
    testsupport::PutSwitchedIn(Folder("＠C"), Replay(),
                               {{"th08_01.rpy", "T8RP one of another set"}});
    Put("replay", {{"th08_03.rpy", "T8RP new"}});
    PutNote(FormatReplayOwner({"＠A", {WinDLL::NameKey("th08_01.rpy")}}));

    SwitchAndLaunch(dir.path(), "＠B", "");

    Files expectedA = kSetA;
    expectedA["th08_03.rpy"] = "T8RP new";
    EXPECT_EQ(Contents("＠A"), expectedA);
    EXPECT_EQ(Contents("replay"), kSetB);
}

TEST_F(GameFolder, ReadOnlyNoteDoesNotBlockTheNextLaunch) {
    Put("＠A", kSetA);
    Put("＠B", kSetB);
    Put("replay", kReplayAfterGame);
    PutNote(FormatReplayOwner({"＠A", {}}));
    testsupport::MakeReadOnly(Replay() / U8(kNote));

    SwitchAndLaunch(dir.path(), "＠B", "");

    EXPECT_EQ(Contents("＠A"), kReplayAfterGame);
    EXPECT_EQ(Contents("replay"), kSetB);
}

TEST_F(GameFolder, RecoveryRemovesCutOffCopies) {
    Put("＠A", kSetA);
    Put("＠A", {{std::string(kTransferTempPrefix) + "th08_03.rpy", "T8RP thr"}});
    Put("＠B", kSetB);
    Put("replay", kReplayAfterGame);
    Put("replay", {{kTempNote, "kel replay owner 1\nse"}});
    PutNote(FormatReplayOwner({"＠A", {}}));

    SwitchAndLaunch(dir.path(), "＠B", "");

    EXPECT_EQ(Contents("＠A"), kReplayAfterGame);
    EXPECT_EQ(Contents("replay"), kSetB);
}

TEST_F(GameFolder, LaunchRemovesAReadOnlyCutOffCopyFromTheReplayFolder) {
    // A switch-in killed while copying a read-only replay leaves a read-only
    // temporary, which the transfer itself does not remove.
    Put("＠A", kSetA);
    const auto cut = Replay() / U8(std::string(kTransferTempPrefix) + "th08_01.rpy");
    WriteFile(cut, "T8RP o");
    testsupport::MakeReadOnly(cut);

    SwitchAndLaunch(dir.path(), "＠A", "");

    EXPECT_EQ(Contents("replay"), kSetA);
}

#ifdef _WIN32
TEST_F(GameFolder, NoteInAnyLetterCaseIsNotCopied) {
    Files set = kSetA;
    set[".KEL-Owner"] = "kel replay owner 1\nset ＠other\nend\n";
    Put("＠A", set);
    fs::create_directories(Replay());

    TransferReplays(Folder("＠A"), Replay());

    EXPECT_EQ(Contents("replay"), kSetA);
}
#endif

TEST(Recovery, NoteThatCannotBeUsedCountsAsNone) {
    struct Case {
        const char* what;
        std::string note;  // empty: a folder of the note's name
    };
    const Case cases[] = {
        {"garbage", "\x01\x02 not a note"},
        {"cut off", "kel replay owner 1\nset ＠A"},
        {"the replay folder", "kel replay owner 1\nset replay\nend\n"},
        {"the program folder's parent", "kel replay owner 1\nset ..\nend\n"},
        {"a path", "kel replay owner 1\nset ＠B/../＠C\nend\n"},
        {"a folder", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game g;
        g.Put("＠B", kSetB);
        g.Put("replay", kReplayAfterGame);
        if (c.note.empty())
            fs::create_directories(g.Replay() / U8(kNote));
        else
            g.PutNote(c.note);

        SwitchAndLaunch(g.dir.path(), "＠B", "");

        // Switched in as if there were no note: the replays that are in no
        // set stay and are saved into ＠B; no folder made, none emptied.
        Files both = kSetB;
        both.insert(kReplayAfterGame.begin(), kReplayAfterGame.end());
        Files replay = g.Contents("replay");
        replay.erase(kNote);
        EXPECT_EQ(replay, both);
        EXPECT_EQ(g.Contents("＠B"), both);
        std::vector<std::string> folders;
        for (const auto& e : fs::directory_iterator(g.dir.path()))
            folders.push_back(WinDLL::PathUtf8(e.path().filename()));
        std::sort(folders.begin(), folders.end());
        EXPECT_EQ(folders, (std::vector<std::string>{"replay", "＠B"}));
    }
}

TEST_F(GameFolder, RecoveryThatCannotSaveKeepsTheNoteAndSwitchesNothingIn) {
    // The noted set's name is taken by a file, so no set folder can be made.
    WriteFile(Folder("＠A"), "not a folder");
    Put("＠B", kSetB);
    Put("replay", kReplayAfterGame);
    const std::string note = FormatReplayOwner({"＠A", {}});
    PutNote(note);

    SwitchAndLaunch(dir.path(), "＠B", "");

    Files replay = kReplayAfterGame;
    replay[kNote] = note;
    EXPECT_EQ(Contents("replay"), replay);
    EXPECT_EQ(Contents("＠B"), kSetB);
}

TEST_F(GameFolder, NoteStaysUntilTheReplayFolderIsSavedInTheSet) {
    Put("＠A", kSetA);
    Put("replay", kReplayAfterGame);
    PutNote(FormatReplayOwner({"＠A", {}}));
    const ReplayOwner owner{"＠A", {}};

    EXPECT_FALSE(ReleaseReplayFolder(Replay(), Folder("＠A"), owner));
    EXPECT_TRUE(HasNote());

    TransferReplays(Replay(), Folder("＠A"));
    EXPECT_TRUE(ReleaseReplayFolder(Replay(), Folder("＠A"), owner));
    EXPECT_FALSE(HasNote());
}

TEST_F(GameFolder, SavedMeansTheSameBytesUnderTheSameName) {
    struct Case {
        const char* what;
        Files replay, set;
        bool saved;
    };
    const Case cases[] = {
        {"same files", kSetA, kSetA, true},
        {"other versions in the set", kSetA, kReplayAfterGame, false},
        {"same size, other bytes", {{"a.rpy", "T8RP x"}}, {{"a.rpy", "T8RP y"}}, false},
        {"missing in the set", {{"a.rpy", "T8RP x"}}, {}, false},
        {"cut copy in the set", {{"a.rpy", "T8RP xyz"}}, {{"a.rpy", "T8RP x"}}, false},
        {"only temporaries and the note", {{kNote, "x"}, {kTempNote, "y"}}, {}, true},
    };
    for (const auto& c : cases) {
        testsupport::TempDir fresh;
        const fs::path r = fresh.path() / "r", s = fresh.path() / "s";
        fs::create_directories(r);
        for (const auto& [name, bytes] : c.replay) WriteFile(r / U8(name), bytes);
        for (const auto& [name, bytes] : c.set) {
            WriteFile(s / U8(name), bytes);
            // Another write time than the replay folder's, so the bytes decide.
            fs::last_write_time(s / U8(name),
                                fs::last_write_time(s / U8(name)) - std::chrono::hours(1));
        }
        EXPECT_EQ(ReplaysAreSavedIn(r, s), c.saved) << c.what;
    }
    // A replay folder that does not exist holds nothing to lose.
    EXPECT_TRUE(ReplaysAreSavedIn(dir.path() / "none", dir.path() / "s"));
}
