#include "ReplayInfoBlock.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <fstream>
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

bool ReadAt(std::ifstream& in, std::uint64_t offset, char* out, std::size_t count) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in.read(out, static_cast<std::streamsize>(count)));
}

std::optional<std::string> ReadBlock(const std::filesystem::path& file) {
    std::ifstream in(WinDLL::LongPath(file), std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (end < 0) return std::nullopt;
    const auto length = static_cast<std::uint64_t>(end);

    std::array<char, kHeaderSize> header{};
    if (length < header.size() || !ReadAt(in, 0, header.data(), header.size()) ||
        std::string_view(header.data(), kReplayTag.size()) != kReplayTag)
        return std::nullopt;
    const std::uint64_t offset = U32At(header.data() + kBlockOffsetAt);
    if (offset < kHeaderSize || offset + kBlockHeaderSize > length) return std::nullopt;

    std::array<char, kBlockHeaderSize> blockHeader{};
    if (!ReadAt(in, offset, blockHeader.data(), blockHeader.size()) ||
        std::string_view(blockHeader.data(), kBlockTag.size()) != kBlockTag)
        return std::nullopt;
    const std::uint64_t size = U32At(blockHeader.data() + kBlockTag.size());
    if (size < kBlockHeaderSize) return std::nullopt;
    // A file cut short keeps what it still has of the block.
    const std::uint64_t textSize =
        std::min({size - kBlockHeaderSize, length - offset - kBlockHeaderSize,
                  static_cast<std::uint64_t>(kMaxInfoBlock)});
    std::string bytes(static_cast<std::size_t>(textSize), '\0');
    if (!bytes.empty() && !ReadAt(in, offset + kBlockHeaderSize, bytes.data(), bytes.size()))
        return std::nullopt;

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
