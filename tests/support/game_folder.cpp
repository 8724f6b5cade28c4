/*
 * Builds a game folder on disk for the tests that run the real executables. Both constructors
 * settle the paths, make the folder and copy the program in; the Install and Write methods then
 * add a game with its script and the settings file at those paths.
 */
#include "game_folder.h"

#include "WinDLL.h"
#include "settings.h"

namespace fs = std::filesystem;

namespace testsupport {

std::optional<std::string> SettingsBytes(const std::string& userTag,
                                         const std::string& launcherName, int exitWithGame) {
    return SettingsText({userTag, launcherName, exitWithGame});
}

// The initializers build on each other (temporary folder, then outside_, then game_), so the
// members must stay declared in that order.
GameFolder::GameFolder(const fs::path& kelExe, const std::string& kelName)
    : temp_(std::in_place), outside_(temp_->path()), game_(outside_ / "game") {
    fs::create_directories(game_);
    kel_ = game_ / (kelName.empty() ? kelExe.filename() : U8(kelName));
    InstallProgram(kelExe, kel_);
}

// temp_ stays empty here, so nothing is deleted with the object.
GameFolder::GameFolder(const fs::path& kelExe, const std::string& kelName, const fs::path& folder)
    : outside_(fs::absolute(folder).parent_path()), game_(fs::absolute(folder)) {
    fs::create_directories(game_);
    kel_ = game_ / (kelName.empty() ? kelExe.filename() : U8(kelName));
    InstallProgram(kelExe, kel_);
}

void GameFolder::InstallProgram(const fs::path& program, const fs::path& exe) const {
    fs::create_directories(exe.parent_path());
    fs::copy_file(fs::absolute(program), exe, fs::copy_options::overwrite_existing);
}

void GameFolder::InstallGame(const fs::path& standinExe, const fs::path& exe,
                             const std::string& script) const {
    InstallProgram(standinExe, exe);
    // For "game/a.exe" the script becomes "game/a.script".
    fs::path scriptFile = exe;
    scriptFile.replace_extension(".script");
    WriteFile(scriptFile, script);
}

bool GameFolder::WriteSettings(const std::string& userTag, const std::string& launcherName,
                               int exitWithGame) const {
    const auto bytes = SettingsBytes(userTag, launcherName, exitWithGame);
    // A value without a CP932 form stops here, before any file is touched.
    return bytes && WriteFile(game_ / kSettingsFileName, *bytes);
}

}  // namespace testsupport
