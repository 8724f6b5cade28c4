#include "ZipReader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>

#include "OwnText.h"
#include "ReplayFiles.h"

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kLongestComment = 0xffff;

constexpr std::uint16_t kFlagEncrypted = 1 << 0;
constexpr std::uint16_t kFlagStrongEncryption = 1 << 6;
constexpr std::uint16_t kFlagUtf8Names = 1 << 11;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
// A size or offset of this value stands for one in the zip64 extra field.
constexpr std::uint32_t kZip64Mark = 0xffffffff;

// Little-endian fields at `at`; the caller has checked the bounds.
std::uint16_t U16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}
std::uint32_t U32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(U16(bytes, at)) |
           static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}

// The end of the central directory: the last signature that leaves room
// for its record and its comment.
std::optional<std::size_t> FindEnd(std::string_view bytes) {
    if (bytes.size() < kEndSize) return std::nullopt;
    const std::size_t lowest =
        bytes.size() - kEndSize > kLongestComment ? bytes.size() - kEndSize - kLongestComment : 0;
    for (std::size_t at = bytes.size() - kEndSize + 1; at-- > lowest;)
        if (U32(bytes, at) == kEndSignature && at + kEndSize + U16(bytes, at + 20) <= bytes.size())
            return at;
    return std::nullopt;
}

// An entry's path in UTF-8: as flagged, else in code page 932, the one
// Japanese Windows packs names in (ASCII reads the same in both).
std::string PathText(std::string_view raw, std::uint16_t flags) {
    if ((flags & kFlagUtf8Names) && IsWellFormedUtf8(raw)) return std::string(raw);
    return WinDLL::Cp932ToUtf8(raw);
}

// True for a part of a path that Windows would read as its parent folder:
// "..", and "..." or ". ." too, as it drops trailing periods and blanks.
bool ClimbsUp(std::string_view part) {
    return std::count(part.begin(), part.end(), '.') >= 2 &&
           part.find_first_not_of(". ") == std::string_view::npos;
}

// The last part of `path`, both separators counted, or nullopt when the path
// would lead out of the folder it is unpacked in: absolute, with a drive or
// a stream (any colon), a part that climbs up, or a control character.
std::optional<std::string> LeafInside(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.front() == '\\') return std::nullopt;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') {
            const auto c = static_cast<unsigned char>(path[i]);
            if (c < 0x20 || c == 0x7f || c == ':') return std::nullopt;
            continue;
        }
        if (ClimbsUp(path.substr(start, i - start))) return std::nullopt;
        start = i + 1;
    }
    return std::string(path.substr(path.find_last_of("/\\") + 1));
}

bool IsFolderPath(std::string_view path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// zlib's raw inflate, ended with its scope.
class Inflater {
public:
    Inflater() { ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates all of `in` into `out`; TooLarge as soon as `out` would pass
    // `cap`, whatever the entry declared.
    ZipProblem Inflate(std::string_view in, std::uint64_t cap, std::string& out) {
        if (!ready_) return ZipProblem::Damaged;
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream_.avail_in = static_cast<uInt>(in.size());
        std::array<char, 1 << 16> chunk;
        for (;;) {
            stream_.next_out = reinterpret_cast<Bytef*>(chunk.data());
            stream_.avail_out = static_cast<uInt>(chunk.size());
            const int rc = inflate(&stream_, Z_NO_FLUSH);
            const std::size_t got = chunk.size() - stream_.avail_out;
            if (out.size() + got > cap) return ZipProblem::TooLarge;
            out.append(chunk.data(), got);
            if (rc == Z_STREAM_END) return ZipProblem::None;
            // Z_BUF_ERROR: the data ended before the stream did.
            if (rc != Z_OK) return ZipProblem::Damaged;
        }
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

struct CentralEntry {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t packedSize = 0;
    std::uint32_t size = 0;
    std::uint32_t localOffset = 0;
};

// The packed data of an entry, found through its local header.
std::optional<std::string_view> PackedData(std::string_view bytes, const CentralEntry& entry) {
    const std::size_t at = entry.localOffset;
    if (at > bytes.size() || bytes.size() - at < kLocalSize) return std::nullopt;
    if (U32(bytes, at) != kLocalSignature || U16(bytes, at + 8) != entry.method)
        return std::nullopt;
    const std::size_t data = at + kLocalSize + U16(bytes, at + 26) + U16(bytes, at + 28);
    if (data > bytes.size() || bytes.size() - data < entry.packedSize) return std::nullopt;
    return bytes.substr(data, entry.packedSize);
}

// Unpacks one entry that passed the checks of its name, to at most `cap`
// bytes.
ZipProblem Unpack(std::string_view bytes, const CentralEntry& entry, std::uint64_t cap,
                  std::string& out) {
    if (entry.flags & (kFlagEncrypted | kFlagStrongEncryption)) return ZipProblem::Encrypted;
    if (entry.packedSize == kZip64Mark || entry.size == kZip64Mark ||
        entry.localOffset == kZip64Mark)
        return ZipProblem::Zip64;
    if (entry.method != kMethodStored && entry.method != kMethodDeflated)
        return ZipProblem::UnknownMethod;
    if (entry.size > cap) return ZipProblem::TooLarge;
    const auto packed = PackedData(bytes, entry);
    if (!packed) return ZipProblem::Damaged;
    if (entry.method == kMethodStored) {
        if (entry.packedSize != entry.size) return ZipProblem::Damaged;
        out.assign(*packed);
    } else {
        Inflater inflater;
        if (const ZipProblem problem = inflater.Inflate(*packed, cap, out);
            problem != ZipProblem::None)
            return problem;
        if (out.size() != entry.size) return ZipProblem::Damaged;
    }
    const auto crc =
        crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
    return crc == entry.crc ? ZipProblem::None : ZipProblem::BadCrc;
}

ZipReplays WholeArchive(ZipProblem problem) {
    ZipReplays replays;
    replays.problem = problem;
    return replays;
}

}  // namespace

ZipReplays ReadZipReplays(std::string_view bytes, const ZipLimits& limits) {
    const auto end = FindEnd(bytes);
    if (!end) return WholeArchive(ZipProblem::NotAZip);
    if (*end >= kZip64LocatorSize && U32(bytes, *end - kZip64LocatorSize) == kZip64LocatorSignature)
        return WholeArchive(ZipProblem::Zip64);
    const std::uint16_t disk = U16(bytes, *end + 4), centralDisk = U16(bytes, *end + 6);
    const std::uint16_t onDisk = U16(bytes, *end + 8), count = U16(bytes, *end + 10);
    if (disk != 0 || centralDisk != 0 || onDisk != count) return WholeArchive(ZipProblem::Split);
    const std::size_t centralSize = U32(bytes, *end + 12), centralOffset = U32(bytes, *end + 16);
    if (centralOffset > *end || *end - centralOffset < centralSize)
        return WholeArchive(ZipProblem::Damaged);

    ZipReplays replays;
    std::uint64_t budget = limits.entries;
    std::size_t at = centralOffset;
    const std::size_t centralEnd = centralOffset + centralSize;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (centralEnd - at < kCentralSize || U32(bytes, at) != kCentralSignature)
            return WholeArchive(ZipProblem::Damaged);
        CentralEntry entry;
        entry.flags = U16(bytes, at + 8);
        entry.method = U16(bytes, at + 10);
        entry.crc = U32(bytes, at + 16);
        entry.packedSize = U32(bytes, at + 20);
        entry.size = U32(bytes, at + 24);
        const std::size_t nameSize = U16(bytes, at + 28);
        const std::size_t extraSize = U16(bytes, at + 30), commentSize = U16(bytes, at + 32);
        entry.localOffset = U32(bytes, at + 42);
        const std::size_t next = at + kCentralSize + nameSize + extraSize + commentSize;
        if (next > centralEnd) return WholeArchive(ZipProblem::Damaged);
        const std::string_view raw = bytes.substr(at + kCentralSize, nameSize);
        at = next;

        if (IsFolderPath(raw)) continue;
        ZipEntry out;
        out.path = PathText(raw, entry.flags);
        const auto leaf = LeafInside(out.path);
        if (!leaf) {
            out.problem = ZipProblem::ClimbsOut;
        } else {
            out.name = *leaf;
            if (!IsReplayFileName(out.name))
                out.problem = ZipProblem::NotAReplay;
            else
                out.problem = Unpack(bytes, entry, std::min(limits.entry, budget), out.bytes);
        }
        if (out.problem == ZipProblem::None)
            budget -= out.bytes.size();
        else
            out.bytes.clear();
        replays.entries.push_back(std::move(out));
    }
    if (replays.entries.empty()) return WholeArchive(ZipProblem::Empty);
    return replays;
}

ZipReplays ReadZipFile(const std::filesystem::path& file, const ZipLimits& limits) {
    const auto entry = WinDLL::StatFile(file);
    if (entry && !entry->isDirectory && !entry->isSpecial && entry->size > limits.file)
        return WholeArchive(ZipProblem::TooLarge);
    WinDLL::FileReader reader(file);
    if (!reader) {
        ZipReplays replays = WholeArchive(ZipProblem::Unreadable);
        replays.cause = entry ? WinDLL::LastFailure() : WinDLL::FileFailure::NotFound;
        if (entry && (entry->isDirectory || entry->isSpecial))
            replays.cause = WinDLL::FileFailure::NotAFile;
        return replays;
    }
    std::string bytes;
    std::array<char, 1 << 16> chunk;
    for (;;) {
        const std::int64_t n = reader.Read(chunk.data(), chunk.size());
        if (n < 0) {
            ZipReplays replays = WholeArchive(ZipProblem::Unreadable);
            replays.cause = WinDLL::FileFailure::Other;
            return replays;
        }
        if (n == 0) break;
        // It may have grown since it was looked at.
        if (bytes.size() + static_cast<std::size_t>(n) > limits.file)
            return WholeArchive(ZipProblem::TooLarge);
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return ReadZipReplays(bytes, limits);
}
