// The freedesktop.org trash's info file, which the POSIX build and kel.exe
// under Wine (through the host's paths) both write beside a trashed file.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "WinDLL.h"

namespace WinDLL {

// A file that stayed where it was always has a cause, whichever path of
// the move left it: the caller names it to the player.
inline BinResult WithCause(BinResult result) {
    if (!result.inBin && !result.noBin && result.cause == FileFailure::None)
        result.cause = FileFailure::Other;
    return result;
}

// The ".trashinfo" of the host path `hostPath` trashed at `when`: the path
// with bytes other than the unreserved ones and "/" as %XX, the local time.
inline std::string TrashInfo(std::string_view hostPath, std::time_t when) {
    std::string text = "[Trash Info]\nPath=";
    for (unsigned char c : hostPath) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' ||
                           c == '~';
        if (plain) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += "0123456789ABCDEF"[c >> 4];
            text += "0123456789ABCDEF"[c & 15];
        }
    }
    char date[32] = {};
    if (const std::tm* local = std::localtime(&when))
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", local);
    return text + "\nDeletionDate=" + date + "\n";
}

// How many names a trashed file may try ("x", "x.2", …) before giving up.
inline constexpr int kTrashNameTries = 10000;

}  // namespace WinDLL
