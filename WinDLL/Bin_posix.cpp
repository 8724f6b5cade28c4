// The freedesktop.org trash: the file is renamed into the trash's "files"
// folder once its ".trashinfo" in "info" is written, so a desktop's trash
// can put it back. A rename never crosses volumes: a file the trash of its
// volume cannot take stays where it is.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string>

#include "WinDLL.h"
#include "internal_posix.h"
#include "internal_trash.h"

namespace WinDLL {

namespace {

namespace fs = std::filesystem;

FileFailure FailureOfErrno(int error) {
    return FailureOf(std::error_code(error, std::generic_category()));
}

// The user's own trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
std::optional<fs::path> HomeTrash() {
    if (auto data = EnvironmentVariable("XDG_DATA_HOME"); data && data->starts_with('/'))
        return Utf8Path(*data) / "Trash";
    if (auto home = EnvironmentVariable("HOME"); home && home->starts_with('/'))
        return Utf8Path(*home) / ".local" / "share" / "Trash";
    return std::nullopt;
}

// The volume of a path that may not exist yet: that of its nearest parent
// that does.
std::optional<dev_t> VolumeOf(fs::path path) {
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return st.st_dev;
        if (!path.has_relative_path()) return std::nullopt;
        path = path.parent_path();
    }
}

// The top folder of the volume `file` is on.
fs::path VolumeTop(const fs::path& file, dev_t volume) {
    fs::path top = file.parent_path();
    while (top.has_relative_path()) {
        struct stat st {};
        if (::stat(top.parent_path().c_str(), &st) != 0 || st.st_dev != volume) break;
        top = top.parent_path();
    }
    return top;
}

// A folder of the user's own that is a folder, not a link to one.
bool OwnFolder(const fs::path& folder, bool create) {
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool MakeFolders(const fs::path& folder) {
    if (OwnFolder(folder, false)) return true;
    const fs::path parent = folder.parent_path();
    if (parent != folder && !fs::exists(parent)) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return false;
    }
    return OwnFolder(folder, true);
}

// The trash that takes files of `volume`: the user's own when it is on that
// volume, else the volume's ($top/.Trash/$uid when an administrator made a
// sticky .Trash there, else $top/.Trash-$uid).
std::optional<fs::path> TrashFor(const fs::path& file, dev_t volume) {
    if (auto home = HomeTrash()) {
        if (VolumeOf(*home) == volume) return home;
    }
    const fs::path top = VolumeTop(file, volume);
    const std::string uid = std::to_string(::getuid());
    struct stat shared {};
    const fs::path sharedTrash = top / ".Trash";
    if (::lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX))
        return sharedTrash / uid;
    return top / (".Trash-" + uid);
}

bool WriteAllTo(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Renames without replacing; a file system without RENAME_NOREPLACE is
// looked at first.
bool RenameInto(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::filesystem::path ShellPath(const std::filesystem::path& path) { return path; }

namespace {

BinResult MoveIntoBin(const std::filesystem::path& path) {
    BinResult result;
    const fs::path file = fs::absolute(path).lexically_normal();
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        result.cause = FailureOfErrno(errno);
        return result;
    }
    const auto trash = TrashFor(file, st.st_dev);
    if (!trash || !MakeFolders(*trash) || !OwnFolder(*trash / "files", true) ||
        !OwnFolder(*trash / "info", true) || VolumeOf(*trash / "files") != st.st_dev) {
        result.noBin = true;
        return result;
    }
    // The info file is made first and exclusively: it reserves the name in
    // "files" against another program trashing a file of the same name.
    const std::string base = PathUtf8(file.filename());
    const std::string info = TrashInfo(PathUtf8(file), std::time(nullptr));
    for (int n = 1; n < kTrashNameTries; ++n) {
        const std::string name = n == 1 ? base : base + "." + std::to_string(n);
        const fs::path infoFile = *trash / "info" / Utf8Path(name + ".trashinfo");
        Fd out(
            ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (out.fd < 0) {
            if (errno == EEXIST) continue;
            result.noBin = true;
            return result;
        }
        if (!WriteAllTo(out.fd, info) || ::fsync(out.fd) != 0) {
            result.cause = FailureOfErrno(errno);
            ::unlink(infoFile.c_str());
            return result;
        }
        const fs::path target = *trash / "files" / Utf8Path(name);
        if (RenameInto(file, target)) {
            result.inBin = true;
            return result;
        }
        const int error = errno;
        ::unlink(infoFile.c_str());
        if (error == EEXIST) continue;  // a name in "files" without its info
        if (error == EXDEV)
            result.noBin = true;
        else
            result.cause = FailureOfErrno(error);
        return result;
    }
    result.cause = FileFailure::Other;
    return result;
}

}  // namespace

BinResult MoveToBin(const std::filesystem::path& path) { return WithCause(MoveIntoBin(path)); }

}  // namespace WinDLL
