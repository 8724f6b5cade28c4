/*
 * Checks that ApplyWindowMode sets the byte at offset 0x22 of the config file in the given folder,
 * 1 for Windowed and 0 for FullScreen, and keeps the rest. The fixture gives each test a fresh
 * temporary folder, and the tests compare whole file contents, so a stray write shows. A missing
 * or short file must grow to 35 bytes; a file that cannot be written must give false.
 */
#include <gtest/gtest.h>

#include "WindowMode.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

class GameConfig : public ::testing::Test {
protected:
    fs::path File() const { return dir.path() / kGameConfigName; }
    testsupport::TempDir dir;
};

// Bytes that differ from one another and from 0 and 1, so a shifted or
// cleared byte shows.
std::string Pattern(std::size_t size) {
    std::string bytes;
    // The last byte of a 60-byte pattern is 0x40 + 59 * 3 = 241. From size 65 on the values would
    // wrap, starting with 256, which becomes 0.
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(0x40 + i * 3);
    return bytes;
}

}  // namespace

TEST_F(GameConfig, WritesOnlyTheWindowModeByte) {
    std::string config = Pattern(60);
    // Starts as full screen, so that the second call below must restore the very first contents.
    config[0x22] = 0;
    WriteFile(File(), config);

    ASSERT_TRUE(ApplyWindowMode(dir.path(), WindowMode::Windowed));
    std::string expected = config;
    expected[0x22] = 1;
    EXPECT_EQ(ReadFile(File()), expected);

    ASSERT_TRUE(ApplyWindowMode(dir.path(), WindowMode::FullScreen));
    EXPECT_EQ(ReadFile(File()), config);
}

TEST_F(GameConfig, MissingFileIsCreatedWithZeroBytes) {
    for (auto [mode, value] :
         {std::pair{WindowMode::Windowed, 1}, std::pair{WindowMode::FullScreen, 0}}) {
        fs::remove(File());
        ASSERT_TRUE(ApplyWindowMode(dir.path(), mode));
        std::string expected(35, '\0');
        expected[0x22] = static_cast<char>(value);
        EXPECT_EQ(ReadFile(File()), expected) << value;
    }
}

TEST_F(GameConfig, ShortFileGrowsWithZeroBytes) {
    for (std::size_t size :
         {std::size_t{1}, std::size_t{10}, std::size_t{0x21}, std::size_t{0x22}}) {
        WriteFile(File(), Pattern(size));
        ASSERT_TRUE(ApplyWindowMode(dir.path(), WindowMode::Windowed));
        // For size 10 this is 10 pattern bytes, 24 zeros and the mode byte; for 0x22 no zeros are
        // needed.
        std::string expected = Pattern(size) + std::string(0x22 - size, '\0') + '\x01';
        EXPECT_EQ(ReadFile(File()), expected) << size;
    }
}

TEST_F(GameConfig, ReadOnlyFileIsLeftAsItIs) {
    std::string config = Pattern(60);
    WriteFile(File(), config);
    testsupport::MakeReadOnly(File());
    EXPECT_FALSE(ApplyWindowMode(dir.path(), WindowMode::Windowed));
    EXPECT_EQ(ReadFile(File()), config);
}

TEST_F(GameConfig, UnwritablePlaceFails) {
    EXPECT_FALSE(ApplyWindowMode(dir.path() / "no-such-folder", WindowMode::Windowed));
    // A folder under the file's name cannot be opened as a file.
    fs::create_directory(File());
    EXPECT_FALSE(ApplyWindowMode(dir.path(), WindowMode::Windowed));
}
