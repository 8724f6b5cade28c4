// Win32: the launch lock, a named mutex and job and the bytes of the lock
// file.
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "ScopedWin.h"
#include "WinDLL.h"
#include "internal_win32.h"

namespace WinDLL {
namespace {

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

}  // namespace WinDLL
