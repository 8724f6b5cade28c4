// A shortcut (".lnk") as the published shell-link format lays it out, and
// what it starts. The shell's own reader is not enough: Wine's reads no
// environment-variables block and neither tells whether the shortcut holds
// environment strings, so the file is read here, the same on every system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The fields of a shortcut file, every text in UTF-8.
struct ShellLink {
    std::uint32_t flags = 0;  // the header's link flags
    // The link target ID list as the file holds it, terminal ID included.
    std::string idList;
    // The link info's target: the local base path or the network share,
    // with the common path suffix.
    std::optional<std::string> linkInfoPath;
    std::optional<std::string> name, relativePath, workingDir, arguments, iconLocation;
    // The environment-variables block's target ("%windir%\x.exe").
    std::optional<std::string> environmentTarget;

    // HasExpString: the target and the working folder hold %variables% of
    // the environment. Without it they are taken as they are written.
    bool HoldsEnvironmentStrings() const { return (flags & 0x200) != 0; }
};

// The system's ANSI code page's bytes in UTF-8, for the fields that are
// written in it.
using AnsiDecoder = std::function<std::string(std::string_view)>;

// The fields of a shortcut file's bytes; nullopt when they are no shortcut
// or are cut short before the string data ends.
std::optional<ShellLink> ParseShellLink(std::string_view bytes, const AnsiDecoder& ansi);

// The fields of the shortcut file `file`, read with the system's ANSI code
// page; nullopt when it cannot be read or is no shortcut.
std::optional<ShellLink> ReadShellLinkFile(const std::filesystem::path& file);

// Expands %variables% of the environment in a text, as the system does.
using EnvironmentExpander = std::function<std::string(std::string_view)>;

// What a shortcut starts: its target (empty when it names no file path),
// its arguments as written, and the folder it starts in (empty when it
// names none).
struct ShortcutStart {
    std::filesystem::path program;
    std::string arguments;
    std::filesystem::path workingFolder;
};

// The target is the environment block's when the shortcut holds environment
// strings, else the link info's, else what `shellTarget` reads from the ID
// list (asked only then), else the relative path. A relative target or
// working folder is relative to the shortcut's own folder; variables are
// expanded only where the shortcut says it holds them.
ShortcutStart StartOf(const ShellLink& link, const std::filesystem::path& shortcutFile,
                      const EnvironmentExpander& expand,
                      const std::function<std::string()>& shellTarget);
