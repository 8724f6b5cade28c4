// POSIX: code page 932 through iconv, the user's language and the key under
// which two names are the same file.
#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "WinDLL.h"

namespace WinDLL {
namespace {

struct Iconv {
    iconv_t cd;
    Iconv(const char* to, const char* from) : cd(::iconv_open(to, from)) {}
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    ~Iconv() {
        if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
    }
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// Converts with iconv; on an invalid sequence appends `replacement`, skips one
// byte and goes on, unless `strict`, which gives up instead.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view in,
                                   std::string_view replacement, bool strict) {
    // ASCII reads the same in both, and spares loading the converter (most
    // kel.cfg lines are ASCII).
    bool ascii = true;
    for (char c : in) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return std::string(in);
    Iconv conv(to, from);
    if (!conv.ok()) return std::nullopt;
    std::string out;
    char buffer[4096];
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = ::iconv(conv.cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            if (strict) return std::nullopt;
            out.append(replacement);
            ++inPtr;
            --inLeft;
            ::iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view bytes) {
    auto text = Convert("UTF-8", "CP932", bytes, "\xEF\xBF\xBD", false);
    return text ? *text : std::string();
}

std::optional<std::string> Utf8ToCp932(std::string_view text) {
    return Convert("CP932", "UTF-8", text, "", true);
}

std::string UserLanguageName() {
    // The order in which the C library picks the locale of its messages; an
    // empty variable counts as unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

// Windows folds case in the names of files; ASCII letters fold the same way
// here, so that a name means the same files on every platform.
std::string NameKey(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
}

std::string AnsiToUtf8(std::string_view bytes) { return Cp932ToUtf8(bytes); }

std::optional<std::string> EnvironmentVariable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

bool RunsUnderWine() { return false; }

}  // namespace WinDLL
