// Takes the launch lock of a game folder in a process of its own, for the
// tests that need it held by another program: one they kill, the other
// build, a kel under another Wine prefix. Its one argument names what to do;
// the folder and the rest come from the environment.
//   launch  take the lock of KEL_TEST_LOCK_FOLDER and run KEL_TEST_GAME under
//           it until the game and all it started have ended, as kel does
//   state   the lock of KEL_TEST_LOCK_FOLDER must be in the state
//           KEL_TEST_LOCK_EXPECT names ("held" or "busy"); held, it is kept
//           until the file KEL_TEST_LOCK_KEEP_UNTIL exists, and the file
//           KEL_TEST_LOCK_KEEP_UNTIL.held tells that it is
// Exits with 0 when all went as asked, 1 when not, 2 on a wrong call.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "WinDLL.h"
#include "test_files.h"

namespace {

bool WaitForFile(const std::filesystem::path& file) {
    for (int i = 0; i < 200; ++i) {
        if (std::filesystem::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int Fail(const char* what) {
    std::fprintf(stderr, "lock_holder: %s\n", what);
    return 1;
}

int LaunchGame(const char* folder, const char* game) {
    WinDLL::LaunchLock lock = WinDLL::LockLaunch(testsupport::U8(folder));
    if (lock.state != WinDLL::LockState::Held) return Fail("the lock is not held");
    if (!WinDLL::StartAndWait(testsupport::U8(game), testsupport::U8(folder), lock))
        return Fail("the game did not run");
    return 0;
}

int CheckState(const char* folder, std::string_view expect, const char* keepUntil) {
    WinDLL::LaunchLock lock = WinDLL::LockLaunch(testsupport::U8(folder));
    const auto expected = expect == "held" ? WinDLL::LockState::Held : WinDLL::LockState::Busy;
    if (lock.state != expected)
        return Fail(lock.state == WinDLL::LockState::Held   ? "the lock is held"
                    : lock.state == WinDLL::LockState::Busy ? "the lock is busy"
                                                            : "the lock failed");
    if (lock.state != WinDLL::LockState::Held || !keepUntil || !*keepUntil) return 0;
    if (!testsupport::WriteFile(testsupport::U8(keepUntil + std::string(".held")), ""))
        return Fail("cannot tell that the lock is held");
    if (!WaitForFile(testsupport::U8(keepUntil))) return Fail("nobody asked to release the lock");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // As kel does: its launches keep their lock in a keeper, this program again.
    if (auto kept = WinDLL::KeepLaunchIfAsked()) return *kept;
    const std::string_view what = argc == 2 ? argv[1] : "";
    const char* folder = std::getenv("KEL_TEST_LOCK_FOLDER");
    if (!folder) return 2;
    if (what == "launch") {
        const char* game = std::getenv("KEL_TEST_GAME");
        return game ? LaunchGame(folder, game) : 2;
    }
    if (what == "state") {
        const char* expect = std::getenv("KEL_TEST_LOCK_EXPECT");
        return expect ? CheckState(folder, expect, std::getenv("KEL_TEST_LOCK_KEEP_UNTIL")) : 2;
    }
    return 2;
}
