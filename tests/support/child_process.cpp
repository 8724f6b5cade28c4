/*
 * Starts a program for a test, waits for it, and kills it if the test ends first, with one version
 * of ChildProcess for Windows and one for POSIX. A failed start does not throw: started_ stays
 * false and the other methods then do nothing. Once exitCode_ is set the process is over, and
 * Wait, Kill and the destructor leave it alone. LaunchLockHeld builds on this to run a helper
 * beside the test program, which gets its orders through environment variables and is waited for
 * and let go through files.
 */
#include "child_process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "WinDLL.h"
#include "test_files.h"

#ifdef _WIN32
#include <windows.h>
// needs the types of windows.h above
#include <tlhelp32.h>

#include "ScopedWin.h"
#include "WinDLL.h"
#include "message_box_watcher.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace testsupport {

#ifdef _WIN32

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::string& argumentText,
                           const std::filesystem::path& outputFile)
    : ChildProcess(program, argumentText, Options{outputFile, {}, true}) {}

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::string& argumentText,
                           const Options& options) {
    const std::filesystem::path& outputFile = options.outputFile;
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    // The text is joined on as it stands, so here it may hold several arguments or need its own
    // quotes; the POSIX version passes it as a single argument.
    if (!argumentText.empty()) commandLine += L" " + WinDLL::ToWide(argumentText);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The child has its own copy once started; this one goes on return.
    ScopedHandle output;
    if (!outputFile.empty()) {
        // A child can use just those handles that are marked inheritable, and only if
        // CreateProcessW is told to pass them on, which is done below when there is an output
        // file.
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        output.reset(CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output.get();
        startup.hStdError = output.get();
    }
    PROCESS_INFORMATION info{};
    // Under load Wine now and then fails a start of a program just copied
    // into place; a few more tries tell that from a program that cannot run.
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
        if (attempt > 0) Sleep(200);
        // CreateProcessW may write into the command line, so it gets the string's own buffer. Five
        // failed tries cost four pauses, 0.8 s in all.
        started_ =
            CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                           static_cast<bool>(output), 0, nullptr,
                           options.workingFolder.empty() ? nullptr : options.workingFolder.c_str(),
                           &startup, &info) != 0;
    }
    if (!started_) return;
    const ScopedHandle thread(info.hThread);  // not needed
    // Kept open until the destructor: while a handle is open Windows does not give the process id
    // to another process, so the id stays good for finding windows.
    process_ = info.hProcess;
    processId_ = info.dwProcessId;
    if (options.answerMessageBoxes) watcher_ = std::make_unique<MessageBoxWatcher>(processId_);
}

unsigned long ChildProcess::id() const { return processId_; }

ChildProcess::~ChildProcess() {
    if (!started_) return;
    if (!exitCode_) Kill();
    // The watcher goes while the handle still holds the process id.
    watcher_.reset();
    CloseHandle(process_);
}

std::vector<std::string> ChildProcess::MessageTexts() const {
    return watcher_ ? watcher_->Texts() : std::vector<std::string>{};
}

// Empty means still running after the timeout, or not started. A known exit code is given again
// without asking the system.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (!started_ || exitCode_) return exitCode_;
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
    exitCode_ = static_cast<int>(code);
    return exitCode_;
}

namespace {
struct WindowSearch {
    DWORD processId;
    bool found;
};

BOOL CALLBACK FindVisibleWindow(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == search->processId && IsWindowVisible(hwnd)) {
        search->found = true;
        // Stops the enumeration. EnumWindows itself then returns FALSE as well, so the caller
        // reads `found` and not its result.
        return FALSE;
    }
    return TRUE;
}
}  // namespace

bool ChildProcess::ShowsWindow() const {
    if (!started_ || exitCode_) return false;
    WindowSearch search{processId_, false};
    EnumWindows(FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void ChildProcess::Kill() {
    if (!started_ || exitCode_) return;
    TerminateProcess(process_, 1);
    // TerminateProcess returns before the process is gone; after this wait its files are no longer
    // held open by it.
    WaitForSingleObject(process_, INFINITE);
    // Noted, not read: a program that ended by itself just before is reported as 1 too.
    exitCode_ = 1;
}

#else

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::string& argumentText,
                           const std::filesystem::path& outputFile)
    : ChildProcess(program, argumentText, Options{outputFile, {}, true}) {}

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::string& argumentText,
                           const Options& options) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.outputFile.empty()) {
        // The actions run in the child in the order they are added. A relative output path is thus
        // resolved in the test's folder, before the change of folder, but a relative program path
        // after it.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    std::string file = program.string();
    std::string argument = argumentText;
    std::vector<char*> argv{file.data()};
    if (!argument.empty()) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Gives the child its own process group, numbered as its pid, which Signal can then reach as a
    // whole. Ignored and blocked signals would pass through the start, so they are put back to
    // default and unblocked.
    if (options.asJob) {
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        // Without these flags the values set above have no effect.
        posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    pid_t pid = -1;
    started_ = posix_spawn(&pid, file.c_str(), &actions, &attributes, argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    pid_ = pid;
}

unsigned long ChildProcess::id() const { return started_ ? static_cast<unsigned long>(pid_) : 0; }

// Kill also reaps the child, so no zombie stays behind.
ChildProcess::~ChildProcess() {
    if (started_ && !exitCode_) Kill();
}

// Looks every 5 ms until the deadline; a timeout of 0 still looks once.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (!started_ || exitCode_) return exitCode_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A death by signal is reported as shells do it: SIGKILL, 9, gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        // The child can no longer be waited for, for example because something else has reaped it.
        // Without this the loop would run to the deadline and report it as running.
        if (r < 0 && errno != EINTR) {
            exitCode_ = -1;
            return exitCode_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ChildProcess::ShowsWindow() const { return false; }

std::vector<std::string> ChildProcess::MessageTexts() const { return {}; }

// A negative pid addresses the process group, which bears this number when the child was started
// with asJob. After the exit is collected the pid may belong to another process, so nothing is
// sent then.
void ChildProcess::Signal(int signal, bool group) const {
    if (started_ && !exitCode_) kill(group ? -pid_ : pid_, signal);
}

void ChildProcess::Kill() {
    if (!started_ || exitCode_) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // Waits again when a signal interrupts it. Until the child is reaped its pid cannot be reused,
    // so the kill above hits the right process.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exitCode_ = 128 + SIGKILL;
}

#endif

namespace {

bool ProgramRunsNow(const std::filesystem::path& program) {
    std::error_code ec;
#ifdef _WIN32
    ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (bool more = snapshot && Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        ScopedHandle process(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        std::wstring image(32768, L'\0');
        DWORD size = static_cast<DWORD>(image.size());
        // Processes that may not be opened, or have ended since the snapshot, are passed over.
        if (!process || !QueryFullProcessImageNameW(process.get(), 0, image.data(), &size))
            continue;
        image.resize(size);
        // Compares the files themselves, not the spelling of their paths.
        if (std::filesystem::equivalent(image, program, ec)) return true;
    }
#else
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        std::error_code gone;
        const auto exe = std::filesystem::read_symlink(e.path() / "exe", gone);
        // Entries that are not processes have no exe link, and some processes' links may not be
        // read; both set `gone` and are skipped.
        if (!gone && std::filesystem::equivalent(exe, program, gone)) return true;
    }
#endif
    return false;
}

}  // namespace

// One look that finds nothing is enough for false. True takes all 20 looks, about a second.
bool ProgramRuns(const std::filesystem::path& program) {
    // A process that has just ended may still be listed for a moment.
    for (int i = 0; i < 20; ++i) {
        if (!ProgramRunsNow(program)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The helper is expected in the folder of the running test program, whatever the current folder
// is.
std::filesystem::path LockHolderProgram() {
#ifdef _WIN32
    std::wstring own(32768, L'\0');
    own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
    return std::filesystem::path(own).parent_path() / "lock_holder.exe";
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "lock_holder";
#endif
}

// A null value removes the variable. The change is to the test's own environment, which children
// started later inherit.
void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    SetEnvironmentVariableW(WinDLL::ToWide(name).c_str(),
                            value ? WinDLL::ToWide(value).c_str() : nullptr);
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

LaunchLockHeld::LaunchLockHeld(const std::filesystem::path& programFolder,
                               const std::filesystem::path& scratch)
    : release_(scratch / "release"), log_(scratch / "holder.log") {
    // The helper takes its orders from the environment it is started with, so these must be set
    // before the start.
    SetEnvironment("KEL_TEST_LOCK_FOLDER", WinDLL::PathUtf8(programFolder).c_str());
    SetEnvironment("KEL_TEST_LOCK_EXPECT", "held");
    SetEnvironment("KEL_TEST_LOCK_KEEP_UNTIL", WinDLL::PathUtf8(release_).c_str());
    holder_ = std::make_unique<ChildProcess>(LockHolderProgram(), "state", log_);
    // The helper has its copy by now; left in place, the variables would reach the test's later
    // children.
    for (const char* name :
         {"KEL_TEST_LOCK_FOLDER", "KEL_TEST_LOCK_EXPECT", "KEL_TEST_LOCK_KEEP_UNTIL"})
        SetEnvironment(name, nullptr);
}

bool LaunchLockHeld::Held() {
    if (!holder_->started()) return false;
    // += adds to the name, giving "release.held" beside the release file, where /= would make a
    // path below it.
    const std::filesystem::path held = std::filesystem::path(release_) += ".held";
    // 400 looks 50 ms apart: gives up after about 20 s.
    for (int i = 0; i < 400; ++i) {
        if (std::filesystem::exists(held)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Writing the release file lets the helper end; its exit code is the result. -1 stands for a file
// that could not be written as well as for a helper that did not start or did not end within 20 s.
int LaunchLockHeld::Release() {
    if (!WriteFile(release_, "")) return -1;
    return holder_->Wait(std::chrono::seconds(20)).value_or(-1);
}

std::string LaunchLockHeld::Log() const { return ReadFile(log_); }

}  // namespace testsupport
