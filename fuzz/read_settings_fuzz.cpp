// ReadSettings on any kel.cfg: no crash, values in range, and whatever it
// reads that WriteSettings accepts is written as SettingsText and reads back
// the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzz::ScratchFolder();
    fuzz::WriteFile(folder / kSettingsFileName,
                    std::string_view(reinterpret_cast<const char*>(data), size));

    const Settings read = ReadSettings(folder);
    fuzz::Require(read.exitWithGame >= 0 && read.exitWithGame <= 2, "check box state 0-2");
    for (const std::string* value : {&read.userTag, &read.launcherName})
        fuzz::Require(value->find_first_of("\r\n") == value->npos, "one line per value");

    if (WriteSettings(folder, read)) {
        fuzz::Require(fuzz::ReadFile(folder / kSettingsFileName) == SettingsText(read),
                      "the file holds the settings' text");
        const Settings again = ReadSettings(folder);
        fuzz::Require(again.userTag == read.userTag && again.launcherName == read.launcherName &&
                          again.exitWithGame == read.exitWithGame,
                      "written settings read back unchanged");
    }
    return 0;
}
