#include "Form1.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "ControlIds.h"
#include "GetState.h"
#include "HostLocale.h"
#include "LaunchCommand.h"
#include "LaunchRunning.h"
#include "ListFont.h"
#include "Messages.h"
#include "OwnFiles.h"
#include "ReplayFiles.h"
#include "WinDLL.h"
#include "WindowLayout.h"
#include "frmAbout.h"
#include "mParts.h"
#include "mains.h"
#include "resource.h"
#include "settings.h"

namespace {

constexpr int kFL1ColumnWidth = 1440;

// Sent to itself when FL1 lost its selection: a click on empty space must not
// leave the launch without a set.
constexpr UINT kKeepSetSelection = WM_APP + 1;
// Sent to itself when the launcher box lost the focus: once the focus has
// gone to another of its controls (not to another program, not on closing)
// the box's text is looked at.
constexpr UINT kLeftLauncherBox = WM_APP + 2;

// Created in focus order; the labels stand right before the boxes they name,
// which is how screen readers find a box's name.
constexpr DWORD kEdit = WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kLabel = SS_LEFTNOWORDWRAP | SS_NOPREFIX;
const ControlRow kControls[] = {
    {IDC_FL1, WC_LISTVIEWW, kNoText,
     WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
     WS_EX_CLIENTEDGE, 0, 0, 1695, 1710},
    {IDC_FILE1, WC_LISTBOXW, kNoText,
     WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT, WS_EX_CLIENTEDGE, 1680,
     0, 1695, 1710},
    {IDC_LABEL3, WC_STATICW, TextId::Label3, kLabel | WS_BORDER, 0, 3480, 3360, 1050, 240, true},
    {IDC_TEXT1, WC_EDITW, kNoText, kEdit, WS_EX_CLIENTEDGE, 3480, 3600, 1575, 270},
    {IDC_COMMAND3, WC_BUTTONW, TextId::Command3, WS_TABSTOP | BS_PUSHBUTTON, 0, 3480, 4440, 1575,
     375},
    {IDC_LABEL2, WC_STATICW, TextId::Label2, kLabel | WS_BORDER, 0, 3480, 2760, 1035, 240, true},
    {IDC_TEXT2, WC_EDITW, kNoText, kEdit, WS_EX_CLIENTEDGE, 3480, 3000, 1575, 270},
    // Greyed comes only from kel.cfg; a click toggles between cleared and
    // checked (OnCheck1Clicked).
    {IDC_CHECK1, WC_BUTTONW, TextId::Check1, WS_TABSTOP | BS_3STATE, 0, 3480, 2520, 1695, 180},
    {IDC_TEXT3, WC_EDITW, kNoText, WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
     WS_EX_CLIENTEDGE, 0, 1800, 3375, 2055},
    {IDC_TEXT4, WC_EDITW, kNoText, kEdit, WS_EX_CLIENTEDGE, 0, 3960, 3375, 855},
    {IDC_COMMAND1, WC_BUTTONW, TextId::Command1, WS_TABSTOP | BS_PUSHBUTTON, 0, 3480, 3960, 1575,
     375},
    {IDC_LABEL1, WC_STATICW, TextId::Label1, kLabel, 0, 3645, 120, 1200, 180, true},
    {IDC_IMAGE1, WC_STATICW, kNoText, SS_OWNERDRAW | SS_NOTIFY, 0, 4080, 360, 360, 1455},
};

const WindowDesign kDesign{.className = KEL_FORM1_CLASS,
                           .caption = TextId::Form1Caption,
                           .icon = MAKEINTRESOURCEW(IDI_KEL),
                           .style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
                           .exStyle = 0,
                           .clientWidth = 5145,
                           .clientHeight = 4875,
                           .controls = kControls};

// Lets the window system deliver what is waiting, as the folder walk runs
// before the window is shown.
void RunPendingMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

std::filesystem::path CurrentDirectory() {
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    return folder;
}

// The replay picture as stored in the resources: header, palette and pixels.
const BITMAPINFO* HelpPicture(HINSTANCE instance) {
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(IDB_HELP), RT_BITMAP);
    HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    return loaded ? static_cast<const BITMAPINFO*>(LockResource(loaded)) : nullptr;
}

}  // namespace

Form1::Form1(std::filesystem::path programFolder)
    : BaseWindow(kDesign), programFolder_(std::move(programFolder)) {}

bool Form1::Create(HINSTANCE instance) {
    // Created on the primary monitor, so the DPI it is laid out for is the one
    // of the screen it is centred on.
    return BaseWindow::Create(instance, nullptr, PrimaryWorkArea());
}

void Form1::Load() {
    const Settings settings = ReadSettings(programFolder_);
    SetWindowTextW(Control(IDC_TEXT1), WinDLL::ToWide(settings.userTag).c_str());
    SetWindowTextW(Control(IDC_TEXT2), WinDLL::ToWide(settings.launcherName).c_str());
    Button_SetCheck(Control(IDC_CHECK1), settings.exitWithGame);

    // The first set is selected for the launch, while File1 keeps showing
    // the current directory until a set is clicked.
    FillSetList({});
    file1Folder_ = CurrentDirectory();
    RefreshFile1();
}

void Form1::Show() {
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    SetFocus(Control(IDC_FL1));
}

LRESULT Form1::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            return OnCreate();
        case WM_DESTROY:
            OnDestroy();
            return 0;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY:
            return OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
        case WM_CONTEXTMENU:
            if (reinterpret_cast<HWND>(wParam) != Control(IDC_FL1)) break;
            OnSetListMenu(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, lParam == -1);
            return 0;
        case WM_DRAWITEM:
            OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_CTLCOLORSTATIC:
            return OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
        case WM_SETCURSOR:
            if (OnSetCursor(reinterpret_cast<HWND>(wParam), LOWORD(lParam))) return TRUE;
            break;
        case WM_ACTIVATE:
            OnActivate(wParam);
            return 0;
        case WM_CLOSE:
            if (OnClose()) return 0;
            break;
        case WM_QUERYENDSESSION:
            return TRUE;  // also while the game runs: its note stays for the next launch
        case WM_ENDSESSION:
            OnEndSession(wParam != FALSE);
            return 0;
        case kKeepSetSelection:
            OnKeepSetSelection();
            return 0;
        case kLeftLauncherBox:
            if (IsChild(hwnd_, GetFocus())) TellIfSettingsCannotKeep(ControlText(IDC_TEXT2));
            return 0;
        case WM_DROPFILES:
            OnDropFiles(reinterpret_cast<HDROP>(wParam), hwnd_);
            return 0;
    }
    return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

LRESULT Form1::OnCreate() {
    HWND fl1 = Control(IDC_FL1);
    ListView_SetExtendedListViewStyle(fl1, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    std::wstring heading = WideText(TextId::FL1Heading);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = heading.data();
    SendMessageW(fl1, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));

    SetWindowSubclass(Control(IDC_FILE1), &Form1::File1Proc, 0, reinterpret_cast<DWORD_PTR>(this));
    // A file dropped onto the launcher box names the launcher.
    SetWindowSubclass(Control(IDC_TEXT2), &Form1::Text2Proc, 0, reinterpret_cast<DWORD_PTR>(this));
    DragAcceptFiles(Control(IDC_TEXT2), TRUE);
    AttachDrops();
    // After the file list's own subclass: the tips see the right button too.
    labelTips_.Attach(hwnd_, fl1, Control(IDC_FILE1));

    HMENU others = CreatePopupMenu();
    AppendMenuW(others, MF_STRING, IDM_NDATA, WideText(TextId::NDataItem).c_str());
    AppendMenuW(others, MF_STRING, IDM_CUSER, WideText(TextId::CUserItem).c_str());
    AddFileMenuItems(others);
    menu_.reset(CreateMenu());
    AppendMenuW(menu_.get(), MF_POPUP, reinterpret_cast<UINT_PTR>(others),
                WideText(TextId::OthersMenu).c_str());
    return 0;
}

void Form1::OnDestroy() {
    SaveSettings();
    PostQuitMessage(0);
}

void Form1::OnCommand(int id, int code) {
    if (launching_) return;  // hidden and disabled; nothing starts twice
    switch (id) {
        case IDC_CHECK1:
            if (code == BN_CLICKED) OnCheck1Clicked();
            break;
        case IDC_FILE1:
            if (code == LBN_SELCHANGE) OnFile1Click();
            break;
        case IDC_COMMAND1:
            if (code == BN_CLICKED) LaunchFromWindow(WindowMode::Windowed);
            break;
        case IDC_COMMAND3:
            if (code == BN_CLICKED) LaunchFromWindow(WindowMode::FullScreen);
            break;
        case IDC_TEXT2:
            if (code == EN_KILLFOCUS) PostMessageW(hwnd_, kLeftLauncherBox, 0, 0);
            break;
        case IDC_IMAGE1:
            if (code == STN_CLICKED) frmAbout::ShowModal(hwnd_);
            break;
        case IDM_NDATA:
            ConvertSelectedReplay(ReplayNameForm::StandardData);
            break;
        case IDM_CUSER:
            ConvertSelectedReplay(ReplayNameForm::UserData);
            break;
        case IDM_REPLAY_BROWSER:
            OpenReplayBrowser();
            break;
        case IDM_SET_NEW:
        case IDM_SET_RENAME:
        case IDM_SET_OPEN:
        case IDM_SET_DELETE:
            OnSetCommand(id);
            break;
    }
    // Enter and Esc in the boxes send IDOK and IDCANCEL; the window has no
    // default and no cancel button, so they do nothing.
}

LRESULT Form1::OnNotify(const NMHDR& header) {
    if (header.idFrom != IDC_FL1 || launching_ || fillingSetList_) return 0;
    switch (header.code) {
        case LVN_ITEMCHANGED:
            OnFL1ItemChanged(reinterpret_cast<const NMLISTVIEW&>(header));
            break;
        case NM_CLICK: {
            const int index = reinterpret_cast<const NMITEMACTIVATE&>(header).iItem;
            if (index >= 0) OnSetClicked(index);
            break;
        }
    }
    return 0;
}

void Form1::OnDrawItem(const DRAWITEMSTRUCT& item) {
    if (item.CtlID != IDC_IMAGE1) return;
    const BITMAPINFO* picture = HelpPicture(Instance());
    if (!picture) return;
    const BITMAPINFOHEADER& header = picture->bmiHeader;
    const DWORD colours = header.biClrUsed ? header.biClrUsed
                                           : (header.biBitCount <= 8 ? 1u << header.biBitCount : 0);
    const auto* pixels =
        reinterpret_cast<const BYTE*>(picture) + header.biSize + colours * sizeof(RGBQUAD);
    const int width = item.rcItem.right - item.rcItem.left;
    const int height = item.rcItem.bottom - item.rcItem.top;
    // Whole-number scales keep the pixels sharp; others are smoothed.
    const bool wholeScale = dpi_ % USER_DEFAULT_SCREEN_DPI == 0;
    SetStretchBltMode(item.hDC, wholeScale ? COLORONCOLOR : HALFTONE);
    SetBrushOrgEx(item.hDC, 0, 0, nullptr);
    StretchDIBits(item.hDC, item.rcItem.left, item.rcItem.top, width, height, 0, 0, header.biWidth,
                  header.biHeight, pixels, picture, DIB_RGB_COLORS, SRCCOPY);
}

LRESULT Form1::OnCtlColorStatic(HDC dc, HWND control) {
    if (control == Control(IDC_LABEL3)) {
        // Only the window's own background lies behind the label, so filling
        // with that brush is what a see-through label shows.
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    return DefWindowProcW(hwnd_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                          reinterpret_cast<LPARAM>(control));
}

bool Form1::OnSetCursor(HWND under, int hitTest) {
    if (under != Control(IDC_IMAGE1) || hitTest != HTCLIENT) return false;
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return true;
}

void Form1::OnActivate(WPARAM state) {
    // A plain window forgets its focused control when it is deactivated.
    if (LOWORD(state) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) focus_ = focus;
        return;
    }
    if (HIWORD(state)) return;  // minimized
    SetFocus(focus_ && IsWindow(focus_) ? focus_ : Control(IDC_FL1));
}

void Form1::OnEndSession(bool ending) {
    if (!ending) return;
    // Windows ends the process after this without destroying the window.
    SaveSettings();
    // During a launch the game is ending too: kel ends now rather than be
    // cut off in the middle of the switch-out. The launch's note stays, and
    // the next launch saves what the game left in the replay folder.
    if (launching_) ExitProcess(0);
}

bool Form1::OnClose() {
    // The window is hidden while the game runs; the launch ends first.
    return launching_;
}

void Form1::OnKeepSetSelection() {
    HWND fl1 = Control(IDC_FL1);
    if (selectedSet_ < 0 || ListView_GetSelectedCount(fl1) != 0) return;
    ListView_SetItemState(fl1, selectedSet_, LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
}

void Form1::OnSetClicked(int index) {
    if (index < 0 || index >= static_cast<int>(setNames_.size())) return;
    file1Folder_ = SetFolder(index);
    // A folder that cannot be opened (a nested set, one removed since) just
    // leaves the list empty.
    RefreshFile1();
    browser_.ChooseSet(setNames_[static_cast<std::size_t>(index)]);
}

void Form1::OnFL1ItemChanged(const NMLISTVIEW& change) {
    if (!(change.uChanged & LVIF_STATE)) return;
    const bool wasSelected = (change.uOldState & LVIS_SELECTED) != 0;
    const bool isSelected = (change.uNewState & LVIS_SELECTED) != 0;
    if (isSelected && !wasSelected && change.iItem >= 0 && change.iItem != selectedSet_) {
        selectedSet_ = change.iItem;
        OnSetClicked(change.iItem);  // chosen with the keyboard, or a click
    } else if (wasSelected && !isSelected) {
        PostMessageW(hwnd_, kKeepSetSelection, 0, 0);
    }
}

void Form1::OnFile1Click() {
    std::string details;
    const std::string fileName = SelectedFileName();
    if (selectedSet_ >= 0 && !fileName.empty())
        details = ReadReplayInfo(Join(SetFolder(selectedSet_), fileName));
    SetWindowTextW(Control(IDC_TEXT3), L"");
    SetWindowTextW(Control(IDC_TEXT4), L"");
    ShowsAlso(WinDLL::ToWide(details));
    const std::vector<std::string> pieces = SplitDetails(details);
    if (pieces.size() > 0) SetWindowTextW(Control(IDC_TEXT3), WinDLL::ToWide(pieces[0]).c_str());
    if (pieces.size() > 1) SetWindowTextW(Control(IDC_TEXT4), WinDLL::ToWide(pieces[1]).c_str());
}

void Form1::OnCheck1Clicked() {
    HWND check1 = Control(IDC_CHECK1);
    Button_SetCheck(check1, Button_GetCheck(check1) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
}

void Form1::OnFile1MouseDown(POINT screen) {
    if (launching_) return;
    HMENU others = GetSubMenu(menu_.get(), 0);
    const UINT state = SelectedFileName().empty() ? MF_GRAYED : MF_ENABLED;
    EnableMenuItem(others, IDM_NDATA, MF_BYCOMMAND | state);
    EnableMenuItem(others, IDM_CUSER, MF_BYCOMMAND | state);
    TrackFileMenu(others, screen);
}

void Form1::LaunchFromWindow(WindowMode mode) {
    if (launching_) return;
    if (setNames_.empty()) {
        // Sets Wine cannot read the names of are there, but not found.
        if (auto locale = LocaleWineCannotReadNamesIn())
            ::ShowMessage(hwnd_, Message{MessageText(MessageId::WineLocaleNotUtf8, {*locale}),
                                         MessageOf(MessageId::WineLocaleNotUtf8).kind});
        else
            ShowMessage(MessageId::NoSets);
        return;
    }
    const std::string launcherName = ControlText(IDC_TEXT2);
    if (launcherName.empty()) {
        ShowMessage(MessageId::NoLauncher);
        return;
    }
    // It starts from the box now, but kel.cfg will not keep it.
    TellIfSettingsCannotKeep(launcherName);
    // While another launch of this folder runs, nothing changes, not even
    // the game's window mode: the lock is taken before the mode is written
    // and kept by the launch to its end.
    WinDLL::LaunchLock lock = WinDLL::LockLaunch(programFolder_);
    if (lock.state == WinDLL::LockState::Busy) {
        ShowMessage(MessageId::AnotherLaunchRunning);
        return;
    }
    const std::string setName = setNames_[static_cast<std::size_t>(selectedSet_)];
    LaunchReport report;
    {
        LaunchRunning running(hwnd_, launching_);
        if (mode == WindowMode::Windowed) ShowWindow(hwnd_, SW_HIDE);
        // A th08.cfg that cannot be written leaves the game's mode as it was;
        // the launch still goes on.
        if (lock.state == WinDLL::LockState::Held) (void)ApplyWindowMode(programFolder_, mode);
        Sleep(100);
        ShowWindow(hwnd_, SW_HIDE);
        // Clicks and keys that came meanwhile find it disabled.
        EnableWindow(hwnd_, FALSE);
        // The window is hidden by now: a box of its own comes to the front.
        report = SwitchAndLaunch(
            programFolder_, setName, launcherName, std::move(lock), {},
            [](const LaunchReport& sofar) { ShowMessagesBeforeGame(nullptr, sofar); });
        // The new rescue set is in the list when the window is back.
        if (!report.rescue.setName.empty()) FillSetList(setName);
    }
    ShowLaunchMessages(hwnd_, report);
    // The game's replays are in the set now, a rescue set may be new.
    browser_.Reread();
    // Only a game that ran can end with the program.
    if (report.gameStarted && Button_GetCheck(Control(IDC_CHECK1)) == BST_CHECKED)
        DestroyWindow(hwnd_);
}

void Form1::ConvertSelectedReplay(ReplayNameForm to) {
    const std::string listedName = SelectedFileName();
    if (listedName.empty()) {
        ShowMessage(MessageId::NoFileSelected);
        return;
    }
    if (selectedSet_ < 0) return;  // no set: nothing to rename
    // The list may show another folder's file of that name, or one removed
    // since: that is left alone.
    switch (RenameReplay(SetFolder(selectedSet_), listedName, to, ControlText(IDC_TEXT1))) {
        case RenameOutcome::NotThere:
        case RenameOutcome::NoSecondPart:
            return;
        case RenameOutcome::AlreadyUserData:
            ShowMessage(MessageId::IsUserData);
            return;
        case RenameOutcome::AlreadyStandard:
            ShowMessage(MessageId::IsStandardData);
            return;
        case RenameOutcome::Failed:
            ShowMessage(MessageId::RenameFailed);
            break;
        case RenameOutcome::Renamed:
            break;
    }
    if (!RefreshFile1()) ShowMessage(MessageId::RenameFailed);
    browser_.Reread();
}

LRESULT CALLBACK Form1::File1Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR data) {
    auto* self = reinterpret_cast<Form1*>(data);
    try {
        switch (msg) {
            case WM_RBUTTONDOWN: {
                // On the press, and without the list box seeing it: the
                // selection stays what the user chose before.
                POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                ClientToScreen(hwnd, &screen);
                self->OnFile1MouseDown(screen);
                return 0;
            }
            case WM_LBUTTONDOWN:
                return self->OnFile1LeftButton(hwnd, wParam, lParam);
            case WM_CONTEXTMENU:
                if (lParam == -1) {  // the menu key: open below the selected file
                    RECT item{};
                    const auto selected = SendMessageW(hwnd, LB_GETCURSEL, 0, 0);
                    if (selected == LB_ERR ||
                        SendMessageW(hwnd, LB_GETITEMRECT, static_cast<WPARAM>(selected),
                                     reinterpret_cast<LPARAM>(&item)) == LB_ERR)
                        item = RECT{};
                    POINT screen{item.left, item.bottom};
                    ClientToScreen(hwnd, &screen);
                    self->OnFile1MouseDown(screen);
                }
                return 0;  // a mouse one follows the press that showed the menu already
            case WM_NCDESTROY:
                RemoveWindowSubclass(hwnd, &Form1::File1Proc, 0);
                break;
        }
    } catch (...) {
        return 0;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

void Form1::OnText2Drop(HDROP drop) {
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring file(length, L'\0');
    const bool read = length > 0 && DragQueryFileW(drop, 0, file.data(), length + 1) == length;
    DragFinish(drop);
    if (!read) return;
    SetForegroundWindow(hwnd_);
    // The box holds one launcher: which of several was meant is the
    // player's to say, so none is taken.
    if (count > 1) {
        ::ShowMessage(hwnd_,
                      Message{MessageText(MessageId::DropSeveralFiles, {std::to_string(count)}),
                              MessageOf(MessageId::DropSeveralFiles).kind});
        return;
    }
    if (IsExistingFolder(file)) {
        ::ShowMessage(hwnd_, Message{MessageText(MessageId::DropFolder, {WinDLL::ToUtf8(file)}),
                                     MessageOf(MessageId::DropFolder).kind});
        return;
    }
    const std::string text = DroppedLauncherText(file, programFolder_);
    HWND text2 = Control(IDC_TEXT2);
    SetWindowTextW(text2, WinDLL::ToWide(text).c_str());
    SetFocus(text2);
    TellIfSettingsCannotKeep(text);
}

void Form1::TellIfSettingsCannotKeep(const std::string& launcherText) {
    // Once for each text: leaving the box and launching may both come.
    if (SettingsCanHold(launcherText) || launcherText == toldUnkeepable_) return;
    toldUnkeepable_ = launcherText;
    ::ShowMessage(hwnd_, Message{MessageText(MessageId::LauncherNotCp932, {launcherText}),
                                 MessageOf(MessageId::LauncherNotCp932).kind});
}

LRESULT CALLBACK Form1::Text2Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR data) {
    auto* self = reinterpret_cast<Form1*>(data);
    try {
        switch (msg) {
            case WM_DROPFILES:
                self->OnText2Drop(reinterpret_cast<HDROP>(wParam));
                return 0;
            case WM_NCDESTROY:
                RemoveWindowSubclass(hwnd, &Form1::Text2Proc, 0);
                break;
        }
    } catch (...) {
        return 0;
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

void Form1::OnLayout() {
    HWND fl1 = Control(IDC_FL1);
    HWND file1 = Control(IDC_FILE1);
    ListView_SetColumnWidth(fl1, 0, TwipsToPixels(kFL1ColumnWidth, dpi_));
    const auto windowFont = reinterpret_cast<HFONT>(SendMessageW(file1, WM_GETFONT, 0, 0));
    ScopedGdiObject listFont = ListFontFor(windowFont);
    const HFONT shown = listFont ? static_cast<HFONT>(listFont.get()) : windowFont;
    if (listFont) {
        SendMessageW(fl1, WM_SETFONT, reinterpret_cast<WPARAM>(shown), TRUE);
        SendMessageW(file1, WM_SETFONT, reinterpret_cast<WPARAM>(shown), TRUE);
    }
    labelTips_.SetFont(shown);
    // The lists have the window's font or the new one by now.
    listFont_ = std::move(listFont);
}

void Form1::FillSetList(const std::string& keep) {
    HWND fl1 = Control(IDC_FL1);
    // The list's own notices of the change are no clicks of the user.
    fillingSetList_ = true;
    ListView_DeleteAllItems(fl1);
    setNames_ = FindReplaySets(programFolder_, RunPendingMessages);
    std::wstring names;
    for (std::size_t i = 0; i < setNames_.size(); ++i) {
        std::wstring name = WinDLL::ToWide(setNames_[i]);
        names += name;
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = name.data();
        SendMessageW(fl1, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    ShowsAlso(names);
    selectedSet_ = -1;
    if (!setNames_.empty()) {
        const auto kept = std::find(setNames_.begin(), setNames_.end(), keep);
        selectedSet_ = kept == setNames_.end() ? 0 : static_cast<int>(kept - setNames_.begin());
        ListView_SetItemState(fl1, selectedSet_, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(fl1, selectedSet_, FALSE);
    }
    fillingSetList_ = false;
}

bool Form1::RefreshFile1() {
    HWND file1 = Control(IDC_FILE1);
    SendMessageW(file1, WM_SETREDRAW, FALSE, 0);
    SendMessageW(file1, LB_RESETCONTENT, 0, 0);
    const auto names = ListReplayFiles(file1Folder_);
    std::wstring shown;
    for (const std::string& name : names.value_or(std::vector<std::string>{})) {
        const std::wstring item = WinDLL::ToWide(name);
        SendMessageW(file1, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        shown += item;
    }
    SendMessageW(file1, WM_SETREDRAW, TRUE, 0);
    ShowsAlso(shown);
    InvalidateRect(file1, nullptr, TRUE);
    return names.has_value();
}

void Form1::ShowMessage(MessageId id) { ::ShowMessage(hwnd_, id); }

void Form1::SaveSettings() {
    Settings settings;
    settings.userTag = ControlText(IDC_TEXT1);
    settings.launcherName = ControlText(IDC_TEXT2);
    settings.exitWithGame = static_cast<int>(Button_GetCheck(Control(IDC_CHECK1)));
    // Nothing to tell the user on the way out; the old kel.cfg stays.
    (void)WriteSettings(programFolder_, settings);
}

std::string Form1::ControlText(int id) const {
    HWND control = Control(id);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return WinDLL::ToUtf8(text);
}

std::filesystem::path Form1::SetFolder(int index) const {
    return Join(programFolder_, setNames_[static_cast<std::size_t>(index)]);
}

std::string Form1::SelectedFileName() const {
    HWND file1 = Control(IDC_FILE1);
    const auto selected = SendMessageW(file1, LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR) return {};
    const auto length = SendMessageW(file1, LB_GETTEXTLEN, static_cast<WPARAM>(selected), 0);
    if (length == LB_ERR) return {};
    std::wstring name(static_cast<std::size_t>(length) + 1, L'\0');
    const auto copied = SendMessageW(file1, LB_GETTEXT, static_cast<WPARAM>(selected),
                                     reinterpret_cast<LPARAM>(name.data()));
    name.resize(copied == LB_ERR ? 0 : static_cast<std::size_t>(copied));
    return WinDLL::ToUtf8(name);
}

void RunMainWindow(HINSTANCE instance, const std::filesystem::path& programFolder) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);

    Form1 form(programFolder);
    if (!form.Create(instance)) return;
    form.Load();
    form.Show();

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        HWND window = form.Window();
        if (form.PreTranslate(msg)) continue;
        // Esc would make a multi-line box close the window, as in a dialog;
        // here it does nothing.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && window &&
            IsChild(window, msg.hwnd))
            continue;
        if (window && IsDialogMessageW(window, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Ended by a quit from elsewhere: unload the window all the same.
    if (form.Window()) DestroyWindow(form.Window());
}
