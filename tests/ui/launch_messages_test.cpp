// What a launch tells: why it did not run, the rescue set it made, the
// replays it could not save yet; and the window while the game runs.
#include <thread>

#include "OwnFiles.h"
#include "window_fixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace uitest;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

// ---- What a launch did not do ----

// A refusal that names one file another program holds open.
std::string HeldText(MessageId refusal, const char* name) {
    return Said(refusal) + "\n" + Said(MessageId::FailedFile, {name, Said(MessageId::CauseInUse)});
}

std::string RescuedText(const std::string& set, int onlyInReplay, int setHadAnother) {
    std::string text =
        Said(MessageId::Rescued, {set, std::to_string(onlyInReplay + setHadAnother)});
    if (onlyInReplay)
        text += "\n" + Said(MessageId::RescuedOnlyInReplay, {std::to_string(onlyInReplay)});
    if (setHadAnother)
        text += "\n" + Said(MessageId::RescuedSetHadAnother, {std::to_string(setHadAnother)});
    return text;
}

// `listed` are the names the box shows, `more` how many it only counts.
std::string NotSavedText(const std::vector<std::string>& listed, int more) {
    std::string text =
        Said(MessageId::NotSaved, {std::to_string(static_cast<int>(listed.size()) + more)});
    for (const auto& name : listed) text += "\n" + name;
    if (more) text += "\n" + Said(MessageId::NotSavedMore, {std::to_string(more)});
    return text;
}

std::string Slot(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "th08_%02d.rpy", n);
    return name;
}

bool TakesFiles(const fs::path& folder) {
    const fs::path probe = folder / "probe.tmp";
    ScopedHandle file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return static_cast<bool>(file);
}

// Makes `folder` take no new files, as Windows keeps a program that is not
// elevated from writing into a game under Program Files. False where the
// test cannot.
bool MakeUnwritable(const fs::path& folder, bool unwritable = true) {
    if (!UnderWine()) return false;
    auto at = UnixPath(folder);
    return at && StartHostProgram({"/usr/bin/chattr", unwritable ? "+i" : "-i", *at}) &&
           WaitUntil([&] { return TakesFiles(folder) != unwritable; }, 5s);
}

// The bytes of every replay below `root`: each must still be somewhere after
// a launch, whatever it did not do.
std::set<std::string> ReplayBytes(const fs::path& root) {
    std::set<std::string> bytes;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".rpy" && it->is_regular_file(ec))
            bytes.insert(ReadFile(it->path()));
    return bytes;
}

enum class Mode { Window, CommandLine };

class MessageTest : public WindowTest {
protected:
    void TearDown() override {
        held_.clear();
        for (const auto& folder : unwritable_) MakeUnwritable(folder, false);
        WindowTest::TearDown();
        for (const auto& link : links_) testsupport::RemoveLink(link);
    }

    void Unwritable(const fs::path& folder) {
        if (!MakeUnwritable(folder)) GTEST_SKIP() << "no folder can be made unwritable here";
        unwritable_.push_back(folder);
    }

    void Link(const fs::path& target, const fs::path& link) {
        if (!testsupport::MakeFolderLink(target, link)) GTEST_SKIP() << "no folder links here";
        links_.push_back(link);
    }

    // A replay with bytes of its own, last written `hoursOld` hours ago.
    void PutReplay(const std::string& relative, const std::string& bytes, int hoursOld) {
        AddFile(relative, bytes);
        fs::last_write_time(game() / U8(relative),
                            fs::file_time_type::clock::now() - std::chrono::hours(hoursOld));
    }

    // ＠A and ＠B, which share a slot with different replays, and the replay
    // folder as a launch of ＠B left it: every replay is in a set.
    void PutTwoSets() {
        PutReplay("＠A/th08_01.rpy", "T8RP ＠A one", 50);
        PutReplay("＠A/th08_02.rpy", "T8RP ＠A two", 49);
        PutReplay("＠B/th08_01.rpy", "T8RP ＠B one, longer", 48);
        PutReplay("＠B/th08_05.rpy", "T8RP ＠B five", 47);
        fs::create_directories(game() / "replay");
        for (const char* name : {"th08_01.rpy", "th08_05.rpy"})
            testsupport::CopyKeepingTime(SetFolder("＠B") / name, game() / "replay" / name);
    }

    // Opens a file without sharing, as a virus scanner or a backup tool may:
    // nobody else can read, replace or remove it until the test ends or
    // `held_` is cleared.
    void Hold(const std::string& relative) {
        if (U8(relative).extension() == ".rpy") heldBytes_.insert(ReadFile(game() / U8(relative)));
        ScopedHandle file(CreateFileW((game() / U8(relative)).c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file) << "cannot hold " << relative;
        held_.push_back(std::move(file));
    }

    bool WaitForFile(const std::string& relative) {
        return WaitUntil([&] { return fs::exists(game() / U8(relative)); });
    }

    // Every file directly in the folder, with its bytes.
    testsupport::FileMap Replays(const std::string& folder) const {
        return testsupport::FileContents(SetFolder(folder));
    }

    std::vector<std::string> RescueSets() const { return testsupport::RescueSetNames(game()); }

    struct Run {
        std::optional<int> exitCode;
        std::vector<std::string> messages;  // the boxes it showed, answered with OK
    };

    // kel.exe started with `set` as a shortcut starts it; `whileRunning`
    // runs once it has started.
    Run RunKel(const std::string& set, const std::function<void()>& whileRunning = {}) {
        testsupport::ChildProcess kel(kel_, set);
        if (!kel.started()) {
            ADD_FAILURE() << "kel.exe did not start";
            return {};
        }
        if (whileRunning) whileRunning();
        Run run;
        run.exitCode = kel.Wait(60s);
        run.messages = kel.MessageTexts();
        return run;
    }

    std::vector<ScopedHandle> held_;
    std::set<std::string> heldBytes_;  // what the held files hold
    std::vector<fs::path> links_;
    std::vector<fs::path> unwritable_;
};

struct RefusalCase {
    const char* name;  // also how the test output shows the row
    enum Cause {
        AnotherLaunch,
        ReplayIsLink,
        SetIsReplay,
        CannotSave,
        CannotSwitchIn,
        CannotPlaceSet,
        CannotWriteNote,
        NotWritable,
        NoLock
    } cause;
    const char* set;                    // the set launched
    std::vector<std::string> messages;  // the boxes, in order
    const char* shot;                   // screenshot of the first box, in the window
    friend void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }
};

class Refusals : public MessageTest,
                 public ::testing::WithParamInterface<std::tuple<RefusalCase, Mode>> {
protected:
    // Makes the launch of ＠A or ＠R fail for `cause`, for real.
    void MakeItFail(RefusalCase::Cause cause) {
        switch (cause) {
            case RefusalCase::AnotherLaunch:
                break;  // StartFirstLaunch, once the window is there
            case RefusalCase::ReplayIsLink:
                fs::remove_all(game() / "replay");
                Link(SetFolder("＠B"), game() / "replay");
                break;
            case RefusalCase::SetIsReplay:
                Link(game() / "replay", SetFolder("＠R"));
                break;
            case RefusalCase::CannotSave:
                // The player's own replay, which no set holds, cannot be read.
                PutReplay("replay/th08_09.rpy", "T8RP mine nine", 30);
                Hold("replay/th08_09.rpy");
                break;
            case RefusalCase::CannotSwitchIn:
                // ＠B's copy cannot be removed to make room for ＠A. kel made
                // it and found it unchanged a clock tick later, so its record
                // vouches for it and nothing needs to read it.
                WriteFile(game() / "th08.script", "");
                for (int launch = 0; launch < 2; ++launch) {
                    ASSERT_EQ(RunKel("＠B").exitCode, 0);
                    std::this_thread::sleep_for(50ms);
                }
                WriteFile(game() / "th08.script", "touch played.txt\n");
                Hold("replay/th08_05.rpy");
                break;
            case RefusalCase::CannotPlaceSet:
                // ＠A's own th08_02 cannot be read to be placed.
                Hold("＠A/th08_02.rpy");
                break;
            case RefusalCase::CannotWriteNote:
                // The token of a launch long gone cannot be replaced.
                AddFile(std::string(kLaunchTokenFileName), "0123456789abcdef\n");
                Hold(std::string(kLaunchTokenFileName));
                break;
            case RefusalCase::NotWritable:
                // As under Program Files: the game folder and its replay
                // folder take no new file.
                Unwritable(game() / "replay");
                if (!IsSkipped()) Unwritable(game());
                break;
            case RefusalCase::NoLock: {
                // Another kind of object has the name of the folder's lock.
                ScopedHandle taken(
                    CreateEventW(nullptr, TRUE, FALSE, WinDLL::LaunchLockName(game()).c_str()));
                ASSERT_TRUE(taken);
                held_.push_back(std::move(taken));
                break;
            }
        }
    }

    // A launch of ＠A from the command line whose game is still running.
    void StartFirstLaunch() {
        WriteFile(game() / "th08.script", "touch first.txt\nsleep 4000\n");
        firstLaunch_ = std::make_unique<testsupport::ChildProcess>(kel_, "＠A");
        ASSERT_TRUE(firstLaunch_->started());
        ASSERT_TRUE(WaitForFile("first.txt")) << "the first launch's game did not start";
        // Only a game started by the second launch gets this far.
        WriteFile(game() / "th08.script", "touch played.txt\n");
    }

    std::unique_ptr<testsupport::ChildProcess> firstLaunch_;
};

TEST_P(Refusals, SayWhyAndStartNoGame) {
    const auto& [c, mode] = GetParam();
    PutTwoSets();
    WriteKelCfg("kt", kGame, 1);  // a game that never ran does not end the program
    InstallGame("touch played.txt\n");
    ASSERT_NO_FATAL_FAILURE(MakeItFail(c.cause));
    if (IsSkipped()) return;
    if (mode == Mode::Window) {
        ASSERT_NO_FATAL_FAILURE(Start());
    }
    if (c.cause == RefusalCase::AnotherLaunch) {
        ASSERT_NO_FATAL_FAILURE(StartFirstLaunch());
    }
    const auto setA = Replays("＠A"), setB = Replays("＠B");
    auto replays = ReplayBytes(game());
    replays.erase("");  // the held files, which cannot be read now
    replays.insert(heldBytes_.begin(), heldBytes_.end());

    std::vector<std::string> said;
    if (mode == Mode::Window) {
        ASSERT_NO_FATAL_FAILURE(ClickSet(c.set));
        ClickButton(IDC_COMMAND1);
        said.push_back(TakeMessage(Icon::Exclamation, c.shot));
        while (said.size() < c.messages.size()) said.push_back(TakeMessage(Icon::Exclamation));
        EXPECT_TRUE(NoMessage());
        EXPECT_TRUE(IsWindowVisible(main_));
        EXPECT_FALSE(app_->WaitExit(0ms)) << "the program ended with a game that never ran";
    } else {
        const Run run = RunKel(c.set);
        EXPECT_EQ(run.exitCode, 1);
        said = run.messages;
    }
    EXPECT_EQ(said, c.messages);
    EXPECT_FALSE(fs::exists(game() / "played.txt")) << "the game started";
    EXPECT_EQ(Replays("＠A"), setA);
    EXPECT_EQ(Replays("＠B"), setB);
    EXPECT_EQ(RescueSets(), std::vector<std::string>{});
    held_.clear();
    const auto after = ReplayBytes(game());
    for (const auto& bytes : replays) EXPECT_TRUE(after.count(bytes)) << "lost: " << bytes;

    if (firstLaunch_) {
        // The first launch goes on as if nothing had happened.
        EXPECT_EQ(firstLaunch_->Wait(30s), 0);
        EXPECT_EQ(firstLaunch_->MessageTexts(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(game() / "th08.cfg")) << "the running game's window mode changed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, Refusals,
    ::testing::Combine(
        ::testing::Values(RefusalCase{"AnotherLaunchRunning",
                                      RefusalCase::AnotherLaunch,
                                      "＠A",
                                      {Said(MessageId::AnotherLaunchRunning)},
                                      "message-another-launch"},
                          RefusalCase{"ReplayFolderIsLink",
                                      RefusalCase::ReplayIsLink,
                                      "＠A",
                                      {Said(MessageId::ReplayFolderIsLink)},
                                      "message-replay-folder-is-link"},
                          RefusalCase{"SetIsReplayFolder",
                                      RefusalCase::SetIsReplay,
                                      "＠R",
                                      {Said(MessageId::SetIsReplayFolder)},
                                      "message-set-is-replay-folder"},
                          RefusalCase{"CannotSaveReplays",
                                      RefusalCase::CannotSave,
                                      "＠A",
                                      {HeldText(MessageId::CannotSaveReplayFiles, "th08_09.rpy")},
                                      "message-cannot-save-replays"},
                          RefusalCase{"CannotSwitchIn",
                                      RefusalCase::CannotSwitchIn,
                                      "＠A",
                                      {HeldText(MessageId::CannotSwitchIn, "th08_05.rpy")},
                                      "message-cannot-switch-in"},
                          RefusalCase{"CannotPlaceSet",
                                      RefusalCase::CannotPlaceSet,
                                      "＠A",
                                      {HeldText(MessageId::CannotPlaceSet, "th08_02.rpy")},
                                      "message-cannot-place-set"},
                          RefusalCase{"CannotWriteNote",
                                      RefusalCase::CannotWriteNote,
                                      "＠A",
                                      {Said(MessageId::CannotWriteNote)},
                                      "message-cannot-write-note"},
                          RefusalCase{"GameFolderNotWritable",
                                      RefusalCase::NotWritable,
                                      "＠A",
                                      {Said(MessageId::GameFolderNotWritable)},
                                      "message-game-folder-not-writable"},
                          RefusalCase{"NoLock",
                                      RefusalCase::NoLock,
                                      "＠A",
                                      {Said(MessageId::NoLock)},
                                      "message-no-lock"}),
        ::testing::Values(Mode::Window, Mode::CommandLine)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Mode::Window ? "InTheWindow" : "FromTheCommandLine");
    });

struct ModeCase {
    const char* name;  // also how the test output shows the row
    Mode mode;
    int exitWithGame;
    const char* shot;  // screenshot of the box
    friend void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }
};

const auto kModes =
    ::testing::Values(ModeCase{"InTheWindow", Mode::Window, 0, nullptr},
                      ModeCase{"InTheWindowEndingWithTheGame", Mode::Window, 1, nullptr},
                      ModeCase{"FromTheCommandLine", Mode::CommandLine, 0, nullptr});

class Rescued : public MessageTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    // First use: the player's own replays are in the replay folder, one under
    // a name ＠A uses for another. The game saves over th08_02.rpy, which the
    // player changes in ＠A meanwhile.
    void PutFirstUse(int exitWithGame) {
        PutReplay("＠A/th08_01.rpy", "T8RP ＠A one", 50);
        PutReplay("＠A/th08_02.rpy", "T8RP ＠A two", 49);
        PutReplay("replay/th08_01.rpy", "T8RP mine one, longer", 30);
        PutReplay("replay/th08_05.rpy", "T8RP mine five", 29);
        WriteKelCfg("kt", kGame, exitWithGame);
        InstallGame("touch started.txt\nsleep 2000\nsave th08_02.rpy T8RP game two\n");
    }

    void ChangeTheSetDuringTheGame() {
        ASSERT_TRUE(WaitForFile("started.txt")) << "the game did not start";
        PutReplay("＠A/th08_02.rpy", "T8RP ＠A two, changed by the player", 1);
    }

    void ExpectEveryReplayKept(const std::string& rescueSet) {
        EXPECT_EQ(Replays(rescueSet),
                  (testsupport::FileMap{{"th08_01.rpy", "T8RP mine one, longer"},
                                        {"th08_02.rpy", "T8RP game two"},
                                        {"th08_05.rpy", "T8RP mine five"}}));
        EXPECT_EQ(Replays("＠A"),
                  (testsupport::FileMap{{"th08_01.rpy", "T8RP ＠A one"},
                                        {"th08_02.rpy", "T8RP ＠A two, changed by the player"}}));
    }
};

TEST_P(Rescued, TellsTheNewSetItsReplaysAndWhy) {
    const auto& c = GetParam();
    PutFirstUse(c.exitWithGame);
    if (c.mode == Mode::CommandLine) {
        const Run run = RunKel("＠A", [&] { ChangeTheSetDuringTheGame(); });
        EXPECT_EQ(run.exitCode, 0);
        const auto sets = RescueSets();
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(run.messages, std::vector<std::string>{RescuedText(sets[0], 2, 1)});
        ExpectEveryReplayKept(sets[0]);
        return;
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ClickButton(IDC_COMMAND1);
    ASSERT_NO_FATAL_FAILURE(ChangeTheSetDuringTheGame());
    ASSERT_TRUE(WaitMessageBox(app_->id(), main_, 30s)) << "no message after the game";

    // The box comes once the window is back, with the new set in the list
    // and the launched set still selected.
    const auto sets = RescueSets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_TRUE(IsWindowVisible(main_));
    HWND fl1 = C(IDC_FL1);
    const auto items = ListViewItems(fl1);
    EXPECT_EQ(items, SetsBreadthFirst(game()));
    EXPECT_NE(std::find(items.begin(), items.end(), sets[0]), items.end());
    const int selected = ListViewSelection(fl1);
    ASSERT_GE(selected, 0);
    ASSERT_LT(selected, static_cast<int>(items.size()));
    EXPECT_EQ(items[selected], "＠A");
    EXPECT_EQ(TakeMessage(Icon::Information, c.exitWithGame ? nullptr : "message-rescued"),
              RescuedText(sets[0], 2, 1));
    if (c.exitWithGame) {
        EXPECT_TRUE(app_->WaitExit()) << "the program did not end with the game";
    } else {
        EXPECT_TRUE(NoMessage());
        EXPECT_FALSE(app_->WaitExit(0ms));
        // A click on the new set shows what it keeps.
        ASSERT_NO_FATAL_FAILURE(ClickSet(sets[0]));
        EXPECT_TRUE(WaitUntil(
            [&] {
                return Sorted(ListBoxItems(C(IDC_FILE1))) ==
                       std::vector<std::string>{"th08_01.rpy", "th08_02.rpy", "th08_05.rpy"};
            },
            3s));
    }
    ExpectEveryReplayKept(sets[0]);
}

INSTANTIATE_TEST_SUITE_P(Modes, Rescued, kModes,
                         [](const auto& info) { return std::string(info.param.name); });

class NotSaved : public MessageTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    static constexpr int kFirst = 3, kLast = 14;  // the slots the game saves

    static std::string GameReplay(int slot) {
        return "T8RP game " + std::string(static_cast<std::size_t>(slot), '+');
    }

    void PutGameThatSavesTwelve(int exitWithGame) {
        PutReplay("＠A/th08_01.rpy", "T8RP ＠A one", 50);
        WriteKelCfg("kt", kGame, exitWithGame);
        std::string script;
        for (int slot = kFirst; slot <= kLast; ++slot)
            script += "save " + Slot(slot) + " " + GameReplay(slot) + "\n";
        InstallGame(script + "touch saved.txt\nsleep 2000\n");
    }

    // While the game still runs another program opens its new replays
    // without sharing: the switch-out can copy them nowhere.
    void HoldTheGamesReplays() {
        ASSERT_TRUE(WaitForFile("saved.txt")) << "the game did not save";
        for (int slot = kFirst; slot <= kLast; ++slot)
            ASSERT_NO_FATAL_FAILURE(Hold("replay/" + Slot(slot)));
    }

    std::string Expected() const {
        std::vector<std::string> listed;
        for (int slot = kFirst; slot < kFirst + 10; ++slot) listed.push_back(Slot(slot));
        return NotSavedText(listed, kLast - kFirst + 1 - 10);
    }

    testsupport::FileMap AllReplays() const {
        testsupport::FileMap all{{"th08_01.rpy", "T8RP ＠A one"}};
        for (int slot = kFirst; slot <= kLast; ++slot) all[Slot(slot)] = GameReplay(slot);
        return all;
    }

    // Nothing is lost: the game's replays wait in the replay folder under the
    // launch's note.
    void ExpectTheyWaitInTheReplayFolder() {
        held_.clear();
        auto inReplay = Replays("replay");
        EXPECT_EQ(inReplay.erase(std::string(kReplayOwnerFileName)), 1u)
            << "the note of the launch is gone";
        EXPECT_EQ(inReplay, AllReplays());
        EXPECT_EQ(Replays("＠A"), (testsupport::FileMap{{"th08_01.rpy", "T8RP ＠A one"}}));
        EXPECT_EQ(RescueSets(), std::vector<std::string>{});
        WriteFile(game() / "th08.script", "touch second.txt\n");
    }
};

TEST_P(NotSaved, ListsThemAndTheNextLaunchSavesThem) {
    const auto& c = GetParam();
    PutGameThatSavesTwelve(c.exitWithGame);
    if (c.mode == Mode::CommandLine) {
        const Run run = RunKel("＠A", [&] { HoldTheGamesReplays(); });
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.messages, std::vector<std::string>{Expected()});
        ExpectTheyWaitInTheReplayFolder();
        const Run next = RunKel("＠A");
        EXPECT_EQ(next.exitCode, 0);
        EXPECT_EQ(next.messages, std::vector<std::string>{});
    } else {
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
        ClickButton(IDC_COMMAND1);
        ASSERT_NO_FATAL_FAILURE(HoldTheGamesReplays());
        // Each copy is tried a while before it counts as failed.
        EXPECT_EQ(
            TakeMessage(Icon::Exclamation, c.exitWithGame ? nullptr : "message-not-saved", 60s),
            Expected());
        EXPECT_TRUE(NoMessage());
        ExpectTheyWaitInTheReplayFolder();
        if (c.exitWithGame) {
            EXPECT_TRUE(app_->WaitExit()) << "the program did not end with the game";
            ASSERT_NO_FATAL_FAILURE(Start());
        }
        ClickButton(IDC_COMMAND1);
        if (c.exitWithGame) {
            // A box would keep it from ending.
            ASSERT_TRUE(WaitForFile("second.txt")) << "the game did not run";
            EXPECT_TRUE(app_->WaitExit()) << "the program did not end with the game";
        } else {
            ASSERT_NO_FATAL_FAILURE(WaitForGameAndWindow("second.txt"));
            EXPECT_TRUE(NoMessage());
        }
    }
    EXPECT_EQ(Replays("＠A"), AllReplays());
}

INSTANTIATE_TEST_SUITE_P(Modes, NotSaved, kModes,
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageTest, ALaunchThatDidItsWholeJobSaysNothingFromTheCommandLine) {
    PutTwoSets();
    WriteKelCfg("kt", kGame, 0);
    InstallGame("save th08_03.rpy T8RP game three\n");
    const Run run = RunKel("＠A");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.messages, std::vector<std::string>{});
    EXPECT_EQ(ReadFile(SetFolder("＠A") / "th08_03.rpy"), "T8RP game three");
}

// ---- While the game runs ----

TEST_F(MessageTest, WhileTheGameRunsTheWindowAnswersButTakesNothing) {
    PutTwoSets();
    WriteKelCfg("kt", kGame, 0);
    InstallGame(
        "touch started.txt\nsleep 3000\nsave th08_03.rpy T8RP game three\ntouch finished.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    const int check = CheckState(C(IDC_CHECK1));
    ClickButton(IDC_COMMAND1);
    ASSERT_TRUE(WaitForFile("started.txt")) << "the game did not start";

    // A program that tells every window of a setting gets its answer at once.
    DWORD_PTR answer = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000,
                                    &answer));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(SendMessageTimeoutW(main_, WM_SETTINGCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer))
        << "the window does not answer while the game runs";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);

    // Neither a close request nor what the buttons send does anything now.
    PostMessageW(main_, WM_CLOSE, 0, 0);
    for (int id : {IDC_COMMAND1, IDC_COMMAND3, IDC_CHECK1})
        PostMessageW(main_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(C(id)));
    Settle(main_);
    EXPECT_FALSE(IsWindowVisible(main_));
    EXPECT_FALSE(fs::exists(game() / "finished.txt")) << "the game was over too soon for the test";

    ASSERT_NO_FATAL_FAILURE(WaitForGameAndWindow("finished.txt"));
    EXPECT_TRUE(NoMessage()) << "a second launch was tried";
    EXPECT_FALSE(app_->WaitExit(0ms)) << "the close request ended the program";
    EXPECT_EQ(CheckState(C(IDC_CHECK1)), check);
    EXPECT_EQ(ReadFile(game() / "th08.cfg").substr(0x22, 1), "\x01") << "a full-screen launch ran";
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(SetFolder("＠A") / "th08_03.rpy"); }));
    // Once the window is back, it closes as always.
    ASSERT_NO_FATAL_FAILURE(CloseMainWindow());
}

TEST_F(MessageTest, SessionEndingDuringTheGameEndsKelAndTheNextLaunchSavesTheGamesReplay) {
    PutTwoSets();
    WriteKelCfg("kt", kGame, 0);
    InstallGame(
        "touch started.txt\nsleep 3000\nsave th08_03.rpy T8RP game three\ntouch finished.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(ReplaceText(C(IDC_TEXT1), "neu"));
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠A"));
    ClickButton(IDC_COMMAND1);
    ASSERT_TRUE(WaitForFile("started.txt")) << "the game did not start";

    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(main_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                    SMTO_ABORTIFHUNG, 1000, &answer));
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "kel held the session up";
    // kel may end before it answers.
    SendMessageTimeoutW(main_, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 1000,
                        &answer);
    ASSERT_TRUE(app_->WaitExit(5s)) << "kel still runs after the session ended";
    EXPECT_FALSE(fs::exists(game() / "finished.txt")) << "the game was over too soon for the test";
    EXPECT_EQ(Lines(ReadFile(game() / kSettingsFileName)).at(0), "neu");

    ASSERT_TRUE(WaitForFile("finished.txt"));
    ASSERT_TRUE(app_->WaitExit());
    EXPECT_TRUE(fs::exists(game() / "replay" / std::string(kReplayOwnerFileName)))
        << "the launch's note is gone";
    EXPECT_FALSE(fs::exists(SetFolder("＠A") / "th08_03.rpy"));

    // The next launch, of another set, first saves the game's replay in ＠A.
    WriteFile(game() / "th08.script", "touch second.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠B"));
    ClickButton(IDC_COMMAND1);
    ASSERT_NO_FATAL_FAILURE(WaitForGameAndWindow("second.txt"));
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(ReadFile(SetFolder("＠A") / "th08_03.rpy"), "T8RP game three");
    EXPECT_EQ(Replays("＠B"), (testsupport::FileMap{{"th08_01.rpy", "T8RP ＠B one, longer"},
                                                    {"th08_05.rpy", "T8RP ＠B five"}}));
}

}  // namespace
