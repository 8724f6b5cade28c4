// The Recycle Bin through the shell's IFileOperation. The shell deletes for
// good what its bin cannot take (a file too large, a volume without a bin)
// unless told otherwise, so the progress sink refuses every delete that is
// not a recycle, and only an item the shell says it made in the bin counts.
#include <windows.h>
// needs the types of windows.h above
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "WinDLL.h"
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

}  // namespace

BinResult MoveToBin(const std::filesystem::path& path) {
    BinResult result;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        result.cause =
            FailureOf(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
        return result;
    }
    ComScope com;
    ComPtr<IFileOperation> operation;
    ComPtr<IShellItem> item;
    // The shell takes plain paths only: no "\\?\" form.
    std::wstring plain = path.native();
    if (plain.starts_with(L"\\\\?\\UNC\\"))
        plain = L"\\\\" + plain.substr(8);
    else if (plain.starts_with(L"\\\\?\\"))
        plain = plain.substr(4);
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
    if (result.cause == FileFailure::None && !result.noBin) result.cause = FileFailure::Other;
    return result;
}

}  // namespace WinDLL
