// The operating-system layer itself, on the real file system and with real
// child processes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include "ScopedWin.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "WinDLL.h"
#include "child_process.h"
#include "test_support.h"

namespace WinDLL {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LockState. A failed comparison then prints the state's name; a value other than Held and Busy
// prints as Failed.
void PrintTo(LockState state, std::ostream* out) {
    *out << (state == LockState::Held ? "Held" : state == LockState::Busy ? "Busy" : "Failed");
}
}  // namespace WinDLL

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Polls every 50 ms for up to 200 tries, so it gives up after about 10 seconds instead of hanging
// the test run.
bool WaitForFile(const fs::path& file) {
    for (int i = 0; i < 200; ++i) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The order of a directory listing is unspecified, so compare the result directly only where at
// most one entry is expected.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

#ifdef _WIN32
// The stand-in game as `name`.exe in `folder`, following `script`. It sits
// beside the tests' folder in the build and makes its files beside itself.
std::optional<fs::path> MakeStandIn(const fs::path& folder, const std::string& name,
                                    const std::string& script) {
    // Found from the program's own folder, not the current one, so the tests can be started from
    // anywhere.
    fs::path standin = WinDLL::ProgramFolder().parent_path() / "standin_game.exe";
    std::error_code ec;
    fs::path game = folder / (name + ".exe");
    if (!fs::copy_file(standin, game, ec)) return std::nullopt;
    WriteFile(folder / (name + ".script"), script);
    return game;
}
#endif

// A game for StartAndWait in `folder`: it creates `marker` in its current
// folder, then (with `sleepMs`) keeps running a while. nullopt where the
// platform has no way to make one here.
std::optional<fs::path> MakeGame(const fs::path& folder, const std::string& marker, int sleepMs) {
#ifdef _WIN32
    if (sleepMs == 0) {
        // cmd.exe runs a batch file that CreateProcessW is given directly.
        fs::path game = folder / "game.bat";
        WriteFile(game, "@echo x> " + marker + "\r\n");
        return game;
    }
    return MakeStandIn(folder, "game",
                       "touch " + marker + "\r\nsleep " + std::to_string(sleepMs) + "\r\n");
#else
    fs::path game = folder / "game.sh";
    // The marker's path is relative, so the file appears wherever the game was started, which is
    // what RunsTheGameInTheGivenFolder relies on.
    std::string script = "#!/bin/sh\n: > " + marker + "\n";
    // The shell's sleep takes seconds: 1500 ms becomes "sleep 1.500000".
    if (sleepMs > 0) script += "sleep " + std::to_string(sleepMs / 1000.0) + "\n";
    WriteFile(game, script);
    // A script can be executed directly only with its execute permission set.
    fs::permissions(game, fs::perms::owner_all);
    return game;
#endif
}

// A loader in `folder` that starts the real game and ends at once; the game
// creates `marker` there half a second later.
std::optional<fs::path> MakeLoader(const fs::path& folder, const std::string& marker) {
#ifdef _WIN32
    // The real game must be in place before the loader can start it by name, and the loader is
    // useless without it.
    if (!MakeStandIn(folder, "late", "sleep 500\r\ntouch " + marker + "\r\n")) return std::nullopt;
    return MakeStandIn(folder, "loader", "start late.exe\r\n");
#else
    fs::path loader = folder / "loader.sh";
    // The subshell goes to the background, so the script itself exits at once while the subshell
    // lives on for half a second as an orphan.
    WriteFile(loader, "#!/bin/sh\n(sleep 0.5; : > " + marker + ") &\n");
    fs::permissions(loader, fs::perms::owner_all);
    return loader;
#endif
}

// Each try takes a lock of its own and drops it at once, so a lock won here is not kept after the
// return. Gives up after about 10 seconds, like WaitForFile.
bool LockComesTo(const fs::path& folder, WinDLL::LockState state) {
    for (int i = 0; i < 200; ++i) {
        if (WinDLL::LockLaunch(folder).state == state) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

using testsupport::MakeFolderLink;

// One byte of a game folder's lock file, locked through a file of its own as
// another kel, another prefix or the other build would lock it; not held
// when that byte is locked already.
class ByteLock {
public:
    ByteLock(const fs::path& folder, unsigned offset) {
        const fs::path file = folder / std::string(WinDLL::kLaunchLockFileName);
#ifdef _WIN32
        file_.reset(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        OVERLAPPED range{};
        range.Offset = offset;
        held_ =
            file_ && LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                1, 0, &range);
#else
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = offset;
        range.l_len = 1;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &range) == 0;
#endif
    }
    ByteLock(const ByteLock&) = delete;
    ByteLock& operator=(const ByteLock&) = delete;
    ~ByteLock() {
#ifndef _WIN32
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    bool held() const { return held_; }

private:
    bool held_ = false;
#ifdef _WIN32
    ScopedHandle file_;
#else
    int fd_ = -1;
#endif
};

}  // namespace

TEST(WinDLLIdentityOf, TellsFoldersApartAndSeesThroughOtherNamesAndLinks) {
    TempDir dir;
    fs::create_directories(dir.path() / "a" / "sub");
    fs::create_directories(dir.path() / "b");
    auto a = WinDLL::IdentityOf(dir.path() / "a");
    auto b = WinDLL::IdentityOf(dir.path() / "b");
    // Both must hold a value before they are dereferenced below; two missing identities would also
    // compare equal.
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    // The same folder by a roundabout path: identity belongs to the folder, not to the spelling.
    EXPECT_EQ(WinDLL::IdentityOf(dir.path() / "a" / "sub" / ".."), a);
    EXPECT_EQ(WinDLL::IdentityOf(dir.path() / "missing"), std::nullopt);

    EXPECT_FALSE(WinDLL::IsLink(dir.path() / "a"));
    EXPECT_FALSE(WinDLL::IsLink(dir.path() / "missing"));
    // Making a link can need a right that the user lacks, so the rest is skipped and the checks
    // above still count.
    if (!MakeFolderLink(dir.path() / "a", dir.path() / "link"))
        GTEST_SKIP() << "no symbolic links here";
    EXPECT_EQ(WinDLL::IdentityOf(dir.path() / "link"), a);
    EXPECT_TRUE(WinDLL::IsLink(dir.path() / "link"));
    // Only the last part of the path decides: sub is a real folder, even when it is reached
    // through a link.
    EXPECT_FALSE(WinDLL::IsLink(dir.path() / "link" / "sub"));
}

TEST(WinDLLLockLaunch, OneLaunchAtATimeAndNothingLeftBehind) {
    TempDir dir;
    {
        WinDLL::LaunchLock first = WinDLL::LockLaunch(dir.path());
        ASSERT_EQ(first.state, WinDLL::LockState::Held);
        // The second attempt comes from the same process and is still refused, so the lock also
        // guards against a second launch inside one kel.
        EXPECT_EQ(WinDLL::LockLaunch(dir.path()).state, WinDLL::LockState::Busy);

        // A moved lock is still the one lock, released once.
        WinDLL::LaunchLock moved = std::move(first);
        EXPECT_EQ(moved.state, WinDLL::LockState::Held);
        // The moved-from lock must give up its Held state, or releasing it on the next line would
        // free the lock that `moved` now owns.
        EXPECT_NE(first.state, WinDLL::LockState::Held);
        WinDLL::ReleaseLaunchLock(first);
        // Still busy: releasing the emptied lock had no effect on the real one.
        EXPECT_EQ(WinDLL::LockLaunch(dir.path()).state, WinDLL::LockState::Busy);

        // Another game folder is not held by this one.
        fs::create_directory(dir.path() / "other");
        EXPECT_EQ(WinDLL::LockLaunch(dir.path() / "other").state, WinDLL::LockState::Held);

        WinDLL::ReleaseLaunchLock(moved);
        WinDLL::LaunchLock again = WinDLL::LockLaunch(dir.path());
        EXPECT_EQ(again.state, WinDLL::LockState::Held);
    }
    // Both `again` and the temporary locks are gone by now, and the only entry is the folder the
    // test made: locking leaves no file in the game folder.
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"other"});
#ifndef _WIN32
    // Windows names the lock after the path when the folder has no identity.
    EXPECT_EQ(WinDLL::LockLaunch(dir.path() / "missing").state, WinDLL::LockState::Failed);
#endif
}

// The first byte is a kel's, the second the keeper's of a game whose kel
// may have gone: a launch waits for both, whoever holds them.
TEST(WinDLLLockLaunch, IsBusyWhileEitherByteOfItsFileIsLocked) {
    for (unsigned offset : {0u, 1u}) {
        SCOPED_TRACE(offset);
        TempDir dir;
        {
            ByteLock other(dir.path(), offset);
            ASSERT_TRUE(other.held());
            EXPECT_EQ(WinDLL::LockLaunch(dir.path()).state, WinDLL::LockState::Busy);
        }
        WinDLL::LaunchLock lock = WinDLL::LockLaunch(dir.path());
        EXPECT_EQ(lock.state, WinDLL::LockState::Held);
        // What another prefix or the other build finds meanwhile.
        EXPECT_FALSE(ByteLock(dir.path(), 0).held());
    }
}

TEST(WinDLLLockLaunch, IsHeldByTheRunningGameAfterKelIsKilled) {
    TempDir dir;
    auto game = MakeGame(dir.path(), "started", 1500);
    if (!game) GTEST_SKIP() << "no stand-in game beside the tests";
    // A kel of its own, which the test kills while the game runs.
    testsupport::SetEnvironment("KEL_TEST_LOCK_FOLDER", WinDLL::PathUtf8(dir.path()).c_str());
    testsupport::SetEnvironment("KEL_TEST_GAME", WinDLL::PathUtf8(*game).c_str());
    const fs::path log = dir.path() / "kel.log";
    testsupport::ChildProcess kel(testsupport::LockHolderProgram(), "launch", log);
    for (const char* name : {"KEL_TEST_LOCK_FOLDER", "KEL_TEST_GAME"})
        testsupport::SetEnvironment(name, nullptr);
    ASSERT_TRUE(kel.started());
    ASSERT_TRUE(WaitForFile(dir.path() / "started")) << ReadFile(log);
    EXPECT_EQ(WinDLL::LockLaunch(dir.path()).state, WinDLL::LockState::Busy);
    kel.Kill();

    EXPECT_EQ(WinDLL::LockLaunch(dir.path()).state, WinDLL::LockState::Busy);
    // Also in the file, where every Wine prefix and the other build look.
    EXPECT_FALSE(ByteLock(dir.path(), 1).held()) << "the game's keeper holds no byte";
    // The game ends, and with it the lock.
    EXPECT_TRUE(LockComesTo(dir.path(), WinDLL::LockState::Held));
}

TEST(WinDLLLockLaunch, IsFreeAgainOnceTheGameHasEnded) {
    TempDir dir;
    auto game = MakeGame(dir.path(), "ran", 0);
    ASSERT_TRUE(game);
    // The second round would find the lock busy if the first had left it behind.
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        WinDLL::LaunchLock lock = WinDLL::LockLaunch(dir.path());
        ASSERT_EQ(lock.state, WinDLL::LockState::Held);
        ASSERT_TRUE(WinDLL::StartAndWait(*game, dir.path(), lock));
        EXPECT_TRUE(fs::exists(dir.path() / "ran"));
        // Without this the second round would pass on the first round's marker.
        fs::remove(dir.path() / "ran");
    }
}

TEST(WinDLLStartAndWait, WaitsForWhatTheGameStartedBeforeItEnded) {
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "under a launch lock" : "without a lock");
        TempDir dir;
        auto loader = MakeLoader(dir.path(), "late");
        if (!loader) GTEST_SKIP() << "no stand-in game beside the tests";
        WinDLL::LaunchLock lock = locked ? WinDLL::LockLaunch(dir.path()) : WinDLL::LaunchLock{};
        ASSERT_TRUE(WinDLL::StartAndWait(*loader, dir.path(), lock));
        EXPECT_TRUE(fs::exists(dir.path() / "late"));
    }
}

#ifndef _WIN32
// A launcher such as "wine th08.exe" leaves Wine's server and services
// running after the game. They are not the game: the wait ends with the
// game, and they do not hold the lock afterwards. Anything else the
// launcher left is the game, also in a session of its own (a script's
// setsid, or Wine, which gives a program that `start` or a loader starts a
// session of its own): the wait ends with it.
TEST(WinDLLStartAndWait, EndsWithTheGameAndAllItLeftButWinesDaemons) {
    struct Case {
        const char* what;
        // A shell command that starts the process and writes its id to
        // process.pid; a process of the game creates "process-ended" last.
        const char* start;
        bool partOfTheGame;
    };
    const Case cases[] = {
        {"a process that left the session",
         "setsid sh -c 'echo $$ > process.pid; sleep 0.6; : > process-ended' &", true},
        {"one of Wine's services", "./services.exe 30 & echo $! > process.pid", false},
        {"Wine's server", "./wineserver64 30 & echo $! > process.pid", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::copy_file("/bin/sleep", dir.path() / "services.exe");
        fs::copy_file("/bin/sleep", dir.path() / "wineserver64");
        const fs::path launcher = dir.path() / "launcher.sh";
        WriteFile(launcher, std::string("#!/bin/sh\n") + c.start + "\nsleep 0.3\n: > ended\n");
        fs::permissions(launcher, fs::perms::owner_all);

        WinDLL::LaunchLock lock = WinDLL::LockLaunch(dir.path());
        ASSERT_EQ(lock.state, WinDLL::LockState::Held);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(WinDLL::StartAndWait(launcher, dir.path(), lock));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(fs::exists(dir.path() / "ended"));
        const pid_t process = std::atoi(ReadFile(dir.path() / "process.pid").c_str());
        ASSERT_GT(process, 0);
        if (c.partOfTheGame) {
            EXPECT_TRUE(fs::exists(dir.path() / "process-ended")) << "the wait ended before it";
        } else {
            EXPECT_EQ(::kill(process, 0), 0) << "the daemon still runs";
            EXPECT_LT(waited, std::chrono::seconds(10));
        }
        // The next launch takes the lock although a daemon runs on.
        WinDLL::ReleaseLaunchLock(lock);
        EXPECT_EQ(WinDLL::LockLaunch(dir.path()).state, WinDLL::LockState::Held);
        ::kill(process, SIGKILL);
    }
}
#endif

#ifndef _WIN32
namespace {

// The signals a process ignores and blocks, as its status in /proc tells.
struct SignalMasks {
    unsigned long long ignored = 0, blocked = 0;
};
SignalMasks MasksOf(const std::string& status) {
    auto field = [&](const std::string& name) {
        const auto at = status.find(name + ":\t");
        return at == std::string::npos
                   ? ~0ull
                   : std::stoull(status.substr(at + name.size() + 2), nullptr, 16);
    };
    return {field("SigIgn"), field("SigBlk")};
}
unsigned long long Bit(int signal) { return 1ull << (signal - 1); }

// The stop signals and SIGPIPE at their defaults but `ignored`, for as long
// as it lives: a test run started in the background has SIGINT ignored.
class SignalsAsStarted {
public:
    static constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE};

    explicit SignalsAsStarted(int ignored = 0) {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            struct sigaction action = {};
            action.sa_handler = kSignals[i] == ignored ? SIG_IGN : SIG_DFL;
            ::sigaction(kSignals[i], &action, &saved_[i]);
        }
    }
    ~SignalsAsStarted() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &saved_[i], nullptr);
    }
    SignalsAsStarted(const SignalsAsStarted&) = delete;
    SignalsAsStarted& operator=(const SignalsAsStarted&) = delete;

private:
    struct sigaction saved_[std::size(kSignals)];
};

}  // namespace

// The keeper ignores the stop signals; the game gets them back at their
// defaults, none blocked, so that Ctrl-C ends a native game as it would
// without kel, while one kel was started with ignored (nohup) stays so.
TEST(WinDLLStartAndWait, TheGameGetsTheStopSignalsAsKelGotThem) {
    unsigned long long stops = 0;
    for (int signal : SignalsAsStarted::kSignals) stops |= Bit(signal);
    for (bool hangUpIgnored : {false, true}) {
        SCOPED_TRACE(hangUpIgnored ? "started with SIGHUP ignored" : "started with the defaults");
        TempDir dir;
        const fs::path game = dir.path() / "game.sh";
        // Read with the shell's own builtins: while it waits for a child
        // (cat), the shell blocks every signal for a moment itself.
        WriteFile(game,
                  "#!/bin/sh\nwhile IFS= read -r line; do echo \"$line\"; done "
                  "< /proc/$$/status > status.txt\n");
        fs::permissions(game, fs::perms::owner_all);
        {
            SignalsAsStarted started(hangUpIgnored ? SIGHUP : 0);
            WinDLL::DeferredSignals deferred("");
            ASSERT_TRUE(WinDLL::StartAndWait(game, dir.path(), WinDLL::LaunchLock{}));
        }
        const SignalMasks masks = MasksOf(ReadFile(dir.path() / "status.txt"));
        EXPECT_EQ(masks.ignored & stops, hangUpIgnored ? Bit(SIGHUP) : 0);
        EXPECT_EQ(masks.blocked, 0u);
    }
}

// What comes while the scope lives is recorded and told once; what the
// program was started with ignored stays ignored; afterwards every
// disposition is as before.
TEST(WinDLLDeferredSignals, RecordTheFirstTellItOnceAndPutEverythingBack) {
    TempDir dir;
    const fs::path said = dir.path() / "said.txt";
    SignalsAsStarted started(SIGQUIT);
    const int standardError = ::dup(STDERR_FILENO);
    const int file = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    int received = 0, afterQuit = 0;
    {
        WinDLL::DeferredSignals deferred("kel: later\n");
        ::raise(SIGQUIT);
        afterQuit = deferred.Received();
        ::raise(SIGTERM);
        ::raise(SIGINT);
        ::raise(SIGPIPE);
        received = deferred.Received();
    }
    ::dup2(standardError, STDERR_FILENO);
    ::close(standardError);
    EXPECT_EQ(afterQuit, 0);
    EXPECT_EQ(received, SIGTERM);
    EXPECT_EQ(ReadFile(said), "kel: later\n");
    for (int signal : SignalsAsStarted::kSignals) {
        struct sigaction after = {};
        ::sigaction(signal, nullptr, &after);
        EXPECT_EQ(after.sa_handler, signal == SIGQUIT ? SIG_IGN : SIG_DFL) << signal;
    }
}
#endif

#ifdef _WIN32
namespace {
fs::path gameEndedMarker;
bool dispatchedWhileTheGameRan = false;

LRESULT CALLBACK RecordingWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
    // The marker is written when the game is done, so a message handled while it is missing was
    // handled during the game.
    if (message == WM_APP) dispatchedWhileTheGameRan = !fs::exists(gameEndedMarker);
    return DefWindowProcW(window, message, w, l);
}
}  // namespace

// kel's window is kept answering while its game runs.
TEST(WinDLLStartAndWait, DispatchesTheThreadsMessagesMeanwhile) {
    TempDir dir;
    auto game = MakeStandIn(dir.path(), "game", "sleep 500\r\ntouch ended\r\n");
    if (!game) GTEST_SKIP() << "no stand-in game beside the tests";
    gameEndedMarker = dir.path() / "ended";
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RecordingWindow;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"WinDLLTestWindow";
    RegisterClassW(&windowClass);
    // A message-only window: it is never shown but still receives what is posted to it.
    const ScopedWindow window(CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0,
                                              HWND_MESSAGE, nullptr, windowClass.hInstance,
                                              nullptr));
    ASSERT_TRUE(window);
    // Both messages are queued before the wait, and this test has no loop of its own, so only
    // StartAndWait can dispatch the first one.
    PostMessageW(window.get(), WM_APP, 0, 0);
    PostQuitMessage(7);

    ASSERT_TRUE(WinDLL::StartAndWait(*game, dir.path(), WinDLL::LaunchLock{}));
    EXPECT_TRUE(dispatchedWhileTheGameRan);
    // A quit asked for meanwhile is still there for the caller's own loop.
    MSG msg{};
    // The filter takes only a quit message, whose wParam carries the exit code given to
    // PostQuitMessage.
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}
#endif

TEST(WinDLLStartAndWait, RunsTheGameInTheGivenFolder) {
    TempDir dir;
    fs::create_directories(dir.path() / "game");
    fs::create_directories(dir.path() / "work");
    auto game = MakeGame(dir.path() / "game", "here.txt", 0);
    ASSERT_TRUE(game);
    // The game lies in one folder and is started in another, so its relative marker shows which of
    // them became the current folder.
    ASSERT_TRUE(WinDLL::StartAndWait(*game, dir.path() / "work", WinDLL::LaunchLock{}));
    EXPECT_TRUE(fs::exists(dir.path() / "work" / "here.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "game" / "here.txt"));

    // A program that cannot be started is reported as false, not as a game that ended at once.
    EXPECT_FALSE(
        WinDLL::StartAndWait(dir.path() / "missing.exe", dir.path(), WinDLL::LaunchLock{}));
}

TEST(WinDLLListFolder, GivesFileNumbersAndChangeTimesThatNoToolSetsBack) {
    TempDir dir;
    WriteFile(dir.path() / "a.rpy", "T8RP a");
    WriteFile(dir.path() / "b.rpy", "T8RP b");
    auto listed = [&](const std::string& name) {
        auto entries = WinDLL::ListFolder(dir.path());
        EXPECT_TRUE(entries);
        for (const auto& e : entries.value_or(std::vector<WinDLL::FolderEntry>{}))
            if (e.name.substr(0, e.name.find('\0')) == name) return e;
        ADD_FAILURE() << name << " not listed";
        return WinDLL::FolderEntry{};
    };
    const WinDLL::FolderEntry a = listed("a.rpy"), b = listed("b.rpy");
    EXPECT_NE(a.fileNumber, 0u);
    EXPECT_NE(a.changeTime, 0);
    EXPECT_NE(a.fileNumber, b.fileNumber);
    // An unzip or `touch -r` sets the last-write time back; the change time
    // only moves on.
    fs::last_write_time(dir.path() / "a.rpy",
                        fs::last_write_time(dir.path() / "a.rpy") - std::chrono::hours(24 * 30));
    const WinDLL::FolderEntry touched = listed("a.rpy");
    EXPECT_NE(touched.lastWrite, a.lastWrite);
    EXPECT_GE(touched.changeTime, a.changeTime);
    EXPECT_EQ(touched.fileNumber, a.fileNumber);
    // A file put in its place is another file.
    fs::rename(dir.path() / "b.rpy", dir.path() / "a.rpy");
    EXPECT_EQ(listed("a.rpy").fileNumber, b.fileNumber);
}

#ifdef _WIN32
// Wine starts a host program in a Windows program's place, says it started
// and gives no handle: that is no game that was waited for.
TEST(WinDLLStartAndWait, TellsAProgramItCouldNotWaitFor) {
    if (!testsupport::UnderWine()) GTEST_SKIP() << "only Wine starts host programs";
    TempDir dir;
    const WinDLL::StartResult result =
        WinDLL::StartAndWait(L"Z:\\bin\\sleep", dir.path(), WinDLL::LaunchLock{}, "1");
    EXPECT_EQ(result.error, WinDLL::StartError::NotWaited);
}
#endif

TEST(WinDLLRenameNoReplace, RenamesOnlyToAFreeName) {
    struct Case {
        const char* name;
        bool folder;
        bool targetExists;
    };
    const Case cases[] = {
        {"file to a free name", false, false},
        {"file onto a file", false, true},
        {"folder to a free name", true, false},
        {"folder onto a folder", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path from = dir.path() / "from", to = dir.path() / "to";
        // A folder gets a file inside, so its content tells the old folder from the new one just
        // as a file's bytes do.
        auto make = [&](const fs::path& path, const std::string& bytes) {
            if (c.folder) {
                fs::create_directory(path);
                WriteFile(path / "inside", bytes);
            } else {
                WriteFile(path, bytes);
            }
        };
        auto bytesOf = [&](const fs::path& path) {
            return ReadFile(c.folder ? path / "inside" : path);
        };
        make(from, "new");
        if (c.targetExists) make(to, "old");
        // The rename must succeed exactly when the target name is free. With "old" in the way it
        // returns false, `to` keeps "old" and `from` is still there.
        EXPECT_EQ(WinDLL::RenameNoReplace(from, to), !c.targetExists);
        EXPECT_EQ(bytesOf(to), c.targetExists ? "old" : "new");
        EXPECT_EQ(fs::exists(from), c.targetExists);
    }
}

TEST(WinDLLCopyAndReplace, EveryWriteFlagKeepsTheTimeAndSaysWhetherTheCopyIsWritable) {
    for (bool durable : {false, true}) {
        for (bool dropReadOnly : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "durable " << durable << ", dropReadOnly " << dropReadOnly);
            // The values go in by position: durable first, then dropReadOnly.
            const WinDLL::WriteFlags flags{durable, dropReadOnly};
            TempDir dir;
            const fs::path source = dir.path() / "source", copy = dir.path() / "copy",
                           target = dir.path() / "target";
            WriteFile(source, "T8RP bytes");
            // The source is read-only, so the copy's state shows whether dropReadOnly took effect:
            // it is read-only exactly when the flag is false.
            testsupport::MakeReadOnly(source);
            WriteFile(target, "old");

            ASSERT_TRUE(WinDLL::CopyFileKeepTime(source, copy, flags));
            EXPECT_EQ(ReadFile(copy), "T8RP bytes");
            EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(source));
            EXPECT_EQ(WinDLL::IsReadOnly(copy), !dropReadOnly);

            ASSERT_TRUE(WinDLL::ReplaceFileAtomically(copy, target, flags));
            // The copy is renamed, not copied again, so its name is free afterwards.
            EXPECT_FALSE(fs::exists(copy));
            EXPECT_EQ(ReadFile(target), "T8RP bytes");
            EXPECT_EQ(fs::last_write_time(target), fs::last_write_time(source));
            EXPECT_EQ(WinDLL::IsReadOnly(target), !dropReadOnly);
            // Windows refuses to delete a read-only file by the plain call, so both are removed
            // this way before the temporary folder goes.
            WinDLL::RemoveFileEvenReadOnly(target);
            WinDLL::RemoveFileEvenReadOnly(source);
        }
    }
}

TEST(WinDLLReplaceFileAtomically, DropsTheReadOnlyStateOfWhatItRenamesWhenAsked) {
    TempDir dir;
    WriteFile(dir.path() / "new", "new");
    testsupport::MakeReadOnly(dir.path() / "new");
    // The flag also works on the rename alone, where no copying step came before to clear the
    // state.
    ASSERT_TRUE(WinDLL::ReplaceFileAtomically(dir.path() / "new", dir.path() / "target",
                                              {.dropReadOnly = true}));
    EXPECT_FALSE(WinDLL::IsReadOnly(dir.path() / "target"));
}

TEST(WinDLLWriteFileDurably, WritesTheWholeFileOrNone) {
    TempDir dir;
    const fs::path file = dir.path() / "note";
    ASSERT_TRUE(WinDLL::WriteFileDurably(file, "a longer first text"));
    // Shorter than the first text, so any remainder of it would show. The length 7 is given
    // because the text has a zero byte inside, where a plain literal would end: five letters, the
    // zero and the x.
    ASSERT_TRUE(WinDLL::WriteFileDurably(file, std::string("short\0x", 7)));
    EXPECT_EQ(ReadFile(file), std::string("short\0x", 7));
    EXPECT_TRUE(WinDLL::FlushFolder(dir.path()));

    // A missing parent folder makes the write fail and is not created along the way.
    EXPECT_FALSE(WinDLL::WriteFileDurably(dir.path() / "missing" / "note", "x"));
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(WinDLLRemoveFileEvenReadOnly, RemovesWhatRemoveFileRefuses) {
    TempDir dir;
    const fs::path file = dir.path() / "th08_01.rpy";
    WriteFile(file, "T8RP");
    testsupport::MakeReadOnly(file);
    // RemoveFile honours the read-only state on both platforms, although a POSIX unlink asks only
    // for rights on the folder.
    EXPECT_FALSE(WinDLL::RemoveFile(file));
    EXPECT_TRUE(WinDLL::RemoveFileEvenReadOnly(file));
    EXPECT_FALSE(fs::exists(file));
    // The file is already gone, so there is nothing to remove and the answer is false.
    EXPECT_FALSE(WinDLL::RemoveFileEvenReadOnly(file));
}

TEST(WinDLLRandomToken, IsThirtyTwoLowercaseHexDigitsNewEachTime) {
    std::set<std::string> tokens;
    for (int i = 0; i < 20; ++i) {
        std::string token = WinDLL::RandomToken();
        EXPECT_EQ(token.size(), 32u);
        // No character outside the list may occur, so an uppercase digit fails as well.
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        tokens.insert(token);
    }
    // A set keeps equal tokens once, so it reaches 20 only if no two were the same.
    EXPECT_EQ(tokens.size(), 20u);
}

TEST(WinDLLNameKey, FoldsAsciiCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // The last two pairs are 0x20 apart, like a letter and its other case: "[" is 0x5B and "{" is
    // 0x7B. Folding that flips this bit without checking for a letter would wrongly make them
    // equal.
    const Case cases[] = {
        {"th08_01.rpy", "TH08_01.RPY", true},
        {"Replay", "rEPLAY", true},
        {"＠A", "＠a", true},
        {"th08_01.rpy", "th08_02.rpy", false},
        {"replay", "replay_", false},
        {"[", "{", false},  // neighbours of the letters in ASCII
        {"@", "`", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WinDLL::NameKey(c.a) == WinDLL::NameKey(c.b), c.same) << c.a << " / " << c.b;
}
