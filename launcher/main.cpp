// Orvane: the launcher. Sits in the game's root folder and starts the player Dlls/OrvaneRun
// beside its own file, in the game's root folder, with the same environment, then ends.
#include <fstream>
#include <string>

#include "Platform.h"

int main() {
    using namespace orv::platform;
    const std::string playerName = "OrvaneRun";

    // A launcher that runs under the player's name would start itself.
    const std::string self = executablePath();
    const auto slash = self.find_last_of('/');
    if ((slash == std::string::npos ? self : self.substr(slash + 1)) == playerName) return 1;

    auto fail = [&](const std::string& text) {
        MessageBoxRequest box;
        box.text = text;
        box.title = "Orvane ERROR";
        box.icon = MessageIcon::Error;
        messageBox(box);
        return 1;
    };

    // The player is the one beside this file, never one found from the current folder (started
    // from elsewhere, that could be anybody's program); and it runs in the game's folder, which
    // the engine takes for the game.
    if (slash == std::string::npos) return fail("the launcher cannot tell where its own file is");
    const std::string gameFolder = self.substr(0, slash == 0 ? 1 : slash);
    const std::string playerPath = gameFolder + (slash == 0 ? "" : "/") + "Dlls/" + playerName;

    std::ifstream probe(playerPath, std::ios::binary);
    if (!probe.good()) return fail(playerPath + " does not exist!");
    probe.close();

    if (!setCurrentDirectory(gameFolder)) return fail(gameFolder + " cannot be entered");
    std::string error;
    if (spawnProcess(playerPath, {}, &error) < 0) return fail(playerPath + " could not be started: " + error);
    return 0;
}
