// The replay browser: every replay of every set (or of the chosen set) in
// one list with the fields of its info block, sorted by any column, filtered
// by a text, and the selected replay's whole info text beside the list. Its
// size and column widths live in this object only, never on disk.
#pragma once

#include <windows.h>
// needs the types of windows.h above
#include <commctrl.h>
#include <shellapi.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BaseWindow.h"
#include "ReplayCatalog.h"
#include "ScopedWin.h"

class ReplayBrowser : public BaseWindow<ReplayBrowser> {
public:
    ReplayBrowser();
    ~ReplayBrowser();
    ReplayBrowser(const ReplayBrowser&) = delete;
    ReplayBrowser& operator=(const ReplayBrowser&) = delete;

    // Shows the browser in front, read afresh from the sets of
    // `programFolder`; `chosenSet` is the set of the one-set scope. A closed
    // browser is created again, centred over `over`, with the size it had.
    // It goes with this object, so with the main window that holds it.
    void Open(HWND over, const std::filesystem::path& programFolder, const std::string& chosenSet);

    // The set the set list has chosen now: an open browser that shows only
    // the chosen set shows this one.
    void ChooseSet(const std::string& set);

    // Called when the player starts dragging a replay out of the list, with
    // the list (which the drag may capture) and the replay.
    using DragHandler = std::function<void(HWND list, const CatalogEntry& replay)>;
    void OnDragReplay(DragHandler handler) { onDrag_ = std::move(handler); }
    // Called with files dropped from outside onto the browser (the handler
    // finishes the drop).
    using DropHandler = std::function<void(HDROP drop)>;
    void OnDropFiles(DropHandler handler) { onDrop_ = std::move(handler); }
    // Reads the sets again, as after a change made elsewhere.
    void Reread() {
        if (hwnd_) Refresh();
    }
    // Gives the browser's controls Tab, the arrows and Esc as in a dialog;
    // true when `msg` was the browser's and is handled.
    bool TakeDialogMessage(MSG& msg);

private:
    friend class BaseWindow<ReplayBrowser>;

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnCreate();
    void OnDestroy();
    void OnCommand(int id, int code);
    LRESULT OnNotify(const NMHDR& header);
    void OnGetDispInfo(NMLVDISPINFOW& info);
    void OnColumnClick(int column);
    void OnLayout();
    void SizeWindow();
    // Places the controls for the client area's size: the list and the info grow.
    void FitControls();

    // Reads the catalog for the scope chosen, then sorts and filters it.
    void Refresh();
    // Sorts and filters what was read, keeping the selected replay selected.
    void ShowEntries();
    void ShowSelectedInfo();
    void AlignValues(HWND info, const std::wstring& text);
    void ShowSortArrow();
    std::optional<std::size_t> Selected() const;
    std::string FilterText() const;

    DragHandler onDrag_;
    DropHandler onDrop_;
    ReplayCatalog catalog_;  // kept while the window is closed: a reopening reads only changes
    std::filesystem::path programFolder_;
    std::string chosenSet_;
    std::vector<CatalogEntry> all_;    // what the scope holds, sorted
    std::vector<CatalogEntry> shown_;  // what the filter lets through, as listed
    std::optional<CatalogColumn> sortColumn_;
    bool sortAscending_ = true;
    bool everySet_ = true;
    ScopedGdiObject listFont_;
    UINT laidOutDpi_ = 0;  // the DPI of the last layout; 0 before the first
    // What the last window had, at the DPI it had.
    std::optional<SIZE> keptSize_;
    std::array<int, kCatalogColumnCount> keptWidths_{};
    UINT keptDpi_ = 0;
};
