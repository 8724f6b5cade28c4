// Form1: files dropped from Explorer. Onto the set list they go into the set
// under the pointer, onto the file list into the chosen set; a single
// replay dropped anywhere else on the window is watched.
#include "Form1.h"
// Form1.h brings windows.h, which these need first.
#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <system_error>

#include "ControlIds.h"
#include "LaunchMessages.h"
#include "LaunchRunning.h"
#include "ReplayFiles.h"
#include "ReplayImport.h"
#include "Watch.h"
#include "WinDLL.h"

namespace {

// SetWindowSubclass tells subclasses apart by procedure and id together, so AttachDrops and the
// removal in DropProc must use this same number.
constexpr UINT_PTR kDropSubclass = 24;

// The paths of a drop, which is then done with; the point it was dropped
// at, in the client area of the window that took it.
std::vector<std::filesystem::path> DroppedPaths(HDROP drop, POINT& at) {
    std::vector<std::filesystem::path> paths;
    at = POINT{};
    DragQueryPoint(drop, &at);
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The length leaves out the closing null, while the buffer size passed below counts it:
        // for a path of 10 characters, 11 is passed and the null lands on the string's own
        // terminator. A name that does not come back whole is left out.
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring file(length, L'\0');
        if (length > 0 && DragQueryFileW(drop, i, file.data(), length + 1) == length)
            paths.emplace_back(file);
    }
    // This frees the drop's memory, so callers may use just the returned paths and point, not
    // `drop`.
    DragFinish(drop);
    return paths;
}

// The name is tested first, so the disk is asked only about names that fit. With `ec` a path that
// cannot be read counts as no replay instead of throwing.
bool IsReplayFile(const std::filesystem::path& path) {
    std::error_code ec;
    return IsReplayFileName(WinDLL::PathUtf8(path.filename())) &&
           std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void Form1::AttachDrops() {
    DragAcceptFiles(hwnd_, TRUE);
    // The lists are windows with procedures of their own, so each must accept drops itself and
    // hand them over through DropProc. It gets `this` as a bare pointer, so the form must outlive
    // both lists.
    for (int id : {IDC_FL1, IDC_FILE1}) {
        DragAcceptFiles(Control(id), TRUE);
        SetWindowSubclass(Control(id), &Form1::DropProc, kDropSubclass,
                          reinterpret_cast<DWORD_PTR>(this));
    }
}

void Form1::OnDropFiles(HDROP drop, HWND onto) {
    POINT at{};
    // Read before the tests below, so that a drop ignored during a launch is freed too.
    const std::vector<std::filesystem::path> paths = DroppedPaths(drop, at);
    if (launching_ || paths.empty()) return;
    SetForegroundWindow(hwnd_);
    if (onto == hwnd_) {
        if (paths.size() == 1 && IsReplayFile(paths.front()))
            WatchDroppedReplay(paths.front());
        else
            ShowMessage(MessageId::DropOneReplayToWatch);
        return;
    }
    if (setNames_.empty()) {
        ShowMessage(MessageId::NoSets);
        return;
    }
    // The chosen set stands unless the pointer hits an entry of FL1: with three sets, a drop on
    // the empty space below them gives index -1 and goes into the chosen one.
    int set = selectedSet_;
    if (onto == Control(IDC_FL1)) {
        LVHITTESTINFO hit{};
        hit.pt = at;
        const auto index = SendMessageW(onto, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (index >= 0 && index < static_cast<LRESULT>(setNames_.size()))
            set = static_cast<int>(index);
    }
    if (set < 0) return;
    ImportDroppedFiles(paths, setNames_[static_cast<std::size_t>(set)]);
}

void Form1::OnBrowserDrop(HDROP drop) {
    POINT at{};
    const std::vector<std::filesystem::path> paths = DroppedPaths(drop, at);
    if (launching_ || paths.empty()) return;
    if (setNames_.empty()) {
        ShowMessage(MessageId::NoSets);
        return;
    }
    if (selectedSet_ < 0) return;
    ImportDroppedFiles(paths, setNames_[static_cast<std::size_t>(selectedSet_)]);
}

void Form1::ImportDroppedFiles(const std::vector<std::filesystem::path>& paths,
                               const std::string& setName) {
    const ImportReport report =
        ImportReplaysToSet(programFolder_, paths, setName, ControlText(IDC_TEXT1));
    // The `::` is needed because the member ShowMessage, which takes a MessageId, hides the free
    // function.
    for (const Message& message : ImportMessages(report, setName)) ::ShowMessage(hwnd_, message);
    if (selectedSet_ >= 0 && SetFolder(selectedSet_) == file1Folder_) RefreshFile1();
    browser_.Reread();
}

void Form1::WatchDroppedReplay(const std::filesystem::path& file) {
    const std::string launcherName = ControlText(IDC_TEXT2);
    if (launcherName.empty()) {
        ShowMessage(MessageId::NoLauncher);
        return;
    }
    TellIfSettingsCannotKeep(launcherName);
    // Kept by name, since a rescue may add a set and shift the places in the list.
    const std::string keep =
        selectedSet_ >= 0 ? setNames_[static_cast<std::size_t>(selectedSet_)] : std::string();
    LaunchReport report;
    {
        // The game's window mode stays as th08.cfg has it, as on the
        // command line: a drop says nothing of it.
        LaunchRunning running(hwnd_, launching_, true);
        // `report` is declared outside the block so that `running` has ended before the remaining
        // messages are shown.
        report =
            WatchReplay(programFolder_, WinDLL::PathUtf8(file), launcherName, {},
                        [](const LaunchReport& sofar) { ShowMessagesBeforeGame(nullptr, sofar); });
        if (!report.rescue.setName.empty()) FillSetList(keep);
    }
    ShowLaunchMessages(hwnd_, report);
    browser_.Reread();
    // Last, because the window is gone afterwards; a launch that started no game leaves it open.
    if (report.gameStarted && Button_GetCheck(Control(IDC_CHECK1)) == BST_CHECKED)
        DestroyWindow(hwnd_);
}

LRESULT CALLBACK Form1::DropProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR data) {
    auto* self = reinterpret_cast<Form1*>(data);
    // No exception may pass through a procedure that Windows calls.
    try {
        switch (msg) {
            case WM_DROPFILES:
                self->OnDropFiles(reinterpret_cast<HDROP>(wParam), hwnd);
                return 0;
            case WM_NCDESTROY:
                // The subclass must go before its window does; the message itself still travels on
                // to DefSubclassProc.
                RemoveWindowSubclass(hwnd, &Form1::DropProc, kDropSubclass);
                break;
        }
    } catch (...) {
        return 0;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}
