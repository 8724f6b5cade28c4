// ParseShellLink on any bytes: no crash, every text it reads is UTF-8, and
// what the shortcut starts can be formed from whatever it read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ShellLink.h"
#include "WinDLL.h"
#include "fuzz_support.h"

namespace {

bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        if (n == 0 || i + n > text.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto link = ParseShellLink(bytes, WinDLL::Cp932ToUtf8);
    if (!link) return 0;
    for (const auto* text :
         {&link->linkInfoPath, &link->name, &link->relativePath, &link->workingDir,
          &link->arguments, &link->iconLocation, &link->environmentTarget})
        if (*text) fuzz::Require(IsUtf8(**text), "every text is UTF-8");
    const ShortcutStart start = StartOf(
        *link, "/game/th08.lnk", [](std::string_view text) { return std::string(text); },
        [] { return std::string(); });
    fuzz::Require(start.arguments == link->arguments.value_or(""), "the arguments as written");
    return 0;
}
