// Win32: UTF-8 and UTF-16, code page 932, the user's language and the key
// under which two names are the same file.
#include <windows.h>

#include <iterator>
#include <optional>
#include <string>

#include "WinDLL.h"
#include "internal_win32.h"

namespace WinDLL {
namespace {

// Converts text between UTF-8, UTF-16 and the byte code pages, always with UTF-16 in the middle:
// bytes go through MultiToWide and come back through ToUtf8 or, for code page 932, a strict
// conversion. Both helpers return an empty string for empty input and for a failed call alike, so
// a caller that must tell these apart tests for empty input first.
constexpr UINT kCp932 = 932;

std::wstring MultiToWide(UINT codePage, DWORD flags, std::string_view in) {
    if (in.empty()) return {};
    // The first call only measures. The length is passed explicitly, so the count includes no
    // terminator and the input needs none.
    int n =
        MultiByteToWideChar(codePage, flags, in.data(), static_cast<int>(in.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, flags, in.data(), static_cast<int>(in.size()), out.data(), n);
    return out;
}

}  // namespace

std::wstring ToWide(std::string_view utf8) { return MultiToWide(CP_UTF8, 0, utf8); }

std::string ToUtf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::string Cp932ToUtf8(std::string_view bytes) {
    // Without MB_ERR_INVALID_CHARS an invalid sequence becomes the code page's
    // default character and the rest still converts.
    return ToUtf8(MultiToWide(kCp932, 0, bytes));
}

std::optional<std::string> Utf8ToCp932(std::string_view text) {
    // Must come before the conversion: past this point an empty `wide` can only mean invalid
    // UTF-8.
    if (text.empty()) return std::string();
    std::wstring wide = MultiToWide(CP_UTF8, MB_ERR_INVALID_CHARS, text);
    if (wide.empty()) return std::nullopt;
    BOOL usedDefault = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a character missing from the code page could turn into a
    // similar one without setting `usedDefault`, and the loss would go unnoticed.
    int n = WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide.data(),
                                static_cast<int>(wide.size()), nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return std::nullopt;
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                        out.data(), n, nullptr, &usedDefault);
    if (usedDefault) return std::nullopt;
    return out;
}

std::string UserLanguageName() {
    wchar_t name[9] = {};
    const LCID ui = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (!GetLocaleInfoW(ui, LOCALE_SISO639LANGNAME, name, static_cast<int>(std::size(name))))
        return {};
    return ToUtf8(name);
}

std::optional<std::string> EnvironmentVariable(std::string_view name) {
    const std::wstring wide = ToWide(name);
    std::wstring value(256, L'\0');
    DWORD n = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // When the value fits, the result is its length without the terminator, at most 255 here;
    // otherwise it is the size needed with the terminator. A value of 300 characters gives 301,
    // then 300 from the second call, and the last resize cuts the terminator off.
    if (n >= value.size()) {
        value.resize(n);
        n = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    }
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    value.resize(n);
    return ToUtf8(value);
}

bool RunsUnderWine() { return UnderWine(); }

std::string NameKey(std::string_view name) {
    std::wstring wide = ToWide(name);
    // Folds in place, one UTF-16 unit for one, so the length stays: "Kel.cfg" and "KEL.CFG" both
    // give "KEL.CFG".
    if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return ToUtf8(wide);
}

std::string AnsiToUtf8(std::string_view bytes) { return ToUtf8(MultiToWide(CP_ACP, 0, bytes)); }

}  // namespace WinDLL
