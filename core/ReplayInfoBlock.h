// The whole info block of a replay, found where the replay's header says it
// begins: the browser shows every line of it, where the designed details
// (ReadReplayInfo) keep only the block's last bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "ReplayFields.h"

// A block larger than this is no game's: only its first bytes are read.
inline constexpr std::size_t kMaxInfoBlock = 64 * 1024;

// Whether the file begins as every replay of the game does: a download that
// is an error page or another game's replay does not.
bool HasReplayTag(const std::filesystem::path& file);

// The block's text lines, decoded from CP932, NULs removed, each ending in
// CR LF; a last line the block cuts off is left out. nullopt when the file is
// no th08 replay or its header leads to no block.
std::optional<std::string> ReadInfoBlock(const std::filesystem::path& file);

// The fields of a replay: from its whole block where there is one, else from
// the designed details, which show what a block the header does not lead to
// still holds.
ReplayFields ReadReplayFields(const std::filesystem::path& file);
