// Win32: reading, copying, renaming, writing and removing files, and why
// such a call failed.
#include <windows.h>

#include <algorithm>
#include <random>
#include <system_error>

#include "ScopedWin.h"
#include "WinDLL.h"
#include "internal_win32.h"

namespace WinDLL {
namespace {

// Another program (a virus scanner, the indexer, the game) may hold a file
// open for a moment; such a refusal is tried again for about half a second.
template <typename Attempt>
bool RetryWhileShared(Attempt attempt) {
    for (int tries = 1;; ++tries) {
        if (attempt()) return true;
        DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) || tries == 6)
            return false;
        Sleep(100);
    }
}

FileFailure FailureOfError(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return FileFailure::DiskFull;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return FileFailure::NameTooLong;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return FileFailure::NoPermission;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return FileFailure::InUse;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_CANT_RESOLVE_FILENAME:
            return FileFailure::NotFound;
        case ERROR_DIRECTORY:
            return FileFailure::FolderInTheWay;
        case ERROR_BAD_FILE_TYPE:
            return FileFailure::NotAFile;
        default:
            return FileFailure::Other;
    }
}

thread_local FileFailure lastFailure = FileFailure::None;

// Passes a call's result on; a failure is recorded with the thread's last
// error.
bool Track(bool succeeded) {
    if (!succeeded) lastFailure = FailureOfError(GetLastError());
    return succeeded;
}

// Removes the name `file`. Wine removes what a host link leads to, not the
// link, so such a name is first given an empty file of its own (a rename
// replaces only the name), which is then removed. The empty file's name is
// one of the program's temporaries, cleared away should this be cut off.
bool DeleteName(const std::filesystem::path& file) {
    if (UnderWine() && FinalPathIsElsewhere(file)) {
        const std::filesystem::path empty =
            file.parent_path() / (L".kel-part-" + ToWide(RandomToken().substr(0, 16)));
        ScopedHandle made(CreateFileW(empty.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!made) return false;
        made.reset();
        if (!MoveFileExW(empty.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            const DWORD error = GetLastError();
            DeleteFileW(empty.c_str());
            SetLastError(error);
            return false;
        }
    }
    return DeleteFileW(file.c_str()) != 0;
}

}  // namespace

FileFailure LastFailure() { return lastFailure; }

FileFailure FailureOf(const std::error_code& error) {
    if (!error) return FileFailure::None;
    if (error.category() == std::system_category())
        return FailureOfError(static_cast<DWORD>(error.value()));
    if (error == std::errc::no_space_on_device) return FileFailure::DiskFull;
    if (error == std::errc::filename_too_long) return FileFailure::NameTooLong;
    if (error == std::errc::permission_denied) return FileFailure::NoPermission;
    if (error == std::errc::device_or_resource_busy) return FileFailure::InUse;
    if (error == std::errc::no_such_file_or_directory) return FileFailure::NotFound;
    return FileFailure::Other;
}

bool FolderRefusesWrites(const std::filesystem::path& folder) {
    // Gone when closed, also when kel is killed; and a name the next launch
    // would clear away as a cut-off copy.
    const std::filesystem::path probe = folder / (L".kel-part-probe-" + ToWide(RandomToken()));
    ScopedHandle file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (file) return false;
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

namespace {

// False, with the last error set, for what is no file on a disk (a pipe, a
// device); asks for no access, so another program's sharing is no matter.
bool IsDiskFile(const std::filesystem::path& file) {
    ScopedHandle handle(CreateFileW(file.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!handle) return GetLastError() != ERROR_BAD_FILE_TYPE;
    if (GetFileType(handle.get()) == FILE_TYPE_DISK) return true;
    handle.reset();
    SetLastError(ERROR_BAD_FILE_TYPE);
    return false;
}

}  // namespace

FileReader::FileReader(const std::filesystem::path& file) {
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Track(false);
        return;
    }
    // A pipe or a device (Wine's view of a host FIFO or socket) is no file.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        SetLastError(ERROR_BAD_FILE_TYPE);
        Track(false);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
}

FileReader::~FileReader() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::int64_t FileReader::Read(char* buffer, std::size_t size) {
    DWORD n = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, asked, &n, nullptr)) return -1;
    return n;
}

std::int64_t FileReader::ReadAt(std::uint64_t offset, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // On a handle opened for plain reads the offset moves the file pointer.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>((offset + done) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD n = 0;
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer + done, asked, &n, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return static_cast<std::int64_t>(done);
}

namespace {

// Clears the read-only mark of `file`, whose attributes are `attributes`,
// and keeps the others (none at all is spelt FILE_ATTRIBUTE_NORMAL).
bool ClearReadOnly(const std::filesystem::path& file, DWORD attributes) {
    attributes &= ~FILE_ATTRIBUTE_READONLY;
    return SetFileAttributesW(file.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL) != 0;
}

bool CopyFileKeepTimeOnce(const std::filesystem::path& from, const std::filesystem::path& to,
                          WriteFlags flags) {
    if (IsReadOnly(to)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // CopyFileW would wait for ever on a pipe or device with a file's name.
    if (!IsDiskFile(from)) return false;
    // CopyFileW carries the last-write time and the attributes over.
    if (!RetryWhileShared([&] { return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0; }))
        return false;
    DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly && (flags.dropReadOnly || flags.durable) && !ClearReadOnly(to, attributes))
        return false;
    if (flags.durable) {
        // Flushing needs write access, which a read-only copy only gets back
        // afterwards; no byte is written, so the last-write time stays.
        ScopedHandle file(CreateFileW(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        bool flushed = file && FlushFileBuffers(file.get());
        file.reset();
        if (readOnly && !flags.dropReadOnly) SetFileAttributesW(to.c_str(), attributes);
        if (!flushed) return false;
    }
    return true;
}

}  // namespace

bool CopyFileKeepTime(const std::filesystem::path& from, const std::filesystem::path& to,
                      WriteFlags flags) {
    return Track(CopyFileKeepTimeOnce(from, to, flags));
}

// Windows refuses both on a read-only file, but not every implementation of
// its API does (Wine replaces one), so the attribute is looked at first.
bool ReplaceFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to,
                           WriteFlags flags) {
    if (IsReadOnly(to)) {
        if (!flags.replaceReadOnly) {
            lastFailure = FileFailure::NoPermission;
            return false;
        }
        ClearReadOnly(to, GetFileAttributesW(to.c_str()));
    }
    if (flags.dropReadOnly) {
        const DWORD attributes = GetFileAttributesW(from.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
            !ClearReadOnly(from, attributes))
            return Track(false);
    }
    DWORD moveFlags = MOVEFILE_REPLACE_EXISTING | (flags.durable ? MOVEFILE_WRITE_THROUGH : 0);
    return Track(
        RetryWhileShared([&] { return MoveFileExW(from.c_str(), to.c_str(), moveFlags) != 0; }));
}

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    return Track(RetryWhileShared(
        [&] { return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0; }));
}

namespace {

// Every byte, in chunks WriteFile takes.
bool WriteAll(HANDLE out, std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD n = 0;
        if (!WriteFile(out, bytes.data() + done, chunk, &n, nullptr) || n != chunk) return false;
        done += n;
    }
    return true;
}

}  // namespace

bool WriteNewFile(const std::filesystem::path& file, std::string_view bytes, WriteFlags flags) {
    ScopedHandle out;
    if (!RetryWhileShared([&] {
            out.reset(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
            return static_cast<bool>(out);
        }))
        return Track(false);
    bool written = WriteAll(out.get(), bytes);
    written = written && (!flags.durable || FlushFileBuffers(out.get()));
    written = CloseHandle(out.release()) && written;
    if (!written) {
        Track(false);
        DeleteFileW(file.c_str());
    }
    return written;
}

bool AppendToFile(const std::filesystem::path& file, std::string_view bytes,
                  std::uintmax_t sizeNow) {
    // The file itself, not what a link in its place leads to.
    ScopedHandle out(CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!out) return Track(false);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(out.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        ((static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) != sizeNow)
        return false;
    bool written = WriteAll(out.get(), bytes);
    written = CloseHandle(out.release()) && written;
    return written || Track(false);
}

bool FlushFolder(const std::filesystem::path&) { return true; }

bool RemoveFile(const std::filesystem::path& file) {
    if (IsReadOnly(file)) {
        lastFailure = FileFailure::NoPermission;
        return false;
    }
    return Track(RetryWhileShared([&] { return DeleteName(file); }));
}

bool RemoveFileEvenReadOnly(const std::filesystem::path& file) {
    DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
        (UnderWine() && FinalPathIsElsewhere(file)))
        return Track(RetryWhileShared([&] { return DeleteName(file); }));
    // The read-only mark belongs to the file, not to this name: a hard link's
    // other names and what a link leads to (Wine follows a host link) get it
    // back through a handle that outlives the name.
    ScopedHandle kept(CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    FILE_BASIC_INFO before{};
    const bool restore =
        kept && GetFileInformationByHandleEx(kept.get(), FileBasicInfo, &before, sizeof before);
    ClearReadOnly(file, attributes);
    const bool removed = Track(RetryWhileShared([&] { return DeleteName(file); }));
    if (restore) {
        // Times left zero stay as they are.
        FILE_BASIC_INFO info{};
        info.FileAttributes = before.FileAttributes;
        SetFileInformationByHandle(kept.get(), FileBasicInfo, &info, sizeof info);
    }
    return removed;
}

std::string RandomToken() {
    // MinGW's random_device draws on rand_s(), the system's random source.
    std::random_device source;
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word = source();
        for (int shift = 28; shift >= 0; shift -= 4) token += kHex[(word >> shift) & 15];
    }
    return token;
}

}  // namespace WinDLL
