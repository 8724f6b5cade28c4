#include "game_folder.h"

#include "WinDLL.h"
#include "settings.h"

namespace fs = std::filesystem;

namespace testsupport {

std::optional<std::string> SettingsBytes(const std::string& userTag,
                                         const std::string& launcherName, int exitWithGame) {
    const auto tag = WinDLL::Utf8ToCp932(userTag);
    const auto launcher = WinDLL::Utf8ToCp932(launcherName);
    if (!tag || !launcher) return std::nullopt;
    return *tag + "\r\n" + *launcher + "\r\n" + std::to_string(exitWithGame) + "\r\n";
}

GameFolder::GameFolder(const fs::path& kelExe, const std::string& kelName)
    : game_(temp_.path() / "game") {
    fs::create_directories(game_);
    const fs::path kel = fs::absolute(kelExe);
    kel_ = game_ / (kelName.empty() ? kel.filename() : U8(kelName));
    fs::copy_file(kel, kel_);
}

void GameFolder::InstallGame(const fs::path& standinExe, const fs::path& exe,
                             const std::string& script) const {
    fs::create_directories(exe.parent_path());
    fs::copy_file(fs::absolute(standinExe), exe);
    fs::path scriptFile = exe;
    scriptFile.replace_extension(".script");
    WriteFile(scriptFile, script);
}

bool GameFolder::WriteSettings(const std::string& userTag, const std::string& launcherName,
                               int exitWithGame) const {
    const auto bytes = SettingsBytes(userTag, launcherName, exitWithGame);
    return bytes && WriteFile(game_ / kSettingsFileName, *bytes);
}

}  // namespace testsupport
