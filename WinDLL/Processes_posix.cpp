// POSIX: starting the game through the keeper that waits for it and every
// process it leaves, the stop signals a launch defers, and the arguments of
// a command line.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>

#include "WinDLL.h"
#include "internal_posix.h"
#ifdef __linux__
#include <sys/prctl.h>
#endif

extern char** environ;

namespace WinDLL {
namespace {

// The keeper's exit code when the game could not be started.
constexpr int kNotStarted = 127;
constexpr int kReportNotStarted = 1;   // the keeper's report: the launcher did not start
constexpr int kReportEndedAtOnce = 2;  // it ended at once with a failure status

StartResult StartFailed(int error) {
    StartResult result{StartError::Other, static_cast<std::uint32_t>(error)};
    if (error == ENOENT || error == ENOTDIR) result.error = StartError::NotFound;
    if (error == ENOEXEC) result.error = StartError::NotAProgram;
    if (error == EACCES || error == EPERM) result.error = StartError::AccessDenied;
    return result;
}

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

std::string ReadShortcut(const std::filesystem::path&) { return {}; }

std::string ExpandEnvironment(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t close = text[i] == '%' ? text.find('%', i + 1) : text.npos;
        if (close == text.npos) {
            out += text[i++];
            continue;
        }
        const std::string name(text.substr(i + 1, close - i - 1));
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        out += value ? std::string_view(value) : text.substr(i, close - i + 1);
        i = close + 1;
    }
    return out;
}

std::optional<std::filesystem::path> CommandInterpreter() { return std::nullopt; }

}  // namespace WinDLL
