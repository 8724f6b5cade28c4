// Form1's set management: the set list's menu and what it does, the file
// list's items below the renaming ones, and dragging a replay from the file
// list onto a set. Every file rule is the core's (SetManage, SetCopy).
#include <windows.h>
// needs the types of windows.h above
#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include "ControlIds.h"
#include "Form1.h"
#include "LaunchMessages.h"
#include "NamePrompt.h"
#include "SetCopy.h"
#include "SetManage.h"
#include "WinDLL.h"

namespace {

// The file list's popup: the two renaming items, a separator, then these.
constexpr int kCopyToPosition = 3;
// Both submenus are found by position because an MF_POPUP item carries a menu handle where others
// have a command id. Change these two numbers together with the order in AddFileMenuItems.
constexpr int kMoveToPosition = 4;

// Where a popup opened from the keyboard goes: below the item, or at the
// list's top left when there is none.
POINT BelowItem(HWND list, const RECT& item) {
    // The item's rectangle is in the list's client coordinates, but TrackPopupMenu wants screen
    // ones. An all-zero rectangle therefore becomes the list's top left corner.
    POINT screen{item.left, item.bottom};
    ClientToScreen(list, &screen);
    return screen;
}

UINT PopupAlignment() {
    // Follows the system setting that says to which side menus open.
    return (GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN) | TPM_TOPALIGN;
}

// The sets but `except`, as items base + their place in the list.
void FillSetItems(HMENU menu, const std::vector<std::string>& sets, int except, UINT base) {
    while (GetMenuItemCount(menu) > 0) DeleteMenu(menu, 0, MF_BYPOSITION);
    // An id keeps the set's place in the full list even when one is skipped: with three sets and
    // `except` 1, the items are base + 0 and base + 2. TrackFileMenu gets the place back by
    // subtracting the base.
    for (std::size_t i = 0; i < sets.size(); ++i)
        if (static_cast<int>(i) != except)
            AppendMenuW(menu, MF_STRING, base + static_cast<UINT>(i),
                        WinDLL::ToWide(sets[i]).c_str());
    // An empty submenu would show nothing, so a grayed line explains it. It cannot be chosen, so
    // its id 0 never comes back as a choice.
    if (GetMenuItemCount(menu) == 0)
        AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, WideText(TextId::FileMenuNoOtherSet).c_str());
}

// OK and Cancel under the messages' title, the question's icon being its
// kind's; true for OK.
bool Confirm(HWND owner, const Message& question) {
    const std::wstring text = WinDLL::ToWide(question.text);
    const std::wstring title = WinDLL::ToWide(TextOf(TextId::MessageTitle));
    const UINT icon =
        question.kind == MessageKind::Information ? MB_ICONINFORMATION : MB_ICONEXCLAMATION;
    // Esc and the close button give IDCANCEL, so they count as a no.
    return MessageBoxW(owner, text.c_str(), title.c_str(), MB_OKCANCEL | icon) == IDOK;
}

void ShowAll(HWND owner, const std::vector<Message>& messages) {
    for (const Message& message : messages) ShowMessage(owner, message);
}

}  // namespace

// ---- The set list's menu ----

void Form1::OnSetListMenu(POINT screen, bool fromKeyboard) {
    if (launching_) return;
    HWND fl1 = Control(IDC_FL1);
    // A menu opened by key has no pointer position, so `screen` is replaced by a point below the
    // chosen set.
    if (fromKeyboard) {
        RECT item{};
        if (selectedSet_ < 0 || !ListView_GetItemRect(fl1, selectedSet_, &item, LVIR_BOUNDS))
            item = RECT{};
        screen = BelowItem(fl1, item);
    }
    ScopedMenu menu(CreatePopupMenu());
    // Renaming, opening and deleting need a chosen set; a new set and the browser do not.
    const UINT forSet = selectedSet_ >= 0 ? MF_ENABLED : MF_GRAYED;
    AppendMenuW(menu.get(), MF_STRING, IDM_SET_NEW, WideText(TextId::SetMenuNew).c_str());
    AppendMenuW(menu.get(), MF_STRING | forSet, IDM_SET_RENAME,
                WideText(TextId::SetMenuRename).c_str());
    AppendMenuW(menu.get(), MF_STRING | forSet, IDM_SET_OPEN,
                WideText(TextId::SetMenuOpen).c_str());
    AppendMenuW(menu.get(), MF_STRING | forSet, IDM_SET_DELETE,
                WideText(TextId::SetMenuDelete).c_str());
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, IDM_REPLAY_BROWSER,
                WideText(TextId::SetMenuBrowser).c_str());
    // The choice comes as WM_COMMAND, the browser's command too.
    TrackPopupMenu(menu.get(), PopupAlignment() | TPM_RIGHTBUTTON, screen.x, screen.y, 0, hwnd_,
                   nullptr);
}

void Form1::OnSetCommand(int id) {
    // Tested here as well as in OnSetListMenu, since the command arrives as a message of its own
    // after the menu has closed. The cases test the selection again for the same reason.
    if (launching_) return;
    switch (id) {
        case IDM_SET_NEW:
            AskForSetName(false);
            break;
        case IDM_SET_RENAME:
            if (selectedSet_ >= 0) AskForSetName(true);
            break;
        case IDM_SET_OPEN:
            if (selectedSet_ >= 0) OpenFolder(SetFolder(selectedSet_));
            break;
        case IDM_SET_DELETE:
            if (selectedSet_ >= 0) DeleteSelectedSet();
            break;
    }
}

// With `rename` a set must be chosen, as `selectedSet_` is used as an index unchecked;
// OnSetCommand sees to that.
void Form1::AskForSetName(bool rename) {
    const auto why = rename ? NamePrompt::Purpose::RenameSet : NamePrompt::Purpose::NewSet;
    const std::string oldName = rename ? setNames_[static_cast<std::size_t>(selectedSet_)] : "";
    std::string typed = oldName;
    // A name refused is asked for again, as typed.
    for (;;) {
        const auto answer = NamePrompt::Ask(hwnd_, why, typed);
        // No answer means the prompt was left without a name, which ends the loop with nothing
        // changed.
        if (!answer) return;
        typed = *answer;
        const SetChange change =
            rename ? RenameSet(programFolder_, oldName, typed) : NewSet(programFolder_, typed);
        ShowAll(hwnd_,
                SetChangeMessages(change, rename ? SetAction::Rename : SetAction::New, oldName, 0));
        // The set is selected by the name the change reports, not by the text typed.
        if (change.done) {
            ShowSets(change.name);
            return;
        }
        // The failure was not about the name, so asking for another would not help; the messages
        // above have told the player.
        if (change.nameProblem == SetNameProblem::None) return;
    }
}

void Form1::DeleteSelectedSet() {
    // The name and the count are taken before the deletion because the messages after it still
    // need them. The caller makes sure that a set is chosen.
    const std::string set = setNames_[static_cast<std::size_t>(selectedSet_)];
    const std::size_t replays = ReplaysInSet(programFolder_, set);
    if (!Confirm(hwnd_,
                 Message{MessageText(MessageId::ConfirmDeleteSet, {set, std::to_string(replays)}),
                         MessageOf(MessageId::ConfirmDeleteSet).kind}))
        return;
    const SetChange change = DeleteSet(programFolder_, set);
    ShowAll(hwnd_, SetChangeMessages(change, SetAction::Delete, set, replays));
    // An empty name to keep makes the list select its first set.
    if (change.done) ShowSets({});
}

// `selectedSet_` is read only after FillSetList, which may have changed it. OnSetClicked then
// brings the file list in line with the set; with no set left, the folder is cleared first so that
// File1 does not go on showing the old one.
void Form1::ShowSets(const std::string& keep) {
    FillSetList(keep);
    // A set new, renamed or gone: the browser's sets too.
    browser_.Reread();
    if (selectedSet_ >= 0) {
        OnSetClicked(selectedSet_);
    } else {
        file1Folder_.clear();
        RefreshFile1();
    }
}

void Form1::OpenFolder(const std::filesystem::path& folder) {
    const std::wstring path = WinDLL::ShellPath(folder).native();
    const auto started = reinterpret_cast<INT_PTR>(
        ShellExecuteW(hwnd_, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32; anything up to 32 is an error code, not
    // a handle.
    if (started <= 32)
        ::ShowMessage(hwnd_, Message{MessageText(MessageId::FolderNotOpened,
                                                 {WinDLL::PathUtf8(WinDLL::ShellPath(folder))}),
                                     MessageOf(MessageId::FolderNotOpened).kind});
}

// ---- The file list's items below the renaming ones ----

void Form1::AddFileMenuItems(HMENU others) {
    AppendMenuW(others, MF_SEPARATOR, 0, nullptr);
    // The two submenus start empty and are filled by TrackFileMenu. Once appended they belong to
    // `others` and are destroyed with it.
    AppendMenuW(others, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()),
                WideText(TextId::FileMenuCopyTo).c_str());
    AppendMenuW(others, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()),
                WideText(TextId::FileMenuMoveTo).c_str());
    AppendMenuW(others, MF_STRING, IDM_FILE_DELETE, WideText(TextId::FileMenuDelete).c_str());
    AppendMenuW(others, MF_STRING, IDM_FILE_OPEN, WideText(TextId::FileMenuOpen).c_str());
}

void Form1::TrackFileMenu(HMENU others, POINT screen) {
    // Copying, moving and deleting need both a file and its set, while opening the folder needs
    // just the set.
    const bool file = !SelectedFileName().empty() && selectedSet_ >= 0;
    const UINT forFile = MF_BYPOSITION | (file ? MF_ENABLED : MF_GRAYED);
    // Filled anew at each opening, because both the sets and the chosen one, which is left out,
    // may have changed since the last time.
    FillSetItems(GetSubMenu(others, kCopyToPosition), setNames_, selectedSet_,
                 IDM_FILE_COPY_TO_SET);
    FillSetItems(GetSubMenu(others, kMoveToPosition), setNames_, selectedSet_,
                 IDM_FILE_MOVE_TO_SET);
    EnableMenuItem(others, kCopyToPosition, forFile);
    EnableMenuItem(others, kMoveToPosition, forFile);
    EnableMenuItem(others, IDM_FILE_DELETE, MF_BYCOMMAND | (file ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(others, IDM_FILE_OPEN,
                   MF_BYCOMMAND | (selectedSet_ >= 0 ? MF_ENABLED : MF_GRAYED));
    // The popup returns the choice: the sets' items are no commands.
    const UINT chosen =
        static_cast<UINT>(TrackPopupMenu(others, PopupAlignment() | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                                         screen.x, screen.y, 0, hwnd_, nullptr));
    const UINT sets = static_cast<UINT>(setNames_.size());
    // With three sets the copy items are the ids base to base + 2, and the difference is the place
    // in `setNames_`. A choice outside both ranges is matched by its command; the renaming items
    // reach OnCommand by hand, as TPM_RETURNCMD sends no WM_COMMAND. A menu closed without a
    // choice gives 0 and does nothing.
    if (chosen >= IDM_FILE_COPY_TO_SET && chosen < IDM_FILE_COPY_TO_SET + sets)
        CopySelectedReplay(static_cast<int>(chosen - IDM_FILE_COPY_TO_SET), false);
    else if (chosen >= IDM_FILE_MOVE_TO_SET && chosen < IDM_FILE_MOVE_TO_SET + sets)
        CopySelectedReplay(static_cast<int>(chosen - IDM_FILE_MOVE_TO_SET), true);
    else if (chosen == IDM_FILE_DELETE)
        DeleteSelectedReplay();
    else if (chosen == IDM_FILE_OPEN && selectedSet_ >= 0)
        OpenFolder(SetFolder(selectedSet_));
    else if (chosen != 0)
        OnCommand(static_cast<int>(chosen), 0);
}

void Form1::CopySelectedReplay(int toSet, bool move) {
    // Both the menu and a finished drag end up here, so the state is tested again instead of
    // relying on grayed items.
    if (launching_ || selectedSet_ < 0) return;
    const std::string name = SelectedFileName();
    if (name.empty()) {
        ShowMessage(MessageId::NoFileSelected);
        return;
    }
    CopyReplayToSet(setNames_[static_cast<std::size_t>(selectedSet_)], name, toSet, move);
}

void Form1::CopyReplayToSet(const std::string& fromSet, const std::string& name, int toSet,
                            bool move) {
    // The source is a name and not an index because a replay dragged from the browser need not lie
    // in the chosen set. The target is an index into FL1 and is checked against the list as it is
    // now.
    if (launching_ || toSet < 0 || toSet >= static_cast<int>(setNames_.size())) return;
    const std::string set = setNames_[static_cast<std::size_t>(toSet)];
    const std::filesystem::path from = Join(programFolder_, fromSet);
    const std::string userTag = ControlText(IDC_TEXT1);
    const SetCopyReport report = move
                                     ? MoveReplaysToSet(programFolder_, from, {name}, set, userTag)
                                     : CopyReplaysToSet(programFolder_, from, {name}, set, userTag);
    ShowAll(hwnd_, SetCopyMessages(report, set, move));
    // Done for copies as well as moves, since File1 may be showing either the source or the
    // target.
    RefreshFile1();
    browser_.Reread();
}

void Form1::DeleteSelectedReplay() {
    if (launching_ || selectedSet_ < 0) return;
    const std::string name = SelectedFileName();
    if (name.empty()) {
        ShowMessage(MessageId::NoFileSelected);
        return;
    }
    // Set and file are fixed before the question is shown, so that the deletion concerns exactly
    // the replay the player was asked about.
    const std::string set = setNames_[static_cast<std::size_t>(selectedSet_)];
    if (!Confirm(hwnd_, Message{MessageText(MessageId::ConfirmDeleteReplay, {name, set}),
                                MessageOf(MessageId::ConfirmDeleteReplay).kind}))
        return;
    ShowAll(hwnd_, ReplayDeletionMessages(DeleteReplays(programFolder_, set, {name})));
    RefreshFile1();
    browser_.Reread();
}

// ---- Dragging a replay onto a set ----

int Form1::SetUnder(POINT screen) const {
    HWND fl1 = Control(IDC_FL1);
    // The hit test looks only at coordinates and would also find a set hidden behind another
    // window, so the list must really be the window at this point.
    if (WindowFromPoint(screen) != fl1) return -1;
    LVHITTESTINFO hit{};
    hit.pt = screen;
    // The hit test takes client coordinates, whereas the pointer's position is in screen ones.
    ScreenToClient(fl1, &hit.pt);
    const int index = ListView_HitTest(fl1, &hit);
    return index >= 0 && index < static_cast<int>(setNames_.size()) ? index : -1;
}

LRESULT Form1::OnFile1LeftButton(HWND file1, WPARAM wParam, LPARAM lParam) {
    const POINT client{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const auto found = SendMessageW(file1, LB_ITEMFROMPOINT, 0, MAKELPARAM(client.x, client.y));
    if (launching_ || HIWORD(found) != 0)  // below the last item
        return DefSubclassProc(file1, WM_LBUTTONDOWN, wParam, lParam);
    POINT screen = client;
    ClientToScreen(file1, &screen);
    // DragDetect runs a message loop of its own until the pointer leaves a small rectangle around
    // the press, which gives true, or the button is released or Esc pressed, which gives false.
    if (!DragDetect(file1, screen)) {
        // Released where it was pressed: the list box's own click, whose
        // release the detection took.
        DefSubclassProc(file1, WM_LBUTTONDOWN, wParam, lParam);
        // Without this second message the list box would go on waiting for the release. MK_LBUTTON
        // is taken out because the button is up by then.
        return DefSubclassProc(file1, WM_LBUTTONUP, wParam & ~MK_LBUTTON, lParam);
    }
    const auto index = static_cast<WPARAM>(LOWORD(found));
    // The press has not reached the list box, so the replay under the pointer is selected here;
    // CopySelectedReplay goes by the selection. LB_SETCURSEL sends no notification, hence the
    // direct call of OnFile1Click.
    if (SendMessageW(file1, LB_GETCURSEL, 0, 0) != static_cast<LRESULT>(index)) {
        SendMessageW(file1, LB_SETCURSEL, index, 0);
        OnFile1Click();
    }
    // The list box would have taken the focus on the press, which it does not get to see in a
    // drag.
    SetFocus(file1);
    DragSelectedReplay(file1);
    return 0;
}

void Form1::DragSelectedReplay(HWND file1) {
    if (const auto drop = TrackDragOntoSet(file1)) CopySelectedReplay(drop->set, drop->move);
}

void Form1::DragBrowsedReplay(HWND list, const CatalogEntry& replay) {
    if (launching_) return;
    // The replay's own set and file are passed on, so the selection in the main window plays no
    // part.
    if (const auto drop = TrackDragOntoSet(list))
        CopyReplayToSet(replay.set, replay.file, drop->set, drop->move);
}

std::optional<Form1::SetDrop> Form1::TrackDragOntoSet(HWND from) {
    HWND fl1 = Control(IDC_FL1);
    int lit = -1;
    // Moves the highlight only when the entry changes: from set 2 to set 3 it clears 2, then
    // lights 3, and -1 just clears. UpdateWindow paints at once, as paint messages otherwise wait
    // behind the stream of mouse moves.
    const auto light = [&](int index) {
        if (index == lit) return;
        if (lit >= 0) ListView_SetItemState(fl1, lit, 0, LVIS_DROPHILITED);
        if (index >= 0) ListView_SetItemState(fl1, index, LVIS_DROPHILITED, LVIS_DROPHILITED);
        lit = index;
        UpdateWindow(fl1);
    };
    // With the capture, moves and the release arrive here even when the pointer is outside `from`.
    SetCapture(from);
    std::optional<SetDrop> drop;
    MSG msg;
    for (;;) {
        // Asked before each wait, because a message dispatched in the last round may have cost the
        // capture.
        if (GetCapture() != from) break;  // taken away: no drop
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // This loop has swallowed WM_QUIT, so it is posted again for the program's main loop
            // to end too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0) break;
        if (msg.message == WM_MOUSEMOVE) {
            // `msg.pt` is in screen coordinates, as SetUnder expects; lParam would be relative to
            // the window with the capture.
            POINT screen = msg.pt;
            light(SetUnder(screen));
            // Windows sends no WM_SETCURSOR while the mouse is captured, so the cursor is set by
            // hand at each move.
            SetCursor(LoadCursorW(nullptr, lit >= 0 ? IDC_ARROW : IDC_NO));
            continue;
        }
        if (msg.message == WM_LBUTTONUP) {
            // Looked up afresh, so the drop counts where the button was let go and not where the
            // last move was seen. Off the sets `drop` stays empty.
            const int set = SetUnder(msg.pt);
            // Shift at the drop moves, as in Explorer.
            if (set >= 0) drop = SetDrop{set, (msg.wParam & MK_SHIFT) != 0};
            break;
        }
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) break;
        if (msg.message == WM_RBUTTONDOWN) break;
        // Everything else is dispatched, so windows keep painting during the drag.
        DispatchMessageW(&msg);
    }
    // Released only if still held, as the capture may by now belong to another window.
    if (GetCapture() == from) ReleaseCapture();
    // Every way out of the loop passes here, so no set stays lit after a cancelled drag.
    light(-1);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    return drop;
}
