// Win32: starting the game and waiting for its job, the keeper of a
// launch's lock, the stop signals (none), shortcuts and the command
// interpreter.
#include <windows.h>
// needs the types of windows.h above
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "ScopedWin.h"
#include "WinDLL.h"
#include "internal_win32.h"

namespace WinDLL {
namespace {

// The "\\?\" form is for file access; a program and a folder that fit are
// passed to a new process by their ordinary paths, which is what it sees.
std::wstring ShortForm(const std::filesystem::path& path) {
    std::wstring text = path.wstring();
    if (text.starts_with(LR"(\\?\)") && text.size() - 4 < MAX_PATH &&
        !text.starts_with(LR"(\\?\UNC\)"))
        text = text.substr(4);
    return text;
}

// Codes the headers give only for newer Windows versions than the one built for.
constexpr DWORD kErrorVirusInfected = 225;
constexpr DWORD kErrorVirusDeleted = 226;
constexpr DWORD kErrorElevationRequired = 740;

StartResult StartFailed(DWORD code) {
    StartResult result{StartError::Other, code};
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY:  // the working folder
            result.error = StartError::NotFound;
            break;
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
        case ERROR_INVALID_EXE_SIGNATURE:
        case ERROR_BAD_FORMAT:
        case ERROR_EXE_MARKED_INVALID:
            result.error = StartError::NotAProgram;
            break;
        case kErrorElevationRequired:
            result.error = StartError::NeedsElevation;
            break;
        case ERROR_ACCESS_DENIED:
        case kErrorVirusInfected:
        case kErrorVirusDeleted:
            result.error = StartError::AccessDenied;
            break;
    }
    return result;
}

// Dispatches the thread's messages; a quit asked for is remembered for later.
void DispatchMessages(std::optional<WPARAM>& quit) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = msg.wParam;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The processes of the job that are the game's: all but its keeper. The
// keeper is looked at after the count, so one that ended meanwhile is
// still counted and the wait goes on one more round rather than end early.
DWORD GameProcessCount(HANDLE job, HANDLE keeper) {
    DWORD count = JobProcessCount(job);
    if (keeper && count > 0 && WaitForSingleObject(keeper, 0) == WAIT_TIMEOUT) --count;
    return count;
}

// Waits until the game's first process and, when it is in `job`, every
// process of the job but `keeper` have ended, dispatching the thread's
// messages meanwhile. The job is looked at every 50 ms, or sooner when
// messages come: a completion port would tell at once, but a job taken over
// from an earlier launch cannot be given one again. False when nothing
// could tell the end: the handle cannot be waited on (under Wine, a host
// program started in the game's place) and there is no job.
bool WaitForGame(HANDLE process, HANDLE job, HANDLE keeper) {
    std::optional<WPARAM> quit;
    DWORD waited = 0;
    while ((waited = MsgWaitForMultipleObjectsEx(1, &process, INFINITE, QS_ALLINPUT,
                                                 MWMO_INPUTAVAILABLE)) == WAIT_OBJECT_0 + 1)
        DispatchMessages(quit);
    while (job && GameProcessCount(job, keeper) > 0) {
        MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        DispatchMessages(quit);
    }
    // The quit is the caller's to see, after the wait.
    if (quit) PostQuitMessage(static_cast<int>(*quit));
    return waited == WAIT_OBJECT_0 || job;
}

// How a program that was waited for ended: a failure status soon after its
// start (a missing DLL, a program its system cannot run) is no game that
// ran, and is told.
StartResult EndOf(HANDLE process) {
    DWORD status = 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetExitCodeProcess(process, &status) ||
        !GetProcessTimes(process, &created, &exited, &kernel, &user))
        return {};
    auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    constexpr std::uint64_t kTicksPerSecondHere = 10'000'000;
    const bool soon = ticks(exited) - ticks(created) < kEndedAtOnceSeconds * kTicksPerSecondHere;
    // The severity bits of an NTSTATUS error; Ctrl-C is the player's end.
    constexpr DWORD kStatusControlCExit = 0xC000013A;
    const bool failure = (status & 0xC0000000u) == 0xC0000000u && status != kStatusControlCExit;
    if (soon && failure) return {StartError::EndedAtOnce, status};
    return {};
}

// The keeper's handles, passed in its environment: the job, the lock file,
// the event it sets once it holds its byte, and kel.
constexpr wchar_t kKeeperVariable[] = L"KEL_KEEPER";
constexpr std::size_t kKeeperHandles = 4;
// Set once the program's entry point has asked: it answers as a keeper.
bool canKeep = false;

ScopedHandle InheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return {};
    return ScopedHandle(copy);
}

std::wstring HandleText(HANDLE handle) {
    return Hex(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle)));
}

// The keeper of a launch's lock: this program again, hidden, in the game's
// job. The lock of a process goes with it; the keeper's lasts as long as the
// game's job, also after kel is killed, and every prefix and the native
// build see it. Started before the game, so that no moment of the game goes
// unguarded (and a kel killed while its game waits to be resumed is not
// left as a game that never runs and holds the lock for good).
class Keeper {
public:
    // Empty when it could not start or lock its byte: then the lock goes
    // with kel, as it would without one.
    static Keeper Start(HANDLE job, HANDLE file);
    Keeper() = default;
    Keeper(Keeper&&) = default;
    Keeper& operator=(Keeper&&) = delete;
    // One that has no game to keep ends with the start that failed.
    ~Keeper() {
        if (process_ && !keeping_) TerminateProcess(process_.get(), 0);
    }
    // The game is in the job: from now on the keeper ends with it.
    void Keep() { keeping_ = true; }
    // Once the game has ended: the keeper sees it within its next look, and
    // is gone (its handle on the lock file closed) before kel lets go.
    void WaitUntilEnded() const {
        constexpr DWORD kKeeperEndMs = 2000;
        if (process_ && keeping_) WaitForSingleObject(process_.get(), kKeeperEndMs);
    }
    HANDLE process() const { return process_.get(); }

private:
    explicit Keeper(ScopedHandle process) : process_(std::move(process)) {}
    ScopedHandle process_;
    bool keeping_ = false;
};

Keeper Keeper::Start(HANDLE job, HANDLE file) {
    if (!canKeep) return {};
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    ScopedHandle ready(CreateEventW(&inherited, TRUE, FALSE, nullptr));
    ScopedHandle jobCopy = InheritableCopy(job), fileCopy = InheritableCopy(file);
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                    SYNCHRONIZE, TRUE, 0);
    ScopedHandle kel(self);
    if (!ready || !jobCopy || !fileCopy || !kel) return {};
    std::wstring program(32768, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
    std::wstring commandLine = L"\"" + program + L"\"";
    HANDLE inheritedHandles[kKeeperHandles] = {jobCopy.get(), fileCopy.get(), ready.get(),
                                               kel.get()};
    std::wstring handles;
    for (HANDLE h : inheritedHandles) handles += (handles.empty() ? L"" : L",") + HandleText(h);
    // It inherits these and nothing else of kel's (not the pipe of a
    // terminal's output, which would stay open as long as the game runs).
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBuffer(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) return {};
    struct ListOwner {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListOwner() { DeleteProcThreadAttributeList(list); }
    } listOwner{list};
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inheritedHandles,
                                   sizeof inheritedHandles, nullptr, nullptr))
        return {};
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.lpAttributeList = list;
    PROCESS_INFORMATION info{};
    // kel's command line is the set's name and nothing else; the keeper is
    // told by its environment, which only it gets.
    SetEnvironmentVariableW(kKeeperVariable, handles.c_str());
    const bool started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                        nullptr, &startup.StartupInfo, &info);
    SetEnvironmentVariableW(kKeeperVariable, nullptr);
    if (!started) return {};
    Keeper keeper{ScopedHandle(info.hProcess)};
    ScopedHandle thread(info.hThread);
    if (!AssignProcessToJobObject(job, keeper.process())) return {};
    ResumeThread(thread.get());
    HANDLE waits[] = {ready.get(), keeper.process()};
    constexpr DWORD kKeeperStartMs = 10000;
    if (WaitForMultipleObjects(2, waits, FALSE, kKeeperStartMs) != WAIT_OBJECT_0) return {};
    return keeper;
}

HANDLE HandleOfText(std::wstring_view text) {
    std::uint64_t value = 0;
    for (wchar_t c : text) {
        const int digit = c >= L'0' && c <= L'9'   ? c - L'0'
                          : c >= L'a' && c <= L'f' ? c - L'a' + 10
                                                   : -1;
        if (digit < 0) return nullptr;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

}  // namespace

std::optional<int> KeepLaunchIfAsked() {
    std::wstring text(128, L'\0');
    const DWORD n =
        GetEnvironmentVariableW(kKeeperVariable, text.data(), static_cast<DWORD>(text.size()));
    if (n == 0) {
        canKeep = true;
        return std::nullopt;
    }
    // Asked, but not as Keeper::Start asks: this is no launch to run either.
    if (n >= text.size()) return 1;
    text.resize(n);
    ScopedHandle handles[kKeeperHandles];
    std::size_t from = 0;
    for (auto& handle : handles) {
        const std::size_t comma = std::min(text.find(L',', from), text.size());
        handle.reset(HandleOfText(std::wstring_view(text).substr(from, comma - from)));
        if (!handle) return 1;
        from = comma + 1;
    }
    auto& [job, file, ready, kel] = handles;
    // kel has just looked at the byte and holds the first: it comes free at
    // once, unless a keeper of a kel killed meanwhile still lets go.
    bool locked = false;
    for (int attempt = 0; attempt < 100 && !(locked = LockByte(file.get(), kKeeperByte)); ++attempt)
        Sleep(20);
    if (!locked) return 1;
    SetEvent(ready.get());
    ready.reset();
    // The game comes into the job once kel has seen this keeper ready; until
    // then, or until kel has gone without one, there is nothing to keep.
    while (JobProcessCount(job.get()) <= 1 && WaitForSingleObject(kel.get(), 10) == WAIT_TIMEOUT) {
    }
    // Until the game has ended: then the job holds this keeper alone. Looked
    // at often, as a launch that comes just after the game finds the lock
    // held as long as this keeper lasts.
    while (JobProcessCount(job.get()) > 1) Sleep(10);
    return 0;
}

bool StartsHostPrograms() { return UnderWine(); }

bool Lacks32BitPrograms() {
    static const bool lacks = [] {
        if (!UnderWine()) return false;
        wchar_t folder[MAX_PATH] = {};
        const UINT n = GetSystemWow64DirectoryW(folder, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return false;  // a 32-bit kel: it runs them
        const std::wstring kernel = std::wstring(folder, n) + L"\\kernel32.dll";
        return GetFileAttributesW(kernel.c_str()) == INVALID_FILE_ATTRIBUTES;
    }();
    return lacks;
}

StartResult StartAndWait(const std::filesystem::path& program,
                         const std::filesystem::path& workingFolder, const LaunchLock& lock,
                         std::string_view arguments) {
    std::wstring application = ShortForm(program);
    std::wstring commandLine = L"\"" + application + L"\"";
    if (!arguments.empty()) commandLine += L" " + ToWide(arguments);
    std::wstring folder = workingFolder.empty() ? std::wstring() : ShortForm(workingFolder);

    // A job tells when the game and everything it started have ended, so a
    // loader that exits at once does not end the wait. A held launch lock
    // has its job already.
    const bool held = lock.state == LockState::Held;
    ScopedHandle ownJob;
    if (!held) ownJob.reset(CreateJobObjectW(nullptr, nullptr));
    HANDLE job = held ? AsHandle(lock.handle) : ownJob.get();
    Keeper keeper = held && job ? Keeper::Start(job, AsHandle(lock.fileHandle)) : Keeper();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION info{};
    DWORD flags = job ? CREATE_SUSPENDED : 0;
    // A program that was just written (a patcher's fresh copy, a scanner
    // still reading it) can fail to start for a moment, and so does one
    // under a loaded Wine; a few more tries tell that from a program that
    // cannot run. What cannot change by waiting is told at once.
    for (int attempt = 0;; ++attempt) {
        if (CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags,
                           nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info))
            break;
        StartResult failed = StartFailed(GetLastError());
        const DWORD attributes = GetFileAttributesW(application.c_str());
        const bool isFile =
            attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        // "Not found" names the program; the true cause may be another.
        if (failed.error == StartError::NotFound || failed.error == StartError::Other) {
            if (application.size() >= MAX_PATH || folder.size() >= MAX_PATH)
                failed.error = StartError::PathTooLong;
            else if (isFile && !folder.empty() &&
                     GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
                failed.error = StartError::WorkingFolderMissing;
        }
        if (attempt >= 4 || !isFile || failed.error == StartError::NotAProgram ||
            failed.error == StartError::NeedsElevation || failed.error == StartError::PathTooLong ||
            failed.error == StartError::WorkingFolderMissing)
            return failed;
        Sleep(200);
    }
    ScopedHandle process(info.hProcess);
    ScopedHandle thread(info.hThread);
    // Wine starts a host program in a Windows program's place and gives no
    // handle: nothing tells when it ends.
    if (!process) return {StartError::NotWaited, 0};

    bool inJob = job && AssignProcessToJobObject(job, process.get());
    if (inJob && held) {
        // Windows frees an object's name with its last handle, even while
        // processes run in the job; one handle in the game keeps the name
        // taken after kel has gone.
        HANDLE inGame = nullptr;
        DuplicateHandle(GetCurrentProcess(), job, process.get(), &inGame, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        keeper.Keep();
    }
    if (flags & CREATE_SUSPENDED) ResumeThread(thread.get());
    if (!WaitForGame(process.get(), inJob ? job : nullptr, inJob ? keeper.process() : nullptr))
        return {StartError::NotWaited, 0};
    keeper.WaitUntilEnded();
    return EndOf(process.get());
}

// Windows sends a GUI program none of these signals: nothing to defer.
DeferredSignals::DeferredSignals(std::string line) : line_(std::move(line)) {}
DeferredSignals::~DeferredSignals() = default;
int DeferredSignals::Received() const { return 0; }

std::string ReadShortcut(const std::filesystem::path& file) {
    // The shell's own reader, in an apartment of this thread for the call.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::string target;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* persist = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
            std::wstring name = ShortForm(file);
            std::vector<wchar_t> text(32768, L'\0');
            if (SUCCEEDED(persist->Load(name.c_str(), STGM_READ))) {
                // Wine's reader takes no path from an ID list alone; the
                // shell's call for the list itself does.
                PIDLIST_ABSOLUTE list = nullptr;
                if (link->GetPath(text.data(), static_cast<int>(text.size()), nullptr,
                                  SLGP_RAWPATH) == S_OK &&
                    text[0]) {
                    target = ToUtf8(text.data());
                } else if (link->GetIDList(&list) == S_OK && list) {
                    text[0] = L'\0';
                    if (SHGetPathFromIDListW(list, text.data())) target = ToUtf8(text.data());
                    CoTaskMemFree(list);
                }
            }
            persist->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return target;
}

std::string ExpandEnvironment(std::string_view text) {
    const std::wstring wide = ToWide(text);
    std::vector<wchar_t> expanded(32768, L'\0');
    const DWORD n = ExpandEnvironmentStringsW(wide.c_str(), expanded.data(),
                                              static_cast<DWORD>(expanded.size()));
    return n > 0 && n <= expanded.size() ? ToUtf8(expanded.data()) : std::string(text);
}

std::optional<std::filesystem::path> CommandInterpreter() {
    std::wstring text(32768, L'\0');
    DWORD n = GetEnvironmentVariableW(L"ComSpec", text.data(), static_cast<DWORD>(text.size()));
    if (n > 0 && n < text.size()) return std::filesystem::path(text.substr(0, n));
    n = GetSystemDirectoryW(text.data(), static_cast<UINT>(text.size()));
    if (n > 0 && n < text.size()) return std::filesystem::path(text.substr(0, n)) / L"cmd.exe";
    return std::filesystem::path(L"cmd.exe");
}

}  // namespace WinDLL
