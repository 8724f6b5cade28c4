// POSIX implementation of the operating-system layer.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <sstream>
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

std::int64_t Ticks(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
std::int64_t Ticks(const struct stat& st) { return Ticks(st.st_mtim); }

// A regular file opened for reading, -1 (errno set) for anything else: a FIFO
// would block the open itself, so it is opened without waiting and looked
// at before any read; ENODEV stands for "not a file".
int OpenRegular(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        errno = error;
        return -1;
    }
    // Reads of a regular file never wait anyway; the flag goes for clarity.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool ModeIsReadOnly(mode_t mode) { return (mode & S_IWUSR) == 0; }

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

// The keeper's exit code when the game could not be started.
constexpr int kNotStarted = 127;
constexpr int kReportNotStarted = 1;   // the keeper's report: the launcher did not start
constexpr int kReportEndedAtOnce = 2;  // it ended at once with a failure status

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
        case ENODEV:
        case ENXIO:
            return FileFailure::NotAFile;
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

bool LeadsElsewhere(const std::filesystem::path& path) { return IsLink(path); }

bool ListingsCountNames() { return true; }
bool ListingsShowEveryLink() { return true; }

std::vector<std::optional<LinkFacts>> LinksOf(const std::filesystem::path& folder,
                                              const std::vector<std::string>& files) {
    std::vector<std::optional<LinkFacts>> facts;
    for (const auto& name : files) {
        struct stat st {};
        if (::lstat((folder / name).c_str(), &st) != 0)
            facts.emplace_back();
        else if (S_ISLNK(st.st_mode))
            facts.push_back(LinkFacts{0, true});
        else
            facts.push_back(LinkFacts{static_cast<std::uint32_t>(st.st_nlink), false});
    }
    return facts;
}

namespace {

// The lock is a write lock on the first two bytes of the lock file: kel.exe
// locks the first with LockFileEx and the keeper of its game the second,
// which Wine turns into record locks of the host, so that the two builds,
// and kel.exe from any Wine prefix, see one another's lock, and a game
// whose kel.exe was killed still holds it. An open-file-description lock
// belongs to the descriptor, not to the process, so that kel and the keeper
// of its game (see StartAndWait) hold it together.
bool LockFirstByte(int fd, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 2;
    for (;;) {
#ifdef F_OFD_SETLK
        int r = ::fcntl(fd, F_OFD_SETLK, &range);
#else
        int r = ::fcntl(fd, F_SETLK, &range);
        // A record lock belongs to the process; flock() also stops a second
        // launch from this process and passes on to a fork.
        if (r == 0 && type == F_WRLCK && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            range.l_type = F_UNLCK;
            ::fcntl(fd, F_SETLK, &range);
            errno = error;
            r = -1;
        }
#endif
        if (r == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool IsBusy(int error) { return error == EAGAIN || error == EACCES || error == EWOULDBLOCK; }

}  // namespace

LaunchLock LockLaunch(const std::filesystem::path& programFolder) {
    LaunchLock lock;
    const std::filesystem::path file = programFolder / kLaunchLockFileName;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Close-on-exec: the lock passes to no program kel starts (Wine's
        // server and services would keep it for good); the game's keeper, a
        // fork, holds it instead.
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return lock;
        // The keeper of a game that has just ended takes a moment to see it
        // and let go.
        bool locked = LockFirstByte(fd, F_WRLCK);
        int error = errno;
        for (int wait = 0; !locked && IsBusy(error) && wait < 15; ++wait) {
            struct timespec pause {
                0, 20 * 1000 * 1000
            };
            ::nanosleep(&pause, nullptr);
            locked = LockFirstByte(fd, F_WRLCK);
            error = errno;
        }
        if (!locked) {
            ::close(fd);
            if (IsBusy(error)) lock.state = LockState::Busy;
            return lock;
        }
        // A launch that was releasing may have removed the file between our
        // open() and the lock; a lock on a removed file guards nothing.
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
        // it gone once locked and starts over with a fresh file.
        if (lock.state == LockState::Held && !lock.file.empty()) ::unlink(lock.file.c_str());
        ::close(static_cast<int>(lock.handle));
    }
    lock.handle = -1;
    lock.state = LockState::Failed;
    lock.file.clear();
}

namespace {

#ifdef __linux__
// What Wine starts for a prefix and keeps running after the game: its
// server and its system services (the set a Linux game manager's process
// monitor leaves out too). They are not the game.
bool IsWineDaemon(std::string name) {
    auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name.starts_with("wineserver")) return true;  // also wineserver64
    for (const char* daemon : {"services.exe", "winedevice.exe", "plugplay.exe", "explorer.exe",
                               "svchost.exe", "rpcss.exe", "rundll32.exe", "wineconsole"})
        if (name == daemon) return true;
    return false;
}

std::string ReadSmallFile(const std::string& path) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    char buffer[4096];
    for (ssize_t n; file.fd >= 0 && (n = ::read(file.fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

struct ProcessEntry {
    pid_t pid = 0, parent = 0;
    bool zombie = false;
    std::string name;  // the kernel's short name
};

// What /proc/PID/stat tells of a process; nullopt when it is gone.
std::optional<ProcessEntry> ReadProcess(pid_t pid) {
    const std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
        return std::nullopt;
    ProcessEntry e;
    e.pid = pid;
    e.name = stat.substr(open + 1, close - open - 1);
    char state = 0;
    long parent = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %ld", &state, &parent) != 2) return std::nullopt;
    e.zombie = state == 'Z' || state == 'X';
    e.parent = static_cast<pid_t>(parent);
    return e;
}

// Whether the kernel keeps a list of each thread's children
// (/proc/PID/task/TID/children, which not every kernel is built with).
bool KeepsChildLists() {
    static const bool keeps = [] {
        const std::string self = std::to_string(::getpid());
        return ::access(("/proc/" + self + "/task/" + self + "/children").c_str(), R_OK) == 0;
    }();
    return keeps;
}

// The children of every thread of `pid`, from the kernel's lists.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::vector<pid_t> children;
    Dir dir(::opendir(tasks.c_str()));
    if (!dir.dir) return children;  // it has ended meanwhile
    while (dirent* d = ::readdir(dir.dir)) {
        if (d->d_name[0] < '0' || d->d_name[0] > '9') continue;
        std::istringstream list(ReadSmallFile(tasks + "/" + d->d_name + "/children"));
        for (long child = 0; list >> child;) children.push_back(static_cast<pid_t>(child));
    }
    return children;
}

// Every descendant of this process: down the kernel's lists of children
// where it keeps them, else from every process /proc shows, by parent.
// nullopt without /proc.
std::optional<std::vector<ProcessEntry>> Descendants() {
    const pid_t self = ::getpid();
    std::vector<ProcessEntry> found;
    std::set<pid_t> seen{self};
    if (KeepsChildLists()) {
        std::vector<pid_t> below{self};
        for (std::size_t i = 0; i < below.size(); ++i)
            for (pid_t child : ChildrenOf(below[i]))
                if (seen.insert(child).second) {
                    below.push_back(child);
                    if (auto e = ReadProcess(child)) found.push_back(std::move(*e));
                }
        return found;
    }
    Dir proc(::opendir("/proc"));
    if (!proc.dir) return std::nullopt;
    std::vector<ProcessEntry> all;
    while (dirent* d = ::readdir(proc.dir)) {
        if (d->d_name[0] < '0' || d->d_name[0] > '9') continue;
        if (auto e = ReadProcess(static_cast<pid_t>(std::atol(d->d_name)))) all.push_back(*e);
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& p : all)
            if (seen.count(p.parent) && seen.insert(p.pid).second) {
                found.push_back(p);
                grew = true;
            }
    }
    return found;
}

// Whether a descendant of this process that counts as the game still runs:
// any, whatever its session, that is not one of Wine's daemons. nullopt when
// the processes cannot be listed.
std::optional<bool> GameStillRuns() {
    auto below = Descendants();
    if (!below) return std::nullopt;
    for (const auto& p : *below) {
        if (p.zombie || IsWineDaemon(p.name)) continue;
        // The short name is cut at 15 bytes; a Windows program's path is
        // its first argument.
        std::string command = ReadSmallFile("/proc/" + std::to_string(p.pid) + "/cmdline");
        command = command.substr(0, command.find('\0'));
        if (!command.empty() && IsWineDaemon(command)) continue;
        return true;
    }
    return false;
}
#endif

// Reaps every child that has ended; the launcher's status is not needed.
// False once no child is left at all.
bool ReapEnded() {
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(-1, &status, WNOHANG)) > 0) {
    }
    return !(r < 0 && errno == ECHILD);
}

void Pause(long milliseconds) {
    struct timespec pause {
        0, milliseconds * 1000 * 1000
    };
    ::nanosleep(&pause, nullptr);
}

// The signals a terminal or a shutdown stops a program with: kel defers
// them while it launches, and the keeper ignores them, so that neither the
// lock nor the switch-out goes before the game does.
constexpr int kStopSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// What ends a program when the player asks it to: a stop signal, or kill.
bool IsStopSignal(int signal) {
    return signal == SIGKILL || signal == SIGPIPE ||
           std::find(std::begin(kStopSignals), std::end(kStopSignals), signal) !=
               std::end(kStopSignals);
}

sigset_t StopSignals() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int signal : kStopSignals) ::sigaddset(&set, signal);
    return set;
}

// The keeper of a launch: a fork of kel that starts the game and waits for
// it. It holds the lock kel holds (their descriptor is one), so the lock
// lasts while the game runs even if kel is killed, and nothing the game
// starts inherits it. It becomes the reaper of its descendants so that a
// loader which starts the real game and exits at once, a program that calls
// setsid and a game Wine starts in a session of its own all stay below it.
// It ignores the stop signals, which the game gets back at their defaults
// (a native game still ends on Ctrl-C), unless kel was started with one
// ignored (nohup): that one stays ignored for the game too.
// Why the launcher could not be started goes to `report` ({kReportNotStarted,
// errno}); once started, a launcher that ends at once with a failure
// status writes {kReportEndedAtOnce, status}; the keeper's end closes it.
[[noreturn]] void KeepGame(const std::string& file, const std::filesystem::path& workingFolder,
                           std::string_view arguments, int report) {
    sigset_t toDefault, none;
    ::sigemptyset(&toDefault);
    ::sigemptyset(&none);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) {
        struct sigaction before {};
        ::sigaction(signal, &ignore, &before);
        if (before.sa_handler != SIG_IGN) ::sigaddset(&toDefault, signal);
    }
    // StartAndWait blocked them for the fork; ignored, they can come now.
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
#ifdef __linux__
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
    std::string program = file;
    std::vector<std::string> words = SplitArguments(arguments);
    std::vector<char*> argv{program.data()};
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    auto tell = [&](int kind, int value) {
        const int record[2] = {kind, value};
        while (::write(report, record, sizeof record) < 0 && errno == EINTR) {
        }
    };
    auto notStarted = [&](int error) {
        tell(kReportNotStarted, error);
        ::_exit(kNotStarted);
    };
    posix_spawn_file_actions_t actions;
    if (int error = ::posix_spawn_file_actions_init(&actions); error != 0) notStarted(error);
    posix_spawnattr_t attributes;
    if (int error = ::posix_spawnattr_init(&attributes); error != 0) notStarted(error);
    pid_t pid = 0;
    int error = ::posix_spawnattr_setsigdefault(&attributes, &toDefault);
    if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0)
        error =
            ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (error == 0 && !workingFolder.empty())
        error = ::posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    if (error == 0)
        error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) notStarted(error);
    const auto started = std::chrono::steady_clock::now();
    // The launcher first, reaping whatever else ends meanwhile.
    for (int status = 0;;) {
        pid_t r = ::waitpid(-1, &status, 0);
        if (r == pid) {
            // A stop signal is the player's end of the game, not a failure.
            const bool stopped = WIFSIGNALED(status) && IsStopSignal(WTERMSIG(status));
            int code = WIFEXITED(status)                 ? WEXITSTATUS(status)
                       : WIFSIGNALED(status) && !stopped ? 128 + WTERMSIG(status)
                                                         : 0;
            // A shell tells a stop signal as 128 and its number.
            if (WIFEXITED(status) && code > 128 && IsStopSignal(code - 128)) code = 0;
            if (code != 0 && std::chrono::steady_clock::now() - started <
                                 std::chrono::seconds(kEndedAtOnceSeconds))
                tell(kReportEndedAtOnce, code);
            break;
        }
        if (r < 0 && errno != EINTR) break;
    }
    ::close(report);
#ifdef __linux__
    // Then what it left running, until only daemons are left. A process
    // whose parent ends while the tree is read can be missed on its way to
    // this keeper, so "none left" counts only when a second look agrees.
    for (int quiet = 0;;) {
        if (!ReapEnded()) ::_exit(0);
        auto running = GameStillRuns();
        if (!running) break;
        quiet = *running ? 0 : quiet + 1;
        if (quiet == 2) ::_exit(0);
        Pause(quiet == 0 ? 50 : 5);
    }
#endif
    // Without /proc: every descendant, as far as it is re-parented to us.
    for (int status = 0;;) {
        pid_t r = ::waitpid(-1, &status, 0);
        if (r < 0 && errno != EINTR) break;
    }
    ::_exit(0);
}

// ---- Deferred signals

volatile sig_atomic_t receivedSignal = 0;
// The line the first deferred signal writes, and the dispositions the scope
// put back when it ends.
const char* deferredLine = nullptr;
std::size_t deferredLineSize = 0;
struct sigaction savedStops[std::size(kStopSignals)], savedPipe;

void RecordSignal(int signal) {
    if (receivedSignal != 0) return;
    receivedSignal = signal;
    const int saved = errno;
    for (std::size_t done = 0; deferredLine && done < deferredLineSize;) {
        ssize_t w = ::write(STDERR_FILENO, deferredLine + done, deferredLineSize - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    errno = saved;
}

// A handler rather than SIG_IGN, so that the programs kel starts get the
// default back.
void IgnorePipe(int) {}

}  // namespace

DeferredSignals::DeferredSignals(std::string line) : line_(std::move(line)) {
    receivedSignal = 0;
    deferredLine = line_.data();
    deferredLineSize = line_.size();
    struct sigaction record {};
    record.sa_handler = RecordSignal;
    record.sa_flags = SA_RESTART;
    record.sa_mask = StopSignals();
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], nullptr, &savedStops[i]);
        if (savedStops[i].sa_handler != SIG_IGN) ::sigaction(kStopSignals[i], &record, nullptr);
    }
    struct sigaction pipe {};
    pipe.sa_handler = IgnorePipe;
    pipe.sa_flags = SA_RESTART;
    ::sigemptyset(&pipe.sa_mask);
    ::sigaction(SIGPIPE, nullptr, &savedPipe);
    if (savedPipe.sa_handler != SIG_IGN) ::sigaction(SIGPIPE, &pipe, nullptr);
}

DeferredSignals::~DeferredSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &savedStops[i], nullptr);
    ::sigaction(SIGPIPE, &savedPipe, nullptr);
    deferredLine = nullptr;
    deferredLineSize = 0;
}

int DeferredSignals::Received() const { return receivedSignal; }

StartResult StartAndWait(const std::filesystem::path& program,
                         const std::filesystem::path& workingFolder, const LaunchLock&,
                         std::string_view arguments) {
    // A held lock needs nothing here: the keeper's copy of the descriptor is
    // the same lock.
    const std::string file = program.string();
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return StartFailed(errno);
    std::fflush(nullptr);
    // Blocked over the fork: one that came before the keeper ignores them
    // would run kel's handler, or stop the keeper, in the keeper.
    const sigset_t stops = StopSignals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &stops, &before);
    pid_t keeper = ::fork();
    if (keeper == 0) {
        ::close(report[0]);
        KeepGame(file, workingFolder, arguments, report[1]);
    }
    const int forkError = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (keeper < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return StartFailed(forkError);
    }
    ::close(report[1]);
    // The keeper says why the start failed, or how the launcher ended, and
    // closes its end when it ends.
    int record[2] = {0, 0};
    ssize_t n;
    while ((n = ::read(report[0], record, sizeof record)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    int status = 0;
    while (::waitpid(keeper, &status, 0) < 0 && errno == EINTR) {
    }
    const bool told = n == static_cast<ssize_t>(sizeof record);
    if (told && record[0] == kReportNotStarted) return StartFailed(record[1]);
    // A keeper stopped by a signal may have started the game.
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotStarted && !told) return StartFailed(0);
    if (told && record[0] == kReportEndedAtOnce)
        return {StartError::EndedAtOnce, static_cast<std::uint32_t>(record[1])};
    return {};
}

std::optional<std::string> EnvironmentVariable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

bool RunsUnderWine() { return false; }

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
        e.isHidden = d->d_name[0] == '.';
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
            FillFromStat(e, st);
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

FileReader::FileReader(const std::filesystem::path& file) {
    const int fd = OpenRegular(file);
    if (fd < 0) lastFailure = FailureOfErrno(errno);
    handle_ = fd;
}

FileReader::~FileReader() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

std::int64_t FileReader::Read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool IsReadOnly(const std::filesystem::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && ModeIsReadOnly(st.st_mode);
}

namespace {

bool CopyFileKeepTimeOnce(const std::filesystem::path& from, const std::filesystem::path& to,
                          WriteFlags flags) {
    Fd in(OpenRegular(from));
    if (in.fd < 0) return false;
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return false;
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
