// Starts a program the way a shortcut does, with an exact argument text, for
// the tests that drive the real executables.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class MessageBoxWatcher;

class ChildProcess {
public:
    // Windows: the command line is the quoted program path, then one blank and
    // `argumentText` exactly as given (nothing when it is empty), so quotes
    // and blanks reach the program untouched. POSIX: `argumentText` is the one
    // argument (none when empty). When `outputFile` is given, the program's
    // standard output and error output go there.
    ChildProcess(const std::filesystem::path& program, const std::string& argumentText,
                 const std::filesystem::path& outputFile = {});
    struct Options {
        // The program's standard output and error output go here when given.
        std::filesystem::path outputFile;
        // The program's working folder; the tests' own when empty.
        std::filesystem::path workingFolder;
        // Windows: answer the program's message boxes (see MessageTexts);
        // tests that read the boxes themselves turn this off.
        bool answerMessageBoxes;
        // POSIX: the program starts as an interactive shell starts a job:
        // leading a process group of its own (the one Ctrl-C reaches, see
        // Signal), every signal at its default and none blocked.
        bool asJob = false;
    };
    ChildProcess(const std::filesystem::path& program, const std::string& argumentText,
                 const Options& options);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the program if it still runs, so a hung test leaves nothing behind.
    ~ChildProcess();

    bool started() const { return started_; }
    // The process id (0 when it did not start).
    unsigned long id() const;
#ifdef _WIN32
    // The process handle, for waiting on it with other handles.
    void* handle() const { return process_; }
#endif
    // The exit code once the program has ended; nullopt while it still runs
    // after `timeout`.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // Whether the program shows a visible top-level window (Windows only).
    bool ShowsWindow() const;
    void Kill();
#ifndef _WIN32
    // Sends `signal` to the program, or with `group` to its process group.
    void Signal(int signal, bool group = false) const;
#endif
    // Windows: the program's message boxes ("Err") are answered with OK as
    // they come, so it never waits for a user; these are their texts, in
    // order. Empty elsewhere and when the boxes are not answered.
    std::vector<std::string> MessageTexts() const;

private:
    bool started_ = false;
    std::optional<int> exitCode_;
#ifdef _WIN32
    void* process_ = nullptr;
    unsigned long processId_ = 0;
    std::unique_ptr<MessageBoxWatcher> watcher_;
#else
    int pid_ = -1;
#endif
};

// Whether some process still runs the program file `program` (a keeper a
// launch left behind, say); the check is as good as a second apart.
bool ProgramRuns(const std::filesystem::path& program);

// The test program that holds the launch lock in a process of its own
// (support/lock_holder.cpp), built beside the tests.
std::filesystem::path LockHolderProgram();

// Sets (or with nullptr removes) a variable that the processes started next
// inherit.
void SetEnvironment(const char* name, const char* value);

// The launch lock of `programFolder` held by lock_holder in a process of its
// own, as a running launch holds it, until Release(). `scratch` takes the
// holder's signal files and its log.
class LaunchLockHeld {
public:
    LaunchLockHeld(const std::filesystem::path& programFolder,
                   const std::filesystem::path& scratch);
    // True once the holder has the lock.
    bool Held();
    // Lets the lock go; the holder's exit status (0: it held the lock throughout).
    int Release();
    // What the holder said.
    std::string Log() const;

private:
    std::filesystem::path release_, log_;
    std::unique_ptr<ChildProcess> holder_;
};

}  // namespace testsupport
