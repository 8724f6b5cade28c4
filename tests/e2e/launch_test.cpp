// The real kel executable, started with a set name as a shortcut would start
// it, in a temporary game folder where the stand-in game plays the game: it
// records what it found in replay/ and saves new replays there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "OwnFiles.h"
#include "Texts.h"
#include "WinDLL.h"
#include "child_process.h"
#include "game_folder.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ReadFile;
using testsupport::U8;

namespace {

// Long enough for a slow start under Wine; a kel that hangs fails the test
// instead of the whole run.
constexpr auto kKelTimeout = 60s;

// File name -> contents.
using FolderFiles = testsupport::FileMap;
using testsupport::FileContents;
// Every folder and file below a folder with its contents, to show that
// nothing at all changed.
using testsupport::TreeContents;

// What PutReplays writes: each replay names its own origin.
std::string ReplayText(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

class LaunchTest : public ::testing::Test {
protected:
    // Puts the stand-in game into the game folder as `name`, following
    // `script`.
    void InstallGame(const std::string& name, const std::string& script) {
        folder_.InstallGame(STANDIN_EXE, game_ / U8(name), script);
    }

    void WriteSettings(const std::string& launcherName) {
        ASSERT_TRUE(folder_.WriteSettings("tag", launcherName, 0)) << launcherName;
    }

    void PutReplays(const std::string& folder, const std::vector<std::string>& names) {
        fs::create_directories(game_ / U8(folder));
        for (const auto& name : names)
            testsupport::WriteFile(game_ / U8(folder) / U8(name), ReplayText(folder, name));
    }

    // The replay folder as a launch of `set` leaves it: copies of its replays.
    void PutSwitchedIn(const std::string& set, const std::vector<std::string>& names) {
        testsupport::PutSwitchedIn(game_ / U8(set), game_ / "replay", Expected(set, names));
    }

    FolderFiles Replays(const std::string& folder) { return FileContents(game_ / U8(folder)); }

    // The rescue sets ("＠退避 …") and their replays, by name.
    std::map<std::string, FolderFiles> RescueSets() const {
        std::map<std::string, FolderFiles> sets;
        for (const auto& name : testsupport::RescueSetNames(game_))
            sets[name] = FileContents(game_ / U8(name));
        return sets;
    }
    // The replays of all rescue sets together (their names differ here).
    FolderFiles RescuedReplays() const {
        FolderFiles all;
        for (const auto& [set, files] : RescueSets()) all.insert(files.begin(), files.end());
        return all;
    }

    FolderFiles Expected(const std::string& folder, const std::vector<std::string>& names) {
        FolderFiles files;
        for (const auto& name : names) files[name] = ReplayText(folder, name);
        return files;
    }

    ::testing::AssertionResult RunKel(const std::string& argumentText, int exitCode = 0) {
        testsupport::ChildProcess kel(kel_, argumentText);
        if (!kel.started()) return ::testing::AssertionFailure() << "kel did not start";
        auto code = kel.Wait(kKelTimeout);
        if (!code) return ::testing::AssertionFailure() << "kel did not end";
        if (*code != exitCode) return ::testing::AssertionFailure() << "kel ended with " << *code;
        return ::testing::AssertionSuccess();
    }

    // The scripts that need to show the game ran begin with "touch started".
    bool GameStarted() const { return fs::exists(game_ / "started"); }
    std::string Seen() const { return ReadFile(game_ / "seen.txt"); }

    testsupport::GameFolder folder_{KEL_EXE};
    const fs::path& game_ = folder_.Path();
    const fs::path& kel_ = folder_.Kel();
};

// Test names from the table's labels.
auto Label = [](const auto& info) { return std::string(info.param.label); };

struct NamesCase {
    const char* label;
    const char* setName;
    const char* launcherName;
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.label; }

class SwitchAndLaunchNames : public LaunchTest, public ::testing::WithParamInterface<NamesCase> {};

TEST_P(SwitchAndLaunchNames, GameSeesExactlyTheSetAndItsNewReplayLandsInTheSet) {
    const NamesCase& c = GetParam();
    PutReplays(c.setName, {"th08_01.rpy", "th08_02.rpy"});
    PutSwitchedIn("＠B", {"th08_05.rpy"});
    const std::string config = std::string("th08 config\0\x01\x02", 14);
    testsupport::WriteFile(game_ / "th08.cfg", config);
    ASSERT_NO_FATAL_FAILURE(WriteSettings(c.launcherName));
    InstallGame(c.launcherName, "list seen.txt\nsave th08_03.rpy new\n");

    ASSERT_TRUE(RunKel(c.setName));

    EXPECT_EQ(Seen(), "th08_01.rpy\nth08_02.rpy\n");
    FolderFiles after = Expected(c.setName, {"th08_01.rpy", "th08_02.rpy"});
    after["th08_03.rpy"] = "new";
    EXPECT_EQ(Replays(c.setName), after);
    EXPECT_EQ(Replays("replay"), after);
    EXPECT_EQ(ReadFile(game_ / "th08.cfg"), config);
}

INSTANTIATE_TEST_SUITE_P(Names, SwitchAndLaunchNames,
                         ::testing::Values(NamesCase{"MirrorExample", "＠A", "th08.exe"},
                                           NamesCase{"JapaneseLauncherName", "＠A",
                                                     "東方永夜抄.exe"},
                                           NamesCase{"SetNameOutsideCp932", "＠Ωé한", "th08.exe"},
                                           NamesCase{"SetNameWithoutAtSign", "normal", "th08.exe"}),
                         Label);

TEST_F(LaunchTest, EmptySetGetsTheReplaysSavedDuringTheGame) {
    fs::create_directories(game_ / U8("＠B"));
    PutSwitchedIn("＠A", {"th08_05.rpy"});
    WriteSettings("th08.exe");
    InstallGame("th08.exe", "list seen.txt\nsave th08_03.rpy new\n");

    ASSERT_TRUE(RunKel("＠B"));

    EXPECT_EQ(Seen(), "");
    EXPECT_EQ(Replays("＠B"), (FolderFiles{{"th08_03.rpy", "new"}}));
    EXPECT_EQ(Replays("replay"), (FolderFiles{{"th08_03.rpy", "new"}}));
}

TEST_F(LaunchTest, FirstLaunchKeepsThePlayersOwnReplaysInARescueSet) {
    // Before the first launch the replay folder holds the player's replays,
    // which no set holds; one has a name that ＠A uses for another replay.
    PutReplays("＠A", {"th08_01.rpy"});
    PutReplays("replay", {"th08_01.rpy", "th08_05.rpy"});
    WriteSettings("th08.exe");
    InstallGame("th08.exe", "list seen.txt\nsave th08_03.rpy new\n");

    ASSERT_TRUE(RunKel("＠A"));

    // The game sees the set only; the set gets only what the game saved.
    EXPECT_EQ(Seen(), "th08_01.rpy\n");
    FolderFiles inA = Expected("＠A", {"th08_01.rpy"});
    inA["th08_03.rpy"] = "new";
    EXPECT_EQ(Replays("＠A"), inA);
    EXPECT_EQ(Replays("replay"), inA);
    auto rescues = RescueSets();
    ASSERT_EQ(rescues.size(), 1u);
    EXPECT_EQ(rescues.begin()->second, Expected("replay", {"th08_01.rpy", "th08_05.rpy"}));
}

TEST_F(LaunchTest, QuotedSetNameTransfersNothingButStartsTheGame) {
    PutReplays("＠A", {"th08_01.rpy", "th08_02.rpy"});
    PutReplays("replay", {"th08_05.rpy"});
    WriteSettings("th08.exe");
    InstallGame("th08.exe", "touch started\n");
    const FolderFiles before = TreeContents(game_);

    ASSERT_TRUE(RunKel("\"＠A\""));

    EXPECT_TRUE(GameStarted());
    fs::remove(game_ / "started");
    EXPECT_EQ(TreeContents(game_), before);
}

TEST_F(LaunchTest, WithoutSettingsNoGameStartsAndTheSetIsKept) {
    PutReplays("＠A", {"th08_01.rpy", "th08_02.rpy"});
    PutSwitchedIn("＠B", {"th08_05.rpy"});
    InstallGame("th08.exe", "touch started\n");

    // No launcher named: no game started, which kel tells by its exit code.
    testsupport::ChildProcess kel(kel_, "＠A");
    ASSERT_TRUE(kel.started());
    EXPECT_EQ(kel.Wait(kKelTimeout), 1);

    EXPECT_FALSE(GameStarted());
    EXPECT_EQ(Replays("＠A"), Expected("＠A", {"th08_01.rpy", "th08_02.rpy"}));
    EXPECT_EQ(Replays("replay"), Expected("＠A", {"th08_01.rpy", "th08_02.rpy"}));
}

TEST_F(LaunchTest, SwitchOutWaitsForTheGameALoaderStarted) {
    PutReplays("＠A", {"th08_01.rpy"});
    WriteSettings("th08.exe");
    // The loader starts the real game and ends at once; the game takes its
    // time before it saves.
    InstallGame("th08.exe", "start th08game.exe\n");
    InstallGame("th08game.exe", "sleep 700\nlist seen.txt\nsave th08_03.rpy late\n");

    ASSERT_TRUE(RunKel("＠A"));

    FolderFiles after = Expected("＠A", {"th08_01.rpy"});
    after["th08_03.rpy"] = "late";
    EXPECT_EQ(Replays("＠A"), after);
    EXPECT_EQ(Seen(), "th08_01.rpy\n");
    // A kel that did not wait leaves the game running in the folder that is
    // about to be removed.
    if (HasFailure()) std::this_thread::sleep_for(2s);
}

TEST_F(LaunchTest, SetRemovedWhileTheGameRunsHasItsReplaysRescued) {
    PutReplays("＠A", {"th08_01.rpy", "th08_02.rpy"});
    PutReplays("＠B", {"th08_05.rpy"});
    WriteSettings("th08.exe");
    InstallGame("th08.exe", "save th08_03.rpy new\nremove ＠A\n");

    ASSERT_TRUE(RunKel("＠A"));

    // The switch-out found no set: the game's new replay and the copies of
    // the set's replays, now the only ones, went into a rescue set.
    EXPECT_FALSE(fs::exists(game_ / U8("＠A")));
    FolderFiles all = Expected("＠A", {"th08_01.rpy", "th08_02.rpy"});
    all["th08_03.rpy"] = "new";
    EXPECT_EQ(Replays("replay"), all);
    EXPECT_EQ(RescuedReplays(), all);

    // The next launch, of another set, finds them saved and switches in.
    testsupport::WriteFile(game_ / "th08.script", "list seen.txt\n");
    ASSERT_TRUE(RunKel("＠B"));

    EXPECT_EQ(RescuedReplays(), all);
    EXPECT_EQ(Seen(), "th08_05.rpy\n");
    EXPECT_EQ(Replays("＠B"), Expected("＠B", {"th08_05.rpy"}));
    EXPECT_EQ(Replays("replay"), Expected("＠B", {"th08_05.rpy"}));
    EXPECT_FALSE(fs::exists(game_ / "replay" / std::string(kReplayOwnerFileName)));
}

struct ArgumentCase {
    const char* label;
    const char* argumentText;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.label; }

class GuardedSetNames : public LaunchTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(GuardedSetNames, TouchNothingAndStartNoGame) {
    PutReplays("＠A", {"th08_01.rpy"});
    PutReplays("replay", {"th08_05.rpy"});
    WriteSettings("th08.exe");
    InstallGame("th08.exe", "touch started\nsave th08_03.rpy new\n");
    const FolderFiles before = TreeContents(folder_.Outside());

    // Refused, and said so.
    ASSERT_TRUE(RunKel(GetParam().argumentText, 1));

    EXPECT_FALSE(GameStarted());
    EXPECT_EQ(TreeContents(folder_.Outside()), before);
}

INSTANTIATE_TEST_SUITE_P(Names, GuardedSetNames,
                         ::testing::Values(ArgumentCase{"ReplayFolder", "replay"},
                                           ArgumentCase{"ReplayFolderAsWindowsSeesIt", "REPLAY. "},
                                           ArgumentCase{"ParentFolder", ".."}),
                         Label);

class NoArgument : public LaunchTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(NoArgument, ChangesNothingAndStartsNoGame) {
    PutReplays("＠A", {"th08_01.rpy"});
    PutReplays("replay", {"th08_05.rpy"});
    WriteSettings("th08.exe");
    InstallGame("th08.exe", "touch started\nsave th08_03.rpy new\n");
    const FolderFiles before = TreeContents(game_);
    const fs::path output = folder_.Outside() / "output.txt";

    testsupport::ChildProcess kel(kel_, GetParam().argumentText, output);
    ASSERT_TRUE(kel.started());
    std::optional<int> code;
    bool window = false;
    for (auto deadline = std::chrono::steady_clock::now() + kKelTimeout;
         !code && !window && std::chrono::steady_clock::now() < deadline;) {
        code = kel.Wait(50ms);
        window = !code && kel.ShowsWindow();
    }
    kel.Kill();

    EXPECT_FALSE(GameStarted());
    EXPECT_EQ(TreeContents(game_), before);
    if (window) GTEST_SKIP() << "kel shows its main window; the window tests cover it";
    ASSERT_TRUE(code) << "kel neither ended nor showed a window";
    EXPECT_EQ(*code, 0);
#ifndef _WIN32
    const std::string said = ReadFile(output);
    EXPECT_NE(said.find(TextOf(TextId::NoMainWindow)), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
#endif
}

INSTANTIATE_TEST_SUITE_P(Arguments, NoArgument,
                         ::testing::Values(ArgumentCase{"Nothing", ""},
                                           ArgumentCase{"OnlyBlanks", "   "}),
                         Label);

#ifdef _WIN32
// Under Wine the locale of the host, which Wine passes on, decides how it
// reads file names: in one that is not UTF-8 no "＠" name reads as it is, so
// kel says how to start it instead of starting the game unswitched.
struct WineLocaleCase {
    const char* label;
    const char* lcAll;  // nullptr: unset
    const char* lcCtype;
    const char* lang;
    const char* told;  // the locale the message names; nullptr: the launch runs
};

void PrintTo(const WineLocaleCase& c, std::ostream* os) { *os << c.label; }

class WineLocale : public LaunchTest, public ::testing::WithParamInterface<WineLocaleCase> {};

TEST_P(WineLocale, ThatIsNotUtf8IsToldAndNothingIsSwitched) {
    const WineLocaleCase& c = GetParam();
    if (!testsupport::UnderWine()) GTEST_SKIP() << "Windows reads names in UTF-16";
    PutReplays("＠A", {"th08_01.rpy"});
    WriteSettings("th08.exe");
    InstallGame("th08.exe", "save th08_03.rpy new\n");
    const wchar_t* const names[] = {L"LC_ALL", L"LC_CTYPE", L"LANG"};
    const char* const values[] = {c.lcAll, c.lcCtype, c.lang};
    std::vector<std::optional<std::wstring>> saved;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        wchar_t value[256];
        const DWORD n = GetEnvironmentVariableW(names[i], value, 256);
        saved.push_back(n > 0 && n < 256 ? std::optional<std::wstring>(value) : std::nullopt);
        SetEnvironmentVariableW(names[i], values[i] ? WinDLL::ToWide(values[i]).c_str() : nullptr);
    }
    std::optional<int> exitCode;
    std::vector<std::string> messages;
    {
        testsupport::ChildProcess kel(kel_, "＠A", folder_.Outside() / "output.txt");
        EXPECT_TRUE(kel.started());
        exitCode = kel.Wait(kKelTimeout);
        messages = kel.MessageTexts();
    }
    for (std::size_t i = 0; i < std::size(names); ++i)
        SetEnvironmentVariableW(names[i], saved[i] ? saved[i]->c_str() : nullptr);

    if (!c.told) {
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(messages, std::vector<std::string>{});
        EXPECT_EQ(Replays("＠A").count("th08_03.rpy"), 1u);
        return;
    }
    EXPECT_EQ(exitCode, 1);
    // In the language Wine takes from the same locale.
    ASSERT_EQ(messages.size(), 1u);
    bool inALanguage = false;
    for (Language language : {Language::Japanese, Language::English, Language::Chinese})
        inALanguage = inALanguage ||
                      messages[0] == MessageText(MessageId::WineLocaleNotUtf8, {c.told}, language);
    EXPECT_TRUE(inALanguage) << messages[0];
    EXPECT_FALSE(fs::exists(game_ / "replay")) << "the set was switched in";
    EXPECT_EQ(Replays("＠A"), Expected("＠A", {"th08_01.rpy"}));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, WineLocale,
    ::testing::Values(WineLocaleCase{"LangC", nullptr, nullptr, "C", "C"},
                      WineLocaleCase{"NoneSet", nullptr, nullptr, nullptr, "C"},
                      WineLocaleCase{"NoCodeset", nullptr, nullptr, "en_US", "en_US"},
                      WineLocaleCase{"Latin1", nullptr, nullptr, "de_DE.ISO-8859-1",
                                     "de_DE.ISO-8859-1"},
                      WineLocaleCase{"LcAllCBeforeUtf8Lang", "C", nullptr, "ja_JP.UTF-8", "C"},
                      WineLocaleCase{"LcCtypeUtf8BeforeLangC", nullptr, "C.UTF-8", "C", nullptr},
                      WineLocaleCase{"LangUtf8", nullptr, nullptr, "ja_JP.UTF-8", nullptr}),
    Label);
#endif

#ifndef _WIN32
// The native build tells what the window would, in the language of the
// locale its messages follow.
struct LocaleCase {
    const char* label;
    const char* lcAll;  // nullptr: unset
    const char* lang;
    Language language;
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.label; }

class NativeLines : public LaunchTest, public ::testing::WithParamInterface<LocaleCase> {
protected:
    // Runs kel with `argumentText` in the case's locale; what it wrote.
    std::string RunIn(const LocaleCase& c, const std::string& argumentText) {
        const char* const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        std::vector<std::optional<std::string>> saved;
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", c.lang, 1);
        const fs::path output = folder_.Outside() / "output.txt";
        {
            testsupport::ChildProcess kel(kel_, argumentText, output);
            EXPECT_TRUE(kel.started());
            EXPECT_TRUE(kel.Wait(kKelTimeout)) << "kel did not end";
        }
        for (std::size_t i = 0; i < saved.size(); ++i)
            saved[i] ? setenv(names[i], saved[i]->c_str(), 1) : unsetenv(names[i]);
        return ReadFile(output);
    }
};

TEST_P(NativeLines, FollowTheLocale) {
    const LocaleCase& c = GetParam();
    EXPECT_EQ(RunIn(c, ""), std::string("kel: ") + TextOf(TextId::NoMainWindow, c.language) + "\n");

    // First use: the player's own replays go into a rescue set, and kel says so.
    PutReplays("＠A", {"th08_01.rpy"});
    PutReplays("replay", {"th08_01.rpy", "th08_05.rpy"});
    WriteSettings("th08.exe");
    InstallGame("th08.exe", "save th08_03.rpy new\n");
    const std::string said = RunIn(c, "＠A");
    const auto sets = RescueSets();
    ASSERT_EQ(sets.size(), 1u);
    const std::string rescued =
        MessageText(MessageId::Rescued, {sets.begin()->first, "2"}, c.language);
    EXPECT_EQ(said.substr(0, said.find('\n')), "kel: " + rescued.substr(0, rescued.find('\n')))
        << said;
    EXPECT_NE(said.find("\n  " + sets.begin()->first), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Locales, NativeLines,
    ::testing::Values(
        LocaleCase{"Japanese", nullptr, "ja_JP.UTF-8", Language::Japanese},
        LocaleCase{"English", nullptr, "en_US.UTF-8", Language::English},
        LocaleCase{"Chinese", nullptr, "zh_CN.UTF-8", Language::Chinese},
        LocaleCase{"TaiwanChineseIsSimplified", nullptr, "zh_TW.UTF-8", Language::Chinese},
        LocaleCase{"LcAllBeforeLang", "en_US.UTF-8", "ja_JP.UTF-8", Language::English},
        LocaleCase{"CLocaleIsEnglish", nullptr, "C", Language::English}),
    Label);
#endif

}  // namespace
