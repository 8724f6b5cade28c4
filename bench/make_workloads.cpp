// Writes the benchmark workloads under one folder (default /tmp/pindrel-bench):
//   sets/set25, sets/set1000, sets/set10000  replays of 20-200 KiB each
//   sets/other1000   another set of 1,000; half its names are also in set1000
//   sets/onesize2000a, onesize2000b   2,000 replays of one size each, the
//                    same names, other bytes (spell practice of one card)
//   sets/sizes2000a, sizes2000b       the same names, every size another
//   tree/            20,000 folders, breadth-first, 30 per folder
//   no-line-end.rpy  1 GiB with the replay tag and no line-end pair
// A workload whose ".NAME.done" mark exists beside it is not written again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "WinDLL.h"
#include "replay_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSmallestReplay = 20 * 1024;
constexpr std::size_t kLargestReplay = 200 * 1024;
constexpr int kTreeFolders = 20000;
constexpr int kTreeFanOut = 30;
constexpr std::uint64_t kNoLineEndBytes = 1ull << 30;

struct Random {
    std::uint64_t state;
    std::uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

// The mark sits beside the workload, so that a set holds nothing but its replays.
fs::path DoneMark(const fs::path& workload) {
    return workload.parent_path() / ("." + workload.filename().string() + ".done");
}
bool Done(const fs::path& workload) { return fs::exists(DoneMark(workload)); }
void MarkDone(const fs::path& workload) { std::ofstream(DoneMark(workload)) << "ok\n"; }

bool WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Replay names as a player's folder holds them: user-data names with a tag.
std::string ReplayName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "th08_udkt%05d.rpy", number);
    return name;
}

bool MakeSet(const fs::path& folder, int first, int count, std::uint64_t seed) {
    if (Done(folder)) return true;
    fs::remove_all(folder);
    fs::create_directories(folder);
    Random random{seed};
    for (int n = first; n < first + count; ++n) {
        ReplayFixture fixture;
        fixture.seed = random.Next();
        // The text block and header add about 300 bytes to the body.
        fixture.bodySize =
            kSmallestReplay + random.Next() % (kLargestReplay - kSmallestReplay - 512);
        if (!WriteBytes(folder / ReplayName(n), ReplayBytes(fixture))) return false;
    }
    MarkDone(folder);
    return true;
}

// 2,000 replays of 20-40 KiB: every one of one size (the mean) with
// `oneSize`, else each of a size of its own.
bool MakeSizedSet(const fs::path& folder, bool oneSize, std::uint64_t seed) {
    if (Done(folder)) return true;
    fs::remove_all(folder);
    fs::create_directories(folder);
    Random random{seed};
    for (int n = 0; n < 2000; ++n) {
        ReplayFixture fixture;
        fixture.seed = random.Next();
        fixture.bodySize = oneSize ? 30000 : 20000 + 10 * static_cast<std::size_t>(n);
        if (!WriteBytes(folder / ReplayName(n), ReplayBytes(fixture))) return false;
    }
    MarkDone(folder);
    return true;
}

bool MakeTree(const fs::path& root) {
    if (Done(root)) return true;
    fs::remove_all(root);
    fs::create_directories(root);
    std::vector<fs::path> folders{root};
    int made = 0;
    for (std::size_t parent = 0; made < kTreeFolders; ++parent) {
        for (int k = 0; k < kTreeFanOut && made < kTreeFolders; ++k, ++made) {
            fs::path child = folders[parent] / ("d" + std::to_string(k));
            fs::create_directory(child);
            folders.push_back(child);
        }
    }
    MarkDone(root);
    return true;
}

// Bytes of every value, as a replay's compressed body holds them, but any
// (10, 0), (13, 10) or (131, 0) pair broken by making its second byte 1,
// which begins no pair itself.
bool MakeNoLineEnd(const fs::path& file) {
    if (Done(file)) return true;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    Random random{42};
    std::string chunk(1 << 20, '\0');
    unsigned char previous = 'P';
    out.write("T8RP", 4);
    for (std::uint64_t written = 4; written < kNoLineEndBytes;) {
        std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunk.size(), kNoLineEndBytes - written));
        for (std::size_t i = 0; i < n; ++i) {
            auto b = static_cast<unsigned char>(random.Next() >> 8);
            if ((previous == 10 && b == 0) || (previous == 13 && b == 10) ||
                (previous == 131 && b == 0))
                b = 1;
            chunk[i] = static_cast<char>(b);
            previous = b;
        }
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        written += n;
    }
    if (!out) return false;
    out.close();
    MarkDone(file);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: make_workloads [FOLDER]\n");
        return 2;
    }
    const fs::path root = WinDLL::Utf8Path(argc == 2 ? argv[1] : "/tmp/pindrel-bench");
    try {
        fs::create_directories(root / "sets");
        bool ok = MakeSet(root / "sets" / "set25", 0, 25, 25) &&
                  MakeSet(root / "sets" / "set1000", 0, 1000, 1000) &&
                  MakeSet(root / "sets" / "other1000", 500, 1000, 1001) &&
                  MakeSet(root / "sets" / "set10000", 0, 10000, 10000) &&
                  MakeSizedSet(root / "sets" / "onesize2000a", true, 2001) &&
                  MakeSizedSet(root / "sets" / "onesize2000b", true, 2002) &&
                  MakeSizedSet(root / "sets" / "sizes2000a", false, 2003) &&
                  MakeSizedSet(root / "sets" / "sizes2000b", false, 2004) &&
                  MakeTree(root / "tree") && MakeNoLineEnd(root / "no-line-end.rpy");
        if (!ok) {
            std::fprintf(stderr, "make_workloads: could not write under %s\n", root.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_workloads: %s\n", e.what());
        return 1;
    }
    return 0;
}
