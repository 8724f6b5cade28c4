// Control identifiers of the two windows. The window tests find the controls
// by these numbers too.
#pragma once

// Form1
#define IDC_FL1 1001       // list view of the replay sets
#define IDC_FILE1 1002     // list box of the *.rpy files
#define IDC_TEXT3 1003     // details, piece 0
#define IDC_TEXT4 1004     // details, piece 1
#define IDC_LABEL1 1005    // "ヘルプ↓ヘルプ"
#define IDC_IMAGE1 1006    // picture that opens the usage window
#define IDC_CHECK1 1007    // "一緒に終了する"
#define IDC_LABEL2 1008    // "起動ファイル"
#define IDC_TEXT2 1009     // launcher name
#define IDC_LABEL3 1010    // "Usr用文字列"
#define IDC_TEXT1 1011     // user tag
#define IDC_COMMAND1 1012  // "WM起動"
#define IDC_COMMAND3 1013  // "FS起動"

// Menu items of the popup "Others"
#define IDM_NDATA 2001  // "標準データに切り替え"
#define IDM_CUSER 2002  // "ユーザーデータに切り替え"

// Commands beside the designed ones. Each feature keeps to its own range so
// that the controls and commands of one never take another's numbers.
#define IDM_REPLAY_BROWSER 2100  // opens the replay browser (Ctrl+B, set-list menu)
// 2101-2199: the replay browser's controls and commands
#define IDC_BROWSER_FILTERLABEL 2101  // "絞り込み"
#define IDC_BROWSER_FILTER 2102       // filter text
#define IDC_BROWSER_SCOPE 2103        // every set / only the chosen set
#define IDC_BROWSER_COUNT 2104        // how many replays are shown
#define IDC_BROWSER_LIST 2105         // list view of the replays
#define IDC_BROWSER_INFO 2106         // the selected replay's whole info text
// 2200-2299: the set list's menu and its name prompt
#define IDM_SET_NEW 2201     // "新しいフォルダ…"
#define IDM_SET_RENAME 2202  // "名前の変更…"
#define IDM_SET_OPEN 2203    // "フォルダを開く"
#define IDM_SET_DELETE 2204  // "削除…"
#define IDC_PROMPT_LABEL 2210
#define IDC_PROMPT_EDIT 2211  // the name; OK and Cancel are IDOK and IDCANCEL
// 2300-2399: the file list's menu items below the renaming ones
#define IDM_FILE_DELETE 2301  // "削除…"
#define IDM_FILE_OPEN 2302    // "フォルダを開く"
// The sets of "Copy to set" and "Move to set": the popup returns them
// itself and never sends them as commands, so they take numbers outside
// every range; the n-th set of the list (from 0) is the item base + n.
#define IDM_FILE_COPY_TO_SET 0x6000
#define IDM_FILE_MOVE_TO_SET 0x7000
// 2400-2499: dropping files and watching a replay

// frmAbout
#define IDC_ABOUT_TEXT1 3001
#define IDC_ABOUT_TEXT2 3002
#define IDC_ABOUT_CMDOK IDOK
#define IDC_ABOUT_LABEL1 3004

// Window classes
#define KEL_FORM1_CLASS L"PindrelForm1"
#define KEL_FRMABOUT_CLASS L"PindrelFrmAbout"
#define KEL_BROWSER_CLASS L"PindrelReplayBrowser"
#define KEL_PROMPT_CLASS L"PindrelNamePrompt"
