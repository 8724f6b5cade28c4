// The replay browser's catalog opening 10,000 replays in 20 sets, next to the
// plain job it does: listing the sets and reading each replay's info block
// once. And a second opening with the catalog warm, which reads no file.
//   browser_bench [FOLDER] [REPETITIONS]   (default /tmp/pindrel-bench-browser, 7)
// Both sides read the same files from the page cache, in turns, and the
// figures are medians.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ReplayCatalog.h"
#include "WinDLL.h"
#include "replay_fixture.h"

namespace fs = std::filesystem;

namespace {

// Builds a synthetic game folder once and times four jobs over it: a new catalog's first opening,
// a hand-written read of the info blocks, the same catalog's second opening, and a bare listing.
// The folder has to be complete before any timing, because the plain readers silently skip a set
// they cannot open. These two counts shape the generated tree, and the set count also tells the
// plain readers which folders to visit. The medians come out as rows of a Markdown table.
constexpr int kSets = 20;
constexpr int kReplaysPerSet = 500;

// The last hex escape ends at the "s", which is no hex digit, so the literal needs no split. 3
// gives "＠set03".
std::string SetName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "\xEF\xBC\xA0set%02d", n);  // "＠setNN"
    return name;
}

// 20 sets of 500 replays of 20-60 KiB with full info blocks of varied values.
bool MakeGame(const fs::path& game) {
    // Written last, so a tree left half made by an interrupted run is deleted and built again. A
    // finished tree is reused as it is: after a change to the counts or the fixture, the old
    // folder must be deleted by hand.
    const fs::path done = game / ".done";
    if (fs::exists(done)) return true;
    fs::remove_all(game);
    // The fixed start gives each build the same seeds and sizes, as every replay draws nine
    // numbers. The order of the draws within the date call is up to the compiler.
    std::uint32_t state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    for (int s = 0; s < kSets; ++s) {
        const fs::path set = game / WinDLL::Utf8Path(SetName(s));
        fs::create_directories(set);
        for (int r = 0; r < kReplaysPerSet; ++r) {
            ReplayFixture fixture;
            fixture.seed = next();
            // 20,000 to 59,999 bytes.
            fixture.bodySize = 20000 + next() % 40000;
            char time[32], score[16];
            // Days stop at 28, so every month drawn has them.
            std::snprintf(time, sizeof time, "20%02u/%02u/%02u %02u:%02u:%02u", next() % 20,
                          1 + next() % 12, 1 + next() % 28, next() % 24, next() % 60, next() % 60);
            std::snprintf(score, sizeof score, "%u", next() % 2000000000u);
            fixture.lines = InfoLines(InfoLabels::Japanese,
                                      {"kelvin", time, "幻想の結界チーム（霊夢＆紫）", score,
                                       "Lunatic", "Final B", "3", "7", "0.52%", "48.00%", "1.00d"});
            char name[32];
            std::snprintf(name, sizeof name, "th08_ud%04d.rpy", r);
            std::ofstream out(set / name, std::ios::binary);
            const std::string bytes = ReplayBytes(fixture);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // A failed open also sets the stream's error state, so this covers it; the marker is
            // then not written.
            if (!out) return false;
        }
    }
    std::ofstream(done).put('\n');
    return true;
}

// Little-endian: bytes 10 27 00 00 (hex) give 10,000. The cast keeps a top byte of 80 or more from
// being shifted into the sign bit of an int.
std::uint32_t U32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The plain job: each set listed with a stat per file, each replay opened,
// its header read, its info block read from where the header says.
std::size_t ListAndReadBlocks(const fs::path& game) {
    std::size_t bytes = 0;
    std::vector<char> block;
    for (int s = 0; s < kSets; ++s) {
        const std::string folder = (game / WinDLL::Utf8Path(SetName(s))).string();
        DIR* dir = opendir(folder.c_str());
        if (!dir) continue;
        // Belongs to the DIR: closedir closes it, so it must not be closed separately.
        const int dirFd = dirfd(dir);
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            struct stat st {};
            if (fstatat(dirFd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
            const int fd = openat(dirFd, entry->d_name, O_RDONLY);
            if (fd < 0) continue;
            unsigned char header[16], blockHeader[12];
            // A failed read's -1 turns into a huge unsigned number in this comparison, so failed
            // and short reads are both skipped.
            if (pread(fd, header, sizeof header, 0) == sizeof header) {
                const std::uint32_t offset = U32(header + 12);
                if (pread(fd, blockHeader, sizeof blockHeader, offset) == sizeof blockHeader) {
                    // The block's length is in bytes 4 to 7 of its 12-byte header, and its data
                    // follows that header. The buffer is shared by all replays, so it seldom has
                    // to grow.
                    block.resize(U32(blockHeader + 4));
                    const ssize_t n = pread(fd, block.data(), block.size(), offset + 12);
                    if (n > 0) bytes += static_cast<std::size_t>(n);
                }
            }
            close(fd);
        }
        closedir(dir);
    }
    return bytes;
}

// The same listing alone: what the warm catalog cannot do without.
std::size_t ListOnly(const fs::path& game) {
    std::size_t files = 0;
    for (int s = 0; s < kSets; ++s) {
        const std::string folder = (game / WinDLL::Utf8Path(SetName(s))).string();
        DIR* dir = opendir(folder.c_str());
        if (!dir) continue;
        const int dirFd = dirfd(dir);
        while (const dirent* entry = readdir(dir)) {
            struct stat st {};
            // Counts entries of any kind, unlike the reader above, and opens none.
            if (entry->d_name[0] != '.' && fstatat(dirFd, entry->d_name, &st, 0) == 0) ++files;
        }
        closedir(dir);
    }
    return files;
}

double Milliseconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Takes a copy to sort. An even count gives the upper middle value, the third of four; an empty
// list is not allowed.
double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = argc > 1 ? argv[1] : "/tmp/pindrel-bench-browser";
    // Text that is no number becomes 0 and is raised to 1, so the medians have a value.
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const fs::path game = root / "game";
    if (!MakeGame(game)) {
        std::fprintf(stderr, "browser_bench: cannot write the workload under %s\n",
                     root.string().c_str());
        return 1;
    }
    // Once each beforehand: both sides then read from the page cache.
    std::size_t entries = ReplayCatalog().Open(game).size();
    std::size_t blockBytes = ListAndReadBlocks(game);

    std::vector<double> cold, plain, warm, listing;
    std::size_t warmReads = 0;
    for (int i = 0; i < repetitions; ++i) {
        // A new catalog each round makes the first opening cold; the warm one must come later, on
        // the same object.
        ReplayCatalog catalog;
        cold.push_back(Milliseconds([&] { entries = catalog.Open(game).size(); }));
        plain.push_back(Milliseconds([&] { blockBytes = ListAndReadBlocks(game); }));
        warm.push_back(Milliseconds([&] { entries = catalog.Open(game).size(); }));
        warmReads = catalog.FilesRead();
        listing.push_back(Milliseconds([&] { (void)ListOnly(game); }));
    }
    const double c = Median(cold), p = Median(plain), w = Median(warm), l = Median(listing);
    std::printf("%zu replays in %d sets, %zu bytes of info blocks, %d repetitions\n", entries,
                kSets, blockBytes, repetitions);
    std::printf("| Figure | Pindrel | Reference | Ratio | Target | Holds |\n");
    std::printf("|---|---|---|---|---|---|\n");
    // The ratio is catalog over plain job: 30 ms against 20 ms prints 1.50x and "yes".
    std::printf(
        "| browser's catalog, first opening, 10,000 replays in 20 sets (vs listing them and "
        "reading their info blocks once) | %.2f ms | %.2f ms | %.2fx | <= 2.0x | %s |\n",
        c, p, c / p, c / p <= 2.0 ? "yes" : "no");
    std::printf(
        "| browser's catalog, second opening, warm: %zu files read (vs listing the sets with a "
        "stat per file) | %.2f ms | %.2f ms | %.2fx | - | - |\n",
        warmReads, w, l, w / l);
    // A missed target shows only as "no" in its row; the exit status stays 0.
    return 0;
}
