// POSIX: what a file is, without changing it: paths, identity, links,
// folder listings and their times.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <system_error>
#include <utility>

#include "WinDLL.h"
#include "internal_posix.h"

namespace WinDLL {
namespace {

// Answers questions about files through stat, lstat and directory reads, changing nothing on disk.
// ListFolder and StatFile both pass a link-following stat to FillFromStat, so a link's size and
// times are its target's, while lstat decides whether the name itself is a link. Times from
// either, like those of NowTicks, go through Ticks as nanoseconds since the Unix epoch and can be
// compared.
std::int64_t Ticks(const struct timespec& t) {
    // Widened before multiplying so the product is 64-bit: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
std::int64_t Ticks(const struct stat& st) { return Ticks(st.st_mtim); }

// What a listing and StatFile tell of a file from its stat.
void FillFromStat(FolderEntry& e, const struct stat& st) {
    e.isDirectory = S_ISDIR(st.st_mode);
    e.isSpecial = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
    e.isReadOnly = ModeIsReadOnly(st.st_mode);
    e.size = static_cast<std::uintmax_t>(st.st_size);
    e.lastWrite = Ticks(st);
    e.changeTime = Ticks(st.st_ctim);
    e.fileNumber = static_cast<std::uint64_t>(st.st_ino);
}

}  // namespace

std::filesystem::path LongPath(const std::filesystem::path& path) { return path; }

std::filesystem::path ExactPath(const std::filesystem::path& path) { return path; }

std::filesystem::path ProgramFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without a readable /proc the current folder stands in, and the path is empty if that fails
    // too.
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

// Follows links, so a link and its target have equal identities. The device is needed because
// inode numbers repeat across volumes.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

// A dangling link still counts, since lstat does not follow it; a missing path gives false.
bool IsLink(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool LeadsElsewhere(const std::filesystem::path& path) { return IsLink(path); }

bool ListingsCountNames() { return true; }
bool ListingsShowEveryLink() { return true; }

std::vector<std::optional<LinkFacts>> LinksOf(const std::filesystem::path& folder,
                                              const std::vector<std::string>& files) {
    std::vector<std::optional<LinkFacts>> facts;
    for (const auto& name : files) {
        struct stat st {};
        // A failed name still adds an empty entry, keeping results index-aligned with `files`.
        if (::lstat((folder / name).c_str(), &st) != 0)
            facts.emplace_back();
        else if (S_ISLNK(st.st_mode))
            facts.push_back(LinkFacts{0, true});
        else
            facts.push_back(LinkFacts{static_cast<std::uint32_t>(st.st_nlink), false});
    }
    return facts;
}

std::optional<std::vector<FolderEntry>> ListFolder(const std::filesystem::path& folder,
                                                   FolderDetail detail) {
    Dir dir(::opendir(folder.c_str()));
    if (!dir.dir) return std::nullopt;
    int dfd = ::dirfd(dir.dir);
    std::vector<FolderEntry> entries;
    while (dirent* d = ::readdir(dir.dir)) {
        FolderEntry e;
        e.name = d->d_name;
        e.isHidden = d->d_name[0] == '.';
        // The directory entry's type is enough here, so the stat is skipped and size, times and
        // link count stay unset. Unknown types need a stat, and links need one to learn whether
        // they lead to a folder.
        if (detail == FolderDetail::Kinds && d->d_type != DT_UNKNOWN && d->d_type != DT_LNK) {
            e.isDirectory = d->d_type == DT_DIR;
            entries.push_back(std::move(e));
            continue;
        }
        struct stat st {};
        bool haveStat = ::fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (haveStat && S_ISLNK(st.st_mode)) {
            e.isLink = true;
            // Fails for a dangling link, which is then listed with little more than its name and
            // isLink.
            haveStat = ::fstatat(dfd, d->d_name, &st, 0) == 0;
        }
        if (haveStat) {
            // A symbolic link is a name of its own, whatever it leads to.
            e.linkCount = e.isLink ? 0 : static_cast<std::uint32_t>(st.st_nlink);
            FillFromStat(e, st);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// A dangling link gives nullopt here, although ListFolder lists it.
std::optional<FolderEntry> StatFile(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    FolderEntry e;
    e.name = file.filename().string();
    FillFromStat(e, st);
    struct stat own {};
    e.isLink = ::lstat(file.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    return e;
}

std::int64_t NowTicks() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Ticks(now);
}

bool IsReadOnly(const std::filesystem::path& file) {
    struct stat st {};
    // Judged by the target's mode bits; a failed stat counts as not read-only.
    return ::stat(file.c_str(), &st) == 0 && ModeIsReadOnly(st.st_mode);
}

}  // namespace WinDLL
