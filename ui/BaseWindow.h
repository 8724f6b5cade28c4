// The object behind a top-level window: attached to its HWND at WM_NCCREATE,
// detached at WM_NCDESTROY. It keeps what every window of the program does
// alike: the class, the controls from the design's table, the DPI and font
// they are laid out for, and Tab from the edit boxes. The rest goes to
// Derived::HandleMessage, and no exception leaves the window procedure.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "ScopedWin.h"
#include "WindowFont.h"
#include "WindowLayout.h"

template <typename Derived>
class BaseWindow {
public:
    HWND Window() const { return hwnd_; }

protected:
    explicit BaseWindow(const WindowDesign& design) : design_(design) {}
    BaseWindow(const BaseWindow&) = delete;
    BaseWindow& operator=(const BaseWindow&) = delete;
    ~BaseWindow() = default;  // the owner destroys the window before the object

    // Creates the window at the top left of `over` and centres it there once
    // its controls are laid out for the DPI of that place.
    bool Create(HINSTANCE instance, HWND owner, const RECT& over) {
        centreOver_ = over;
        return CreateDesignedWindow(design_, &WindowProc, instance, owner,
                                    POINT{over.left, over.top}, this) != nullptr;
    }

    // Lays the controls out again for dpi_ and the current message font.
    void ApplyLayout() {
        // The old font is deleted only once no control uses it any more.
        ScopedGdiObject font = CreateWindowFont(dpi_, alsoShown_);
        PlaceControls(hwnd_, design_.controls, dpi_, static_cast<HFONT>(font.get()));
        font_ = std::move(font);
        static_cast<Derived*>(this)->OnLayout();
        static_cast<Derived*>(this)->SizeWindow();
    }

    // The window's size after a layout: the design's.
    void SizeWindow() { SizeToDesign(hwnd_, design_, dpi_); }

    // Texts the window shows beyond the program's own (set names, a replay's
    // text): a font without their glyphs gives way to one that has them.
    void ShowsAlso(std::wstring_view text) {
        // Asked once for a text that no font shows whole.
        if (FontShows(static_cast<HFONT>(font_.get()), text) ||
            alsoShown_.find(text) != std::wstring::npos)
            return;
        alsoShown_ += text;
        ApplyLayout();
    }

    // What a window places beyond its table, after every layout.
    void OnLayout() {}

    HWND Control(int id) const { return GetDlgItem(hwnd_, id); }
    HINSTANCE Instance() const {
        return reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE));
    }

    HWND hwnd_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        BaseWindow* self = nullptr;
        if (msg == WM_NCCREATE) {
            self =
                static_cast<BaseWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->hwnd_ = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        } else {
            self = reinterpret_cast<BaseWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        }
        if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);

        LRESULT result = 0;
        try {
            result = self->Dispatch(msg, wParam, lParam);
        } catch (...) {
            // The event is dropped; the window and the program keep running.
            result = (msg == WM_CREATE) ? -1 : DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            self->hwnd_ = nullptr;
        }
        return result;
    }

    LRESULT Dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
        Derived& self = *static_cast<Derived*>(this);
        switch (msg) {
            case WM_CREATE: {
                // The window's own setup comes between the controls and
                // their first layout.
                if (!CreateControls(hwnd_, Instance(), design_.controls)) return -1;
                const LRESULT created = self.HandleMessage(msg, wParam, lParam);
                if (created == -1) return -1;
                dpi_ = WindowDpi(hwnd_);
                ApplyLayout();
                RECT window{};
                GetWindowRect(hwnd_, &window);
                MoveToCentre(hwnd_, SIZE{window.right - window.left, window.bottom - window.top},
                             centreOver_);
                return created;
            }
            case WM_NEXTDLGCTL:
                MoveFocusAsDialog(hwnd_, wParam, lParam);
                return 0;
            case WM_DPICHANGED: {
                const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
                dpi_ = HIWORD(wParam);
                ApplyLayout();
                SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                return 0;
            }
            case WM_SETTINGCHANGE:
                if (wParam == SPI_SETNONCLIENTMETRICS) ApplyLayout();
                break;  // the window may want it too
        }
        return self.HandleMessage(msg, wParam, lParam);
    }

    const WindowDesign& design_;
    RECT centreOver_{};
    ScopedGdiObject font_;
    std::wstring alsoShown_;
};
