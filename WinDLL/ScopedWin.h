// Small owners for Win32 handles: every handle is closed where it goes out
// of scope. nullptr and INVALID_HANDLE_VALUE both count as empty.
#pragma once

#include <windows.h>

#include <utility>

// Traits supplies the handle type, the Valid test and the Close call. Copying is deleted because
// two owners would close the same handle twice; a move leaves the source empty.
template <typename Traits>
class ScopedHandleT {
public:
    using Handle = typename Traits::Handle;
    ScopedHandleT() = default;
    explicit ScopedHandleT(Handle h) : handle_(h) {}
    ScopedHandleT(const ScopedHandleT&) = delete;
    ScopedHandleT& operator=(const ScopedHandleT&) = delete;
    ScopedHandleT(ScopedHandleT&& other) noexcept
        : handle_(std::exchange(other.handle_, Handle{})) {}
    ScopedHandleT& operator=(ScopedHandleT&& other) noexcept {
        // The source is emptied before reset() runs, so self-assignment works: handle_ becomes
        // empty, reset() finds nothing to close and stores the same handle again.
        reset(std::exchange(other.handle_, Handle{}));
        return *this;
    }
    ~ScopedHandleT() { reset(); }

    // Takes ownership of h, so h must not be the handle already held: that one is closed first.
    // Without an argument it just empties the owner.
    void reset(Handle h = Handle{}) {
        if (Traits::Valid(handle_)) Traits::Close(handle_);
        handle_ = h;
    }
    Handle get() const { return handle_; }
    // Gives the handle up without closing it; from here on the caller must.
    Handle release() { return std::exchange(handle_, Handle{}); }
    explicit operator bool() const { return Traits::Valid(handle_); }

private:
    Handle handle_{};
};

struct KernelHandleTraits {
    using Handle = HANDLE;
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, CreateEventW as nullptr, so both are
    // tested.
    static bool Valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
// Search handles from FindFirstFileW need FindClose; CloseHandle is wrong for them.
struct FindHandleTraits {
    using Handle = HANDLE;
    static bool Valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { FindClose(h); }
};
// A GDI object must not be deleted while selected into a DC, so declare its owner before the
// ScopedSelect, which is then destroyed first.
struct GdiObjectTraits {
    using Handle = HGDIOBJ;
    static bool Valid(HGDIOBJ h) { return h != nullptr; }
    static void Close(HGDIOBJ h) { DeleteObject(h); }
};
// For DCs made with CreateCompatibleDC; one from GetDC goes back through ReleaseDC, as ScopedGetDC
// does.
struct MemoryDCTraits {
    using Handle = HDC;
    static bool Valid(HDC h) { return h != nullptr; }
    static void Close(HDC h) { DeleteDC(h); }
};
// A menu assigned to a window is destroyed with it, so release() it after a successful SetMenu.
struct MenuTraits {
    using Handle = HMENU;
    static bool Valid(HMENU h) { return h != nullptr; }
    static void Close(HMENU h) { DestroyMenu(h); }
};
struct IconTraits {
    using Handle = HICON;
    static bool Valid(HICON h) { return h != nullptr; }
    static void Close(HICON h) { DestroyIcon(h); }
};

struct WindowTraits {
    using Handle = HWND;
    static bool Valid(HWND h) { return h != nullptr; }
    static void Close(HWND h) { DestroyWindow(h); }
};
struct LibraryTraits {
    using Handle = HMODULE;
    static bool Valid(HMODULE h) { return h != nullptr; }
    static void Close(HMODULE h) { FreeLibrary(h); }
};
struct HookTraits {
    using Handle = HHOOK;
    static bool Valid(HHOOK h) { return h != nullptr; }
    static void Close(HHOOK h) { UnhookWindowsHookEx(h); }
};

using ScopedHandle = ScopedHandleT<KernelHandleTraits>;
using ScopedFind = ScopedHandleT<FindHandleTraits>;
using ScopedGdiObject = ScopedHandleT<GdiObjectTraits>;
using ScopedMemoryDC = ScopedHandleT<MemoryDCTraits>;
using ScopedMenu = ScopedHandleT<MenuTraits>;
using ScopedIcon = ScopedHandleT<IconTraits>;
// A window this thread made; destroyed on the same thread.
using ScopedWindow = ScopedHandleT<WindowTraits>;
using ScopedLibrary = ScopedHandleT<LibraryTraits>;
using ScopedHook = ScopedHandleT<HookTraits>;

// Selects a GDI object into a DC for one scope.
class ScopedSelect {
public:
    ScopedSelect(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;
    // Puts the earlier object back, so the DC must still exist here.
    ~ScopedSelect() { SelectObject(dc_, old_); }

private:
    HDC dc_;
    HGDIOBJ old_;
};

// A window's DC for one scope.
class ScopedGetDC {
public:
    // A null hwnd gives the DC of the whole screen.
    explicit ScopedGetDC(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
    ScopedGetDC(const ScopedGetDC&) = delete;
    ScopedGetDC& operator=(const ScopedGetDC&) = delete;
    ~ScopedGetDC() { ReleaseDC(hwnd_, dc_); }
    HDC get() const { return dc_; }

private:
    HWND hwnd_;
    HDC dc_;
};
