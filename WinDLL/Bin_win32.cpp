// The Recycle Bin through the shell's IFileOperation. The shell deletes for
// good what its bin cannot take (a file too large, a volume without a bin)
// unless told otherwise, so the progress sink refuses every delete that is
// not a recycle, and only an item the shell says it made in the bin counts.
#include <windows.h>
// needs the types of windows.h above
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <ctime>
#include <optional>
#include <string>

#include "WinDLL.h"
#include "internal_trash.h"
#include "internal_win32.h"

namespace WinDLL {

namespace {

// Says yes to everything but a delete that would not go into the bin, and
// notes what became of the one item.
class BinSink final : public IFileOperationProgressSink {
public:
    bool wouldDestroy = false;  // the shell was about to delete it for good
    bool recycled = false;      // it named the item it made in the bin
    HRESULT deleteResult = S_OK;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IFileOperationProgressSink)) {
            *object = static_cast<IFileOperationProgressSink*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack of MoveToBin, which outlasts the operation.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT,
                                             IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
        if (flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) return S_OK;
        wouldDestroy = true;
        return E_ABORT;  // cancels this delete and every one after it
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT result,
                                             IShellItem* inBin) override {
        deleteResult = result;
        if (SUCCEEDED(result) && inBin) recycled = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT,
                                          IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }
};

// COM for this thread while it lives; a thread that has it in another mode
// keeps it.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT result_;
};

template <typename T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p) p->Release();
    }
};

FileFailure FailureOfResult(HRESULT result) {
    if (HRESULT_FACILITY(result) == FACILITY_WIN32)
        return FailureOf(std::error_code(HRESULT_CODE(result), std::system_category()));
    return FileFailure::Other;
}

// Wine's own paths of the host, through its exports (kernel32).
std::optional<std::string> HostPathOf(const std::wstring& path) {
    using ToHost = char*(CDECL*)(LPCWSTR);
    const auto toHost = reinterpret_cast<ToHost>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* host = toHost ? toHost(path.c_str()) : nullptr;
    if (!host) return std::nullopt;
    std::string text(host);
    HeapFree(GetProcessHeap(), 0, host);
    return text;
}

std::optional<std::filesystem::path> WindowsPathOfHost(const std::string& host) {
    using FromHost = WCHAR*(CDECL*)(LPCSTR);
    const auto fromHost = reinterpret_cast<FromHost>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    WCHAR* path = fromHost ? fromHost(host.c_str()) : nullptr;
    if (!path) return std::nullopt;
    std::filesystem::path text(path);
    HeapFree(GetProcessHeap(), 0, path);
    return text;
}

// The host user's freedesktop trash, as a Windows path: $XDG_DATA_HOME/Trash,
// else ~/.local/share/Trash (Wine names the home in WINEHOMEDIR).
std::optional<std::filesystem::path> HostTrash() {
    if (auto data = EnvironmentVariable("XDG_DATA_HOME"); data && data->starts_with('/')) {
        auto folder = WindowsPathOfHost(*data + "/Trash");
        if (folder) return folder;
    }
    auto home = EnvironmentVariable("WINEHOMEDIR");
    if (!home) return std::nullopt;
    std::string text = *home;
    if (text.starts_with("\\??\\")) text = text.substr(4);
    if (text.empty()) return std::nullopt;
    return Utf8Path(text) / ".local" / "share" / "Trash";
}

// Under Wine the shell recycles nothing, while Wine's Recycle Bin is the
// host's trash: the file is renamed into it, never copied (a rename does not
// cross volumes), once its info file is written.
BinResult MoveToHostTrash(const std::filesystem::path& path) {
    BinResult result;
    const auto host = HostPathOf(ShellPath(path).native());
    const auto trash = HostTrash();
    std::error_code ec;
    if (!host || !trash || (std::filesystem::create_directories(*trash / "files", ec), ec) ||
        (std::filesystem::create_directories(*trash / "info", ec), ec)) {
        result.noBin = true;
        return result;
    }
    const std::string info = TrashInfo(*host, std::time(nullptr));
    const std::wstring base = path.filename().native();
    for (int n = 1; n < kTrashNameTries; ++n) {
        const std::wstring name = n == 1 ? base : base + L"." + std::to_wstring(n);
        const std::filesystem::path infoFile = *trash / "info" / (name + L".trashinfo");
        {
            ScopedHandle out(CreateFileW(infoFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!out) {
                if (GetLastError() == ERROR_FILE_EXISTS) continue;
                result.noBin = true;
                return result;
            }
            DWORD written = 0;
            if (!WriteFile(out.get(), info.data(), static_cast<DWORD>(info.size()), &written,
                           nullptr) ||
                written != info.size() || !FlushFileBuffers(out.get())) {
                result.cause = FailureOf(
                    std::error_code(static_cast<int>(GetLastError()), std::system_category()));
                out.reset();
                DeleteFileW(infoFile.c_str());
                return result;
            }
        }
        const std::filesystem::path target = *trash / "files" / name;
        if (MoveFileExW(path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
            result.inBin = true;
            return result;
        }
        const DWORD error = GetLastError();
        DeleteFileW(infoFile.c_str());
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
        if (error == ERROR_NOT_SAME_DEVICE)
            result.noBin = true;
        else
            result.cause =
                FailureOf(std::error_code(static_cast<int>(error), std::system_category()));
        return result;
    }
    result.cause = FileFailure::Other;
    return result;
}

}  // namespace

std::filesystem::path ShellPath(const std::filesystem::path& path) {
    const std::wstring& text = path.native();
    if (text.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + text.substr(8);
    if (text.starts_with(L"\\\\?\\")) return text.substr(4);
    return path;
}

namespace {

BinResult MoveIntoBin(const std::filesystem::path& path) {
    BinResult result;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        result.cause =
            FailureOf(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
        return result;
    }
    if (UnderWine()) return MoveToHostTrash(path);
    ComScope com;
    ComPtr<IFileOperation> operation;
    ComPtr<IShellItem> item;
    const std::wstring plain = ShellPath(path).native();
    if (FAILED(CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_IFileOperation,
                                reinterpret_cast<void**>(&operation.p))) ||
        FAILED(SHCreateItemFromParsingName(plain.c_str(), nullptr, IID_IShellItem,
                                           reinterpret_cast<void**>(&item.p)))) {
        result.noBin = true;
        return result;
    }
    BinSink sink;
    DWORD cookie = 0;
    const HRESULT set = operation.p->SetOperationFlags(
        FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT | FOF_NOCONFIRMMKDIR |
        FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE);
    if (FAILED(set) || FAILED(operation.p->Advise(&sink, &cookie)) ||
        FAILED(operation.p->DeleteItem(item.p, nullptr))) {
        result.noBin = true;
        return result;
    }
    const HRESULT performed = operation.p->PerformOperations();
    operation.p->Unadvise(cookie);
    if (sink.recycled && SUCCEEDED(performed)) {
        result.inBin = true;
        return result;
    }
    // Whatever the shell says, a path still there was not moved.
    if (sink.wouldDestroy || performed == E_NOTIMPL)
        result.noBin = true;
    else
        result.cause = FailureOfResult(FAILED(sink.deleteResult) ? sink.deleteResult : performed);
    return result;
}

}  // namespace

BinResult MoveToBin(const std::filesystem::path& path) { return WithCause(MoveIntoBin(path)); }

}  // namespace WinDLL
