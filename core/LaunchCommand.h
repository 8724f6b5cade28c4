// What the launcher box's text starts: a program with its arguments, a
// shortcut or a batch file, and in which folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class LauncherKind {
    Program,    // started as it is
    Shortcut,   // a ".lnk": its target is started
    BatchFile,  // a ".bat" or ".cmd": started through the command interpreter
};

struct LaunchCommand {
    bool found = false;  // the text names an existing file
    // The file named, joined to the game folder unless absolute; when the
    // text names none, the name it begins with.
    std::filesystem::path program;
    std::string arguments;  // the rest of the text, unchanged
    std::filesystem::path workingFolder;
    LauncherKind kind = LauncherKind::Program;
};

// Whether a path names an existing file (not a folder).
using IsFileCheck = std::function<bool(const std::filesystem::path&)>;
bool IsExistingFile(const std::filesystem::path& path);

// Whether a path names an existing folder.
bool IsExistingFolder(const std::filesystem::path& path);

// The meaning of the launcher text, blanks around it dropped, tried in this
// order (surrounding double quotes removed from the whole text):
//  1. the whole text names a file: that file without arguments, so names
//     with blanks keep working ("th08 (en).exe");
//  2. the whole text with ".lnk" names one: that shortcut, as Explorer shows
//     it without its extension ("th08 (en)", "th08 - ショートカット");
//  3. the whole text with ".exe" names one ("th08");
//  4. a command line: its program is its leading double-quoted string, or
//     else the shortest run of text up to a blank that names a file (with
//     ".exe" tried for a name without extension, as Windows' own start
//     does), and the rest its arguments.
// The working folder is the game folder.
LaunchCommand LaunchCommandOf(std::string_view text, const std::filesystem::path& gameFolder,
                              const IsFileCheck& isFile = IsExistingFile);

// What kind of program a file is, by its first bytes.
enum class ProgramFileKind {
    Windows,  // "MZ": a Windows program
    Host,     // "\x7fELF" or "#!": a program or script of a Unix host
    Other,    // neither
};
ProgramFileKind ProgramFileKindOf(std::string_view firstBytes);
// The first bytes of `file`, as many as ProgramFileKindOf looks at; nullopt
// when it cannot be read.
std::optional<std::string> ProgramFileStart(const std::filesystem::path& file);

// True when `file` is a Windows program for 32-bit x86 (its PE header
// says so); false for any other file and one that cannot be read.
bool IsProgramFor32Bit(const std::filesystem::path& file);
// The same for the first bytes of a file, as many as it holds up to the
// machine field of its PE header.
bool IsProgramFor32BitBytes(std::string_view bytes);

// The arguments that make the command interpreter run `batchFile` with
// `arguments`: "/d /s /c", then the file quoted and its arguments, the whole
// in one more pair of quotes, which the interpreter strips.
std::string BatchFileArguments(const std::filesystem::path& batchFile, std::string_view arguments);

// How the command interpreter is given `batchFile`, to run in
// `workingFolder`: by its full path; but the interpreter expands "%NAME%" in
// its command line, so a path that holds "%" is given as ".\name" from the
// batch file's own folder, which becomes the working folder. nullopt when
// the name itself holds "%".
struct BatchFileStartAs {
    std::filesystem::path name;
    std::filesystem::path workingFolder;
};
std::optional<BatchFileStartAs> BatchFileStart(const std::filesystem::path& batchFile,
                                               const std::filesystem::path& workingFolder);

// The launcher text for a file dropped onto the launcher box: its name
// relative to the game folder when it lies inside it, its full path
// otherwise.
std::string DroppedLauncherText(const std::filesystem::path& file,
                                const std::filesystem::path& gameFolder);
