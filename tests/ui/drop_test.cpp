// Files dropped from Explorer onto the main window, as the shell gives them
// (WM_DROPFILES): onto a set of the set list they go into that set, onto the
// file list into the chosen set, and a single replay dropped elsewhere on
// the window is watched with the stand-in game.
#include <shlobj.h>

#include "window_fixture.h"
#include "zip_writer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace uitest;
using testsupport::FileContents;
using testsupport::FileMap;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

namespace {

// The middle in the rectangle's own coordinates: {0, 20, 100, 40} gives (50, 30). For a list row
// this keeps the drop clear of the neighbouring rows.
POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Both sets hold a th08_01.rpy with different bytes, so a replay that lands in the wrong set or
// overwrites one of the same name shows up in the contents.
class Drop : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so this one has to stop by
        // itself before it makes any files.
        if (IsSkipped()) return;
        if (!UnderWine()) GTEST_SKIP() << "the drop's memory is made the way Wine takes it";
        // ＠A is in the replay folder, from a launch before.
        testsupport::PutFiles(SetFolder("＠A"), {{"th08_01.rpy", "T8RP A one"}});
        testsupport::PutFiles(SetFolder("＠B"), {{"th08_01.rpy", "T8RP B one"}});
        fs::create_directories(game() / "replay");
        // With the same bytes and the same time as in ＠A, this file counts as saved there. A
        // launch then has no reason to rescue it, which the watching test relies on when it
        // expects exactly one rescue set.
        testsupport::CopyKeepingTime(SetFolder("＠A") / "th08_01.rpy",
                                     game() / "replay" / "th08_01.rpy");
        WriteKelCfg("kt", kGame, 0);
    }

    // A file downloaded outside the game folder.
    fs::path Download(const std::string& name, const std::string& bytes) {
        const fs::path file = tempFolder() / "downloads" / U8(name);
        WriteFile(file, bytes);
        return file;
    }

    // The contents without their names, for replays that the program may store under a name of its
    // own choosing. Duplicates are kept, so a file copied twice would fail the comparison.
    std::vector<std::string> Bytes(const std::string& set) {
        std::vector<std::string> all;
        for (const auto& [name, bytes] : FileContents(SetFolder(set))) all.push_back(bytes);
        return Sorted(all);
    }
};

TEST_F(Drop, OntoASetTheReplaysGoIntoThatSet) {
    // One replay with a name from a site, one whose name ＠B already has, and one file that is no
    // replay: two must be copied and the third reported.
    const fs::path site = Download("th8_ud1234.rpy", "T8RP from a site");
    const fs::path taken = Download("th08_01.rpy", "T8RP another first slot");
    const fs::path text = Download("readme.txt", "not a replay");
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND fl1 = C(IDC_FL1);
    // The shell offers a drop to windows with this style. It is checked by itself because the test
    // places the drop on its own, without Explorer.
    EXPECT_NE(GetWindowLongPtrW(fl1, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0) << "takes no drops";
    // Onto ＠B, which is not the chosen set.
    const auto items = ListViewItems(fl1);
    const auto b = std::find(items.begin(), items.end(), "＠B");
    // The row index below is computed from `b`; without this stop a missing set would give the
    // index one past the last row.
    ASSERT_NE(b, items.end());
    const auto rect = ListViewItemRect(fl1, static_cast<int>(b - items.begin()));
    ASSERT_TRUE(rect);
    ASSERT_TRUE(DropFilesAt(fl1, {site, taken, text}, Centre(*rect)));

    const std::string copied = TakeMessage(Icon::Information);
    // rfind with position 0 tests for a beginning: the message must start with the count and the
    // set, and what follows is left open because the incoming files may get other names.
    EXPECT_EQ(copied.rfind(Said(MessageId::SetCopied, {"2", "＠B"}), 0), 0u) << copied;
    EXPECT_EQ(
        TakeMessage(Icon::Exclamation),
        Said(MessageId::ImportLeftOut) + "\n" +
            Said(MessageId::FailedFile, {"readme.txt", Said(MessageId::ImportNotReplayOrZip)}));
    EXPECT_TRUE(NoMessage());
    // In byte order the capital B comes before the lower-case letters. Three different contents
    // prove that the incoming th08_01.rpy did not replace the one already there.
    EXPECT_EQ(Bytes("＠B"), (std::vector<std::string>{"T8RP B one", "T8RP another first slot",
                                                      "T8RP from a site"}));
    EXPECT_EQ(FileContents(SetFolder("＠B")).count("th08_01.rpy"), 1u);
    EXPECT_EQ(FileContents(SetFolder("＠A")), (FileMap{{"th08_01.rpy", "T8RP A one"}}));
    EXPECT_TRUE(fs::exists(text)) << "the drop's files stay where they were";

    // Below the last set: into the chosen one.
    const fs::path ninth = Download("th08_09.rpy", "T8RP ninth");
    RECT list{};
    GetClientRect(fl1, &list);
    // Two sets do not fill the list, so a point four pixels above its bottom edge hits no row. No
    // set was clicked before this, and the replay is expected in ＠A, the set chosen from the
    // start.
    ASSERT_TRUE(DropFilesAt(fl1, {ninth}, POINT{list.left + 4, list.bottom - 4}));
    EXPECT_EQ(TakeMessage(Icon::Information), Said(MessageId::SetCopied, {"1", "＠A"}));
    EXPECT_EQ(FileContents(SetFolder("＠A")),
              (FileMap{{"th08_01.rpy", "T8RP A one"}, {"th08_09.rpy", "T8RP ninth"}}));
}

// An entry of a pack, deflated, as a download site's packer writes it.
testsupport::ZipItem Entry(std::string path, std::string bytes) {
    // Path and bytes are all that is set, so the headers carry the true size and CRC and the flag
    // for a UTF-8 name.
    testsupport::ZipItem item;
    item.path = std::move(path);
    item.bytes = std::move(bytes);
    return item;
}

TEST_F(Drop, APackOntoASetBringsInItsReplaysAndNamesWhatItLeavesOut) {
    // The three entries cover a replay in a subfolder, one whose path leads out of the set, and a
    // file that is no replay. The first is expected as plain th08_05.rpy, without its "best"
    // folder.
    const fs::path pack =
        Download("pack.zip", testsupport::MakeZip({Entry("best/th08_05.rpy", "T8RP from the pack"),
                                                   Entry("../th08_06.rpy", "T8RP climbing out"),
                                                   Entry("notes.txt", "not a replay")}));
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND fl1 = C(IDC_FL1);
    const auto items = ListViewItems(fl1);
    const auto b = std::find(items.begin(), items.end(), "＠B");
    ASSERT_NE(b, items.end());
    const auto rect = ListViewItemRect(fl1, static_cast<int>(b - items.begin()));
    ASSERT_TRUE(rect);
    ASSERT_TRUE(DropFilesAt(fl1, {pack}, Centre(*rect)));

    EXPECT_EQ(TakeMessage(Icon::Information), Said(MessageId::SetCopied, {"1", "＠B"}));
    // Each entry left out is named by the archive, a slash and its path as packed, in the
    // archive's order and with its own reason.
    EXPECT_EQ(
        TakeMessage(Icon::Exclamation),
        Said(MessageId::ImportLeftOut) + "\n" +
            Said(MessageId::FailedFile,
                 {"pack.zip/../th08_06.rpy", Said(MessageId::ImportClimbsOut)}) +
            "\n" +
            Said(MessageId::FailedFile, {"pack.zip/notes.txt", Said(MessageId::ImportNotAReplay)}));
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(FileContents(SetFolder("＠B")),
              (FileMap{{"th08_01.rpy", "T8RP B one"}, {"th08_05.rpy", "T8RP from the pack"}}));
    // Sets lie directly in the game folder, so "../th08_06.rpy" followed from ＠B would end up
    // exactly here.
    EXPECT_FALSE(fs::exists(game() / "th08_06.rpy"));
}

TEST_F(Drop, OntoTheFileListTheReplaysGoIntoTheChosenSet) {
    const fs::path replay = Download("th08_09.rpy", "T8RP ninth");
    ASSERT_NO_FATAL_FAILURE(Start());
    // ＠B is chosen because ＠A is the set chosen at the start: a drop that ignored the click would
    // go there and fail the test.
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠B"));
    HWND file1 = C(IDC_FILE1);
    EXPECT_NE(GetWindowLongPtrW(file1, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0) << "takes no drops";
    ASSERT_TRUE(DropFilesAt(file1, {replay}, POINT{10, 10}));
    EXPECT_EQ(TakeMessage(Icon::Information), Said(MessageId::SetCopied, {"1", "＠B"}));
    EXPECT_EQ(FileContents(SetFolder("＠B")),
              (FileMap{{"th08_01.rpy", "T8RP B one"}, {"th08_09.rpy", "T8RP ninth"}}));
    // The list shows what the set holds now.
    EXPECT_TRUE(WaitUntil(
        [&] {
            // Read anew on each poll, since the list may be refreshed a little after the message
            // closes. Sorting keeps the list's own order out of this test.
            return Sorted(ListBoxItems(file1)) ==
                   std::vector<std::string>{"th08_01.rpy", "th08_09.rpy"};
        },
        3s));
}

TEST_F(Drop, OntoTheReplayBrowserTheReplaysGoIntoTheChosenSet) {
    const fs::path replay = Download("th8_ud1234.rpy", "T8RP from a site");
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ClickSet("＠B"));
    KeyWith(VK_CONTROL, 'B');
    HWND browser = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        const auto found = TopWindows(app_->id(), KEL_BROWSER_CLASS);
        // Reset on every poll, so that no window or more than one keeps the wait going and a stale
        // handle is never used.
        browser = found.size() == 1 ? found.front() : nullptr;
        return browser != nullptr;
    }));
    EXPECT_NE(GetWindowLongPtrW(browser, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0) << "takes no drops";
    ASSERT_TRUE(DropFilesAt(browser, {replay}, POINT{40, 80}));

    const std::string told = TakeMessage(Icon::Information);
    EXPECT_EQ(told.rfind(Said(MessageId::SetCopied, {"1", "＠B"}), 0), 0u) << told;
    EXPECT_TRUE(NoMessage());
    EXPECT_EQ(Bytes("＠B"), (std::vector<std::string>{"T8RP B one", "T8RP from a site"}));
    // ＠A must stay untouched, which shows that the browser's drop followed the click on ＠B.
    EXPECT_EQ(FileContents(SetFolder("＠A")), (FileMap{{"th08_01.rpy", "T8RP A one"}}));
}

TEST_F(Drop, OntoTheWindowAReplayIsWatched) {
    const fs::path replay = Download("th8_ud1234.rpy", "T8RP from a site");
    InstallGame(
        "list seen.txt\n"
        "save th08_02.rpy T8RP saved while watching\n"
        "touch played.txt\n");
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_NE(GetWindowLongPtrW(main_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0) << "takes no drops";
    // Where no list is: below the picture, beside the boxes.
    RECT client{};
    GetClientRect(main_, &client);
    // Four pixels inside the top right corner of the client area.
    const POINT elsewhere{client.right - 4, client.top + 4};

    // Two files, or one that is no replay: nothing to watch.
    ASSERT_TRUE(DropFilesAt(main_, {replay, replay}, elsewhere));
    // The same file twice still counts as two. The check after it makes sure that this refusal
    // started no game.
    EXPECT_EQ(TakeMessage(Icon::Information), Said(MessageId::DropOneReplayToWatch));
    EXPECT_FALSE(fs::exists(game() / "played.txt"));

    ASSERT_TRUE(DropFilesAt(main_, {replay}, elsewhere));
    ASSERT_NO_FATAL_FAILURE(WaitForGameAndWindow("played.txt"));
    // The game saw the replay alone, under a name it lists.
    EXPECT_EQ(ReplaysIn(ReadFile(game() / "seen.txt")), std::vector<std::string>{"th08_01.rpy"});
    std::vector<std::string> rescues;
    // The set is found by the beginning of its name, as the rest differs from run to run; the
    // messages below are then built from the name found.
    for (const auto& e : fs::directory_iterator(game()))
        if (WinDLL::PathUtf8(e.path().filename()).starts_with("＠退避"))
            rescues.push_back(WinDLL::PathUtf8(e.path().filename()));
    // Must stop the test when it fails, because rescues[0] is read from here on.
    ASSERT_EQ(rescues.size(), 1u);
    EXPECT_EQ(TakeMessage(Icon::Information, "watched"),
              Said(MessageId::Rescued, {rescues[0], "1"}) + "\n" +
                  Said(MessageId::RescuedWhileWatching, {"1", "th8_ud1234.rpy"}));
    // The replay saved during the game is kept, while the watched one is not taken for something
    // to rescue.
    EXPECT_EQ(FileContents(SetFolder(rescues[0])),
              (FileMap{{"th08_02.rpy", "T8RP saved while watching"}}));
    // Every set and the replay folder are as before.
    EXPECT_EQ(FileContents(game() / "replay"), (FileMap{{"th08_01.rpy", "T8RP A one"}}));
    EXPECT_EQ(FileContents(SetFolder("＠A")), (FileMap{{"th08_01.rpy", "T8RP A one"}}));
    EXPECT_EQ(FileContents(SetFolder("＠B")), (FileMap{{"th08_01.rpy", "T8RP B one"}}));
    EXPECT_EQ(ReadFile(replay), "T8RP from a site");
    // The new rescue set is in the list once the window is back.
    const auto items = ListViewItems(C(IDC_FL1));
    EXPECT_NE(std::find(items.begin(), items.end(), rescues[0]), items.end());
}

}  // namespace
