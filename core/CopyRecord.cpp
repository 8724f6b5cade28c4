#include "CopyRecord.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <vector>

#include "OwnText.h"

namespace {

constexpr std::string_view kFirstLine = "kel copies 1";
constexpr std::string_view kLastLine = "end";
// Some lines per replay of every set; anything much larger is not ours.
constexpr std::uintmax_t kMaxRecordBytes = 256 * 1024 * 1024;
// Reading the two small files of a settling pair once more costs about what
// writing this many pairs of the record does (their text, and the write's
// own cost shared out): fewer settling pairs than the record holds over
// this wait for the next write.
constexpr std::size_t kPairsWrittenForOneRead = 32;

std::string FolderName(const std::filesystem::path& folder) {
    return WinDLL::PathUtf8(folder.filename());
}

std::string SideKey(std::string_view folder, std::string_view name) {
    return WinDLL::NameKey(folder) + '/' + WinDLL::NameKey(name);
}

std::string PairKey(const std::string& a, const std::string& b) {
    const std::string& first = a < b ? a : b;
    const std::string& second = a < b ? b : a;
    std::string key;
    key.reserve(first.size() + 1 + second.size());
    key.append(first).append(1, '\n').append(second);
    return key;
}

std::string PairKey(const CopyRecord::Pair& p) {
    return PairKey(SideKey(p.a.folder, p.a.name), SideKey(p.b.folder, p.b.name));
}

// The tab-separated fields of a line; false when it has not `count` of them.
template <std::size_t N>
bool SplitFields(std::string_view line, std::array<std::string_view, N>& fields) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t at = line.find('\t', from);
        if ((at == line.npos) != (i + 1 == N)) return false;
        fields[i] = line.substr(from, at == line.npos ? line.npos : at - from);
        from = at + 1;
    }
    return true;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

template <typename Number>
void AppendNumber(std::string& text, Number n) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), n).ptr;
    text += '\t';
    text.append(digits, end);
}

// Written for every pair at every change: straight into the text.
void AppendSide(std::string& text, const RecordedFile& f) {
    AppendEscaped(text, f.folder);
    text += '\t';
    AppendEscaped(text, f.name);
    AppendNumber(text, f.stamp.size);
    AppendNumber(text, f.stamp.lastWrite);
    AppendNumber(text, f.stamp.changeTime);
    AppendNumber(text, f.stamp.fileNumber);
}

bool ParseSide(std::span<const std::string_view> fields, std::size_t at, RecordedFile& f) {
    auto folder = UnescapeText(fields[at]);
    auto name = UnescapeText(fields[at + 1]);
    if (!folder || !name || folder->empty() || name->empty()) return false;
    f.folder = std::move(*folder);
    f.name = std::move(*name);
    return ParseNumber(fields[at + 2], f.stamp.size) &&
           ParseNumber(fields[at + 3], f.stamp.lastWrite) &&
           ParseNumber(fields[at + 4], f.stamp.changeTime) &&
           ParseNumber(fields[at + 5], f.stamp.fileNumber);
}

// A stamp older than `at` by more than the file system's granularity: a
// file changed within the same tick could keep every field.
bool OlderThan(const RecordStamp& s, std::int64_t at, std::int64_t granularity) {
    return s.lastWrite < at - granularity && s.changeTime < at - granularity;
}

// A stamp counts only when every field is known and it is older than the
// record's own write.
bool Trusted(const RecordStamp& s, std::int64_t writtenAt) {
    if (s.changeTime == 0 || s.fileNumber == 0 || writtenAt == 0) return false;
    return OlderThan(s, writtenAt, TimeGranularity(writtenAt));
}

bool Usable(const CarriedFile& f) { return !f.isLink && !f.isSpecial; }

}  // namespace

RecordStamp RecordStampOf(const CarriedFile& file) {
    return {file.stamp.size, file.stamp.lastWrite, file.changeTime, file.fileNumber};
}

std::int64_t TimeGranularity(std::int64_t writtenAt) {
    // A time of whole seconds comes from a file system that keeps no finer
    // ones (FAT keeps 2 s); others keep at least the kernel's clock tick.
    return writtenAt % WinDLL::kTicksPerSecond == 0 ? 2 * WinDLL::kTicksPerSecond
                                                    : WinDLL::kTicksPerSecond / 50;
}

namespace {

void AppendPair(std::string& text, const CopyRecord::Pair& pair) {
    AppendSide(text, pair.a);
    text += '\t';
    AppendSide(text, pair.b);
    text += pair.tooRecent ? "\trecent\n" : "\tsettled\n";
}

void AppendEnd(std::string& text, std::size_t lines) {
    text += kLastLine;
    text += ' ';
    text += std::to_string(lines);
    text += '\n';
}

// About what a pair of replay names in two folders takes.
constexpr std::size_t kBytesPerPair = 180;

}  // namespace

std::string FormatCopyRecord(const CopyRecord& record) {
    std::string text(kFirstLine);
    text += '\n';
    text.reserve(text.size() + record.pairs.size() * kBytesPerPair + 32);
    for (const auto& [key, pair] : record.pairs) AppendPair(text, pair);
    AppendEnd(text, record.pairs.size());
    return text;
}

std::optional<CopyRecord> ParseCopyRecord(std::string_view text) {
    CopyRecord record;
    std::vector<std::pair<std::string, CopyRecord::Pair>> part;  // lines since the last end
    bool first = true, anyPart = false;
    std::size_t from = 0, whole = 0;  // `whole`: where the last whole part ends
    for (; from < text.size();) {
        const std::size_t at = text.find('\n', from);
        if (at == text.npos) break;  // a line cut short
        const std::string_view line = text.substr(from, at - from);
        from = at + 1;
        if (first) {
            if (line != kFirstLine) return std::nullopt;
            first = false;
            continue;
        }
        if (line.starts_with(kLastLine) && line.size() > kLastLine.size() &&
            line[kLastLine.size()] == ' ') {
            std::size_t count = 0;
            // A later part adds at least one line.
            if (!ParseNumber(line.substr(kLastLine.size() + 1), count) || count != part.size() ||
                (anyPart && count == 0))
                break;
            for (auto& [key, pair] : part)
                record.pairs.insert_or_assign(std::move(key), std::move(pair));
            record.fileLines += part.size();
            part.clear();
            anyPart = true;
            whole = from;
            continue;
        }
        std::array<std::string_view, 13> fields;
        CopyRecord::Pair pair;
        if (!SplitFields(line, fields) || !ParseSide(fields, 0, pair.a) ||
            !ParseSide(fields, 6, pair.b) || (fields[12] != "recent" && fields[12] != "settled"))
            break;
        pair.tooRecent = fields[12] == "recent";
        auto key = PairKey(pair);
        part.emplace_back(std::move(key), std::move(pair));
    }
    // The first part whole, or no record.
    if (!anyPart) return std::nullopt;
    record.endsWhole = whole == text.size();
    return record;
}

CopyRecord ReadCopyRecord(const std::filesystem::path& programFolder) {
    CopyRecord record;
    const auto file = Join(programFolder, kCopyRecordFileName);
    const auto entry = WinDLL::StatFile(file);
    if (auto text = ReadOwnFile(file, kMaxRecordBytes)) {
        if (auto parsed = ParseCopyRecord(*text)) {
            record = std::move(*parsed);
            record.writtenAt = entry ? entry->lastWrite : 0;
            record.fileSize = text->size();
        }
    }
    record.programFolder = programFolder;
    // One that could not be read is written anew from what this launch learns.
    record.changed = record.writtenAt == 0 && EntryExists(file);
    return record;
}

namespace {

// Whether what the record learnt goes best to the end of the file: the file
// is as it was read or written, ends whole, and the part is small beside the
// record, which is written whole again once the parts added hold as many
// lines as a fourth of it (at least 64).
bool AddsAPart(const CopyRecord& record, std::size_t lines) {
    const std::size_t added = record.fileLines - std::min(record.fileLines, record.pairs.size());
    return record.writtenAt != 0 && record.endsWhole && lines > 0 &&
           lines * 8 <= record.pairs.size() &&
           added + lines <= std::max<std::size_t>(64, record.pairs.size() / 4);
}

}  // namespace

bool WriteCopyRecord(CopyRecord& record) {
    if (!record.changed && record.settling * kPairsWrittenForOneRead <= record.pairs.size())
        return true;
    const auto file = Join(record.programFolder, kCopyRecordFileName);
    auto written = [&](std::size_t lines, std::uintmax_t size) {
        const auto entry = WinDLL::StatFile(file);
        record.writtenAt = entry ? entry->lastWrite : 0;
        record.fileLines = lines;
        record.fileSize = size;
        record.endsWhole = true;
        record.changed = false;
        record.settling = 0;
        record.unwritten.clear();
        return true;
    };
    // A few pairs: added to the end, which neither writes the whole record
    // nor frees the old one's blocks. A part cut short is left out when read.
    std::sort(record.unwritten.begin(), record.unwritten.end());
    record.unwritten.erase(std::unique(record.unwritten.begin(), record.unwritten.end()),
                           record.unwritten.end());
    if (AddsAPart(record, record.unwritten.size())) {
        std::string part;
        part.reserve(record.unwritten.size() * kBytesPerPair + 16);
        std::size_t lines = 0;
        for (const auto& key : record.unwritten)
            if (auto p = record.pairs.find(key); p != record.pairs.end()) {
                AppendPair(part, p->second);
                ++lines;
            }
        AppendEnd(part, lines);
        if (lines > 0 && WinDLL::AppendToFile(file, part, record.fileSize))
            return written(record.fileLines + lines, record.fileSize + part.size());
    }
    // Not waited for on the disk: a record a power cut took back or damaged
    // vouches only for what is still as it says, or for nothing.
    const std::string text = FormatCopyRecord(record);
    if (!WriteWholeFile(record.programFolder, kCopyRecordFileName, text, false)) {
        RemoveOwnFileIfThere(file);
        record.writtenAt = 0;
        return false;
    }
    return written(record.pairs.size(), text.size());
}

bool Vouches(const CopyRecord& record, const std::filesystem::path& folderA, const CarriedFile& a,
             const std::filesystem::path& folderB, const CarriedFile& b) {
    if (!Usable(a) || !Usable(b)) return false;
    const std::string sideA = WinDLL::NameKey(FolderName(folderA)) + '/' + a.key;
    const auto found =
        record.pairs.find(PairKey(sideA, WinDLL::NameKey(FolderName(folderB)) + '/' + b.key));
    if (found == record.pairs.end()) return false;
    const auto& [x, y, tooRecent] = found->second;
    if (tooRecent) return false;
    const RecordStamp sa = RecordStampOf(a), sb = RecordStampOf(b);
    // Which side is `a`: the stamps tell, but for two files stamped alike.
    const bool straight = x.stamp == sa && y.stamp == sb;
    const bool crossed = x.stamp == sb && y.stamp == sa;
    if (!straight && !crossed) return false;
    const bool aIsX = straight && (!crossed || SideKey(x.folder, x.name) == sideA);
    const RecordStamp& ra = aIsX ? x.stamp : y.stamp;
    const RecordStamp& rb = aIsX ? y.stamp : x.stamp;
    return sa == ra && sb == rb && Trusted(ra, record.writtenAt) && Trusted(rb, record.writtenAt);
}

void RecordPair(CopyRecord& record, const std::filesystem::path& folderA, const CarriedFile& a,
                const std::filesystem::path& folderB, const CarriedFile& b) {
    if (!Usable(a) || !Usable(b)) return;
    CopyRecord::Pair pair{{FolderName(folderA), a.name, RecordStampOf(a)},
                          {FolderName(folderB), b.name, RecordStampOf(b)}};
    // Taken now, so a stamp of the last tick could still change unseen.
    const std::int64_t now = WinDLL::NowTicks();
    const std::int64_t granularity =
        record.writtenAt != 0 ? TimeGranularity(record.writtenAt) : 2 * WinDLL::kTicksPerSecond;
    pair.tooRecent =
        !OlderThan(pair.a.stamp, now, granularity) || !OlderThan(pair.b.stamp, now, granularity);
    std::string key = PairKey(pair);
    auto& slot = record.pairs[key];
    // The same two files, in either order.
    const bool same =
        (slot.a == pair.a && slot.b == pair.b) || (slot.a == pair.b && slot.b == pair.a);
    if (same && slot.tooRecent == pair.tooRecent) return;
    // A pair only settling, found equal again with the stamps it was
    // recorded with, is taken along by the next write: until then a launch
    // reads its two files once more, less than writing the record anew at
    // once (launches in a row would each write it for the last one's).
    const bool settling = same && slot.tooRecent && !pair.tooRecent;
    slot = std::move(pair);
    record.unwritten.push_back(std::move(key));
    if (settling)
        ++record.settling;
    else
        record.changed = true;
}

std::optional<CarriedFile> CarriedFileNow(const std::filesystem::path& folder,
                                          const std::string& name) {
    const auto e = WinDLL::StatFile(Join(folder, name));
    if (!e || e->isDirectory) return std::nullopt;
    return CarriedFile{
        name,      WinDLL::NameKey(name), {e->size, e->lastWrite}, e->isReadOnly, e->isLink,
        e->isLink, e->isSpecial,          e->changeTime,           e->fileNumber};
}
