#include "ReplayFields.h"

#include <algorithm>
#include <vector>

#include "AsciiText.h"
#include "GetState.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The USER block's header as it survives decoding: its "U" may have become
// the second byte of a character begun by the byte before it.
constexpr std::string_view kHeaderTail = "SER";

// Where the block's first line begins when the details show the block's
// header: after the last marker, or after a header followed by a tab in its
// own line (a player named "USER" has its tab before the name).
std::optional<std::size_t> BlockStart(std::string_view text) {
    if (std::size_t at = text.rfind(kDetailsSeparator); at != text.npos)
        return at + kDetailsSeparator.size();
    // Line by line from the end: the last header before a tab of its line.
    std::size_t end = text.size();
    while (true) {
        const std::size_t lineEnd =
            end >= kLineEnd.size() ? text.rfind(kLineEnd, end - kLineEnd.size()) : text.npos;
        const std::size_t begin = lineEnd == text.npos ? 0 : lineEnd + kLineEnd.size();
        const std::string_view line = text.substr(begin, end - begin);
        if (std::size_t tab = line.rfind('\t'); tab != line.npos) {
            if (std::size_t at = line.substr(0, tab).rfind(kHeaderTail); at != line.npos)
                return begin + at + kHeaderTail.size();
        }
        if (lineEnd == text.npos) break;
        end = lineEnd;
    }
    return std::nullopt;
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t at; (at = text.find(kLineEnd)) != text.npos;
         text.remove_prefix(at + kLineEnd.size()))
        lines.push_back(text.substr(0, at));
    return lines;
}

std::string ValueOf(std::string_view line) {
    if (std::size_t tab = line.rfind('\t'); tab != line.npos) line.remove_prefix(tab + 1);
    std::string value;
    // A lone CR or LF is no line end to the game, but a field shows one line.
    for (char c : TrimBlanks(line))
        if (c != '\r' && c != '\n') value.push_back(c);
    return std::string(TrimBlanks(value));
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

int Number(std::string_view digits) {
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

ReplayFields FieldsOfDetails(std::string_view details) {
    ReplayFields fields;
    fields.text = std::string(details);
    if (!details.ends_with(kLineEnd)) return fields;

    // With its header in sight the block is read from its first line, so a
    // short block leaves its last fields blank. Without it the details began
    // inside the block: its last line is the last field.
    const std::optional<std::size_t> start = BlockStart(details);
    const std::vector<std::string_view> lines = Lines(details.substr(start.value_or(0)));
    const std::size_t count = std::min(lines.size(), kReplayFieldCount);
    const std::size_t firstLine = start ? 0 : lines.size() - count;
    const std::size_t firstField = start ? 0 : kReplayFieldCount - count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view line = lines[firstLine + i];
        // A line the details begin inside of keeps its whole value only when
        // its tab is still there: a cut value would read as another player.
        if (!start && firstLine + i == 0 && line.find('\t') == line.npos) continue;
        fields.values[firstField + i] = ValueOf(line);
    }
    return fields;
}

ReplayFields FieldsOfBlock(std::string_view text) {
    ReplayFields fields;
    fields.text = std::string(text);
    const std::vector<std::string_view> lines = Lines(text);
    for (std::size_t i = 0; i < std::min(lines.size(), kReplayFieldCount); ++i)
        fields.values[i] = ValueOf(lines[i]);
    return fields;
}

std::optional<std::uint64_t> ScoreValue(const ReplayFields& fields) {
    const std::string& score = fields[ReplayField::Score];
    if (!AllDigits(score)) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : score) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::int64_t> PlayTimeValue(const ReplayFields& fields) {
    const std::string_view t = fields[ReplayField::PlayTime];
    // "2018/05/25 21:47:26": digits everywhere but at the five separators.
    constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd";
    if (t.size() != kShape.size()) return std::nullopt;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const bool digit = t[i] >= '0' && t[i] <= '9';
        if (kShape[i] == 'd' ? !digit : t[i] != kShape[i]) return std::nullopt;
    }
    const int year = Number(t.substr(0, 4)), month = Number(t.substr(5, 2)),
              day = Number(t.substr(8, 2)), hour = Number(t.substr(11, 2)),
              minute = Number(t.substr(14, 2)), second = Number(t.substr(17, 2));
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}
