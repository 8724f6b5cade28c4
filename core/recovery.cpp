#include "recovery.h"

#include <charconv>
#include <future>
#include <system_error>

#include "Beside.h"
#include "OwnFiles.h"
#include "OwnText.h"

namespace {

// Compared as a whole line, so a note that starts with any other text, another number included, is
// refused.
constexpr std::string_view kFirstLine = "kel launch note 2";
// Each prefix ends in its blank, so the value starts right after it and "set " cannot match a
// "set-id " line.
constexpr std::string_view kTokenPrefix = "token ";
constexpr std::string_view kSetPrefix = "set ";
constexpr std::string_view kSetIdPrefix = "set-id ";
constexpr std::string_view kReplayIdPrefix = "replay-id ";
constexpr std::string_view kFilePrefix = "file ";
constexpr std::string_view kLastLine = "end";

// A note is a few lines per replay; anything much larger is not one of ours.
constexpr std::uintmax_t kMaxNoteBytes = 64 * 1024 * 1024;

// Blanks are not merged: "3  77" gives three words, the middle one empty, and an empty text gives
// one empty word. ParseIdentity relies on this to refuse stray blanks.
std::vector<std::string_view> Split(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::size_t from = 0; from <= text.size();) {
        std::size_t at = text.find(' ', from);
        if (at == text.npos) at = text.size();
        words.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    return words;
}

// The whole text must be the number. from_chars skips no blanks and takes no "+", a value too
// large for T comes back as an error, and the end check refuses "12x".
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ParseIdentity(std::string_view text, WinDLL::FileIdentity& id) {
    auto words = Split(text);
    return words.size() == 2 && ParseNumber(words[0], id.volume) && ParseNumber(words[1], id.file);
}

std::string IdentityText(const WinDLL::FileIdentity& id) {
    return std::to_string(id.volume) + ' ' + std::to_string(id.file);
}

// Lower-case hex only, unlike the escapes in names.
bool IsToken(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& file) {
    return ReadOwnFile(file, kMaxNoteBytes);
}

std::filesystem::path NotePath(const std::filesystem::path& programFolder) {
    return Join(Join(programFolder, kReplayFolderName), kReplayOwnerFileName);
}

std::filesystem::path TokenPath(const std::filesystem::path& programFolder) {
    return Join(programFolder, kLaunchTokenFileName);
}

// "file PLACED SETSIZE SETTIME PLACEDSIZE PLACEDTIME NAME"; the name may
// itself hold blanks.
std::optional<NotedFile> ParseFileLine(std::string_view line) {
    if (!line.starts_with(kFilePrefix)) return std::nullopt;
    std::string_view rest = line.substr(kFilePrefix.size());
    NotedFile f;
    std::string_view fields[5];
    for (auto& field : fields) {
        auto at = rest.find(' ');
        if (at == rest.npos) return std::nullopt;
        field = rest.substr(0, at);
        rest.remove_prefix(at + 1);
    }
    if (fields[0] != "0" && fields[0] != "1") return std::nullopt;
    f.placed = fields[0] == "1";
    if (!ParseNumber(fields[1], f.setStamp.size) || !ParseNumber(fields[2], f.setStamp.lastWrite) ||
        !ParseNumber(fields[3], f.placedStamp.size) ||
        !ParseNumber(fields[4], f.placedStamp.lastWrite))
        return std::nullopt;
    auto name = UnescapeText(rest);
    if (!name || name->empty()) return std::nullopt;
    f.name = std::move(*name);
    return f;
}

}  // namespace

std::string FormatLaunchNote(const LaunchNote& note) {
    std::string text(kFirstLine);
    text += '\n';
    text += std::string(kTokenPrefix) + note.token + '\n';
    text += std::string(kSetPrefix) + EscapeText(note.setName) + '\n';
    text += std::string(kSetIdPrefix) + IdentityText(note.setIdentity) + '\n';
    text += std::string(kReplayIdPrefix) + IdentityText(note.replayIdentity) + '\n';
    for (const auto& f : note.files) {
        text += kFilePrefix;
        text += f.placed ? "1 " : "0 ";
        text += std::to_string(f.setStamp.size) + ' ' + std::to_string(f.setStamp.lastWrite) + ' ';
        text += std::to_string(f.placedStamp.size) + ' ' + std::to_string(f.placedStamp.lastWrite) +
                ' ';
        text += EscapeText(f.name);
        text += '\n';
    }
    text += kLastLine;
    text += '\n';
    return text;
}

std::optional<LaunchNote> ParseLaunchNote(std::string_view text) {
    std::vector<std::string_view> lines;
    // Every line, the last one included, ends in "\n": a cut note lacks the
    // final "end\n" and is refused.
    for (std::size_t from = 0; from < text.size();) {
        std::size_t at = text.find('\n', from);
        if (at == text.npos) return std::nullopt;
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    if (lines.size() < 6 || lines.front() != kFirstLine || lines.back() != kLastLine)
        return std::nullopt;
    if (!lines[1].starts_with(kTokenPrefix) || !lines[2].starts_with(kSetPrefix) ||
        !lines[3].starts_with(kSetIdPrefix) || !lines[4].starts_with(kReplayIdPrefix))
        return std::nullopt;

    LaunchNote note;
    note.token = std::string(lines[1].substr(kTokenPrefix.size()));
    if (!IsToken(note.token)) return std::nullopt;
    auto setName = UnescapeText(lines[2].substr(kSetPrefix.size()));
    if (!setName || !IsAcceptableSetName(*setName)) return std::nullopt;
    note.setName = std::move(*setName);
    if (!ParseIdentity(lines[3].substr(kSetIdPrefix.size()), note.setIdentity) ||
        !ParseIdentity(lines[4].substr(kReplayIdPrefix.size()), note.replayIdentity))
        return std::nullopt;
    // A file line that cannot be read voids that entry only: the merge then
    // treats the file as one the note does not know, which never replaces a
    // set's file.
    for (std::size_t i = 5; i + 1 < lines.size(); ++i)
        if (auto f = ParseFileLine(lines[i])) note.files.push_back(std::move(*f));
    return note;
}

bool WriteLaunchNote(const std::filesystem::path& programFolder, const LaunchNote& note) {
    // Side by side, as each waits on the disk: either may reach it first,
    // and a note read back counts only beside its own token.
    auto token = Beside(
        [&] { return WriteWholeFile(programFolder, kLaunchTokenFileName, note.token + "\n"); });
    const bool noted = WriteWholeFile(Join(programFolder, kReplayFolderName), kReplayOwnerFileName,
                                      FormatLaunchNote(note));
    if (token.get() && noted) return true;
    RemoveLaunchNote(programFolder);
    return false;
}

std::optional<LaunchNote> ReadLaunchNote(const std::filesystem::path& programFolder,
                                         bool* present) {
    // Set before the note is read, so a caller can tell a note that was refused from no note at
    // all.
    if (present) *present = EntryExists(NotePath(programFolder));
    auto text = ReadSmallFile(NotePath(programFolder));
    if (!text) return std::nullopt;
    auto note = ParseLaunchNote(*text);
    if (!note) return std::nullopt;
    auto token = ReadSmallFile(TokenPath(programFolder));
    // The match is exact, line feed included: a token file without it, or ending in CR LF, voids
    // the note.
    if (!token || *token != note->token + "\n") return std::nullopt;
    return note;
}

bool RemoveLaunchNote(const std::filesystem::path& programFolder) {
    // Side by side: freeing a file's blocks can wait on the disk (a mount
    // with online discard). Either alone is no note.
    auto tokenGone = Beside([&] { return RemoveOwnFileIfThere(TokenPath(programFolder)); });
    bool noteGone = RemoveOwnFileIfThere(NotePath(programFolder));
    return tokenGone.get() && noteGone;
}
