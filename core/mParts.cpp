#include "mParts.h"

#include <deque>

#include "WinDLL.h"

namespace {
constexpr std::string_view kFullWidthAt = "\xEF\xBC\xA0";  // U+FF20 in UTF-8
}

std::vector<std::string> ScanFolders(const std::filesystem::path& root,
                                     const std::function<void()>& afterEachFolder) {
    std::vector<std::string> names;
    std::deque<std::filesystem::path> queue{root};
    while (!queue.empty()) {
        std::filesystem::path folder = std::move(queue.front());
        queue.pop_front();
        // A folder that cannot be listed contributes nothing; the walk goes on.
        if (auto entries = ListEntries(folder, WinDLL::FolderDetail::Kinds)) {
            for (auto& entry : *entries) {
                if (!entry.isDirectory) continue;
                // A link may point at an ancestor; walking into it would never end.
                if (!entry.isLink) queue.push_back(folder / WinDLL::Utf8Path(entry.name));
                names.push_back(std::move(entry.name));
            }
        }
        if (afterEachFolder) afterEachFolder();
    }
    return names;
}

std::vector<std::string> FindReplaySets(const std::filesystem::path& programFolder,
                                        const std::function<void()>& afterEachFolder) {
    std::vector<std::string> sets;
    for (auto& name : ScanFolders(WinDLL::LongPath(programFolder), afterEachFolder))
        if (name.starts_with(kFullWidthAt)) sets.push_back(std::move(name));
    return sets;
}
