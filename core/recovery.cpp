#include "recovery.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "WinDLL.h"
#include "mParts.h"
#include "mains.h"

namespace {

constexpr std::string_view kFirstLine = "kel replay owner 1";
constexpr std::string_view kSetPrefix = "set ";
constexpr std::string_view kKeepPrefix = "keep ";
constexpr std::string_view kLastLine = "end";

// A note is a few lines; anything much larger is not one of ours.
constexpr std::uintmax_t kMaxNoteBytes = 4 * 1024 * 1024;

std::filesystem::path ReplayFolderOf(const std::filesystem::path& programFolder) {
    return programFolder / "replay";
}

std::filesystem::path InFolder(const std::filesystem::path& folder, std::string_view name) {
    return folder / WinDLL::Utf8Path(name);
}

std::filesystem::path TemporaryNotePath(const std::filesystem::path& replayFolder) {
    return InFolder(replayFolder,
                    std::string(kTransferTempPrefix) + std::string(kReplayOwnerFileName));
}

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '%'; }

std::string Escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only the form Escape writes is accepted, so every text has one spelling.
std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c != '%') {
            if (NeedsEscape(c)) return std::nullopt;
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        auto decoded = static_cast<unsigned char>(high * 16 + low);
        if (!NeedsEscape(decoded)) return std::nullopt;
        out += static_cast<char>(decoded);
        i += 2;
    }
    return out;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t length;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

// Cut-off copies. Each is a copy of a file that still exists under its own
// name in the other folder, so removing them loses nothing.
void RemoveStaleTemporaries(const std::filesystem::path& folder) {
    auto entries = WinDLL::ListFolder(folder, WinDLL::FolderDetail::Kinds);
    if (!entries) return;
    for (const auto& e : *entries) {
        std::string name = CutAtNull(e.name);
        if (e.isDirectory || !name.starts_with(kTransferTempPrefix)) continue;
        RemoveOwnFile(InFolder(folder, name));
    }
}

}  // namespace

bool IsReplayOwnerFileName(std::string_view name) {
    return WinDLL::NameKey(name) == WinDLL::NameKey(kReplayOwnerFileName);
}

bool IsCarriedFileName(std::string_view name) {
    return name != "." && name != ".." && !name.starts_with(kTransferTempPrefix) &&
           !IsReplayOwnerFileName(name);
}

bool RemoveOwnFile(const std::filesystem::path& file) {
    if (WinDLL::RemoveFile(file)) return true;
    std::error_code ec;
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
    return WinDLL::RemoveFile(file);
}

std::string FormatReplayOwner(const ReplayOwner& owner) {
    std::string text(kFirstLine);
    text += '\n';
    text += kSetPrefix;
    text += Escape(owner.setName);
    text += '\n';
    for (const auto& name : owner.keep) {
        text += kKeepPrefix;
        text += Escape(name);
        text += '\n';
    }
    text += kLastLine;
    text += '\n';
    return text;
}

std::optional<ReplayOwner> ParseReplayOwner(std::string_view text) {
    std::vector<std::string_view> lines;
    // Every line, the last one included, ends in "\n": a cut note lacks the
    // final "end\n" and is refused.
    for (std::size_t from = 0; from < text.size();) {
        std::size_t at = text.find('\n', from);
        if (at == text.npos) return std::nullopt;
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    if (lines.size() < 3 || lines.front() != kFirstLine || lines.back() != kLastLine)
        return std::nullopt;
    if (!lines[1].starts_with(kSetPrefix)) return std::nullopt;

    ReplayOwner owner;
    auto setName = Unescape(lines[1].substr(kSetPrefix.size()));
    if (!setName || !IsValidUtf8(*setName) || !IsAcceptableSetName(*setName)) return std::nullopt;
    owner.setName = std::move(*setName);
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
        if (!lines[i].starts_with(kKeepPrefix)) return std::nullopt;
        auto name = Unescape(lines[i].substr(kKeepPrefix.size()));
        if (!name || !IsValidUtf8(*name)) return std::nullopt;
        owner.keep.insert(std::move(*name));
    }
    return owner;
}

bool WriteReplayOwner(const std::filesystem::path& replayFolder, const ReplayOwner& owner) {
    const std::string text = FormatReplayOwner(owner);
    const auto temporary = TemporaryNotePath(replayFolder);
    std::error_code ec;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    if (!WinDLL::ReplaceFileAtomically(temporary, InFolder(replayFolder, kReplayOwnerFileName))) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

std::optional<ReplayOwner> ReadReplayOwner(const std::filesystem::path& replayFolder) {
    const auto note = InFolder(replayFolder, kReplayOwnerFileName);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(note, ec)) return std::nullopt;
    auto size = std::filesystem::file_size(note, ec);
    if (ec || size > kMaxNoteBytes) return std::nullopt;
    std::ifstream in(note, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) return std::nullopt;
    if (in.peek() != std::ifstream::traits_type::eof()) return std::nullopt;
    return ParseReplayOwner(text);
}

bool ReplaysAreSavedIn(const std::filesystem::path& replayFolder,
                       const std::filesystem::path& setFolder, const std::set<std::string>& keep) {
    std::error_code ec;
    if (!std::filesystem::exists(replayFolder, ec) && !ec) return true;
    auto replays = WinDLL::ListFolder(replayFolder);
    if (!replays) return false;
    auto saved = WinDLL::ListFolder(setFolder);
    std::unordered_map<std::string, const WinDLL::FolderEntry*> inSet;
    if (saved)
        for (const auto& e : *saved) inSet.emplace(WinDLL::NameKey(CutAtNull(e.name)), &e);

    for (const auto& e : *replays) {
        std::string name = CutAtNull(e.name);
        if (e.isDirectory || !IsCarriedFileName(name)) continue;
        std::string key = WinDLL::NameKey(name);
        if (keep.count(key)) continue;
        auto found = inSet.find(key);
        if (found == inSet.end()) return false;
        const auto& copy = *found->second;
        if (copy.isDirectory || copy.size != e.size) return false;
        // Equal times mean the transfer's own copy; otherwise look at the bytes.
        if (copy.lastWrite != e.lastWrite &&
            !SameBytes(InFolder(replayFolder, name), InFolder(setFolder, CutAtNull(copy.name))))
            return false;
    }
    return true;
}

bool ReleaseReplayFolder(const std::filesystem::path& replayFolder,
                         const std::filesystem::path& setFolder, const ReplayOwner& owner) {
    if (!ReplaysAreSavedIn(replayFolder, setFolder, owner.keep)) return false;
    const auto note = InFolder(replayFolder, kReplayOwnerFileName);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(note, ec))) return true;
    return RemoveOwnFile(note);
}

bool RecoverInterruptedLaunch(const std::filesystem::path& gameFolder) {
    const auto programFolder = WinDLL::LongPath(gameFolder);
    const auto replayFolder = ReplayFolderOf(programFolder);
    // The switch-in would leave a read-only one behind.
    RemoveStaleTemporaries(replayFolder);
    std::error_code ec;

    auto owner = ReadReplayOwner(replayFolder);
    if (!owner) return true;
    const auto setFolder = InFolder(programFolder, owner->setName);
    std::filesystem::create_directory(setFolder, ec);
    // Only adds and replaces: files put into the set since the launch was cut
    // off are not in the replay folder and must not be removed.
    (void)TransferReplays(replayFolder, setFolder, TransferMode::AddOnly, owner->keep);
    RemoveStaleTemporaries(setFolder);
    return ReleaseReplayFolder(replayFolder, setFolder, *owner);
}
