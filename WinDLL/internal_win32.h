// What several parts of the Win32 implementation of this layer share; for
// those files only. Wide (UTF-16) calls throughout, so names outside code
// page 932 work.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "ScopedWin.h"
#include "WinDLL.h"

namespace WinDLL {

inline std::wstring Hex(std::uint64_t value) {
    std::wstring digits;
    do {
        digits.insert(digits.begin(), L"0123456789abcdef"[value & 15]);
        value >>= 4;
    } while (value != 0);
    return digits;
}

inline HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// The path a handle's file has in the end, links followed; empty when
// unknown.
inline std::wstring FinalPathOf(HANDLE handle) {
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

inline std::wstring FinalPathOf(const std::filesystem::path& path) {
    ScopedHandle handle(CreateFileW(path.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle ? FinalPathOf(handle.get()) : std::wstring();
}

inline DWORD JobProcessCount(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    return QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                     sizeof accounting, nullptr)
               ? accounting.ActiveProcesses
               : 0;
}

inline bool JobHasProcesses(HANDLE job) { return JobProcessCount(job) > 0; }

inline bool UnderWine() {
    static const bool wine =
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// True when the file a path names really is elsewhere: a link.
inline bool FinalPathIsElsewhere(const std::filesystem::path& file) {
    const std::wstring folder = FinalPathOf(file.parent_path());
    const std::wstring final = FinalPathOf(file);
    const std::wstring expected = folder + L"\\" + file.filename().native();
    return !folder.empty() && !final.empty() &&
           CompareStringOrdinal(final.c_str(), static_cast<int>(final.size()), expected.c_str(),
                                static_cast<int>(expected.size()), TRUE) != CSTR_EQUAL;
}

// The lock file's bytes: kel's own, and that of the keeper of its game.
inline constexpr DWORD kKelByte = 0;
inline constexpr DWORD kKeeperByte = 1;

inline bool LockByte(HANDLE file, DWORD offset) {
    OVERLAPPED range{};
    range.Offset = offset;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range) !=
           0;
}

}  // namespace WinDLL
