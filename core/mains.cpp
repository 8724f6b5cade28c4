#include "mains.h"

#include <string>

#include "AsciiText.h"
#include "HostLocale.h"
#include "Texts.h"
#include "Watch.h"
#include "WinDLL.h"
#include "settings.h"

// Start-up: the command line, then the window or one launch.

std::string ArgumentText(std::string_view commandLine) {
    std::size_t i = 0;
    if (!commandLine.empty() && commandLine[0] == '"') {
        i = commandLine.find('"', 1);
        i = (i == commandLine.npos) ? commandLine.size() : i + 1;
    } else {
        while (i < commandLine.size() && !IsBlank(commandLine[i])) ++i;
    }
    while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
    return std::string(commandLine.substr(i));
}

int Main(std::string_view argumentText, const std::filesystem::path& programFolder,
         const std::function<void()>& showMainWindow, const LaunchTeller& tell,
         const LaunchTeller& tellFirst) {
    if (IsAllBlanks(argumentText)) {
        // Told once, before the window would say there are no sets.
        if (auto locale = LocaleWineCannotReadNamesIn(); locale && tell) {
            LaunchReport report;
            report.refused = LaunchRefusal::WineLocaleNotUtf8;
            report.hostLocale = *locale;
            tell(report);
        }
        if (showMainWindow) showMainWindow();
        return 0;
    }
    // Ctrl-C, a closed terminal or a kill while the game runs would free the
    // lock and cut the switch-out off: the launch ends first, and the exit
    // code is the one a shell expects of the signal.
    WinDLL::DeferredSignals deferred(std::string("kel: ") + TextOf(TextId::FinishesFirst) + "\n");
    Settings settings = ReadSettings(programFolder);
    // A replay file's path is no set's name: it is watched.
    const auto watched = WatchedPath(argumentText);
    LaunchReport report =
        watched
            ? WatchReplay(programFolder, *watched, settings.launcherName, {}, tellFirst)
            : SwitchAndLaunch(programFolder, argumentText, settings.launcherName, {}, tellFirst);
    if (tell) tell(report);
    if (const int signal = deferred.Received()) return 128 + signal;
    return report.refused != LaunchRefusal::None || report.startFailure != StartFailure::None ||
                   !report.notSaved.empty() || !report.leftInOneOffSet.empty()
               ? 1
               : 0;
}
