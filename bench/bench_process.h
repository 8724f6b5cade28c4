// Starting the reference commands (find, cat, rm, cp) and programs whose peak
// memory is measured.
#pragma once

#include <string>
#include <vector>

// Runs the program `argv[0]` (looked up in PATH) with its standard output sent
// to /dev/null and waits for it. Returns its exit status, or -1 when it could
// not be started or did not exit normally.
int RunQuietly(const std::vector<std::string>& argv);

struct PeakResult {
    int exitStatus = -1;
    long peakKiB = -1;  // largest resident size of the program and the children it waited for
};

// Runs the program like RunQuietly and reports its peak resident size.
PeakResult RunForPeak(const std::vector<std::string>& argv);

// This process's own peak resident size so far, in KiB.
long OwnPeakKiB();
