// POSIX implementation of the operating-system layer.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "WinDLL.h"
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

bool WriteAll(int fd, const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        ssize_t w = ::write(fd, data + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// fsync() and close(), both of which must succeed for the data to count as
// written.
bool SyncAndClose(Fd& file, bool sync) {
    bool synced = !sync || ::fsync(file.fd) == 0;
    int fd = std::exchange(file.fd, -1);
    return ::close(fd) == 0 && synced;
}

std::filesystem::path ParentOf(const std::filesystem::path& path) {
    auto parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

StartResult StartFailed(int error) {
    StartResult result{StartError::Other, static_cast<std::uint32_t>(error)};
    if (error == ENOENT || error == ENOTDIR) result.error = StartError::NotFound;
    if (error == ENOEXEC) result.error = StartError::NotAProgram;
    if (error == EACCES || error == EPERM) result.error = StartError::AccessDenied;
    return result;
}

FileFailure FailureOfErrno(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return FileFailure::DiskFull;
        case ENAMETOOLONG:
            return FileFailure::NameTooLong;
        case EACCES:
        case EPERM:
        case EROFS:
            return FileFailure::NoPermission;
        case EBUSY:
        case ETXTBSY:
            return FileFailure::InUse;
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
            return FileFailure::NotFound;
        case EISDIR:
            return FileFailure::FolderInTheWay;
        default:
            return FileFailure::Other;
    }
}

thread_local FileFailure lastFailure = FileFailure::None;

// Passes a call's result on; a failure is recorded with errno's reason.
bool Track(bool succeeded) {
    if (!succeeded) lastFailure = FailureOfErrno(errno);
    return succeeded;
}

}  // namespace

std::filesystem::path LongPath(const std::filesystem::path& path) { return path; }

std::filesystem::path ExactPath(const std::filesystem::path& path) { return path; }

FileFailure LastFailure() { return lastFailure; }

FileFailure FailureOf(const std::error_code& error) {
    return error ? FailureOfErrno(error.value()) : FileFailure::None;
}

std::filesystem::path ProgramFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

bool IsLink(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

LaunchLock LockLaunch(const std::filesystem::path& programFolder) {
    LaunchLock lock;
    const std::filesystem::path file = programFolder / ".kel-lock";
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Without O_CLOEXEC: the game inherits the descriptor, and with it the
        // lock, so the lock lasts as long as the game even if kel is killed.
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
        if (fd < 0) return lock;
        int locked;
        while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) lock.state = LockState::Busy;
            return lock;
        }
        // A launch that was releasing may have removed the file between our
        // open() and flock(); a lock on a removed file guards nothing.
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            lock.state = LockState::Held;
            lock.handle = fd;
            lock.file = file;
            return lock;
        }
        ::close(fd);
    }
    return lock;
}

void ReleaseLaunchLock(LaunchLock& lock) {
    if (lock.handle >= 0) {
        // Removed while still locked, so that whoever opened it meanwhile sees
        // it gone after its flock() and starts over with a fresh file.
        if (lock.state == LockState::Held && !lock.file.empty()) ::unlink(lock.file.c_str());
        ::close(static_cast<int>(lock.handle));
    }
    lock.handle = -1;
    lock.state = LockState::Failed;
    lock.file.clear();
}

StartResult StartAndWait(const std::filesystem::path& program,
                         const std::filesystem::path& workingFolder, const LaunchLock&,
                         std::string_view arguments) {
#ifdef __linux__
    // Become the reaper of our descendants so that a loader which starts the
    // real game and exits at once still leaves us something to wait for.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
    // A held lock needs nothing here: its descriptor is inherited.
    std::string file = program.string();
    std::vector<std::string> words = SplitArguments(arguments);
    std::vector<char*> argv{file.data()};
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (int error = ::posix_spawn_file_actions_init(&actions); error != 0)
        return StartFailed(error);
    pid_t pid = 0;
    int error = 0;
    if (!workingFolder.empty())
        error = ::posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    if (error == 0)
        error = ::posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return StartFailed(error);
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
    return {};
}

StartResult StartAndWait(const std::filesystem::path& program) {
    return StartAndWait(program, {}, LaunchLock{});
}

std::vector<std::string> SplitArguments(std::string_view arguments) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : arguments) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

std::optional<Shortcut> ReadShortcut(const std::filesystem::path&) { return std::nullopt; }

std::optional<std::filesystem::path> CommandInterpreter() { return std::nullopt; }

bool FolderRefusesWrites(const std::filesystem::path& folder) {
    auto refused = [] { return errno == EACCES || errno == EPERM || errno == EROFS; };
    int fd = -1;
#ifdef O_TMPFILE
    // A file without a name: a kel killed meanwhile leaves nothing behind.
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return refused();
#endif
    // A name the next launch clears away as a cut-off copy.
    const std::filesystem::path probe = folder / (".kel-part-probe-" + RandomToken());
    fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }
    return refused();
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
            // A symbolic link is a name of its own, whatever it leads to.
            e.linkCount = e.isLink ? 0 : static_cast<std::uint32_t>(st.st_nlink);
            e.isDirectory = S_ISDIR(st.st_mode);
            e.isReadOnly = ModeIsReadOnly(st.st_mode);
            e.size = static_cast<std::uintmax_t>(st.st_size);
            e.lastWrite = Ticks(st);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

std::optional<FolderEntry> StatFile(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    FolderEntry e;
    e.name = file.filename().string();
    e.isDirectory = S_ISDIR(st.st_mode);
    e.isReadOnly = ModeIsReadOnly(st.st_mode);
    e.size = static_cast<std::uintmax_t>(st.st_size);
    e.lastWrite = Ticks(st);
    return e;
}

bool IsReadOnly(const std::filesystem::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && ModeIsReadOnly(st.st_mode);
}

namespace {

bool CopyFileKeepTimeOnce(const std::filesystem::path& from, const std::filesystem::path& to,
                          WriteFlags flags) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return false;
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // A new file (the usual case: a temporary name) is made in one call; an
    // existing one is replaced only when it is writable.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.fd < 0 && errno == EEXIST) {
        if (IsReadOnly(to)) {
            errno = EACCES;
            return false;
        }
        // Never through a link into another folder.
        out.fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    }
    if (out.fd < 0) return false;
    if (!CopyBytes(in.fd, out.fd)) return false;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.fd, times) != 0) return false;
    ::fchmod(out.fd, (st.st_mode & 07777) | (flags.dropReadOnly ? S_IWUSR : 0));
    return SyncAndClose(out, flags.durable);
}

}  // namespace

bool CopyFileKeepTime(const std::filesystem::path& from, const std::filesystem::path& to,
                      WriteFlags flags) {
    return Track(CopyFileKeepTimeOnce(from, to, flags));
}

bool ReplaceFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to,
                           WriteFlags flags) {
    if (!flags.replaceReadOnly && IsReadOnlyEntry(to)) {
        lastFailure = FileFailure::NoPermission;
        return false;
    }
    if (flags.dropReadOnly && IsReadOnlyEntry(from)) {
        struct stat st {};
        if (::stat(from.c_str(), &st) != 0 || ::chmod(from.c_str(), st.st_mode | S_IWUSR) != 0)
            return Track(false);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return Track(false);
    return Track(!flags.durable || FlushFolder(ParentOf(to)));
}

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return Track(false);
    // A file system without RENAME_NOREPLACE: look first, then rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) errno = EEXIST;
    if (errno != ENOENT) return Track(false);
    return Track(::rename(from.c_str(), to.c_str()) == 0);
}

bool WriteFileDurably(const std::filesystem::path& file, std::string_view bytes) {
    Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (out.fd < 0) return Track(false);
    if (WriteAll(out.fd, bytes.data(), bytes.size()) && SyncAndClose(out, true)) return true;
    Track(false);
    ::unlink(file.c_str());
    return false;
}

bool FlushFolder(const std::filesystem::path& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.fd >= 0 && ::fsync(dir.fd) == 0;
}

bool RemoveFile(const std::filesystem::path& file) {
    if (IsReadOnlyEntry(file)) {
        lastFailure = FileFailure::NoPermission;
        return false;
    }
    return Track(::unlink(file.c_str()) == 0);
}

bool RemoveFileEvenReadOnly(const std::filesystem::path& file) {
    // unlink() asks only for a writable folder, not a writable file, and
    // takes one name: a link's target and a file's other names stay as they
    // are.
    return Track(::unlink(file.c_str()) == 0);
}

std::string RandomToken() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof bytes) {
        Fd urandom(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
        for (got = 0; urandom.fd >= 0 && got < sizeof bytes;) {
            ssize_t n = ::read(urandom.fd, bytes + got, sizeof bytes - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got < sizeof bytes) return {};
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

std::string UserLanguageName() {
    // The order in which the C library picks the locale of its messages; an
    // empty variable counts as unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

// Windows folds case in the names of files; ASCII letters fold the same way
// here, so that a name means the same files on every platform.
std::string NameKey(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

}  // namespace WinDLL
