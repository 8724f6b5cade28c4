#include "ReplayInfoBlock.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <string_view>

#include "GetState.h"
#include "WinDLL.h"

namespace {

constexpr std::string_view kReplayTag = "T8RP";
constexpr std::string_view kBlockTag = "USER";
// Where the header keeps the block's offset, and the block's own header:
// the tag, its size (this header included), its type and padding.
constexpr std::size_t kBlockOffsetAt = 0x0C;
constexpr std::size_t kHeaderSize = 0x10;
constexpr std::size_t kBlockHeaderSize = 12;
constexpr std::string_view kLineEnd = "\r\n";

std::uint32_t U32At(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// What a first read of the block takes: a game's block is about 300 bytes.
constexpr std::size_t kFirstRead = 1024;

std::optional<std::string> ReadBlock(const std::filesystem::path& file) {
    // A FIFO or device is never opened: it could block for ever.
    WinDLL::FileReader in(WinDLL::LongPath(file));
    if (!in) return std::nullopt;
    std::array<char, kHeaderSize> header{};
    if (in.ReadAt(0, header.data(), header.size()) != static_cast<std::int64_t>(header.size()) ||
        std::string_view(header.data(), kReplayTag.size()) != kReplayTag)
        return std::nullopt;
    const std::uint64_t offset = U32At(header.data() + kBlockOffsetAt);
    if (offset < kHeaderSize) return std::nullopt;

    std::string bytes(kBlockHeaderSize + kFirstRead, '\0');
    std::int64_t got = in.ReadAt(offset, bytes.data(), bytes.size());
    if (got < static_cast<std::int64_t>(kBlockHeaderSize) ||
        std::string_view(bytes.data(), kBlockTag.size()) != kBlockTag)
        return std::nullopt;
    const std::uint64_t size = U32At(bytes.data() + kBlockTag.size());
    if (size < kBlockHeaderSize) return std::nullopt;
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kBlockHeaderSize + kMaxInfoBlock));
    if (wanted > bytes.size()) {
        bytes.resize(wanted);
        const std::int64_t more =
            in.ReadAt(offset + static_cast<std::uint64_t>(got), bytes.data() + got,
                      wanted - static_cast<std::size_t>(got));
        if (more < 0) return std::nullopt;
        got += more;
    }
    // A file cut short keeps what it still has of the block.
    bytes.resize(std::min(wanted, static_cast<std::size_t>(got)));
    bytes.erase(0, kBlockHeaderSize);

    // Only whole lines: a value cut off would read as another one.
    const std::size_t lastEnd = bytes.rfind(kLineEnd);
    bytes.resize(lastEnd == bytes.npos ? 0 : lastEnd + kLineEnd.size());
    std::string text = WinDLL::Cp932ToUtf8(bytes);
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

}  // namespace

std::optional<std::string> ReadInfoBlock(const std::filesystem::path& file) {
    try {
        return ReadBlock(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ReplayFields ReadReplayFields(const std::filesystem::path& file) {
    if (std::optional<std::string> block = ReadInfoBlock(file)) return FieldsOfBlock(*block);
    return FieldsOfDetails(ReadReplayInfo(file));
}

bool HasReplayTag(const std::filesystem::path& file) {
    WinDLL::FileReader in(WinDLL::LongPath(file));
    std::array<char, kReplayTag.size()> tag{};
    return in && in.ReadAt(0, tag.data(), tag.size()) == static_cast<std::int64_t>(tag.size()) &&
           std::string_view(tag.data(), tag.size()) == kReplayTag;
}
