// Making, renaming and deleting sets and deleting replays: the guard's
// names, names taken in any letter case, nothing changed while a launch
// runs, and nothing removed but into the Recycle Bin.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>

#include "LaunchMessages.h"
#include "SetManage.h"
#include "WinDLL.h"
#include "child_process.h"
#include "replay_rule.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using testsupport::FileMap;
using testsupport::U8;

namespace {

const FileMap kA = {{"th08_01.rpy", "T8RP a one"}, {"th08_02.rpy", "T8RP a two"}};
const FileMap kB = {{"th08_01.rpy", "T8RP b one"}};

std::string TestName(const char* what) {
    std::string name;
    for (const char* c = what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// True where the bin is the freedesktop trash that XDG_DATA_HOME places: on
// POSIX, and under Wine (the host's). Windows' own bin the tests do not
// look into.
bool BinIsFreedesktopTrash() {
#ifdef _WIN32
    return WinDLL::RunsUnderWine();
#else
    return true;
#endif
}

// A folder's path as the host names it (under Wine, through its export).
std::string HostPath(const fs::path& folder) {
#ifdef _WIN32
    return testsupport::UnixPath(folder).value_or(std::string());
#else
    return WinDLL::PathUtf8(folder);
#endif
}

// A game folder with ＠A and ＠B, and a trash of the test's own beside it
// (so on the volume of the game folder) wherever the bin is the
// freedesktop trash.
class SetManage : public testsupport::GameFolderTest {
protected:
    void SetUp() override {
        Put("＠A", kA);
        Put("＠B", kB);
        if (BinIsFreedesktopTrash()) SetDataHome(dir.path() / "data");
    }
    void TearDown() override {
        if (BinIsFreedesktopTrash()) testsupport::SetEnvironment("XDG_DATA_HOME", nullptr);
    }
    static void SetDataHome(const fs::path& folder) {
        std::error_code ec;
        fs::create_directories(folder.parent_path(), ec);
        testsupport::SetEnvironment("XDG_DATA_HOME",
                                    HostPath(folder.parent_path())
                                        .append("/")
                                        .append(WinDLL::PathUtf8(folder.filename()))
                                        .c_str());
    }
    fs::path TrashFiles() const { return dir.path() / "data" / "Trash" / "files"; }
    // The folders directly in the game folder, sorted.
    std::vector<std::string> Folders() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Program()))
            if (e.is_directory()) names.push_back(WinDLL::PathUtf8(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every replay of the sets and of the test's trash; the trash holds
    // anything, as the bin counts as a holder.
    std::vector<testsupport::FoundReplay> FoundWithTrash() const {
        auto found = testsupport::FindReplays(Program());
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(TrashFiles(), ec))
            if (e.is_regular_file())
                found.push_back({"replay", WinDLL::PathUtf8(e.path().filename()),
                                 testsupport::ReadFile(e.path())});
        return found;
    }
    void ExpectRuleKept(const testsupport::KnownReplays& known) const {
        for (const auto& b : CheckReplayRule(known, FoundWithTrash()))
            ADD_FAILURE() << "rule broken: " << static_cast<int>(b.kind) << " " << b.path << " "
                          << b.bytes;
    }
    static testsupport::KnownReplays Known(const std::string& a = "＠A",
                                           const std::string& b = "＠B") {
        testsupport::KnownReplays known;
        for (const auto& [name, bytes] : kA) known[bytes] = {"＠A", {a}, name};
        for (const auto& [name, bytes] : kB) known[bytes] = {"＠B", {b}, name};
        return known;
    }
};

// ---- New sets ----

struct NewCase {
    const char* what;
    const char* typed;
    std::string name;  // as made, or as refused
    SetNameProblem problem;
    std::vector<std::string> more = {};  // folders ("/" at the end) or files put in first
};

// The case by its name where a test is listed, not by its address.
void PrintTo(const NewCase* c, std::ostream* out) { *out << c->what; }

const NewCase kNewCases[] = {
    {"the mark is put in front", "C", "＠C", SetNameProblem::None},
    {"a mark typed is kept", "＠C", "＠C", SetNameProblem::None},
    {"blanks around are dropped", " \t\u3000C D\u3000 ", "＠C D", SetNameProblem::None},
    {"a name Windows drops periods of", "C..", "＠C", SetNameProblem::None},
    {"the replay folder's name is a set's with the mark", "replay", "＠replay",
     SetNameProblem::None},
    {"the mark alone", "＠", "＠", SetNameProblem::None},
    {"nothing typed", "", "＠", SetNameProblem::Empty},
    {"only blanks", " \u3000 ", "＠", SetNameProblem::Empty},
    {"a set's name", "A", "＠A", SetNameProblem::Taken},
    {"a set's name in another case", "＠a", "＠a", SetNameProblem::Taken, {"＠a-other/"}},
    {"a file's name", "＠file", "＠file", SetNameProblem::Taken, {"＠FILE"}},
    {"a slash", "a/b", "＠a/b", SetNameProblem::NotASetName},
    {"a slash at the end", "C/", "＠C", SetNameProblem::NotASetName},
    {"a backslash", "a\\b", "＠a\\b", SetNameProblem::NotASetName},
    {"a colon", "a:b", "＠a:b", SetNameProblem::NotASetName},
    {"a star", "a*", "＠a*", SetNameProblem::NotASetName},
    {"a question mark", "a?", "＠a?", SetNameProblem::NotASetName},
    {"a name Windows refuses", "a<b>", "＠a<b>", SetNameProblem::NotASetName},
    {"a control character", "a\x01", "＠a\x01", SetNameProblem::NotASetName},
};

class NewSets : public SetManage, public ::testing::WithParamInterface<const NewCase*> {};

TEST_P(NewSets, MakeAnEmptySetOrRefuseTheName) {
    const NewCase& c = *GetParam();
    for (const auto& more : c.more) {
        if (more.ends_with('/'))
            fs::create_directories(Folder(more.substr(0, more.size() - 1)));
        else
            testsupport::WriteFile(Folder(more), "not a set");
    }
    const auto before = Folders();
    const SetChange change = NewSet(Program(), c.typed);
    EXPECT_EQ(change.refused, LaunchRefusal::None);
    EXPECT_EQ(change.nameProblem, c.problem);
    EXPECT_EQ(change.name, c.name);
    EXPECT_EQ(change.done, c.problem == SetNameProblem::None);
    auto after = before;
    if (change.done) {
        after.push_back(c.name);
        std::sort(after.begin(), after.end());
        EXPECT_TRUE(fs::is_empty(Folder(c.name)));
    }
    EXPECT_EQ(Folders(), after);
    EXPECT_EQ(SetChangeMessages(change, SetAction::New, "", 0).empty(), change.done);
    ExpectRuleKept(Known());
}

std::vector<const NewCase*> NewCases() {
    std::vector<const NewCase*> cases;
    for (const auto& c : kNewCases) cases.push_back(&c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Names, NewSets, ::testing::ValuesIn(NewCases()),
                         [](const auto& info) { return TestName(info.param->what); });

// ---- Renamed sets ----

struct RenameCase {
    const char* what;
    const char* set;
    const char* typed;
    LaunchRefusal refused;
    SetNameProblem problem;
    bool done;
    std::vector<std::string> after;  // the folders of the game folder
    WinDLL::FileFailure cause = WinDLL::FileFailure::None;
};

// The case by its name where a test is listed, not by its address.
void PrintTo(const RenameCase* c, std::ostream* out) { *out << c->what; }

const RenameCase kRenameCases[] = {
    {"to a free name", "＠A", "C", LaunchRefusal::None, SetNameProblem::None, true, {"＠B", "＠C"}},
    {"to the name it has",
     "＠A",
     "＠A",
     LaunchRefusal::None,
     SetNameProblem::None,
     true,
     {"＠A", "＠B"}},
    {"to another letter case of its own",
     "＠A",
     "a",
     LaunchRefusal::None,
     SetNameProblem::None,
     true,
     {"＠B", "＠a"}},
    {"to another set's name",
     "＠A",
     "B",
     LaunchRefusal::None,
     SetNameProblem::Taken,
     false,
     {"＠A", "＠B"}},
    {"to another set's name in another case",
     "＠A",
     "＠b",
     LaunchRefusal::None,
     SetNameProblem::Taken,
     false,
     {"＠A", "＠B"}},
    {"to a name the guard refuses",
     "＠A",
     "x/y",
     LaunchRefusal::None,
     SetNameProblem::NotASetName,
     false,
     {"＠A", "＠B"}},
    {"to nothing", "＠A", " ", LaunchRefusal::None, SetNameProblem::Empty, false, {"＠A", "＠B"}},
    {"a set that is not there",
     "＠Z",
     "C",
     LaunchRefusal::None,
     SetNameProblem::None,
     false,
     {"＠A", "＠B"},
     WinDLL::FileFailure::NotFound},
    {"the replay folder",
     "replay",
     "C",
     LaunchRefusal::BadSetName,
     SetNameProblem::None,
     false,
     {"＠A", "＠B"}},
    {"a path",
     "＠A/..",
     "C",
     LaunchRefusal::BadSetName,
     SetNameProblem::None,
     false,
     {"＠A", "＠B"}},
};

class RenamedSets : public SetManage, public ::testing::WithParamInterface<const RenameCase*> {};

TEST_P(RenamedSets, KeepTheirReplaysUnderTheNewName) {
    const RenameCase& c = *GetParam();
    const SetChange change = RenameSet(Program(), c.set, c.typed);
    EXPECT_EQ(change.refused, c.refused);
    EXPECT_EQ(change.nameProblem, c.problem);
    EXPECT_EQ(change.done, c.done);
    EXPECT_EQ(change.cause, c.cause);
    EXPECT_EQ(Folders(), c.after);
    const std::string a = c.done ? change.name : "＠A";
    EXPECT_EQ(Contents(a), kA);
    EXPECT_EQ(Contents("＠B"), kB);
    EXPECT_EQ(SetChangeMessages(change, SetAction::Rename, c.set, 0).empty(), c.done);
    ExpectRuleKept(Known(a));
}

std::vector<const RenameCase*> RenameCases() {
    std::vector<const RenameCase*> cases;
    for (const auto& c : kRenameCases) cases.push_back(&c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Names, RenamedSets, ::testing::ValuesIn(RenameCases()),
                         [](const auto& info) { return TestName(info.param->what); });

// The set a launch left in the replay folder, renamed: the next launch finds
// its replays held by the renamed set and keeps nothing aside.
TEST_F(SetManage, RenamingTheSetInTheReplayFolderKeepsNothingAside) {
    Put("＠C", {});
    ASSERT_EQ(SwitchAndLaunch(Program(), "＠A", "", [] { return true; }).refused,
              LaunchRefusal::None);
    ASSERT_EQ(Contents("replay"), kA);
    ASSERT_TRUE(RenameSet(Program(), "＠A", "＠A2").done);

    const LaunchReport next = SwitchAndLaunch(Program(), "＠C", "", [] { return true; });
    EXPECT_EQ(next.refused, LaunchRefusal::None);
    EXPECT_TRUE(next.rescue.setName.empty()) << next.rescue.setName;
    EXPECT_TRUE(RescueSets().empty());
    EXPECT_EQ(Contents("＠A2"), kA);
    EXPECT_EQ(SwitchAndLaunch(Program(), "＠A2", "", [] { return true; }).refused,
              LaunchRefusal::None);
    EXPECT_EQ(Contents("replay"), kA);
    ExpectRuleKept(Known("＠A2"));
}

// A launch cut off after its game saved: its note names the old name, so the
// next launch saves the game's replay aside rather than into a set that is
// another one now.
TEST_F(SetManage, RenamingTheSetOfACutOffLaunchKeepsTheGamesReplayAside) {
    std::string note, token;
    const std::string saved = "T8RP the game's";
    const auto game = [&] {
        note = testsupport::ReadFile(FileIn("replay", std::string(kReplayOwnerFileName)));
        token = testsupport::ReadFile(Program() / U8(std::string(kLaunchTokenFileName)));
        return true;
    };
    ASSERT_EQ(SwitchAndLaunch(Program(), "＠A", "", game).refused, LaunchRefusal::None);
    ASSERT_FALSE(note.empty());
    // As a kill after the game would have left it.
    ASSERT_TRUE(testsupport::WriteFile(FileIn("replay", std::string(kReplayOwnerFileName)), note));
    ASSERT_TRUE(testsupport::WriteFile(Program() / U8(std::string(kLaunchTokenFileName)), token));
    ASSERT_TRUE(testsupport::WriteFile(FileIn("replay", "th08_03.rpy"), saved));

    ASSERT_TRUE(RenameSet(Program(), "＠A", "＠A2").done);
    fs::create_directory(Folder("＠A"));  // a new set of the old name
    EXPECT_EQ(SwitchAndLaunch(Program(), "＠B", "", [] { return true; }).refused,
              LaunchRefusal::None);

    EXPECT_EQ(Contents("＠A2"), kA);
    EXPECT_TRUE(Contents("＠A").empty()) << "the new ＠A is another set";
    auto known = Known("＠A2");
    known[saved] = {"the game", {}, ""};
    ExpectRuleKept(known);
    ASSERT_EQ(RescueSets().size(), 1u);
    EXPECT_EQ(Contents(RescueSets()[0]).count("th08_03.rpy"), 1u);
}

// ---- Deleted sets and replays ----

TEST_F(SetManage, ADeletedSetIsInTheBinWhole) {
    EXPECT_EQ(ReplaysInSet(Program(), "＠A"), kA.size());
    const SetChange change = DeleteSet(Program(), "＠A");
    auto known = Known();
    const bool bin = change.done;
    if (BinIsFreedesktopTrash()) {
        ASSERT_TRUE(bin) << "the test's trash took nothing";
        EXPECT_EQ(testsupport::FileContents(TrashFiles() / U8("＠A")), kA);
        const std::string info =
            testsupport::ReadFile(dir.path() / "data" / "Trash" / "info" / U8("＠A.trashinfo"));
        EXPECT_NE(info.find("[Trash Info]\nPath=/"), std::string::npos) << info;
        EXPECT_NE(info.find("%EF%BC%A0A\n"), std::string::npos) << info;
        EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos) << info;
    }
    EXPECT_EQ(fs::exists(Folder("＠A")), !bin);
    if (bin)
        for (const auto& [name, bytes] : kA) known[bytes].mayBeIn = {"replay"};
    ExpectRuleKept(known);
    EXPECT_EQ(Contents("＠B"), kB);
    const auto messages = SetChangeMessages(change, SetAction::Delete, "＠A", kA.size());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              bin ? MessageText(MessageId::SetDeleted, {"＠A", "2"})
                  : MessageText(MessageId::SetNotDeleted,
                                {"＠A", MessageTextOf(MessageId::CauseNoRecycleBin)}));
}

TEST_F(SetManage, TheSameNameTwiceInTheBinKeepsBoth) {
    if (!BinIsFreedesktopTrash()) GTEST_SKIP() << "the system's bin is not looked into";
    ASSERT_TRUE(DeleteSet(Program(), "＠B").done);
    Put("＠B", {{"th08_01.rpy", "T8RP new b"}});
    const auto deletion = DeleteReplays(Program(), "＠B", {"th08_01.rpy"});
    ASSERT_EQ(deletion.files.size(), 1u);
    {
        ASSERT_TRUE(deletion.files[0].inBin);
        EXPECT_EQ(testsupport::ReadFile(TrashFiles() / "th08_01.rpy"), "T8RP new b");
        EXPECT_EQ(testsupport::FileContents(TrashFiles() / U8("＠B")), kB);
        ASSERT_TRUE(DeleteReplays(Program(), "＠A", {"th08_01.rpy"}).files[0].inBin);
        EXPECT_EQ(testsupport::ReadFile(TrashFiles() / "th08_01.rpy.2"), kA.at("th08_01.rpy"));
    }
}

struct DeleteCase {
    const char* what;
    std::vector<std::string> names;
    std::vector<bool> inBin;               // per name, where a bin takes files
    std::vector<WinDLL::FileFailure> why;  // per name, of those that stay
    const char* folderNamed = nullptr;     // a folder in ＠A of this name
};

// The case by its name where a test is listed, not by its address.
void PrintTo(const DeleteCase* c, std::ostream* out) { *out << c->what; }

const DeleteCase kDeleteCases[] = {
    {"one replay", {"th08_01.rpy"}, {true}, {WinDLL::FileFailure::None}},
    {"both replays", {"th08_01.rpy", "th08_02.rpy"}, {true, true}, {{}, {}}},
    {"one not there",
     {"th08_09.rpy", "th08_02.rpy"},
     {false, true},
     {WinDLL::FileFailure::NotFound, {}}},
    {"a folder of a replay's name",
     {"th08_07.rpy"},
     {false},
     {WinDLL::FileFailure::NotAFile},
     "th08_07.rpy"},
};

class DeletedReplays : public SetManage, public ::testing::WithParamInterface<const DeleteCase*> {};

TEST_P(DeletedReplays, GoIntoTheBinOrStay) {
    const DeleteCase& c = *GetParam();
    if (c.folderNamed) fs::create_directories(FileIn("＠A", c.folderNamed));
    const ReplayDeletion deletion = DeleteReplays(Program(), "＠A", c.names);
    ASSERT_EQ(deletion.refused, LaunchRefusal::None);
    ASSERT_EQ(deletion.files.size(), c.names.size());
    auto known = Known();
    const FileMap left = Contents("＠A");
    for (std::size_t i = 0; i < c.names.size(); ++i) {
        const auto& file = deletion.files[i];
        SCOPED_TRACE(c.names[i]);
        EXPECT_EQ(file.name, c.names[i]);
        if (BinIsFreedesktopTrash()) {
            EXPECT_EQ(file.inBin, c.inBin[i]);
            if (!c.inBin[i]) {
                EXPECT_EQ(file.cause, c.why[i]);
            }
            if (file.inBin) {
                EXPECT_EQ(testsupport::ReadFile(TrashFiles() / U8(c.names[i])), kA.at(c.names[i]));
            }
        }
        if (kA.contains(c.names[i])) {
            EXPECT_EQ(left.contains(c.names[i]), !file.inBin);
            if (file.inBin) known[kA.at(c.names[i])].mayBeIn = {"replay"};
        }
    }
    EXPECT_EQ(Contents("＠B"), kB);
    ExpectRuleKept(known);
}

std::vector<const DeleteCase*> DeleteCases() {
    std::vector<const DeleteCase*> cases;
    for (const auto& c : kDeleteCases) cases.push_back(&c);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Replays, DeletedReplays, ::testing::ValuesIn(DeleteCases()),
                         [](const auto& info) { return TestName(info.param->what); });

// Without a trash to take them, a set and its replays stay where they are:
// nothing is ever deleted for good.
TEST_F(SetManage, NoBinRemovesNothing) {
    if (!BinIsFreedesktopTrash()) GTEST_SKIP() << "the system's bin is always there";
    ASSERT_TRUE(testsupport::WriteFile(dir.path() / "plain-file", "x"));
    SetDataHome(dir.path() / "plain-file" / "data");
    const SetChange set = DeleteSet(Program(), "＠A");
    EXPECT_FALSE(set.done);
    EXPECT_TRUE(set.noBin);
    const ReplayDeletion replays = DeleteReplays(Program(), "＠B", {"th08_01.rpy"});
    ASSERT_EQ(replays.files.size(), 1u);
    EXPECT_FALSE(replays.files[0].inBin);
    EXPECT_TRUE(replays.files[0].noBin);
    EXPECT_EQ(Contents("＠A"), kA);
    EXPECT_EQ(Contents("＠B"), kB);
    ExpectRuleKept(Known());
    const auto messages = ReplayDeletionMessages(replays);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              std::string(MessageTextOf(MessageId::ReplaysNotDeleted)) + "\n" +
                  MessageText(MessageId::FailedFile,
                              {"th08_01.rpy", MessageTextOf(MessageId::CauseNoRecycleBin)}));
}

// The set that leads to the replay folder is no set to delete: its files
// are the replay folder's.
TEST_F(SetManage, TheReplayFolderUnderASetsNameIsNotDeleted) {
    Put("replay", kA);
    std::error_code ec;
    fs::create_directory_symlink(Folder("replay"), Folder("＠R"), ec);
    if (ec) GTEST_SKIP() << "no folder links here: " << ec.message();
    EXPECT_EQ(DeleteSet(Program(), "＠R").refused, LaunchRefusal::SetIsReplayFolder);
    EXPECT_EQ(DeleteReplays(Program(), "＠R", {"th08_01.rpy"}).refused,
              LaunchRefusal::SetIsReplayFolder);
    EXPECT_EQ(Contents("replay"), kA);
}

// ---- While a launch runs ----

// Every change asked for while a launch of the game folder runs (here from
// inside its game) is refused with the launch's own message, and changes
// nothing.
TEST_F(SetManage, NothingChangesWhileALaunchRuns) {
    std::vector<std::pair<const char*, LaunchRefusal>> seen;
    std::vector<Message> told;
    const auto game = [&] {
        const SetChange made = NewSet(Program(), "C");
        const SetChange renamed = RenameSet(Program(), "＠B", "D");
        const SetChange deleted = DeleteSet(Program(), "＠B");
        const ReplayDeletion replays = DeleteReplays(Program(), "＠B", {"th08_01.rpy"});
        seen = {{"new", made.refused},
                {"rename", renamed.refused},
                {"delete", deleted.refused},
                {"delete replays", replays.refused}};
        EXPECT_FALSE(made.done || renamed.done || deleted.done);
        EXPECT_TRUE(replays.files.empty());
        told = SetChangeMessages(renamed, SetAction::Rename, "＠B", 0);
        return true;
    };
    ASSERT_EQ(SwitchAndLaunch(Program(), "＠A", "", game).refused, LaunchRefusal::None);
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& [what, refused] : seen)
        EXPECT_EQ(refused, LaunchRefusal::AnotherLaunchRunning) << what;
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, MessageTextOf(MessageId::AnotherLaunchRunning));
    EXPECT_EQ(Folders(), (std::vector<std::string>{"replay", "＠A", "＠B"}));
    EXPECT_EQ(Contents("＠B"), kB);
    ExpectRuleKept(Known());
}

TEST(SetNameFromTyped, PutsTheMarkInFrontAndDropsWhatWindowsDrops) {
    const struct {
        const char* typed;
        const char* name;
    } cases[] = {
        {"慧音タソ", "＠慧音タソ"},
        {"＠慧音タソ", "＠慧音タソ"},
        {"  x  ", "＠x"},
        {"x. .", "＠x"},
        {"", "＠"},
        {"＠＠x", "＠＠x"},
    };
    for (const auto& c : cases) EXPECT_EQ(SetNameFromTyped(c.typed), c.name) << c.typed;
}

}  // namespace
