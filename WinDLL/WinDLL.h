// The one layer that talks to the operating system. Everything above it is
// portable C++: text is UTF-8, paths are std::filesystem::path.
// Each concern has a file for each platform: Text, FileInfo, Files, Lock and
// Processes, as *_win32.cpp (the wide Win32 API) and *_posix.cpp (POSIX).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace WinDLL {

// ---- Text: UTF-8 inside, UTF-16 at the Win32 calls, code page 932 where
// files demand it; the user's language (Text_*.cpp)

// UTF-8 text to a path and back, the same on every platform.
inline std::filesystem::path Utf8Path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string PathUtf8(const std::filesystem::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

#ifdef _WIN32
// UTF-8 to UTF-16 and back, for the wide Win32 calls.
std::wstring ToWide(std::string_view utf8);
std::string ToUtf8(std::wstring_view wide);
#endif

// Code page 932 bytes to UTF-8. Never fails: an invalid or truncated
// double-byte sequence becomes a replacement character and the rest decodes.
std::string Cp932ToUtf8(std::string_view bytes);

// UTF-8 to code page 932; nullopt when a character has no CP932 form.
std::optional<std::string> Utf8ToCp932(std::string_view text);

// The user's language as the system names it: on Windows the ISO 639 name
// of the UI language ("ja", "zh", "en"), on POSIX the locale that messages
// follow (LC_ALL, else LC_MESSAGES, else LANG, as "ja_JP.UTF-8"); empty when
// none is set.
std::string UserLanguageName();

// Key under which two names are the same file: case-insensitive everywhere
// (as Windows folds case; on POSIX ASCII letters only).
std::string NameKey(std::string_view name);

// The value of an environment variable; nullopt when it is not set.
std::optional<std::string> EnvironmentVariable(std::string_view name);

// True when this Windows program runs under Wine (never on POSIX).
bool RunsUnderWine();

// ---- What a file is, without changing it: paths, identity, links, folder
// listings and their times (FileInfo_*.cpp)

// A long path in the form the platform opens beyond the old 260-character
// limit (on Windows the "\\?\" form, used from 160 characters on so that the
// paths formed from it still fit); any other path as it is.
std::filesystem::path LongPath(const std::filesystem::path& path);

// A path the platform opens exactly as named: on Windows the "\\?\" form,
// in which a name keeps its trailing periods and blanks (which Windows would
// otherwise drop, opening another file) and no length limit applies; any
// other path as it is.
std::filesystem::path ExactPath(const std::filesystem::path& path);

// Folder of the running executable (as LongPath gives it).
std::filesystem::path ProgramFolder();

// Identity of the file or folder a path leads to (links followed): two paths
// with the same identity are the same folder, whatever their names.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// True when the path itself is a link of any kind: a symbolic link, a
// junction or another name-surrogate reparse point.
bool IsLink(const std::filesystem::path& path);

// IsLink, and under Wine also a host link, which Wine shows as the file it
// leads to (the final path of the opened file tells): a name whose data
// lives elsewhere. Costs opening the file there.
bool LeadsElsewhere(const std::filesystem::path& path);

// What a listing tells of links. POSIX: everything (a symbolic link is one,
// a hard link's other names are counted). Windows: a link that is a reparse
// point, but not a file's other names. Wine: not even a host link, which it
// shows as the file it leads to, with that file's number.
bool ListingsCountNames();     // a Full listing gives every file's link count
bool ListingsShowEveryLink();  // every link lists as one

// For each of `files` of `folder`: the names the file has and whether it
// leads elsewhere (LeadsElsewhere), as a Links listing would give them;
// costs opening each on Windows. nullopt for one that cannot be looked at.
struct LinkFacts {
    std::uint32_t names = 0;
    bool leadsElsewhere = false;
};
std::vector<std::optional<LinkFacts>> LinksOf(const std::filesystem::path& folder,
                                              const std::vector<std::string>& files);

struct FolderEntry {
    std::string name;          // as the platform's name field holds it (may carry NULs)
    bool isDirectory = false;  // the directory bit, also for a link to a folder
    bool isLink = false;       // junction or symbolic link
    bool isReadOnly = false;   // read-only attribute / no owner write permission
    // Hidden or system attribute; on POSIX a name beginning with "." (which
    // Wine shows as hidden too).
    bool isHidden = false;
    std::uintmax_t size = 0;
    std::int64_t lastWrite = 0;  // platform ticks; compare only for equality
    // Names the file has (hard links); 0 where the listing does not tell.
    std::uint32_t linkCount = 0;
    // A FIFO, socket, device or the like (for a link: what it leads to);
    // opening one for reading could block for ever.
    bool isSpecial = false;
    // What no tool sets back: the time of the last change of the file's data
    // or attributes (platform ticks) and its number on its volume. 0 where the
    // listing does not tell (a Kinds listing, a system that keeps neither).
    std::int64_t changeTime = 0;
    std::uint64_t fileNumber = 0;
};

// The system's time now, in the ticks of FolderEntry::lastWrite.
std::int64_t NowTicks();

// Ticks of FolderEntry::lastWrite and changeTime in one second.
#ifdef _WIN32
inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
#else
inline constexpr std::int64_t kTicksPerSecond = 1'000'000'000;
#endif

enum class FolderDetail {
    Kinds,  // name, isDirectory and isLink; on POSIX no stat per entry
    Full,   // everything but, on Windows, the link count
    Links,  // everything; on Windows one open per file for its link count
};

// One enumeration of `folder`, "." and ".." included as the platform gives
// them. nullopt when the folder cannot be enumerated.
std::optional<std::vector<FolderEntry>> ListFolder(const std::filesystem::path& folder,
                                                   FolderDetail detail = FolderDetail::Full);

// One file as a Full listing of its folder would give it (links followed,
// isLink telling whether `file` itself is one); nullopt when it does not
// exist.
std::optional<FolderEntry> StatFile(const std::filesystem::path& file);

// Same file as FolderEntry::isReadOnly would say, for a single path.
bool IsReadOnly(const std::filesystem::path& file);

// ---- Reading, copying, renaming, writing and removing files, and why such a
// call failed (Files_*.cpp)

// Why a file call of this layer failed, as far as the player can act on it.
enum class FileFailure {
    None,
    DiskFull,        // no space left (or the quota, or the file-size limit)
    NameTooLong,     // the name or the path is longer than the system allows
    NoPermission,    // no read or write permission, or a read-only disk
    InUse,           // another program holds the file open
    NotFound,        // the file or its folder is not there (or a link leads nowhere)
    FolderInTheWay,  // a folder has the name a file needs
    NotAFile,        // a FIFO, socket, device or the like, which is never opened
    Other,
};

// A regular file opened for reading, and only that: a FIFO, socket or
// device is never opened (its open or a read could wait for ever), nor is a
// folder. LastFailure tells why it could not be opened.
class FileReader {
public:
    explicit FileReader(const std::filesystem::path& file);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    explicit operator bool() const { return handle_ != -1; }
    // Bytes read into `buffer`, 0 at the end of the file, -1 on an error.
    std::int64_t Read(char* buffer, std::size_t size);
    // Bytes read from `offset` on (fewer where the file ends first), -1 on an
    // error; the position Read goes on from is not to be counted on after it.
    std::int64_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size);

private:
    std::intptr_t handle_ = -1;
};

// Why the last failed call of this layer on this thread failed (copies,
// renames, removals and writes; a call that succeeds leaves it as it was).
FileFailure LastFailure();
// The same for a failure the standard library reported.
FileFailure FailureOf(const std::error_code& error);

// How a copy or rename treats what it writes.
struct WriteFlags {
    bool durable = false;          // data (and, for a rename, the folder entry)
                                   // reaches the disk before the call returns
    bool dropReadOnly = false;     // the copy is writable even when the source
                                   // is read-only
    bool replaceReadOnly = false;  // a rename may replace a read-only target
};

// Copies `from` to `to` (replacing a writable `to`), carrying the last-write
// time and the permissions over.
bool CopyFileKeepTime(const std::filesystem::path& from, const std::filesystem::path& to,
                      WriteFlags flags = {});

// Renames `from` over `to` in one step: `to` is either the old or the new file.
// A read-only `to` is not replaced, on every platform and for every user.
bool ReplaceFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to,
                           WriteFlags flags = {});

// Renames a file or folder to a name that must not exist yet; false when it
// does (nothing is replaced).
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `bytes` as the whole new file `file`, flushed to the disk when
// `flags.durable`; a file cut short is removed.
bool WriteNewFile(const std::filesystem::path& file, std::string_view bytes, WriteFlags flags);
inline bool WriteFileDurably(const std::filesystem::path& file, std::string_view bytes) {
    return WriteNewFile(file, bytes, {.durable = true});
}

// Adds `bytes` to the end of the plain file `file` (not flushed), when it
// holds exactly `sizeNow` bytes; false, having written nothing, when it is
// not there, is a link or no plain file, or is of another size.
bool AppendToFile(const std::filesystem::path& file, std::string_view bytes,
                  std::uintmax_t sizeNow);

// Flushes a folder's entries to the disk (POSIX; Windows writes them through).
bool FlushFolder(const std::filesystem::path& folder);

// Removes a file; false when it is still there. A read-only file is not
// removed, on every platform and for every user.
bool RemoveFile(const std::filesystem::path& file);

// Removes a file even when it is read-only.
bool RemoveFileEvenReadOnly(const std::filesystem::path& file);

// Sixteen random bytes as 32 hex digits, from the system's random source.
std::string RandomToken();

// True when the system refuses to let this program create a file in
// `folder` for lack of permission (a folder under Program Files, a
// read-only disk); false when it can, or fails for another reason.
bool FolderRefusesWrites(const std::filesystem::path& folder);

// ---- Threads of one piece of work each (Thread_*.cpp)

// A thread that runs one piece of work; destroying or reassigning it waits
// for that work to end. Empty when the system gave no thread.
// It runs at its starter's scheduling policy and priority. On POSIX they are
// given explicitly rather than inherited: a new thread is otherwise placed
// on its starter's processor and often runs first there, holding the
// starter up for milliseconds (2-3 ms a start, measured on Linux).
class WorkThread {
public:
    WorkThread();
    explicit WorkThread(std::function<void()> work);
    WorkThread(WorkThread&& other) noexcept;
    WorkThread& operator=(WorkThread&& other) noexcept;
    WorkThread(const WorkThread&) = delete;
    WorkThread& operator=(const WorkThread&) = delete;
    ~WorkThread();
    explicit operator bool() const { return running_ != nullptr; }
    // Waits for the work to end; the thread is then empty.
    void Join();

    struct Running;

private:
    std::unique_ptr<Running> running_;
};

// ---- The Recycle Bin (Bin_*.cpp): Windows' own; on POSIX the freedesktop.org
// trash of the user ($XDG_DATA_HOME/Trash, or the volume's .Trash-$uid)

struct BinResult {
    bool inBin = false;                     // the bin has it now, as the system confirmed
    bool noBin = false;                     // no bin takes it here (none, or not on its volume)
    FileFailure cause = FileFailure::None;  // else, why it stayed
};

// Moves a file or a whole folder into the Recycle Bin. Only a move the
// system confirms counts: a file the bin cannot take is left where it is,
// never deleted for good.
BinResult MoveToBin(const std::filesystem::path& path);

// The path as the shell takes it (the bin, opening a folder): on Windows
// the plain form of a "\\?\" one; any other path as it is.
std::filesystem::path ShellPath(const std::filesystem::path& path);

// ---- The launch lock (Lock_*.cpp)

// One launch at a time per game folder. The lock is held by kel and, once the
// game has started, for as long as the game's process tree runs: on Windows
// a named mutex for kel and a named job object with the game's processes in
// it; on POSIX a lock held by kel and by the keeper process that waits for
// the game, so it outlives a killed kel. Both builds also lock bytes of the
// lock file in the game folder (LockFileEx, an fcntl lock), which the other
// build and kel.exe from any other Wine prefix see: kel the first byte, and
// the keeper of its game the second (on POSIX both, on Windows the keeper
// is this program started again in the game's job). A launch takes the
// lock only when neither byte is locked.
enum class LockState { Held, Busy, Failed };
// The lock file's name, in the game folder.
inline constexpr std::string_view kLaunchLockFileName = ".kel-lock";
#ifdef _WIN32
// The name of the job that guards `programFolder` (the mutex's adds
// "-owner"); every path to the folder gives the same name.
std::wstring LaunchLockName(const std::filesystem::path& programFolder);
#endif
struct LaunchLock {
    LockState state = LockState::Failed;
    std::intptr_t handle = -1;      // the job (Win32) or the locked descriptor (POSIX)
    std::intptr_t owner = -1;       // Win32: the mutex, there while a kel holds the lock
    std::intptr_t fileHandle = -1;  // Win32: the locked lock file
    std::filesystem::path file;     // the lock file, removed on release
    LaunchLock() = default;
    LaunchLock(LaunchLock&& other) noexcept;
    LaunchLock& operator=(LaunchLock&& other) noexcept;
    LaunchLock(const LaunchLock&) = delete;
    LaunchLock& operator=(const LaunchLock&) = delete;
    ~LaunchLock();
};
LaunchLock LockLaunch(const std::filesystem::path& programFolder);
// Releases early (the destructor does the same); no lock file remains.
void ReleaseLaunchLock(LaunchLock& lock);

inline LaunchLock::LaunchLock(LaunchLock&& other) noexcept
    : state(std::exchange(other.state, LockState::Failed)),
      handle(std::exchange(other.handle, -1)),
      owner(std::exchange(other.owner, -1)),
      fileHandle(std::exchange(other.fileHandle, -1)),
      file(std::move(other.file)) {
    other.file.clear();
}

inline LaunchLock& LaunchLock::operator=(LaunchLock&& other) noexcept {
    if (this != &other) {
        ReleaseLaunchLock(*this);
        state = std::exchange(other.state, LockState::Failed);
        handle = std::exchange(other.handle, -1);
        owner = std::exchange(other.owner, -1);
        fileHandle = std::exchange(other.fileHandle, -1);
        file = std::move(other.file);
        other.file.clear();
    }
    return *this;
}

inline LaunchLock::~LaunchLock() { ReleaseLaunchLock(*this); }

// ---- Starting the game and waiting for it, the stop signals, shortcuts and
// the command interpreter (Processes_*.cpp)

// Why a program could not be started, or waited for.
enum class StartError {
    None,
    NotFound,        // no such file or folder
    NotAProgram,     // the file is no program this system runs
    NeedsElevation,  // it asks to run as administrator
    AccessDenied,    // the system refuses (permissions, a blocked file)
    // It started but gave nothing to wait on (under Wine, a host program
    // started in a Windows program's place): it may still run.
    NotWaited,
    Other,  // any other refusal; `code` tells which
    // The program or working folder path is longer than the system starts
    // a program from (Windows: 260 characters).
    PathTooLong,
    WorkingFolderMissing,  // the program is there, the folder to run it in is not
    // It started and waited for, but ended within kEndedAtOnceSeconds with a
    // failure status (Windows: an NTSTATUS error such as 0xC0000135, a
    // missing DLL; POSIX: a non-zero exit or a signal); `code` is that status.
    EndedAtOnce,
};
struct StartResult {
    StartError error = StartError::None;
    // The system's error code (GetLastError, errno); for EndedAtOnce the
    // program's exit status.
    std::uint32_t code = 0;
    explicit operator bool() const { return error == StartError::None; }
};
// A program that fails later than this has run: its end is the player's.
inline constexpr int kEndedAtOnceSeconds = 5;
// The exit status Windows gives a program whose DLL is missing.
inline constexpr std::uint32_t kStatusDllNotFound = 0xC0000135;

// Starts `program` with a normal, focused window, with `workingFolder` as its
// current folder, and blocks until it and every process it started have
// ended. `arguments` is the command line after the program's name, passed
// as it is on Windows and split by SplitArguments on POSIX. A held `lock` is
// passed on to the game's process tree. On POSIX every descendant counts,
// also one that left the session (setsid, or a program Wine starts in a
// session of its own), but Wine's own daemons (its server and the services
// it starts for a prefix) do not: once only they are left, the wait ends.
// The POSIX keeper that waits ignores SIGINT, SIGQUIT, SIGHUP and SIGTERM;
// the program gets those back at their defaults (unless kel was started with
// one ignored) and an empty signal mask. On Windows the calling thread's
// messages are still dispatched while it waits. When it could not be
// started, nothing waits and the result says why.
StartResult StartAndWait(const std::filesystem::path& program,
                         const std::filesystem::path& workingFolder, const LaunchLock& lock,
                         std::string_view arguments = {});

// While it lives, SIGINT, SIGQUIT, SIGHUP and SIGTERM do not end the
// program: the first that comes is recorded, and `line` goes to standard
// error once; SIGPIPE is ignored, so that a closed terminal or pipe costs
// no more than the lines written to it. A signal the program was started
// with ignored stays ignored. One scope at a time; on Windows it does
// nothing.
class DeferredSignals {
public:
    explicit DeferredSignals(std::string line);
    ~DeferredSignals();
    DeferredSignals(const DeferredSignals&) = delete;
    DeferredSignals& operator=(const DeferredSignals&) = delete;
    // The first of the four that came meanwhile; 0 when none did.
    int Received() const;

private:
    std::string line_;
};

#ifdef _WIN32
// Call first thing in the program's entry point. When this process was
// started as the keeper of a launch's lock (by StartAndWait, in the game's
// job), it holds the second byte of the lock file until the job holds no
// process but itself, and the exit code is returned. Otherwise nullopt, and
// from then on StartAndWait starts this program as the keeper of the game
// of every held lock; in a program that never calls it, the lock file's
// bytes go with the program.
std::optional<int> KeepLaunchIfAsked();
// True where the start of a program may run a host program in a Windows
// program's place (under Wine: an ELF file, a "#!" script), which gives
// nothing to wait on.
bool StartsHostPrograms();
// True under a Wine that cannot run 32-bit programs (a 64-bit Wine without
// its 32-bit part: no 32-bit system DLLs beside the 64-bit ones).
bool Lacks32BitPrograms();
#else
// POSIX needs no keeper of its own (it is a fork) and starts what it is given.
inline std::optional<int> KeepLaunchIfAsked() { return std::nullopt; }
inline bool StartsHostPrograms() { return false; }
inline bool Lacks32BitPrograms() { return false; }
#endif

#ifndef _WIN32
// The arguments of a command line as POSIX passes them: split at blanks
// outside double quotes, the quotes dropped; no shell is involved.
std::vector<std::string> SplitArguments(std::string_view arguments);
#endif

// The target the system's shell reads from a shortcut (".lnk"), as it is
// written, no variables expanded (the core reads the file's other fields
// itself); empty when it reads none (a web address, a special folder), and
// everywhere but on Windows.
std::string ReadShortcut(const std::filesystem::path& file);

// `text` with the environment's %variables% expanded as the system expands
// them (a name that is not set stays as it is).
std::string ExpandEnvironment(std::string_view text);

// Bytes in the system's ANSI code page, as UTF-8 (on POSIX: code page 932).
std::string AnsiToUtf8(std::string_view bytes);

// The command interpreter that runs batch files (%ComSpec%); nullopt where
// batch files are no concern of the system (POSIX).
std::optional<std::filesystem::path> CommandInterpreter();

}  // namespace WinDLL
