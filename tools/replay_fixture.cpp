/*
 * Builds the bytes of a replay-shaped file in memory: a header, a generated body, and a trailing
 * text block made from the fixture's lines. The header's offset field is filled in only after the
 * body exists, and the block's size only after its text is padded. The body depends on nothing but
 * the seed and the size, so a test can make the same file again.
 */
#include "replay_fixture.h"

#include "WinDLL.h"

namespace {

// Overwrites four bytes in place, low byte first, so `out` must already reach `at` + 4.
void PutU32(std::string& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

// tools/make_demo.cpp overwrites lines[1].second, so the player name has to stay second.
std::vector<std::pair<std::string, std::string>> ReplayFixture::DefaultLines() {
    // About 230 bytes of CP932, as in the game's files: longer than the block
    // the reader takes, so the block starts inside the text.
    return {
        {"ゲームのバージョン", "1.00d"},
        {"プレイヤー名", "kelvin"},
        {"プレイ時刻", "2026/12/22 04:39:27"},
        {"キャラ名", "幻想の結界チーム（霊夢＆紫）"},
        {"スコア", "1234567890"},
        {"難易度", "Normal"},
        {"最終ステージ", "Final A"},
        {"ミス回数", "2"},
        {"ボム回数", "5"},
        {"処理落ち率", "0.52%"},
        {"人間率", "48.00%"},
    };
}

std::vector<std::pair<std::string, std::string>> InfoLines(InfoLabels labels,
                                                           const std::vector<std::string>& values,
                                                           bool card) {
    // Both tables keep the same order, since one index picks the label from either; their eleven
    // entries set the loop's bound.
    static const char* const kJapanese[] = {
        "プレイヤー名", "プレイ時刻",   "キャラ名",          "スコア",
        "難易度",       "最終ステージ", "ミス回数",          "ボム回数",
        "処理落ち率",   "人間率",       "ゲームのバージョン"};
    static const char* const kEnglish[] = {"Player Name", "Play Time",   "Name",      "Score",
                                           "Level",       "Final Stage", "Mistakes",  "Bombed",
                                           "Framerate",   "Lives",       "me Version"};
    const char* const* names = labels == InfoLabels::Japanese ? kJapanese : kEnglish;
    std::vector<std::pair<std::string, std::string>> lines;
    for (std::size_t i = 0; i < values.size() && i < 11; ++i) {
        std::string label = names[i];
        if (i == 5 && card && labels == InfoLabels::EnglishPatch) label = "Card";
        lines.emplace_back(label, values[i]);
    }
    return lines;
}

std::string ReplayTextBytes(const ReplayFixture& fixture) {
    std::string text;
    for (const auto& [label, value] : fixture.lines) {
        // A line is converted as a whole: if that fails, label and value together become a single
        // "?".
        auto bytes = WinDLL::Utf8ToCp932(label + "\t" + value);
        text += bytes ? *bytes : std::string("?");
        text += "\r\n";
    }
    return text;
}

std::string ReplayBytes(const ReplayFixture& fixture) {
    std::string file = "T8RP";
    // The explicit length keeps the zero bytes; without it the literal would end at its first
    // byte.
    file += std::string("\x00\x01\x00\x00", 4);  // version and padding
    file.resize(0x10, '\0');
    // Body bytes from a small generator; like compressed data they hold any
    // byte value, line ends included.
    std::uint32_t state = fixture.seed * 2654435761u + 1;
    for (std::size_t i = 0; i < fixture.bodySize; ++i) {
        state = state * 1103515245u + 12345u;
        file.push_back(static_cast<char>((state >> 16) & 0xFF));
    }
    // With a 20000-byte body this is 16 + 20000 = 20016.
    const std::size_t userOffset = file.size();
    PutU32(file, 0x0C, static_cast<std::uint32_t>(userOffset));

    std::string text = ReplayTextBytes(fixture);
    std::string block = "USER";
    block.resize(12, '\0');
    block += text;
    // Padding comes before the size is written, so the size counts it: 231 text bytes make 243,
    // stored as 244.
    if (block.size() % 2) block.push_back('\0');
    PutU32(block, 4, static_cast<std::uint32_t>(block.size()));
    file += block;
    return file;
}
