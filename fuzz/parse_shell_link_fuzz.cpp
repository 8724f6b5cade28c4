// ParseShellLink on any bytes: no crash, every text it reads is UTF-8, and
// what the shortcut starts can be formed from whatever it read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "OwnText.h"
#include "ShellLink.h"
#include "WinDLL.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto link = ParseShellLink(bytes, WinDLL::Cp932ToUtf8);
    if (!link) return 0;
    for (const auto* text :
         {&link->linkInfoPath, &link->name, &link->relativePath, &link->workingDir,
          &link->arguments, &link->iconLocation, &link->environmentTarget})
        if (*text) fuzz::Require(IsWellFormedUtf8(**text), "every text is UTF-8");
    const ShortcutStart start = StartOf(
        *link, "/game/th08.lnk", [](std::string_view text) { return std::string(text); },
        [] { return std::string(); });
    fuzz::Require(start.arguments == link->arguments.value_or(""), "the arguments as written");
    return 0;
}
