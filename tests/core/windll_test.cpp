// The operating-system layer itself, on the real file system and with real
// child processes.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <set>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "WinDLL.h"
#include "test_support.h"

namespace WinDLL {
void PrintTo(LockState state, std::ostream* out) {
    *out << (state == LockState::Held ? "Held" : state == LockState::Busy ? "Busy" : "Failed");
}
}  // namespace WinDLL

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

bool WaitForFile(const fs::path& file) {
    for (int i = 0; i < 200; ++i) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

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
    // Sleeping takes the stand-in game, which sits beside the tests' folder
    // in the build and creates its files beside itself.
    fs::path standin = WinDLL::ProgramFolder().parent_path() / "standin_game.exe";
    std::error_code ec;
    fs::path game = folder / "game.exe";
    if (!fs::copy_file(standin, game, ec)) return std::nullopt;
    WriteFile(folder / "game.script",
              "touch " + marker + "\r\nsleep " + std::to_string(sleepMs) + "\r\n");
    return game;
#else
    fs::path game = folder / "game.sh";
    std::string script = "#!/bin/sh\n: > " + marker + "\n";
    if (sleepMs > 0) script += "sleep " + std::to_string(sleepMs / 1000.0) + "\n";
    WriteFile(game, script);
    fs::permissions(game, fs::perms::owner_all);
    return game;
#endif
}

// What a killed kel leaves of a lock: its own handle is gone, the game's is not.
void CloseOwnHandle(const WinDLL::LaunchLock& lock) {
#ifdef _WIN32
    CloseHandle(reinterpret_cast<HANDLE>(lock.handle));
#else
    ::close(static_cast<int>(lock.handle));
#endif
}

bool MakeFolderLink(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::create_directory_symlink(target, link, ec);
    return !ec;
}

}  // namespace

TEST(IdentityOf, TellsFoldersApartAndSeesThroughOtherNamesAndLinks) {
    TempDir dir;
    fs::create_directories(dir.path() / "a" / "sub");
    fs::create_directories(dir.path() / "b");
    auto a = WinDLL::IdentityOf(dir.path() / "a");
    auto b = WinDLL::IdentityOf(dir.path() / "b");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(WinDLL::IdentityOf(dir.path() / "a" / "sub" / ".."), a);
    EXPECT_EQ(WinDLL::IdentityOf(dir.path() / "missing"), std::nullopt);

    EXPECT_FALSE(WinDLL::IsLink(dir.path() / "a"));
    EXPECT_FALSE(WinDLL::IsLink(dir.path() / "missing"));
    if (!MakeFolderLink(dir.path() / "a", dir.path() / "link"))
        GTEST_SKIP() << "no symbolic links here";
    EXPECT_EQ(WinDLL::IdentityOf(dir.path() / "link"), a);
    EXPECT_TRUE(WinDLL::IsLink(dir.path() / "link"));
    EXPECT_FALSE(WinDLL::IsLink(dir.path() / "link" / "sub"));
}

TEST(LockLaunch, OneLaunchAtATimeAndNothingLeftBehind) {
    TempDir dir;
    {
        WinDLL::LaunchLock first = WinDLL::LockLaunch(dir.path());
        ASSERT_EQ(first.state, WinDLL::LockState::Held);
        EXPECT_EQ(WinDLL::LockLaunch(dir.path()).state, WinDLL::LockState::Busy);

        // A moved lock is still the one lock, released once.
        WinDLL::LaunchLock moved = std::move(first);
        EXPECT_EQ(moved.state, WinDLL::LockState::Held);
        EXPECT_NE(first.state, WinDLL::LockState::Held);
        WinDLL::ReleaseLaunchLock(first);
        EXPECT_EQ(WinDLL::LockLaunch(dir.path()).state, WinDLL::LockState::Busy);

        // Another game folder is not held by this one.
        fs::create_directory(dir.path() / "other");
        EXPECT_EQ(WinDLL::LockLaunch(dir.path() / "other").state, WinDLL::LockState::Held);

        WinDLL::ReleaseLaunchLock(moved);
        WinDLL::LaunchLock again = WinDLL::LockLaunch(dir.path());
        EXPECT_EQ(again.state, WinDLL::LockState::Held);
    }
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"other"});
    EXPECT_EQ(WinDLL::LockLaunch(dir.path() / "missing").state, WinDLL::LockState::Failed);
}

TEST(LockLaunch, IsHeldByTheRunningGameAfterKelIsGone) {
    TempDir dir;
    auto game = MakeGame(dir.path(), "started", 1500);
    if (!game) GTEST_SKIP() << "no stand-in game beside the tests";
    WinDLL::LaunchLock lock = WinDLL::LockLaunch(dir.path());
    ASSERT_EQ(lock.state, WinDLL::LockState::Held);

    bool started = false;
    std::thread launch([&] { started = WinDLL::StartAndWait(*game, dir.path(), lock); });
    bool running = WaitForFile(dir.path() / "started");
    if (running) CloseOwnHandle(lock);
    EXPECT_TRUE(running);
    EXPECT_EQ(WinDLL::LockLaunch(dir.path()).state, WinDLL::LockState::Busy);
    launch.join();
    EXPECT_TRUE(started);
    if (running) lock.handle = -1;

    // The game has ended, and with it the lock.
    EXPECT_EQ(WinDLL::LockLaunch(dir.path()).state, WinDLL::LockState::Held);
}

TEST(StartAndWait, RunsTheGameInTheGivenFolder) {
    TempDir dir;
    fs::create_directories(dir.path() / "game");
    fs::create_directories(dir.path() / "work");
    auto game = MakeGame(dir.path() / "game", "here.txt", 0);
    ASSERT_TRUE(game);
    ASSERT_TRUE(WinDLL::StartAndWait(*game, dir.path() / "work", WinDLL::LaunchLock{}));
    EXPECT_TRUE(fs::exists(dir.path() / "work" / "here.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "game" / "here.txt"));

    EXPECT_FALSE(
        WinDLL::StartAndWait(dir.path() / "missing.exe", dir.path(), WinDLL::LaunchLock{}));
}

TEST(RenameNoReplace, RenamesOnlyToAFreeName) {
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
        EXPECT_EQ(WinDLL::RenameNoReplace(from, to), !c.targetExists);
        EXPECT_EQ(bytesOf(to), c.targetExists ? "old" : "new");
        EXPECT_EQ(fs::exists(from), c.targetExists);
    }
}

TEST(CopyAndReplace, EveryWriteFlagKeepsTheTimeAndSaysWhetherTheCopyIsWritable) {
    for (bool durable : {false, true}) {
        for (bool dropReadOnly : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "durable " << durable << ", dropReadOnly " << dropReadOnly);
            const WinDLL::WriteFlags flags{durable, dropReadOnly};
            TempDir dir;
            const fs::path source = dir.path() / "source", copy = dir.path() / "copy",
                           target = dir.path() / "target";
            WriteFile(source, "T8RP bytes");
            testsupport::MakeReadOnly(source);
            WriteFile(target, "old");

            ASSERT_TRUE(WinDLL::CopyFileKeepTime(source, copy, flags));
            EXPECT_EQ(ReadFile(copy), "T8RP bytes");
            EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(source));
            EXPECT_EQ(WinDLL::IsReadOnly(copy), !dropReadOnly);

            ASSERT_TRUE(WinDLL::ReplaceFileAtomically(copy, target, flags));
            EXPECT_FALSE(fs::exists(copy));
            EXPECT_EQ(ReadFile(target), "T8RP bytes");
            EXPECT_EQ(fs::last_write_time(target), fs::last_write_time(source));
            EXPECT_EQ(WinDLL::IsReadOnly(target), !dropReadOnly);
            WinDLL::RemoveFileEvenReadOnly(target);
            WinDLL::RemoveFileEvenReadOnly(source);
        }
    }
}

TEST(ReplaceFileAtomically, DropsTheReadOnlyStateOfWhatItRenamesWhenAsked) {
    TempDir dir;
    WriteFile(dir.path() / "new", "new");
    testsupport::MakeReadOnly(dir.path() / "new");
    ASSERT_TRUE(WinDLL::ReplaceFileAtomically(dir.path() / "new", dir.path() / "target",
                                              {.dropReadOnly = true}));
    EXPECT_FALSE(WinDLL::IsReadOnly(dir.path() / "target"));
}

TEST(WriteFileDurably, WritesTheWholeFileOrNone) {
    TempDir dir;
    const fs::path file = dir.path() / "note";
    ASSERT_TRUE(WinDLL::WriteFileDurably(file, "a longer first text"));
    ASSERT_TRUE(WinDLL::WriteFileDurably(file, std::string("short\0x", 7)));
    EXPECT_EQ(ReadFile(file), std::string("short\0x", 7));
    EXPECT_TRUE(WinDLL::FlushFolder(dir.path()));

    EXPECT_FALSE(WinDLL::WriteFileDurably(dir.path() / "missing" / "note", "x"));
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(RemoveFileEvenReadOnly, RemovesWhatRemoveFileRefuses) {
    TempDir dir;
    const fs::path file = dir.path() / "th08_01.rpy";
    WriteFile(file, "T8RP");
    testsupport::MakeReadOnly(file);
    EXPECT_FALSE(WinDLL::RemoveFile(file));
    EXPECT_TRUE(WinDLL::RemoveFileEvenReadOnly(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(WinDLL::RemoveFileEvenReadOnly(file));
}

TEST(RandomToken, IsThirtyTwoLowercaseHexDigitsNewEachTime) {
    std::set<std::string> tokens;
    for (int i = 0; i < 20; ++i) {
        std::string token = WinDLL::RandomToken();
        EXPECT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        tokens.insert(token);
    }
    EXPECT_EQ(tokens.size(), 20u);
}

TEST(NameKey, FoldsAsciiCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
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
