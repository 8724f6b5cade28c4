#include "WindowMode.h"

#include <fstream>
#include <string>
#include <system_error>

#include "WinDLL.h"

bool ApplyWindowMode(const std::filesystem::path& programFolder, WindowMode mode) {
    const auto path = WinDLL::LongPath(programFolder) / kGameConfigName;
    // The user may have made the file read-only to keep the game's settings;
    // POSIX would let root write it anyway.
    if (WinDLL::IsReadOnly(path)) return false;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        // Appending creates the file without emptying one that appeared meanwhile.
        std::ofstream create(path, std::ios::binary | std::ios::app);
        if (!create) return false;
    }
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return false;
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!file) return false;
    if (size < kWindowModeOffset) {
        // Grow with explicit zeros up to the byte.
        file.seekp(static_cast<std::streamoff>(size));
        std::string zeros(static_cast<std::size_t>(kWindowModeOffset - size), '\0');
        file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    file.seekp(static_cast<std::streamoff>(kWindowModeOffset));
    const char value = (mode == WindowMode::Windowed) ? 1 : 0;
    file.write(&value, 1);
    return static_cast<bool>(file.flush());
}
