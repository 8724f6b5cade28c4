#include "LaunchCommand.h"

#include <fstream>
#include <optional>
#include <system_error>

#include "AsciiText.h"
#include "OwnFiles.h"
#include "WinDLL.h"

namespace {

// A name as the game folder gives it a path: an absolute one as it is, any
// other below the game folder.
std::filesystem::path PathOf(std::string_view name, const std::filesystem::path& gameFolder) {
#ifdef _WIN32
    // The long form names the file its plain form names; the library reads
    // only the plain one as absolute.
    std::string plain(name);
    if (plain.starts_with("\\\\?\\UNC\\"))
        plain = "\\\\" + plain.substr(8);
    else if (plain.starts_with("\\\\?\\"))
        plain = plain.substr(4);
    name = plain;
#endif
    std::filesystem::path path = WinDLL::Utf8Path(name);
    if (path.is_absolute()) return path;
    // The long form of the game folder takes no "/" between names.
    return Join(gameFolder, WinDLL::PathUtf8(path.make_preferred()));
}

// The file `name` stands for, with ".exe" tried for a name without one.
std::optional<std::filesystem::path> FileNamed(std::string_view name,
                                               const std::filesystem::path& gameFolder,
                                               const IsFileCheck& isFile) {
    // An empty name would be joined into the game folder's own path, so it is turned away before
    // the check sees it.
    if (name.empty()) return std::nullopt;
    std::filesystem::path path = PathOf(name, gameFolder);
    if (isFile(path)) return path;
    // "game" goes on to "game.exe", but a missing "game.bat" or "game.v2" ends here, since it has
    // an extension already.
    if (!WinDLL::Utf8Path(name).extension().empty()) return std::nullopt;
    path = PathOf(std::string(name) + ".exe", gameFolder);
    if (isFile(path)) return path;
    return std::nullopt;
}

// The extension is compared in lower case, so "Run.BAT" is a batch file; any unknown extension, or
// none, counts as a program.
LauncherKind KindOf(const std::filesystem::path& program) {
    const std::string extension = AsciiLower(WinDLL::PathUtf8(program.extension()));
    if (extension == ".lnk") return LauncherKind::Shortcut;
    if (extension == ".bat" || extension == ".cmd") return LauncherKind::BatchFile;
    return LauncherKind::Program;
}

LaunchCommand Found(std::filesystem::path program, std::string_view arguments,
                    const std::filesystem::path& gameFolder) {
    LaunchCommand command;
    command.found = true;
    command.kind = KindOf(program);
    // The kind has to be worked out before this move empties the parameter.
    command.program = std::move(program);
    command.arguments = std::string(TrimBlanks(arguments));
    command.workingFolder = gameFolder;
    return command;
}

}  // namespace

bool IsExistingFile(const std::filesystem::path& path) {
    // Exactly as named: a long path and the "\\?\" form are files too, and
    // "th08.exe." is not th08.exe.
    const auto entry = WinDLL::StatFile(WinDLL::ExactPath(path));
    return entry && !entry->isDirectory && !entry->isSpecial;
}

bool IsExistingFolder(const std::filesystem::path& path) {
    const auto entry = WinDLL::StatFile(WinDLL::ExactPath(path));
    return entry && entry->isDirectory;
}

LaunchCommand LaunchCommandOf(std::string_view text, const std::filesystem::path& gameFolder,
                              const IsFileCheck& isFile) {
    text = TrimBlanks(text);
    // The whole text first: every name that was a launcher before still is.
    std::string_view whole = text;
    if (whole.size() >= 2 && whole.front() == '"' && whole.back() == '"')
        whole = whole.substr(1, whole.size() - 2);
    if (!whole.empty()) {
        // Explorer hides ".lnk" (and ".exe"): a shortcut shown as
        // "th08 (en)" is that shortcut, not th08.exe with an argument.
        for (const char* extension : {"", ".lnk", ".exe"}) {
            std::filesystem::path path = PathOf(std::string(whole) + extension, gameFolder);
            if (isFile(path)) return Found(std::move(path), {}, gameFolder);
        }
    }

    std::string_view name, rest;
    if (!text.empty() && text.front() == '"') {
        const std::size_t close = text.find('"', 1);
        name = text.substr(1, close == text.npos ? text.npos : close - 1);
        rest = close == text.npos ? std::string_view() : text.substr(close + 1);
        if (auto file = FileNamed(name, gameFolder, isFile)) return Found(*file, rest, gameFolder);
    } else {
        // The shortest run up to a blank, so that an unquoted path with
        // blanks still finds its program.
        for (std::size_t blank = text.find_first_of(" \t"); blank != text.npos;
             blank = text.find_first_of(" \t", blank + 1)) {
            if (auto file = FileNamed(text.substr(0, blank), gameFolder, isFile))
                return Found(*file, text.substr(blank + 1), gameFolder);
        }
        const std::size_t blank = text.find_first_of(" \t");
        name = text.substr(0, blank);
        rest = blank == text.npos ? std::string_view() : text.substr(blank + 1);
    }
    LaunchCommand command;
    if (!name.empty()) command.program = PathOf(name, gameFolder);
    command.arguments = std::string(TrimBlanks(rest));
    command.workingFolder = gameFolder;
    return command;
}

ProgramFileKind ProgramFileKindOf(std::string_view firstBytes) {
    if (firstBytes.starts_with("MZ")) return ProgramFileKind::Windows;
    if (firstBytes.starts_with("\x7f"
                               "ELF") ||
        firstBytes.starts_with("#!"))
        return ProgramFileKind::Host;
    return ProgramFileKind::Other;
}

std::optional<std::string> ProgramFileStart(const std::filesystem::path& file) {
    std::ifstream in(WinDLL::LongPath(file), std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(4, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

bool IsProgramFor32BitBytes(std::string_view bytes) {
    // "MZ", at 0x3C the offset of "PE\0\0", after it the machine (i386: 0x14C).
    constexpr std::size_t kPeOffsetAt = 0x3C;
    constexpr unsigned kMachineI386 = 0x14C;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (!bytes.starts_with("MZ") || bytes.size() < kPeOffsetAt + 4) return false;
    const std::size_t pe = byte(kPeOffsetAt) | byte(kPeOffsetAt + 1) << 8 |
                           byte(kPeOffsetAt + 2) << 16 |
                           static_cast<std::size_t>(byte(kPeOffsetAt + 3)) << 24;
    if (pe > bytes.size() || bytes.size() - pe < 6) return false;
    if (bytes.substr(pe, 4) != std::string_view("PE\0\0", 4)) return false;
    return (byte(pe + 4) | byte(pe + 5) << 8) == kMachineI386;
}

bool IsProgramFor32Bit(const std::filesystem::path& file) {
    // The PE header lies within the first kilobytes of any program.
    constexpr std::size_t kHeaderBytes = 4096;
    std::ifstream in(WinDLL::LongPath(file), std::ios::binary);
    if (!in) return false;
    std::string bytes(kHeaderBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return IsProgramFor32BitBytes(bytes);
}

std::string BatchFileArguments(const std::filesystem::path& batchFile, std::string_view arguments) {
    // For C:\g\run.bat with -w the line is /d /s /c ""C:\g\run.bat" -w"; the outer pair is there
    // even without arguments.
    std::string line = "/d /s /c \"\"" + WinDLL::PathUtf8(batchFile) + "\"";
    if (!arguments.empty()) line += " " + std::string(arguments);
    return line + "\"";
}

std::optional<BatchFileStartAs> BatchFileStart(const std::filesystem::path& batchFile,
                                               const std::filesystem::path& workingFolder) {
    const std::string full = WinDLL::PathUtf8(batchFile);
    if (full.find('%') == std::string::npos) return BatchFileStartAs{batchFile, workingFolder};
    const std::filesystem::path name = batchFile.filename();
    if (WinDLL::PathUtf8(name).find('%') != std::string::npos) return std::nullopt;
    return BatchFileStartAs{std::filesystem::path(".") / name, batchFile.parent_path()};
}

std::string DroppedLauncherText(const std::filesystem::path& file,
                                const std::filesystem::path& gameFolder) {
    // The long form of a folder ("\\?\") names the same folder as the plain one.
    auto plain = [](const std::filesystem::path& path) {
        std::string text = WinDLL::PathUtf8(path);
        // A "\\?\UNC\" path keeps its prefix: without those four characters it would begin with
        // "UNC\" and read as a relative path.
        if (text.starts_with("\\\\?\\") && !text.starts_with("\\\\?\\UNC\\")) text.erase(0, 4);
        while (text.size() > 1 &&
               (text.back() == '/' ||
                text.back() == static_cast<char>(std::filesystem::path::preferred_separator)))
            text.pop_back();
        return text;
    };
    const std::string name = plain(file);
    const std::string folder =
        plain(gameFolder) + static_cast<char>(std::filesystem::path::preferred_separator);
    // The separator at the end of `folder` keeps C:\game2\a.exe from counting as inside C:\game,
    // and the strict size check keeps the result from being empty.
    if (name.size() > folder.size() &&
        WinDLL::NameKey(name.substr(0, folder.size())) == WinDLL::NameKey(folder))
        return name.substr(folder.size());
    return name;
}
