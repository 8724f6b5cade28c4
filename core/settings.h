// kel.cfg: the three settings kept beside the executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct Settings {
    std::string userTag;       // inserted after "ud" when a replay becomes user data
    std::string launcherName;  // game executable, relative to the program folder
    int exitWithGame = 0;      // check box state: 0 cleared, 1 checked, 2 greyed
    bool operator==(const Settings&) const = default;
};

inline constexpr const char* kSettingsFileName = "kel.cfg";

// Never fails: a missing or unreadable file gives the defaults.
Settings ReadSettings(const std::filesystem::path& programFolder);

// Whether kel.cfg can keep `value` as it is: it has a CP932 form (else it
// would store a different name than the one the user typed) and no line end
// (else it would shift the lines after it).
bool SettingsCanHold(std::string_view value);

// The bytes of kel.cfg for `settings`: CP932, three CRLF lines; nullopt when
// it cannot hold a value.
std::optional<std::string> SettingsText(const Settings& settings);

// Replaces kel.cfg with SettingsText. Returns false, leaving the old
// file as it was, when it cannot be written or SettingsText has none.
[[nodiscard]] bool WriteSettings(const std::filesystem::path& programFolder,
                                 const Settings& settings);
