/*
 * Turns a launch note into lines of text and back, and keeps it on disk as a pair: the note in the
 * replay folder, its token in the program folder. Formatting and parsing mirror each other, with
 * names escaped so that each stays on one line and has a single spelling. The two files are the
 * only state shared between calls. Writing puts the note down before the token and removal takes
 * the token first, so a step cut off between them leaves a note that reading does not accept.
 */
#include "recovery.h"

#include <charconv>
#include <fstream>
#include <system_error>

#include "OwnFiles.h"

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

// A line feed in a name would end its line early, and a bare "%" would read back as the start of
// an escape.
bool IsControlOrPercent(unsigned char c) { return c < 0x20 || c == 0x7F || c == '%'; }

// Length of the well-formed UTF-8 sequence at `at` (no overlong forms, no
// surrogates, nothing above U+10FFFF); 0 when the byte there starts none.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
    auto c = static_cast<unsigned char>(text[at]);
    std::size_t length;
    char32_t cp;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Tested before the bytes that follow are read, so a sequence cut by the end of the text
    // counts as malformed.
    if (at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 AF gives length 2
    // and cp 0x2F, below 0x80, so it is refused as overlong.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// A name is kept byte for byte, whatever its bytes (a Japanese replay pack
// unzipped on Linux gives Shift-JIS names): control characters, "%" and
// every byte that is not part of well-formed UTF-8 become %XX, so the note
// stays UTF-8 text and every name reads back exactly.
std::string Escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // A malformed byte is escaped alone and the next one is judged afresh: 83 41 becomes
        // "%83A", since 41 is a plain "A".
        const std::size_t length = Utf8SequenceAt(text, i);
        auto c = static_cast<unsigned char>(text[i]);
        if (length == 0 || (length == 1 && IsControlOrPercent(c))) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

// Lower-case digits give -1, as Escape writes upper case only.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only the form Escape writes is accepted, so every text has one spelling.
std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be there: "%4" at the end of the text is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Catches escapes that were not needed and raw bytes that should have been escaped: "%41"
    // decodes to "A", which Escape writes as "A", so the text is refused.
    if (Escape(out) != text) return std::nullopt;
    return out;
}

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
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    auto size = std::filesystem::file_size(file, ec);
    // Checked before the buffer is allocated, so the file's size cannot ask for more memory than
    // the limit.
    if (ec || size > kMaxNoteBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::nullopt;
    // A byte left over means the file grew after its size was taken; a file that shrank already
    // failed the read above.
    if (in.peek() != std::ifstream::traits_type::eof()) return std::nullopt;
    return text;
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
    // Cuts five fields off the front and leaves the rest as the name: "file 1 10 20 10 30 a b.rpy"
    // gives 1, 10, 20, 10, 30 and "a b.rpy".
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
    auto name = Unescape(rest);
    if (!name || name->empty()) return std::nullopt;
    f.name = std::move(*name);
    return f;
}

}  // namespace

std::string FormatLaunchNote(const LaunchNote& note) {
    std::string text(kFirstLine);
    text += '\n';
    // The token goes in unescaped and unchecked; only one that passes IsToken will read back.
    text += std::string(kTokenPrefix) + note.token + '\n';
    text += std::string(kSetPrefix) + Escape(note.setName) + '\n';
    text += std::string(kSetIdPrefix) + IdentityText(note.setIdentity) + '\n';
    text += std::string(kReplayIdPrefix) + IdentityText(note.replayIdentity) + '\n';
    for (const auto& f : note.files) {
        text += kFilePrefix;
        text += f.placed ? "1 " : "0 ";
        text += std::to_string(f.setStamp.size) + ' ' + std::to_string(f.setStamp.lastWrite) + ' ';
        text += std::to_string(f.placedStamp.size) + ' ' + std::to_string(f.placedStamp.lastWrite) +
                ' ';
        text += Escape(f.name);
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
    // Six lines are the least: the first line, token, set, set-id, replay-id and "end". A launch
    // with no files has exactly these.
    if (lines.size() < 6 || lines.front() != kFirstLine || lines.back() != kLastLine)
        return std::nullopt;
    if (!lines[1].starts_with(kTokenPrefix) || !lines[2].starts_with(kSetPrefix) ||
        !lines[3].starts_with(kSetIdPrefix) || !lines[4].starts_with(kReplayIdPrefix))
        return std::nullopt;

    LaunchNote note;
    note.token = std::string(lines[1].substr(kTokenPrefix.size()));
    if (!IsToken(note.token)) return std::nullopt;
    auto setName = Unescape(lines[2].substr(kSetPrefix.size()));
    // The guard sees the decoded name, the form that the note hands on.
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
    // The token is written only once the note is in place, because the token is what makes a note
    // count.
    if (WriteWholeFile(Join(programFolder, kReplayFolderName), kReplayOwnerFileName,
                       FormatLaunchNote(note)) &&
        WriteWholeFile(programFolder, kLaunchTokenFileName, note.token + "\n"))
        return true;
    // Clears both files, whichever write failed, so a token from an earlier note does not stay
    // behind either.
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
    // Two separate calls rather than one "&&", so the note is still tried when the token could not
    // be removed.
    bool tokenGone = RemoveOwnFileIfThere(TokenPath(programFolder));
    bool noteGone = RemoveOwnFileIfThere(NotePath(programFolder));
    return tokenGone && noteGone;
}
