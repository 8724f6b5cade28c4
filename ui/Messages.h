// Every message the program shows, in one table: the main window's and those
// of a launch, in the window and from the command line. All go under the
// title "Err".
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "mains.h"

enum class MessageId {
    // The main window
    NoSets,
    NoLauncher,
    NoFileSelected,
    IsUserData,
    IsStandardData,
    RenameFailed,
    // A launch that did not run
    AnotherLaunchRunning,
    ReplayFolderIsLink,
    SetIsReplayFolder,
    CannotSaveReplays,
    CannotSwitchIn,
    CannotWriteNote,
    NoLock,
    CannotPlaceSet,
    CannotSaveReplayFiles,  // CannotSaveReplays, with the files listed after it
    // One file a launch could not place or save: %1 its name, %2 the cause.
    FailedFile,
    CauseDiskFull,
    CauseNameTooLong,
    CauseNoPermission,
    CauseInUse,
    CauseNotFound,
    CauseFolderInTheWay,
    CauseOther,
    // What a launch did with replays it could not leave where they were.
    // %1, %2, … stand for the values the text is filled with.
    Rescued,               // %1 the rescue set, %2 how many replays
    RescuedOnlyInReplay,   // %1 how many
    RescuedSetHadAnother,  // %1 how many
    NotSaved,              // %1 how many
    NotSavedMore,          // %1 how many names the box leaves out
};

struct MessageEntry {
    MessageId id;
    UINT icon;
    const wchar_t* text;
};

inline constexpr const wchar_t* kMessageTitle = L"Err";

inline constexpr MessageEntry kMessages[] = {
    {MessageId::NoSets, MB_ICONINFORMATION, L"まずフォルダを作ろう（例：＠慧音タソ）"},
    {MessageId::NoLauncher, MB_ICONINFORMATION, L"起動ファイル名を指定して（例：th08tr.exe）"},
    {MessageId::NoFileSelected, MB_ICONERROR, L"ファイルを選んでください"},
    {MessageId::IsUserData, MB_ICONEXCLAMATION, L"これはユーザーデータです"},
    {MessageId::IsStandardData, MB_ICONEXCLAMATION, L"これは標準のデータです"},
    {MessageId::RenameFailed, MB_ICONERROR, L"同名のファイルがあるよん"},

    {MessageId::AnotherLaunchRunning, MB_ICONEXCLAMATION,
     L"ほかの起動がまだ終わってないよ（ゲームが動いてるかも）。ゲームを閉じてからもう一度どうぞ"},
    {MessageId::ReplayFolderIsLink, MB_ICONEXCLAMATION,
     L"replayフォルダがリンクになってるので、ゲームは起動しなかったよ。"
     L"replayを普通のフォルダにしてね"},
    {MessageId::SetIsReplayFolder, MB_ICONEXCLAMATION,
     L"選んだフォルダがreplayフォルダそのもの（リンク）なので、ゲームは起動しなかったよ。"
     L"普通のフォルダを選んでね"},
    {MessageId::CannotSaveReplays, MB_ICONEXCLAMATION,
     L"replayにしかないリプレイをしまえなかったので、ゲームは起動しなかったよ。"
     L"ディスクの空きを作るか、そのファイルを開いてるソフトを閉じてね"},
    {MessageId::CannotSwitchIn, MB_ICONEXCLAMATION,
     L"replayフォルダを入れ替えられなかったので、ゲームは起動しなかったよ。"
     L"replayのファイルを開いてるソフトを閉じるか、ディスクの空きを作ってね"},
    {MessageId::CannotWriteNote, MB_ICONEXCLAMATION,
     L"起動のメモを書き込めなかったので、ゲームは起動しなかったよ。"
     L"ディスクの空きを作るか、フォルダに書き込めるか確かめてね"},
    {MessageId::NoLock, MB_ICONEXCLAMATION,
     L"起動の準備ができなかったので、ゲームは起動しなかったよ。少し待ってもう一度どうぞ"},
    {MessageId::CannotPlaceSet, MB_ICONEXCLAMATION,
     L"フォルダのリプレイを全部はreplayに置けなかったので、ゲームは起動しなかったよ。"
     L"フォルダのリプレイはそのままだよ。わけを直してもう一度どうぞ："},
    {MessageId::CannotSaveReplayFiles, MB_ICONEXCLAMATION,
     L"replayにしかないリプレイをしまえなかったので、ゲームは起動しなかったよ。"
     L"消えてはいないので、わけを直してもう一度どうぞ："},
    {MessageId::FailedFile, MB_ICONEXCLAMATION, L"・%1（%2）"},
    {MessageId::CauseDiskFull, MB_ICONEXCLAMATION, L"ディスクがいっぱい"},
    {MessageId::CauseNameTooLong, MB_ICONEXCLAMATION, L"名前が長すぎる"},
    {MessageId::CauseNoPermission, MB_ICONEXCLAMATION, L"読み書きの許可がない"},
    {MessageId::CauseInUse, MB_ICONEXCLAMATION, L"ほかのソフトが開いてる"},
    {MessageId::CauseNotFound, MB_ICONEXCLAMATION, L"ファイルが見つからない（リンク先がないかも）"},
    {MessageId::CauseFolderInTheWay, MB_ICONEXCLAMATION, L"replayに同じ名前のフォルダがある"},
    {MessageId::CauseOther, MB_ICONEXCLAMATION, L"コピーできなかった"},

    {MessageId::Rescued, MB_ICONINFORMATION,
     L"リプレイ%2個を、新しく作ったフォルダにしまっておいたよ：\n%1"},
    {MessageId::RescuedOnlyInReplay, MB_ICONINFORMATION, L"・replayにしかなかった：%1個"},
    {MessageId::RescuedSetHadAnother, MB_ICONINFORMATION,
     L"・フォルダに同じ名前の別のファイルがあった：%1個"},
    {MessageId::NotSaved, MB_ICONEXCLAMATION,
     L"リプレイ%1個がまだreplayにしかないよ。消えてはいないので、次の起動でしまうね"},
    {MessageId::NotSavedMore, MB_ICONEXCLAMATION, L"ほか%1個"},
};

// The entry of `id`.
const MessageEntry& MessageOf(MessageId id);

// The text of `id` with %1, %2, … replaced by `values`.
std::wstring MessageText(MessageId id, const std::vector<std::wstring>& values = {});

// A message as a box shows it.
struct Message {
    std::wstring text;
    UINT icon = MB_ICONINFORMATION;
};

// What the player is told after a launch, in order: why it did not run, the
// rescue set it made, the replays it could not save yet. Nothing for a
// launch that did its whole job, or for a set name that names no set folder.
std::vector<Message> LaunchMessages(const LaunchReport& report);

// Shows one message box. Without an owner (command-line mode) it comes to
// the front by itself.
void ShowMessage(HWND owner, const Message& message);
void ShowMessage(HWND owner, MessageId id);

// Shows LaunchMessages(report), one box after the other.
void ShowLaunchMessages(HWND owner, const LaunchReport& report);
