/*
 * Runs a program with its output discarded, waits for it and returns its exit status and peak
 * memory. Both launchers share one spawn-and-wait routine; the calling process's own peak is read
 * separately.
 */
#include "bench_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace {

PeakResult Run(const std::vector<std::string>& argv) {
    PeakResult result;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return result;

    int status = 0;
    rusage usage{};
    // A signal can interrupt the wait, so EINTR tries again; other errors leave both results at
    // -1.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return result;
    }
    // A program killed by a signal keeps -1 here but still reports its peak.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    result.peakKiB = usage.ru_maxrss;  // KiB on Linux
    return result;
}

}  // namespace

int RunQuietly(const std::vector<std::string>& argv) { return Run(argv).exitStatus; }

PeakResult RunForPeak(const std::vector<std::string>& argv) { return Run(argv); }

long OwnPeakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
