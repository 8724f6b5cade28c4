// POSIX implementation of the operating-system layer.
#include "WinDLL.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#ifdef __linux__
#include <sys/prctl.h>
#endif

extern char** environ;

namespace WinDLL {
namespace {

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

struct Dir {
    DIR* dir;
    explicit Dir(DIR* d) : dir(d) {}
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    ~Dir() {
        if (dir) ::closedir(dir);
    }
};

struct Iconv {
    iconv_t cd;
    Iconv(const char* to, const char* from) : cd(::iconv_open(to, from)) {}
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    ~Iconv() {
        if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
    }
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

std::int64_t Ticks(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool ModeIsReadOnly(mode_t mode) { return (mode & S_IWUSR) == 0; }

// rename() and unlink() ask only for a writable folder, and root passes even
// that; Windows refuses a read-only file, so both look at the file itself.
bool IsReadOnlyEntry(const std::filesystem::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && ModeIsReadOnly(st.st_mode);
}

// Converts with iconv; on an invalid sequence appends `replacement`, skips one
// byte and goes on, unless `strict`, which gives up instead.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view in,
                                   std::string_view replacement, bool strict) {
    Iconv conv(to, from);
    if (!conv.ok()) return std::nullopt;
    std::string out;
    char buffer[4096];
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = ::iconv(conv.cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            if (strict) return std::nullopt;
            out.append(replacement);
            ++inPtr;
            --inLeft;
            ::iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

// The kernel copies the bytes itself where it can, as cp does, instead of
// passing them through this process; where it cannot, a buffer does.
bool CopyBytes(int in, int out) {
    bool inKernel = true;
    static thread_local std::vector<char> buffer(1 << 17);
    for (;;) {
        if (inKernel) {
            ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
            if (n > 0) continue;
            if (n == 0) return true;
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                return false;
            inKernel = false;  // the offsets stay where the kernel left them
        }
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

}  // namespace

std::filesystem::path LongPath(const std::filesystem::path& path) { return path; }

std::filesystem::path ProgramFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

bool StartAndWait(const std::filesystem::path& program) {
#ifdef __linux__
    // Become the reaper of our descendants so that a loader which starts the
    // real game and exits at once still leaves us something to wait for.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
    std::string file = program.string();
    char* argv[] = {file.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
#ifdef __linux__
    // Then every orphaned descendant that was re-parented to us.
    for (;;) {
        pid_t r = ::waitpid(-1, &status, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
    }
#endif
    return true;
}

std::string Cp932ToUtf8(std::string_view bytes) {
    auto text = Convert("UTF-8", "CP932", bytes, "\xEF\xBF\xBD", false);
    return text ? *text : std::string();
}

std::optional<std::string> Utf8ToCp932(std::string_view text) {
    return Convert("CP932", "UTF-8", text, "", true);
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
        if (detail == FolderDetail::Kinds && d->d_type != DT_UNKNOWN && d->d_type != DT_LNK) {
            e.isDirectory = d->d_type == DT_DIR;
            entries.push_back(std::move(e));
            continue;
        }
        struct stat st {};
        bool haveStat = ::fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (haveStat && S_ISLNK(st.st_mode)) {
            e.isLink = true;
            haveStat = ::fstatat(dfd, d->d_name, &st, 0) == 0;
        }
        if (haveStat) {
            e.isDirectory = S_ISDIR(st.st_mode);
            e.isReadOnly = ModeIsReadOnly(st.st_mode);
            e.size = static_cast<std::uintmax_t>(st.st_size);
            e.lastWrite = Ticks(st);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

bool IsReadOnly(const std::filesystem::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && ModeIsReadOnly(st.st_mode);
}

bool CopyFileKeepTime(const std::filesystem::path& from, const std::filesystem::path& to) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return false;
    struct stat st {};
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (IsReadOnly(to)) return false;
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.fd < 0) return false;
    if (!CopyBytes(in.fd, out.fd)) return false;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.fd, times) != 0) return false;
    ::fchmod(out.fd, st.st_mode & 07777);
    int fd = out.fd;
    out.fd = -1;
    return ::close(fd) == 0;
}

bool ReplaceFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (IsReadOnlyEntry(to)) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::filesystem::path& file) {
    if (IsReadOnlyEntry(file)) return false;
    return ::unlink(file.c_str()) == 0;
}

std::string NameKey(std::string_view name) { return std::string(name); }

}  // namespace WinDLL
