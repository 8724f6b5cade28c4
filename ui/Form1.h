// The main window: the replay sets, the replays of the chosen set and their
// details, the three settings, the two launch buttons and the renaming menu.
#pragma once

#include <windows.h>
// needs the types of windows.h above
#include <commctrl.h>
#include <shellapi.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BaseWindow.h"
#include "LabelTips.h"
#include "Messages.h"
#include "ReplayBrowser.h"
#include "ReplayName.h"
#include "ScopedWin.h"
#include "WindowMode.h"

class Form1 : public BaseWindow<Form1> {
public:
    explicit Form1(std::filesystem::path programFolder);

    // Creates the window, hidden, with its controls in place.
    bool Create(HINSTANCE instance);
    // Fills the window from kel.cfg and the folders below the program folder.
    void Load();
    // Shows the window with the set list focused.
    void Show();
    // Takes the keys and dialog navigation of the program's windows (Ctrl+B,
    // the browser's Tab and Esc) before the loop dispatches `msg`.
    bool PreTranslate(MSG& msg);

private:
    friend class BaseWindow<Form1>;

    // Messages
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnCreate();
    void OnDestroy();
    void OnCommand(int id, int code);
    LRESULT OnNotify(const NMHDR& header);
    void OnDrawItem(const DRAWITEMSTRUCT& item);
    LRESULT OnCtlColorStatic(HDC dc, HWND control);
    bool OnSetCursor(HWND under, int hitTest);
    void OnActivate(WPARAM state);
    void OnEndSession(bool ending);
    void OnKeepSetSelection();
    bool OnClose();

    // Events of the controls
    void OnSetClicked(int index);
    void OnFL1ItemChanged(const NMLISTVIEW& change);
    void OnFile1Click();
    void OnFile1MouseDown(POINT screen);
    void OnCheck1Clicked();
    void LaunchFromWindow(WindowMode mode);
    void ConvertSelectedReplay(ReplayNameForm to);
    void OpenReplayBrowser();  // Form1_browser.cpp

    void OnText2Drop(HDROP drop);
    // Tells the player when kel.cfg (CP932) cannot keep the launcher text.
    void TellIfSettingsCannotKeep(const std::string& launcherText);

    static LRESULT CALLBACK File1Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR data);
    static LRESULT CALLBACK Text2Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR data);

    // Files dropped onto the window or its lists (Form1_drop.cpp).
    void AttachDrops();
    void OnDropFiles(HDROP drop, HWND onto);
    void ImportDroppedFiles(const std::vector<std::filesystem::path>& paths,
                            const std::string& setName);
    void WatchDroppedReplay(const std::filesystem::path& file);
    void OnBrowserDrop(HDROP drop);
    static LRESULT CALLBACK DropProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR data);
    // The set list's menu, the file list's items below the renaming ones
    // and dragging a replay onto a set (Form1_sets.cpp).
    void OnSetListMenu(POINT screen, bool fromKeyboard);
    void OnSetCommand(int id);
    void AskForSetName(bool rename);
    void DeleteSelectedSet();
    // Fills FL1 anew with `keep` selected (else the first) and File1 with it.
    void ShowSets(const std::string& keep);
    void OpenFolder(const std::filesystem::path& folder);
    void AddFileMenuItems(HMENU others);
    void TrackFileMenu(HMENU others, POINT screen);
    void CopySelectedReplay(int toSet, bool move);
    // Copies (or moves) the replay `name` of the set `fromSet` into the set
    // at `toSet` of FL1, tells the player, and shows the lists anew.
    void CopyReplayToSet(const std::string& fromSet, const std::string& name, int toSet, bool move);
    void DeleteSelectedReplay();
    int SetUnder(POINT screen) const;
    LRESULT OnFile1LeftButton(HWND file1, WPARAM wParam, LPARAM lParam);
    void DragSelectedReplay(HWND file1);
    void DragBrowsedReplay(HWND list, const CatalogEntry& replay);
    // Follows a drag that `from` has captured until the button is let go:
    // the set it was let go on (lit meanwhile) and whether Shift was held
    // then; nothing when it ended elsewhere or was cancelled (Esc).
    struct SetDrop {
        int set = -1;
        bool move = false;
    };
    std::optional<SetDrop> TrackDragOntoSet(HWND from);

    void OnLayout();
    // Fills FL1 with the sets found now and selects `keep` (else the first).
    void FillSetList(const std::string& keep);
    bool RefreshFile1();
    void ShowMessage(MessageId id);
    void SaveSettings();
    std::string ControlText(int id) const;
    std::filesystem::path SetFolder(int index) const;
    std::string SelectedFileName() const;

    std::filesystem::path programFolder_;
    std::vector<std::string> setNames_;  // the entries of FL1, in order
    std::string toldUnkeepable_;         // the launcher text last told as not kept
    int selectedSet_ = -1;               // never -1 again once a set exists
    std::filesystem::path file1Folder_;  // the folder File1 shows
    LabelTips labelTips_;                // the whole names of cut entries of both lists
    ScopedGdiObject listFont_;           // the lists' own font, where the window's leaves out "_"
    ScopedMenu menu_;       // the menu bar that is never shown; its "色々" is the popup
    HWND focus_ = nullptr;  // control to focus again when the window is activated
    // While a launch runs the thread still handles the window's messages
    // (the wait for the game dispatches them); the window then takes none.
    bool launching_ = false;
    bool fillingSetList_ = false;
    ReplayBrowser browser_;  // its window comes and goes; what it read stays
};

// Creates the main window and runs the program's message loop until it is
// closed.
void RunMainWindow(HINSTANCE instance, const std::filesystem::path& programFolder);
