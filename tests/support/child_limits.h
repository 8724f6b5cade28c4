// A child process for a test step that must really fail: under a
// file-size limit (as a full disk cuts a copy), without privileges (so
// permissions bind even for root), or without threads. The limits must not
// bind the test runner itself. POSIX only.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "test_files.h"

namespace testsupport {

inline constexpr rlim_t kFileSizeLimit = 64 * 1024;
inline constexpr uid_t kNobody = 65534;

struct ChildLimits {
    bool cutLargeFiles = false;  // no file grows beyond kFileSizeLimit
    bool unprivileged = false;   // permissions bind, even for root
    // No thread can be started: the address space ends a little above what
    // the child uses, below a thread's stack.
    bool noThreads = false;
};

// The child's address space now, in bytes, from /proc/self/status.
inline rlim_t AddressSpaceInUse() {
    const std::string status = ReadFile("/proc/self/status");
    const auto at = status.find("VmSize:");
    if (at == std::string::npos) return 0;
    return static_cast<rlim_t>(std::stoull(status.substr(at + 7))) * 1024;
}

// Runs `work` in a child process and gives its exit status: 0 when `work`
// returned true, 1 when false, anything else when the child could not do it.
inline int InChild(const ChildLimits& limits, const std::function<bool()>& work) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (limits.cutLargeFiles) {
            // A write past the limit then fails with EFBIG, as one fails with
            // ENOSPC on a full disk, instead of ending the process.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{kFileSizeLimit, kFileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        }
        if (limits.noThreads) {
            const rlim_t inUse = AddressSpaceInUse();
            const rlimit limit{inUse + 4 * 1024 * 1024, inUse + 4 * 1024 * 1024};
            if (inUse == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
            // The limit must be what keeps threads from starting.
            std::thread probe;
            try {
                probe = std::thread([] {});
            } catch (const std::system_error&) {
            }
            if (probe.joinable()) {
                probe.join();
                _exit(6);
            }
        }
        if (limits.unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(4);
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
            _exit(5);
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Bytes that tell apart every offset, so a cut or mixed copy shows.
inline std::string LargeReplay(std::size_t size, char seed) {
    std::string bytes = "T8RP";
    for (std::size_t i = bytes.size(); i < size; ++i)
        bytes.push_back(static_cast<char>((i * 131 + static_cast<std::size_t>(seed)) % 251));
    return bytes;
}

}  // namespace testsupport
