// Peak memory of one call or one program, as "idle=KIB peak=KIB":
//   peak_memory read-info FILE        ReadReplayInfo(FILE) in this process
//   peak_memory transfer SOURCE TARGET  TransferReplays in this process
//   peak_memory run IDLE-COMMAND -- COMMAND
//       both commands as child processes: idle is the first one's peak,
//       peak the second's (for kel: a run that stops at once, and a launch)
// Resident sizes come from getrusage, so pages the kernel caches for the
// file do not count; pages this process touches do.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "GetState.h"
#include "WinDLL.h"
#include "bench_process.h"
#include "mains.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: peak_memory read-info FILE\n"
                 "       peak_memory transfer SOURCE TARGET\n"
                 "       peak_memory run IDLE-COMMAND... -- COMMAND...\n");
    return 2;
}

int Report(long idle, long peak) {
    std::printf("idle=%ld peak=%ld\n", idle, peak);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string mode = argv[1];
    if (mode == "read-info" && argc == 3) {
        const long idle = OwnPeakKiB();
        const std::string details = ReadReplayInfo(WinDLL::Utf8Path(argv[2]));
        const long peak = OwnPeakKiB();
        std::fprintf(stderr, "details: %zu bytes\n", details.size());
        return Report(idle, peak);
    }
    if (mode == "transfer" && argc == 4) {
        const long idle = OwnPeakKiB();
        TransferResult r = TransferReplays(WinDLL::Utf8Path(argv[2]), WinDLL::Utf8Path(argv[3]));
        const long peak = OwnPeakKiB();
        std::fprintf(stderr, "copied %zu, skipped %zu, removed %zu, failed %zu\n", r.copied,
                     r.skipped, r.removed, r.failedNames.size());
        return Report(idle, peak);
    }
    if (mode == "run") {
        std::vector<std::string> idleCommand, command;
        bool second = false;
        for (int i = 2; i < argc; ++i) {
            if (!second && std::strcmp(argv[i], "--") == 0) {
                second = true;
                continue;
            }
            (second ? command : idleCommand).push_back(argv[i]);
        }
        if (idleCommand.empty() || command.empty()) return Usage();
        PeakResult idle = RunForPeak(idleCommand);
        PeakResult peak = RunForPeak(command);
        if (idle.peakKiB < 0 || peak.peakKiB < 0) {
            std::fprintf(stderr, "peak_memory: a command could not be run\n");
            return 1;
        }
        return Report(idle.peakKiB, peak.peakKiB);
    }
    return Usage();
}
