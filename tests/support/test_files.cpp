/*
 * Provides the files, folders and links that the tests set up, and reads folders back as sorted
 * names or maps for comparison. Under Wine, links are made and removed by host programs started
 * through RunOnHost, and HostLinks remembers them so that TempDir can remove them before it
 * deletes its tree. Elsewhere the system's own calls do this work and that list stays empty. The
 * list has no lock, so links must be made and removed from one thread at a time.
 */
#include "test_files.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>

#include "CopyRecord.h"
#include "OwnFiles.h"
#include "WinDLL.h"

#ifdef _WIN32
#include <windows.h>

#include "ScopedWin.h"
#endif

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// The host links made under Wine that are still there.
std::vector<fs::path>& HostLinks() {
    static std::vector<fs::path> links;
    return links;
}

// A link, whether or not what it leads to is there.
[[maybe_unused]] bool Present(const fs::path& link) {
    // exists() follows the link and is false when the target is missing, so the link itself is
    // asked about too.
    std::error_code ec;
    return fs::exists(link, ec) || WinDLL::IsLink(link);
}

}  // namespace

TempDir::TempDir() {
    // Random, not the clock's: tests run in parallel processes, which can
    // start within one tick of each other.
    path_ = fs::temp_directory_path() / ("pindrel-test-" + WinDLL::RandomToken());
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    // Must come first: the host links are taken away one by one before the walks and remove_all
    // below go through the tree.
    RemoveLinksWithin(path_);
    std::error_code ec;
#ifdef _WIN32
    // A name ending in a period or a blank (a host file under Wine) is its
    // own file only in its "\\?\" form; remove_all would try its twin for
    // good.
    std::vector<fs::path> odd;
    // The names are only collected during the walk and removed after it, so the iterator never
    // loses an entry it stands on.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::wstring name = it->path().filename().wstring();
        if (!name.empty() && (name.back() == L'.' || name.back() == L' ') && name != L"." &&
            name != L"..")
            odd.push_back(it->path());
    }
    for (const auto& file : odd) WinDLL::RemoveFileEvenReadOnly(WinDLL::ExactPath(file));
    ec.clear();
#endif
    // Read-only files would stop the removal on Windows.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    // The error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

fs::path U8(const std::string& utf8) { return WinDLL::Utf8Path(utf8); }

bool WriteFile(const fs::path& path, const std::string& bytes) {
    // A bare file name has an empty parent, and there is no folder to make for it.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the state
    // returned below.
    out.close();
    return static_cast<bool>(out);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A read that fails part-way (a /proc file of a process that has just
    // ended fails with ESRCH) throws from the stream buffer: none is read.
    try {
        // A file that cannot be opened also gives an empty string, the same as an empty file.
        return std::string(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

std::vector<std::string> FileNames(const fs::path& folder) {
    std::vector<std::string> names;
    // With the error code a missing folder gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) names.push_back(WinDLL::PathUtf8(e.path().filename()));
    // Directory order is unspecified; sorting lets tests compare the list with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> FileNamesButRecord(const fs::path& folder) {
    auto names = FileNames(folder);
    std::erase(names, std::string(kCopyRecordFileName));
    return names;
}

void MakeReadOnly(const fs::path& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

void PutFiles(const fs::path& folder, const FileMap& files) {
    fs::create_directories(folder);
    for (const auto& [name, bytes] : files) WriteFile(folder / U8(name), bytes);
}

void CopyKeepingTime(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // copy_file without options fails when the target exists, so an old one goes first; a missing
    // one is no error.
    fs::remove(to, ec);
    fs::copy_file(from, to);
    // Both files get the source's time cut to whole seconds, 5.7 s becoming 5 s, so the two stay
    // equal even where a file system drops fractions. This changes the source's time as well.
    const fs::file_time_type time =
        std::chrono::floor<std::chrono::seconds>(fs::last_write_time(from));
    fs::last_write_time(from, time);
    fs::last_write_time(to, time);
}

// Leaves the set and the replay folder with the same names, bytes and times. Files already in
// either folder under other names stay.
void PutSwitchedIn(const fs::path& set, const fs::path& replay, const FileMap& files) {
    PutFiles(set, files);
    fs::create_directories(replay);
    for (const auto& [name, bytes] : files) CopyKeepingTime(set / U8(name), replay / U8(name));
}

FileMap FileContents(const fs::path& folder) {
    FileMap files;
    for (const auto& name : FileNames(folder)) files[name] = ReadFile(folder / U8(name));
    return files;
}

std::vector<std::string> RescueSetNames(const fs::path& gameFolder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(gameFolder, ec)) {
        std::string name = WinDLL::PathUtf8(e.path().filename());
        if (e.is_directory() && name.starts_with(kRescueSetPrefix)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Maps each path below the root, with forward slashes, to its bytes, or to "<folder>" for a
// folder. A file "a/b.rpy" gives two entries, "a" and "a/b.rpy", so an empty folder shows up too.
FileMap TreeContents(const fs::path& root) {
    FileMap tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        auto relative = it->path().lexically_relative(root).generic_u8string();
        tree[std::string(relative.begin(), relative.end())] =
            it->is_directory() ? "<folder>" : ReadFile(it->path());
    }
    return tree;
}

#ifdef _WIN32
bool UnderWine() {
    // Wine's ntdll exports this function and that of Windows does not.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::optional<std::string> UnixPath(const fs::path& path) {
    using Convert = char* (*)(const wchar_t*);
    auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert) return std::nullopt;
    char* unix = convert(fs::absolute(path).c_str());
    if (!unix) return std::nullopt;
    std::string text(unix);
    // The string comes from the process heap and is the caller's to free, so it is copied first.
    HeapFree(GetProcessHeap(), 0, unix);
    return text;
}

// Starts the program without waiting for it; true means only that it started. Each argument is put
// in quotation marks with nothing escaped, so {"/bin/rm", "-f", "/tmp/x y"} keeps its blank, but
// an argument must not hold a quotation mark itself. The list must not be empty, as its first
// entry is the program.
bool StartHostProgram(const std::vector<std::string>& argv) {
    std::wstring command;
    for (const auto& a : argv)
        command += (command.empty() ? L"\"" : L" \"") + WinDLL::ToWide(a) + L"\"";
    const std::wstring program = WinDLL::ToWide(argv.front());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info))
        return false;
    // The program runs on by itself.
    const ScopedHandle thread(info.hThread), process(info.hProcess);
    return true;
}

// Success is judged by the effect and not by an exit code: `done` is asked up to 1000 times with
// 10 ms between, so about ten seconds at the least before it gives up. The last call decides the
// result.
bool RunOnHost(const std::vector<std::string>& argv, const std::function<bool()>& done) {
    if (!StartHostProgram(argv)) return false;
    for (int i = 0; i < 1000 && !done(); ++i) Sleep(10);
    return done();
}
#endif

bool MakeLink(const fs::path& target, const fs::path& link, bool toFolder) {
#ifdef _WIN32
    if (UnderWine()) {
        auto from = UnixPath(target);
        // The link does not exist yet, so its folder is converted and the name added to it.
        auto parent = UnixPath(link.parent_path());
        if (!from || !parent) return false;
        // Recorded before the command runs, so a link that appears only after the wait has ended
        // is still cleaned up.
        HostLinks().push_back(link);
        return RunOnHost(
            {"/bin/ln", "-s", *from, *parent + "/" + WinDLL::PathUtf8(link.filename())},
            [&] { return Present(link); });
    }
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // Windows keeps links to folders and links to files apart, so the kind must be given when the
    // link is made.
    if (toFolder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    CreateSymbolicLinkW(link.c_str(), target.c_str(), flags);
    // These are the attributes of the link itself, so a link whose target is missing counts as
    // made.
    return GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    std::error_code ec;
    if (toFolder)
        fs::create_directory_symlink(target, link, ec);
    else
        fs::create_symlink(target, link, ec);
    return !ec && fs::is_symlink(fs::symlink_status(link));
#endif
}

void RemoveLinksWithin(const fs::path& folder) {
    // RemoveLink erases from HostLinks, which would invalidate a loop over that list, so the
    // matches are copied out first.
    std::vector<fs::path> inside;
    for (const auto& link : HostLinks())
        if (link.native().starts_with(folder.native())) inside.push_back(link);
    for (const auto& link : inside) RemoveLink(link);
}

bool MakeFolderLink(const fs::path& target, const fs::path& link) {
    return MakeLink(target, link, true);
}

void RemoveLink(const fs::path& link) {
    auto& links = HostLinks();
    // `link` must not refer to an element of this list, since remove() shifts the elements while
    // it still compares with it.
    links.erase(std::remove(links.begin(), links.end(), link), links.end());
#ifdef _WIN32
    if (UnderWine()) {
        if (auto path = UnixPath(link))
            RunOnHost({"/bin/rm", "-f", *path}, [&] { return !Present(link); });
        return;
    }
#endif
    std::error_code ec;
    // Removes the link and leaves its target alone.
    fs::remove(link, ec);
}

#ifndef _WIN32
namespace {
// Outside every folder the program looks at.
fs::path Aside(const fs::path& file) {
    // The name depends only on the file's path, so the constructor and the destructor of
    // Unreadable find the same place without storing it.
    return fs::temp_directory_path() /
           ("pindrel-aside-" + std::to_string(std::hash<std::string>{}(file.string())));
}
}  // namespace
#endif

Unreadable::Unreadable(const fs::path& file) : file_(file) {
#ifdef _WIN32
    // Share mode 0 makes other attempts to open the file for reading or writing fail for as long
    // as this handle stays open.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    made_ = handle != INVALID_HANDLE_VALUE;
    if (made_) handle_ = handle;
#else
    std::error_code ec;
    // The file moves aside and a link to nowhere takes its name, so a listing still shows the name
    // while opening it fails. Should the rename fail, the file stays as it was and made_ is false.
    fs::rename(file, Aside(file), ec);
    if (!ec) fs::create_symlink(file.parent_path() / "nowhere" / "gone.rpy", file, ec);
    made_ = !ec;
#endif
}

Unreadable::~Unreadable() {
    // Nothing was put in the file's place, so there is nothing to undo.
    if (!made_) return;
#ifdef _WIN32
    CloseHandle(static_cast<HANDLE>(handle_));
#else
    std::error_code ec;
    // Takes away the link, not the file, which then returns to its own name.
    fs::remove(file_, ec);
    fs::rename(Aside(file_), file_, ec);
#endif
}

}  // namespace testsupport
