// The game folder of the launch tests: launch_test.cpp (start-up and the
// switch), launch_when_refused_test.cpp (refusals and the lock),
// launch_with_own_replays_test.cpp (rescues) and
// launch_with_unusual_files_test.cpp (links, long paths and names).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "mains.h"
#include "test_support.h"

namespace launchtest {

namespace fs = std::filesystem;
using testsupport::FileMap;

class Launch : public testsupport::GameFolderTest {
protected:
    // Writes replays last written hours ago, each at a minute of its own, as
    // the replays a player keeps are: no two share a time by chance.
    void Put(const std::string& folder, const FileMap& files) const {
        static int minutesAgo = 6000;
        GameFolderTest::Put(folder, files);
        const auto now = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
        // A name Windows cannot give a file of its own ("..." is the folder
        // it is in) keeps the time it was written at.
        std::error_code ec;
        for (const auto& [name, bytes] : files)
            fs::last_write_time(FileIn(folder, name), now - std::chrono::minutes(minutesAgo--), ec);
    }
    // The replay folder as a launch of `set` leaves it: copies of saved files.
    void PutSwitchedIn(const std::string& set, const FileMap& files) const {
        testsupport::PutSwitchedIn(Folder(set), Folder("replay"), files);
    }
    LaunchReport Run(const std::string& setName, const std::string& launcherName = "") const {
        return SwitchAndLaunch(Program(), setName, launcherName);
    }
    FileMap Rescued(const LaunchReport& report) const {
        return report.rescue.setName.empty() ? FileMap{} : Contents(report.rescue.setName);
    }
};

inline const FileMap kSetA = {{"th08_01.rpy", "T8RP one"}, {"th08_02.rpy", "T8RP two"}};
inline const FileMap kOtherSet = {{"th08_05.rpy", "T8RP five"}};

}  // namespace launchtest
