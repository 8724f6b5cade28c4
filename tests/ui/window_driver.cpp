/*
 * Reads and checks another process's windows from the outside, mostly through Ask, which sends a
 * message with a time limit and tells silence from an answer of 0. Window handles come from
 * enumerating by process, class or control id. List view and header messages that carry pointers
 * go through a RemoteBlock in the owning process. What only the program itself can read is fetched
 * by AskProbe, which hooks the target's thread and collects the reply in receivedItems, so one
 * question runs at a time. WaitUntil is the polling loop under the waits for windows, and
 * KelProcess starts the program and cleans up after it.
 */
#include "window_driver.h"

#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ControlIds.h"
#include "ScopedWin.h"
#include "WinDLL.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace uitest {

namespace detail {

// Every message to the program goes with a time limit: a blocked kel.exe
// (waiting for the game) must fail a test, not hang it.
constexpr UINT kSendLimitMs = 5000;

std::optional<LRESULT> Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    // The return value says only whether the message was answered; the answer itself is in
    // `result`, so a real 0 is not taken for a failure. The flags leave out SMTO_BLOCK on purpose
    // of need: while it waits, this thread still takes messages sent to it, and that is how
    // AskProbe's reply arrives.
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendLimitMs,
                             &result))
        return std::nullopt;
    return static_cast<LRESULT>(result);
}

}  // namespace detail

using detail::Ask;
using detail::IconOf;

namespace {

// Memory lent inside another process, for the list view messages whose
// arguments are pointers that the system does not carry across processes.
class RemoteBlock {
public:
    // Opens the process that owns `window` and reserves the memory there. Either step can fail,
    // and both failures leave base_ null, so callers test ok() before they rely on the block.
    // Structures are written as this process lays them out, so the tests and the program must have
    // the same pointer size.
    RemoteBlock(HWND window, std::size_t size) : size_(size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        process_.reset(
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid));
        if (process_)
            base_ = VirtualAllocEx(process_.get(), nullptr, size, MEM_COMMIT | MEM_RESERVE,
                                   PAGE_READWRITE);
    }
    // A copy would free the same remote memory a second time.
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;
    ~RemoteBlock() {
        // The body runs before the members are destroyed, so the process handle is still open
        // here. MEM_RELEASE demands a size of 0 and gives back the whole reservation.
        if (base_) VirtualFreeEx(process_.get(), base_, 0, MEM_RELEASE);
    }
    bool ok() const { return base_ != nullptr; }
    // An address in the other process: it may be put into a message or a structure sent there, but
    // not dereferenced here.
    char* at(std::size_t offset) const { return static_cast<char*>(base_) + offset; }
    // Refuses a range that runs past the block, and counts a partial copy as a failure. Read keeps
    // the same rule.
    bool Write(std::size_t offset, const void* data, std::size_t n) const {
        SIZE_T done = 0;
        return offset + n <= size_ &&
               WriteProcessMemory(process_.get(), at(offset), data, n, &done) && done == n;
    }
    bool Read(std::size_t offset, void* data, std::size_t n) const {
        SIZE_T done = 0;
        return offset + n <= size_ &&
               ReadProcessMemory(process_.get(), at(offset), data, n, &done) && done == n;
    }

private:
    ScopedHandle process_;
    void* base_ = nullptr;
    std::size_t size_;
};

// Tells whether `path` lies below `folder`, ignoring case; the folder's own path gives false. The
// separator check keeps out siblings with the same beginning: for the folder C:\t\a (6
// characters), C:\t\a\x.exe has a backslash at index 6 and matches, while C:\t\ab\x.exe has a "b"
// there and does not. `folder` must come without a trailing separator.
bool SameOrInside(const std::wstring& path, const std::wstring& folder) {
    if (path.size() <= folder.size()) return false;
    return CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL &&
           (path[folder.size()] == L'\\' || path[folder.size()] == L'/');
}

}  // namespace

// `done` is tested before the clock, so it runs at least once even with a limit of 0. The limit
// does not interrupt `done` itself: a condition that calls Ask can overrun it by the time Ask
// waits.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

std::string MissingDisplayReason() {
    if (!UnderWine()) return {};
    wchar_t display[256];
    if (GetEnvironmentVariableW(L"DISPLAY", display, 256) == 0)
        return "no X display (DISPLAY is not set); start Xvfb and set DISPLAY to run the window "
               "tests";
    // A set DISPLAY does not show that a server answers there, so a real window is created as a
    // trial. It has no WS_VISIBLE, so it never appears.
    const ScopedWindow probe(
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    if (!probe) return "Wine cannot open the X display; check DISPLAY";
    return {};
}

// ---- Windows and controls ----

std::vector<HWND> TopWindows(DWORD pid, const wchar_t* className) {
    // The callback must be a lambda without captures to convert to a function pointer, so its
    // inputs and results travel in this struct through the LPARAM. The other enumerations here do
    // the same.
    struct Search {
        DWORD pid;
        std::wstring className;
        std::vector<HWND> found;
    } search{pid, className, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[256];
            // Window class names do not depend on case, hence the TRUE, which ignores it.
            if (owner == s.pid && IsWindowVisible(window) && GetClassNameW(window, name, 256) &&
                CompareStringOrdinal(name, -1, s.className.c_str(), -1, TRUE) == CSTR_EQUAL)
                s.found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Hidden windows are listed too, so a failure message can show a window that exists but was not
// shown. A window that does not answer appears with an empty title.
std::string DescribeWindows(DWORD pid) {
    struct Search {
        DWORD pid;
        std::string text;
    } search{pid, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s.pid)
                s.text += ClassName(window) + " \"" + Text(window) + "\"" +
                          (IsWindowVisible(window) ? " visible" : " hidden") + "\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.text.empty() ? "no windows" : search.text;
}

// EnumChildWindows also descends into children of children, so a control inside a frame is found.
// Where two share an id, the first one enumerated wins.
HWND Control(HWND parent, int id) {
    struct Search {
        int id;
        HWND found = nullptr;
    } search{id};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            if (GetDlgCtrlID(child) == s.id) {
                s.found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string ClassName(HWND window) {
    wchar_t name[256];
    int n = GetClassNameW(window, name, 256);
    return WinDLL::ToUtf8(std::wstring_view(name, n > 0 ? n : 0));
}

// Asks for the length, then for the text, with one character more for the terminating null. The
// second answer decides the final size, since the first may be too high: for "OK" the length is 2,
// the buffer 3, and 2 copied characters remain. No answer gives an empty string, the same as an
// empty text.
std::string Text(HWND window) {
    auto length = Ask(window, WM_GETTEXTLENGTH);
    if (!length || *length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(*length) + 1, L'\0');
    // The system itself carries the WM_GETTEXT buffer across processes, so a local pointer works
    // here without a RemoteBlock.
    auto copied = Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied && *copied > 0 ? static_cast<std::size_t>(*copied) : 0);
    return WinDLL::ToUtf8(text);
}

// -1 means no answer, which keeps it apart from BST_UNCHECKED, which is 0.
int CheckState(HWND checkBox) { return static_cast<int>(Ask(checkBox, BM_GETCHECK).value_or(-1)); }

std::vector<std::string> ListBoxItems(HWND listBox) {
    std::vector<std::string> items;
    const auto count = Ask(listBox, LB_GETCOUNT).value_or(0);
    for (LRESULT i = 0; i < count; ++i) {
        // LB_GETTEXT takes no buffer size, so the length has to be known first. An item that
        // cannot be read ends the loop, and the list returned is then shorter than the list box.
        auto length = Ask(listBox, LB_GETTEXTLEN, i);
        if (!length || *length < 0) break;
        std::wstring text(static_cast<std::size_t>(*length) + 1, L'\0');
        auto copied = Ask(listBox, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(copied && *copied > 0 ? static_cast<std::size_t>(*copied) : 0);
        items.push_back(WinDLL::ToUtf8(text));
    }
    return items;
}

int ListBoxSelection(HWND listBox) {
    auto selected = Ask(listBox, LB_GETCURSEL);
    return selected && *selected >= 0 ? static_cast<int>(*selected) : -1;
}

std::optional<RECT> ListBoxItemRect(HWND listBox, int index) {
    RECT rect{};
    auto ok = Ask(listBox, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rect));
    // The height check catches an answer that reports success but left the local rectangle at
    // zero.
    if (ok && *ok != LB_ERR && rect.bottom > rect.top) return rect;
    // Where the rectangle does not come back across processes, the rows are
    // all as high as the first.
    auto height = Ask(listBox, LB_GETITEMHEIGHT, 0);
    auto top = Ask(listBox, LB_GETTOPINDEX);
    if (!height || !top || *height <= 0) return std::nullopt;
    RECT client{};
    GetClientRect(listBox, &client);
    // Counted from the first row in view: index 5 with top row 2 and height 16 gives y = 48 and a
    // bottom of 64. A row scrolled off above gets a negative y.
    const int y = static_cast<int>((index - *top) * *height);
    return RECT{0, y, client.right, y + static_cast<int>(*height)};
}

std::vector<std::string> ListViewItems(HWND listView, int column) {
    std::vector<std::string> items;
    constexpr int kChars = 512;
    // One block holds both parts: the LVITEMW at offset 0 and the text buffer right behind it.
    RemoteBlock remote(listView, sizeof(LVITEMW) + kChars * sizeof(wchar_t));
    if (!remote.ok()) return items;
    const auto count = Ask(listView, LVM_GETITEMCOUNT).value_or(0);
    for (LRESULT i = 0; i < count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.iSubItem = column;
        // The list view follows this pointer in its own process, so it must be the remote address,
        // not that of `text`.
        item.pszText = reinterpret_cast<LPWSTR>(remote.at(sizeof(LVITEMW)));
        item.cchTextMax = kChars;
        if (!remote.Write(0, &item, sizeof item)) break;
        auto length = Ask(listView, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(remote.at(0)));
        std::wstring text(kChars, L'\0');
        if (!length || !remote.Read(sizeof(LVITEMW), text.data(), kChars * sizeof(wchar_t))) break;
        // The answer is the number of characters copied, without the null, and cuts off the unused
        // rest of the buffer.
        text.resize(std::min<std::size_t>(static_cast<std::size_t>(*length), kChars));
        items.push_back(WinDLL::ToUtf8(text));
    }
    return items;
}

std::string ListViewHeading(HWND listView) {
    // The heading belongs to the header control, a child window with messages of its own. Its
    // handle is valid in this process as well.
    HWND header = reinterpret_cast<HWND>(Ask(listView, LVM_GETHEADER).value_or(0));
    if (!header) return {};
    constexpr int kChars = 256;
    RemoteBlock remote(header, sizeof(HDITEMW) + kChars * sizeof(wchar_t));
    HDITEMW item{};
    item.mask = HDI_TEXT;
    item.pszText = reinterpret_cast<LPWSTR>(remote.at(sizeof(HDITEMW)));
    item.cchTextMax = kChars;
    std::wstring text(kChars, L'\0');
    if (!remote.ok() || !remote.Write(0, &item, sizeof item) ||
        !Ask(header, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote.at(0))).value_or(0) ||
        !remote.Read(sizeof(HDITEMW), text.data(), kChars * sizeof(wchar_t)))
        return {};
    // HDM_GETITEMW answers only whether it succeeded, not a length, so the text is cut at its
    // first null.
    text.resize(text.find(L'\0'));
    return WinDLL::ToUtf8(text);
}

int ListViewColumnWidth(HWND listView) {
    return static_cast<int>(Ask(listView, LVM_GETCOLUMNWIDTH, 0).value_or(-1));
}

int ListViewSelection(HWND listView) {
    // The search begins after the given index, so -1 includes the first entry. With several
    // selected, the lowest index is returned.
    auto selected = Ask(listView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
    return selected && *selected >= 0 ? static_cast<int>(*selected) : -1;
}

std::optional<RECT> ListViewItemRect(HWND listView, int index) {
    RemoteBlock remote(listView, sizeof(RECT));
    RECT rect{};
    // LVM_GETITEMRECT reads from `left` which part of the entry is wanted, then overwrites the
    // rectangle. That is why the block is written before the message and read after it.
    rect.left = LVIR_LABEL;
    if (!remote.ok() || !remote.Write(0, &rect, sizeof rect)) return std::nullopt;
    auto ok = Ask(listView, LVM_GETITEMRECT, index, reinterpret_cast<LPARAM>(remote.at(0)));
    if (!ok || !*ok || !remote.Read(0, &rect, sizeof rect)) return std::nullopt;
    return rect;
}

std::optional<POINT> ListViewHeadingPoint(HWND listView, int column) {
    HWND header = reinterpret_cast<HWND>(Ask(listView, LVM_GETHEADER).value_or(0));
    if (!header) return std::nullopt;
    RemoteBlock remote(header, sizeof(RECT));
    RECT rect{};
    if (!remote.ok()) return std::nullopt;
    auto ok = Ask(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(remote.at(0)));
    if (!ok || !*ok || !remote.Read(0, &rect, sizeof rect)) return std::nullopt;
    // The rectangle is in the header's client coordinates, so it is converted through the header
    // and not through the list view.
    return ScreenPoint(header, rect);
}

// ---- Message boxes ----

std::optional<MessageBoxInfo> WaitMessageBox(DWORD pid, HWND owner,
                                             std::chrono::milliseconds limit) {
    HWND found = nullptr;
    WaitUntil(
        [&] {
            // Checking the owner passes over dialogs of the same process that belong to another
            // window.
            for (HWND box : TopWindows(pid, L"#32770"))
                if (GetWindow(box, GW_OWNER) == owner) {
                    found = box;
                    return true;
                }
            return false;
        },
        limit);
    if (!found) return std::nullopt;
    // From here on the box is returned whatever can be read of it; a title that never comes costs
    // the full wait and stays empty.
    MessageBoxInfo info;
    info.window = found;
    // A program that was busy a while counts as hung until its box has
    // begun to take messages, and then gets asked nothing.
    WaitUntil([&] { return !(info.title = Text(found)).empty(); }, 5000ms);
    // The message text is the static control 0xFFFF on Windows and in Wine;
    // otherwise the longest non-icon static.
    if (HWND text = GetDlgItem(found, 0xFFFF)) {
        info.text = Text(text);
    } else {
        EnumChildWindows(
            found,
            [](HWND child, LPARAM param) -> BOOL {
                auto& i = *reinterpret_cast<MessageBoxInfo*>(param);
                if (ClassName(child) == "Static" &&
                    (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) {
                    std::string t = Text(child);
                    // Length is compared in UTF-8 bytes, and the first of equally long texts is
                    // kept.
                    if (t.size() > i.text.size()) i.text = t;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&info));
    }
    // The icon is only on the screen once the box has painted.
    WaitUntil([&] { return (info.icon = IconOf(found)) != Icon::Other; }, 2000ms);
    // If no known icon was recognised in time, `icon` is still Icon::Other.
    return info;
}

// Enter presses the default button, so with several buttons this also chooses that answer. The box
// must come to the front first, since keys go to the foreground window.
bool DismissWithEnter(const MessageBoxInfo& box) {
    BringToFront(box.window);
    Key(VK_RETURN);
    return WaitUntil([&] { return !IsWindow(box.window) || !IsWindowVisible(box.window); });
}

HWND PopupMenu(DWORD pid) {
    auto menus = TopWindows(pid, L"#32768");
    return menus.empty() ? nullptr : menus.front();
}

namespace {

// Shared by ReceiveItems, which fills it, and AskProbe, which clears and reads it. Both run on the
// thread that asks.
std::wstring receivedItems;

LRESULT CALLBACK ReceiveItems(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // The sender's data is valid only while this message is handled, so it is copied at once.
        // cbData counts bytes: 92 bytes make 46 characters.
        receivedItems.assign(static_cast<const wchar_t*>(data->lpData),
                             data->cbData / sizeof(wchar_t));
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Puts the probe's hook `hook` into `target`'s thread, asks `target` the
// probe's message `message` and returns what the probe sent back.
std::optional<std::wstring> AskProbe(HWND target, const char* hook, const wchar_t* message) {
    const ScopedLibrary probe(LoadLibraryW(WinDLL::ToWide(KEL_MENU_PROBE).c_str()));
    auto any = probe ? reinterpret_cast<void (*)()>(GetProcAddress(probe.get(), hook)) : nullptr;
    if (!any) return std::nullopt;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &ReceiveItems;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"PindrelTestMenuItems";
    // From the second call on this fails because the class is already registered, which does no
    // harm: the class created first is used again.
    RegisterClassW(&windowClass);
    bool asked = false;
    {
        // Unhooked before the window that takes the answer goes, and both
        // before the probe is unloaded.
        const ScopedWindow receiver(CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0,
                                                    0, HWND_MESSAGE, nullptr, instance, nullptr));
        // Only the target's thread is hooked. WH_CALLWNDPROC sees messages that are sent, not
        // posted, so the question has to go through Ask.
        const ScopedHook hooked(SetWindowsHookExW(WH_CALLWNDPROC, reinterpret_cast<HOOKPROC>(any),
                                                  probe.get(),
                                                  GetWindowThreadProcessId(target, nullptr)));
        // Without this, a probe that stays silent would seem to have given the previous answer.
        receivedItems.clear();
        if (receiver && hooked)
            asked = Ask(target, RegisterWindowMessageW(message),
                        reinterpret_cast<WPARAM>(receiver.get()))
                        .has_value();
    }
    // An empty reply counts as none, so a probe must send at least one character to be heard.
    if (!asked || receivedItems.empty()) return std::nullopt;
    return receivedItems;
}

// Every line must end in a newline; what follows the last one is dropped. "Open\nClose\n" gives
// two lines, "Open\nClose" only "Open".
std::vector<std::string> SplitLines(const std::wstring& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find(L'\n', start)) != std::wstring::npos;
         start = end + 1)
        lines.push_back(WinDLL::ToUtf8(text.substr(start, end - start)));
    return lines;
}

}  // namespace

std::optional<std::vector<std::string>> PopupMenuItems(HWND popup) {
    const auto answer = AskProbe(popup, "KelMenuProbe", L"PindrelTestReadMenu");
    if (!answer) return std::nullopt;
    return SplitLines(*answer);
}

std::optional<LOGFONTW> ControlFont(HWND control) {
    const auto answer = AskProbe(control, "KelFontProbe", L"PindrelTestReadFont");
    LOGFONTW font{};
    // The reply is not text but the bytes of a LOGFONTW carried in wide characters: 92 bytes, so
    // 46 characters. Any other size is refused before the copy.
    if (!answer || answer->size() * sizeof(wchar_t) != sizeof font) return std::nullopt;
    std::memcpy(&font, answer->data(), sizeof font);
    return font;
}

std::optional<GlyphCheck> MissingGlyphs(HWND window) {
    const auto answer = AskProbe(window, "KelGlyphProbe", L"PindrelTestMissingGlyphs");
    if (!answer) return std::nullopt;
    std::vector<std::string> lines = SplitLines(*answer);
    if (lines.empty()) return std::nullopt;
    GlyphCheck check;
    // The first line holds the count of texts checked, the rest one finding each: "12\nName\n"
    // gives texts = 12 and one entry in `missing`.
    check.texts = std::atoi(lines.front().c_str());
    check.missing.assign(lines.begin() + 1, lines.end());
    return check;
}

// ---- The host under Wine ----

// ---- The program under test ----

KelProcess::KelProcess(const fs::path& exe, const fs::path& folder)
    : process_(exe, "", testsupport::ChildProcess::Options{{}, folder, false}), folder_(folder) {}

KelProcess::~KelProcess() {
    // Ended before the snapshot is taken, so that it cannot start another program after the list
    // was made.
    process_.Kill();
    // The game it may have started, and whatever that started in turn.
    const ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;
    const std::wstring folder = folder_.wstring();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        const ScopedHandle other(
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                        entry.th32ProcessID));
        // Processes that may not be opened, such as those of the system, are passed over.
        if (!other) continue;
        wchar_t image[MAX_PATH * 4];
        DWORD size = MAX_PATH * 4;
        // Chosen by the path of the image and not by the parent process, so a program started by
        // the game is found as well, even when its parent has already gone.
        if (QueryFullProcessImageNameW(other.get(), 0, image, &size) &&
            SameOrInside(image, folder)) {
            TerminateProcess(other.get(), 1);
            // TerminateProcess returns before the process has ended, and until then its files stay
            // in use. The wait lets the folder be removed afterwards.
            WaitForSingleObject(other.get(), 5000);
        }
    }
}

HWND KelProcess::WaitMainWindow(std::chrono::milliseconds limit) {
    HWND main = nullptr;
    WaitUntil(
        [&] {
            // Class and title must both match. TopWindows lists visible windows only, so a main
            // window still hidden keeps the wait going.
            for (HWND w : TopWindows(id(), KEL_FORM1_CLASS))
                if (Text(w) == "Pindrel") main = w;
            return main != nullptr;
        },
        limit);
    return main;
}

HWND KelProcess::FindWindowOfClass(const wchar_t* className) const {
    for (HWND w = FindWindowExW(nullptr, nullptr, className, nullptr); w;
         w = FindWindowExW(nullptr, w, className, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        // Another process may have a window of the same class, so the search goes on until the
        // process id matches too.
        if (owner == id()) return w;
    }
    return nullptr;
}

std::optional<DWORD> KelProcess::WaitExit(std::chrono::milliseconds limit) {
    // The cast restores codes that are negative as an int: -1073741819 becomes 0xC0000005 again.
    if (const std::optional<int> code = process_.Wait(limit)) return static_cast<DWORD>(*code);
    return std::nullopt;
}

}  // namespace uitest
