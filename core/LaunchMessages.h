// What the player is told after a launch, in the window, in command-line
// mode and on the native build's standard error alike.
#pragma once

#include <string>
#include <vector>

#include "ReplayImport.h"
#include "SetCopy.h"
#include "SetManage.h"
#include "Texts.h"
#include "mains.h"

// A message as a box or a line shows it.
struct Message {
    std::string text;
    MessageKind kind = MessageKind::Information;
};

// The message `id` in the program's language, as it stands (no values).
Message MessageFor(MessageId id);

// In order: why the launch did not run, the rescue set it made, the replays
// it could not save yet. Nothing for a launch that did its whole job.
std::vector<Message> LaunchMessages(const LaunchReport& report,
                                    Language language = ProgramLanguage());

// What the player must know before the game starts: that the set named no
// folder, so the game plays with whatever the replay folder holds.
std::vector<Message> MessagesBeforeGame(const LaunchReport& report,
                                        Language language = ProgramLanguage());

// What a copy or move of replays into `setName` did: why it did not run, or
// how many went in, which names changed, and which failed with their causes.
std::vector<Message> SetCopyMessages(const SetCopyReport& report, const std::string& setName,
                                     bool move, Language language = ProgramLanguage());

// What bringing replays into `setName` did: as SetCopyMessages says for the
// replays it copied, then what was left out, each with its cause.
std::vector<Message> ImportMessages(const ImportReport& report, const std::string& setName,
                                    Language language = ProgramLanguage());
// What became of a set asked to be made, renamed (`oldName` its name before)
// or deleted (`replays` how many it held): why it was not, or for a delete
// that it is in the Recycle Bin. Nothing for a set made or renamed, which
// the list shows.
enum class SetAction { New, Rename, Delete };
std::vector<Message> SetChangeMessages(const SetChange& change, SetAction action,
                                       const std::string& oldName, std::size_t replays,
                                       Language language = ProgramLanguage());

// What a delete of replays did: how many are in the Recycle Bin, and which
// stayed, with their causes.
std::vector<Message> ReplayDeletionMessages(const ReplayDeletion& deletion,
                                            Language language = ProgramLanguage());
