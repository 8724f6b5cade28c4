// Every text the program shows, in each of its three languages: the windows'
// captions, the list heading, labels, buttons, the check box and the menu,
// the usage window's lines, every message (boxes in the window and in
// command-line mode, lines of the native build). Japanese is the program's
// own; English and Simplified Chinese say the same in the same voice.
// A new text is one enumerator and one row holding its three texts: a row
// out of order, missing or short of a language does not compile.
// What is data stays untranslated: set and replay names, a replay's text,
// kel.cfg, and the "＠退避" prefix by which rescue sets are known.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

enum class Language { Japanese, English, Chinese };  // Chinese: Simplified

// The languages, in the order of Language and of every row's texts: the one
// list the pick, the tests, the build's test loops (CMakeLists.txt reads the
// lines below) and scripts/deps.sh (the locales it generates) take them from.
// A system language whose code is none of these gets the fallback.
struct LanguageInfo {
    Language id;
    const char* code;              // of the system's language name: "ja" in "ja_JP.UTF-8"
    const char* testLocale;        // the locale the window tests run kel.exe in
    const char* screenshotFolder;  // of the window tests' screenshots ("": the top one)
    const char* name;
};
inline constexpr LanguageInfo kLanguageList[] = {
    // id, code, test locale, screenshot folder, name
    {Language::Japanese, "ja", "ja_JP.UTF-8", "", "Japanese"},
    {Language::English, "en", "en_US.UTF-8", "en", "English"},
    {Language::Chinese, "zh", "zh_CN.UTF-8", "zh", "Chinese"},
};
inline constexpr std::size_t kLanguages = std::size(kLanguageList);
inline constexpr Language kFallbackLanguage = Language::English;

constexpr const LanguageInfo& InfoOf(Language language) {
    return kLanguageList[static_cast<std::size_t>(language)];
}

using Translations = std::array<const char*, kLanguages>;  // indexed by Language

namespace texts_detail {
consteval bool ListInOrder() {
    for (std::size_t i = 0; i < kLanguages; ++i)
        if (static_cast<std::size_t>(kLanguageList[i].id) != i) return false;
    return true;
}
}  // namespace texts_detail
static_assert(texts_detail::ListInOrder(), "kLanguageList lists the languages in their order");

// ---- Window texts ----

enum class TextId {
    Form1Caption,
    FL1Heading,
    Label1,
    Check1,
    Label2,
    Label3,
    Command1,
    Command3,
    OthersMenu,
    NDataItem,
    CUserItem,
    AboutCaption,
    AboutOK,
    AboutAuthor,
    UsageText,    // the lines of the usage window, each ending in CR LF
    PictureText,  // the usage window's text picture and its credit
    MessageTitle,
    NoMainWindow,   // the native build, started without a set name
    FinishesFirst,  // the native build, asked to stop while a launch runs
    // The replay browser
    BrowserCaption,
    BrowserFilterLabel,
    BrowserScopeAll,
    BrowserScopeChosen,
    BrowserCount,  // %1 replays shown of %2
    BrowserColumnSet,
    BrowserColumnFile,
    BrowserColumnPlayer,
    BrowserColumnDate,
    BrowserColumnCharacter,
    BrowserColumnDifficulty,
    BrowserColumnStage,
    BrowserColumnScore,
    BrowserColumnMisses,
    BrowserColumnBombs,
    BrowserColumnSlowdown,
    // The set list's menu, its name prompt, and the file list's items below
    // the renaming ones.
    SetMenuNew,
    SetMenuRename,
    SetMenuOpen,
    SetMenuDelete,
    SetMenuBrowser,
    FileMenuCopyTo,
    FileMenuMoveTo,
    FileMenuDelete,
    FileMenuOpen,
    FileMenuNoOtherSet,  // the one, disabled, item of an empty set sub-menu
    PromptNewCaption,
    PromptRenameCaption,
    PromptLabel,
    PromptOK,
    PromptCancel,
    Count
};

struct TextRow {
    TextId id;
    Translations text;
};

// The usage lines follow one another; a line between paragraphs holds a
// single blank. The picture of what the program does is drawn in full-width
// forms only: they come from a CJK font and keep one width even where the
// message font is proportional or lacks them. Lines at the very top or bottom
// of the character cell (＿, ￣) are avoided, as some fonts clip them.
inline constexpr TextRow kTexts[] = {
    {TextId::Form1Caption, {"Pindrel", "Pindrel", "Pindrel"}},
    {TextId::FL1Heading, {"リプレイフォルダ", "Replay sets", "录像文件夹"}},
    {TextId::Label1, {"ヘルプ↓ヘルプ", "Help ↓", "帮助 ↓"}},
    {TextId::Check1, {"一緒に終了する", "Exit with game", "随游戏一起退出"}},
    {TextId::Label2, {"起動ファイル", "Launcher", "启动文件"}},
    {TextId::Label3, {"Usr用文字列", "User tag", "用户标记"}},
    {TextId::Command1, {"WM起動", "Windowed", "窗口启动"}},
    {TextId::Command3, {"FS起動", "Full screen", "全屏启动"}},
    {TextId::OthersMenu, {"色々", "More", "其他"}},
    {TextId::NDataItem, {"標準データに切り替え", "Rename to standard name", "切换为标准名"}},
    {TextId::CUserItem,
     {"ユーザーデータに切り替え", "Rename to user-data name", "切换为用户数据名"}},
    {TextId::AboutCaption, {"使い方", "How to use", "使用方法"}},
    {TextId::AboutOK, {"OK", "OK", "确定"}},
    {TextId::AboutAuthor, {"作った人：Pindrel", "Made by: Pindrel", "作者：Pindrel"}},
    {TextId::UsageText,
     {"１．リプレイフォルダにしたいフォルダの名前の前に”＠”[全角]をつけて、\r\n"
      "東方フォルダの中に入れます。\r\n"
      " \r\n"
      "２．起動ファイル名に実行ファイルの名前を入力し（th08tr.exeの様に）フォ\r\n"
      "ルダ一覧が表示されるので、切り替えたいフォルダを選んでゲーム起動ボタンを押してください\r\n"
      " \r\n"
      "その他の機能．\r\n"
      "ファイルリストで右クリックをすることで、ユーザーデータ<->標準データ\r\n"
      "の相互変換が可能です。\r\n"
      " \r\n"
      "永夜抄に限り、リプレイデータの詳細な情報が表示されます。\r\n"
      " \r\n"
      "レジストリなどは弄ってないので、実行ファイルとkel.cfgファイルを消すこと\r\n"
      "で完全にアンインストできます。\r\n"
      " \r\n"
      "コマンドラインからパラメータとして対象のリプレイフォルダ名を付け加える\r\n"
      "ことでGUI無しに切り替えて起動することも可能です。\r\n"
      "パラメータ等のデフォな説明は割愛\r\n"
      " \r\n"
      "例) C:\\game\\th8\\kel.exe ＠慧音タソ\r\n",

      "1. Put a \"＠\" [full-width] in front of the name\r\n"
      "of a folder you want as a replay set, and put it\r\n"
      "in the game folder.\r\n"
      " \r\n"
      "2. Type the game's file name into Launcher (like\r\n"
      "th08.exe). The sets are listed: pick the one to\r\n"
      "switch to and press Windowed or Full screen.\r\n"
      " \r\n"
      "Other features:\r\n"
      "Right-click the file list to rename a replay\r\n"
      "between user-data name <-> standard name.\r\n"
      " \r\n"
      "For 永夜抄 (Imperishable Night) only, a replay's\r\n"
      "details are shown.\r\n"
      " \r\n"
      "Nothing is written to the registry: deleting\r\n"
      "the program and kel.cfg uninstalls it completely.\r\n"
      " \r\n"
      "Give a set's folder name as a parameter on the\r\n"
      "command line to switch and start the game\r\n"
      "without the window.\r\n"
      "The finer points of parameters are skipped.\r\n"
      " \r\n"
      "e.g. C:\\game\\th8\\kel.exe ＠慧音タソ\r\n",

      "１．在想用作录像文件夹的文件夹名字前加上“＠”[全角]，\r\n"
      "放进游戏文件夹里。\r\n"
      " \r\n"
      "２．在启动文件里填上游戏程序的名字（比如th08.exe），\r\n"
      "会列出文件夹，选好要切换的文件夹，\r\n"
      "再按“窗口启动”或“全屏启动”就行\r\n"
      " \r\n"
      "其他功能：\r\n"
      "在文件列表里点右键，可以在用户数据名<->标准名\r\n"
      "之间相互切换。\r\n"
      " \r\n"
      "仅限永夜抄，会显示录像的详细信息。\r\n"
      " \r\n"
      "不写注册表，删掉程序本体和kel.cfg文件\r\n"
      "就能完全卸载。\r\n"
      " \r\n"
      "在命令行里把目标录像文件夹的名字作为参数加上，\r\n"
      "就能不开窗口直接切换并启动。\r\n"
      "参数之类的基本说明就省略了\r\n"
      " \r\n"
      "例) C:\\game\\th8\\kel.exe ＠慧音タソ\r\n"}},
    {TextId::PictureText,
     {"～リプレイのお引っ越し～\r\n"
      " \r\n"
      "＋－－－－－－－－＋\r\n"
      "｜＠ＳＥＴ　　　　｜\r\n"
      "｜ｒｐｙ　ｒｐｙ　｜\r\n"
      "＋－－－－－－－－＋\r\n"
      "　　↓入れる　↑戻す\r\n"
      "＋－－－－－－－－＋\r\n"
      "｜ｒｅｐｌａｙ　　｜\r\n"
      "｜　ｔｈ０８　　　｜\r\n"
      "＋－－－－－－－－＋\r\n"
      " \r\n"
      "（この絵は Pindrel developers がこのプログラムのために描いたものです）",

      "～Replays move house～\r\n"
      " \r\n"
      "＋－－－－－－－－＋\r\n"
      "｜＠ＳＥＴ　　　　｜\r\n"
      "｜ｒｐｙ　ｒｐｙ　｜\r\n"
      "＋－－－－－－－－＋\r\n"
      "　　↓ｉｎ　　↑ｏｕｔ\r\n"
      "＋－－－－－－－－＋\r\n"
      "｜ｒｅｐｌａｙ　　｜\r\n"
      "｜　ｔｈ０８　　　｜\r\n"
      "＋－－－－－－－－＋\r\n"
      " \r\n"
      "(The Pindrel developers drew this picture for this program.)",

      "～录像搬家～\r\n"
      " \r\n"
      "＋－－－－－－－－＋\r\n"
      "｜＠ＳＥＴ　　　　｜\r\n"
      "｜ｒｐｙ　ｒｐｙ　｜\r\n"
      "＋－－－－－－－－＋\r\n"
      "　　↓放进去　↑取回\r\n"
      "＋－－－－－－－－＋\r\n"
      "｜ｒｅｐｌａｙ　　｜\r\n"
      "｜　ｔｈ０８　　　｜\r\n"
      "＋－－－－－－－－＋\r\n"
      " \r\n"
      "（这幅图是 Pindrel developers 为这个程序画的）"}},
    {TextId::MessageTitle, {"Err", "Err", "Err"}},
    {TextId::NoMainWindow,
     {"ウィンドウはWindows版にしかないよ。フォルダ名を付けて起動すると、切り替えてゲームを起動しま"
      "す",
      "the main window exists only on Windows; give a set name to switch and launch.",
      "窗口只有Windows版才有。加上文件夹名启动，就会切换并启动游戏"}},
    {TextId::FinishesFirst,
     {"ゲームが終わってリプレイをしまったら終了するよ",
      "kel stops once the game has ended and its replays are saved.",
      "等游戏结束、收好录像之后再退出"}},
    // The replay browser
    {TextId::BrowserCaption, {"リプレイブラウザ", "Replay browser", "录像浏览器"}},
    {TextId::BrowserFilterLabel, {"絞り込み", "Filter", "筛选"}},
    {TextId::BrowserScopeAll, {"全てのリプレイフォルダ", "Every set", "所有录像文件夹"}},
    {TextId::BrowserScopeChosen,
     {"選択中のリプレイフォルダ", "Only the chosen set", "仅选中的录像文件夹"}},
    {TextId::BrowserCount, {"%2件中%1件", "%1 of %2 replays", "共%2个录像，显示%1个"}},
    {TextId::BrowserColumnSet, {"フォルダ", "Set", "文件夹"}},
    {TextId::BrowserColumnFile, {"ファイル", "File", "文件"}},
    {TextId::BrowserColumnPlayer, {"プレイヤー名", "Player", "玩家"}},
    {TextId::BrowserColumnDate, {"プレイ時刻", "Date", "日期"}},
    {TextId::BrowserColumnCharacter, {"キャラ", "Character", "角色"}},
    {TextId::BrowserColumnDifficulty, {"難易度", "Difficulty", "难度"}},
    {TextId::BrowserColumnStage, {"ステージ／カード", "Stage or card", "关卡／符卡"}},
    {TextId::BrowserColumnScore, {"スコア", "Score", "分数"}},
    {TextId::BrowserColumnMisses, {"ミス", "Misses", "失误"}},
    {TextId::BrowserColumnBombs, {"ボム", "Bombs", "炸弹"}},
    {TextId::BrowserColumnSlowdown, {"処理落ち", "Slowdown", "掉帧率"}},
    // The set list's menu, its name prompt, and the file list's new items
    {TextId::SetMenuNew, {"新しいフォルダ…", "New set…", "新建文件夹…"}},
    {TextId::SetMenuRename, {"名前の変更…", "Rename set…", "重命名文件夹…"}},
    {TextId::SetMenuOpen, {"フォルダを開く", "Open folder", "打开文件夹"}},
    {TextId::SetMenuDelete, {"削除…", "Delete set…", "删除文件夹…"}},
    {TextId::SetMenuBrowser, {"リプレイブラウザ", "Replay browser", "录像浏览器"}},
    {TextId::FileMenuCopyTo, {"フォルダにコピー", "Copy to set", "复制到文件夹"}},
    {TextId::FileMenuMoveTo, {"フォルダに移動", "Move to set", "移动到文件夹"}},
    {TextId::FileMenuDelete, {"削除…", "Delete…", "删除…"}},
    {TextId::FileMenuOpen, {"フォルダを開く", "Open folder", "打开文件夹"}},
    {TextId::FileMenuNoOtherSet,
     {"（ほかのフォルダがないよ）", "(no other set)", "（没有其他文件夹）"}},
    {TextId::PromptNewCaption, {"新しいフォルダ", "New set", "新建文件夹"}},
    {TextId::PromptRenameCaption, {"フォルダの名前の変更", "Rename set", "重命名文件夹"}},
    {TextId::PromptLabel,
     {"フォルダの名前（＠は付けなくてもいいよ）：",
      "Name of the set (＠ is put in front when missing):", "文件夹的名字（不加＠也可以）："}},
    {TextId::PromptOK, {"OK", "OK", "确定"}},
    {TextId::PromptCancel, {"キャンセル", "Cancel", "取消"}},
};

// ---- Messages ----

enum class MessageKind { Information, Exclamation, Critical };

enum class MessageId {
    // The main window
    NoSets,
    NoLauncher,
    NoFileSelected,
    IsUserData,
    IsStandardData,
    RenameFailed,
    // A launch that did not run
    BadSetName,  // %1 the name as given
    AnotherLaunchRunning,
    ReplayFolderIsLink,
    SetIsReplayFolder,
    CannotSaveReplays,
    CannotSwitchIn,
    CannotWriteNote,
    NoLock,
    GameFolderNotWritable,
    CannotPlaceSet,         // the files and their causes follow
    CannotSaveReplayFiles,  // CannotSaveReplays, with the files listed after it
    // One file a launch could not place or save: %1 its name, %2 the cause.
    FailedFile,
    CauseDiskFull,
    CauseNameTooLong,
    CauseNoPermission,
    CauseInUse,
    CauseNotFound,
    CauseFolderInTheWay,
    CauseNotAFile,
    CauseOther,
    // A launch whose game did not start; %1 the launcher text as typed.
    StartNamesNothing,
    StartShortcutUnusable,
    StartNotAProgram,
    StartNeedsElevation,
    StartAccessDenied,
    StartHostProgram,  // under Wine: a program of the host, not started
    StartNotWaited,    // it started, but nothing told when it ended
    StartRefused,      // %2 the system's error code
    // Told before the game starts: %1 the name as given.
    NoSuchSet,
    // What a launch did with replays it could not leave where they were.
    // %1, %2, … stand for the values the text is filled with.
    Rescued,               // %1 the rescue set, %2 how many replays
    RescuedOnlyInReplay,   // %1 how many
    RescuedSetHadAnother,  // %1 how many
    NotSaved,              // %1 how many
    NotSavedMore,          // %1 how many names the box leaves out
    // More starts that failed, of a shortcut; %1 the launcher text as typed.
    StartShortcutUnreadable,
    StartShortcutTargetMissing,  // %3 the target
    StartShortcutFolderMissing,  // %3 the working folder
    StartShortcutChain,          // %3 the shortcut the second one leads to
    // More starts that failed: %1 the launcher text; %2 a status, %3 a folder.
    StartIsAFolder,
    StartNameEndsInPeriod,
    StartPathTooLong,
    StartWorkingFolderMissing,  // %3 the folder
    StartDllMissing,            // %2 the exit status
    StartNeeds32BitWine,
    StartEndedAtOnce,  // %2 the exit status
    StartBatchNameHasPercent,
    // What is dropped onto the launcher box, or typed there.
    DropSeveralFiles,  // %1 how many
    DropFolder,        // %1 the folder
    LauncherNotCp932,  // %1 the text
    // Under Wine in a locale that is not UTF-8: %1 the locale.
    WineLocaleNotUtf8,
    // Replays copied or moved into a set: %1 how many, %2 the set.
    SetCopied,
    SetMoved,
    SetAlreadyThere,   // %1 how many the set held already
    SetNamesChanged,   // the names follow, one SetNameChange a line
    SetNameChange,     // %1 the name it had, %2 the name it has in the set
    SetNotCopied,      // the files and their causes follow
    SetOriginalsKept,  // the same, of originals a move could not remove
    // Replays brought in from outside (dropped files, zip packs): what was
    // left out follows, one FailedFile a line, with these causes.
    ImportLeftOut,
    ImportNotAReplay,      // an entry of an archive
    ImportNotReplayOrZip,  // a dropped file
    ImportNotAZip,
    ImportDamaged,
    ImportZip64,
    ImportSplit,
    ImportTooLarge,
    ImportEmpty,
    ImportClimbsOut,
    ImportEncrypted,
    ImportUnknownMethod,
    ImportBadCrc,
    // Watching a replay file, and files dropped onto the window.
    ReplayNotFound,        // %1 the path as given
    NotAReplay,            // %1 the path as given
    RescuedWhileWatching,  // %1 how many, %2 the watched replay's name
    RescuedLeftByWatch,    // %1 how many
    DropOneReplayToWatch,  // dropped elsewhere, and not one replay
    LeftInOneOffSet,       // %1 the one-off set; the files and their causes follow
    // Sets made, renamed and deleted, replays deleted, folders opened.
    SetNameEmpty,
    SetNameNotAllowed,    // %1 the name
    SetNameTaken,         // %1 the name
    SetNotMade,           // %1 the set, %2 the cause
    SetNotRenamed,        // %1 the set, %2 the new name, %3 the cause
    ConfirmDeleteSet,     // %1 the set, %2 how many replays it holds
    SetDeleted,           // %1 the set, %2 how many replays it held
    SetNotDeleted,        // %1 the set, %2 the cause
    ConfirmDeleteReplay,  // %1 the replay, %2 the set
    ReplaysDeleted,       // %1 how many
    ReplaysNotDeleted,    // the files and their causes follow
    CauseNoRecycleBin,
    CauseRefused,     // the system refused, for no cause it named
    FolderNotOpened,  // %1 the folder
    Count
};

struct MessageRow {
    MessageId id;
    MessageKind kind;
    Translations text;
};

inline constexpr MessageRow kMessages[] = {
    {MessageId::NoSets,
     MessageKind::Information,
     {"まずフォルダを作ろう（例：＠慧音タソ）", "Make a set folder first (e.g. ＠慧音タソ)",
      "先建一个文件夹吧（例：＠慧音タソ）"}},
    {MessageId::NoLauncher,
     MessageKind::Information,
     {"起動ファイル名を指定して（例：th08tr.exe）",
      "Type the launcher's file name first (e.g. th08.exe)", "请指定启动文件名（例：th08.exe）"}},
    {MessageId::NoFileSelected,
     MessageKind::Critical,
     {"ファイルを選んでください", "Please pick a file", "请选择一个文件"}},
    {MessageId::IsUserData,
     MessageKind::Exclamation,
     {"これはユーザーデータです", "This replay has a user-data name already",
      "这个已经是用户数据名了"}},
    {MessageId::IsStandardData,
     MessageKind::Exclamation,
     {"これは標準のデータです", "This replay has its standard name already", "这个已经是标准名了"}},
    {MessageId::RenameFailed,
     MessageKind::Critical,
     {"同名のファイルがあるよん", "There's a file of that name already", "已经有同名的文件啦"}},

    {MessageId::BadSetName,
     MessageKind::Exclamation,
     {"「%1」はフォルダの名前じゃないので、何もしなかったよ。"
      "ゲームのフォルダの中にある、＠で始まるフォルダの名前を書いてね",
      "\"%1\" is not the name of a set, so nothing was done. Give the name of a folder "
      "in the game folder whose name begins with ＠.",
      "“%1”不是文件夹的名字，所以什么都没有做。请写游戏文件夹里以＠开头的文件夹的名字"}},
    {MessageId::AnotherLaunchRunning,
     MessageKind::Exclamation,
     {"ほかの起動がまだ終わってないよ（ゲームが動いてるかも）。ゲームを閉じてからもう一度どうぞ",
      "Another launch has not finished yet (the game may still be running). Close the game "
      "and try again.",
      "上一次启动还没有结束（游戏可能还在运行）。请关掉游戏后再试一次"}},
    {MessageId::ReplayFolderIsLink,
     MessageKind::Exclamation,
     {"replayフォルダがリンクになってるので、ゲームは起動しなかったよ。"
      "replayを普通のフォルダにしてね",
      "The replay folder is a link, so the game was not started. Please make replay a plain "
      "folder.",
      "replay文件夹是一个链接，所以没有启动游戏。请把replay改成普通的文件夹"}},
    {MessageId::SetIsReplayFolder,
     MessageKind::Exclamation,
     {"選んだフォルダがreplayフォルダそのもの（リンク）なので、ゲームは起動しなかったよ。"
      "普通のフォルダを選んでね",
      "The folder you picked is the replay folder itself (a link), so the game was not "
      "started. Please pick a plain folder.",
      "选中的文件夹就是replay文件夹本身（链接），所以没有启动游戏。请选一个普通的文件夹"}},
    {MessageId::CannotSaveReplays,
     MessageKind::Exclamation,
     {"replayにしかないリプレイをしまえなかったので、ゲームは起動しなかったよ。"
      "ディスクの空きを作るか、そのファイルを開いてるソフトを閉じてね",
      "Replays that are only in the replay folder could not be put away, so the game was not "
      "started. Free some disk space, or close the program that has those files open.",
      "只在 replay 文件夹里的录像没能收好，所以没有启动游戏。"
      "请腾出磁盘空间，或者关掉打开着这些文件的程序"}},
    {MessageId::CannotSwitchIn,
     MessageKind::Exclamation,
     {"replayフォルダを入れ替えられなかったので、ゲームは起動しなかったよ。"
      "replayのファイルを開いてるソフトを閉じるか、ディスクの空きを作ってね",
      "The replay folder could not be switched, so the game was not started. Close the "
      "program that has files of the replay folder open, or free some disk space.",
      "replay文件夹没能切换，所以没有启动游戏。"
      "请关掉打开着 replay 文件夹里文件的程序，或者腾出磁盘空间"}},
    {MessageId::CannotWriteNote,
     MessageKind::Exclamation,
     {"起動のメモを書き込めなかったので、ゲームは起動しなかったよ。"
      "ディスクの空きを作るか、フォルダに書き込めるか確かめてね",
      "The launch note could not be written, so the game was not started. Free some disk "
      "space, or check that the folder can be written to.",
      "启动记录没能写入，所以没有启动游戏。请腾出磁盘空间，或者确认文件夹可以写入"}},
    {MessageId::NoLock,
     MessageKind::Exclamation,
     {"起動の準備ができなかったので、ゲームは起動しなかったよ。少し待ってもう一度どうぞ",
      "The launch could not get ready, so the game was not started. Wait a moment and try "
      "again.",
      "启动没能准备好，所以没有启动游戏。请稍等一下再试一次"}},

    {MessageId::GameFolderNotWritable,
     MessageKind::Exclamation,
     {"ゲームのフォルダに書き込めないので、ゲームは起動しなかったよ。"
      "Program Files の中にあるなら、ゲームのフォルダをほかの場所（例：C:\\Games）に移してね",
      "The game folder cannot be written to, so the game was not started. If it is inside "
      "Program Files, move the game folder somewhere else (e.g. C:\\Games).",
      "无法写入游戏文件夹，所以没有启动游戏。"
      "如果它在 Program Files 里，请把游戏文件夹移到别处（例：C:\\Games）"}},

    {MessageId::CannotPlaceSet,
     MessageKind::Exclamation,
     {"フォルダのリプレイを全部はreplayに置けなかったので、ゲームは起動しなかったよ。"
      "フォルダのリプレイはそのままだよ。わけを直してもう一度どうぞ：",
      "Not every replay of the set could be put into the replay folder, so the game was not "
      "started. The set's replays are as they were. Fix what is said of these and try again:",
      "文件夹里的录像没能全部放进 replay 文件夹，所以没有启动游戏。文件夹里的录像原样保留。"
      "请排除下面的原因后再试一次："}},
    {MessageId::CannotSaveReplayFiles,
     MessageKind::Exclamation,
     {"replayにしかないリプレイをしまえなかったので、ゲームは起動しなかったよ。"
      "消えてはいないので、わけを直してもう一度どうぞ：",
      "Replays that are only in the replay folder could not be put away, so the game was not "
      "started. They are not lost: fix what is said of these and try again:",
      "只在 replay 文件夹里的录像没能收好，所以没有启动游戏。"
      "录像没有丢，请排除下面的原因后再试一次："}},
    {MessageId::FailedFile, MessageKind::Exclamation, {"・%1（%2）", "- %1 (%2)", "%1：%2"}},
    {MessageId::CauseDiskFull,
     MessageKind::Exclamation,
     {"ディスクがいっぱい", "the disk is full", "磁盘已满"}},
    {MessageId::CauseNameTooLong,
     MessageKind::Exclamation,
     {"名前が長すぎる", "the name is too long", "名称太长"}},
    {MessageId::CauseNoPermission,
     MessageKind::Exclamation,
     {"読み書きの許可がない", "no permission to read or write it", "没有读写权限"}},
    {MessageId::CauseInUse,
     MessageKind::Exclamation,
     {"ほかのソフトが開いてる", "another program has it open", "其他程序正在打开它"}},
    {MessageId::CauseNotFound,
     MessageKind::Exclamation,
     {"ファイルが見つからない（リンク先がないかも）", "it is not there (or a link leads nowhere)",
      "找不到文件（可能链接目标不存在）"}},
    {MessageId::CauseFolderInTheWay,
     MessageKind::Exclamation,
     {"replayに同じ名前のフォルダがある", "a folder of that name is in the replay folder",
      "replay 文件夹里有同名的文件夹"}},
    {MessageId::CauseNotAFile,
     MessageKind::Exclamation,
     {"ファイルではない", "not a file", "不是文件"}},
    {MessageId::CauseOther,
     MessageKind::Exclamation,
     {"コピーできなかった", "it could not be copied", "无法复制"}},

    {MessageId::StartNamesNothing,
     MessageKind::Exclamation,
     {"「%1」が見つからないので、ゲームは起動しなかったよ。"
      "起動ファイルには、ゲームのファイル名（例：th08.exe）か、ショートカット（.lnk）か、"
      "コマンドラインを書いてね（書き方は「使い方 - usage.txt」に）",
      "\"%1\" was not found, so the game was not started. In Launcher, type the game's file "
      "name (e.g. th08.exe), a shortcut (.lnk) or a command line (see usage.txt).",
      "找不到“%1”，所以没有启动游戏。启动文件里请填游戏的文件名（例：th08.exe）、"
      "快捷方式（.lnk）或命令行（写法见 usage.txt）"}},
    {MessageId::StartShortcutUnusable,
     MessageKind::Exclamation,
     {"ショートカット「%1」のリンク先がファイルじゃない（フォルダか、Webページなどの場所）ので、"
      "ゲームは起動しなかったよ。ゲームやパッチの実行ファイルを指すショートカットにしてね",
      "The shortcut \"%1\" does not lead to a file (it leads to a folder, or a place such as a web "
      "page), so the game was not started. Use a shortcut to the game's or the patch's program.",
      "快捷方式“%1”指向的不是文件（而是文件夹，或网页之类的位置），所以没有启动游戏。"
      "请使用指向游戏或补丁程序的快捷方式"}},
    {MessageId::StartNotAProgram,
     MessageKind::Exclamation,
     {"「%1」はプログラムじゃないので、ゲームは起動しなかったよ。"
      "ゲームの実行ファイル（.exe）か、ショートカットか、バッチファイルを指定してね",
      "\"%1\" is not a program, so the game was not started. Name the game's program (.exe), "
      "a shortcut or a batch file.",
      "“%1”不是程序，所以没有启动游戏。请指定游戏的可执行文件（.exe）、快捷方式或批处理文件"}},
    {MessageId::StartNeedsElevation,
     MessageKind::Exclamation,
     {"「%1」は管理者として実行しないと動かないので、ゲームは起動しなかったよ。"
      "kel.exe を管理者として実行するか、管理者のいらない起動ファイルにしてね",
      "\"%1\" only runs as administrator, so the game was not started. Run kel.exe as "
      "administrator, or name a launcher that needs no administrator.",
      "“%1”需要以管理员身份运行，所以没有启动游戏。"
      "请以管理员身份运行 kel.exe，或改用不需要管理员权限的启动文件"}},
    {MessageId::StartAccessDenied,
     MessageKind::Exclamation,
     {"「%1」の起動をWindowsに断られたので、ゲームは起動しなかったよ。"
      "ファイルのプロパティ（ブロックの解除）かウイルス対策ソフトの設定を確かめてね",
      "Windows refused to start \"%1\", so the game was not started. Check the file's "
      "properties (Unblock) or your antivirus settings.",
      "Windows 拒绝启动“%1”，所以没有启动游戏。请检查文件属性（解除锁定）或杀毒软件的设置"}},
    {MessageId::StartHostProgram,
     MessageKind::Exclamation,
     {"「%1」はLinuxのプログラムで、kel.exe には終わるのを待てないので、ゲームは起動しなかったよ。"
      "ゲームの実行ファイル（.exe）か、ショートカットか、バッチファイルを指定してね。"
      "Linuxのスクリプトで起動するなら、Linux版の kel を使ってね",
      "\"%1\" is a Linux program, and kel.exe cannot wait for one to end, so the game was not "
      "started. Name the game's program (.exe), a shortcut or a batch file; to start the game "
      "with a Linux script, use the Linux kel.",
      "“%1”是Linux程序，kel.exe 无法等它结束，所以没有启动游戏。"
      "请指定游戏的可执行文件（.exe）、快捷方式或批处理文件；要用Linux脚本启动，请使用Linux版的 "
      "kel"}},
    {MessageId::StartNotWaited,
     MessageKind::Exclamation,
     {"「%1」は起動したけど、kel.exe には終わるのを待てなかったよ（Linuxのプログラムかも）。"
      "フォルダはもう元に戻したので、今ゲームが保存するリプレイは次の起動でしまうね。"
      "ゲームの実行ファイル（.exe）か、ショートカットか、バッチファイルを指定してね",
      "\"%1\" started, but kel.exe could not wait for it to end (it may be a Linux program). "
      "The set was switched back already: replays the game saves now are put away by the next "
      "launch. Name the game's program (.exe), a shortcut or a batch file.",
      "“%1”启动了，但 kel.exe 没能等它结束（可能是Linux程序）。"
      "文件夹已经切换回去了，游戏现在保存的录像会在下次启动时收好。"
      "请指定游戏的可执行文件（.exe）、快捷方式或批处理文件"}},
    {MessageId::StartRefused,
     MessageKind::Exclamation,
     {"「%1」を起動できなかったので、ゲームは起動しなかったよ（エラー%2）。"
      "起動ファイルの名前を確かめてね",
      "\"%1\" could not be started, so the game was not started (error %2). Check the "
      "launcher's name.",
      "无法启动“%1”，所以没有启动游戏（错误 %2）。请检查启动文件的名称"}},

    {MessageId::NoSuchSet,
     MessageKind::Information,
     {"「%1」というフォルダはないので、replayに今あるリプレイのままゲームを起動するよ。"
      "ゲーム中に保存したリプレイは、次の起動で＠退避のフォルダにしまっておくね",
      "There is no set named \"%1\", so the game starts with the replays the replay folder "
      "holds now. Replays saved in this game will be kept aside in a new ＠退避 set by the "
      "next launch.",
      "没有名为“%1”的文件夹，所以游戏会用 replay 文件夹里现有的录像启动。"
      "这次游戏中保存的录像，下次启动时会收进新的＠退避文件夹"}},
    {MessageId::Rescued,
     MessageKind::Information,
     {"リプレイ%2個を、新しく作ったフォルダにしまっておいたよ：\n%1",
      "Replays moved into a new set: %2\n%1 (退避 = kept aside)",
      "已把%2个录像收进新建的文件夹（退避：暂时收起来）：\n%1"}},
    {MessageId::RescuedOnlyInReplay,
     MessageKind::Information,
     {"・replayにしかなかった：%1個", "- only in the replay folder: %1",
      "只在 replay 文件夹里的：%1 个"}},
    {MessageId::RescuedSetHadAnother,
     MessageKind::Information,
     {"・フォルダに同じ名前の別のファイルがあった：%1個",
      "- the set had another file of that name: %1", "文件夹里有同名的另一个文件的：%1 个"}},
    {MessageId::NotSaved,
     MessageKind::Exclamation,
     {"リプレイ%1個がまだreplayにしかないよ。消えてはいないので、次の起動でしまうね",
      "Replays still only in the replay folder: %1. They are not lost: the next launch puts "
      "them away.",
      "还有%1个录像只在 replay 文件夹里。它们没有丢，下次启动时会收好"}},
    {MessageId::NotSavedMore,
     MessageKind::Exclamation,
     {"ほか%1個", "and %1 more", "另外还有%1个"}},

    {MessageId::StartShortcutUnreadable,
     MessageKind::Exclamation,
     {"ショートカット「%1」が読めない（壊れてるか、ショートカットじゃない）ので、"
      "ゲームは起動しなかったよ。ゲームやパッチの実行ファイルを指すショートカットを作り直してね",
      "The shortcut \"%1\" cannot be read (it is damaged, or no shortcut), so the game was not "
      "started. Make a new shortcut to the game's or the patch's program.",
      "快捷方式“%1”无法读取（已损坏，或者不是快捷方式），所以没有启动游戏。"
      "请重新建立指向游戏或补丁程序的快捷方式"}},
    {MessageId::StartShortcutTargetMissing,
     MessageKind::Exclamation,
     {"ショートカット「%1」のリンク先「%3」がないので、ゲームは起動しなかったよ。"
      "ショートカットのプロパティでリンク先を確かめてね",
      "The shortcut \"%1\" leads to \"%3\", which is not there, so the game was not started. "
      "Check the target in the shortcut's properties.",
      "快捷方式“%1”指向的“%3”不存在，所以没有启动游戏。请在快捷方式的属性里检查目标"}},
    {MessageId::StartShortcutFolderMissing,
     MessageKind::Exclamation,
     {"ショートカット「%1」の作業フォルダー「%3」がないので、ゲームは起動しなかったよ。"
      "ショートカットのプロパティで作業フォルダーを確かめてね",
      "The shortcut \"%1\" starts in \"%3\", a folder that is not there, so the game was not "
      "started. Check \"Start in\" in the shortcut's properties.",
      "快捷方式“%1”的起始位置“%3”这个文件夹不存在，所以没有启动游戏。"
      "请在快捷方式的属性里检查“起始位置”"}},
    {MessageId::StartShortcutChain,
     MessageKind::Exclamation,
     {"ショートカット「%1」の先のショートカットが、またショートカット（%3）を指してるので、"
      "ゲームは起動しなかったよ。ゲームやパッチの実行ファイルを直接指すショートカットにしてね",
      "The shortcut \"%1\" leads to a shortcut that leads to yet another shortcut (\"%3\"), so "
      "the game was not started. Use a shortcut straight to the game's or the patch's program.",
      "快捷方式“%1”指向的快捷方式又指向另一个快捷方式（“%3”），所以没有启动游戏。"
      "请使用直接指向游戏或补丁程序的快捷方式"}},
    {MessageId::StartIsAFolder,
     MessageKind::Exclamation,
     {"「%1」はフォルダなので、ゲームは起動しなかったよ。"
      "起動ファイルには、フォルダの中のゲームの実行ファイル（例：th08.exe）を書いてね",
      "\"%1\" is a folder, so the game was not started. In Launcher, type the game's program "
      "inside it (e.g. th08.exe).",
      "“%1”是文件夹，所以没有启动游戏。启动文件里请填文件夹里的游戏程序（例：th08.exe）"}},
    {MessageId::StartNameEndsInPeriod,
     MessageKind::Exclamation,
     {"「%1」は最後が「.」か空白で、Windowsはそれを取った別の名前のファイルを起動してしまうので、"
      "ゲームは起動しなかったよ。名前の最後の「.」や空白を消してね",
      "\"%1\" ends in a period or a blank, which Windows drops from a name (it would start "
      "another file), so the game was not started. Remove the period or blank at the end.",
      "“%1”以“.”或空格结尾，Windows 会去掉它而启动另一个名字的文件，所以没有启动游戏。"
      "请删掉名字末尾的“.”或空格"}},
    {MessageId::StartPathTooLong,
     MessageKind::Exclamation,
     {"「%1」はパスが長すぎる（Windowsが起動できるのは260文字まで）ので、ゲームは起動しなかったよ。"
      "ゲームをパスの短いフォルダ（例：C:\\Games）に移してね",
      "The path of \"%1\" is too long for Windows to start (260 characters at most), so the "
      "game was not started. Move the game to a folder with a shorter path (e.g. C:\\Games).",
      "“%1”的路径太长（Windows 最多只能启动260个字符的路径），所以没有启动游戏。"
      "请把游戏移到路径较短的文件夹（例：C:\\Games）"}},
    {MessageId::StartWorkingFolderMissing,
     MessageKind::Exclamation,
     {"「%1」を動かすフォルダ「%3」がないので、ゲームは起動しなかったよ。"
      "フォルダが移されたり消されたりしてないか確かめてね",
      "The folder \"%3\" to start \"%1\" in does not exist, so the game was not started. "
      "Check whether it was moved or deleted.",
      "用来运行“%1”的文件夹“%3”不存在，所以没有启动游戏。请确认它有没有被移动或删除"}},
    {MessageId::StartDllMissing,
     MessageKind::Exclamation,
     {"「%1」はすぐに終わったよ（%2：必要なDLLが見つからない）。"
      "ゲームやパッチに付いてきたDLLが、そのプログラムと同じフォルダにあるか確かめてね",
      "\"%1\" ended at once (%2: a DLL it needs was not found). Check that the DLLs that came "
      "with the game or the patch are in the same folder as its program.",
      "“%1”马上就结束了（%2：找不到需要的DLL）。请确认游戏或补丁附带的DLL和程序在同一个文件夹里"}},
    {MessageId::StartNeeds32BitWine,
     MessageKind::Exclamation,
     {"「%1」は32ビットのプログラムだけど、このWineには32ビットの部分が入ってないので、"
      "ゲームは起動しなかったよ。Wineの32ビットの部分（Debian・Ubuntu なら wine32:i386）を入れてね",
      "\"%1\" is a 32-bit program and this Wine has no 32-bit part, so the game was not "
      "started. Install Wine's 32-bit part (on Debian or Ubuntu: wine32:i386).",
      "“%1”是32位程序，而这个Wine没有装32位的部分，所以没有启动游戏。"
      "请安装Wine的32位部分（Debian、Ubuntu 上是 wine32:i386）"}},
    {MessageId::StartEndedAtOnce,
     MessageKind::Exclamation,
     {"「%1」はすぐにエラー（%2）で終わったよ。起動ファイルでゲームがちゃんと動くか確かめてね",
      "\"%1\" ended at once with an error (%2). Check that the launcher starts the game.",
      "“%1”马上就因错误（%2）结束了。请检查启动文件能否正常启动游戏"}},
    {MessageId::StartBatchNameHasPercent,
     MessageKind::Exclamation,
     {"バッチファイル「%1」は名前に「%」があって、コマンドプロンプトがそれを置き換えてしまうので、"
      "ゲームは起動しなかったよ。名前から「%」を消してね",
      "The batch file \"%1\" has a % in its name, which the command interpreter would replace, "
      "so the game was not started. Remove the % from its name.",
      "批处理文件“%1”的名字里有“%”，命令提示符会把它替换掉，所以没有启动游戏。请删掉名字里的“%”"}},
    {MessageId::DropSeveralFiles,
     MessageKind::Exclamation,
     {"起動ファイルには1つだけドロップしてね（%1個ドロップされたので、何も入れなかったよ）",
      "Drop one file onto Launcher (%1 were dropped, so none was taken).",
      "请只往启动文件里拖一个文件（拖进了%1个，所以一个都没有填入）"}},
    {MessageId::DropFolder,
     MessageKind::Exclamation,
     {"「%1」はフォルダなので、起動ファイルには入れなかったよ。"
      "フォルダの中のゲームの実行ファイルをドロップしてね",
      "\"%1\" is a folder, so it was not put in Launcher. Drop the game's program inside it.",
      "“%1”是文件夹，所以没有填进启动文件。请拖入文件夹里的游戏程序"}},
    {MessageId::LauncherNotCp932,
     MessageKind::Exclamation,
     {"「%1」にはkel.cfgに書けない文字があるので、起動ファイルを覚えておけないよ。"
      "ゲームのフォルダに、それを指すショートカットを簡単な名前で作って、その名前を書いてね",
      "\"%1\" holds characters kel.cfg cannot keep, so Launcher cannot be kept. Make a "
      "shortcut to it in the game folder with a plain name, and type that name.",
      "“%1”里有kel.cfg存不下的字符，所以记不住这个启动文件。"
      "请在游戏文件夹里建一个指向它的快捷方式（起个简单的名字），再填这个名字"}},
    {MessageId::WineLocaleNotUtf8,
     MessageKind::Exclamation,
     {"今のロケール（%1）ではWineがフォルダの名前を読めないので、＠のフォルダが分からないよ。"
      "UTF-8のロケールで起動してね：LANG=C.UTF-8 wine kel.exe",
      "Wine cannot read folder names in the current locale (%1), so kel cannot find the ＠ "
      "sets. Start it in a UTF-8 locale: LANG=C.UTF-8 wine kel.exe",
      "在当前的区域设置（%1）下，Wine读不出文件夹的名字，所以找不到＠文件夹。"
      "请用UTF-8的区域设置启动：LANG=C.UTF-8 wine kel.exe"}},
    {MessageId::SetCopied,
     MessageKind::Information,
     {"「%2」に%1個コピーしたよ", "Copied %1 replays into \"%2\".", "已把%1个录像复制到“%2”"}},
    {MessageId::SetMoved,
     MessageKind::Information,
     {"「%2」に%1個移したよ", "Moved %1 replays into \"%2\".", "已把%1个录像移到“%2”"}},
    {MessageId::SetAlreadyThere,
     MessageKind::Information,
     {"%1個は同じ中身のリプレイがもうあったので、コピーしなかったよ",
      "%1 were there already with the same bytes, so they were not copied.",
      "有%1个录像里面已经有内容相同的，所以没有复制"}},
    {MessageId::SetNamesChanged,
     MessageKind::Information,
     {"ゲームが読めるように、次のリプレイは名前を変えて入れたよ：",
      "These replays were put in under new names, so that the game lists them:",
      "为了让游戏能读到，以下录像改了名字后放入："}},
    {MessageId::SetNameChange, MessageKind::Information, {"・%1 → %2", "- %1 -> %2", "%1 → %2"}},
    {MessageId::SetNotCopied,
     MessageKind::Exclamation,
     {"次のリプレイはコピーできなかったよ（元の場所に残ってるよ）：",
      "These replays could not be copied (they are still where they were):",
      "以下录像没能复制（仍在原来的地方）："}},
    {MessageId::SetOriginalsKept,
     MessageKind::Exclamation,
     {"次のリプレイはコピーしたけど、元のファイルを消せなかったよ（両方に残ってるよ）：",
      "These replays were copied, but their originals could not be removed (both are kept):",
      "以下录像已复制，但没能删除原文件（两边都保留着）："}},
    // Replays brought in from outside
    {MessageId::ImportLeftOut,
     MessageKind::Exclamation,
     {"次のファイルは入れなかったよ：", "These were not brought in:", "以下文件没有放入："}},
    {MessageId::ImportNotAReplay,
     MessageKind::Exclamation,
     {"リプレイ（.rpy）じゃない", "not a replay (.rpy)", "不是录像（.rpy）"}},
    {MessageId::ImportNotReplayOrZip,
     MessageKind::Exclamation,
     {"リプレイ（.rpy）でもzipでもない", "neither a replay (.rpy) nor a .zip",
      "既不是录像（.rpy）也不是 zip"}},
    {MessageId::ImportNotAZip,
     MessageKind::Exclamation,
     {"zipじゃない（途中で切れてるかも）", "not a zip archive (or cut short)",
      "不是 zip 压缩包（或者不完整）"}},
    {MessageId::ImportDamaged,
     MessageKind::Exclamation,
     {"壊れてる（途中で切れてるかも）", "it is damaged (or cut short)", "已损坏（或者不完整）"}},
    {MessageId::ImportZip64,
     MessageKind::Exclamation,
     {"zip64形式で、読めない", "it is in the zip64 form, which kel does not read",
      "是 zip64 格式，读不了"}},
    {MessageId::ImportSplit,
     MessageKind::Exclamation,
     {"分割されたzipの一部", "it is one part of a split archive", "是分卷压缩包的一部分"}},
    {MessageId::ImportTooLarge,
     MessageKind::Exclamation,
     {"大きすぎる（リプレイならずっと小さいはず）", "too large (a replay is far smaller)",
      "太大了（录像应该小得多）"}},
    {MessageId::ImportEmpty,
     MessageKind::Exclamation,
     {"中にファイルがない", "there is no file in it", "里面没有文件"}},
    {MessageId::ImportClimbsOut,
     MessageKind::Exclamation,
     {"フォルダの外を指す名前（..、/、ドライブ名）",
      "its path leads out of the folder (.., /, a drive)", "路径指向文件夹之外（..、/、盘符）"}},
    {MessageId::ImportEncrypted,
     MessageKind::Exclamation,
     {"パスワード付き", "it needs a password", "有密码"}},
    {MessageId::ImportUnknownMethod,
     MessageKind::Exclamation,
     {"読めない圧縮方式", "packed in a way kel does not read", "压缩方式读不了"}},
    {MessageId::ImportBadCrc,
     MessageKind::Exclamation,
     {"中身が壊れてる（CRCが合わない）", "its data is damaged (the CRC does not match)",
      "内容已损坏（CRC 不符）"}},
    // Watching a replay file, and files dropped onto the window.
    {MessageId::ReplayNotFound,
     MessageKind::Exclamation,
     {"「%1」というファイルはないので、何も起動しなかったよ",
      "There is no file \"%1\", so nothing was started.", "没有“%1”这个文件，所以什么都没有启动"}},
    {MessageId::NotAReplay,
     MessageKind::Exclamation,
     {"「%1」は永夜抄のリプレイ（.rpy）じゃないので、何も起動しなかったよ",
      "\"%1\" is no replay of the game (.rpy), so nothing was started.",
      "“%1”不是永夜抄的录像（.rpy），所以什么都没有启动"}},
    {MessageId::RescuedWhileWatching,
     MessageKind::Information,
     {"・「%2」を見てる間にゲームが保存した：%1個", "- saved by the game while \"%2\" played: %1",
      "播放“%2”时游戏保存的：%1 个"}},
    {MessageId::RescuedLeftByWatch,
     MessageKind::Information,
     {"・途中で止まったリプレイ再生のフォルダにあった：%1個",
      "- left by a replay's watching that was cut off: %1", "中途停止的录像播放留下的：%1 个"}},
    {MessageId::DropOneReplayToWatch,
     MessageKind::Information,
     {"リプレイを見るなら、."
      "rpyファイルを1つだけウィンドウにドロップしてね（今のは何もしなかったよ）。"
      "フォルダに入れるなら、フォルダやファイルの一覧にドロップしてね",
      "To watch a replay, drop one .rpy file onto the window (nothing was done with this drop). "
      "To put replays into a set, drop them onto the set list or the file list.",
      "要播放录像，请只往窗口里拖一个 .rpy 文件（这次拖入的什么都没做）。"
      "要放进文件夹，请拖到文件夹列表或文件列表上"}},
    {MessageId::LeftInOneOffSet,
     MessageKind::Exclamation,
     {"リプレイを見てる間にゲームが保存した次のリプレイは、＠退避のフォルダにしまえなかったので、"
      "再生用のフォルダ「%1」に残ってるよ。消えてはいないので、次の起動でしまうね：",
      "These replays the game saved while a replay played could not be kept aside, so they stay "
      "in kel's folder for watching, \"%1\". They are not lost: the next launch puts them away.",
      "观看录像时游戏保存的以下录像没能收进＠退避文件夹，所以还留在播放用的文件夹“%1”里。"
      "它们没有丢，下次启动时会收好："}},
    // Sets made, renamed and deleted, replays deleted, folders opened
    {MessageId::SetNameEmpty,
     MessageKind::Exclamation,
     {"フォルダの名前を入れてね", "Type a name for the set.", "请输入文件夹的名字"}},
    {MessageId::SetNameNotAllowed,
     MessageKind::Exclamation,
     {"「%1」はフォルダの名前にできないよ（\\ / : * ? \" < > | は使えないよ）",
      "\"%1\" cannot be the name of a set (\\ / : * ? \" < > | cannot be used).",
      "“%1”不能用作文件夹的名字（不能使用 \\ / : * ? \" < > |）"}},
    {MessageId::SetNameTaken,
     MessageKind::Exclamation,
     {"「%1」はもうあるよ。別の名前にしてね", "\"%1\" is there already. Choose another name.",
      "“%1”已经有了。请换一个名字"}},
    {MessageId::SetNotMade,
     MessageKind::Exclamation,
     {"「%1」を作れなかったよ（%2）", "\"%1\" could not be made (%2).", "没能建立“%1”（%2）"}},
    {MessageId::SetNotRenamed,
     MessageKind::Exclamation,
     {"「%1」を「%2」に変えられなかったよ（%3）", "\"%1\" could not be renamed to \"%2\" (%3).",
      "没能把“%1”改名为“%2”（%3）"}},
    {MessageId::ConfirmDeleteSet,
     MessageKind::Exclamation,
     {"「%1」（リプレイ%2個）をごみ箱に移す？", "Move \"%1\" (%2 replays) to the Recycle Bin?",
      "把“%1”（%2个录像）移到回收站吗？"}},
    {MessageId::SetDeleted,
     MessageKind::Information,
     {"「%1」（リプレイ%2個）をごみ箱に移したよ", "Moved \"%1\" (%2 replays) to the Recycle Bin.",
      "已把“%1”（%2个录像）移到回收站"}},
    {MessageId::SetNotDeleted,
     MessageKind::Exclamation,
     {"「%1」はごみ箱に移せなかったので、そのまま残してあるよ（%2）",
      "\"%1\" could not be moved to the Recycle Bin, so it stays where it is (%2).",
      "没能把“%1”移到回收站，所以原样保留着（%2）"}},
    {MessageId::ConfirmDeleteReplay,
     MessageKind::Exclamation,
     {"「%2」の「%1」をごみ箱に移す？", "Move \"%1\" of \"%2\" to the Recycle Bin?",
      "把“%2”里的“%1”移到回收站吗？"}},
    {MessageId::ReplaysDeleted,
     MessageKind::Information,
     {"リプレイ%1個をごみ箱に移したよ", "Moved %1 replays to the Recycle Bin.",
      "已把%1个录像移到回收站"}},
    {MessageId::ReplaysNotDeleted,
     MessageKind::Exclamation,
     {"次のリプレイはごみ箱に移せなかったよ（そのまま残ってるよ）：",
      "These replays could not be moved to the Recycle Bin (they are still where they were):",
      "以下录像没能移到回收站（仍在原来的地方）："}},
    {MessageId::CauseNoRecycleBin,
     MessageKind::Exclamation,
     {"ここではごみ箱が使えない", "no Recycle Bin takes it here", "这里用不了回收站"}},
    {MessageId::CauseRefused,
     MessageKind::Exclamation,
     {"システムが受け付けなかった", "the system refused it", "系统拒绝了"}},
    {MessageId::FolderNotOpened,
     MessageKind::Exclamation,
     {"「%1」を開けなかったよ", "\"%1\" could not be opened.", "没能打开“%1”"}},
};

namespace texts_detail {

template <typename Row, std::size_t N>
consteval bool RowsInOrder(const Row (&rows)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(rows[i].id) != i) return false;
    return true;
}

template <typename Row, std::size_t N>
consteval bool EveryLanguageFilled(const Row (&rows)[N]) {
    for (const Row& row : rows)
        for (const char* text : row.text)
            if (!text || !*text) return false;
    return true;
}

}  // namespace texts_detail

static_assert(std::size(kTexts) == static_cast<std::size_t>(TextId::Count),
              "every TextId has its row in kTexts");
static_assert(texts_detail::RowsInOrder(kTexts), "kTexts lists its rows in the order of TextId");
static_assert(texts_detail::EveryLanguageFilled(kTexts),
              "every row of kTexts has a text in every language");
static_assert(std::size(kMessages) == static_cast<std::size_t>(MessageId::Count),
              "every MessageId has its row in kMessages");
static_assert(texts_detail::RowsInOrder(kMessages),
              "kMessages lists its rows in the order of MessageId");
static_assert(texts_detail::EveryLanguageFilled(kMessages),
              "every row of kMessages has a text in every language");

// ---- The language ----

// The language for a name of the system's language as "ja", "zh-TW" or
// "ja_JP.UTF-8" give it: the one of its code (any Chinese is Simplified),
// else the fallback.
Language LanguageOfName(std::string_view name);

// The language the program speaks: the user's UI language, looked up once.
Language ProgramLanguage();

// ---- Texts in a language ----

const char* TextOf(TextId id, Language language = ProgramLanguage());
const MessageRow& MessageOf(MessageId id);
const char* MessageTextOf(MessageId id, Language language = ProgramLanguage());

// `text` with %1, %2, … replaced by `values`; a % without a value stays.
std::string FillText(std::string_view text, const std::vector<std::string>& values);

// The message's text in `language`, filled with `values`.
std::string MessageText(MessageId id, const std::vector<std::string>& values = {},
                        Language language = ProgramLanguage());
