#include "GetState.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>

#include "WinDLL.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::array<char, 4> kReplayTag = {'T', '8', 'R', 'P'};
const std::string kMarkerA = std::string("USER") + '\x19' + '\x01' + '\x12';
const std::string kMarkerB = std::string("USER") + '\x27' + '\x01' + '\x12';

// The block runs from a fixed distance before the line-end pair to the end.
constexpr std::uint64_t kBlockAfterLf0 = 212;   // pair (10, 0)
constexpr std::uint64_t kBlockAfterCrLf = 210;  // pairs (13, 10) and (131, 0)

// The first tail read covers a typical replay's block and search; further
// reads grow up to a cap, so a file without a line end is searched quickly
// without being held in memory.
constexpr std::size_t kFirstChunk = 1024;
constexpr std::size_t kMaxChunk = 1 << 20;

// Positions tested at once by StretchHasPair.
constexpr std::size_t kStretch = 64;

// True when a pair (10, 0), (13, 10) or (131, 0) begins at one of the kStretch
// positions from `at` (the pair's second byte may be at[kStretch]).
bool StretchHasPair(const unsigned char* at) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(10), cr = _mm_set1_epi8(13);
    const __m128i x83 = _mm_set1_epi8(static_cast<char>(131)), zero = _mm_setzero_si128();
    __m128i any = zero;
    for (std::size_t k = 0; k < kStretch; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k + 1));
        const __m128i bZero = _mm_cmpeq_epi8(b, zero);
        any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(a, lf), bZero));
        any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(b, lf)));
        any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(a, x83), bZero));
    }
    return _mm_movemask_epi8(any) != 0;
#else
    // Eight lanes per 64-bit word; ZeroBytes marks exactly the zero bytes.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kLow7 = kOnes * 0x7F;
    auto zeroBytes = [](std::uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); };
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < kStretch; k += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, at + k, sizeof a);
        std::memcpy(&b, at + k + 1, sizeof b);
        const std::uint64_t bZero = zeroBytes(b);
        any |= (zeroBytes(a ^ (kOnes * 10)) & bZero) |
               (zeroBytes(a ^ (kOnes * 13)) & zeroBytes(b ^ (kOnes * 10))) |
               (zeroBytes(a ^ (kOnes * 131)) & bZero);
    }
    return any != 0;
#endif
}

bool ReadAt(std::ifstream& in, std::uint64_t offset, char* out, std::size_t count) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in.read(out, static_cast<std::streamsize>(count)));
}

// Length of the block that ends the file, or nullopt when no pair is found.
// `tail` keeps the bytes of the last read, which began at `tailStart`.
std::optional<std::uint64_t> FindBlockLength(std::ifstream& in, std::uint64_t length,
                                             std::string& tail, std::uint64_t& tailStart) {
    std::uint64_t end = length;  // bytes from `end` on are searched already
    int next = -1;               // the byte at `end`, once read
    std::size_t chunk = kFirstChunk;
    while (end > 0) {
        std::uint64_t start = end > chunk ? end - chunk : 0;
        tail.resize(static_cast<std::size_t>(end - start));
        if (!ReadAt(in, start, tail.data(), tail.size())) return std::nullopt;
        tailStart = start;
        const auto* bytes = reinterpret_cast<const unsigned char*>(tail.data());
        for (std::uint64_t p = end; p > start;) {
            // Far from the end hardly any position begins a pair: test a
            // stretch at once and step over it when none does.
            if (p < end && p - start >= kStretch &&
                !StretchHasPair(bytes + (p - kStretch - start))) {
                p -= kStretch;
                continue;
            }
            --p;
            if (p + 1 >= length) continue;
            int a = bytes[p - start];
            int b = (p + 1 < end) ? bytes[p + 1 - start] : next;
            std::uint64_t i = length - 2 - p;
            if (a == 10 && b == 0) return i + kBlockAfterLf0;
            if ((a == 13 && b == 10) || (a == 131 && b == 0)) return i + kBlockAfterCrLf;
        }
        next = bytes[0];
        end = start;
        chunk = std::min(chunk * 4, kMaxChunk);
    }
    return std::nullopt;
}

std::string ReplaceAll(std::string text, const std::string& what, std::string_view with) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(what, from)) != text.npos; from = at + what.size()) {
        out.append(text, from, at - from);
        out.append(with);
    }
    out.append(text, from);
    return out;
}

std::string ReadDetails(const std::filesystem::path& path) {
    std::ifstream in(WinDLL::LongPath(path), std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    auto end = in.tellg();
    if (end < 0) return {};
    const auto length = static_cast<std::uint64_t>(end);

    std::array<char, 4> tag{};
    if (length < tag.size() || !ReadAt(in, 0, tag.data(), tag.size()) || tag != kReplayTag)
        return {};

    std::string tail;
    std::uint64_t tailStart = length;
    auto blockLength = FindBlockLength(in, length, tail, tailStart);
    // A block that would begin before the file's start gives no details.
    if (!blockLength || *blockLength > length) return {};

    const std::uint64_t blockStart = length - *blockLength;
    std::string block;
    if (tailStart <= blockStart && tailStart + tail.size() == length) {
        block = tail.substr(static_cast<std::size_t>(blockStart - tailStart));
    } else {
        block.resize(static_cast<std::size_t>(*blockLength));
        if (!ReadAt(in, blockStart, block.data(), block.size())) return {};
    }

    std::string text = WinDLL::Cp932ToUtf8(block);
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    if (text.find(kMarkerA) != text.npos)
        return ReplaceAll(std::move(text), kMarkerA, kDetailsSeparator);
    return ReplaceAll(std::move(text), kMarkerB, kDetailsSeparator);
}

}  // namespace

std::string ReadReplayInfo(const std::filesystem::path& path) {
    // The block runs back to the last line end, however far: a large file
    // with one near its start may not fit in memory, and that is no details.
    try {
        return ReadDetails(path);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::string> SplitDetails(std::string_view details) {
    std::vector<std::string> pieces;
    if (details.empty()) return pieces;
    std::size_t from = 0;
    for (std::size_t at; (at = details.find(kDetailsSeparator, from)) != details.npos;
         from = at + kDetailsSeparator.size())
        pieces.emplace_back(details.substr(from, at - from));
    pieces.emplace_back(details.substr(from));
    return pieces;
}
