// The game's display mode: one byte of th08.cfg.
#pragma once

#include <cstdint>
#include <filesystem>

enum class WindowMode { Windowed, FullScreen };

inline constexpr const char* kGameConfigName = "th08.cfg";
inline constexpr std::uintmax_t kWindowModeOffset = 0x22;

// Writes 1 (windowed) or 0 (full screen) at offset 0x22 of th08.cfg, creating
// the file or growing it with zero bytes as needed; no other byte changes.
// False, with the file unchanged, when it is read-only or cannot be written.
[[nodiscard]] bool ApplyWindowMode(const std::filesystem::path& programFolder, WindowMode mode);
