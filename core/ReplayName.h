// Standard data and user data: the two naming forms of a replay file.
// "th08_01.rpy" is standard data; "th08_udkt01.rpy" is user data with tag "kt".
#pragma once

#include <string>
#include <string_view>

enum class ReplayNameForm { UserData, StandardData };

enum class NameConversionOutcome {
    Converted,        // newName holds the name to rename to
    AlreadyUserData,  // "これはユーザーデータです"
    AlreadyStandard,  // "これは標準のデータです"
    NoSecondPart,     // the name holds no "_": nothing to convert
    NotAFileName,     // the new name would leave the folder ("\", "/", ":")
};

struct NameConversion {
    NameConversionOutcome outcome;
    std::string newName;
};

// True when the second "_"-separated part of `name` begins with exactly "ud".
bool IsUserDataName(std::string_view name);

// The name `name` takes in the form `to`; `userTag` follows "ud" in user data.
NameConversion ConvertReplayName(std::string_view name, ReplayNameForm to,
                                 std::string_view userTag);
