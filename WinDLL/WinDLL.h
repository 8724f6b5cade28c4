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

// Starts `program` with no arguments and a normal, focused window, in the
// current directory, and blocks until it and every process it started have
// ended. Returns false when it could not be started (then nothing waits).
bool StartAndWait(const std::filesystem::path& program);

// Code page 932 bytes to UTF-8. Never fails: an invalid or truncated
// double-byte sequence becomes a replacement character and the rest decodes.
std::string Cp932ToUtf8(std::string_view bytes);

// UTF-8 to code page 932; nullopt when a character has no CP932 form.
std::optional<std::string> Utf8ToCp932(std::string_view text);

struct FolderEntry {
    std::string name;  // as the platform's name field holds it (may carry NULs)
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

// Same file as FolderEntry::isReadOnly would say, for a single path.
bool IsReadOnly(const std::filesystem::path& file);

// Copies `from` to `to` (replacing a writable `to`), carrying the last-write
// time and the permissions over.
bool CopyFileKeepTime(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames `from` over `to` in one step: `to` is either the old or the new file.
// A read-only `to` is not replaced, on every platform and for every user.
bool ReplaceFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file; false when it is still there. A read-only file is not
// removed, on every platform and for every user.
bool RemoveFile(const std::filesystem::path& file);

// Key under which the file system treats two names as the same file
// (case-insensitive on Windows, exact on POSIX).
std::string NameKey(std::string_view name);

}  // namespace WinDLL
