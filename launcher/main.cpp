// Orvane: the launcher. Sits in the game's root folder and starts the player Dlls/OrvaneRun
// with the same environment and working folder, then ends.
#include <fstream>
#include <string>

#include "Platform.h"

int main() {
    using namespace orv::platform;
    const std::string playerName = "OrvaneRun";
    const std::string playerPath = "Dlls/OrvaneRun";

    // A launcher that runs under the player's name would start itself.
    const std::string self = modulePath();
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

    std::ifstream probe(playerPath, std::ios::binary);
    if (!probe.good()) return fail(playerPath + " does not exist!");
    probe.close();

    std::string error;
    if (spawnProcess(playerPath, {}, &error) < 0) return fail(playerPath + " could not be started: " + error);
    return 0;
}
