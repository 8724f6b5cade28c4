// Writes shortcut (".lnk") files byte by byte after the published shell-link
// format, as Windows itself writes them, for the tests: the header with its
// link flags, a target ID list, the link info (volume and local base path,
// ANSI and Unicode), the string data and the extra data blocks (the
// environment-variables block, then the terminal block). No Windows headers:
// the native tests parse them, the Windows tests start them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Link flags of the header, as the format numbers them.
namespace shortcut_flags {
inline constexpr std::uint32_t kHasLinkTargetIdList = 0x1;
inline constexpr std::uint32_t kHasLinkInfo = 0x2;
inline constexpr std::uint32_t kHasName = 0x4;
inline constexpr std::uint32_t kHasRelativePath = 0x8;
inline constexpr std::uint32_t kHasWorkingDir = 0x10;
inline constexpr std::uint32_t kHasArguments = 0x20;
inline constexpr std::uint32_t kHasIconLocation = 0x40;
inline constexpr std::uint32_t kIsUnicode = 0x80;
inline constexpr std::uint32_t kHasExpString = 0x200;
}  // namespace shortcut_flags

// What the shortcut holds; every text is UTF-8 and written in the form the
// fixture asks for (UTF-16, or CP932 for the ANSI forms).
struct ShortcutFixture {
    // The target as the ID list and the link info hold it ("C:\dir\file");
    // none for a shortcut that keeps its target otherwise.
    std::optional<std::string> target;
    bool idList = true;            // with the target: an ID list of it
    bool linkInfo = true;          // with the target: the link info
    bool unicodeLinkInfo = false;  // the link info's Unicode paths too
    // The link info's local base path and common path suffix, when the
    // target is to be split between them.
    std::optional<std::string> commonPathSuffix;
    std::optional<std::string> name, relativePath, workingDir, arguments, iconLocation;
    bool unicodeStrings = true;  // IsUnicode: the string data in UTF-16
    // The environment-variables block's target ("%windir%\x.exe").
    std::optional<std::string> environmentTarget;
    // HasExpString; by default set exactly when the block is there.
    std::optional<bool> hasExpString;
    std::uint32_t extraFlags = 0;  // any other link flag to set
};

// The whole file's bytes.
std::string ShortcutBytes(const ShortcutFixture& fixture);
