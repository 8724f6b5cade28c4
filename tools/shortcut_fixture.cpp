/*
 * Builds a shell link in memory by appending little-endian fields to strings. The header's flags
 * are worked out first from what the fixture holds, because they tell a reader which of the
 * optional parts follow; the parts then come in the format's fixed order. A part that stores its
 * own size or inner offsets is put together in a string of its own, so that its lengths are known
 * before it joins the file. Texts arrive as UTF-8 and are turned into UTF-16 or CP932 on the way
 * out.
 */
#include "shortcut_fixture.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "WinDLL.h"

namespace {

using namespace shortcut_flags;

// Keeps the low 16 bits only, so a size or count passed here must stay below 65536.
void PutU16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void PutU32(std::string& out, std::uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// UTF-8 to UTF-16LE code units.
std::u16string Utf16(std::string_view utf8) {
    // Expects well-formed UTF-8: the lead byte alone decides the length of a sequence.
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::uint32_t code = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        // The second bound stops a sequence cut off at the end of the text from reading past it.
        for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        if (code >= 0x10000) {
            // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, which gives 0xD83D
            // and 0xDE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

void PutUtf16(std::string& out, std::string_view utf8, bool terminated) {
    for (char16_t unit : Utf16(utf8)) PutU16(out, unit);
    if (terminated) PutU16(out, 0);
}

// The ANSI form as a Japanese system writes it; a character it lacks
// becomes "?", as Windows' conversion makes it.
std::string Ansi(std::string_view utf8) {
    if (auto bytes = WinDLL::Utf8ToCp932(utf8)) return *bytes;
    // Reached when the text as a whole does not convert: ASCII stays, and every other character
    // becomes one "?". The low half of a surrogate pair is marked with a zero and erased below, so
    // that a pair does not give two.
    std::string out;
    for (char16_t unit : Utf16(utf8))
        out +=
            unit < 0x80 ? static_cast<char>(unit) : (unit >= 0xDC00 && unit < 0xE000 ? '\0' : '?');
    std::erase(out, '\0');
    return out;
}

// A string of the string data: its count of characters, then the characters.
void PutCountedString(std::string& out, std::string_view utf8, bool unicode) {
    // The count is in units of the chosen form, UTF-16 units or CP932 bytes, and no terminator is
    // written.
    if (unicode) {
        const std::u16string units = Utf16(utf8);
        PutU16(out, static_cast<std::uint32_t>(units.size()));
        for (char16_t unit : units) PutU16(out, unit);
    } else {
        const std::string bytes = Ansi(utf8);
        PutU16(out, static_cast<std::uint32_t>(bytes.size()));
        out += bytes;
    }
}

// Empty parts are dropped, so doubled or trailing separators do not matter: "C:\dir\\file" gives
// "C:", "dir", "file".
std::vector<std::string> PathParts(std::string_view path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// The ID list of a file-system path as the shell of Windows XP and later
// writes it: "My Computer", the drive, then a file entry for each name
// (its short ANSI name, and the long name in its 0xBEEF0004 extension).
std::string IdListOf(std::string_view target) {
    std::string items;
    // My Computer: {20D04FE0-3AEA-1069-A2D8-08002B30309D}
    const unsigned char computer[] = {0x14, 0x00, 0x1F, 0x50, 0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A,
                                      0x69, 0x10, 0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};
    items.append(reinterpret_cast<const char*>(computer), sizeof computer);
    std::vector<std::string> parts = PathParts(target);
    if (parts.empty()) return items;
    std::string drive;
    // An item's size includes its own two bytes. The drive item has a fixed length of 25, which
    // the resize below fills with zeros after "C:\".
    PutU16(drive, 0x19);
    drive += '\x2F';
    drive += parts.front() + "\\";
    drive.resize(0x19, '\0');
    items += drive;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        // The last name is written as a file and those before it as folders, in both the type byte
        // and the attributes.
        const bool last = i + 1 == parts.size();
        std::string body;
        body += last ? '\x32' : '\x31';
        body += '\0';
        PutU32(body, 0);       // file size
        PutU32(body, 0x5A21);  // FAT date and time
        PutU16(body, last ? 0x20 : 0x10);
        // The whole name in ANSI form stands here; it is not cut to 8.3.
        std::string shortName = Ansi(parts[i]);
        body += shortName + '\0';
        // `body` lacks the item's two size bytes, hence the + 2 to get offsets within the item.
        // The extension must start at an even one: "file" brings the body to 17 bytes, a pad makes
        // it 18, and the extension begins at 20.
        if ((body.size() + 2) % 2) body += '\0';
        const std::size_t extensionAt = body.size() + 2;
        std::string extension;
        PutU16(extension, 0);  // its size, below
        PutU16(extension, 3);  // version (Windows XP)
        PutU32(extension, 0xBEEF0004);
        PutU32(extension, 0x5A21);  // created
        PutU32(extension, 0x5A21);  // accessed
        // The fields up to the long name take 2 + 2 + 4 + 4 + 4 + 2 + 2 = 20 bytes; a field added
        // before it would change this value.
        PutU16(extension, 0x14);    // where the long name begins
        PutU16(extension, 0);       // no localized name
        PutUtf16(extension, parts[i], true);
        PutU16(extension, static_cast<std::uint32_t>(extensionAt));
        // The size can be set only now, as it covers the long name and the closing offset field
        // too.
        extension[0] = static_cast<char>(extension.size() & 0xFF);
        extension[1] = static_cast<char>(extension.size() >> 8);
        body += extension;
        PutU16(items, static_cast<std::uint32_t>(body.size() + 2));
        items += body;
    }
    return items;
}

std::string LinkInfoOf(const std::string& target, const ShortcutFixture& f) {
    std::string base = target, suffix;
    // With the suffix "file", "C:\dir\file" splits into "C:\dir\" and "file". If the target does
    // not end with the suffix, it stays whole and the suffix is written empty.
    if (f.commonPathSuffix && base.ends_with(*f.commonPathSuffix)) {
        suffix = *f.commonPathSuffix;
        base.resize(base.size() - suffix.size());
    }
    // Seven 4-byte fields, or nine when the two Unicode offsets are added.
    const std::uint32_t headerSize = f.unicodeLinkInfo ? 0x24 : 0x1C;
    std::string volume;
    // Four 4-byte fields and the empty label's terminator make 17 bytes; the label offset, 16,
    // points at that terminator.
    PutU32(volume, 0x11);        // VolumeIDSize
    PutU32(volume, 3);           // DRIVE_FIXED
    PutU32(volume, 0x1234ABCD);  // serial number
    PutU32(volume, 0x10);        // VolumeLabelOffset
    volume += '\0';              // no label
    const std::string ansiBase = Ansi(base) + '\0';
    const std::string ansiSuffix = Ansi(suffix) + '\0';
    std::string unicodeBase, unicodeSuffix;
    PutUtf16(unicodeBase, base, true);
    PutUtf16(unicodeSuffix, suffix, true);

    // Offsets count from the start of the link info and must follow the order in which the pieces
    // are appended below. For "C:\dir\file" without Unicode paths or a suffix, the volume is at
    // 28, the base at 45, the suffix at 57, and the end is 58.
    const std::uint32_t volumeAt = headerSize;
    const std::uint32_t baseAt = volumeAt + static_cast<std::uint32_t>(volume.size());
    const std::uint32_t suffixAt = baseAt + static_cast<std::uint32_t>(ansiBase.size());
    std::uint32_t end = suffixAt + static_cast<std::uint32_t>(ansiSuffix.size());
    std::uint32_t unicodeBaseAt = 0, unicodeSuffixAt = 0;
    if (f.unicodeLinkInfo) {
        if (end % 2) ++end;
        unicodeBaseAt = end;
        unicodeSuffixAt = unicodeBaseAt + static_cast<std::uint32_t>(unicodeBase.size());
        end = unicodeSuffixAt + static_cast<std::uint32_t>(unicodeSuffix.size());
    }
    std::string info;
    PutU32(info, end);  // LinkInfoSize
    PutU32(info, headerSize);
    PutU32(info, 1);  // VolumeIDAndLocalBasePath
    PutU32(info, volumeAt);
    PutU32(info, baseAt);
    PutU32(info, 0);  // no network location
    PutU32(info, suffixAt);
    if (f.unicodeLinkInfo) {
        PutU32(info, unicodeBaseAt);
        PutU32(info, unicodeSuffixAt);
    }
    info += volume + ansiBase + ansiSuffix;
    if (f.unicodeLinkInfo) {
        // Adds the zero byte that the rounding of `end` allowed for, if there was one, so the
        // Unicode base lands on its stored offset.
        info.resize(unicodeBaseAt, '\0');
        info += unicodeBase + unicodeSuffix;
    }
    return info;
}

std::string EnvironmentBlockOf(std::string_view target) {
    std::string block;
    // The size covers the whole block: 8 bytes of size and signature, 260 of ANSI and 520 of
    // UTF-16 text, 788 in all.
    PutU32(block, 0x314);
    PutU32(block, 0xA0000001);
    std::string ansi = Ansi(target);
    // The resize both fills with zeros and cuts, so a target needs to be shorter than 260 to keep
    // a terminator.
    ansi.resize(260, '\0');
    block += ansi;
    std::string unicode;
    PutUtf16(unicode, target, false);
    unicode.resize(520, '\0');
    block += unicode;
    return block;
}

}  // namespace

std::string ShortcutBytes(const ShortcutFixture& f) {
    std::uint32_t flags = f.extraFlags;
    // These two decide both the flag and the writing of the part, which keeps them in step. Bits
    // from extraFlags are only added; they write no part.
    const bool withIdList = f.target && f.idList;
    const bool withLinkInfo = f.target && f.linkInfo;
    if (withIdList) flags |= kHasLinkTargetIdList;
    if (withLinkInfo) flags |= kHasLinkInfo;
    if (f.name) flags |= kHasName;
    if (f.relativePath) flags |= kHasRelativePath;
    if (f.workingDir) flags |= kHasWorkingDir;
    if (f.arguments) flags |= kHasArguments;
    if (f.iconLocation) flags |= kHasIconLocation;
    if (f.unicodeStrings) flags |= kIsUnicode;
    // An explicit hasExpString wins over the block's presence, so a test can have the flag without
    // the block or the block without the flag.
    if (f.hasExpString.value_or(f.environmentTarget.has_value())) flags |= kHasExpString;

    std::string out;
    PutU32(out, 0x4C);  // HeaderSize
    // CLSID_ShellLink {00021401-0000-0000-C000-000000000046}
    const unsigned char clsid[] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    out.append(reinterpret_cast<const char*>(clsid), sizeof clsid);
    PutU32(out, flags);
    PutU32(out, 0x20);  // FILE_ATTRIBUTE_ARCHIVE
    // Creation, access and write time, each with its low half first.
    for (int time = 0; time < 3; ++time) {
        PutU32(out, 0x92810000);  // 2026-01-01 00:00 UTC, as FILETIME
        PutU32(out, 0x01DC7AB1);
    }
    PutU32(out, 0);  // FileSize
    PutU32(out, 0);  // IconIndex
    PutU32(out, 1);  // SW_SHOWNORMAL
    // The hot key and the reserved fields bring the header to the 76 bytes stated in HeaderSize.
    PutU16(out, 0);  // HotKey
    PutU16(out, 0);
    PutU32(out, 0);
    PutU32(out, 0);

    if (withIdList) {
        const std::string items = IdListOf(*f.target);
        // The stored size counts the items and the two-byte TerminalID, but not itself.
        PutU16(out, static_cast<std::uint32_t>(items.size() + 2));
        out += items;
        PutU16(out, 0);  // TerminalID
    }
    if (withLinkInfo) out += LinkInfoOf(*f.target, f);
    // The strings carry no tag, so a reader tells them apart by the flags and this order. One that
    // is present but empty still writes its zero count.
    for (const auto* text :
         {&f.name, &f.relativePath, &f.workingDir, &f.arguments, &f.iconLocation})
        if (*text) PutCountedString(out, **text, f.unicodeStrings);
    if (f.environmentTarget) out += EnvironmentBlockOf(*f.environmentTarget);
    PutU32(out, 0);  // TerminalBlock
    return out;
}
