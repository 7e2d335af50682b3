// libFuzzer target: arbitrary bytes as the game's settings.xml (Config/settings.xml), read as
// start-up reads it without a window: the typed reads of the window settings, the engine state
// with the player's settings (Services::InitNovelState), loadNovelSettings (which appends the
// attributes it misses and writes the document back) and a player setting written by a command.
//
// A document the engine wrote back must read back as it was: same parse result, same values.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "NHelper.h"
#include "NParser.h"
#include "NovelCommands.h"
#include "NWindow.h"
#include "NovelState.h"
#include "FuzzSupport.h"
#include "Platform.h"
#include "Services.h"
#include "SettingsDocument.h"

using namespace orv;
using S = SettingsDocument::Section;

namespace {


// Every attribute start-up and the commands read, as text.
struct Snapshot {
    bool loaded = false;
    std::vector<std::wstring> values;
    bool operator==(const Snapshot&) const = default;
};

const char* const kSettings[] = {"NovelTitle", "InitialScript", "Width",      "Height", "ApplicationSize",
                                 "Antialiasing", "MsgboxScript", "CommandFile", "Icon",   "disableDebugLog"};
const char* const kGameSettings[] = {"sysWindowMode",  "sysMasterVolume", "sysBgmVolume",      "sysSfxVolume",
                                     "sysVoiceVolume", "sysTextSpeed",    "sysAutoSpeed",      "sysAutoWait",
                                     "sysTextSkipMethod", "sysVoicePlayType"};

Snapshot snapshot() {
    NHelper::resetSettingsLookup();
    SettingsDocument doc;
    Snapshot s;
    s.loaded = doc.load(true) && !doc.document().parseFailed();
    if (!s.loaded) return s;
    for (const char* name : kSettings) s.values.push_back(doc.getString(S::Settings, name));
    for (const char* name : kGameSettings) s.values.push_back(doc.getString(S::GameSettings, name));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterGameFolder();
    Services::installEngineContext();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (!platform::writeFileAtomic("Config/settings.xml", bytes, &error)) return 0;
    NHelper::resetSettingsLookup();

    // The player's window: what CreateRenderWindow_Simple and CreateRenderWindow read.
    {
        SettingsDocument doc;
        if (doc.load(true)) {
            doc.getString(S::Settings, "NovelTitle");
            doc.getString(S::Settings, "InitialScript");
            doc.getInt(S::Settings, "Width");
            doc.getInt(S::Settings, "Height");
            doc.getString(S::Settings, "ApplicationSize");
            doc.getInt(S::Settings, "Antialiasing");
            doc.getOrAppendInt(S::GameSettings, "sysWindowMode");
        }
    }

    // The engine state and the settings pass after the window exists.
    Services::m_deferredFunctions.clear();
    Services::m_NovelStates.clear();
    Services::pNParser = std::make_unique<NParser>(L"start.txt", L"");
    Services::InitNovelState(size > 0 && (data[0] & 1));
    const Snapshot before = snapshot();
    DLL::loadNovelSettings();
    Snapshot after = snapshot();
    // The pass appends the attributes it misses (empty); what was there stays.
    if (before.loaded) {
        fuzz::check(after.loaded, "settings.xml no longer parses after the engine wrote it");
        for (size_t i = 0; i < before.values.size(); ++i)
            if (!before.values[i].empty()) fuzz::check(after.values[i] == before.values[i], "a setting changed on rewrite");
    } else {
        fuzz::check(NHelper::readBinaryFile("Config/settings.xml", error) && error == bytes,
              "a settings.xml that did not parse was rewritten");
    }

    // A player setting changed by a command, twice: the second write changes nothing else.
    if (SettingsDocument::writeGameSetting("sysBgmVolume", 40)) {
        const Snapshot once = snapshot();
        fuzz::check(SettingsDocument::writeGameSetting("sysBgmVolume", 40), "a second write of a setting failed");
        fuzz::check(snapshot() == once, "writing the same setting again changed the document");
    }

    Services::m_deferredFunctions.clear();
    Services::m_NovelStates.clear();
    Services::pNParser.reset();
    Services::pNCommands.reset();
    return 0;
}
