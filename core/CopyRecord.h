// The record of the copies the program made. Equal name, size and time do
// not make equal bytes (a zip archive gives every entry one time, and
// replays of one card share a size); they stand for the same bytes only for
// a pair of files the program itself made equal, or found equal by their
// bytes, and only while both files are still exactly as they were then.
// Kept across launches in one file of the program's own in the game folder;
// a record that is missing, cut short or damaged vouches for nothing, which
// costs reading the bytes, never a wrong answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OwnFiles.h"

inline constexpr std::string_view kCopyRecordFileName = ".kel-copies";
static_assert(kCopyRecordFileName.starts_with(kOwnPrefix));

// A file as the record keeps it (git's idea of a stamp): size and last-write
// time, which an unzip or `touch -r` can give any file, and the change time
// and file number, which no tool sets back (0: not known).
struct RecordStamp {
    std::uintmax_t size = 0;
    std::int64_t lastWrite = 0;
    std::int64_t changeTime = 0;
    std::uint64_t fileNumber = 0;
    bool operator==(const RecordStamp&) const = default;
};
RecordStamp RecordStampOf(const CarriedFile& file);

// One side of a pair: a file of a folder directly in the game folder.
struct RecordedFile {
    std::string folder;  // the folder's name in the game folder
    std::string name;
    RecordStamp stamp;
    bool operator==(const RecordedFile&) const = default;
};

struct CopyRecord {
    std::filesystem::path programFolder;
    // The record file's own last write as the file system keeps it, 0 when
    // there is none on the disk: a stamp not older than it by more than the
    // file system's time granularity could still change unseen.
    std::int64_t writtenAt = 0;
    struct Pair {
        RecordedFile a, b;
        // Some stamp was taken within one time granularity of its own time:
        // the file could have changed since without a trace (git's racily
        // clean entry). Such a pair vouches for nothing until found equal
        // again.
        bool tooRecent = false;
        bool operator==(const Pair&) const = default;
    };
    // By both sides' keys; looked up for every replay of a launch.
    std::unordered_map<std::string, Pair> pairs;
    bool changed = false;  // since read or written
    // Pairs only settling since (see RecordPair): a few of a large record
    // wait for the next write, more are written at once.
    std::size_t settling = 0;
    // The keys of the pairs learnt since read or written, which a write may
    // add to the end of the file instead of writing it whole.
    std::vector<std::string> unwritten;
    // The file as read or written: its pair lines, its size, and whether it
    // ends with its last part whole (only then can a part be added).
    std::size_t fileLines = 0;
    std::uintmax_t fileSize = 0;
    bool endsWhole = false;
};

// The record's text, and the record back from it. The text is a first line,
// the pair lines and an end line that counts them; parts added later each
// end with an end line of their own, and a later line of a pair takes its
// earlier one's place. A first part that is not whole is no record (nullopt);
// a later part cut short (an addition a power cut or a kill interrupted) and
// whatever follows it are left out.
std::string FormatCopyRecord(const CopyRecord& record);
std::optional<CopyRecord> ParseCopyRecord(std::string_view text);

// The record of the game folder; an empty one when it is missing or cannot
// be read (it is then rebuilt from what the launch compares and copies).
CopyRecord ReadCopyRecord(const std::filesystem::path& programFolder);

// Writes what the record learnt (not flushed): a few pairs of a large record
// as a part added to the end of the file as it was read or written, else the
// record whole, through a temporary and a rename. When it cannot be written,
// none is left, as an old one could vouch for files changed since.
bool WriteCopyRecord(CopyRecord& record);

// The time granularity of the file system, as told by a time it gave.
std::int64_t TimeGranularity(std::int64_t writtenAt);

// True when the record vouches that `a` (in `folderA`) and `b` (in
// `folderB`) hold the same bytes: it has the pair, both files are exactly
// as recorded, every field of both stamps is known, and no stamp was too
// recent when taken or for the record's own write. Links and special files
// never.
bool Vouches(const CopyRecord& record, const std::filesystem::path& folderA, const CarriedFile& a,
             const std::filesystem::path& folderB, const CarriedFile& b);

// Records that the two files hold the same bytes, as they are now.
void RecordPair(CopyRecord& record, const std::filesystem::path& folderA, const CarriedFile& a,
                const std::filesystem::path& folderB, const CarriedFile& b);

// The file `name` of `folder` as a listing would give it now, for the record
// (a link is no file to record); nullopt when it is not there.
std::optional<CarriedFile> CarriedFileNow(const std::filesystem::path& folder,
                                          const std::string& name);
