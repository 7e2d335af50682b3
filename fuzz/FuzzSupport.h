// What the fuzz targets share: a temporary game folder that becomes the current directory, with
// message boxes answered at once and the debug log closed (nothing is shown, nothing is logged),
// and a check that ends the run when a property of the engine does not hold.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "NHelper.h"
#include "Platform.h"

namespace orv::fuzz {

// settings.xml of a 640x480 window with the given extra Settings attributes.
inline std::string settingsDocument(const std::string& settingsAttributes = "",
                                    const std::string& gameSettingsAttributes = "") {
    return "<?xml version=\"1.0\"?>\n<Quillwick><Settings NovelTitle=\"Fuzz\" InitialScript=\"start.txt\" "
           "Width=\"640\" Height=\"480\" ApplicationSize=\"Window\" " +
           settingsAttributes + "/><GameSettings " + gameSettingsAttributes + "/></Quillwick>\n";
}

// Makes the folder with Config/ and SaveData/ and the given files (relative path -> content),
// and enters it. False when it cannot be made.
inline bool enterGameFolder(const std::map<std::string, std::string>& files = {}) {
    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "orvane-fuzz-XXXXXX").string();
    if (!mkdtemp(folder.data())) return false;
    fs::create_directories(fs::path(folder) / "Config");
    fs::create_directories(fs::path(folder) / "SaveData");
    fs::create_directories(fs::path(folder) / "Data");
    for (const auto& [path, content] : files) std::ofstream(fs::path(folder) / path, std::ios::binary) << content;
    fs::current_path(folder);
    platform::setMessageBoxHandler([](const platform::MessageBoxRequest&) { return platform::MessageResult::Yes; });
    NHelper::OutputDebugStringN(NHelper::CLOSE_DEBUG_LOG);
    return true;
}

// Ends the run (a finding) when ok is false.
inline void check(bool ok, const char* what) {
    if (ok) return;
    fprintf(stderr, "fuzz property failed: %s\n", what);
    abort();
}

}  // namespace orv::fuzz
