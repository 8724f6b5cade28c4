// Writes files shaped like the game's replays, for the tests and the demo.
// Layout: "T8RP" at 0; the u32 at 0x0C is the offset of a trailing block
// "USER", u32 size (12-byte header included), type byte 0, 3 padding bytes,
// then CP932 text lines "label<TAB>value" ending in CR LF; the block is
// padded to an even size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ReplayFixture {
    std::size_t bodySize = 20000;  // bytes between the header and the text
    std::uint32_t seed = 1;        // varies the body bytes
    // UTF-8 label/value pairs; converted to CP932.
    std::vector<std::pair<std::string, std::string>> lines = DefaultLines();

    static std::vector<std::pair<std::string, std::string>> DefaultLines();
};

// The labels of the info lines: the game's own, or those of replays saved
// under the English patch.
enum class InfoLabels { Japanese, EnglishPatch };

// The eleven info lines in the game's order (player name, play time,
// character, score, difficulty, final stage or card, misses, bombs, slowdown
// rate, human rate, game version) with these UTF-8 values; fewer values give
// fewer lines. `card` gives the sixth line the English patch's label of a
// spell practice's card (the game's own label stays).
std::vector<std::pair<std::string, std::string>> InfoLines(InfoLabels labels,
                                                           const std::vector<std::string>& values,
                                                           bool card = false);

// The text block's CP932 bytes ("label\tvalue\r\n" per line).
std::string ReplayTextBytes(const ReplayFixture& fixture);

// The whole file's bytes.
std::string ReplayBytes(const ReplayFixture& fixture);
