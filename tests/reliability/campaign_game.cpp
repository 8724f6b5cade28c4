// The game of the reliability campaigns. It records when it ran and what it
// found in the replay folder, and saves the replays its launch's script names.
// It lives in the game folder; its launch is told by the environment:
//   KEL_CAMPAIGN_AUX     the campaign's folder of logs, scripts and payloads
//   KEL_CAMPAIGN_LAUNCH  the launch's number
//   KEL_CAMPAIGN_SET     the set the launch switched in
// Its script, AUX/script-<launch>, holds one command a line:
//   sleep MS             wait MS milliseconds
//   save NAME PAYLOAD    write the bytes of AUX/PAYLOAD into replay/NAME
// It appends to AUX/games.log, one write a line (times: CLOCK_MONOTONIC, ns):
//   start L PID NS | view L ok|noset|differs WHAT | overlap L | saved L PAYLOAD NAME | end L NS
// and makes AUX/started-L and AUX/ended-L, and last AUX/exited-L.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "OwnFiles.h"
#include "test_files.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::U8;

namespace {

std::int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The replays of a folder: the program's own files are none.
std::map<std::string, std::string> Replays(const fs::path& folder) {
    std::map<std::string, std::string> files = testsupport::FileContents(folder);
    std::erase_if(files, [](const auto& file) { return file.first.starts_with(kOwnPrefix); });
    return files;
}

class Log {
public:
    explicit Log(const fs::path& file)
        : fd_(open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
    ~Log() {
        if (fd_ >= 0) close(fd_);
    }
    void Line(const std::string& text) {
        std::string line = text + "\n";
        if (fd_ < 0 || write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            std::exit(3);
    }

private:
    int fd_;
};

void Touch(const fs::path& file) { std::ofstream(file, std::ios::binary).put('\n'); }

// What the game finds against what the set holds.
std::string View(const fs::path& replay, const fs::path& set) {
    std::error_code ec;
    if (!fs::is_directory(set, ec)) return "noset";
    const auto seen = Replays(replay), expected = Replays(set);
    std::string differs;
    for (const auto& [name, bytes] : expected) {
        auto s = seen.find(name);
        if (s == seen.end())
            differs += " missing:" + name;
        else if (s->second != bytes)
            differs += " bytes:" + name;
    }
    for (const auto& [name, bytes] : seen)
        if (!expected.count(name)) differs += " extra:" + name;
    return differs.empty() ? "ok" : "differs" + differs;
}

}  // namespace

int main() {
    const char* aux = std::getenv("KEL_CAMPAIGN_AUX");
    const char* launch = std::getenv("KEL_CAMPAIGN_LAUNCH");
    const char* set = std::getenv("KEL_CAMPAIGN_SET");
    if (!aux || !launch || !set) return 2;
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path replay = folder / "replay";
    const fs::path auxFolder = aux;
    const std::string id = launch;
    Log log(auxFolder / "games.log");

    // Made only by a game that runs alone; a second game at the same time
    // finds it.
    const fs::path running = auxFolder / "game-running";
    int marker = open(running.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (marker < 0) log.Line("overlap " + id);
    log.Line("view " + id + " " + View(replay, folder / U8(set)));
    log.Line("start " + id + " " + std::to_string(getpid()) + " " + std::to_string(NowNs()));
    Touch(auxFolder / ("started-" + id));

    std::ifstream script(auxFolder / ("script-" + id));
    for (std::string line; std::getline(script, line);) {
        std::istringstream words(line);
        std::string command, a, b;
        words >> command >> a >> b;
        if (command == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(a.c_str())));
        } else if (command == "save") {
            std::error_code ec;
            fs::create_directories(replay, ec);
            const std::string bytes = ReadFile(auxFolder / b);
            std::ofstream out(replay / U8(a), std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            out.close();
            if (out) log.Line("saved " + id + " " + b + " " + a);
        }
    }

    Touch(auxFolder / ("ended-" + id));
    log.Line("end " + id + " " + std::to_string(NowNs()));
    if (marker >= 0) {
        close(marker);
        unlink(running.c_str());
    }
    // For the stand-in that kel.exe runs, which waits for it: nothing of the
    // game is left to happen.
    Touch(auxFolder / ("exited-" + id));
    return 0;
}
