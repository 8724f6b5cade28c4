/*
 * Turns a list of dropped paths into copies in one set and a report of what became of them. One
 * SetCopier serves the whole request, so its launch lock is held to the end and a replay copied
 * early is found as a duplicate when it comes again later. Loose files go in from disk, archive
 * entries from memory; a failure is recorded in its own item and the loop goes on.
 */
#include "ReplayImport.h"

#include "AsciiText.h"
#include "ReplayFiles.h"

bool IsZipName(std::string_view name) {
    // More than four characters, so a bare ".zip" is refused while "a.ZIP" passes.
    return name.size() > 4 && AsciiLower(name).ends_with(".zip");
}

ImportReport ImportReplaysToSet(const std::filesystem::path& programFolder,
                                const std::vector<std::filesystem::path>& sources,
                                std::string_view toSet, std::string_view userTag,
                                const ZipLimits& limits) {
    ImportReport report;
    // The lock first: while a launch runs, not even the archives are read.
    SetCopier copier(programFolder, toSet, userTag);
    report.refused = copier.Refused();
    if (report.refused != LaunchRefusal::None) return report;
    for (const auto& source : sources) {
        ImportedReplay dropped;
        dropped.file = WinDLL::PathUtf8(source.filename());
        // A path ending in a separator has no file name: it is told whole.
        if (dropped.file.empty()) dropped.file = WinDLL::PathUtf8(source);
        const auto kind = WinDLL::StatFile(source);
        // A path that cannot be looked up counts as no folder: a missing "x.rpy" still reaches
        // CopyFile and fails there as NotFound, while a folder named "x.rpy" ends as NotAReplay.
        const bool folder = kind && kind->isDirectory;
        if (!folder && IsReplayFileName(dropped.file)) {
            dropped.copy = copier.CopyFile(source.parent_path(), dropped.file, false);
            report.replays.push_back(std::move(dropped));
        } else if (!folder && IsZipName(dropped.file)) {
            ZipReplays zip = ReadZipFile(source, limits);
            if (zip.problem != ZipProblem::None) {
                dropped.leftOut = zip.problem;
                dropped.cause = zip.cause;
                report.replays.push_back(std::move(dropped));
                continue;
            }
            for (auto& entry : zip.entries) {
                ImportedReplay replay;
                replay.file = dropped.file;
                replay.entry = entry.path;
                replay.leftOut = entry.problem;
                // An entry with a problem is still reported, but its bytes never reach the copier.
                if (entry.problem == ZipProblem::None)
                    replay.copy = copier.CopyBytes(entry.name, entry.bytes);
                // Each entry's bytes go as soon as they are in the set.
                std::string().swap(entry.bytes);
                report.replays.push_back(std::move(replay));
            }
        } else {
            dropped.leftOut = ZipProblem::NotAReplay;
            report.replays.push_back(std::move(dropped));
        }
    }
    return report;
}
