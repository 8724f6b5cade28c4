// Win32: what a file is, without changing it: long and exact paths,
// identity, links, folder listings and their times.
#include <windows.h>

#include <optional>
#include <utility>
#include <vector>

#include "ScopedWin.h"
#include "WinDLL.h"
#include "internal_win32.h"

namespace WinDLL {
namespace {

std::int64_t Ticks(const FILETIME& ft) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                     ft.dwLowDateTime);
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

}  // namespace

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

bool IsReadOnly(const std::filesystem::path& file) {
    DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

}  // namespace WinDLL
