// The whole text of a list entry the list shows cut short, in a tip laid over
// the entry while the pointer rests on it: two rescue sets differ only at the
// end of their names, and long user-data names run past the file list.
// Wine's list view has no label tips of its own (LVS_EX_LABELTIP does
// nothing there), so the lists get them here, the same on every system.
#pragma once

#include <windows.h>
// needs the types of windows.h above
#include <commctrl.h>

#include <string>

class LabelTips {
public:
    LabelTips() = default;
    LabelTips(const LabelTips&) = delete;
    LabelTips& operator=(const LabelTips&) = delete;

    // Gives `setList` (a report list view, one column) and `fileList` (a list
    // box) their tips, shown in a tip window of `owner`.
    bool Attach(HWND owner, HWND setList, HWND fileList);
    // The tips take the lists' font, so they show what the lists show; called
    // after every layout.
    void SetFont(HFONT font);

private:
    enum class Kind { ListView, ListBox };

    // One list and the entry the pointer is over.
    struct Tool {
        LabelTips* tips = nullptr;
        HWND list = nullptr;
        Kind kind = Kind::ListBox;
        int hot = -1;
        std::wstring text;  // the whole text the tip shows, kept while it shows
    };

    bool AddTool(Tool& tool, HWND list, Kind kind);
    void OnMouse(Tool& tool, const MSG& msg);
    void OnGetText(Tool& tool, NMTTDISPINFOW& info);
    bool OnShow(Tool& tool);

    static LRESULT CALLBACK ListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR data);

    HWND tip_ = nullptr;  // owned by the window it was made for, which destroys it
    Tool setTool_;
    Tool fileTool_;
};
