// What a replay's info block says, field by field, and the values the
// replay browser sorts by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The info block's lines in the order the game writes them.
enum class ReplayField : std::size_t {
    Player,
    PlayTime,
    Character,
    Score,
    Difficulty,
    Stage,  // the final stage, or in spell practice the card
    Misses,
    Bombs,
    Slowdown,
    HumanRate,
    Version,
};
inline constexpr std::size_t kReplayFieldCount = 11;

struct ReplayFields {
    std::array<std::string, kReplayFieldCount> values;  // blank where the block says nothing
    std::string text;                                   // the whole details text, as read

    const std::string& operator[](ReplayField field) const {
        return values[static_cast<std::size_t>(field)];
    }
};

// The fields of a details text (ReadReplayInfo), read by position so that any
// translation of the labels reads the same. A value is what follows a line's
// last tab, or the whole line without one; no value holds a line end. A text
// that does not end in a line end is no info block and gives blanks.
ReplayFields FieldsOfDetails(std::string_view details);

// The fields of a whole info block's lines (ReadInfoBlock), by position from
// its first line: a short block leaves its last fields blank.
ReplayFields FieldsOfBlock(std::string_view text);

// The score as a number: the value's digits, nothing else.
std::optional<std::uint64_t> ScoreValue(const ReplayFields& fields);

// The play time "YYYY/MM/DD hh:mm:ss" as seconds from 1970-01-01 00:00:00 of
// the same clock: a key that sorts like the times. Nothing for any other text.
std::optional<std::int64_t> PlayTimeValue(const ReplayFields& fields);
