// The GoogleTest fixtures shared by the tests, on top of the file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "settings.h"
#include "test_files.h"

// A failed comparison of settings shows all three values.
inline void PrintTo(const Settings& settings, std::ostream* out) {
    *out << "{\"" << settings.userTag << "\", \"" << settings.launcherName << "\", "
         << settings.exitWithGame << "}";
}

namespace testsupport {

// A game folder inside a temporary folder of its own, so that even a transfer
// from ".." stays inside what the test owns; its sets and replay folder are
// named by UTF-8 names.
class GameFolderTest : public ::testing::Test {
protected:
    std::filesystem::path Program() const { return dir.path() / "game"; }
    std::filesystem::path Folder(const std::string& name) const { return Program() / U8(name); }
    std::filesystem::path FileIn(const std::string& folder, const std::string& name) const {
        return Folder(folder) / U8(name);
    }
    void Put(const std::string& folder, const FileMap& files) const {
        PutFiles(Folder(folder), files);
    }
    // Every regular file directly in the folder, temporaries and notes too.
    FileMap Contents(const std::string& folder) const { return FileContents(Folder(folder)); }
    // The rescue sets in the game folder, sorted.
    std::vector<std::string> RescueSets() const { return RescueSetNames(Program()); }

    TempDir dir;
};

}  // namespace testsupport
