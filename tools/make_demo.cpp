// Fills a folder with a demo game folder: two replay sets of generated
// replays, a replay folder holding the other set's replays, kel.cfg naming the
// stand-in game "th08.exe", and the stand-in's script (it saves one new replay).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "WinDLL.h"
#include "replay_fixture.h"
#include "settings.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Replay(std::uint32_t seed, const std::string& player) {
    ReplayFixture fixture;
    fixture.seed = seed;
    fixture.bodySize = 20000 + seed * 3000;
    fixture.lines[1].second = player;
    return ReplayBytes(fixture);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_demo GAME-FOLDER LAUNCHER-NAME\n");
        return 2;
    }
    const fs::path root = WinDLL::Utf8Path(argv[1]);
    const std::string launcher = argv[2];
    Write(root / WinDLL::Utf8Path("＠慧音タソ") / "th08_01.rpy", Replay(1, "keine"));
    Write(root / WinDLL::Utf8Path("＠慧音タソ") / "th08_02.rpy", Replay(2, "keine"));
    Write(root / WinDLL::Utf8Path("＠妹紅") / "th08_01.rpy", Replay(3, "mokou"));
    // The replay folder still holds the set switched in last time.
    Write(root / WinDLL::Utf8Path("＠妹紅") / "th08_05.rpy", Replay(5, "mokou"));
    fs::create_directories(root / "replay");
    fs::copy_file(root / WinDLL::Utf8Path("＠妹紅") / "th08_01.rpy",
                  root / "replay" / "th08_01.rpy");
    fs::copy_file(root / WinDLL::Utf8Path("＠妹紅") / "th08_05.rpy",
                  root / "replay" / "th08_05.rpy");
    for (const char* name : {"th08_01.rpy", "th08_05.rpy"})
        fs::last_write_time(root / "replay" / name,
                            fs::last_write_time(root / WinDLL::Utf8Path("＠妹紅") / name));
    Write(root / kSettingsFileName, *SettingsText({"kt", launcher, 0}));
    const std::string stem = fs::path(launcher).stem().string();
    Write(root / (stem + ".script"),
          "list seen-by-game.txt\nsleep 300\nsave th08_03.rpy T8RP a new replay saved during the "
          "game\r\n\n");
    return 0;
}
