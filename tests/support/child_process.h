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
    // standard output goes there.
    ChildProcess(const std::filesystem::path& program, const std::string& argumentText,
                 const std::filesystem::path& outputFile = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the program if it still runs, so a hung test leaves nothing behind.
    ~ChildProcess();

    bool started() const { return started_; }
    // The exit code once the program has ended; nullopt while it still runs
    // after `timeout`.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // Whether the program shows a visible top-level window (Windows only).
    bool ShowsWindow() const;
    void Kill();
    // Windows: the program's message boxes ("Err") are answered with OK as
    // they come, so it never waits for a user; these are their texts, in
    // order. Empty elsewhere.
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

}  // namespace testsupport
