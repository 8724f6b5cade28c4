#include "frmAbout.h"

#include <commctrl.h>

#include <string>

#include "ControlIds.h"
#include "WindowLayout.h"

namespace {

constexpr const wchar_t* kAuthor = L"作った人：Pindrel";

// One line each; the lines between paragraphs hold a single blank.
constexpr const wchar_t* kUsageLines[] = {
    L"１．リプレイフォルダにしたいフォルダの名前の前に”＠”[全角]をつけて、",
    L"東方フォルダの中に入れます。",
    L" ",
    L"２．起動ファイル名に実行ファイルの名前を入力し（th08tr.exeの様に）フォ",
    L"ルダ一覧が表示されるので、切り替えたいフォルダを選んでゲーム起動ボタンを押してください",
    L" ",
    L"その他の機能．",
    L"ファイルリストで右クリックをすることで、ユーザーデータ<->標準データ",
    L"の相互変換が可能です。",
    L" ",
    L"永夜抄に限り、リプレイデータの詳細な情報が表示されます。",
    L" ",
    L"レジストリなどは弄ってないので、実行ファイルとkel.cfgファイルを消すこと",
    L"で完全にアンインストできます。",
    L" ",
    L"コマンドラインからパラメータとして対象のリプレイフォルダ名を付け加える",
    L"ことでGUI無しに切り替えて起動することも可能です。",
    L"パラメータ等のデフォな説明は割愛",
    L" ",
    L"例) C:\\game\\th8\\kel.exe ＠慧音タソ",
};

// What the program does, drawn in full-width forms only: they come from the
// Japanese font and keep one width even where the message font is
// proportional or lacks them. Lines at the very top or bottom of the
// character cell (＿, ￣) are avoided, as some fonts clip them.
constexpr const wchar_t* kPictureLines[] = {
    L"～リプレイのお引っ越し～",
    L" ",
    L"＋－－－－－－－－＋",
    L"｜＠ＳＥＴ　　　　｜",
    L"｜ｒｐｙ　ｒｐｙ　｜",
    L"＋－－－－－－－－＋",
    L"　　↓入れる　↑戻す",
    L"＋－－－－－－－－＋",
    L"｜ｒｅｐｌａｙ　　｜",
    L"｜　ｔｈ０８　　　｜",
    L"＋－－－－－－－－＋",
    L" ",
    L"（この絵は Pindrel developers がこのプログラムのために描いたものです）",
};

template <std::size_t N>
std::wstring Lines(const wchar_t* const (&lines)[N], bool lastEnds) {
    std::wstring text;
    for (std::size_t i = 0; i < N; ++i) {
        text += lines[i];
        if (i + 1 < N || lastEnds) text += L"\r\n";
    }
    return text;
}

const std::wstring kUsageText = Lines(kUsageLines, true);
const std::wstring kPictureText = Lines(kPictureLines, false);

constexpr DWORD kTextBox = WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL;
const ControlRow kControls[] = {
    {IDC_ABOUT_CMDOK, WC_BUTTONW, L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 7680, 4185, 1380, 345},
    {IDC_ABOUT_TEXT1, WC_EDITW, kUsageText.c_str(), kTextBox, WS_EX_CLIENTEDGE, 0, 0, 5655, 3975},
    {IDC_ABOUT_TEXT2, WC_EDITW, kPictureText.c_str(), kTextBox, WS_EX_CLIENTEDGE, 5760, 0, 3495,
     3975},
    // Should the credit come out wider than designed (a larger message font),
    // it grows to the left, keeping its gap to OK.
    {IDC_ABOUT_LABEL1, WC_STATICW, kAuthor, SS_LEFTNOWORDWRAP | SS_NOPREFIX | WS_BORDER, 0, 5520,
     4200, 1845, 240, true, true},
};

// Owned and without WS_EX_APPWINDOW, so it stays out of the task bar.
const WindowDesign kDesign{.className = KEL_FRMABOUT_CLASS,
                           .caption = L"使い方",
                           .icon = nullptr,
                           .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
                           .exStyle = WS_EX_DLGMODALFRAME,
                           .clientWidth = 9345,
                           .clientHeight = 4590,
                           .controls = kControls};

}  // namespace

frmAbout::frmAbout() : BaseWindow(kDesign) {}

void frmAbout::ShowModal(HWND owner) {
    frmAbout about;
    about.owner_ = owner;
    // Created over the owner, so it is laid out for the owner's monitor.
    RECT ownerRect{};
    GetWindowRect(owner, &ownerRect);
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    if (!about.Create(instance, owner, ownerRect)) return;
    about.RunUntilClosed();
}

void frmAbout::RunUntilClosed() {
    EnableWindow(owner_, FALSE);
    ShowWindow(hwnd_, SW_SHOW);
    SetFocus(Control(IDC_ABOUT_CMDOK));

    MSG msg;
    while (!closed_) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // for the main loop
            break;
        }
        if (got < 0) break;
        // Enter and Esc close the window from any of its controls, also from
        // the multi-line boxes, which would otherwise take Enter as a new line.
        if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) &&
            (msg.hwnd == hwnd_ || IsChild(hwnd_, msg.hwnd))) {
            closed_ = true;
            break;
        }
        if (IsDialogMessageW(hwnd_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    // The owner is enabled first, so that it becomes the active window again.
    EnableWindow(owner_, TRUE);
    if (hwnd_) DestroyWindow(hwnd_);
}

LRESULT frmAbout::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) closed_ = true;
            return 0;
        case WM_CLOSE:
            closed_ = true;
            return 0;
        case DM_GETDEFID:
            return MAKELRESULT(IDC_ABOUT_CMDOK, DC_HASDEFID);
    }
    return DefWindowProcW(hwnd_, msg, wParam, lParam);
}
