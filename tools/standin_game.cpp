// A stand-in for the game, for the tests and the demo. It follows the script
// "<own name>.script" beside its executable, one command per line:
//   list FILE        write the names of the files in replay/ (sorted) to FILE
//   save NAME TEXT   write TEXT into replay/NAME
//   sleep MS         wait MS milliseconds
//   start EXE        start EXE (beside this one) and do not wait for it
//   touch FILE       create FILE (beside this one)
//   remove FOLDER    remove FOLDER (beside this one) with all it holds
// Without a script it saves one replay and ends.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

fs::path OwnPath() {
#ifdef _WIN32
    wchar_t buffer[32768];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    return fs::path(std::wstring(buffer, n));
#else
    return fs::read_symlink("/proc/self/exe");
#endif
}

void StartDetached(const fs::path& exe) {
#ifdef _WIN32
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &info)) {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
#else
    std::string file = exe.string();
    char* argv[] = {file.data(), nullptr};
    pid_t pid;
    posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv, environ);
#endif
}

fs::path FromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

}  // namespace

int main() {
    const fs::path self = OwnPath();
    const fs::path folder = self.parent_path();
    const fs::path replay = folder / "replay";
    std::ifstream script(folder / fs::path(self.stem().u8string() + u8".script"));
    if (!script) {
        std::error_code ec;
        fs::create_directories(replay, ec);
        std::ofstream(replay / "th08_99.rpy", std::ios::binary) << "T8RP stand-in replay\r\n";
        return 0;
    }
    for (std::string line; std::getline(script, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string command, argument;
        words >> command >> argument;
        if (command == "list") {
            std::vector<std::string> names;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(replay, ec)) {
                auto u8 = e.path().filename().u8string();
                // kel's note of the set the folder belongs to is no replay.
                if (u8 == u8".kel-owner") continue;
                names.emplace_back(u8.begin(), u8.end());
            }
            std::sort(names.begin(), names.end());
            std::ofstream out(folder / FromUtf8(argument), std::ios::binary);
            for (const auto& n : names) out << n << "\n";
        } else if (command == "save") {
            std::string text;
            std::getline(words >> std::ws, text);
            std::error_code ec;
            fs::create_directories(replay, ec);
            std::ofstream(replay / FromUtf8(argument), std::ios::binary) << text;
        } else if (command == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argument)));
        } else if (command == "start") {
            StartDetached(folder / FromUtf8(argument));
        } else if (command == "touch") {
            std::ofstream(folder / FromUtf8(argument), std::ios::binary);
        } else if (command == "remove") {
            std::error_code ec;
            fs::remove_all(folder / FromUtf8(argument), ec);
        }
    }
    return 0;
}
