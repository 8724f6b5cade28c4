// Win32 implementation of the operating-system layer: wide (UTF-16) calls
// throughout, so names outside code page 932 work.
#include <windows.h>
// needs the types of windows.h above
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ScopedWin.h"
#include "WinDLL.h"

namespace WinDLL {
namespace {

constexpr UINT kCp932 = 932;

std::int64_t Ticks(const FILETIME& ft) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                     ft.dwLowDateTime);
}

std::wstring MultiToWide(UINT codePage, DWORD flags, std::string_view in) {
    if (in.empty()) return {};
    int n =
        MultiByteToWideChar(codePage, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, in.data(), static_cast<int>(in.size()), out.data(), n);
    return out;
}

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

// The "\\?\" form is for file access; a program and a folder that fit are
// passed to a new process by their ordinary paths, which is what it sees.
std::wstring ShortForm(const std::filesystem::path& path) {
    std::wstring text = path.wstring();
    if (text.starts_with(LR"(\\?\)") && text.size() - 4 < MAX_PATH &&
        !text.starts_with(LR"(\\?\UNC\)"))
        text = text.substr(4);
    return text;
}

std::wstring Hex(std::uint64_t value) {
    std::wstring digits;
    do {
        digits.insert(digits.begin(), L"0123456789abcdef"[value & 15]);
        value >>= 4;
    } while (value != 0);
    return digits;
}

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Codes the headers give only for newer Windows versions than the one built for.
constexpr DWORD kErrorVirusInfected = 225;
constexpr DWORD kErrorVirusDeleted = 226;
constexpr DWORD kErrorElevationRequired = 740;

StartResult StartFailed(DWORD code) {
    StartResult result{StartError::Other, code};
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY:  // the working folder
            result.error = StartError::NotFound;
            break;
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
        case ERROR_INVALID_EXE_SIGNATURE:
        case ERROR_BAD_FORMAT:
        case ERROR_EXE_MARKED_INVALID:
            result.error = StartError::NotAProgram;
            break;
        case kErrorElevationRequired:
            result.error = StartError::NeedsElevation;
            break;
        case ERROR_ACCESS_DENIED:
        case kErrorVirusInfected:
        case kErrorVirusDeleted:
            result.error = StartError::AccessDenied;
            break;
    }
    return result;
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

// The path a handle's file has in the end, links followed; empty when
// unknown.
std::wstring FinalPathOf(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                            FILE_NAME_NORMALIZED);
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n + 1);
    }
}

std::wstring FinalPathOf(const std::filesystem::path& path) {
    ScopedHandle handle(CreateFileW(path.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle ? FinalPathOf(handle.get()) : std::wstring();
}

// The names `file` of a folder whose final path is `folderFinal` has (hard
// links), 0 when it cannot be opened; `isLink` when it leads elsewhere. Wine
// shows a host link to a file as the file itself, with no reparse point, so
// a link is told by where the opened file really is.
std::uint32_t LinkCountOf(const std::filesystem::path& file, const std::wstring& folderFinal,
                          const std::wstring& name, bool& isLink) {
    ScopedHandle handle(CreateFileW(file.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !GetFileInformationByHandle(handle.get(), &info)) return 0;
    const std::wstring expected = folderFinal + L"\\" + name;
    const std::wstring final = FinalPathOf(handle.get());
    isLink = !folderFinal.empty() &&
             CompareStringOrdinal(final.c_str(), static_cast<int>(final.size()), expected.c_str(),
                                  static_cast<int>(expected.size()), TRUE) != CSTR_EQUAL;
    return static_cast<std::uint32_t>(info.nNumberOfLinks);
}

// Dispatches the thread's messages; a quit asked for is remembered for later.
void DispatchMessages(std::optional<WPARAM>& quit) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = msg.wParam;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

DWORD JobProcessCount(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    return QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                     sizeof accounting, nullptr)
               ? accounting.ActiveProcesses
               : 0;
}

bool JobHasProcesses(HANDLE job) { return JobProcessCount(job) > 0; }

// The processes of the job that are the game's: all but its keeper. The
// keeper is looked at after the count, so one that ended meanwhile is
// still counted and the wait goes on one more round rather than end early.
DWORD GameProcessCount(HANDLE job, HANDLE keeper) {
    DWORD count = JobProcessCount(job);
    if (keeper && count > 0 && WaitForSingleObject(keeper, 0) == WAIT_TIMEOUT) --count;
    return count;
}

// Waits until the game's first process and, when it is in `job`, every
// process of the job but `keeper` have ended, dispatching the thread's
// messages meanwhile. The job is looked at every 50 ms, or sooner when
// messages come: a completion port would tell at once, but a job taken over
// from an earlier launch cannot be given one again. False when nothing
// could tell the end: the handle cannot be waited on (under Wine, a host
// program started in the game's place) and there is no job.
bool WaitForGame(HANDLE process, HANDLE job, HANDLE keeper) {
    std::optional<WPARAM> quit;
    DWORD waited = 0;
    while ((waited = MsgWaitForMultipleObjectsEx(1, &process, INFINITE, QS_ALLINPUT,
                                                 MWMO_INPUTAVAILABLE)) == WAIT_OBJECT_0 + 1)
        DispatchMessages(quit);
    while (job && GameProcessCount(job, keeper) > 0) {
        MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        DispatchMessages(quit);
    }
    // The quit is the caller's to see, after the wait.
    if (quit) PostQuitMessage(static_cast<int>(*quit));
    return waited == WAIT_OBJECT_0 || job;
}

// How a program that was waited for ended: a failure status soon after its
// start (a missing DLL, a program its system cannot run) is no game that
// ran, and is told.
StartResult EndOf(HANDLE process) {
    DWORD status = 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetExitCodeProcess(process, &status) ||
        !GetProcessTimes(process, &created, &exited, &kernel, &user))
        return {};
    auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    constexpr std::uint64_t kTicksPerSecondHere = 10'000'000;
    const bool soon = ticks(exited) - ticks(created) < kEndedAtOnceSeconds * kTicksPerSecondHere;
    // The severity bits of an NTSTATUS error; Ctrl-C is the player's end.
    constexpr DWORD kStatusControlCExit = 0xC000013A;
    const bool failure = (status & 0xC0000000u) == 0xC0000000u && status != kStatusControlCExit;
    if (soon && failure) return {StartError::EndedAtOnce, status};
    return {};
}

bool UnderWine() {
    static const bool wine =
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// True when the file a path names really is elsewhere: a link.
bool FinalPathIsElsewhere(const std::filesystem::path& file) {
    const std::wstring folder = FinalPathOf(file.parent_path());
    const std::wstring final = FinalPathOf(file);
    const std::wstring expected = folder + L"\\" + file.filename().native();
    return !folder.empty() && !final.empty() &&
           CompareStringOrdinal(final.c_str(), static_cast<int>(final.size()), expected.c_str(),
                                static_cast<int>(expected.size()), TRUE) != CSTR_EQUAL;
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

std::wstring ToWide(std::string_view utf8) { return MultiToWide(CP_UTF8, 0, utf8); }

std::string ToUtf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::filesystem::path LongPath(const std::filesystem::path& path) {
    constexpr std::size_t kLongFrom = 160;
    const std::wstring& text = path.native();
    if (text.size() < kLongFrom || text.starts_with(LR"(\\?\)")) return path;
    std::error_code ec;
    std::wstring full =
        std::filesystem::absolute(path, ec).lexically_normal().make_preferred().native();
    if (ec) return path;
    if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
    return LR"(\\?\)" + full;
}

std::filesystem::path ExactPath(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (text.starts_with(LR"(\\?\)")) return path;
    std::error_code ec;
    // absolute() would drop the trailing periods and blanks of the last
    // name, so the folder is made absolute and the name joined as it is.
    std::wstring name = path.filename().native();
    std::wstring folder = std::filesystem::absolute(path.parent_path(), ec)
                              .lexically_normal()
                              .make_preferred()
                              .native();
    if (ec || name.empty()) return path;
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    if (folder.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + folder.substr(2) + name;
    return LR"(\\?\)" + folder + name;
}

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

std::filesystem::path ProgramFolder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::filesystem::current_path();
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return LongPath(std::filesystem::path(buffer).parent_path());
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
    // No access asked for: the identity is there even for what cannot be read.
    ScopedHandle file(CreateFileW(path.c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool IsLink(const std::filesystem::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // The tag as ListFolder reads it: tag 0 is how Wine shows a host link.
    WIN32_FIND_DATAW data{};
    ScopedFind find(FindFirstFileW(path.c_str(), &data));
    if (!find) return true;
    return data.dwReserved0 == 0 || IsReparseTagNameSurrogate(data.dwReserved0);
}

bool LeadsElsewhere(const std::filesystem::path& path) {
    return IsLink(path) || (UnderWine() && FinalPathIsElsewhere(path));
}

bool ListingsCountNames() { return false; }
bool ListingsShowEveryLink() { return !UnderWine(); }

std::vector<std::optional<LinkFacts>> LinksOf(const std::filesystem::path& folder,
                                              const std::vector<std::string>& files) {
    std::vector<std::optional<LinkFacts>> facts;
    if (files.empty()) return facts;
    // The folder's own final path once, as a Links listing takes it.
    const std::wstring folderFinal = FinalPathOf(folder);
    for (const auto& file : files) {
        bool leadsElsewhere = false;
        const std::wstring name = ToWide(file);
        const std::uint32_t names =
            LinkCountOf(ExactPath(folder / name), folderFinal, name, leadsElsewhere);
        if (names == 0)
            facts.emplace_back();
        else
            facts.push_back(LinkFacts{names, leadsElsewhere});
    }
    return facts;
}

namespace {

// The lock file's bytes: kel's own, and that of the keeper of its game.
constexpr DWORD kKelByte = 0;
constexpr DWORD kKeeperByte = 1;

bool LockByte(HANDLE file, DWORD offset) {
    OVERLAPPED range{};
    range.Offset = offset;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range) !=
           0;
}

// Opens the lock file and locks its first byte once neither byte is locked:
// the keeper of a game whose kel has gone holds the second. The native
// build locks both. Empty, with the last error set (ERROR_LOCK_VIOLATION
// when another launch holds it), when that fails.
ScopedHandle LockFirstByte(const std::filesystem::path& file) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        ScopedHandle handle(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!handle) {
            // A file on its way out cannot be opened until its last handle
            // has closed.
            if (GetLastError() != ERROR_ACCESS_DENIED) return {};
            Sleep(20);
            continue;
        }
        if (!LockByte(handle.get(), kKelByte)) {
            if (GetLastError() != ERROR_LOCK_VIOLATION) return {};
            SetLastError(ERROR_LOCK_VIOLATION);
            return {};
        }
        // Only a kel holding the first byte starts a keeper, so the second
        // stays free once looked at.
        if (!LockByte(handle.get(), kKeeperByte)) {
            SetLastError(ERROR_LOCK_VIOLATION);
            return {};
        }
        OVERLAPPED second{};
        second.Offset = kKeeperByte;
        UnlockFileEx(handle.get(), 0, 1, 0, &second);
        // A launch that was releasing may have removed the file between the
        // open and the lock; a lock on a removed file guards nothing.
        BY_HANDLE_FILE_INFORMATION info{};
        auto named = IdentityOf(file);
        if (GetFileInformationByHandle(handle.get(), &info) && named &&
            named->volume == info.dwVolumeSerialNumber &&
            named->file ==
                ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow))
            return handle;
    }
    SetLastError(ERROR_GEN_FAILURE);
    return {};
}

}  // namespace

std::wstring LaunchLockName(const std::filesystem::path& programFolder) {
    // The name says which folder it guards: by its identity, so that every
    // path to the folder gives the same name.
    std::wstring name = L"Local\\kel-launch-";
    if (auto identity = IdentityOf(programFolder)) {
        name += Hex(identity->volume) + L"-" + Hex(identity->file);
    } else {
        std::error_code ec;
        std::wstring full = std::filesystem::absolute(programFolder, ec).wstring();
        if (!full.empty()) CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
        std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (wchar_t c : full) hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
        name += L"path-" + Hex(hash);
    }
    return name;
}

LaunchLock LockLaunch(const std::filesystem::path& programFolder) {
    const std::wstring name = LaunchLockName(programFolder);
    LaunchLock lock;
    // The mutex is there while a kel holds the lock and goes with that kel.
    // Not every implementation clears the error when the object is new.
    SetLastError(ERROR_SUCCESS);
    ScopedHandle owner(CreateMutexW(nullptr, FALSE, (name + L"-owner").c_str()));
    if (!owner) return lock;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        lock.state = LockState::Busy;
        return lock;
    }
    // The job is there while a game started under the lock runs, even when
    // its kel has gone. One without processes is free to take over: Wine
    // keeps a job that has had processes until its server ends.
    SetLastError(ERROR_SUCCESS);
    ScopedHandle job(CreateJobObjectW(nullptr, name.c_str()));
    if (!job) return lock;
    if (GetLastError() == ERROR_ALREADY_EXISTS && JobHasProcesses(job.get())) {
        lock.state = LockState::Busy;
        return lock;
    }
    // The mutex and the job are seen only by the Wine server of one prefix;
    // a byte-range lock in the game folder is seen by every prefix and by
    // the native build (Wine keeps it as a lock of the host).
    const std::filesystem::path lockFile = programFolder / kLaunchLockFileName;
    ScopedHandle file = LockFirstByte(lockFile);
    if (!file) {
        lock.state = GetLastError() == ERROR_LOCK_VIOLATION ? LockState::Busy : LockState::Failed;
        return lock;
    }
    lock.state = LockState::Held;
    lock.handle = reinterpret_cast<std::intptr_t>(job.release());
    lock.owner = reinterpret_cast<std::intptr_t>(owner.release());
    lock.file = lockFile;
    lock.fileHandle = reinterpret_cast<std::intptr_t>(file.release());
    return lock;
}

void ReleaseLaunchLock(LaunchLock& lock) {
    if (lock.fileHandle != -1) {
        // Removed while still locked (it goes with the handle), so that
        // whoever opened it meanwhile finds it gone once locked and starts
        // over with a fresh file.
        FILE_DISPOSITION_INFO gone{TRUE};
        SetFileInformationByHandle(AsHandle(lock.fileHandle), FileDispositionInfo, &gone,
                                   sizeof gone);
        CloseHandle(AsHandle(lock.fileHandle));
    }
    if (lock.handle != -1) CloseHandle(AsHandle(lock.handle));
    if (lock.owner != -1) CloseHandle(AsHandle(lock.owner));
    lock.handle = -1;
    lock.owner = -1;
    lock.fileHandle = -1;
    lock.state = LockState::Failed;
    lock.file.clear();
}

namespace {

// The keeper's handles, passed in its environment: the job, the lock file,
// the event it sets once it holds its byte, and kel.
constexpr wchar_t kKeeperVariable[] = L"KEL_KEEPER";
constexpr std::size_t kKeeperHandles = 4;
// Set once the program's entry point has asked: it answers as a keeper.
bool canKeep = false;

ScopedHandle InheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return {};
    return ScopedHandle(copy);
}

std::wstring HandleText(HANDLE handle) {
    return Hex(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle)));
}

// The keeper of a launch's lock: this program again, hidden, in the game's
// job. The lock of a process goes with it; the keeper's lasts as long as the
// game's job, also after kel is killed, and every prefix and the native
// build see it. Started before the game, so that no moment of the game goes
// unguarded (and a kel killed while its game waits to be resumed is not
// left as a game that never runs and holds the lock for good).
class Keeper {
public:
    // Empty when it could not start or lock its byte: then the lock goes
    // with kel, as it would without one.
    static Keeper Start(HANDLE job, HANDLE file);
    Keeper() = default;
    Keeper(Keeper&&) = default;
    Keeper& operator=(Keeper&&) = delete;
    // One that has no game to keep ends with the start that failed.
    ~Keeper() {
        if (process_ && !keeping_) TerminateProcess(process_.get(), 0);
    }
    // The game is in the job: from now on the keeper ends with it.
    void Keep() { keeping_ = true; }
    // Once the game has ended: the keeper sees it within its next look, and
    // is gone (its handle on the lock file closed) before kel lets go.
    void WaitUntilEnded() const {
        constexpr DWORD kKeeperEndMs = 2000;
        if (process_ && keeping_) WaitForSingleObject(process_.get(), kKeeperEndMs);
    }
    HANDLE process() const { return process_.get(); }

private:
    explicit Keeper(ScopedHandle process) : process_(std::move(process)) {}
    ScopedHandle process_;
    bool keeping_ = false;
};

Keeper Keeper::Start(HANDLE job, HANDLE file) {
    if (!canKeep) return {};
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    ScopedHandle ready(CreateEventW(&inherited, TRUE, FALSE, nullptr));
    ScopedHandle jobCopy = InheritableCopy(job), fileCopy = InheritableCopy(file);
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                    SYNCHRONIZE, TRUE, 0);
    ScopedHandle kel(self);
    if (!ready || !jobCopy || !fileCopy || !kel) return {};
    std::wstring program(32768, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
    std::wstring commandLine = L"\"" + program + L"\"";
    HANDLE inheritedHandles[kKeeperHandles] = {jobCopy.get(), fileCopy.get(), ready.get(),
                                               kel.get()};
    std::wstring handles;
    for (HANDLE h : inheritedHandles) handles += (handles.empty() ? L"" : L",") + HandleText(h);
    // It inherits these and nothing else of kel's (not the pipe of a
    // terminal's output, which would stay open as long as the game runs).
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBuffer(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) return {};
    struct ListOwner {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListOwner() { DeleteProcThreadAttributeList(list); }
    } listOwner{list};
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inheritedHandles,
                                   sizeof inheritedHandles, nullptr, nullptr))
        return {};
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.lpAttributeList = list;
    PROCESS_INFORMATION info{};
    // kel's command line is the set's name and nothing else; the keeper is
    // told by its environment, which only it gets.
    SetEnvironmentVariableW(kKeeperVariable, handles.c_str());
    const bool started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                        nullptr, &startup.StartupInfo, &info);
    SetEnvironmentVariableW(kKeeperVariable, nullptr);
    if (!started) return {};
    Keeper keeper{ScopedHandle(info.hProcess)};
    ScopedHandle thread(info.hThread);
    if (!AssignProcessToJobObject(job, keeper.process())) return {};
    ResumeThread(thread.get());
    HANDLE waits[] = {ready.get(), keeper.process()};
    constexpr DWORD kKeeperStartMs = 10000;
    if (WaitForMultipleObjects(2, waits, FALSE, kKeeperStartMs) != WAIT_OBJECT_0) return {};
    return keeper;
}

HANDLE HandleOfText(std::wstring_view text) {
    std::uint64_t value = 0;
    for (wchar_t c : text) {
        const int digit = c >= L'0' && c <= L'9'   ? c - L'0'
                          : c >= L'a' && c <= L'f' ? c - L'a' + 10
                                                   : -1;
        if (digit < 0) return nullptr;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

}  // namespace

std::optional<int> KeepLaunchIfAsked() {
    std::wstring text(128, L'\0');
    const DWORD n =
        GetEnvironmentVariableW(kKeeperVariable, text.data(), static_cast<DWORD>(text.size()));
    if (n == 0) {
        canKeep = true;
        return std::nullopt;
    }
    // Asked, but not as Keeper::Start asks: this is no launch to run either.
    if (n >= text.size()) return 1;
    text.resize(n);
    ScopedHandle handles[kKeeperHandles];
    std::size_t from = 0;
    for (auto& handle : handles) {
        const std::size_t comma = std::min(text.find(L',', from), text.size());
        handle.reset(HandleOfText(std::wstring_view(text).substr(from, comma - from)));
        if (!handle) return 1;
        from = comma + 1;
    }
    auto& [job, file, ready, kel] = handles;
    // kel has just looked at the byte and holds the first: it comes free at
    // once, unless a keeper of a kel killed meanwhile still lets go.
    bool locked = false;
    for (int attempt = 0; attempt < 100 && !(locked = LockByte(file.get(), kKeeperByte)); ++attempt)
        Sleep(20);
    if (!locked) return 1;
    SetEvent(ready.get());
    ready.reset();
    // The game comes into the job once kel has seen this keeper ready; until
    // then, or until kel has gone without one, there is nothing to keep.
    while (JobProcessCount(job.get()) <= 1 && WaitForSingleObject(kel.get(), 10) == WAIT_TIMEOUT) {
    }
    // Until the game has ended: then the job holds this keeper alone. Looked
    // at often, as a launch that comes just after the game finds the lock
    // held as long as this keeper lasts.
    while (JobProcessCount(job.get()) > 1) Sleep(10);
    return 0;
}

bool StartsHostPrograms() { return UnderWine(); }

bool Lacks32BitPrograms() {
    static const bool lacks = [] {
        if (!UnderWine()) return false;
        wchar_t folder[MAX_PATH] = {};
        const UINT n = GetSystemWow64DirectoryW(folder, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return false;  // a 32-bit kel: it runs them
        const std::wstring kernel = std::wstring(folder, n) + L"\\kernel32.dll";
        return GetFileAttributesW(kernel.c_str()) == INVALID_FILE_ATTRIBUTES;
    }();
    return lacks;
}

StartResult StartAndWait(const std::filesystem::path& program,
                         const std::filesystem::path& workingFolder, const LaunchLock& lock,
                         std::string_view arguments) {
    std::wstring application = ShortForm(program);
    std::wstring commandLine = L"\"" + application + L"\"";
    if (!arguments.empty()) commandLine += L" " + ToWide(arguments);
    std::wstring folder = workingFolder.empty() ? std::wstring() : ShortForm(workingFolder);

    // A job tells when the game and everything it started have ended, so a
    // loader that exits at once does not end the wait. A held launch lock
    // has its job already.
    const bool held = lock.state == LockState::Held;
    ScopedHandle ownJob;
    if (!held) ownJob.reset(CreateJobObjectW(nullptr, nullptr));
    HANDLE job = held ? AsHandle(lock.handle) : ownJob.get();
    Keeper keeper = held && job ? Keeper::Start(job, AsHandle(lock.fileHandle)) : Keeper();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION info{};
    DWORD flags = job ? CREATE_SUSPENDED : 0;
    // A program that was just written (a patcher's fresh copy, a scanner
    // still reading it) can fail to start for a moment, and so does one
    // under a loaded Wine; a few more tries tell that from a program that
    // cannot run. What cannot change by waiting is told at once.
    for (int attempt = 0;; ++attempt) {
        if (CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags,
                           nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info))
            break;
        StartResult failed = StartFailed(GetLastError());
        const DWORD attributes = GetFileAttributesW(application.c_str());
        const bool isFile =
            attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        // "Not found" names the program; the true cause may be another.
        if (failed.error == StartError::NotFound || failed.error == StartError::Other) {
            if (application.size() >= MAX_PATH || folder.size() >= MAX_PATH)
                failed.error = StartError::PathTooLong;
            else if (isFile && !folder.empty() &&
                     GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
                failed.error = StartError::WorkingFolderMissing;
        }
        if (attempt >= 4 || !isFile || failed.error == StartError::NotAProgram ||
            failed.error == StartError::NeedsElevation || failed.error == StartError::PathTooLong ||
            failed.error == StartError::WorkingFolderMissing)
            return failed;
        Sleep(200);
    }
    ScopedHandle process(info.hProcess);
    ScopedHandle thread(info.hThread);
    // Wine starts a host program in a Windows program's place and gives no
    // handle: nothing tells when it ends.
    if (!process) return {StartError::NotWaited, 0};

    bool inJob = job && AssignProcessToJobObject(job, process.get());
    if (inJob && held) {
        // Windows frees an object's name with its last handle, even while
        // processes run in the job; one handle in the game keeps the name
        // taken after kel has gone.
        HANDLE inGame = nullptr;
        DuplicateHandle(GetCurrentProcess(), job, process.get(), &inGame, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        keeper.Keep();
    }
    if (flags & CREATE_SUSPENDED) ResumeThread(thread.get());
    if (!WaitForGame(process.get(), inJob ? job : nullptr, inJob ? keeper.process() : nullptr))
        return {StartError::NotWaited, 0};
    keeper.WaitUntilEnded();
    return EndOf(process.get());
}

// Windows sends a GUI program none of these signals: nothing to defer.
DeferredSignals::DeferredSignals(std::string line) : line_(std::move(line)) {}
DeferredSignals::~DeferredSignals() = default;
int DeferredSignals::Received() const { return 0; }

std::optional<Shortcut> ReadShortcut(const std::filesystem::path& file) {
    // The shell's own reader, in an apartment of this thread for the call.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::optional<Shortcut> shortcut;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* persist = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
            std::wstring name = ShortForm(file);
            std::vector<wchar_t> text(32768, L'\0');
            const int size = static_cast<int>(text.size());
            // A target that is no file (a web address, a special folder) has
            // no path.
            if (SUCCEEDED(persist->Load(name.c_str(), STGM_READ)) &&
                link->GetPath(text.data(), size, nullptr, SLGP_RAWPATH) == S_OK && text[0]) {
                Shortcut s;
                // The raw path may hold %variables% of the environment.
                std::vector<wchar_t> expanded(32768, L'\0');
                DWORD n = ExpandEnvironmentStringsW(text.data(), expanded.data(),
                                                    static_cast<DWORD>(expanded.size()));
                s.target = (n > 0 && n <= expanded.size()) ? expanded.data() : text.data();
                text[0] = L'\0';
                if (SUCCEEDED(link->GetArguments(text.data(), size)))
                    s.arguments = ToUtf8(text.data());
                text[0] = L'\0';
                if (SUCCEEDED(link->GetWorkingDirectory(text.data(), size)) && text[0])
                    s.workingFolder = text.data();
                shortcut = std::move(s);
            }
            persist->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return shortcut;
}

std::optional<std::filesystem::path> CommandInterpreter() {
    std::wstring text(32768, L'\0');
    DWORD n = GetEnvironmentVariableW(L"ComSpec", text.data(), static_cast<DWORD>(text.size()));
    if (n > 0 && n < text.size()) return std::filesystem::path(text.substr(0, n));
    n = GetSystemDirectoryW(text.data(), static_cast<UINT>(text.size()));
    if (n > 0 && n < text.size()) return std::filesystem::path(text.substr(0, n)) / L"cmd.exe";
    return std::filesystem::path(L"cmd.exe");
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

std::string Cp932ToUtf8(std::string_view bytes) {
    // Without MB_ERR_INVALID_CHARS an invalid sequence becomes the code page's
    // default character and the rest still converts.
    return ToUtf8(MultiToWide(kCp932, 0, bytes));
}

std::optional<std::string> Utf8ToCp932(std::string_view text) {
    if (text.empty()) return std::string();
    std::wstring wide = MultiToWide(CP_UTF8, MB_ERR_INVALID_CHARS, text);
    if (wide.empty()) return std::nullopt;
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide.data(),
                                static_cast<int>(wide.size()), nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return std::nullopt;
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                        out.data(), n, nullptr, &usedDefault);
    if (usedDefault) return std::nullopt;
    return out;
}

namespace {

// Whether a reparse point is a link: Windows always names the reparse tag;
// Wine reports a host symbolic link as a reparse point with tag 0. Cloud
// placeholders and the like are real files and folders.
bool IsLinkEntry(DWORD attributes, DWORD reparseTag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT ||
            reparseTag == 0);
}

void SetAttributes(FolderEntry& e, DWORD attributes) {
    e.isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.isReadOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    e.isHidden = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

// One listing through the folder's own handle, which gives each entry's file
// number and change time at the cost of FindFirstFile; nullopt where the
// file system does not list so (then FindFirstFile does).
std::optional<std::vector<FolderEntry>> ListWithFileNumbers(const std::filesystem::path& folder) {
    ScopedHandle handle(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return std::nullopt;
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
    const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
    std::vector<FolderEntry> entries;
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;;
         kind = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(handle.get(), kind, buffer.data(), bytes)) {
            if (GetLastError() == ERROR_NO_MORE_FILES && !entries.empty()) return entries;
            return std::nullopt;
        }
        const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            FolderEntry e;
            e.name =
                ToUtf8(std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)));
            SetAttributes(e, info->FileAttributes);
            // For a reparse point the field of the extended attributes' size
            // holds its tag.
            e.isLink = IsLinkEntry(info->FileAttributes, info->EaSize);
            e.size = static_cast<std::uintmax_t>(info->EndOfFile.QuadPart);
            e.lastWrite = info->LastWriteTime.QuadPart;
            e.changeTime = info->ChangeTime.QuadPart;
            e.fileNumber = static_cast<std::uint64_t>(info->FileId.QuadPart);
            entries.push_back(std::move(e));
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
    }
}

}  // namespace

std::optional<std::vector<FolderEntry>> ListFolder(const std::filesystem::path& folder,
                                                   FolderDetail detail) {
    if (detail != FolderDetail::Kinds) {
        if (auto entries = ListWithFileNumbers(folder)) {
            if (detail == FolderDetail::Links) {
                const std::wstring folderFinal = FinalPathOf(folder);
                for (auto& e : *entries) {
                    if (e.isDirectory || e.isLink) continue;
                    bool leadsElsewhere = false;
                    const std::wstring name = ToWide(e.name);
                    e.linkCount =
                        LinkCountOf(ExactPath(folder / name), folderFinal, name, leadsElsewhere);
                    e.isLink = leadsElsewhere;
                }
            }
            return entries;
        }
    }
    std::wstring pattern = (folder / L"*").wstring();
    WIN32_FIND_DATAW data{};
    ScopedFind find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find) return std::nullopt;
    const std::wstring folderFinal =
        detail == FolderDetail::Links ? FinalPathOf(folder) : std::wstring();
    std::vector<FolderEntry> entries;
    do {
        FolderEntry e;
        // The whole fixed-size name field; the caller cuts it at the first NUL.
        e.name = ToUtf8(std::wstring_view(data.cFileName, MAX_PATH));
        SetAttributes(e, data.dwFileAttributes);
        e.isLink = IsLinkEntry(data.dwFileAttributes, data.dwReserved0);
        e.size = (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        e.lastWrite = Ticks(data.ftLastWriteTime);
        if (detail == FolderDetail::Links && !e.isDirectory && !e.isLink) {
            bool leadsElsewhere = false;
            e.linkCount = LinkCountOf(ExactPath(folder / std::wstring(data.cFileName)), folderFinal,
                                      data.cFileName, leadsElsewhere);
            e.isLink = leadsElsewhere;
        }
        entries.push_back(std::move(e));
    } while (FindNextFileW(find.get(), &data));
    return entries;
}

std::optional<FolderEntry> StatFile(const std::filesystem::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    FolderEntry e;
    e.name = ToUtf8(file.filename().wstring());
    e.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.isReadOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    e.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLink(file);
    e.size = (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    e.lastWrite = Ticks(data.ftLastWriteTime);
    // What a listing tells from the folder's handle, here from the file's.
    ScopedHandle handle(CreateFileW(file.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILE_BASIC_INFO basic{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle && GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &basic, sizeof basic) &&
        GetFileInformationByHandle(handle.get(), &info)) {
        e.changeTime = basic.ChangeTime.QuadPart;
        e.fileNumber = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    return e;
}

std::int64_t NowTicks() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return Ticks(now);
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

bool IsReadOnly(const std::filesystem::path& file) {
    DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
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

bool WriteFileDurably(const std::filesystem::path& file, std::string_view bytes) {
    ScopedHandle out;
    if (!RetryWhileShared([&] {
            out.reset(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
            return static_cast<bool>(out);
        }))
        return Track(false);
    bool written = true;
    for (std::size_t done = 0; written && done < bytes.size();) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD n = 0;
        written = WriteFile(out.get(), bytes.data() + done, chunk, &n, nullptr) && n == chunk;
        done += n;
    }
    written = written && FlushFileBuffers(out.get());
    written = CloseHandle(out.release()) && written;
    if (!written) {
        Track(false);
        DeleteFileW(file.c_str());
    }
    return written;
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

std::string UserLanguageName() {
    wchar_t name[9] = {};
    const LCID ui = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (!GetLocaleInfoW(ui, LOCALE_SISO639LANGNAME, name, static_cast<int>(std::size(name))))
        return {};
    return ToUtf8(name);
}

std::optional<std::string> EnvironmentVariable(std::string_view name) {
    const std::wstring wide = ToWide(name);
    std::wstring value(256, L'\0');
    DWORD n = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n >= value.size()) {
        value.resize(n);
        n = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    }
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    value.resize(n);
    return ToUtf8(value);
}

bool RunsUnderWine() { return UnderWine(); }

std::string NameKey(std::string_view name) {
    std::wstring wide = ToWide(name);
    if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return ToUtf8(wide);
}

}  // namespace WinDLL
