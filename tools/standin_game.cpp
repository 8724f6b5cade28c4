// A stand-in for the game, for the tests and the demo. It follows the script
// "<own name>.script" beside its executable, one command per line. Paths are
// relative to the folder of the executable; NAME is a file in replay/.
//   list FILE         write the names of the replays in replay/ (sorted) to FILE
//   dump FILE         write every replay of replay/ (sorted by name) to FILE:
//                     its name, a line end, its size in bytes, a line end,
//                     its bytes, a line end
//   save NAME TEXT    write TEXT into replay/NAME
//   saveold NAME TEXT the same, with a last-write time one hour old
//   readonly PATH     make PATH read-only
//   copy FROM TO      copy FROM to TO, keeping its last-write time
//   remake            remove replay/ with all it holds and make it again
//   round2s           round the last-write times of replay/'s files to even
//                     seconds, as a FAT disk keeps them
//   count FILE        add a line to FILE (how often the game ran)
//   pid FILE          write the process id to FILE
//   cwd FILE          write the current folder (UTF-8) to FILE
//   wait FILE         wait until FILE exists (a minute at most)
//   sleep MS          wait MS milliseconds
//   start EXE         start EXE (beside this one) and do not wait for it
//   launch EXE        start EXE as a loader does: suspended, in EXE's own
//                     folder, then resumed; and do not wait for it
//   breakaway EXE     start EXE outside the job this program runs in, as some
//                     loaders ask to; where the job refuses, start it as
//                     `start` does (what such loaders do then); and do not
//                     wait for it
//   parent FILE       write the id of the process that started this one to FILE
//   args FILE         write this program's arguments to FILE, one a line
//   touch FILE        create FILE
//   remove PATH       remove PATH with all it holds
//   exit CODE         end at once with the exit code CODE (0x… for hex), as a
//                     program ends that Windows could not load
// Replays are the files of replay/ whose names do not start with ".kel-"
// (the program's own). Without a script it saves one replay and ends.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OwnFiles.h"

#ifdef _WIN32
#include <windows.h>
// needs the types of windows.h above
#include <tlhelp32.h>

#include "ScopedWin.h"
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

// `breakaway`: outside this program's job, where the job lets it.
void StartDetached(const fs::path& exe, bool breakaway = false) {
#ifdef _WIN32
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    auto start = [&](DWORD flags) {
        return CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, flags, nullptr,
                              nullptr, &startup, &info) != 0;
    };
    if ((breakaway && start(CREATE_BREAKAWAY_FROM_JOB)) || start(0)) {
        // It runs on by itself.
        const ScopedHandle thread(info.hThread), process(info.hProcess);
    }
#else
    (void)breakaway;
    std::string file = exe.string();
    char* argv[] = {file.data(), nullptr};
    pid_t pid;
    posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv, environ);
#endif
}

// As a patch loader starts the game: suspended (to patch it), with the
// game's folder as its current folder, then let go.
void StartSuspended(const fs::path& exe) {
    const fs::path game = fs::absolute(exe).lexically_normal();
#ifdef _WIN32
    std::wstring command = L"\"" + game.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(game.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                       nullptr, game.parent_path().c_str(), &startup, &info)) {
        const ScopedHandle thread(info.hThread), process(info.hProcess);
        ResumeThread(thread.get());
    }
#else
    std::string file = game.string();
    char* argv[] = {file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, game.parent_path().c_str());
    pid_t pid;
    posix_spawn(&pid, file.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
#endif
}

unsigned long ProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

unsigned long ParentProcessId() {
#ifdef _WIN32
    ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (bool more = snapshot && Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry))
        if (entry.th32ProcessID == GetCurrentProcessId()) return entry.th32ParentProcessID;
    return 0;
#else
    return static_cast<unsigned long>(getppid());
#endif
}

fs::path FromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string Utf8(const fs::path& p) {
    auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The replays in `folder`, sorted by name.
std::vector<fs::path> Replays(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (Utf8(e.path().filename()).starts_with(kOwnPrefix)) continue;
        if (e.is_regular_file(ec)) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path self = OwnPath();
    const fs::path folder = self.parent_path();
    const fs::path replay = folder / "replay";
    // Read whole at the start: a test may write the script again while this
    // game still runs.
    std::ifstream scriptFile(folder / fs::path(self.stem().u8string() + u8".script"),
                             std::ios::binary);
    if (!scriptFile) {
        std::error_code ec;
        fs::create_directories(replay, ec);
        std::ofstream(replay / "th08_99.rpy", std::ios::binary) << "T8RP stand-in replay\r\n";
        return 0;
    }
    std::istringstream script(std::string(std::istreambuf_iterator<char>(scriptFile), {}));
    scriptFile.close();
    auto at = [&](const std::string& path) { return folder / FromUtf8(path); };
    std::error_code ec;
    for (std::string line; std::getline(script, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string command, argument;
        words >> command >> argument;
        if (command == "list") {
            std::ofstream out(at(argument), std::ios::binary);
            for (const auto& f : Replays(replay)) out << Utf8(f.filename()) << "\n";
        } else if (command == "dump") {
            std::ofstream out(at(argument), std::ios::binary);
            for (const auto& f : Replays(replay)) {
                const std::string bytes = ReadAll(f);
                out << Utf8(f.filename()) << "\n" << bytes.size() << "\n" << bytes << "\n";
            }
        } else if (command == "save" || command == "saveold") {
            std::string text;
            std::getline(words >> std::ws, text);
            fs::create_directories(replay, ec);
            const fs::path file = replay / FromUtf8(argument);
            std::ofstream(file, std::ios::binary) << text;
            if (command == "saveold")
                fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1),
                                    ec);
        } else if (command == "readonly") {
            fs::permissions(
                at(argument),
                fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                fs::perm_options::remove, ec);
        } else if (command == "copy") {
            std::string to;
            words >> to;
            fs::copy_file(at(argument), at(to), fs::copy_options::overwrite_existing, ec);
            fs::last_write_time(at(to), fs::last_write_time(at(argument), ec), ec);
        } else if (command == "remake") {
            fs::remove_all(replay, ec);
            fs::create_directory(replay, ec);
        } else if (command == "round2s") {
            for (const auto& f : Replays(replay)) {
                auto time = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(f, ec));
                if (time.time_since_epoch().count() % 2 != 0) time += std::chrono::seconds(1);
                fs::last_write_time(f, time, ec);
            }
        } else if (command == "count") {
            std::ofstream(at(argument), std::ios::binary | std::ios::app) << "ran\n";
        } else if (command == "pid") {
            std::ofstream(at(argument), std::ios::binary) << ProcessId();
        } else if (command == "cwd") {
            std::ofstream(at(argument), std::ios::binary) << Utf8(fs::current_path(ec));
        } else if (command == "wait") {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!fs::exists(at(argument), ec) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (command == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argument)));
        } else if (command == "start") {
            StartDetached(at(argument));
        } else if (command == "launch") {
            StartSuspended(at(argument));
        } else if (command == "breakaway") {
            StartDetached(at(argument), true);
        } else if (command == "parent") {
            std::ofstream(at(argument), std::ios::binary) << ParentProcessId();
        } else if (command == "args") {
            std::ofstream out(at(argument), std::ios::binary);
            for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
        } else if (command == "touch") {
            std::ofstream(at(argument), std::ios::binary);
        } else if (command == "remove") {
            fs::remove_all(at(argument), ec);
        } else if (command == "exit") {
            std::_Exit(static_cast<int>(std::stoul(argument, nullptr, 0)));
        }
    }
    return 0;
}
