#ifdef _WIN32

#include "message_box_watcher.h"

#include <windows.h>

#include <chrono>
#include <map>

#include "WinDLL.h"

namespace testsupport {

namespace {

using namespace std::chrono_literals;

// A program that was busy a while counts as hung until its box has begun to
// take messages, so it is asked without that check; a box that does not
// answer must not hang the test.
constexpr UINT kAskLimitMs = 2000;

std::wstring TextOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kAskLimitMs, &length) ||
        length == 0)
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_NORMAL, kAskLimitMs, &copied))
        return {};
    text.resize(copied);
    return text;
}

// The message of a box: the static control 0xFFFF on Windows and in Wine,
// else the longest static text.
std::wstring MessageOf(HWND box) {
    if (HWND text = GetDlgItem(box, 0xFFFF)) return TextOf(text);
    std::wstring longest;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM param) -> BOOL {
            auto& found = *reinterpret_cast<std::wstring*>(param);
            wchar_t name[16];
            if (GetClassNameW(child, name, 16) &&
                CompareStringOrdinal(name, -1, L"Static", -1, TRUE) == CSTR_EQUAL) {
                std::wstring t = TextOf(child);
                if (t.size() > found.size()) found = t;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&longest));
    return longest;
}

std::vector<HWND> BoxesOf(DWORD processId) {
    struct Search {
        DWORD processId;
        std::vector<HWND> found;
    } search{processId, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            // The title of another process's window is read without asking it.
            wchar_t title[8] = {};
            if (owner == s.processId && IsWindowVisible(window) &&
                GetWindowTextW(window, title, 8) == 3 && std::wstring(title) == L"Err")
                s.found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

MessageBoxWatcher::MessageBoxWatcher(unsigned long processId)
    : processId_(processId), thread_([this] { Watch(); }) {}

MessageBoxWatcher::~MessageBoxWatcher() {
    stop_ = true;
    thread_.join();
}

std::vector<std::string> MessageBoxWatcher::Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
}

void MessageBoxWatcher::Watch() {
    // Boxes already recorded, and when OK was last sent to each.
    std::map<HWND, std::chrono::steady_clock::time_point> answered;
    while (!stop_) {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = answered.begin(); it != answered.end();)
            it = IsWindow(it->first) ? std::next(it) : answered.erase(it);
        for (HWND box : BoxesOf(processId_)) {
            auto seen = answered.find(box);
            if (seen == answered.end()) {
                const std::wstring text = MessageOf(box);
                if (text.empty()) continue;  // not filled in yet: the next round
                std::lock_guard<std::mutex> lock(mutex_);
                texts_.push_back(WinDLL::ToUtf8(text));
            } else if (now - seen->second < 500ms) {
                continue;  // OK is on its way
            }
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            answered[box] = now;
        }
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace testsupport

#endif
