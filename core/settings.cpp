#include "settings.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "AsciiText.h"
#include "OwnFiles.h"
#include "WinDLL.h"

namespace {

// The reader is line based and never needs more than three lines; a line
// longer than this is cut, so a huge or binary file cannot exhaust memory.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

// Up to `count` lines; CR LF, LF and a lone CR all end a line.
std::vector<std::string> ReadLines(std::istream& in, std::size_t count) {
    std::vector<std::string> lines;
    std::string line;
    bool any = false;
    for (char c; lines.size() < count && in.get(c);) {
        any = true;
        if (c == '\r' || c == '\n') {
            if (c == '\r' && in.peek() == '\n') in.get();
            lines.push_back(std::move(line));
            line.clear();
            any = false;
        } else if (line.size() < kMaxLineBytes) {
            line.push_back(c);
        }
    }
    if (any && lines.size() < count) lines.push_back(std::move(line));
    return lines;
}

}  // namespace

Settings ReadSettings(const std::filesystem::path& programFolder) {
    Settings settings;
    std::ifstream in(WinDLL::LongPath(programFolder) / kSettingsFileName, std::ios::binary);
    if (!in) return settings;
    auto lines = ReadLines(in, 3);
    auto text = [&](std::size_t i) {
        return std::string(TrimBlanks(WinDLL::Cp932ToUtf8(lines[i])));
    };
    if (lines.size() > 0) settings.userTag = text(0);
    if (lines.size() > 1) settings.launcherName = text(1);
    if (lines.size() > 2) {
        std::string_view number = TrimBlanks(lines[2]);
        int value = -1;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (ec == std::errc() && end == number.data() + number.size() && value >= 0 && value <= 2)
            settings.exitWithGame = value;
    }
    return settings;
}

bool SettingsCanHold(std::string_view value) {
    // A line end inside a value would shift the lines after it.
    return value.find_first_of("\r\n") == value.npos && WinDLL::Utf8ToCp932(value).has_value();
}

std::optional<std::string> SettingsText(const Settings& settings) {
    if (!SettingsCanHold(settings.userTag) || !SettingsCanHold(settings.launcherName))
        return std::nullopt;
    return *WinDLL::Utf8ToCp932(settings.userTag) + "\r\n" +
           *WinDLL::Utf8ToCp932(settings.launcherName) + "\r\n" +
           std::to_string(settings.exitWithGame) + "\r\n";
}

bool WriteSettings(const std::filesystem::path& programFolder, const Settings& settings) {
    const auto content = SettingsText(settings);
    if (!content) return false;
    // Written beside the old file and renamed over it, so an interrupted
    // write never leaves a cut kel.cfg behind.
    return WriteWholeFile(WinDLL::LongPath(programFolder), kSettingsFileName, *content);
}
