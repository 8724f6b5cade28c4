// The one layer that talks to the operating system. Everything above it is
// portable C++: text is UTF-8, paths are std::filesystem::path.
// WinDLL_win32.cpp implements it with the wide Win32 API, WinDLL_posix.cpp
// with POSIX.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace WinDLL {

// UTF-8 text to a path and back, the same on every platform.
inline std::filesystem::path Utf8Path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string PathUtf8(const std::filesystem::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

#ifdef _WIN32
// UTF-8 to UTF-16 and back, for the wide Win32 calls.
std::wstring ToWide(std::string_view utf8);
std::string ToUtf8(std::wstring_view wide);
#endif

// A long path in the form the platform opens beyond the old 260-character
// limit (on Windows the "\\?\" form, used from 160 characters on so that the
// paths formed from it still fit); any other path as it is.
std::filesystem::path LongPath(const std::filesystem::path& path);

// Folder of the running executable (as LongPath gives it).
std::filesystem::path ProgramFolder();

// Identity of the file or folder a path leads to (links followed): two paths
// with the same identity are the same folder, whatever their names.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// True when the path itself is a link of any kind: a symbolic link, a
// junction or another name-surrogate reparse point.
bool IsLink(const std::filesystem::path& path);

// One launch at a time per game folder. The lock is held by kel and, once the
// game has started, for as long as the game's process tree runs: on Windows
// a named mutex for kel and a named job object with the game's processes in
// it; on POSIX a lock held by kel and by the keeper process that waits for
// the game, so it outlives a killed kel. Both builds also lock the first
// byte of the file ".kel-lock" in the game folder (LockFileEx, an fcntl
// lock), which the other build and kel.exe from any other Wine prefix see;
// on Windows that lock goes with kel itself.
enum class LockState { Held, Busy, Failed };
struct LaunchLock {
    LockState state = LockState::Failed;
    std::intptr_t handle = -1;      // the job (Win32) or the locked descriptor (POSIX)
    std::intptr_t owner = -1;       // Win32: the mutex, there while a kel holds the lock
    std::intptr_t fileHandle = -1;  // Win32: the locked lock file
    std::filesystem::path file;     // the lock file, removed on release
    LaunchLock() = default;
    LaunchLock(LaunchLock&& other) noexcept;
    LaunchLock& operator=(LaunchLock&& other) noexcept;
    LaunchLock(const LaunchLock&) = delete;
    LaunchLock& operator=(const LaunchLock&) = delete;
    ~LaunchLock();
};
LaunchLock LockLaunch(const std::filesystem::path& programFolder);
// Releases early (the destructor does the same); no lock file remains.
void ReleaseLaunchLock(LaunchLock& lock);

inline LaunchLock::LaunchLock(LaunchLock&& other) noexcept
    : state(std::exchange(other.state, LockState::Failed)),
      handle(std::exchange(other.handle, -1)),
      owner(std::exchange(other.owner, -1)),
      fileHandle(std::exchange(other.fileHandle, -1)),
      file(std::move(other.file)) {
    other.file.clear();
}

inline LaunchLock& LaunchLock::operator=(LaunchLock&& other) noexcept {
    if (this != &other) {
        ReleaseLaunchLock(*this);
        state = std::exchange(other.state, LockState::Failed);
        handle = std::exchange(other.handle, -1);
        owner = std::exchange(other.owner, -1);
        fileHandle = std::exchange(other.fileHandle, -1);
        file = std::move(other.file);
        other.file.clear();
    }
    return *this;
}

inline LaunchLock::~LaunchLock() { ReleaseLaunchLock(*this); }

// Starts `program` with no arguments and a normal, focused window, with
// `workingFolder` as its current folder, and blocks until it and every
// process it started have ended. A held `lock` is passed on to the game's
// process tree. On POSIX, Wine's own daemons (its server and the services it
// starts for a prefix) and processes that left the session (setsid) are no
// part of the game: once only they are left, the wait ends. On Windows the
// calling thread's messages are still dispatched while it waits. Returns
// false when it could not be started (then nothing waits).
bool StartAndWait(const std::filesystem::path& program, const std::filesystem::path& workingFolder,
                  const LaunchLock& lock);
bool StartAndWait(const std::filesystem::path& program);

// Code page 932 bytes to UTF-8. Never fails: an invalid or truncated
// double-byte sequence becomes a replacement character and the rest decodes.
std::string Cp932ToUtf8(std::string_view bytes);

// UTF-8 to code page 932; nullopt when a character has no CP932 form.
std::optional<std::string> Utf8ToCp932(std::string_view text);

struct FolderEntry {
    std::string name;          // as the platform's name field holds it (may carry NULs)
    bool isDirectory = false;  // the directory bit, also for a link to a folder
    bool isLink = false;       // junction or symbolic link
    bool isReadOnly = false;   // read-only attribute / no owner write permission
    std::uintmax_t size = 0;
    std::int64_t lastWrite = 0;  // platform ticks; compare only for equality
};

enum class FolderDetail {
    Kinds,  // name, isDirectory and isLink; on POSIX no stat per entry
    Full,   // everything
};

// One enumeration of `folder`, "." and ".." included as the platform gives
// them. nullopt when the folder cannot be enumerated.
std::optional<std::vector<FolderEntry>> ListFolder(const std::filesystem::path& folder,
                                                   FolderDetail detail = FolderDetail::Full);

// One file as a Full listing of its folder would give it (links followed);
// nullopt when it does not exist.
std::optional<FolderEntry> StatFile(const std::filesystem::path& file);

// Same file as FolderEntry::isReadOnly would say, for a single path.
bool IsReadOnly(const std::filesystem::path& file);

// How a copy or rename treats what it writes.
struct WriteFlags {
    bool durable = false;          // data (and, for a rename, the folder entry)
                                   // reaches the disk before the call returns
    bool dropReadOnly = false;     // the copy is writable even when the source
                                   // is read-only
    bool replaceReadOnly = false;  // a rename may replace a read-only target
};

// Copies `from` to `to` (replacing a writable `to`), carrying the last-write
// time and the permissions over.
bool CopyFileKeepTime(const std::filesystem::path& from, const std::filesystem::path& to,
                      WriteFlags flags = {});

// Renames `from` over `to` in one step: `to` is either the old or the new file.
// A read-only `to` is not replaced, on every platform and for every user.
bool ReplaceFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to,
                           WriteFlags flags = {});

// Renames a file or folder to a name that must not exist yet; false when it
// does (nothing is replaced).
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `bytes` as the whole new file `file` and flushes it to the disk.
bool WriteFileDurably(const std::filesystem::path& file, std::string_view bytes);

// Flushes a folder's entries to the disk (POSIX; Windows writes them through).
bool FlushFolder(const std::filesystem::path& folder);

// Removes a file; false when it is still there. A read-only file is not
// removed, on every platform and for every user.
bool RemoveFile(const std::filesystem::path& file);

// Removes a file even when it is read-only.
bool RemoveFileEvenReadOnly(const std::filesystem::path& file);

// Sixteen random bytes as 32 hex digits, from the system's random source.
std::string RandomToken();

// Key under which two names are the same file: case-insensitive everywhere
// (as Windows folds case; on POSIX ASCII letters only).
std::string NameKey(std::string_view name);

}  // namespace WinDLL
