// The game folder of the player situations (player_situations_test.cpp):
// real launches of kel with the stand-in game, and what the test knows of
// every replay, checked at every launch (player_situations.cpp).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "game_folder.h"
#include "replay_rule.h"
#include "test_files.h"

namespace situations {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;  // name -> bytes

// Replays are the files whose names do not start with ".kel-" (the program's
// own), directly in a folder; one that cannot be read is left out.
Files ReplaysIn(const fs::path& folder);

// Copies every file of `from` (the program's own too) into `to`, with its time.
void CopyFolder(const fs::path& from, const fs::path& to);

// How one launch went.
struct Run {
    std::optional<int> exitCode;  // nullopt: kel was killed or did not end
    bool gameRan = false;
    // What kel told: its message boxes on Windows, its lines of standard
    // error elsewhere.
    std::string said;
};

// A game folder with kel, the stand-in game as th08.exe and its settings, and
// what the test knows of its replays.
class GameFolder {
public:
    GameFolder();

    // The links go first: the removal of the temporary folder would follow
    // them (and under Wine never end).
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    fs::path Path(const std::string& relative) const { return game_ / testsupport::U8(relative); }

    // Makes `link` a link to the folder `target` (see MakeFolderLink).
    bool Link(const fs::path& target, const fs::path& link);
    const fs::path& Folder() const { return game_; }
    const fs::path& Outside() const { return folder_.Outside(); }

    // Writes replays into `folder` (made if needed), each with bytes of its
    // own that name `origin` (for Put the folder) and a time of its own.
    void Put(const std::string& folder, const std::vector<std::string>& names) {
        PutAt(Path(folder), names, folder);
    }
    void PutAt(const fs::path& folder, const std::vector<std::string>& names,
               const std::string& origin);
    // Two sets whose names collide in th08_01.rpy.
    void TwoSets();

    Files Replays(const std::string& folder) const { return ReplaysIn(Path(folder)); }

    // The rescue sets, by name.
    std::map<std::string, Files> Rescues() const;
    // Every replay in some rescue set.
    std::multiset<std::string> Rescued() const;

    // The game's script after what every launch needs: it counts its runs,
    // tells its process id and dumps replay/. Scripts never save twice into
    // one slot nor remove what they saved, so every save must last.
    void Game(const std::string& script);
    void Touch(const std::string& file) const;
    void WaitFor(const std::string& file) const;

    // The replays the game of the next launch must see, when not the set's
    // as they are when kel starts.
    void ExpectSeen(Files files) { expectSeen_ = std::move(files); }

    // Origin of the replays a folder holds, when it is not the folder's own
    // name (a set renamed by the player).
    void Holds(const std::string& folder, const std::string& origin) { origins_[folder] = origin; }

    // A replay the next game may save over: the player told the game to.
    void MaySaveOver(const std::string& bytes) { savedOver_.insert(bytes); }

    // Starts kel with `argument` (from `workingFolder` when given) and does not
    // wait for it.
    struct Pending {
        std::unique_ptr<testsupport::ChildProcess> kel;
        Files set;
        int runsBefore = 0;
        fs::path output;  // kel's standard output and error
    };
    Pending Start(const std::string& argument, const fs::path& workingFolder = {});
#ifndef _WIN32
    // The same as a terminal starts kel: in a process group of its own (the
    // one Ctrl-C reaches), the signals at their defaults, its standard
    // output and error into Pending::output.
    Pending StartAsJob(const std::string& argument);

    // kel.cfg names a shell script of the game folder, `script`, that
    // starts the game.
    void LaunchThrough(const std::string& script);
    // th08.exe becomes the Windows build's stand-in game, which
    // KEL_WINE_STANDIN names, for a launcher to run under Wine; false
    // without it or without wine.
    bool UseWindowsGame();
    // Another copy of that stand-in, `name` in the game folder, following
    // `script` (after UseWindowsGame).
    void InstallWindowsProgram(const std::string& name, const std::string& script);
#endif
    // Waits for kel and checks the launch. `killDuringGame`: the game must
    // "touch started" and "wait go"; kel is killed once it has started, and
    // its game is let go and waited for.
    Run Finish(Pending& p, bool killDuringGame = false);

    // A launch that must run the game and end well. `kelEnded` runs once kel
    // has ended, before the checks.
    void Launch(const std::string& argument, const fs::path& workingFolder = {},
                const std::function<void()>& kelEnded = {});
    // A launch that must be refused: an exit code that says so, no game, and
    // nothing changed.
    Run LaunchRefused(const std::string& argument);
    // A launch whose kel is killed while its game runs (see Finish).
    void LaunchKilledDuringGame(const std::string& argument);
    // The game started by the player, without kel.
    void PlayWithoutKel();

    // What no launch may break: every replay known so far is still
    // somewhere with its bytes, and no set but a rescue set holds a replay
    // that belongs to another set.
    void CheckEveryReplay() const;

private:
    Pending StartWith(const std::string& argument,
                      const testsupport::ChildProcess::Options& options);
    std::vector<testsupport::FoundReplay> AllReplays() const;
    int Runs() const;

    testsupport::GameFolder folder_{KEL_EXE};
    const fs::path& game_ = folder_.Path();
    const fs::path& kel_ = folder_.Kel();
    fs::file_time_type nextTime_;
    int made_ = 0;
    std::vector<std::string> saves_;
    std::multiset<std::string> known_;
    std::optional<Files> expectSeen_;
    std::map<std::string, std::string> origins_;
    std::set<std::string> savedOver_;
    int pending_ = 0;
    int started_ = 0;
    std::vector<fs::path> links_;
    fs::path windowsStandIn_;
};

}  // namespace situations
