// The record of the pairs of files kel made or found equal: what it vouches
// for, its text, and launches with a record that is lost, damaged, stale or
// carried along with a copy of the game folder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CopyRecord.h"
#include "launch_fixture.h"
#include "mains.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FileMap;
using testsupport::ReadFile;
using testsupport::U8;
using testsupport::WriteFile;

constexpr std::int64_t kSecond = WinDLL::kTicksPerSecond;

CarriedFile FileOf(const std::string& name, const RecordStamp& s) {
    CarriedFile f{name, WinDLL::NameKey(name), {s.size, s.lastWrite}};
    f.changeTime = s.changeTime;
    f.fileNumber = s.fileNumber;
    return f;
}

TEST(CopyRecord, VouchesOnlyForAPairExactlyAsRecordedAndSettled) {
    // A record written at a time of its own with fine granularity; the
    // stamps are from long before.
    const std::int64_t written = 1'000'000 * kSecond + 123'457;
    const RecordStamp set{100, 500 * kSecond, 900 * kSecond, 11};
    const RecordStamp copy{100, 500 * kSecond, 901 * kSecond, 22};
    const fs::path program = "/game";
    const fs::path setFolder = program / "＠A", replay = program / "replay";
    auto recorded = [&] {
        CopyRecord r;
        r.programFolder = program;
        RecordPair(r, setFolder, FileOf("th08_01.rpy", set), replay, FileOf("th08_01.rpy", copy));
        r.writtenAt = written;
        return r;
    };
    struct Case {
        const char* what;
        std::function<void(CopyRecord&, CarriedFile& a, CarriedFile& b)> change;
        bool vouches;
    };
    const Case cases[] = {
        {"as recorded", [](auto&, auto&, auto&) {}, true},
        {"asked the other way round",
         [](auto&, CarriedFile& a, CarriedFile& b) { std::swap(a, b); }, true},
        {"another size", [](auto&, CarriedFile& a, auto&) { ++a.stamp.size; }, false},
        {"another last-write time", [](auto&, auto&, CarriedFile& b) { ++b.stamp.lastWrite; },
         false},
        {"changed since (change time)", [](auto&, auto&, CarriedFile& b) { ++b.changeTime; },
         false},
        {"another file of the name (a copied game folder)",
         [](auto&, CarriedFile& a, auto&) { a.fileNumber = 99; }, false},
        {"change time not known (the listing cannot tell)",
         [](CopyRecord& r, CarriedFile& a, CarriedFile& b) {
             a.changeTime = b.changeTime = 0;
             r.pairs.clear();
             RecordPair(r, "/game/＠A", a, "/game/replay", b);
             r.writtenAt = 1'000'000 * kSecond + 123'457;
         },
         false},
        {"a link", [](auto&, CarriedFile& a, auto&) { a.isLink = true; }, false},
        {"a FIFO", [](auto&, auto&, CarriedFile& b) { b.isSpecial = true; }, false},
        {"a stamp within one tick of the record's own write",
         [](CopyRecord& r, auto&, auto&) { r.writtenAt = 901 * kSecond + kSecond / 100; }, false},
        {"the record written in whole seconds (FAT), a stamp 1 s before it",
         [](CopyRecord& r, auto&, auto&) { r.writtenAt = 902 * kSecond; }, false},
        {"the record written in whole seconds (FAT), every stamp 3 s before it",
         [](CopyRecord& r, auto&, auto&) { r.writtenAt = 904 * kSecond; }, true},
        {"never written", [](CopyRecord& r, auto&, auto&) { r.writtenAt = 0; }, false},
        {"a pair of the folder and another name",
         [](auto&, CarriedFile& a, auto&) { a.name = a.key = "th08_02.rpy"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CopyRecord r = recorded();
        CarriedFile a = FileOf("th08_01.rpy", set), b = FileOf("th08_01.rpy", copy);
        c.change(r, a, b);
        // Asked the other way round, the folders go with their files.
        const bool swapped = std::string(c.what) == "asked the other way round";
        EXPECT_EQ(Vouches(r, swapped ? replay : setFolder, a, swapped ? setFolder : replay, b),
                  c.vouches);
    }
}

TEST(CopyRecord, PairStampedWithinATickOfNowIsTooRecentUntilFoundEqualAgain) {
    const std::int64_t now = WinDLL::NowTicks();
    CopyRecord r;
    r.programFolder = "/game";
    const CarriedFile fresh = FileOf("th08_01.rpy", {10, 5 * kSecond, now, 7});
    const CarriedFile set = FileOf("th08_01.rpy", {10, 5 * kSecond, 6 * kSecond, 8});
    RecordPair(r, "/game/＠A", set, "/game/replay", fresh);
    r.writtenAt = now + 10 * kSecond;
    EXPECT_FALSE(Vouches(r, "/game/＠A", set, "/game/replay", fresh));
    // The flag is kept in the text: the next launch trusts it no more.
    auto back = ParseCopyRecord(FormatCopyRecord(r));
    ASSERT_TRUE(back);
    back->writtenAt = r.writtenAt;
    EXPECT_FALSE(Vouches(*back, "/game/＠A", set, "/game/replay", fresh));
}

// What the record learns asks for a write, but for a pair that is only
// settling: the next write takes it along.
TEST(CopyRecord, APairOnlySettlingWaitsForTheNextWrite) {
    struct Case {
        const char* what;
        bool recordedBefore;
        std::int64_t otherSize;  // of the second look; 0: the same
        bool atOnce;             // the second look within a tick of the stamps
        bool changed;
    };
    for (const Case& c : {Case{"a new pair", false, 0, false, true},
                          Case{"the pair with other stamps", true, 11, false, true},
                          Case{"the same pair, only settling", true, 0, false, false},
                          Case{"the same pair, again at once", true, 0, true, false}}) {
        SCOPED_TRACE(c.what);
        CopyRecord r;
        r.programFolder = "/game";
        r.writtenAt = 5 * kSecond + 1;
        const std::int64_t now = WinDLL::NowTicks();
        const CarriedFile set = FileOf("th08_01.rpy", {10, 5 * kSecond, now, 8});
        const CarriedFile copy = FileOf("th08_01.rpy", {10, 5 * kSecond, now, 9});
        if (c.recordedBefore) {
            RecordPair(r, "/game/＠A", set, "/game/replay", copy);
            r.changed = false;  // as after its write
        }
        if (!c.atOnce) std::this_thread::sleep_for(std::chrono::milliseconds(60));
        CarriedFile again = copy;
        if (c.otherSize) again.stamp.size = c.otherSize;
        // The other side first, as another step of a launch may ask.
        RecordPair(r, "/game/replay", again, "/game/＠A", set);
        EXPECT_EQ(r.changed, c.changed);
        EXPECT_EQ(r.settling, c.recordedBefore && !c.changed && !c.atOnce ? 1u : 0u);
        ASSERT_EQ(r.pairs.size(), 1u);
        EXPECT_EQ(r.pairs.begin()->second.tooRecent, c.atOnce);
    }
}

// What a record of many pairs learnt goes to the end of its file while that
// is small beside it; else, or when the file changed since it was read, the
// record is written whole. Either way it reads back as it is in memory.
TEST(CopyRecord, AFewPairsLearntAreAddedToTheEnd) {
    const testsupport::TempDir dir;
    const fs::path& game = dir.path();
    const fs::path file = game / ".kel-copies";
    struct Case {
        const char* what;
        std::size_t learnt;  // pairs of other stamps, each write
        std::size_t writes;  // writes of that many
        bool changedBehind;  // a byte added to the file after it was read
        bool addedToTheEnd;  // the last write
    };
    const Case cases[] = {
        {"one pair", 1, 1, false, true},
        {"a few pairs, a few times", 5, 4, false, true},
        {"many pairs", 60, 1, false, false},
        {"parts beyond a fourth of the record", 10, 7, false, false},
        {"a file changed behind the record", 1, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        CopyRecord r;
        r.programFolder = game;
        for (std::size_t i = 0; i < 200; ++i) {
            const std::string name = "th08_ud" + std::to_string(i) + ".rpy";
            RecordPair(r, game / U8("＠A"), FileOf(name, {10, 5 * kSecond, 6 * kSecond, 1000 + i}),
                       game / "replay", FileOf(name, {10, 5 * kSecond, 6 * kSecond, 2000 + i}));
        }
        ASSERT_TRUE(WriteCopyRecord(r));
        CopyRecord read = ReadCopyRecord(game);
        ASSERT_EQ(read.pairs, r.pairs);
        if (c.changedBehind) {
            std::ofstream(file, std::ios::app | std::ios::binary) << "x";
        }
        std::string before;
        for (std::size_t w = 0; w < c.writes; ++w) {
            for (std::size_t i = 0; i < c.learnt; ++i) {
                const std::string name = "th08_ud" + std::to_string(w * c.learnt + i) + ".rpy";
                RecordPair(read, game / U8("＠A"),
                           FileOf(name, {10, 5 * kSecond, 6 * kSecond, 1000 + w * 1000 + i}),
                           game / "replay", FileOf(name, {10, 5 * kSecond, 6 * kSecond, 3000 + i}));
            }
            before = ReadFile(file);
            ASSERT_TRUE(WriteCopyRecord(read));
        }
        const std::string after = ReadFile(file);
        EXPECT_EQ(after.size() > before.size() && after.starts_with(before), c.addedToTheEnd);
        if (!c.addedToTheEnd) {
            EXPECT_EQ(after, FormatCopyRecord(read));
        }
        EXPECT_EQ(ReadCopyRecord(game).pairs, read.pairs);
    }
}

// A few pairs settling in a large record wait for the next write; many, or
// any in a small record (one made again within two seconds of the copies
// it names, a small set), are written at once: else every launch after
// would read them all again.
TEST(CopyRecord, OnlyAFewPairsSettlingWaitForTheNextWrite) {
    const testsupport::TempDir dir;
    const fs::path& game = dir.path();
    struct Case {
        std::size_t pairs, settling;
        bool written;
    };
    for (const Case& c : {Case{200, 3, false}, Case{200, 40, true}, Case{3, 3, true}}) {
        SCOPED_TRACE(std::to_string(c.settling) + " of " + std::to_string(c.pairs) +
                     " pairs settling");
        fs::remove(game / ".kel-copies");
        CopyRecord r;
        r.programFolder = game;
        r.writtenAt = 5 * kSecond + 1;
        const std::int64_t now = WinDLL::NowTicks();
        std::vector<std::pair<CarriedFile, CarriedFile>> files;
        for (std::size_t i = 0; i < c.pairs; ++i) {
            const std::string name = "th08_ud" + std::to_string(i) + ".rpy";
            // The settling ones were stamped just now, the others long ago.
            const std::int64_t changed = i < c.settling ? now : 6 * kSecond;
            files.push_back({FileOf(name, {10, 5 * kSecond, changed, 1000 + i}),
                             FileOf(name, {10, 5 * kSecond, changed, 2000 + i})});
            RecordPair(r, game / U8("＠A"), files.back().first, game / "replay",
                       files.back().second);
        }
        r.changed = false;  // as after its write
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        for (std::size_t i = 0; i < c.settling; ++i)
            RecordPair(r, game / U8("＠A"), files[i].first, game / "replay", files[i].second);
        EXPECT_FALSE(r.changed);
        EXPECT_TRUE(WriteCopyRecord(r));
        EXPECT_EQ(fs::exists(game / ".kel-copies"), c.written);
    }
}

TEST(CopyRecord, TextReadsBackAndAnythingElseIsNoRecord) {
    CopyRecord r;
    r.programFolder = "/game";
    RecordPair(r, "/game/＠A", FileOf("th08_\x8C\x64.rpy", {1, 2, 3, 4}), "/game/replay",
               FileOf("th08_\x8C\x64.rpy", {1, 2, 5, 6}));
    RecordPair(r, "/game/＠退避 1", FileOf("a%b\tc.rpy", {7, 8, 9, 10}), "/game/replay",
               FileOf("a%b\tc.rpy", {7, 8, 11, 12}));
    const std::string text = FormatCopyRecord(r);
    auto back = ParseCopyRecord(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pairs, r.pairs);
    EXPECT_TRUE(back->endsWhole);
    const std::string damaged[] = {
        "",
        text.substr(0, text.size() / 2),
        text.substr(0, text.size() - 1),
        std::string("\0\xff garbage\n", 11),
        "kel copies 1\nend 1\n",
        "kel copies 2\nend 0\n",
        text.substr(0, text.find('\t')) + "\tx" + text.substr(text.find('\t')),
    };
    for (const auto& t : damaged) EXPECT_FALSE(ParseCopyRecord(t)) << t;
}

// A part added to the end counts once it is whole; one cut short (a kill or
// a power cut while it was added) is left out with all after it, and the
// record reads as it was before.
TEST(CopyRecord, APartAddedCountsOnlyWhole) {
    CopyRecord r;
    r.programFolder = "/game";
    const CarriedFile set = FileOf("th08_01.rpy", {1, 2, 3, 4});
    RecordPair(r, "/game/＠A", set, "/game/replay", FileOf("th08_01.rpy", {1, 2, 5, 6}));
    const std::string text = FormatCopyRecord(r);
    // The same pair after the file in the replay folder was copied again.
    CopyRecord later = r;
    RecordPair(later, "/game/＠A", set, "/game/replay", FileOf("th08_01.rpy", {1, 2, 7, 8}));
    const std::string whole = FormatCopyRecord(later);
    const std::string line =
        whole.substr(whole.find('\n') + 1, whole.rfind("end") - whole.find('\n') - 1);
    {
        auto added = ParseCopyRecord(text + line + "end 1\n");
        ASSERT_TRUE(added);
        EXPECT_EQ(added->pairs, later.pairs);
        EXPECT_TRUE(added->endsWhole);
        EXPECT_EQ(added->fileLines, 2u);
    }
    const std::string cutShort[] = {
        text + "more\n",
        text + line,
        text + line.substr(0, line.size() / 2),
        text + line + "end",
        text + line + "end 2\n",
        text + "end 0\n",
        text + line + "end 1",
        text + std::string(12, '\0'),
        text + "garbage\n" + line + "end 1\n",
    };
    for (const auto& t : cutShort) {
        auto back = ParseCopyRecord(t);
        ASSERT_TRUE(back) << t;
        EXPECT_EQ(back->pairs, r.pairs) << t;
        EXPECT_FALSE(back->endsWhole) << t;
    }
}

// ---- Launches with a record that cannot be trusted ---------------------

// Copies a folder with everything in it, each file with its last-write time,
// as a backup tool does.
void CopyTree(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(from))
        if (e.is_regular_file())
            fs::last_write_time(to / fs::relative(e.path(), from), e.last_write_time());
}

class RecordLaunch : public launchtest::Launch {
protected:
    // ＠A's and ＠B's th08_01 of one size and one time but other bytes: the
    // two sets of a zip pack. Each set has a slot of its own too.
    void PutZipPack() {
        Put("＠A", {{"th08_01.rpy", "T8RP A one"}, {"th08_02.rpy", "T8RP A two"}});
        Put("＠B", {{"th08_01.rpy", "T8RP B one"}, {"th08_05.rpy", "T8RP B five"}});
        const auto time = fs::last_write_time(FileIn("＠A", "th08_01.rpy"));
        fs::last_write_time(FileIn("＠B", "th08_01.rpy"), time);
    }
    // Writes `bytes` over `file`, keeping its size and last-write time (an
    // unzip over it, `touch -r`).
    void Replace(const fs::path& file, const std::string& bytes) const {
        const auto time = fs::last_write_time(file);
        ASSERT_EQ(fs::file_size(file), bytes.size());
        ASSERT_TRUE(WriteFile(file, bytes));
        fs::last_write_time(file, time);
    }
    // Launches `set`: its game must see exactly the set's replays.
    void LaunchSees(const std::string& set) {
        const FileMap expected = Contents(set);
        FileMap seen;
        const LaunchReport report = SwitchAndLaunch(Program(), set, "", [&] {
            seen = Contents("replay");
            seen.erase(std::string(kReplayOwnerFileName));
            return true;
        });
        EXPECT_EQ(report.refused, LaunchRefusal::None) << set;
        EXPECT_EQ(seen, expected) << "what the game of " << set << " saw";
        for (const auto& bytes : AllBytes()) known_.insert(bytes);
    }
    // Every replay's bytes anywhere in the game folder.
    std::multiset<std::string> AllBytes() const {
        std::multiset<std::string> all;
        for (const auto& folder : fs::directory_iterator(Program()))
            if (folder.is_directory())
                for (const auto& [name, bytes] : testsupport::FileContents(folder.path()))
                    if (!name.starts_with(kOwnPrefix)) all.insert(bytes);
        return all;
    }
    void ExpectNothingLost() const {
        const auto all = AllBytes();
        for (const auto& bytes : known_) EXPECT_TRUE(all.count(bytes)) << "lost: " << bytes;
    }
    fs::path Record() const { return Program() / std::string(kCopyRecordFileName); }
    bool RecordVouchesFor(const std::string& set, const std::string& name) const {
        auto inSet = CarriedFileNow(Folder(set), name);
        auto inReplay = CarriedFileNow(Folder("replay"), name);
        return inSet && inReplay &&
               Vouches(ReadCopyRecord(Program()), Folder(set), *inSet, Folder("replay"), *inReplay);
    }

    std::set<std::string> known_;
};

TEST_F(RecordLaunch, RecordThatCannotBeTrustedCostsReadingNeverAWrongReplay) {
    struct Case {
        const char* what;
        std::function<void()> fault;
        bool rebuilt = true;  // a record is there again afterwards
    };
    const Case cases[] = {
        {"deleted", [&] { fs::remove(Record()); }},
        {"cut short",
         [&] {
             const std::string text = ReadFile(Record());
             WriteFile(Record(), text.substr(0, text.size() / 2));
         }},
        {"garbage", [&] { WriteFile(Record(), std::string("\0\x01garbage\xff", 11)); }},
        {"a folder in its place",
         [&] {
             fs::remove(Record());
             fs::create_directories(Record() / "sub");
         },
         false},
        // ＠B's bytes in the replay folder under the name, size and time of
        // ＠A's copy there.
        {"stale: the replay folder's copy replaced behind it",
         [&] { Replace(FileIn("replay", "th08_01.rpy"), "T8RP B one"); }},
        // The player replaced the set's file by hand: the old bytes are only
        // in the replay folder now.
        {"stale: the set's file replaced behind it",
         [&] { Replace(FileIn("＠A", "th08_01.rpy"), "T8RP A ONE"); }},
        // Restored from a backup: every file is another one, with its times.
        {"carried along with a copied game folder",
         [&] {
             const fs::path aside = dir.path() / "aside";
             fs::rename(Program(), aside);
             CopyTree(aside, Program());
             Replace(FileIn("replay", "th08_01.rpy"), "T8RP B one");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Program());
        fs::remove_all(dir.path() / "aside");
        known_.clear();
        PutZipPack();
        // The second launch, a clock tick later, finds the first one's copies
        // settled: from then on the record vouches for them.
        LaunchSees("＠A");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        LaunchSees("＠A");
        // (Where listings tell no change time, nothing is vouched for.)
        if (CarriedFileNow(Folder("＠A"), "th08_01.rpy")->changeTime != 0) {
            ASSERT_TRUE(RecordVouchesFor("＠A", "th08_01.rpy"));
        }
        c.fault();
        for (const auto& bytes : AllBytes()) known_.insert(bytes);
        LaunchSees("＠A");
        LaunchSees("＠B");
        LaunchSees("＠A");
        ExpectNothingLost();
        EXPECT_EQ(fs::is_regular_file(Record()), c.rebuilt);
    }
}

}  // namespace
