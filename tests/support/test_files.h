// Helpers shared by the tests and the reliability campaigns, without
// GoogleTest: temporary folders and whole-file access.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::filesystem::path U8(const std::string& utf8);
// Makes the parent folders if needed; false when the file could not be written.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes);
// The whole file; empty when it cannot be opened or read.
std::string ReadFile(const std::filesystem::path& path);
// Names of the regular files directly in `folder`, sorted, UTF-8.
std::vector<std::string> FileNames(const std::filesystem::path& folder);
// The same without the copy record, the one file of its own the program
// keeps in the game folder across launches.
std::vector<std::string> FileNamesButRecord(const std::filesystem::path& folder);
// Makes a file read-only the way the platform means it (no write permission
// on POSIX, the read-only attribute on Windows).
void MakeReadOnly(const std::filesystem::path& path);

// File name (UTF-8) to bytes.
using FileMap = std::map<std::string, std::string>;
// Makes `folder` if needed and writes every file of `files` into it.
void PutFiles(const std::filesystem::path& folder, const FileMap& files);
// Copies `from` to `to` with the same last-write time, as a transfer copies a
// replay. Both get the time in whole seconds: setting a time on Windows keeps
// no finer one. An existing `to` is replaced (MinGW's copy_file does not
// overwrite one).
void CopyKeepingTime(const std::filesystem::path& from, const std::filesystem::path& to);
// Writes `files` into `set` and copies them into `replay` with the same
// last-write times, as a switch-in of that set leaves them: the replay
// folder's files are then saved in `set`, not the player's only copies.
void PutSwitchedIn(const std::filesystem::path& set, const std::filesystem::path& replay,
                   const FileMap& files);
// Every regular file directly in `folder`, with its bytes.
FileMap FileContents(const std::filesystem::path& folder);
// The rescue sets directly in `gameFolder`, sorted.
std::vector<std::string> RescueSetNames(const std::filesystem::path& gameFolder);
// Everything below `root`: relative UTF-8 paths joined with "/", files with
// their bytes, folders with "<folder>".
FileMap TreeContents(const std::filesystem::path& root);

// A symbolic link to a folder (or, without `toFolder`, to a file). Under Wine,
// which reports success and makes none, a host link made by the host's `ln`;
// false only where the platform made none (Windows without the right to).
bool MakeLink(const std::filesystem::path& target, const std::filesystem::path& link,
              bool toFolder = true);
bool MakeFolderLink(const std::filesystem::path& target, const std::filesystem::path& link);
// Removes the link itself, not what it leads to. A TempDir removes the links
// made inside it first: under Wine a removal would follow them (to Windows
// calls a host link is what it leads to) and, round a loop, never end.
void RemoveLink(const std::filesystem::path& link);
// Removes every link made inside `folder` that is still there.
void RemoveLinksWithin(const std::filesystem::path& folder);

#ifdef _WIN32
bool UnderWine();
// The host path Wine maps a Windows path to.
std::optional<std::string> UnixPath(const std::filesystem::path& path);
// Starts a host program under Wine, `argv` in UTF-8; Wine starts those too,
// but gives no handle to wait on, so the caller waits for what the program
// makes. False when it did not start.
bool StartHostProgram(const std::vector<std::string>& argv);
// Starts one and waits until `done` holds, ten seconds at most.
bool RunOnHost(const std::vector<std::string>& argv, const std::function<bool()>& done);
#endif

// Makes a file unreadable for as long as it lives, and then gives it back:
// on Windows it is held open without sharing; on POSIX, where root reads any
// file, it is kept aside and a link that leads nowhere takes its name.
class Unreadable {
public:
    explicit Unreadable(const std::filesystem::path& file);
    Unreadable(const Unreadable&) = delete;
    Unreadable& operator=(const Unreadable&) = delete;
    ~Unreadable();
    bool made() const { return made_; }

private:
    std::filesystem::path file_;
    bool made_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#endif
};

}  // namespace testsupport
