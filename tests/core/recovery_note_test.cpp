// The note of a running launch: its text, read back as it was written or
// refused whole when it is anything less, and its file in the replay folder
// beside the token that names it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "recovery.h"
#include "recovery_fixture.h"
#include "test_support.h"

namespace recoverytest {

namespace fs = std::filesystem;
using testsupport::FileMap;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// On a mismatch both notes are shown in their text form, so the differing line can be read
// directly. The parsed note goes first, as "got".
void ExpectSameNote(const LaunchNote& a, const LaunchNote& b) {
    EXPECT_EQ(a, b) << "got:\n" << FormatLaunchNote(a) << "expected:\n" << FormatLaunchNote(b);
}

}  // namespace

// Every value a note can hold must survive the text form, including names with blanks, line
// breaks, percent signs or bytes that are not UTF-8.
TEST(LaunchNoteText, ReadsBackWhatIsWritten) {
    constexpr auto kMaxSize = std::numeric_limits<std::uintmax_t>::max();
    constexpr auto kMaxTime = std::numeric_limits<std::int64_t>::max();
    // Times are signed, unlike sizes and identities, so their lowest value needs a trip of its
    // own.
    constexpr auto kMinTime = std::numeric_limits<std::int64_t>::min();
    // 18446744073709551615, one below the number the refusal test gives as beyond 64 bits.
    constexpr auto kMaxId = std::numeric_limits<std::uint64_t>::max();
    // A percent sign in a name must itself be escaped: the name with a literal "%41" has to come
    // back with those three characters, not as "A".
    const LaunchNote notes[] = {
        NoteOf("＠A"),
        NoteOf("＠慧音タソ", {{"th08_01.rpy", {8, 1700000000}, true, {8, 1700000000}},
                              {"TH08_02.RPY", {9, 1700000100}, false, {}}}),
        NoteOf("＠100%", {{"a%b", {0, 0}, true, {0, 0}}}),
        NoteOf("＠line\nbreak",
               {{"tab\there", {1, -1}, true, {2, -2}},
                {std::string("del\x7F"), {kMaxSize, kMaxTime}, true, {0, kMinTime}},
                {"th08 with blanks .rpy", {5, 5}, false, {5, 5}},
                {" leading blank", {6, 6}, true, {6, 6}},
                {"th08_慧音.rpy", {7, 7}, true, {7, 7}}}),
        NoteOf("\"＠quoted\""),
        // Shift-JIS bytes as a replay pack unzipped on Linux names its files
        // ("th08_慧音.rpy", "＠慧音"), and bytes that are no text at all.
        NoteOf("\x81\x97\x8C\x64\x89\xB9",
               {{"th08_\x8C\x64\x89\xB9.rpy", {8, 1}, true, {8, 1}},
                {"\xFF\xFE%41\xE3\x81", {9, 2}, false, {}},
                {"th08_\xED\xA0\x80\xC0\xAE.rpy", {10, 3}, true, {10, 3}}}),
        {"ffffffffffffffffffffffffffffffff", "＠A", {kMaxId, kMaxId}, {0, 0}, {}},
    };
    for (const auto& note : notes) {
        SCOPED_TRACE(note.setName);
        auto parsed = ParseLaunchNote(FormatLaunchNote(note));
        // Ends the test before the empty result would be dereferenced below.
        ASSERT_TRUE(parsed);
        ExpectSameNote(*parsed, note);
    }
}

TEST(LaunchNoteText, KeepsNamesAsReadableUtf8) {
    const std::string text =
        FormatLaunchNote(NoteOf("＠慧音タソ", {{"th08_慧音.rpy", {8, 1}, true, {8, 1}}}));
    // The line ends on both sides pin the whole line, so an escaped name or anything added to it
    // fails.
    EXPECT_NE(text.find("\nset ＠慧音タソ\n"), text.npos) << text;
    EXPECT_NE(text.find(" th08_慧音.rpy\n"), text.npos) << text;
    // Shift-JIS bytes stay readable as escapes, the ASCII among them as is.
    const std::string sjis =
        FormatLaunchNote(NoteOf("＠A", {{"th08_\x8C\x64.rpy", {8, 1}, true, {8, 1}}}));
    // 0x8C is no UTF-8 here and becomes "%8C"; the next byte, 0x64, is the ASCII letter "d" and
    // stays as it is.
    EXPECT_NE(sjis.find(" th08_%8Cd.rpy\n"), sjis.npos) << sjis;
}

// Each text spoils a whole note in one way. The launch acts on the folder a note names, so a
// doubtful header voids the note instead of being read in part.
TEST(LaunchNoteText, RefusesAnythingButAWholeNoteNamingAnAcceptableSet) {
    // The unspoiled note has to parse, or every refusal below would pass for the wrong reason.
    ASSERT_TRUE(ParseLaunchNote(NoteText(kNoteLines)));
    std::string crlf;
    // Built by hand because `NoteText` ends its lines with LF alone.
    for (const auto& l : kNoteLines) crlf += l + "\r\n";
    std::vector<std::string> outOfOrder = kNoteLines;
    // Puts "set-id" before "set": both lines are still valid, only their order is not.
    std::swap(outOfOrder[2], outOfOrder[3]);
    std::vector<std::string> afterEnd = kNoteLines;
    afterEnd.push_back("file 1 8 1700000000 8 1700000000 th08_02.rpy");
    const std::string whole = NoteText(kNoteLines);

    struct Case {
        const char* what;
        std::string text;
    };
    // The index passed to `NoteText` picks the line replaced: 0 the version, 1 the token, 2 the
    // set, 3 and 4 the two identities. The NUL case gives its length, since a plain literal would
    // end before the NUL: 4 bytes of "set ", 3 of "＠", the "A" and the NUL make 9.
    const Case cases[] = {
        {"empty", ""},
        {"garbage", "\x01\x02 not a note"},
        {"the older note", "kel replay owner 1\nset ＠A\nend\n"},
        {"another version", NoteText(kNoteLines, 0, "kel launch note 3")},
        {"no last line end", whole.substr(0, whole.size() - 1)},
        {"CR LF line ends", crlf},
        {"lines out of order", NoteText(outOfOrder)},
        {"a line after the end", NoteText(afterEnd)},
        // Tokens.
        {"short token", NoteText(kNoteLines, 1, "token " + kSomeToken.substr(1))},
        {"long token", NoteText(kNoteLines, 1, "token " + kSomeToken + "0")},
        {"upper-case token", NoteText(kNoteLines, 1, "token 0123456789ABCDEF0123456789ABCDEF")},
        {"not hex", NoteText(kNoteLines, 1, "token 0123456789abcdeg0123456789abcdef")},
        {"no token", NoteText(kNoteLines, 1, "token ")},
        // Set names the guard refuses.
        {"no set name", NoteText(kNoteLines, 2, "set ")},
        {"the replay folder", NoteText(kNoteLines, 2, "set replay")},
        {"the replay folder as Windows opens it", NoteText(kNoteLines, 2, "set REPLAY. ")},
        {"the parent", NoteText(kNoteLines, 2, "set ..")},
        {"the program folder", NoteText(kNoteLines, 2, "set .")},
        {"a path", NoteText(kNoteLines, 2, "set ＠A\\..\\..")},
        {"a path with slashes", NoteText(kNoteLines, 2, "set ＠B/../＠C")},
        {"a drive", NoteText(kNoteLines, 2, "set C:x")},
        {"an escaped parent", NoteText(kNoteLines, 2, "set %2E%2E")},
        // Broken text.
        {"not UTF-8", NoteText(kNoteLines, 2, "set \xFF\xFE")},
        {"a surrogate", NoteText(kNoteLines, 2, "set \xED\xA0\x80")},
        {"an overlong form", NoteText(kNoteLines, 2, "set \xC0\xAE")},
        {"a cut escape", NoteText(kNoteLines, 2, "set ＠A%2")},
        {"a lower-case escape", NoteText(kNoteLines, 2, "set ＠A%0a")},
        {"an escape of a plain character", NoteText(kNoteLines, 2, "set ＠%41")},
        {"a NUL", NoteText(kNoteLines, 2, std::string("set ＠A\0B", 9))},
        // Identities.
        {"one number", NoteText(kNoteLines, 3, "set-id 2049")},
        {"three numbers", NoteText(kNoteLines, 3, "set-id 2049 131 1")},
        {"negative", NoteText(kNoteLines, 4, "replay-id -1 77")},
        {"two blanks", NoteText(kNoteLines, 4, "replay-id 2049  77")},
        {"beyond 64 bits", NoteText(kNoteLines, 4, "replay-id 18446744073709551616 77")},
    };
    for (const auto& c : cases) EXPECT_FALSE(ParseLaunchNote(c.text)) << c.what;
}

// Unlike the header lines, a file line stands for one replay only, so losing it need not cost the
// rest of the note.
TEST(LaunchNoteText, FileLineItCannotReadVoidsThatEntryOnly) {
    // The note keeps its set and the file lines it can read; th08_01.rpy,
    // the line in between, is left out.
    std::vector<std::string> lines = kNoteLines;
    // Goes in before "end", behind the line the cases replace, so the parser has to carry on past
    // the bad line to reach it.
    lines.insert(lines.end() - 1, "file 0 9 1700000100 0 0 th08_02.rpy");
    struct Case {
        const char* what;
        std::string line;
    };
    // Each takes the place of the th08_01.rpy line. The last two do not even begin with the word
    // "file", and still void nothing but themselves.
    const Case cases[] = {
        {"placed is neither 0 nor 1", "file 2 8 1700000000 8 1700000000 th08_01.rpy"},
        {"four numbers", "file 1 8 1700000000 8 th08_01.rpy"},
        {"no file name", "file 1 8 1700000000 8 1700000000 "},
        {"negative size", "file 1 -8 1700000000 8 1700000000 th08_01.rpy"},
        {"not a number", "file 1 8 17e8 8 1700000000 th08_01.rpy"},
        {"two blanks", "file  1 8 1700000000 8 1700000000 th08_01.rpy"},
        {"raw bytes that are not UTF-8", "file 1 8 1700000000 8 1700000000 th08_\x8C\x64.rpy"},
        {"a cut file name", "file 1 8 1700000000 8 1700000000 \xE3\x81"},
        {"a bad escape", "file 1 8 1700000000 8 1700000000 a%2"},
        {"an escape of a plain character", "file 1 8 1700000000 8 1700000000 th08_%301.rpy"},
        {"a NUL", std::string("file 1 8 1700000000 8 1700000000 th08\0_01.rpy", 45)},
        {"another word", "files 1 8 1700000000 8 1700000000 th08_01.rpy"},
        {"an unknown line", "keep th08_01.rpy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Index 5 is the th08_01.rpy line; the added th08_02.rpy line follows at 6 and "end" at 7.
        const auto note = ParseLaunchNote(NoteText(lines, 5, c.line));
        ASSERT_TRUE(note);
        EXPECT_EQ(note->setName, "＠A");
        // Has to hold before `files[0]` is read. Two entries would mean that the bad line was
        // accepted.
        ASSERT_EQ(note->files.size(), 1u);
        EXPECT_EQ(note->files[0].name, "th08_02.rpy");
        // In "file 0 9 1700000100 0 0" the first 0 is the placed flag, then come the size and time
        // in the set, then those of the placed copy.
        EXPECT_EQ(note->files[0].setStamp, (FileStamp{9, 1700000100}));
    }
}

// A kill or a full disk can end the file at any byte, and no such beginning may pass for a note,
// least of all one that merely lacks some of its files.
TEST(LaunchNoteText, RefusesEveryCutOffNote) {
    const std::string whole =
        FormatLaunchNote(NoteOf("＠A", {{"th08_01.rpy", {8, 1700000000}, true, {8, 1700000000}}}));
    ASSERT_TRUE(ParseLaunchNote(whole));
    // Runs from the empty text to the one that lacks only the line end after "end"; the full
    // length is left out, as that note is valid.
    for (std::size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(ParseLaunchNote(whole.substr(0, n))) << n;
}

namespace {

// The note lies in the replay folder and its token beside that folder, in the game folder. A
// replay folder copied back from elsewhere thus does not bring a matching token along.
class NoteFile : public testsupport::GameFolderTest {
protected:
    fs::path NotePath() const { return FileIn("replay", kNote); }
    fs::path TokenPath() const { return Program() / kToken; }
};

}  // namespace

// Writes twice, since the second note has to replace both files of the first.
TEST_F(NoteFile, IsWrittenWholeWithItsTokenAndNoTemporary) {
    Put("replay", {});
    ASSERT_TRUE(WriteLaunchNote(Program(), NoteOf("＠A")));
    // Differs from the first in set, files and token, so anything left of the first note shows in
    // the comparison.
    LaunchNote second = NoteOf("＠B", {{"th08_05.rpy", {9, 5}, true, {9, 5}}});
    second.token = "fedcba9876543210fedcba9876543210";
    ASSERT_TRUE(WriteLaunchNote(Program(), second));

    // The complete list of names in each folder: a temporary file left by either write would
    // appear here.
    EXPECT_EQ(testsupport::FileNames(Folder("replay")), std::vector<std::string>{kNote});
    EXPECT_EQ(testsupport::FileNames(Program()), std::vector<std::string>{kToken});
    EXPECT_EQ(ReadFile(TokenPath()), second.token + "\n");
    // Starts as the opposite of what is expected, so the call itself has to set it.
    bool present = false;
    auto read = ReadLaunchNote(Program(), &present);
    EXPECT_TRUE(present);
    ASSERT_TRUE(read);
    ExpectSameNote(*read, second);
}

// A failed write must leave nothing behind: neither a replay folder made for the purpose nor a
// token without its note.
TEST_F(NoteFile, IsNotWrittenWithoutAReplayFolder) {
    Put("", {});
    EXPECT_FALSE(WriteLaunchNote(Program(), NoteOf("＠A")));
    EXPECT_FALSE(fs::exists(Folder("replay")));
    EXPECT_TRUE(testsupport::FileNames(Program()).empty());
}

// A note counts only when the token file holds exactly its token and one line end. `present` still
// reports the note's file, so a caller can tell an unusable note from none at all.
TEST_F(NoteFile, NoteWhoseTokenTheTokenFileDoesNotNameIsNone) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // Each change is made to a good note and token just written, so it is the sole reason for the
    // refusal.
    const Case cases[] = {
        {"no token file", [this] { fs::remove(TokenPath()); }},
        {"another launch's token",
         [this] { WriteFile(TokenPath(), "fedcba9876543210fedcba9876543210\n"); }},
        {"the token without its line end", [this] { WriteFile(TokenPath(), kSomeToken); }},
        {"more after the token",
         [this] { WriteFile(TokenPath(), kSomeToken + "\n" + kSomeToken + "\n"); }},
        {"a folder for the token file",
         [this] {
             // The file has to go first, as a folder cannot be made under a name that is taken.
             fs::remove(TokenPath());
             fs::create_directory(TokenPath());
         }},
        {"a cut note", [this] { WriteFile(NotePath(), "kel launch note 2\ntok"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the case before left, such as the folder in the token file's place.
        fs::remove_all(Program());
        Put("replay", {});
        ASSERT_TRUE(WriteLaunchNote(Program(), NoteOf("＠A")));
        c.change();
        bool present = false;
        EXPECT_FALSE(ReadLaunchNote(Program(), &present));
        EXPECT_TRUE(present);
    }
    fs::remove_all(Program());
    Put("replay", {});
    // True beforehand, so that the false expected below can come only from the call.
    bool present = true;
    EXPECT_FALSE(ReadLaunchNote(Program(), &present));
    EXPECT_FALSE(present);
}

// Windows refuses to delete a read-only file, so the removal has to cope with that for the note
// and the token alike.
TEST_F(NoteFile, RemovalTakesBothEvenReadOnly) {
    Put("replay", {{"th08_01.rpy", "T8RP one"}});
    ASSERT_TRUE(WriteLaunchNote(Program(), NoteOf("＠A")));
    testsupport::MakeReadOnly(NotePath());
    testsupport::MakeReadOnly(TokenPath());
    EXPECT_TRUE(RemoveLaunchNote(Program()));
    EXPECT_FALSE(fs::exists(NotePath()));
    EXPECT_FALSE(fs::exists(TokenPath()));
    // Only the note may leave the replay folder; the replay beside it stays.
    EXPECT_EQ(Contents("replay"), (FileMap{{"th08_01.rpy", "T8RP one"}}));
    // Nothing left is nothing to remove.
    EXPECT_TRUE(RemoveLaunchNote(Program()));
}

}  // namespace recoverytest
