// Every replay of every set (or of one set) with the fields of its info
// block, for the replay browser: read once, and again only once the file's
// stamp has changed. Kept in memory only; nothing is written anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ReplayFields.h"

// The browser's columns, in their order.
enum class CatalogColumn : std::size_t {
    Set,
    File,
    Player,
    PlayTime,
    Character,
    Difficulty,
    Stage,
    Score,
    Misses,
    Bombs,
    Slowdown,
};
inline constexpr std::size_t kCatalogColumnCount = 11;

struct CatalogEntry {
    std::string set;   // the set's name as the set list shows it
    std::string file;  // the replay's name in it
    std::shared_ptr<const ReplayFields> fields;
};

// What the entry shows in `column`.
const std::string& CellText(const CatalogEntry& entry, CatalogColumn column);

class ReplayCatalog {
public:
    // The replays of the sets the set list shows (FindReplaySets), or of
    // `onlySet` alone, set by set in the list's order and each set's files in
    // the order the platform lists them. A set that cannot be listed gives
    // no replays.
    std::vector<CatalogEntry> Open(const std::filesystem::path& programFolder,
                                   const std::optional<std::string>& onlySet = std::nullopt);
    // How many files the last opening read (the others came from memory).
    std::size_t FilesRead() const { return filesRead_; }

private:
    // `everySet`: `sets` are all there are, and what no longer is one is forgotten.
    std::vector<CatalogEntry> OpenSets(const std::filesystem::path& programFolder,
                                       const std::vector<std::string>& sets, bool everySet);

    // What a listing tells of a file without opening it: while all four
    // hold, its bytes are taken to be the ones read.
    struct Stamp {
        std::uintmax_t size = 0;
        std::int64_t lastWrite = 0;
        std::int64_t changeTime = 0;
        std::uint64_t fileNumber = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Known {
        Stamp stamp;
        std::shared_ptr<const ReplayFields> fields;
        std::uint64_t opening = 0;  // the last opening that listed it
    };
    std::unordered_map<std::string, Known> known_;  // by set and file name
    std::uint64_t openings_ = 0;
    std::size_t filesRead_ = 0;
};

// Sorts by `column`, ascending or not: score and play time by their values
// (ScoreValue, PlayTimeValue), the other columns as text, with runs of
// digits by their value ("9" before "10"). Entries without a value of the
// column come last either way; equal ones keep their order.
void SortCatalog(std::vector<CatalogEntry>& entries, CatalogColumn column, bool ascending);

// True when `filter` (blanks around it aside) is empty or any shown column
// holds it, ASCII letters in any case.
bool MatchesFilter(const CatalogEntry& entry, std::string_view filter);

// The entries that match `filter`, in their order.
std::vector<CatalogEntry> FilterCatalog(const std::vector<CatalogEntry>& entries,
                                        std::string_view filter);
