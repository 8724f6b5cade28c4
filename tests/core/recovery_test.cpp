// The next launch's completion of one that was cut off: what the cut-off
// launch left only in the replay folder is saved before anything else
// changes, into the noted set when it lacks the name, else into a rescue set.
#include "recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "ScopedWin.h"
#endif

#include "WinDLL.h"
#include "mains.h"
#include "recovery_fixture.h"
#include "test_support.h"

namespace recoverytest {

namespace fs = std::filesystem;
using testsupport::FileMap;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Stands for the program killed while the game runs.
struct Killed {};

class Recovery : public testsupport::GameFolderTest {
protected:
    // Writes `files` with last-write times a few hours back, one minute
    // apart, so that no two replays share a time by chance.
    void PutOld(const std::string& folder, const FileMap& files) const {
        static int minutesAgo = 600;
        Put(folder, files);
        const auto now = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
        for (const auto& [name, bytes] : files)
            fs::last_write_time(FileIn(folder, name), now - std::chrono::minutes(minutesAgo--));
    }
    LaunchReport Run(const std::string& set, const GameRunner& game = {}) const {
        return SwitchAndLaunch(Program(), set, "", game);
    }
    // A launch of `set` whose program is killed while the game runs, after
    // the game has done `play`: the note and its token stay.
    void CutOff(const std::string& set, const std::function<void()>& play) const {
        EXPECT_THROW(Run(set,
                         [&]() -> bool {
                             play();
                             throw Killed{};
                         }),
                     Killed);
        EXPECT_TRUE(ReadLaunchNote(Program())) << "the cut-off launch left its note";
    }
    // The game of a launch: saves over th08_01 and saves a new th08_03.
    void Play() const {
        WriteFile(FileIn("replay", "th08_01.rpy"), "T8RP A one, saved again");
        WriteFile(FileIn("replay", "th08_03.rpy"), "T8RP A three, new");
    }
    bool NoteLeft() const {
        return fs::exists(fs::symlink_status(FileIn("replay", kNote))) ||
               fs::exists(fs::symlink_status(Program() / kToken));
    }
    // The folders directly in the game folder, the launch's rescue set as
    // "rescue".
    std::set<std::string> FoldersBeside(const LaunchReport& report) const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(Program())) {
            std::string name = WinDLL::PathUtf8(e.path().filename());
            if (!e.is_directory()) continue;
            names.insert(!report.rescue.setName.empty() && name == report.rescue.setName ? "rescue"
                                                                                         : name);
        }
        return names;
    }
    FileMap Rescued(const LaunchReport& report) const {
        return report.rescue.setName.empty() ? FileMap{} : Contents(report.rescue.setName);
    }
    // The bytes of every replay anywhere in the game folder.
    std::multiset<std::string> AllReplays() const {
        std::multiset<std::string> all;
        for (const auto& [path, bytes] : testsupport::TreeContents(Program())) {
            const std::string name = path.substr(path.rfind('/') + 1);
            if (bytes != "<folder>" && !name.starts_with(kOwnPrefix)) all.insert(bytes);
        }
        return all;
    }
    void ExpectNoneLost(const std::multiset<std::string>& before) const {
        const auto after = AllReplays();
        for (const auto& bytes : before) EXPECT_TRUE(after.count(bytes)) << "lost: " << bytes;
    }
};

const FileMap kSetA = {{"th08_01.rpy", "T8RP A one"}, {"th08_02.rpy", "T8RP A two"}};
const FileMap kSetB = {{"th08_01.rpy", "T8RP B one"}, {"th08_05.rpy", "T8RP B five"}};
const FileMap kAfterGame = {{"th08_01.rpy", "T8RP A one, saved again"},
                            {"th08_02.rpy", "T8RP A two"},
                            {"th08_03.rpy", "T8RP A three, new"}};

const FileMap kDropped = {{"th08_04.rpy", "T8RP four, put back by hand"}};

FileMap With(FileMap files, const FileMap& more) {
    for (const auto& [name, bytes] : more) files[name] = bytes;
    return files;
}

}  // namespace

TEST_F(Recovery, NextLaunchAddsWhatTheNotedSetLacksAndRescuesTheRest) {
    struct Case {
        const char* next;  // the set the next launch asks for
        FileMap replayAfter;
    };
    const FileMap setA = With(kSetA, {{"th08_03.rpy", "T8RP A three, new"},
                                      {"th08_09.rpy", "T8RP A nine, added after the crash"}});
    const Case cases[] = {
        {"＠B", kSetB},
        {"＠A", setA},
        // A missing set switches nothing, but the cut-off launch is saved.
        {"＠missing", With(kAfterGame, kDropped)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        fs::remove_all(Program());
        PutOld("＠A", kSetA);
        PutOld("＠B", kSetB);
        CutOff("＠A", [&] { Play(); });
        EXPECT_EQ(Contents("replay"),
                  With(kAfterGame, {{kNote, ReadFile(FileIn("replay", kNote))}}));
        PutOld("＠A", {{"th08_09.rpy", "T8RP A nine, added after the crash"}});
        // An old replay the player puts back into the replay folder is not
        // the cut-off game's.
        PutOld("replay", kDropped);
        const auto before = AllReplays();

        const LaunchReport report = Run(c.next);

        EXPECT_EQ(report.refused, LaunchRefusal::None);
        EXPECT_TRUE(report.notSaved.empty());
        // The set only gained the game's replay of a name it lacked; the
        // slot the game saved over went into the rescue set, the set's own
        // file stayed.
        EXPECT_EQ(Contents("＠A"), setA);
        EXPECT_EQ(Rescued(report), With(kDropped, {{"th08_01.rpy", "T8RP A one, saved again"}}));
        EXPECT_EQ(report.rescue.setHadAnother, 1u);
        EXPECT_EQ(report.rescue.onlyInReplayFolder, 1u);
        EXPECT_EQ(Contents("＠B"), kSetB);
        EXPECT_EQ(Contents("replay"), c.replayAfter);
        EXPECT_FALSE(NoteLeft());
        EXPECT_EQ(FoldersBeside(report), (std::set<std::string>{"replay", "rescue", "＠A", "＠B"}));
        ExpectNoneLost(before);
    }
}

namespace {

// Gives `to` the last-write time of `from` to the file system's last tick
// (MinGW's std::filesystem reads whole seconds only).
void CopyLastWriteTime(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
    FILETIME time{};
    {
        const ScopedHandle source(CreateFileW(from.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(source);
        EXPECT_TRUE(GetFileTime(source.get(), nullptr, nullptr, &time));
    }
    const ScopedHandle target(CreateFileW(to.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(target);
    EXPECT_TRUE(SetFileTime(target.get(), nullptr, nullptr, &time));
#else
    fs::last_write_time(to, fs::last_write_time(from));
#endif
}

}  // namespace

TEST_F(Recovery, ReplayStampedAtTheNotesOwnTimeIsTheGames) {
    // A FAT disk keeps 2-second times and some clocks tick coarsely: a
    // replay the game saved can carry the note's own time.
    const FileMap setA = With(kSetA, {{"th08_03.rpy", "T8RP A three, new"}});
    auto play = [&] {
        const fs::path saved = FileIn("replay", "th08_03.rpy");
        WriteFile(saved, "T8RP A three, new");
        CopyLastWriteTime(FileIn("replay", kNote), saved);
    };
    for (const bool cutOff : {false, true}) {
        SCOPED_TRACE(cutOff ? "saved by the launch after a cut-off one"
                            : "saved by the switch-out");
        fs::remove_all(Program());
        PutOld("＠A", kSetA);
        PutOld("＠B", kSetB);
        if (cutOff) {
            CutOff("＠A", play);
            Run("＠B");
        } else {
            Run("＠A", [&] {
                play();
                return true;
            });
        }
        EXPECT_EQ(Contents("＠A"), setA);
        EXPECT_FALSE(NoteLeft());
    }
}

// A launch cut off in one build and completed by the other: Wine numbers the
// drive's volume itself, so the note of the other build names the same
// folders with another volume number and the same file numbers.
TEST_F(Recovery, NoteOfTheOtherBuildStillNamesItsSet) {
    PutOld("＠A", kSetA);
    PutOld("＠B", kSetB);
    CutOff("＠A", [&] { Play(); });
    const fs::path noteFile = FileIn("replay", kNote);
    const auto written = fs::last_write_time(noteFile);
    auto note = ReadLaunchNote(Program());
    ASSERT_TRUE(note);
    note->setIdentity.volume ^= 0x5a000000;
    note->replayIdentity.volume ^= 0x5a000000;
    WriteFile(noteFile, FormatLaunchNote(*note));
    fs::last_write_time(noteFile, written);
    const auto before = AllReplays();

    const LaunchReport report = Run("＠A");

    EXPECT_EQ(report.refused, LaunchRefusal::None);
    // The game's new replay joined its set; the slot it saved over went to
    // the rescue set beside the set's own file.
    EXPECT_EQ(Contents("＠A"), With(kSetA, {{"th08_03.rpy", "T8RP A three, new"}}));
    EXPECT_EQ(Rescued(report), (FileMap{{"th08_01.rpy", "T8RP A one, saved again"}}));
    EXPECT_EQ(report.rescue.setHadAnother, 1u);
    EXPECT_EQ(report.rescue.onlyInReplayFolder, 0u);
    EXPECT_EQ(Contents("＠B"), kSetB);
    EXPECT_FALSE(NoteLeft());
    ExpectNoneLost(before);
}

TEST_F(Recovery, NotedSetThatIsNoLongerTheSameFolderGetsNothing) {
    struct Case {
        const char* what;
        std::function<void()> change;
        FileMap rescued;
        std::set<std::string> folders;
    };
    const Case cases[] = {
        {"removed",
         [this] { fs::remove_all(Folder("＠A")); },
         kAfterGame,
         {"replay", "rescue", "＠B"}},
        {"now a file",
         [this] {
             fs::remove_all(Folder("＠A"));
             WriteFile(Folder("＠A"), "not a folder");
         },
         kAfterGame,
         {"replay", "rescue", "＠B"}},
        // Renamed, and a new set of that name made: the old one still holds
        // th08_02.
        {"another folder of that name",
         [this] {
             fs::rename(Folder("＠A"), Folder("＠A old"));
             PutOld("＠A", {{"th08_04.rpy", "T8RP new A four"}});
         },
         {{"th08_01.rpy", "T8RP A one, saved again"}, {"th08_03.rpy", "T8RP A three, new"}},
         {"replay", "rescue", "＠A", "＠A old", "＠B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Program());
        PutOld("＠A", kSetA);
        PutOld("＠B", kSetB);
        CutOff("＠A", [&] { Play(); });
        c.change();
        const auto others = testsupport::TreeContents(Program());
        const auto before = AllReplays();

        const LaunchReport report = Run("＠B");

        EXPECT_EQ(report.refused, LaunchRefusal::None);
        EXPECT_EQ(Rescued(report), c.rescued);
        EXPECT_EQ(report.rescue.onlyInReplayFolder, c.rescued.size());
        EXPECT_EQ(Contents("replay"), kSetB);
        EXPECT_EQ(FoldersBeside(report), c.folders);
        EXPECT_FALSE(NoteLeft());
        // Every other folder and file as it was.
        auto after = testsupport::TreeContents(Program());
        for (const auto& [path, bytes] : others)
            if (!path.starts_with("replay") && !path.starts_with(kOwnPrefix)) {
                EXPECT_EQ(after[path], bytes) << path;
            }
        ExpectNoneLost(before);
    }
}

TEST_F(Recovery, NoteThatIsNoneLeavesTheNotedSetAlone) {
    // The replay folder holds ＠A's copies and a replay no folder holds, and
    // a note that cannot be used: that replay goes to a rescue set, not ＠A.
    struct Case {
        const char* what;
        std::function<void()> note;
        LaunchRefusal refused = LaunchRefusal::None;
    };
    auto writeNote = [this](const std::string& setName) {
        LaunchNote note = NoteOf(setName);
        note.setIdentity = *WinDLL::IdentityOf(Folder("＠A"));
        note.replayIdentity = *WinDLL::IdentityOf(Folder("replay"));
        ASSERT_TRUE(WriteLaunchNote(Program(), note));
    };
    auto putNote = [this](const std::string& text) { WriteFile(FileIn("replay", kNote), text); };
    const Case cases[] = {
        // An old copy of the replay folder, brought back with its note.
        {"another launch's token",
         [&] {
             writeNote("＠A");
             WriteFile(Program() / kToken, "fedcba9876543210fedcba9876543210\n");
         }},
        {"no token file",
         [&] {
             writeNote("＠A");
             fs::remove(Program() / kToken);
         }},
        {"garbage", [&] { putNote("\x01\x02 not a note"); }},
        {"cut off",
         [&] {
             writeNote("＠A");
             const std::string text = ReadFile(FileIn("replay", kNote));
             putNote(text.substr(0, text.size() - 2));
         }},
        {"naming the replay folder", [&] { writeNote("replay"); }},
        {"naming the program folder's parent",
         [&] {
             writeNote("＠A");
             std::string text = ReadFile(FileIn("replay", kNote));
             const std::string set = "set ＠A";
             text.replace(text.find(set), set.size(), "set ..");
             putNote(text);
         }},
        {"naming a path", [&] { writeNote("＠B/../＠A"); }},
        // The launch then cannot write its own note either.
        {"a folder of the note's name", [&] { fs::create_directories(FileIn("replay", kNote)); },
         LaunchRefusal::CannotWriteNote},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        WriteFile(dir.path() / "th08_01.rpy", "T8RP beside the game folder");
        PutOld("＠B", kSetB);
        testsupport::PutSwitchedIn(Folder("＠A"), Folder("replay"), kSetA);
        PutOld("replay", {{"th08_03.rpy", "T8RP A three, new"}});
        c.note();
        const auto before = AllReplays();

        const LaunchReport report = Run("＠B");

        EXPECT_EQ(report.refused, c.refused);
        EXPECT_EQ(Contents("＠A"), kSetA);
        EXPECT_EQ(Contents("＠B"), kSetB);
        EXPECT_EQ(Rescued(report), (FileMap{{"th08_03.rpy", "T8RP A three, new"}}));
        EXPECT_EQ(report.rescue.onlyInReplayFolder, 1u);
        FileMap replay = Contents("replay");
        replay.erase(kNote);
        EXPECT_EQ(replay, kSetB);
        EXPECT_EQ(FoldersBeside(report), (std::set<std::string>{"replay", "rescue", "＠A", "＠B"}));
        EXPECT_EQ(ReadFile(dir.path() / "th08_01.rpy"), "T8RP beside the game folder");
        ExpectNoneLost(before);
    }
}

TEST_F(Recovery, ReadOnlyNoteAndTokenDoNotBlockTheNextLaunch) {
    PutOld("＠A", kSetA);
    PutOld("＠B", kSetB);
    CutOff("＠A", [&] { Play(); });
    testsupport::MakeReadOnly(FileIn("replay", kNote));
    testsupport::MakeReadOnly(Program() / kToken);

    const LaunchReport report = Run("＠B");

    EXPECT_EQ(report.refused, LaunchRefusal::None);
    EXPECT_EQ(Contents("＠A"), With(kSetA, {{"th08_03.rpy", "T8RP A three, new"}}));
    EXPECT_EQ(Rescued(report), (FileMap{{"th08_01.rpy", "T8RP A one, saved again"}}));
    EXPECT_EQ(Contents("replay"), kSetB);
    EXPECT_FALSE(NoteLeft());
}

#ifndef _WIN32
// Windows names are UTF-16, so only POSIX gives a file raw bytes for a name.
TEST_F(Recovery, NameThatIsNotUtf8KeepsTheNote) {
    // A replay pack unzipped on Linux names its replays in Shift-JIS bytes.
    const std::string sjis = "th08_\x8C\x64\x89\xB9.rpy";
    const FileMap setA = With(kSetA, {{sjis, "T8RP A keine"}});
    PutOld("＠A", setA);
    PutOld("＠B", kSetB);

    // The game saves over a slot: that is the set's, not a rescue set's.
    const LaunchReport plain = Run("＠A", [&] {
        Play();
        return true;
    });
    EXPECT_EQ(plain.refused, LaunchRefusal::None);
    EXPECT_EQ(Rescued(plain), FileMap{});
    EXPECT_EQ(Contents("＠A"), With(kAfterGame, {{sjis, "T8RP A keine"}}));

    // Cut off, the launch is completed into the noted set.
    CutOff("＠A", [&] { WriteFile(FileIn("replay", "th08_04.rpy"), "T8RP A four, new"); });
    const LaunchReport next = Run("＠B");
    EXPECT_EQ(next.refused, LaunchRefusal::None);
    EXPECT_EQ(Rescued(next), FileMap{});
    EXPECT_EQ(Contents("＠A"),
              With(kAfterGame, {{sjis, "T8RP A keine"}, {"th08_04.rpy", "T8RP A four, new"}}));
    EXPECT_EQ(Contents("replay"), kSetB);
}
#endif

TEST_F(Recovery, CutOffCopiesAreRemoved) {
    const std::string temp(kTransferTempPrefix);
    PutOld("＠A", kSetA);
    PutOld("＠B", kSetB);
    CutOff("＠A", [&] { Play(); });
    // A copy into the set and a note cut off by an earlier kill, and a
    // read-only copy cut off on its way into the replay folder.
    PutOld("＠A", {{temp + "th08_03.rpy", "T8RP A thr"}});
    PutOld("replay",
           {{temp + kNote, "kel launch note 2\ntok"}, {temp + "th08_05.rpy", "T8RP B f"}});
    testsupport::MakeReadOnly(FileIn("replay", temp + "th08_05.rpy"));

    const LaunchReport report = Run("＠B");

    EXPECT_EQ(report.refused, LaunchRefusal::None);
    EXPECT_EQ(Contents("＠A"), With(kSetA, {{"th08_03.rpy", "T8RP A three, new"}}));
    EXPECT_EQ(Rescued(report), (FileMap{{"th08_01.rpy", "T8RP A one, saved again"}}));
    EXPECT_EQ(Contents("replay"), kSetB);
}

TEST_F(Recovery, CutOffCopiesInTheSetAndInNamedRescueSetsAreRemoved) {
    // A kill while the switch-out copied into the set, or while a rescue
    // copied its second batch into a set it had already named.
    const std::string temp = std::string(kTransferTempPrefix) + "0123456789abcdef";
    const std::string olderRescue = std::string(kRescueSetPrefix) + "2020-01-02 03.04.05";
    PutOld("＠A", With(kSetA, {{temp, "T8RP A thr"}}));
    PutOld("＠B", kSetB);
    PutOld(olderRescue, {{"th08_07.rpy", "T8RP seven, rescued before"}, {temp, "T8RP sev"}});

    const LaunchReport report = Run("＠A");

    EXPECT_EQ(report.refused, LaunchRefusal::None);
    EXPECT_EQ(Contents("＠A"), kSetA);
    EXPECT_EQ(Contents(olderRescue), (FileMap{{"th08_07.rpy", "T8RP seven, rescued before"}}));
    EXPECT_EQ(Contents("replay"), kSetA);
}

TEST_F(Recovery, RescueSetCutOffBeforeItsRenameJoinsTheLaunchsRescueSet) {
    PutOld("＠A", kSetA);
    PutOld("＠B", kSetB);
    CutOff("＠A", [&] { Play(); });
    const std::string stale = std::string(kTransferTempPrefix) + "rescue-00ff00ff00ff00ff";
    PutOld(stale, {{"th08_07.rpy", "T8RP seven, rescued before"}, {"th08_05.rpy", "T8RP B five"}});

    const LaunchReport report = Run("＠B");

    EXPECT_EQ(report.refused, LaunchRefusal::None);
    EXPECT_EQ(Rescued(report), (FileMap{{"th08_01.rpy", "T8RP A one, saved again"},
                                        {"th08_07.rpy", "T8RP seven, rescued before"}}));
    EXPECT_EQ(FoldersBeside(report), (std::set<std::string>{"replay", "rescue", "＠A", "＠B"}));
    EXPECT_EQ(Contents("＠A"), With(kSetA, {{"th08_03.rpy", "T8RP A three, new"}}));
}

TEST_F(Recovery, LaunchLeavesNothingOfTheNote) {
    PutOld("＠A", kSetA);
    PutOld("＠B", kSetB);
    testsupport::PutSwitchedIn(Folder("＠B"), Folder("replay"), kSetB);
    std::optional<LaunchNote> during;
    const LaunchReport report = Run("＠A", [&] {
        during = ReadLaunchNote(Program());
        return true;
    });

    // While the game ran the note named the set and each file as placed.
    ASSERT_TRUE(during);
    EXPECT_EQ(during->setName, "＠A");
    EXPECT_EQ(during->setIdentity, WinDLL::IdentityOf(Folder("＠A")));
    EXPECT_EQ(during->replayIdentity, WinDLL::IdentityOf(Folder("replay")));
    ASSERT_EQ(during->files.size(), 2u);
    for (const auto& f : during->files) {
        EXPECT_TRUE(f.placed) << f.name;
        EXPECT_EQ(f.placedStamp, f.setStamp) << f.name;
    }
    EXPECT_TRUE(report.gameStarted);
    EXPECT_FALSE(NoteLeft());
    EXPECT_EQ(Contents("replay"), kSetA);
    EXPECT_EQ(Contents("＠A"), kSetA);
    for (const std::string launcher : {"", "no-such-game.exe"}) {
        SwitchAndLaunch(Program(), "＠B", launcher);
        EXPECT_EQ(testsupport::FileNamesButRecord(Program()), std::vector<std::string>{})
            << launcher;
        EXPECT_EQ(Contents("replay"), kSetB) << launcher;
    }
}

TEST_F(Recovery, LaunchOfAMissingSetWritesNoNote) {
    PutOld("replay", {{"th08_07.rpy", "T8RP mine"}});
    bool noteDuringTheGame = true;
    const LaunchReport report = Run("＠missing", [&] {
        noteDuringTheGame = NoteLeft();
        return true;
    });
    EXPECT_TRUE(report.gameStarted);
    EXPECT_FALSE(report.setFound);
    EXPECT_FALSE(noteDuringTheGame);
    EXPECT_EQ(Contents("replay"), (FileMap{{"th08_07.rpy", "T8RP mine"}}));
    EXPECT_EQ(FoldersBeside(report), std::set<std::string>{"replay"});
}

TEST_F(Recovery, NoteInAnyLetterCaseIsNotCopied) {
    // A set made by copying a replay folder may carry a note and a token of
    // its own: they must not reach the replay folder and pose as the launch's.
    const FileMap withNote =
        With(kSetA, {{".KEL-Owner", NoteText(kNoteLines)}, {".Kel-Launch", kSomeToken + "\n"}});
    PutOld("＠A", withNote);
    FileMap during;
    const LaunchReport report = Run("＠A", [&] {
        during = Contents("replay");
        return true;
    });
    EXPECT_EQ(report.refused, LaunchRefusal::None);
    ASSERT_EQ(during.erase(kNote), 1u);
    EXPECT_EQ(during, kSetA);
    EXPECT_EQ(Contents("replay"), kSetA);
    EXPECT_EQ(Contents("＠A"), withNote);

    // Nor does a transfer copy or remove one.
    WriteFile(FileIn("replay", kNote), "kel launch note 2\n");
    TransferReplays(Folder("＠A"), Folder("replay"));
    EXPECT_EQ(Contents("replay"), With(kSetA, {{kNote, "kel launch note 2\n"}}));
}

#ifdef _WIN32
TEST_F(Recovery, RecoveryThatCannotSaveKeepsTheNoteAndRefusesTheLaunch) {
    // A scanner holds the new replay open: it can be copied nowhere.
    PutOld("＠A", kSetA);
    PutOld("＠B", kSetB);
    CutOff("＠A", [&] { Play(); });
    const FileMap replay = Contents("replay");
    ScopedHandle held(CreateFileW(FileIn("replay", "th08_03.rpy").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    const LaunchReport refused = Run("＠B");
    held.reset();

    EXPECT_EQ(refused.refused, LaunchRefusal::CannotSaveReplays);
    EXPECT_FALSE(refused.gameStarted);
    EXPECT_EQ(refused.notSaved, std::vector<std::string>{"th08_03.rpy"});
    // What could be saved was.
    EXPECT_EQ(Rescued(refused), (FileMap{{"th08_01.rpy", "T8RP A one, saved again"}}));
    EXPECT_TRUE(ReadLaunchNote(Program()));
    EXPECT_EQ(Contents("replay"), replay);
    EXPECT_EQ(Contents("＠A"), kSetA);
    EXPECT_EQ(Contents("＠B"), kSetB);

    // Let go, it is saved by the next launch.
    const LaunchReport report = Run("＠B");
    EXPECT_EQ(report.refused, LaunchRefusal::None);
    EXPECT_EQ(Contents("＠A"), With(kSetA, {{"th08_03.rpy", "T8RP A three, new"}}));
    EXPECT_EQ(Contents("replay"), kSetB);
    EXPECT_FALSE(NoteLeft());
}
#endif

}  // namespace recoverytest
