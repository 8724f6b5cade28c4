// The incremental mirror: a target file with the source's name, size and
// last-write time is the same replay and is left as it is; every copy carries
// the source's last-write time, so the next transfer back finds it the same.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "OwnFiles.h"
#include "WinDLL.h"
#include "mains.h"
#include "test_support.h"

namespace fs = std::filesystem;
using testsupport::FileNames;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

using Names = std::vector<std::string>;

// Whole seconds, so that every file system and both platforms keep them exactly.
const fs::file_time_type kOldTime =
    std::chrono::time_point_cast<fs::file_time_type::duration>(std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2025} / 3 / 14}} +
        std::chrono::hours(12)));

// The entry as the transfer sees it: the platform's own size and ticks.
std::optional<WinDLL::FolderEntry> Entry(const fs::path& folder, const std::string& name) {
    auto entries = ListEntries(folder);
    if (!entries) return std::nullopt;
    for (const auto& e : *entries)
        if (e.name == name) return e;
    return std::nullopt;
}

// The entry's ticks, or -1 when there is no such file.
std::int64_t LastWrite(const fs::path& folder, const std::string& name) {
    auto e = Entry(folder, name);
    return e ? e->lastWrite : -1;
}

class TransferSkipTest : public ::testing::Test {
protected:
    fs::path source() const { return dir_.path() / "source"; }
    fs::path target() const { return dir_.path() / "target"; }

    void SetUp() override {
        fs::create_directories(source());
        fs::create_directories(target());
    }

    static void Put(const fs::path& folder, const std::string& name, const std::string& bytes,
                    std::optional<fs::file_time_type> time = std::nullopt) {
        WriteFile(folder / name, bytes);
        if (time) fs::last_write_time(folder / name, *time);
    }

private:
    TempDir dir_;
};

TEST_F(TransferSkipTest, SameNameSizeAndTimeIsComparedByItsBytes) {
    // A zip pack's two th08_01 share size and time: only the bytes tell
    // whether the target already holds the source's replay.
    Put(source(), "th08_01.rpy", "T8RP source", kOldTime);
    Put(target(), "th08_01.rpy", "T8RP target", kOldTime);
    ASSERT_EQ(LastWrite(target(), "th08_01.rpy"), LastWrite(source(), "th08_01.rpy"));

    TransferResult result = TransferReplays(source(), target());

    EXPECT_EQ(ReadFile(target() / "th08_01.rpy"), "T8RP source");
    EXPECT_EQ(result.skipped, 0u);
    EXPECT_EQ(result.copied, 1u);
    EXPECT_EQ(result.removed, 0u);
    EXPECT_TRUE(result.Complete());

    // The same bytes under that stamp: the file is left as it is.
    Put(target(), "th08_01.rpy", "T8RP source", kOldTime);
    TransferResult again = TransferReplays(source(), target());
    EXPECT_EQ(again.skipped, 1u);
    EXPECT_EQ(again.copied, 0u);
}

struct DifferenceCase {
    const char* what;
    std::string targetBytes;
    std::chrono::seconds targetTimeOffset;  // from the source's time
};
std::ostream& operator<<(std::ostream& out, const DifferenceCase& c) { return out << c.what; }

class TransferCopiesDifferentFileTest : public TransferSkipTest,
                                        public ::testing::WithParamInterface<DifferenceCase> {};

TEST_P(TransferCopiesDifferentFileTest, ReplacesItAndCarriesTheSourceTime) {
    const auto& c = GetParam();
    Put(source(), "th08_01.rpy", "T8RP source", kOldTime);
    Put(target(), "th08_01.rpy", c.targetBytes, kOldTime + c.targetTimeOffset);

    TransferResult result = TransferReplays(source(), target());

    EXPECT_EQ(ReadFile(target() / "th08_01.rpy"), "T8RP source");
    EXPECT_EQ(result.copied, 1u);
    EXPECT_EQ(result.skipped, 0u);
    EXPECT_TRUE(result.Complete());
    EXPECT_EQ(LastWrite(target(), "th08_01.rpy"), LastWrite(source(), "th08_01.rpy"));
}

INSTANTIATE_TEST_SUITE_P(
    Differences, TransferCopiesDifferentFileTest,
    ::testing::Values(DifferenceCase{"LargerSameTime", "T8RP source and more",
                                     std::chrono::seconds(0)},
                      DifferenceCase{"SmallerSameTime", "T8RP", std::chrono::seconds(0)},
                      DifferenceCase{"SameSizeNewer", "T8RP target", std::chrono::seconds(2)},
                      // A target newer or older than the source is not "up to date": the
                      // set's file is the one that counts.
                      DifferenceCase{"SameSizeOlder", "T8RP target", -std::chrono::seconds(2)}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(TransferSkipTest, SkippedFileIsNeverRemoved) {
    Put(source(), "th08_01.rpy", "T8RP kept", kOldTime);
    Put(target(), "th08_01.rpy", "T8RP kept", kOldTime);
    Put(target(), "th08_05.rpy", "T8RP other set", kOldTime);

    TransferResult result = TransferReplays(source(), target());

    EXPECT_EQ(FileNames(target()), Names{"th08_01.rpy"});
    EXPECT_EQ(result.skipped, 1u);
    EXPECT_EQ(result.removed, 1u);
}

TEST_F(TransferSkipTest, CopyCarriesTheSourceTimeToTheTick) {
    // A time with a fraction of a second, as the game's own files have: the
    // copy must match it to the platform's last tick, or the next transfer
    // would copy the file again.
    Put(source(), "th08_02.rpy", "T8RP just saved",
        kOldTime + std::chrono::duration_cast<fs::file_time_type::duration>(
                       std::chrono::nanoseconds(123456700)));

    TransferResult result = TransferReplays(source(), target());

    ASSERT_EQ(result.copied, 1u);
    auto original = Entry(source(), "th08_02.rpy");
    auto copy = Entry(target(), "th08_02.rpy");
    ASSERT_TRUE(original && copy);
    EXPECT_EQ(copy->lastWrite, original->lastWrite);
    EXPECT_EQ(copy->size, original->size);
}

TEST_F(TransferSkipTest, SwitchOutCopiesOnlyWhatTheGameAdded) {
    // Set to replay folder and back, as a launch does: the way back finds the
    // switched-in copies unchanged and writes only the new replay.
    const fs::path set = source(), replay = target();
    Put(set, "th08_01.rpy", "T8RP one", kOldTime);
    Put(set, "th08_02.rpy", "T8RP two");
    Put(set, "th08_ud0001.rpy", "T8RP three");
    Put(replay, "th08_05.rpy", "T8RP other set");

    TransferResult in = TransferReplays(set, replay);
    EXPECT_EQ(in.copied, 3u);
    EXPECT_EQ(in.removed, 1u);

    Put(replay, "th08_03.rpy", "T8RP saved during the game");
    TransferResult out = TransferReplays(replay, set);

    EXPECT_EQ(out.copied, 1u);
    EXPECT_EQ(out.skipped, 3u);
    EXPECT_EQ(out.removed, 0u);
    EXPECT_EQ(FileNames(set),
              (Names{"th08_01.rpy", "th08_02.rpy", "th08_03.rpy", "th08_ud0001.rpy"}));

    TransferResult again = TransferReplays(replay, set);
    EXPECT_EQ(again.copied, 0u);
    EXPECT_EQ(again.skipped, 4u);
}

TEST_F(TransferSkipTest, AddOnlyTransferSkipsTheSameWay) {
    Put(source(), "th08_01.rpy", "T8RP source", kOldTime);
    Put(target(), "th08_01.rpy", "T8RP source", kOldTime);
    Put(target(), "th08_07.rpy", "T8RP only in target", kOldTime);

    TransferResult result = TransferReplays(source(), target(), TransferMode::AddOnly);

    EXPECT_EQ(ReadFile(target() / "th08_01.rpy"), "T8RP source");
    EXPECT_EQ(result.skipped, 1u);
    EXPECT_EQ(FileNames(target()), (Names{"th08_01.rpy", "th08_07.rpy"}));
}

}  // namespace
