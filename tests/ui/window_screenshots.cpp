// What the screen shows: screenshots as PNG files, and the standard icon a
// message box shows, told apart by its pixels where its handle does not say.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "ScopedWin.h"
#include "window_driver.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace uitest {

using detail::Ask;

namespace {

// ---- PNG, uncompressed: enough for screenshots, no library needed ----

std::uint32_t Crc32(const unsigned char* data, std::size_t n, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void PutBig32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void Chunk(std::string& out, const char* type, const std::string& data) {
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    PutBig32(out, Crc32(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}

// `rgb` holds height rows of width pixels, 3 bytes each.
std::string EncodePng(int width, int height, const std::string& rgb) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0');  // filter: none
        raw.append(rgb, static_cast<std::size_t>(y) * width * 3,
                   static_cast<std::size_t>(width) * 3);
    }
    std::string zlib = "\x78\x01";
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        zlib.push_back(last ? '\1' : '\0');
        zlib.push_back(static_cast<char>(n & 0xFF));
        zlib.push_back(static_cast<char>(n >> 8));
        zlib.push_back(static_cast<char>(~n & 0xFF));
        zlib.push_back(static_cast<char>((~n >> 8) & 0xFF));
        zlib.append(raw, at, n);
        at += n;
        if (last) break;
    }
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(zlib, (b << 16) | a);

    std::string header;
    PutBig32(header, static_cast<std::uint32_t>(width));
    PutBig32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", zlib);
    Chunk(png, "IEND", "");
    return png;
}

// 32-bit top-down DIB pixels (B, G, R, unused) as packed RGB.
std::string RgbFromBgra(const void* bits, int pixels) {
    const auto* px = static_cast<const unsigned char*>(bits);
    std::string rgb;
    rgb.reserve(static_cast<std::size_t>(pixels) * 3);
    for (int i = 0; i < pixels; ++i) {
        rgb.push_back(static_cast<char>(px[4 * i + 2]));
        rgb.push_back(static_cast<char>(px[4 * i + 1]));
        rgb.push_back(static_cast<char>(px[4 * i + 0]));
    }
    return rgb;
}

// What `draw` paints into a `width` x `height` bitmap (given the bitmap's DC
// and the screen's), 3 bytes a pixel, RGB; empty when the bitmap cannot be
// made or `draw` fails.
std::string RenderRgb(int width, int height, const std::function<bool(HDC, HDC)>& draw) {
    if (width <= 0 || height <= 0) return {};
    ScopedGetDC screen(nullptr);
    ScopedMemoryDC memory(CreateCompatibleDC(screen.get()));
    if (!memory) return {};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    ScopedGdiObject bitmap(
        CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap) return {};
    ScopedSelect selected(memory.get(), bitmap.get());
    if (!draw(memory.get(), screen.get())) return {};
    GdiFlush();
    return RgbFromBgra(bits, width * height);
}

// The screen's pixels in `rect` (screen coordinates), 3 bytes each, RGB.
std::string CaptureScreen(const RECT& rect) {
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    return RenderRgb(width, height, [&](HDC memory, HDC screen) {
        return BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top,
                      SRCCOPY | CAPTUREBLT) != FALSE;
    });
}

// `icon` drawn at `width` x `height` over a background of `background`, RGB.
std::string DrawIcon(HICON icon, int width, int height, COLORREF background) {
    return RenderRgb(width, height, [&](HDC memory, HDC) {
        RECT all{0, 0, width, height};
        ScopedGdiObject brush(CreateSolidBrush(background));
        FillRect(memory, &all, static_cast<HBRUSH>(brush.get()));
        return DrawIconEx(memory, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL) != FALSE;
    });
}

std::size_t DifferentPixels(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return static_cast<std::size_t>(-1);
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < a.size(); i += 3) {
        for (int c = 0; c < 3; ++c) {
            int d = static_cast<unsigned char>(a[i + c]) - static_cast<unsigned char>(b[i + c]);
            if (std::abs(d) > 40) {
                ++n;
                break;
            }
        }
    }
    return n;
}

}  // namespace

// ---- The icon a message box shows ----

namespace detail {

// Which standard icon the message box shows. Where the system shares its
// icon handles (Windows) the handle says it; otherwise (Wine, where each
// process loads its own) the pixels on the screen are compared with each
// candidate drawn the same size.
Icon IconOf(HWND box) {
    HWND iconControl = nullptr;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM found) -> BOOL {
            if (ClassName(child) == "Static" &&
                (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
                IsWindowVisible(child)) {
                *reinterpret_cast<HWND*>(found) = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&iconControl));
    if (!iconControl) return Icon::None;

    const std::array<std::pair<Icon, HICON>, 3> candidates{{
        {Icon::Information, LoadIconW(nullptr, IDI_ASTERISK)},
        {Icon::Exclamation, LoadIconW(nullptr, IDI_EXCLAMATION)},
        {Icon::Critical, LoadIconW(nullptr, IDI_HAND)},
    }};
    if (auto shown = Ask(iconControl, STM_GETICON))
        for (const auto& [icon, handle] : candidates)
            if (reinterpret_cast<HICON>(*shown) == handle) return icon;

    RECT rect{};
    GetWindowRect(iconControl, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const std::string shown = CaptureScreen(rect);
    if (shown.size() < 3) return Icon::Other;
    // The corner pixel is the box's own background around the icon.
    const COLORREF background =
        RGB(static_cast<unsigned char>(shown[0]), static_cast<unsigned char>(shown[1]),
            static_cast<unsigned char>(shown[2]));
    Icon best = Icon::Other;
    std::size_t bestDiff = static_cast<std::size_t>(-1);
    for (const auto& [icon, handle] : candidates) {
        std::size_t diff = DifferentPixels(shown, DrawIcon(handle, width, height, background));
        if (diff < bestDiff) {
            bestDiff = diff;
            best = icon;
        }
    }
    // A match leaves at most a few stray pixels of anti-aliasing.
    return bestDiff <= static_cast<std::size_t>(width * height / 20) ? best : Icon::Other;
}

}  // namespace detail

// ---- Screenshots ----

std::string ScreenPixels(const RECT& screen) { return CaptureScreen(screen); }

bool SaveScreenshot(HWND window, const fs::path& png) {
    BringToFront(window);
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Settle(window);
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT screen{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    const std::string rgb = CaptureScreen(screen);
    if (rgb.empty()) return false;
    std::error_code ec;
    fs::create_directories(png.parent_path(), ec);
    std::ofstream out(png, std::ios::binary | std::ios::trunc);
    const std::string bytes = EncodePng(client.right, client.bottom, rgb);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool SaveWholeWindowScreenshot(HWND window, const fs::path& png) {
    BringToFront(window);
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Settle(window);
    RECT rect{};
    GetWindowRect(window, &rect);
    // Without a window manager (Xvfb) Wine leaves title bar and frame to one
    // and shows only the client area.
    if (UnderWine()) {
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        rect = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    }
    return SaveScreenRect(rect, png);
}

bool SaveScreenRect(const RECT& rect, const fs::path& png) {
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    std::error_code ec;
    fs::create_directories(png.parent_path(), ec);
    fs::remove(png, ec);
    // Wine's screen is the X root window, point for point.
    if (auto target = UnderWine() ? UnixPath(png) : std::nullopt) {
        const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" +
                                 std::to_string(rect.left) + "+" + std::to_string(rect.top);
        // Done once the file is there and keeps its size: the screen was
        // taken before.
        std::uintmax_t size = 0;
        if (StartHostProgram({"/usr/bin/import", "-window", "root", "-crop", crop, "+repage",
                              "png:" + *target}) &&
            WaitUntil([&] {
                std::this_thread::sleep_for(150ms);
                const std::uintmax_t before = size;
                size = fs::exists(png, ec) ? fs::file_size(png, ec) : 0;
                return size > 0 && size == before;
            }))
            return true;
    }
    const std::string rgb = CaptureScreen(rect);
    if (rgb.empty()) return false;
    std::ofstream out(png, std::ios::binary | std::ios::trunc);
    const std::string bytes = EncodePng(width, height, rgb);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace uitest
