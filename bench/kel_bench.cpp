// Each cost of a launch next to the plain tool that does the same job on the
// same files, in the same run: the figures are the ratios, not the times.
//   kel_bench [--workloads=DIR] [--rows=FILE] [Google Benchmark flags]
// DIR holds what make_workloads wrote; FILE receives the ratio table rows.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "GetState.h"
#include "OwnFiles.h"
#include "WinDLL.h"
#include "bench_process.h"
#include "mParts.h"
#include "mains.h"
#include "recovery.h"
#include "replay_fixture.h"

namespace fs = std::filesystem;

namespace {

fs::path gRoot = "/tmp/pindrel-bench";

fs::path SetFolder(const std::string& name) { return gRoot / "sets" / name; }
fs::path WorkFolder(const std::string& name) { return gRoot / "work" / name; }

constexpr int kTreeFolders = 20000;
constexpr const char* kNewReplay = "th08_udkt99999.rpy";

// The old switch: empty the target, copy every file of the source into it.
constexpr const char* kRemoveAndCopy = "rm -f \"$1\"/* && cp -p \"$2\"/* \"$1\"/";

int RemoveAndCopy(const fs::path& target, const fs::path& source) {
    return RunQuietly({"/bin/sh", "-c", kRemoveAndCopy, "sh", target.string(), source.string()});
}

std::vector<std::string> FileNamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    if (auto entries = ListEntries(folder, WinDLL::FolderDetail::Kinds))
        for (const auto& e : *entries)
            if (!e.isDirectory) names.push_back(e.name);
    return names;
}

void EmptyFolder(const fs::path& folder) {
    for (const auto& name : FileNamesIn(folder)) WinDLL::RemoveFile(folder / name);
}

// `to` ends up holding copies of the files of `from` with their times.
bool FillFolder(const fs::path& to, const fs::path& from) {
    fs::create_directories(to);
    EmptyFolder(to);
    for (const auto& name : FileNamesIn(from))
        if (!WinDLL::CopyFileKeepTime(from / name, to / name)) return false;
    return true;
}

const std::string& NewReplayBytes() {
    static const std::string bytes = [] {
        ReplayFixture fixture;
        fixture.bodySize = 110 * 1024;
        fixture.seed = 99999;
        return ReplayBytes(fixture);
    }();
    return bytes;
}

void SaveNewReplay(const fs::path& replayFolder) {
    std::ofstream(replayFolder / kNewReplay, std::ios::binary | std::ios::trunc)
        .write(NewReplayBytes().data(), static_cast<std::streamsize>(NewReplayBytes().size()));
}

// Dirty pages of the last round go to the disk outside the timed part, so no
// round pays for another's writes.
void Settle() { ::sync(); }

// A set and the replay folder it was switched into, the same files with the
// same times; made once per size and shared by both sides, which leave it in
// the same state.
struct SwitchedIn {
    fs::path set, replay;
};
const SwitchedIn* PrepareSwitchedIn(int replays) {
    static std::map<int, SwitchedIn> made;
    auto found = made.find(replays);
    if (found != made.end()) return &found->second;
    SwitchedIn folders{WorkFolder("out-set" + std::to_string(replays)),
                       WorkFolder("out-replay" + std::to_string(replays))};
    if (!FillFolder(folders.set, SetFolder("set" + std::to_string(replays))) ||
        !FillFolder(folders.replay, folders.set))
        return nullptr;
    return &made.emplace(replays, folders).first->second;
}

// Outside the timing: the set as before the game, and the game's new replay
// in the replay folder.
void SaveNewReplayUntimed(benchmark::State& state, const SwitchedIn& folders) {
    state.PauseTiming();
    WinDLL::RemoveFile(folders.set / kNewReplay);
    SaveNewReplay(folders.replay);
    Settle();
    state.ResumeTiming();
}

// Switch-out after the game saved one replay.
void SwitchOut(benchmark::State& state, bool pindrel) {
    const int replays = static_cast<int>(state.range(0));
    const SwitchedIn* folders = PrepareSwitchedIn(replays);
    if (!folders) {
        state.SkipWithError("could not prepare the folders");
        return;
    }
    for (auto _ : state) {
        SaveNewReplayUntimed(state, *folders);
        if (pindrel) {
            TransferResult r = TransferReplays(folders->replay, folders->set);
            if (r.copied != 1 || r.skipped != static_cast<std::size_t>(replays)) {
                state.SkipWithError(("the transfer did not copy exactly the new replay: copied " +
                                     std::to_string(r.copied) + ", skipped " +
                                     std::to_string(r.skipped))
                                        .c_str());
                break;
            }
        } else if (RemoveAndCopy(folders->set, folders->replay) != 0) {
            state.SkipWithError("rm + cp failed");
            break;
        }
    }
}

// First switch-in of a set into a replay folder that holds another set.
void SwitchIn(benchmark::State& state, bool pindrel) {
    const fs::path set = SetFolder("set1000"), other = SetFolder("other1000");
    const fs::path replay = WorkFolder("in-replay");
    for (auto _ : state) {
        state.PauseTiming();
        if (!FillFolder(replay, other)) {
            state.SkipWithError("could not prepare the replay folder");
            break;
        }
        Settle();
        state.ResumeTiming();
        if (pindrel) {
            TransferResult r = TransferReplays(set, replay);
            if (r.copied != 1000 || !r.Complete()) {
                state.SkipWithError("the transfer did not copy the whole set");
                break;
            }
        } else if (RemoveAndCopy(replay, set) != 0) {
            state.SkipWithError("rm + cp failed");
            break;
        }
    }
}

// What reaching the disk costs: one new replay saved into a set of 1,000
// through a temporary name, flushed (data, then the folder entry) or not.
void SaveReplay(benchmark::State& state, bool durable) {
    const SwitchedIn* folders = PrepareSwitchedIn(1000);
    if (!folders) {
        state.SkipWithError("could not prepare the folders");
        return;
    }
    const std::string temporary = std::string(kTransferTempPrefix) + kNewReplay;
    const WinDLL::WriteFlags flags{.durable = durable};
    for (auto _ : state) {
        SaveNewReplayUntimed(state, *folders);
        if (!WinDLL::CopyFileKeepTime(folders->replay / kNewReplay, folders->set / temporary,
                                      flags) ||
            !WinDLL::ReplaceFileAtomically(folders->set / temporary, folders->set / kNewReplay,
                                           flags)) {
            state.SkipWithError("the copy failed");
            break;
        }
    }
}

// The note of a launch of a 1,000-replay set and its token, flushed as the
// launch writes them, or written plainly under the same names.
void WriteNote(benchmark::State& state, bool durable) {
    const fs::path game = WorkFolder("note-game");
    fs::create_directories(game / "replay");
    LaunchNote note;
    note.token = WinDLL::RandomToken();
    note.setName = "＠A";
    for (const auto& name : FileNamesIn(SetFolder("set1000")))
        note.files.push_back(
            {name, {123456, 1700000000000000000}, true, {123456, 1700000000000000000}});
    const std::string text = FormatLaunchNote(note);
    for (auto _ : state) {
        state.PauseTiming();
        RemoveLaunchNote(game);
        Settle();
        state.ResumeTiming();
        if (durable) {
            if (!WriteLaunchNote(game, note)) state.SkipWithError("the note was not written");
        } else {
            std::ofstream(game / "replay" / std::string(kReplayOwnerFileName), std::ios::binary)
                << text;
            std::ofstream(game / std::string(kLaunchTokenFileName), std::ios::binary)
                << note.token << "\n";
        }
    }
    RemoveLaunchNote(game);
}

void Scan(benchmark::State& state, bool pindrel) {
    const fs::path tree = gRoot / "tree";
    for (auto _ : state) {
        if (pindrel) {
            if (ScanFolders(tree).size() != kTreeFolders) {
                state.SkipWithError("ScanFolders missed folders");
                break;
            }
        } else if (RunQuietly({"find", tree.string(), "-type", "d"}) != 0) {
            state.SkipWithError("find failed");
            break;
        }
    }
}

// The backward search through a large file without a line end, from the
// page cache.
void ReadInfo(benchmark::State& state, bool pindrel) {
    const fs::path file = gRoot / "no-line-end.rpy";
    RunQuietly({"cat", file.string()});
    for (auto _ : state) {
        if (pindrel) {
            if (!ReadReplayInfo(file).empty()) {
                state.SkipWithError("found details in a file without a line end");
                break;
            }
        } else if (RunQuietly({"cat", file.string()}) != 0) {
            state.SkipWithError("cat failed");
            break;
        }
    }
}

// Keeps the median (or, without repetitions, the mean) real time of each run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // Google Benchmark names a run by its function and argument.
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            if (run.error_occurred) {
                failed.insert(name);
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                median[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration) {
                sum[name] += run.GetAdjustedRealTime();
                ++count[name];
            }
        }
    }
    // Milliseconds, or a negative value when the run failed or did not run.
    double Time(const std::string& name) const {
        if (failed.count(name)) return -1;
        if (auto m = median.find(name); m != median.end()) return m->second;
        if (auto s = sum.find(name); s != sum.end()) return s->second / count.at(name);
        return -1;
    }

private:
    std::map<std::string, double> median, sum;
    std::map<std::string, int> count;
    std::set<std::string> failed;
};

struct Figure {
    const char* what;
    std::string pindrel, reference;
    bool speedUp;   // the ratio is reference / Pindrel, else Pindrel / reference
    double target;  // 0: no target, shown for scale
};

std::string TableRow(const Figure& f, const RatioReporter& times) {
    double ours = times.Time(f.pindrel), theirs = times.Time(f.reference);
    char row[512];
    if (ours <= 0 || theirs <= 0) {
        std::snprintf(row, sizeof row, "| %s | - | - | not measured | %s | %s |", f.what,
                      f.target > 0 ? "see above" : "-", f.target > 0 ? "no" : "-");
        return row;
    }
    double ratio = f.speedUp ? theirs / ours : ours / theirs;
    char ratioText[64], targetText[64] = "-";
    const char* holds = "-";
    if (f.speedUp) {
        std::snprintf(ratioText, sizeof ratioText, "%.1fx faster", ratio);
        if (f.target > 0) {
            std::snprintf(targetText, sizeof targetText, ">= %.0fx faster", f.target);
            holds = ratio >= f.target ? "yes" : "no";
        }
    } else {
        std::snprintf(ratioText, sizeof ratioText, "%.2fx", ratio);
        if (f.target > 0) {
            std::snprintf(targetText, sizeof targetText, "<= %.1fx", f.target);
            holds = ratio <= f.target ? "yes" : "no";
        }
    }
    std::snprintf(row, sizeof row, "| %s | %.2f ms | %.2f ms | %s | %s | %s |", f.what, ours,
                  theirs, ratioText, targetText, holds);
    return row;
}

bool TakeFlag(const char* arg, const char* flag, std::string& value) {
    std::size_t n = std::strlen(flag);
    if (std::strncmp(arg, flag, n) != 0) return false;
    value = arg + n;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string rowsFile, workloads;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (TakeFlag(argv[i], "--workloads=", workloads)) continue;
        if (TakeFlag(argv[i], "--rows=", rowsFile)) continue;
        rest.push_back(argv[i]);
    }
    if (!workloads.empty()) gRoot = workloads;
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    using benchmark::RegisterBenchmark;
    for (bool pindrel : {true, false}) {
        const std::string side = pindrel ? "pindrel" : "reference";
        // The incremental switch-out takes milliseconds; more rounds steady
        // it. A full copy of 10,000 replays takes seconds, so one round.
        RegisterBenchmark(("switch_out/" + side).c_str(), SwitchOut, pindrel)
            ->Arg(25)
            ->Arg(1000)
            ->Iterations(pindrel ? 20 : 3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        RegisterBenchmark(("switch_out/" + side).c_str(), SwitchOut, pindrel)
            ->Arg(10000)
            ->Iterations(pindrel ? 5 : 1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        RegisterBenchmark(("switch_in/" + side).c_str(), SwitchIn, pindrel)
            ->Iterations(5)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        RegisterBenchmark((pindrel ? "save_replay/durable" : "save_replay/plain"), SaveReplay,
                          pindrel)
            ->Iterations(50)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        RegisterBenchmark((pindrel ? "write_note/durable" : "write_note/plain"), WriteNote, pindrel)
            ->Iterations(50)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        RegisterBenchmark(("scan_folders/" + side).c_str(), Scan, pindrel)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        RegisterBenchmark(("read_info/" + side).c_str(), ReadInfo, pindrel)
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::vector<Figure> figures = {
        {"switch-out, 1,000 replays + 1 new (vs rm + cp -p)", "switch_out/pindrel/1000",
         "switch_out/reference/1000", true, 20},
        {"switch-out, 25 replays + 1 new (vs rm + cp -p)", "switch_out/pindrel/25",
         "switch_out/reference/25", true, 0},
        {"switch-out, 10,000 replays + 1 new (vs rm + cp -p)", "switch_out/pindrel/10000",
         "switch_out/reference/10000", true, 0},
        {"first switch-in, 1,000 replays over another set (vs rm + cp -p)", "switch_in/pindrel",
         "switch_in/reference", false, 1.2},
        {"cost of the flush: one replay saved into the set, flushed (vs not flushed)",
         "save_replay/durable", "save_replay/plain", false, 0},
        {"cost of the flush: the note of a 1,000-replay launch and its token, flushed (vs plain "
         "writes)",
         "write_note/durable", "write_note/plain", false, 0},
        {"ScanFolders, 20,000 folders (vs find -type d)", "scan_folders/pindrel",
         "scan_folders/reference", false, 1.5},
        {"ReadReplayInfo, 1 GiB without a line end, cached (vs cat)", "read_info/pindrel",
         "read_info/reference", false, 2},
    };
    std::string table;
    for (const auto& f : figures) table += TableRow(f, reporter) + "\n";
    if (rowsFile.empty()) {
        std::fputs(table.c_str(), stdout);
    } else {
        std::ofstream(rowsFile) << table;
    }
    return 0;
}
