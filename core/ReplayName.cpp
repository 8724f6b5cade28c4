/*
 * Converts replay names between their two forms as text alone, without touching the disk. A name
 * is cut at each "_", only the second part is tested and rewritten, and the parts are joined
 * again, so the rest comes through unchanged. Both public functions use the same split and "ud"
 * test and so agree on a name's form.
 */
#include "ReplayName.h"

#include <vector>

namespace {

std::vector<std::string> SplitAtUnderscore(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = name.find('_', from)) != name.npos; from = at + 1)
        parts.emplace_back(name.substr(from, at - from));
    // Empty parts are kept, and a name without "_" gives one part, so parts[0] exists even for an
    // empty name.
    parts.emplace_back(name.substr(from));
    return parts;
}

// The last `count` characters (code points) of UTF-8 text, or all of it.
std::string LastCharacters(std::string_view text, std::size_t count) {
    std::size_t start = text.size();
    for (std::size_t seen = 0; start > 0 && seen < count; ++seen) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut does not split a
        // character.
        do --start;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80);
    }
    return std::string(text.substr(start));
}

bool BeginsWithUd(std::string_view part) { return part.starts_with("ud"); }

}  // namespace

bool IsUserDataName(std::string_view name) {
    auto parts = SplitAtUnderscore(name);
    return parts.size() > 1 && BeginsWithUd(parts[1]);
}

NameConversion ConvertReplayName(std::string_view name, ReplayNameForm to,
                                 std::string_view userTag) {
    auto parts = SplitAtUnderscore(name);
    if (parts.size() < 2) return {NameConversionOutcome::NoSecondPart, {}};
    const bool isUserData = BeginsWithUd(parts[1]);
    if (to == ReplayNameForm::UserData) {
        if (isUserData) return {NameConversionOutcome::AlreadyUserData, {}};
        parts[1] = "ud" + std::string(userTag) + parts[1];
    } else {
        if (!isUserData) return {NameConversionOutcome::AlreadyStandard, {}};
        // The name does not record the tag's length, so its end is kept instead: "udkt01.rpy"
        // becomes "01.rpy".
        parts[1] = LastCharacters(parts[1], 6);
    }
    std::string newName = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) newName += "_" + parts[i];
    // Only ever a name inside the same folder: no separator, and no ":",
    // which would name a stream of another file on NTFS.
    if (newName.find_first_of("\\/:") != newName.npos)
        return {NameConversionOutcome::NotAFileName, {}};
    return {NameConversionOutcome::Converted, newName};
}
