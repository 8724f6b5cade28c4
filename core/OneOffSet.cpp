/*
 * Makes, recognises and clears away the short-lived folders a replay is watched from.
 * MakeOneOffSet draws a random name, and IsOneOffSetName later tells such a folder by its name
 * alone. EmptyOneOffSet sorts the files into those that may go and those to save first, and
 * deletes only after the saving is done. CompleteStaleOneOffSets runs it over the folders left
 * behind, with one Holdings and one Rescue for them all.
 */
#include "OneOffSet.h"

#include <system_error>

namespace {

constexpr std::size_t kOneOffDigits = 16;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool HoldsNothing(std::string_view folderName) { return IsOneOffSetName(folderName); }

}  // namespace

bool IsOneOffSetName(std::string_view name) {
    const std::string key = WinDLL::NameKey(name);
    const std::string prefix = WinDLL::NameKey(kOneOffSetPrefix);
    // The prefix has 13 characters, so the key must have 29; the loop then looks only at what
    // follows the prefix.
    if (!key.starts_with(prefix) || key.size() != prefix.size() + kOneOffDigits) return false;
    for (char c : std::string_view(name).substr(kOneOffSetPrefix.size()))
        if (!IsHexDigit(c)) return false;
    return true;
}

std::optional<std::string> MakeOneOffSet(const std::filesystem::path& programFolder,
                                         WinDLL::FileFailure* why) {
    std::error_code ec;
    // A name already there (a player's folder would need the very digits)
    // is never taken over: another name is drawn.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name =
            std::string(kOneOffSetPrefix) + WinDLL::RandomToken().substr(0, kOneOffDigits);
        // create_directory gives false with `ec` clear when the folder is already there, which
        // leads to another draw, while an error ends the loop. Eight taken names in a row leave
        // `ec` clear, so the cause is then Other.
        if (std::filesystem::create_directory(Join(programFolder, name), ec)) return name;
        if (ec) break;
    }
    if (why) *why = ec ? WinDLL::FailureOf(ec) : WinDLL::FileFailure::Other;
    return std::nullopt;
}

bool EmptyOneOffSet(const std::filesystem::path& folder, Holdings& holdings, Rescue& rescue,
                    const std::filesystem::path& watched, RescueReason reason,
                    std::vector<FailedFile>* failed) {
    RemoveStaleTemporaries(folder);
    std::vector<CarriedFile> files;
    // A folder that cannot be listed counts as done only when nothing has that name any more.
    if (!ListCarriedFiles(folder, files)) return !EntryExists(folder);
    std::vector<CarriedFile> gone, toRescue;
    std::vector<FailedFile> unsaved;
    bool kept = false;
    for (const auto& f : files) {
        // Neither is ever put there by the program, and neither is opened:
        // it stays, and is named.
        if (f.isLink || f.isSpecial) {
            unsaved.push_back({f.name, WinDLL::FileFailure::NotAFile});
            continue;
        }
        const bool watchedCopy = !watched.empty() && SameBytes(Join(folder, f.name), watched);
        (watchedCopy || IsHeldElsewhere(holdings, folder, f) ? gone : toRescue).push_back(f);
    }
    (void)SaveIntoRescue(rescue, holdings, folder, toRescue, reason, &unsaved);
    // Only what SaveIntoRescue did not report as failed may be deleted. With a watched, b rescued
    // and c failed, `gone` ends as a and b, while c stays and the result is false.
    for (const auto& f : toRescue) {
        bool saved = true;
        for (const auto& u : unsaved) saved = saved && u.name != f.name;
        if (saved) gone.push_back(f);
    }
    for (const auto& f : gone)
        if (!WinDLL::RemoveFileEvenReadOnly(Join(folder, f.name))) kept = true;
    if (failed) failed->insert(failed->end(), unsaved.begin(), unsaved.end());
    std::error_code ec;
    // remove takes only an empty folder, so a subfolder, which the listing does not carry, also
    // keeps the set in place and gives false.
    if (kept || !unsaved.empty() || !std::filesystem::remove(folder, ec)) return false;
    WinDLL::FlushFolder(holdings.programFolder);
    return true;
}

void CompleteStaleOneOffSets(const std::filesystem::path& programFolder,
                             const std::vector<std::string>& keep, Rescue& rescue,
                             CopyRecord& record) {
    auto entries = ListEntries(programFolder, WinDLL::FolderDetail::Kinds);
    if (!entries) return;
    Holdings holdings =
        MakeHoldings(programFolder, WinDLL::IdentityOf(Join(programFolder, kReplayFolderName)));
    holdings.record = &record;
    // Each may hold what another is about to lose.
    holdings.holdsNothing = HoldsNothing;
    for (const auto& e : *entries) {
        if (!e.isDirectory || e.isLink || !IsOneOffSetName(e.name)) continue;
        bool kept = false;
        for (const auto& k : keep)
            kept = kept || (!k.empty() && WinDLL::NameKey(k) == WinDLL::NameKey(e.name));
        if (kept) continue;
        (void)EmptyOneOffSet(Join(programFolder, e.name), holdings, rescue, {},
                             RescueReason::LeftByWatch);
    }
}
