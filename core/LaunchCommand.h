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

// The meaning of the launcher text, blanks around it dropped: when the whole
// text (surrounding double quotes removed) names a file, that file without
// arguments, so names with blanks keep working; otherwise a command line
// whose program is its leading double-quoted string, or else the shortest
// run of text up to a blank that names a file, and the rest its arguments.
// A name without extension that names no file is tried with ".exe", as
// Windows' own start does. The working folder is the game folder.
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

// The arguments that make the command interpreter run `batchFile` with
// `arguments`: "/d /s /c", then the file quoted and its arguments, the whole
// in one more pair of quotes, which the interpreter strips.
std::string BatchFileArguments(const std::filesystem::path& batchFile, std::string_view arguments);

// The launcher text for a file dropped onto the launcher box: its name
// relative to the game folder when it lies inside it, its full path
// otherwise.
std::string DroppedLauncherText(const std::filesystem::path& file,
                                const std::filesystem::path& gameFolder);
