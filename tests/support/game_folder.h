// The game folder of the tests that run the real executables: kel copied
// into it, the stand-in game where a test wants it, and kel.cfg. Without
// GoogleTest.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "test_files.h"

namespace testsupport {

// kel.cfg's bytes as the program writes them: CP932, three CRLF lines;
// nullopt when a value has no CP932 form.
std::optional<std::string> SettingsBytes(const std::string& userTag,
                                         const std::string& launcherName, int exitWithGame);

// "game" inside a temporary folder of its own, so that even a set name ".."
// that slipped through reaches only what the test owns; kel sits in it
// under its own file name, or under `kelName` when given.
class GameFolder {
public:
    explicit GameFolder(const std::filesystem::path& kelExe, const std::string& kelName = {});
    // The same in `folder` (made if needed), which outlives the object: a
    // reliability campaign keeps the game folder of a failed run.
    GameFolder(const std::filesystem::path& kelExe, const std::string& kelName,
               const std::filesystem::path& folder);
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    const std::filesystem::path& Path() const { return game_; }
    // The temporary folder around the game folder.
    const std::filesystem::path& Outside() const { return outside_; }
    const std::filesystem::path& Kel() const { return kel_; }

    // Copies a program to `exe`, folders made as needed, replacing one there.
    void InstallProgram(const std::filesystem::path& program,
                        const std::filesystem::path& exe) const;
    // Copies the stand-in game `standinExe` to `exe` (anywhere, folders made
    // as needed) and writes `script` beside it, named as `exe` with
    // ".script" for its extension, which the stand-in follows.
    void InstallGame(const std::filesystem::path& standinExe, const std::filesystem::path& exe,
                     const std::string& script) const;
    // Writes kel.cfg (see SettingsBytes); false when it could not.
    bool WriteSettings(const std::string& userTag, const std::string& launcherName,
                       int exitWithGame) const;

private:
    std::optional<TempDir> temp_;
    std::filesystem::path outside_;
    std::filesystem::path game_;
    std::filesystem::path kel_;
};

}  // namespace testsupport
