// Win32 implementation of the operating-system layer: wide (UTF-16) calls
// throughout, so names outside code page 932 work.
#include "WinDLL.h"

#include <windows.h>

#include "ScopedWin.h"

namespace WinDLL {
namespace {

constexpr UINT kCp932 = 932;

std::int64_t Ticks(const FILETIME& ft) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                     ft.dwLowDateTime);
}

std::wstring MultiToWide(UINT codePage, DWORD flags, std::string_view in) {
    if (in.empty()) return {};
    int n = MultiByteToWideChar(codePage, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, in.data(), static_cast<int>(in.size()), out.data(), n);
    return out;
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
    std::wstring full = std::filesystem::absolute(path, ec).lexically_normal().make_preferred().native();
    if (ec) return path;
    if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
    return LR"(\\?\)" + full;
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

bool StartAndWait(const std::filesystem::path& program) {
    std::wstring application = program.wstring();
    // The "\\?\" form is for file access; a program that fits is started by
    // its ordinary path, which is what it sees as its own.
    if (application.starts_with(LR"(\\?\)") && application.size() - 4 < MAX_PATH &&
        !application.starts_with(LR"(\\?\UNC\)"))
        application = application.substr(4);
    std::wstring commandLine = L"\"" + application + L"\"";

    // A job with a completion port tells when the game and everything it
    // started have ended, so a loader that exits at once does not end the wait.
    ScopedHandle job(CreateJobObjectW(nullptr, nullptr));
    ScopedHandle port;
    if (job) {
        port.reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
        JOBOBJECT_ASSOCIATE_COMPLETION_PORT link{};
        link.CompletionKey = job.get();
        link.CompletionPort = port.get();
        if (!port || !SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation,
                                              &link, sizeof link))
            job.reset();
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION info{};
    DWORD flags = job ? CREATE_SUSPENDED : 0;
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags,
                        nullptr, nullptr, &startup, &info))
        return false;
    ScopedHandle process(info.hProcess);
    ScopedHandle thread(info.hThread);

    bool inJob = job && AssignProcessToJobObject(job.get(), process.get());
    if (flags & CREATE_SUSPENDED) ResumeThread(thread.get());
    if (inJob) {
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED overlapped = nullptr;
        while (GetQueuedCompletionStatus(port.get(), &message, &key, &overlapped, INFINITE)) {
            if (reinterpret_cast<HANDLE>(key) == job.get() &&
                message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO)
                break;
        }
    }
    WaitForSingleObject(process.get(), INFINITE);
    return true;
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

std::optional<std::vector<FolderEntry>> ListFolder(const std::filesystem::path& folder,
                                                   FolderDetail) {
    std::wstring pattern = (folder / L"*").wstring();
    WIN32_FIND_DATAW data{};
    ScopedFind find(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (!find) return std::nullopt;
    std::vector<FolderEntry> entries;
    do {
        FolderEntry e;
        // The whole fixed-size name field; the caller cuts it at the first NUL.
        e.name = ToUtf8(std::wstring_view(data.cFileName, MAX_PATH));
        e.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Windows always names the reparse tag; Wine reports a host symbolic
        // link as a reparse point with tag 0. Cloud placeholders and the
        // like are real folders.
        e.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                   (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                    data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT || data.dwReserved0 == 0);
        e.isReadOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        e.size = (static_cast<std::uintmax_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        e.lastWrite = Ticks(data.ftLastWriteTime);
        entries.push_back(std::move(e));
    } while (FindNextFileW(find.get(), &data));
    return entries;
}

bool IsReadOnly(const std::filesystem::path& file) {
    DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool CopyFileKeepTime(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (IsReadOnly(to)) return false;
    // CopyFileW carries the last-write time and the attributes over.
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

// Windows refuses both on a read-only file, but not every implementation of
// its API does (Wine replaces one), so the attribute is looked at first.
bool ReplaceFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (IsReadOnly(to)) return false;
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool RemoveFile(const std::filesystem::path& file) {
    if (IsReadOnly(file)) return false;
    return DeleteFileW(file.c_str()) != 0;
}

std::string NameKey(std::string_view name) {
    std::wstring wide = ToWide(name);
    if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return ToUtf8(wide);
}

}  // namespace WinDLL
