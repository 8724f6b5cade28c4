/*
 * Turns the bytes of a Windows shortcut into its fields, and works out from those the program,
 * arguments and folder it starts. ReadShellLinkFile loads a file and hands it to ParseShellLink,
 * which walks sections lying one behind the other, so each must be measured before the next can be
 * found. Bytes does the bounds checks and little-endian reads, and LinkInfoTarget resolves the
 * offsets inside the link info. StartOf then chooses a target from the parsed fields, and PathFrom
 * places it against the shortcut's folder. No state is kept between calls.
 */
#include "ShellLink.h"

#include <array>
#include <cstddef>

#include "OwnFiles.h"
#include "WinDLL.h"

namespace {

// Both the value the first four bytes must hold and the offset at which the first section after
// the header begins.
constexpr std::uint32_t kHeaderSize = 0x4C;
// CLSID_ShellLink {00021401-0000-0000-C000-000000000046} as the file holds it.
constexpr std::array<unsigned char, 16> kShellLinkClsid = {
    0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

constexpr std::uint32_t kHasLinkTargetIdList = 0x1;
constexpr std::uint32_t kHasLinkInfo = 0x2;
// Governs the string data only; the link info tells by its own header size whether it has Unicode
// texts.
constexpr std::uint32_t kIsUnicode = 0x80;
constexpr std::uint32_t kForceNoLinkInfo = 0x100;
// The string data's fields, in the order the file holds them.
constexpr std::uint32_t kHasName = 0x4, kHasRelativePath = 0x8, kHasWorkingDir = 0x10,
                        kHasArguments = 0x20, kHasIconLocation = 0x40;

// These two are bits of the link info's own flags at its offset 8, not of the header's, whose low
// bits mean other things.
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr std::uint32_t kCommonNetworkRelativeLinkAndPathSuffix = 0x2;

constexpr std::uint32_t kEnvironmentBlockSignature = 0xA0000001;
// 8 bytes of size and signature, 260 of ANSI target and 520 of UTF-16 target: 788, or 0x314.
constexpr std::size_t kEnvironmentBlockSize = 0x314;
constexpr std::size_t kAnsiTargetSize = 260;
constexpr std::size_t kMaxShortcutBytes = 1024 * 1024;

// A little-endian reader that says whether it ran past the end.
class Bytes {
public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
    bool Has(std::size_t at, std::size_t n) const {
        // Subtracts instead of adding `at + n`, which could wrap round for a huge size from the
        // file. With 10 bytes, Has(8, 2) holds and Has(8, 3) does not.
        return at <= bytes_.size() && n <= bytes_.size() - at;
    }
    std::uint32_t U16(std::size_t at) const { return Byte(at) | Byte(at + 1) << 8; }
    std::uint32_t U32(std::size_t at) const { return U16(at) | U16(at + 2) << 16; }
    // `at` must not lie past the end, or substr throws: callers ask Has first.
    std::string_view Part(std::size_t at, std::size_t n) const { return bytes_.substr(at, n); }
    // The NUL-terminated bytes from `at` (to the end when there is no NUL).
    std::string_view CString(std::size_t at) const {
        if (at >= bytes_.size()) return {};
        std::string_view rest = bytes_.substr(at);
        return rest.substr(0, rest.find('\0'));
    }
    // The NUL-terminated UTF-16 units from `at`, as bytes.
    std::string_view CString16(std::size_t at) const {
        std::size_t end = at;
        while (Has(end, 2) && U16(end) != 0) end += 2;
        // Without a NUL the text ends at the last whole unit; an odd byte left over is dropped.
        return at < bytes_.size() ? bytes_.substr(at, end - at) : std::string_view();
    }
    std::size_t size() const { return bytes_.size(); }

private:
    std::uint32_t Byte(std::size_t at) const {
        // Past the end reads as 0, so a bad offset gives an empty text or a zero, not a stray
        // read. The cast keeps bytes from 0x80 up from being sign-extended into the higher bits.
        return at < bytes_.size() ? static_cast<unsigned char>(bytes_[at]) : 0;
    }
    // Only a view: the bytes must outlive this reader and every view it hands out.
    std::string_view bytes_;
};

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16LE bytes in UTF-8; a lone surrogate becomes U+FFFD.
std::string FromUtf16(std::string_view bytes) {
    const Bytes b(bytes);
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t unit = b.U16(i);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = b.U16(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // For example D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                // Steps over the low half; the loop's own step covers the high one.
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return out;
}

// The link info's target; nullopt when it names none.
std::optional<std::string> LinkInfoTarget(std::string_view info, const AnsiDecoder& ansi) {
    const Bytes b(info);
    if (!b.Has(0, 0x1C)) return std::nullopt;
    const std::uint32_t headerSize = b.U32(4);
    const std::uint32_t flags = b.U32(8);
    // The two Unicode offsets, at 0x1C and 0x20, exist only in the longer header, so both the
    // stated size and the bytes present must reach 0x24.
    const bool unicode = headerSize >= 0x24 && b.Has(0, 0x24);
    // Each part in Unicode where the file has it, else in the ANSI code page.
    auto text = [&](std::uint32_t ansiOffset, std::uint32_t unicodeOffset) {
        if (unicode && unicodeOffset != 0) return FromUtf16(b.CString16(unicodeOffset));
        return ansiOffset != 0 ? ansi(b.CString(ansiOffset)) : std::string();
    };
    const std::string suffix = text(b.U32(0x18), unicode ? b.U32(0x20) : 0);
    if (flags & kVolumeIdAndLocalBasePath) {
        const std::string base = text(b.U32(0x10), unicode ? b.U32(0x1C) : 0);
        // The base is joined to the suffix as it stands, with no separator added. An empty base
        // falls through to the network share.
        if (!base.empty()) return base + suffix;
    }
    if (flags & kCommonNetworkRelativeLinkAndPathSuffix) {
        const std::uint32_t at = b.U32(0x14);
        if (at == 0 || !b.Has(at, 0x14)) return std::nullopt;
        const std::uint32_t netNameOffset = b.U32(at + 8);
        std::string share;
        // The offsets in this part count from its own start, `at`. A net name beginning after 0x14
        // shows that the optional Unicode offsets lie between, the first of them at 0x14.
        if (netNameOffset > 0x14 && b.Has(at, 0x1C) && b.U32(at + 0x14) != 0)
            share = FromUtf16(b.CString16(at + b.U32(at + 0x14)));
        else if (netNameOffset != 0)
            share = ansi(b.CString(at + netNameOffset));
        if (share.empty()) return std::nullopt;
        return suffix.empty() ? share : share + "\\" + suffix;
    }
    return std::nullopt;
}

// A path as a shortcut writes it ("C:\dir", ".\x.exe"), on this system.
std::filesystem::path PathOfText(std::string text) {
    if constexpr (std::filesystem::path::preferred_separator == '/')
        for (char& c : text)
            if (c == '\\') c = '/';
    return WinDLL::Utf8Path(text);
}

// A drive-letter path ("C:\", "C:/") or a share ("\\server"), which stands
// for itself on every system.
bool IsAbsoluteText(std::string_view text) {
    // Judged on the text, since std::filesystem on a system with "/" paths would take "C:\dir" for
    // a relative name.
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (text.size() >= 3 && text[1] == ':' && separator(text[2])) return true;
    return text.size() >= 2 && separator(text[0]) && separator(text[1]);
}

// A text of the shortcut as a path, a relative one taken from `folder`.
std::filesystem::path PathFrom(const std::filesystem::path& folder, const std::string& text) {
    if (IsAbsoluteText(text)) return PathOfText(text);
    std::filesystem::path relative = PathOfText(text);
    // What still has a root, such as "\dir", is not joined to the shortcut's folder.
    if (relative.has_root_path()) return relative;
    std::filesystem::path path =
        Join(folder, WinDLL::PathUtf8(relative.make_preferred())).lexically_normal();
    // "." names the folder itself, not a name in it.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

}  // namespace

// `at` is the offset of the next section, and the header's flags alone say which sections are
// there. A section that does not fit ends the parse, as nothing behind it could be located.
std::optional<ShellLink> ParseShellLink(std::string_view bytes, const AnsiDecoder& ansi) {
    const Bytes b(bytes);
    if (!b.Has(0, kHeaderSize) || b.U32(0) != kHeaderSize) return std::nullopt;
    for (std::size_t i = 0; i < kShellLinkClsid.size(); ++i)
        if (static_cast<unsigned char>(bytes[4 + i]) != kShellLinkClsid[i]) return std::nullopt;
    ShellLink link;
    link.flags = b.U32(0x14);
    std::size_t at = kHeaderSize;

    if (link.flags & kHasLinkTargetIdList) {
        if (!b.Has(at, 2)) return std::nullopt;
        // This size leaves out its own two bytes, hence the 2 added when stepping on; the link
        // info's size below includes its own four.
        const std::size_t size = b.U16(at);
        if (!b.Has(at + 2, size)) return std::nullopt;
        link.idList = std::string(b.Part(at + 2, size));
        at += 2 + size;
    }
    if (link.flags & kHasLinkInfo) {
        if (!b.Has(at, 4)) return std::nullopt;
        const std::size_t size = b.U32(at);
        if (size < 4 || !b.Has(at, size)) return std::nullopt;
        // The format tells a reader to ignore it then.
        if (!(link.flags & kForceNoLinkInfo))
            link.linkInfoPath = LinkInfoTarget(b.Part(at, size), ansi);
        // Stepped over even when its content is ignored, or the string data would be read from the
        // wrong place.
        at += size;
    }
    const bool unicode = (link.flags & kIsUnicode) != 0;
    for (auto [flag, field] :
         {std::pair{kHasName, &link.name}, std::pair{kHasRelativePath, &link.relativePath},
          std::pair{kHasWorkingDir, &link.workingDir}, std::pair{kHasArguments, &link.arguments},
          std::pair{kHasIconLocation, &link.iconLocation}}) {
        // A field whose flag is off takes no bytes and stays nullopt, distinct from one present
        // but empty.
        if (!(link.flags & flag)) continue;
        if (!b.Has(at, 2)) return std::nullopt;
        // Counts characters, not bytes: 5 means 10 bytes in UTF-16 and 5 in the ANSI code page.
        const std::size_t count = b.U16(at);
        const std::size_t size = unicode ? 2 * count : count;
        if (!b.Has(at + 2, size)) return std::nullopt;
        std::string text = unicode ? FromUtf16(b.Part(at + 2, size)) : ansi(b.Part(at + 2, size));
        // Some writers (Wine's) count the terminating NUL too.
        if (const auto end = text.find('\0'); end != std::string::npos) text.resize(end);
        *field = std::move(text);
        at += 2 + size;
    }
    // The extra data blocks, up to the terminal block; one cut short ends
    // them, as they say nothing of the target but the environment block.
    while (b.Has(at, 8)) {
        const std::size_t size = b.U32(at);
        // A size under 8 cannot hold the size and signature, and a 0 would keep the loop on the
        // same spot for ever.
        if (size < 8 || !b.Has(at, size)) break;
        if (b.U32(at + 4) == kEnvironmentBlockSignature && size >= kEnvironmentBlockSize) {
            const Bytes block(b.Part(at, size));
            std::string target = FromUtf16(block.CString16(8 + kAnsiTargetSize));
            // Cut at 260 bytes so that an ANSI target with no NUL does not run on into the UTF-16
            // one behind it.
            if (target.empty()) target = ansi(block.CString(8).substr(0, kAnsiTargetSize));
            link.environmentTarget = std::move(target);
        }
        at += size;
    }
    return link;
}

std::optional<ShellLink> ReadShellLinkFile(const std::filesystem::path& file) {
    WinDLL::FileReader reader(WinDLL::LongPath(file));
    if (!reader) return std::nullopt;
    std::string bytes;
    char buffer[16 * 1024];
    for (;;) {
        const std::int64_t n = reader.Read(buffer, sizeof buffer);
        // A failed read discards what came before, so half a file is not parsed as a whole one.
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Far more than any shortcut holds: a file this big is none.
        if (bytes.size() > kMaxShortcutBytes) return std::nullopt;
    }
    return ParseShellLink(bytes, WinDLL::AnsiToUtf8);
}

ShortcutStart StartOf(const ShellLink& link, const std::filesystem::path& shortcutFile,
                      const EnvironmentExpander& expand,
                      const std::function<std::string()>& shellTarget) {
    const std::filesystem::path folder = shortcutFile.parent_path();
    const bool expands = link.HoldsEnvironmentStrings();
    ShortcutStart start;
    std::string target;
    if (expands && link.environmentTarget && !link.environmentTarget->empty())
        target = expand(*link.environmentTarget);
    else if (link.linkInfoPath && !link.linkInfoPath->empty())
        target = *link.linkInfoPath;
    else if (!link.idList.empty() && shellTarget)
        target = shellTarget();
    // Also reached when the source chosen above yielded an empty text: the sources between are not
    // tried then.
    if (target.empty() && link.relativePath) target = *link.relativePath;
    if (!target.empty()) start.program = PathFrom(folder, target);
    start.arguments = link.arguments.value_or(std::string());
    if (link.workingDir && !link.workingDir->empty())
        start.workingFolder =
            PathFrom(folder, expands ? expand(*link.workingDir) : *link.workingDir);
    return start;
}
