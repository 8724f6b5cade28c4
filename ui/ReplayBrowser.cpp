/*
 * Runs a virtual list over two vectors: all_, what the catalog gave for the scope, and shown_,
 * what the filter lets through. Refresh fills all_ and goes on to ShowEntries, which sorts it,
 * rebuilds shown_ and tells the list only how many rows there are; the list then asks for cell
 * texts through WM_NOTIFY, with row numbers that are indexes into shown_. A scope change enters at
 * Refresh, a filter edit or heading click at ShowEntries. Window size and column widths outlast
 * the window in the kept members. OnLayout has to run before SizeWindow, which overwrites the
 * laidOutDpi_ both scale from.
 */
#include "ReplayBrowser.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <set>
#include <string_view>
#include <utility>

#include "ControlIds.h"
#include "ListFont.h"
#include "Texts.h"
#include "WinDLL.h"
#include "WindowLayout.h"
#include "resource.h"

namespace {

// One line without wrapping, and an "&" in the text shows as itself instead of underlining the
// next letter.
constexpr DWORD kLabel = SS_LEFTNOWORDWRAP | SS_NOPREFIX;
// The table gives the controls, their focus order and their places at the
// design's size; FitControls moves them as the window is resized.
const ControlRow kControls[] = {
    {IDC_BROWSER_FILTERLABEL, WC_STATICW, TextId::BrowserFilterLabel, kLabel, 0, 120, 150, 900, 240,
     true},
    {IDC_BROWSER_FILTER, WC_EDITW, kNoText, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 1140,
     105, 3000, 330},
    {IDC_BROWSER_SCOPE, WC_COMBOBOXW, kNoText, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 4320,
     105, 3000, 1800},
    {IDC_BROWSER_COUNT, WC_STATICW, kNoText, kLabel, 0, 7500, 150, 3000, 240},
    {IDC_BROWSER_LIST, WC_LISTVIEWW, kNoText,
     WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS, WS_EX_CLIENTEDGE,
     120, 555, 14340, 6525},
    {IDC_BROWSER_INFO, WC_EDITW, kNoText,
     WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, WS_EX_CLIENTEDGE, 14580,
     555, 3900, 6525},
};

// Resizable, a window of its own in the task bar.
const WindowDesign kDesign{.className = KEL_BROWSER_CLASS,
                           .caption = TextId::BrowserCaption,
                           .icon = MAKEINTRESOURCEW(IDI_KEL),
                           .style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                           .exStyle = 0,
                           .clientWidth = 18600,
                           .clientHeight = 7200,
                           .controls = kControls};

// Twips of the layout that follows the window's size.
constexpr int kMargin = 120;
// Also the room AlignValues leaves between the longest label and the values. At 96 DPI 120 twips
// are 8 pixels.
constexpr int kGap = 120;
constexpr int kInfoWidth = 3900;
// Of the client area; WM_GETMINMAXINFO adds the frame. At 96 DPI this is 480 x 240 pixels.
constexpr int kMinClientWidth = 7200, kMinClientHeight = 3600;

struct Column {
    TextId heading;
    int width;              // twips, at the least
    const wchar_t* sample;  // a value the column shows whole at first, or none
    bool right;             // numbers line up at the right
};
// In the order of CatalogColumn: an index here is the list's column number and is cast to
// CatalogColumn when a cell is drawn or a heading clicked. A row moved here alone would put
// headings over the wrong values.
constexpr std::array<Column, kCatalogColumnCount> kColumns = {{
    {TextId::BrowserColumnSet, 1000, nullptr, false},
    {TextId::BrowserColumnFile, 600, L"th08_ud0000.rpy", false},
    {TextId::BrowserColumnPlayer, 800, nullptr, false},
    {TextId::BrowserColumnDate, 600, L"2018/05/25 21:47:26", false},
    {TextId::BrowserColumnCharacter, 1500, nullptr, false},
    {TextId::BrowserColumnDifficulty, 600, L"Last Word", false},
    {TextId::BrowserColumnStage, 1300, nullptr, false},
    {TextId::BrowserColumnScore, 600, L"9999999990", true},
    {TextId::BrowserColumnMisses, 300, L"99", true},
    {TextId::BrowserColumnBombs, 300, L"99", true},
    {TextId::BrowserColumnSlowdown, 300, L"10.00%", true},
}};
// Room beside a value's text for the list's margins, and beside a heading's
// for the heading's wider ones.
constexpr int kValuePadding = 150;
constexpr int kHeadingPadding = 300;

// Width in pixels on one line. The font has to be selected into the DC first, as the measuring
// uses whatever the DC holds.
int TextWidth(HWND control, HFONT font, const std::wstring& text) {
    SIZE size{};
    ScopedGetDC dc(control);
    ScopedSelect select(dc.get(), font);
    GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// The buffer has one place more than the length because GetWindowTextW counts the ending null in
// its limit but not in its result: "abc" needs 4 and returns 3, and the resize drops the spare
// place.
std::wstring ControlText(HWND control) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Sizes below zero, which FitControls can reckon for a very small window, become 0.
void Move(HWND control, int x, int y, int width, int height) {
    SetWindowPos(control, nullptr, x, y, std::max(width, 0), std::max(height, 0),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

ReplayBrowser::ReplayBrowser() : BaseWindow(kDesign) {}

// WM_DESTROY arrives during this call, and OnDestroy still writes the members; they live until the
// body has ended.
ReplayBrowser::~ReplayBrowser() {
    if (hwnd_) DestroyWindow(hwnd_);
}

void ReplayBrowser::Open(HWND over, const std::filesystem::path& programFolder,
                         const std::string& chosenSet) {
    // Stored before anything else, since Refresh reads both, whether the window is new or already
    // open.
    programFolder_ = programFolder;
    chosenSet_ = chosenSet;
    if (!hwnd_) {
        RECT overRect{};
        GetWindowRect(over, &overRect);
        auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(over, GWLP_HINSTANCE));
        // Marks the coming window as not laid out yet, so that OnLayout and SizeWindow start from
        // the kept values, or from the design, and not from the last window's DPI.
        laidOutDpi_ = 0;
        // Owned by none: the main window comes in front of it when clicked,
        // so a set can be chosen while it is open.
        if (!Create(instance, nullptr, overRect)) return;
    }
    Refresh();
    // SW_SHOW alone would leave a minimised window minimised.
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
    // A control of the browser that already has the focus keeps it, so opening again doesn't pull
    // the player out of the filter box.
    HWND focus = GetFocus();
    if (!focus || !IsChild(hwnd_, focus)) SetFocus(Control(IDC_BROWSER_LIST));
}

// While every set is shown only the name is noted; switching the scope to the chosen set reads it
// then. The same name again costs no reading.
void ReplayBrowser::ChooseSet(const std::string& set) {
    if (set == chosenSet_) return;
    chosenSet_ = set;
    if (hwnd_ && !everySet_) Refresh();
}

// For the message loop, before it translates and dispatches: a message taken here must not be
// dispatched as well. Esc comes back from IsDialogMessageW as WM_COMMAND with IDCANCEL, which
// closes the window, so hwnd_ may be gone afterwards.
bool ReplayBrowser::TakeDialogMessage(MSG& msg) {
    if (!hwnd_ || (msg.hwnd != hwnd_ && !IsChild(hwnd_, msg.hwnd))) return false;
    return IsDialogMessageW(hwnd_, &msg) != FALSE;
}

LRESULT ReplayBrowser::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            return OnCreate();
        case WM_DESTROY:
            OnDestroy();
            return 0;
        case WM_SIZE:
            FitControls();
            return 0;
        case WM_GETMINMAXINFO: {
            auto& limits = *reinterpret_cast<MINMAXINFO*>(lParam);
            // Reckoned at each request from the current dpi_, so the limit follows the window to a
            // monitor of another DPI.
            const SIZE least = OuterSizeForClient(kMinClientWidth, kMinClientHeight, kDesign.style,
                                                  kDesign.exStyle, dpi_);
            limits.ptMinTrackSize = POINT{least.cx, least.cy};
            return 0;
        }
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_DROPFILES:
            // The drop handle holds memory that DragFinish frees. The handler takes over that
            // duty; with no handler it is done here.
            if (onDrop_)
                onDrop_(reinterpret_cast<HDROP>(wParam));
            else
                DragFinish(reinterpret_cast<HDROP>(wParam));
            return 0;
        case WM_NOTIFY:
            return OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
    }
    return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

LRESULT ReplayBrowser::OnCreate() {
    // Replays and packs dropped from Explorer come in as onto the file list.
    DragAcceptFiles(hwnd_, TRUE);
    // The controls of the table must exist by now, as the list and the scope box are filled here.
    HWND list = Control(IDC_BROWSER_LIST);
    // Headings can be dragged to another place, but that changes only the order on screen:
    // iSubItem keeps its number, so the cast to CatalogColumn still holds.
    ListView_SetExtendedListViewStyle(
        list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_HEADERDRAGDROP);
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        std::wstring heading = WideText(kColumns[i].heading);
        LVCOLUMNW column{};
        // No width is given here; OnLayout sets it once the font and DPI are known.
        column.mask = LVCF_TEXT | LVCF_FMT;
        column.fmt = kColumns[i].right ? LVCFMT_RIGHT : LVCFMT_LEFT;
        column.pszText = heading.data();
        SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    HWND scope = Control(IDC_BROWSER_SCOPE);
    // The order matters: index 0 is every set, index 1 the chosen one, as OnCommand reads them
    // back.
    for (TextId text : {TextId::BrowserScopeAll, TextId::BrowserScopeChosen})
        SendMessageW(scope, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideText(text).c_str()));
    // Selecting from code sends no CBN_SELCHANGE, so this doesn't start a Refresh; Open calls it
    // after the creation.
    ComboBox_SetCurSel(scope, everySet_ ? 0 : 1);
    return 0;
}

void ReplayBrowser::OnDestroy() {
    // Kept for the next opening in this run only.
    RECT window{};
    // A minimised or maximised window's rectangle is not the size the player gave it, so the size
    // kept before, if there is one, stays.
    if (!IsIconic(hwnd_) && !IsZoomed(hwnd_) && GetWindowRect(hwnd_, &window))
        keptSize_ = SIZE{window.right - window.left, window.bottom - window.top};
    HWND list = Control(IDC_BROWSER_LIST);
    for (std::size_t i = 0; i < kColumns.size(); ++i)
        keptWidths_[i] = ListView_GetColumnWidth(list, static_cast<int>(i));
    // The DPI that the kept pixels belong to. Once it is not 0, OnLayout knows that keptWidths_
    // holds real widths.
    keptDpi_ = dpi_;
    // The entries are read again at the next opening; catalog_ stays.
    all_.clear();
    shown_.clear();
}

void ReplayBrowser::OnCommand(int id, int code) {
    switch (id) {
        case IDC_BROWSER_FILTER:
            // Filters what all_ already holds; typing reads no files.
            if (code == EN_CHANGE) ShowEntries();
            break;
        case IDC_BROWSER_SCOPE:
            if (code == CBN_SELCHANGE) {
                // No selection gives -1, which counts as every set.
                everySet_ = ComboBox_GetCurSel(Control(IDC_BROWSER_SCOPE)) != 1;
                Refresh();
            }
            break;
        case IDCANCEL:  // Esc, from any of its controls
            // OnDestroy runs within this call and empties the entries, so nothing after it may
            // count on them.
            DestroyWindow(hwnd_);
            break;
    }
}

LRESULT ReplayBrowser::OnNotify(const NMHDR& header) {
    if (header.idFrom != IDC_BROWSER_LIST) return 0;
    switch (header.code) {
        case LVN_GETDISPINFOW:
            // The list expects its answer in this same structure, hence the cast away from const.
            OnGetDispInfo(*reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header)));
            break;
        case LVN_COLUMNCLICK:
            OnColumnClick(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem);
            break;
        case LVN_ITEMCHANGED:
            // Selections made by ShowEntries arrive here too. The item in the message is not used:
            // ShowSelectedInfo asks the list what is selected now.
            if (reinterpret_cast<const NMLISTVIEW&>(header).uChanged & LVIF_STATE)
                ShowSelectedInfo();
            break;
        case LVN_BEGINDRAG: {
            const int item = reinterpret_cast<const NMLISTVIEW&>(header).iItem;
            if (onDrag_ && item >= 0 && static_cast<std::size_t>(item) < shown_.size()) {
                // A copy: the drop rereads the sets, which replaces shown_.
                const CatalogEntry replay = shown_[static_cast<std::size_t>(item)];
                onDrag_(header.hwndFrom, replay);
            }
            break;
        }
    }
    return 0;
}

void ReplayBrowser::OnGetDispInfo(NMLVDISPINFOW& info) {
    LVITEMW& item = info.item;
    if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0) return;
    // Emptied first, so that a row or column out of range shows blank and not what the buffer
    // held.
    item.pszText[0] = L'\0';
    if (item.iItem < 0 || static_cast<std::size_t>(item.iItem) >= shown_.size() ||
        item.iSubItem < 0 || static_cast<std::size_t>(item.iSubItem) >= kCatalogColumnCount)
        return;
    const std::wstring text = WinDLL::ToWide(CellText(shown_[static_cast<std::size_t>(item.iItem)],
                                                      static_cast<CatalogColumn>(item.iSubItem)));
    // wcsncpy writes no null when the text fills the space, so the last place is kept for one:
    // with cchTextMax 260, at most 259 characters are copied.
    wcsncpy(item.pszText, text.c_str(), static_cast<std::size_t>(item.cchTextMax) - 1);
    item.pszText[item.cchTextMax - 1] = L'\0';
}

void ReplayBrowser::OnColumnClick(int column) {
    if (column < 0 || static_cast<std::size_t>(column) >= kCatalogColumnCount) return;
    const auto clicked = static_cast<CatalogColumn>(column);
    // The same heading again reverses the order.
    sortAscending_ = sortColumn_ == clicked ? !sortAscending_ : true;
    // Set only after the comparison above, which needs the previous column. An unset sortColumn_
    // equals no column, so clicking score, score, date sorts ascending, descending, ascending.
    sortColumn_ = clicked;
    ShowEntries();
    ShowSortArrow();
}

void ReplayBrowser::OnLayout() {
    HWND list = Control(IDC_BROWSER_LIST);
    // The list must have the window's font at this point, for ListFontFor starts from it and it is
    // the fallback when no list font comes back.
    const auto windowFont = reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0));
    // The list shows replay names, whose "_" some fonts leave out, as Form1's lists do.
    ScopedGdiObject listFont = ListFontFor(windowFont);
    if (listFont) SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(listFont.get()), TRUE);
    // Only after the list has been given the new font: the old one is let go here, and the list
    // must not be left drawing with it.
    listFont_ = std::move(listFont);
    const auto shownFont = listFont_ ? static_cast<HFONT>(listFont_.get()) : windowFont;
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        const int column = static_cast<int>(i);
        int width = 0;
        // Three sources in turn: the widths on screen when this window was laid out before, those
        // of the last window, or the table. 100 pixels at 96 DPI become 150 at 144.
        if (laidOutDpi_ != 0) {
            // The player's widths, at the new DPI where it has changed.
            width = MulDiv(ListView_GetColumnWidth(list, column), static_cast<int>(dpi_),
                           static_cast<int>(laidOutDpi_));
        } else if (keptDpi_ != 0) {
            width = MulDiv(keptWidths_[i], static_cast<int>(dpi_), static_cast<int>(keptDpi_));
        } else {
            // At first as wide as the heading and a typical value need.
            width = std::max(TwipsToPixels(kColumns[i].width, dpi_),
                             TextWidth(list, shownFont, WideText(kColumns[i].heading)) +
                                 TwipsToPixels(kHeadingPadding, dpi_));
            if (kColumns[i].sample)
                width = std::max(width, TextWidth(list, shownFont, kColumns[i].sample) +
                                            TwipsToPixels(kValuePadding, dpi_));
        }
        ListView_SetColumnWidth(list, column, width);
    }
    // Called directly because the window may keep its size, and then no WM_SIZE would come to
    // place the controls.
    FitControls();
}

void ReplayBrowser::SizeWindow() {
    RECT window{};
    GetWindowRect(hwnd_, &window);
    const SIZE now{window.right - window.left, window.bottom - window.top};
    // Only the first window of a run takes the design's size. A reopened one starts from keptSize_
    // at keptDpi_, one already laid out from its present size at laidOutDpi_.
    if (laidOutDpi_ == 0 && !keptSize_) {
        BaseWindow::SizeWindow();
        // Never larger than the screen it opens on: its edges stay in reach.
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetWindowRect(hwnd_, &window);
        if (GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) {
            const RECT& work = monitor.rcWork;
            const int width = std::min<int>(window.right - window.left, work.right - work.left);
            const int height = std::min<int>(window.bottom - window.top, work.bottom - work.top);
            SetWindowPos(hwnd_, nullptr, 0, 0, width, height,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    } else {
        // The player's size, at the new DPI where it has changed.
        const SIZE from = laidOutDpi_ != 0 ? now : *keptSize_;
        // Must pick by the same test as the size above it, so that the pixels are scaled from the
        // DPI they were measured at: 1240 wide at 96 DPI becomes 1860 at 144.
        const UINT fromDpi = laidOutDpi_ != 0 ? laidOutDpi_ : keptDpi_;
        const SIZE size{MulDiv(from.cx, static_cast<int>(dpi_), static_cast<int>(fromDpi)),
                        MulDiv(from.cy, static_cast<int>(dpi_), static_cast<int>(fromDpi))};
        if (size.cx != now.cx || size.cy != now.cy)
            SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Last, since the code above needs the DPI of the layout before this one.
    laidOutDpi_ = dpi_;
}

void ReplayBrowser::FitControls() {
    RECT client{};
    GetClientRect(hwnd_, &client);
    auto px = [this](int twips) { return TwipsToPixels(twips, dpi_); };
    const int margin = px(kMargin), gap = px(kGap);
    HWND label = Control(IDC_BROWSER_FILTERLABEL), filter = Control(IDC_BROWSER_FILTER);
    HWND scope = Control(IDC_BROWSER_SCOPE), count = Control(IDC_BROWSER_COUNT);

    // The top row: as high as the closed drop-down list, the label and the
    // count in its middle.
    RECT scopeRect{}, labelRect{};
    GetWindowRect(scope, &scopeRect);
    GetWindowRect(label, &labelRect);
    // The window rectangle of a drop-down list covers only its closed part, so it can be measured
    // here although it is given a greater height below.
    const int rowHeight = std::max<int>(scopeRect.bottom - scopeRect.top, px(330));
    const int labelWidth = labelRect.right - labelRect.left;
    const int labelHeight = labelRect.bottom - labelRect.top;
    const int labelTop = margin + (rowHeight - labelHeight) / 2;
    int x = margin;
    Move(label, x, labelTop, labelWidth, labelHeight);
    x += labelWidth + gap / 2;
    Move(filter, x, margin, px(3000), rowHeight);
    x += px(3000) + gap;
    // The height given to a drop-down list includes the list that opens, hence 1800 twips and not
    // rowHeight.
    SetWindowPos(scope, nullptr, x, margin, px(3000), px(1800), SWP_NOZORDER | SWP_NOACTIVATE);
    x += px(3000) + gap;
    // Takes what the row has left, which in a narrow window can be nothing.
    Move(count, x, labelTop, client.right - margin - x, labelHeight);

    const int top = margin + rowHeight + gap;
    const int height = client.bottom - margin - top;
    // The info box gives way in a narrow window: at 96 DPI and 480 pixels it gets (480 - 16) / 2 =
    // 232 in place of 260, and the list 480 - 16 - 8 - 232 = 224.
    const int infoWidth = std::min<int>(px(kInfoWidth), (client.right - 2 * margin) / 2);
    const int listWidth = client.right - 2 * margin - gap - infoWidth;
    Move(Control(IDC_BROWSER_LIST), margin, top, listWidth, height);
    Move(Control(IDC_BROWSER_INFO), margin + listWidth + gap, top, infoWidth, height);
}

void ReplayBrowser::Refresh() {
    const std::optional<std::string> onlySet =
        everySet_ ? std::nullopt : std::optional<std::string>(chosenSet_);
    // In the one-set scope an empty name means there is no set to read, so the list is emptied
    // without asking the catalog.
    if (!everySet_ && chosenSet_.empty())
        all_.clear();
    else
        all_ = catalog_.Open(programFolder_, onlySet);
    // Set names and replay fields are Japanese in every language: the window's
    // font gives way to one that shows them.
    std::set<wchar_t> characters;
    // Goes through all_, not shown_, so a later filter or sort brings up no character the font was
    // not asked for. The set holds each character once, which keeps the text to check short.
    for (const CatalogEntry& entry : all_)
        for (std::size_t c = 0; c < kCatalogColumnCount; ++c)
            for (wchar_t ch : WinDLL::ToWide(CellText(entry, static_cast<CatalogColumn>(c))))
                characters.insert(ch);
    ShowsAlso(std::wstring(characters.begin(), characters.end()));
    ShowEntries();
}

void ReplayBrowser::ShowEntries() {
    HWND list = Control(IDC_BROWSER_LIST);
    std::optional<std::pair<std::string, std::string>> selected;
    // Remembered by set and file name, since row numbers change with sorting and filtering and two
    // sets may hold files of the same name.
    if (auto index = Selected()) selected = {shown_[*index].set, shown_[*index].file};

    // Sorts all_ itself, before the filter copies from it. Until a heading is clicked the
    // catalog's order stands.
    if (sortColumn_) SortCatalog(all_, *sortColumn_, sortAscending_);
    shown_ = FilterCatalog(all_, FilterText());

    // Item -1 means every row. Without this the list would keep the old row number selected, now
    // perhaps another replay.
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemCountEx(list, static_cast<int>(shown_.size()), 0);
    if (selected) {
        const auto kept = std::find_if(shown_.begin(), shown_.end(), [&](const CatalogEntry& e) {
            return e.set == selected->first && e.file == selected->second;
        });
        if (kept != shown_.end()) {
            const int index = static_cast<int>(kept - shown_.begin());
            ListView_SetItemState(list, index, LVIS_SELECTED | LVIS_FOCUSED,
                                  LVIS_SELECTED | LVIS_FOCUSED);
            ListView_EnsureVisible(list, index, FALSE);
        }
    }
    // The list stores no texts, so rows may differ even where their number is the same; all are
    // drawn again.
    InvalidateRect(list, nullptr, TRUE);
    const std::string count = FillText(
        TextOf(TextId::BrowserCount), {std::to_string(shown_.size()), std::to_string(all_.size())});
    SetWindowTextW(Control(IDC_BROWSER_COUNT), WinDLL::ToWide(count).c_str());
    // Needed even though selecting a row reports itself: when nothing is selected before or after,
    // no message comes.
    ShowSelectedInfo();
}

void ReplayBrowser::ShowSelectedInfo() {
    const auto index = Selected();
    std::wstring text;
    // No selection, or a replay without fields, leaves the box empty.
    if (index && shown_[*index].fields) text = WinDLL::ToWide(shown_[*index].fields->text);
    HWND info = Control(IDC_BROWSER_INFO);
    // Called more than once for a single change; leaving an equal text alone keeps the box's
    // scroll position.
    if (ControlText(info) == text) return;
    // Before the text is set and aligned, as AlignValues measures with the font the box has by
    // then.
    ShowsAlso(text);
    SetWindowTextW(info, text.c_str());
    AlignValues(info, text);
}

void ReplayBrowser::AlignValues(HWND info, const std::wstring& text) {
    // One tab stop past the longest label, so that the values form a column;
    // the narrowest label's tab shows where a stop lands.
    const auto font = reinterpret_cast<HFONT>(SendMessageW(info, WM_GETFONT, 0, 0));
    int widest = 0, narrowest = INT_MAX;
    std::size_t probe = std::wstring::npos;  // where a line of the narrowest label begins
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find(L"\r\n", begin);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring_view line = std::wstring_view(text).substr(begin, end - begin);
        // The label is all that stands before the last tab; lines without a tab are not part of
        // the column.
        if (const std::size_t tab = line.rfind(L'\t'); tab != std::wstring::npos) {
            const int width = TextWidth(info, font, std::wstring(line.substr(0, tab)));
            widest = std::max(widest, width);
            // Only a line with a single tab can show the first stop. The narrowest label is used
            // because a stop set too short would already lie behind a longer one, whose tab would
            // then jump to the next stop.
            if (width < narrowest && line.find(L'\t') == tab) {
                narrowest = width;
                probe = begin + tab + 1;
            }
        }
        begin = end + 2;
    }
    if (probe == std::wstring::npos) return;
    const int wanted = widest + TwipsToPixels(kGap, dpi_);
    // Tab stops count quarters of an average character, which the box may
    // reckon otherwise than the font's metrics: the stop is set, looked at
    // where it lands, and set once more in proportion.
    TEXTMETRICW metrics{};
    {
        ScopedGetDC dc(info);
        ScopedSelect select(dc.get(), font);
        GetTextMetricsW(dc.get(), &metrics);
    }
    // With a longest label of 80 pixels at 96 DPI, wanted is 88; at an average character of 6
    // pixels the stop is 88 * 4 / 6, rounded to 59.
    int stop = MulDiv(wanted, 4, std::max(1, static_cast<int>(metrics.tmAveCharWidth)));
    // Takes stop by reference, so the second call uses the corrected value. The text is set again
    // to have it laid out with the new stop; the result is the distance from the line's start to
    // its value.
    auto landsAt = [&] {
        SendMessageW(info, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
        SetWindowTextW(info, text.c_str());
        const std::size_t lineStart = text.rfind(L"\r\n", probe);
        const auto at = [&](std::size_t index) {
            // The low word is x, and it is signed: without the cast to short a place left of the
            // box's edge would read as a large positive number.
            return static_cast<int>(static_cast<short>(
                LOWORD(SendMessageW(info, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0))));
        };
        return at(probe) - at(lineStart == std::wstring::npos ? 0 : lineStart + 2);
    };
    const int landed = landsAt();
    // Zero or less gives no proportion to correct by. If 59 landed at 98 where 88 was wanted, the
    // stop becomes 53 + 1 = 54; the 1 keeps rounding from leaving it short.
    if (landed > 0 && landed != wanted) {
        stop = MulDiv(stop, wanted, landed) + 1;
        landsAt();
    }
}

void ReplayBrowser::ShowSortArrow() {
    HWND header = ListView_GetHeader(Control(IDC_BROWSER_LIST));
    for (std::size_t i = 0; i < kCatalogColumnCount; ++i) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        // The format is read, changed and written back, so that the column's alignment stays. Each
        // heading is visited, which also clears the arrow of the column sorted before.
        if (!Header_GetItem(header, static_cast<int>(i), &item)) continue;
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (sortColumn_ && static_cast<std::size_t>(*sortColumn_) == i)
            item.fmt |= sortAscending_ ? HDF_SORTUP : HDF_SORTDOWN;
        Header_SetItem(header, static_cast<int>(i), &item);
    }
}

// The row is checked against shown_ because the list's own count is updated only after shown_ has
// been replaced.
std::optional<std::size_t> ReplayBrowser::Selected() const {
    const int index = ListView_GetNextItem(Control(IDC_BROWSER_LIST), -1, LVNI_SELECTED);
    if (index < 0 || static_cast<std::size_t>(index) >= shown_.size()) return std::nullopt;
    return static_cast<std::size_t>(index);
}

std::string ReplayBrowser::FilterText() const {
    return WinDLL::ToUtf8(ControlText(Control(IDC_BROWSER_FILTER)));
}
