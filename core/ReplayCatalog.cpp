/*
 * Builds the replay browser's rows, reading only files whose stamp differs from the remembered
 * one, and sorts and filters such rows. OpenSets first lists each folder and takes what known_
 * already has, then reads the rest side by side, and last stores the results and drops what this
 * opening did not list. The catalog's members change without a lock, so one catalog must not be
 * opened by two threads at once. Rows share their fields with known_ by shared pointer and stay
 * usable after later openings; sorting and filtering need only the rows.
 */
#include "ReplayCatalog.h"

#include <algorithm>
#include <future>

#include "AsciiText.h"
#include "Beside.h"
#include "OwnFiles.h"
#include "ReplayFiles.h"
#include "ReplayInfoBlock.h"
#include "WinDLL.h"
#include "mParts.h"

namespace {

// At most this many reads at once, each of at least this many files.
constexpr std::size_t kReaders = 4;
constexpr std::size_t kFilesPerReader = 256;

// A static, so that CellText can return a reference to a blank value for an entry without fields.
const ReplayFields& NoFields() {
    static const ReplayFields none;
    return none;
}

// No file name can hold a NUL, so "a" + "bc" and "ab" + "c" get different keys, and OpenSets can
// cut the set's name off again at the first one.
std::string KeyOf(std::string_view set, std::string_view file) {
    std::string key(set);
    key += '\0';
    key += file;
    return key;
}

// The two enums differ in order (Score is 7 as a column, 3 as a field), so a cast would not do.
// Set and File have no field and would end up as Slowdown: CellText handles them before it calls
// this.
ReplayField FieldOf(CatalogColumn column) {
    switch (column) {
        case CatalogColumn::Player:
            return ReplayField::Player;
        case CatalogColumn::PlayTime:
            return ReplayField::PlayTime;
        case CatalogColumn::Character:
            return ReplayField::Character;
        case CatalogColumn::Difficulty:
            return ReplayField::Difficulty;
        case CatalogColumn::Stage:
            return ReplayField::Stage;
        case CatalogColumn::Score:
            return ReplayField::Score;
        case CatalogColumn::Misses:
            return ReplayField::Misses;
        case CatalogColumn::Bombs:
            return ReplayField::Bombs;
        case CatalogColumn::Slowdown:
        default:
            return ReplayField::Slowdown;
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Text order with digit runs compared by value: negative, 0 or positive.
int CompareText(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && IsDigit(a[ei])) ++ei;
            while (ej < b.size() && IsDigit(b[ej])) ++ej;
            // Without leading zeros the longer run is the larger number, so nothing is converted
            // and no length overflows: "007" against "10" becomes "7" against "10", one digit
            // against two. Runs of equal value, such as "07" and "7", leave the decision to the
            // text after them.
            std::string_view da = a.substr(i, ei - i), db = b.substr(j, ej - j);
            while (da.size() > 1 && da.front() == '0') da.remove_prefix(1);
            while (db.size() > 1 && db.front() == '0') db.remove_prefix(1);
            if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
            if (int c = da.compare(db); c != 0) return c;
            i = ei;
            j = ej;
            continue;
        }
        // Unsigned, so that bytes from 0x80 up sort after ASCII whatever the sign of char.
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// `key` returns an optional. A missing value is dealt with before the direction, which keeps it
// last both ways. Descending swaps the operands instead of negating the result, since equal values
// must never count as "before" each other.
template <typename Key>
void SortBy(std::vector<CatalogEntry>& entries, bool ascending, Key key) {
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const CatalogEntry& x, const CatalogEntry& y) {
                         const auto kx = key(x), ky = key(y);
                         if (!kx || !ky) return kx.has_value() && !ky.has_value();
                         return ascending ? *kx < *ky : *ky < *kx;
                     });
}

}  // namespace

const std::string& CellText(const CatalogEntry& entry, CatalogColumn column) {
    if (column == CatalogColumn::Set) return entry.set;
    if (column == CatalogColumn::File) return entry.file;
    return (entry.fields ? *entry.fields : NoFields())[FieldOf(column)];
}

std::vector<CatalogEntry> ReplayCatalog::Open(const std::filesystem::path& programFolder,
                                              const std::optional<std::string>& onlySet) {
    if (onlySet) return OpenSets(programFolder, {*onlySet}, false);
    return OpenSets(programFolder, FindReplaySets(programFolder), true);
}

std::vector<CatalogEntry> ReplayCatalog::OpenSets(const std::filesystem::path& programFolder,
                                                  const std::vector<std::string>& sets,
                                                  bool everySet) {
    filesRead_ = 0;
    const std::uint64_t opening = ++openings_;
    std::vector<CatalogEntry> entries;
    struct Unread {
        std::size_t entry;
        std::filesystem::path file;
        Known* known;  // elements of an unordered_map stay where they are
    };
    std::vector<Unread> unread;
    for (const std::string& set : sets) {
        const std::filesystem::path folder = Join(programFolder, set);
        auto files = ListReplayEntries(folder, WinDLL::FolderDetail::Full);
        // The remembered files of such a set do not get this opening's number, so they are
        // forgotten below and read anew once the folder can be listed again.
        if (!files) continue;
        for (const WinDLL::FolderEntry& file : *files) {
            const Stamp stamp{file.size, file.lastWrite, file.changeTime, file.fileNumber};
            // A file not seen before gets a blank element here; its null fields send it on to be
            // read.
            Known& known = known_[KeyOf(set, file.name)];
            known.opening = opening;
            entries.push_back({set, file.name, nullptr});
            if (known.fields && known.stamp == stamp) {
                entries.back().fields = known.fields;
                continue;
            }
            known.stamp = stamp;
            // A FIFO or device is never opened: it could block for ever.
            if (file.isSpecial) {
                known.fields = entries.back().fields = std::make_shared<const ReplayFields>();
                continue;
            }
            // An index, not a pointer: `entries` still grows and may move its elements.
            unread.push_back({entries.size() - 1, Join(folder, file.name), &known});
        }
    }

    // The reads wait mostly on the disk: a few run side by side.
    auto readRange = [&](std::size_t from, std::size_t to) {
        // The ranges do not overlap and neither vector grows any more, so each reader writes only
        // to entries of its own. known_ is left alone until all are done.
        for (std::size_t i = from; i < to; ++i)
            entries[unread[i].entry].fields =
                std::make_shared<const ReplayFields>(ReadReplayFields(unread[i].file));
    };
    // 700 unread files give 2 readers, 2000 give 7, cut to 4; below 512 the calling thread reads
    // alone.
    const std::size_t readers =
        std::clamp<std::size_t>(unread.size() / kFilesPerReader, 1, kReaders);
    std::vector<Aside<void>> others;
    // Neighbouring ranges share their border, so rounding loses no file: 1000 files and 3 readers
    // give 0-333, 333-666 and 666-1000. `r` is copied because the loop goes on changing it.
    for (std::size_t r = 1; r < readers; ++r)
        others.push_back(Beside(
            [&, r] { readRange(unread.size() * r / readers, unread.size() * (r + 1) / readers); }));
    readRange(0, unread.size() / readers);
    for (auto& other : others) other.get();
    for (const Unread& u : unread) u.known->fields = entries[u.entry].fields;
    filesRead_ = unread.size();

    // What the opened sets no longer hold is forgotten (with every set, also
    // the sets gone); other sets' stay.
    std::erase_if(known_, [&](const auto& item) {
        if (item.second.opening == opening) return false;
        if (everySet) return true;
        const std::string_view set = std::string_view(item.first).substr(0, item.first.find('\0'));
        return std::find(sets.begin(), sets.end(), set) != sets.end();
    });
    return entries;
}

void SortCatalog(std::vector<CatalogEntry>& entries, CatalogColumn column, bool ascending) {
    if (column == CatalogColumn::Score) {
        SortBy(entries, ascending, [](const CatalogEntry& e) {
            return e.fields ? ScoreValue(*e.fields) : std::nullopt;
        });
        return;
    }
    if (column == CatalogColumn::PlayTime) {
        SortBy(entries, ascending, [](const CatalogEntry& e) {
            return e.fields ? PlayTimeValue(*e.fields) : std::nullopt;
        });
        return;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const CatalogEntry& x, const CatalogEntry& y) {
                         const std::string& a = CellText(x, column);
                         const std::string& b = CellText(y, column);
                         // Blank cells go last before the direction is looked at; two blank ones
                         // count as equal and keep their order.
                         if (a.empty() || b.empty()) return !a.empty() && b.empty();
                         const int c = CompareText(a, b);
                         return ascending ? c < 0 : c > 0;
                     });
}

bool MatchesFilter(const CatalogEntry& entry, std::string_view filter) {
    const std::string wanted = AsciiLower(TrimBlanks(filter));
    if (wanted.empty()) return true;
    // Each cell is searched by itself, so a match cannot span two columns. A column added to the
    // enum is searched only if kCatalogColumnCount grows with it.
    for (std::size_t c = 0; c < kCatalogColumnCount; ++c)
        if (AsciiLower(CellText(entry, static_cast<CatalogColumn>(c))).find(wanted) !=
            std::string::npos)
            return true;
    return false;
}

std::vector<CatalogEntry> FilterCatalog(const std::vector<CatalogEntry>& entries,
                                        std::string_view filter) {
    std::vector<CatalogEntry> shown;
    for (const CatalogEntry& entry : entries)
        if (MatchesFilter(entry, filter)) shown.push_back(entry);
    return shown;
}
