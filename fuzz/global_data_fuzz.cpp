// libFuzzer target: arbitrary bytes as SaveData/global0.xml (the global variables and the
// record of lines already read), read as a new engine state reads it, then a short game in
// the application: the main script's read record is loaded (and consulted by skipping) on every
// line, global variables are changed by the var command, and the record is saved.
//
// What the engine wrote back must read back: the same global values and the same read record.
// A document that did not parse is never written over.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "NHelper.h"
#include "NParser.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "FuzzSupport.h"
#include "Platform.h"
#include "Services.h"

using namespace orv;

namespace {


const wchar_t* const kScript =
    L"var *plays += 1\n"
    L"var *name = 'hero'\n"
    L"var local = 1\n"
    L"if *plays == 1 var *first = yes\n"
    L"var *plays += 1\n"
    L"var *last = done\n";

const char* const kPath = "SaveData/global0.xml";

bool parses(const std::string& path) {
    NHelper::XmlDocument doc;
    return NHelper::loadXml(doc, NHelper::s2ws(path), true) && !doc.parseFailed();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterGameFolder({{"Config/settings.xml", fuzz::settingsDocument("", "sysTextSkipMethod=\"1\"")}});
    Services::installEngineContext();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    if (!platform::writeFileAtomic(kPath, bytes, &error)) return 0;
    const bool parsed = parses(kPath);

    Services::m_deferredFunctions.clear();
    Services::m_NovelStates.clear();
    Services::pNParser = std::make_unique<NParser>(L"start.txt", kScript);
    Services::InitNovelState(true);
    NovelState& state = *Services::SysVars();
    state.m_application = true;
    // Skipping read lines (it ends at the first line outside the record) on every other input.
    state.m_textReadMethod = (size & 1) ? 2 : 0;

    auto main = Services::getMainParser();
    main->ReadScript(-1);
    const bool saved = main->SaveCurReadlineTracker();

    std::string now;
    NHelper::readBinaryFile(kPath, now);
    if (!parsed) {
        fuzz::check(now == bytes, "a global0.xml that did not parse was written over");
        fuzz::check(!saved, "the read record was reported saved over a broken document");
    } else {
        fuzz::check(saved, "the read record was not saved");
        fuzz::check(parses(kPath), "global0.xml no longer parses after the engine wrote it");
        // The read record reads back as it was saved.
        Parser again(L"start.txt", L"", scripttype::MAIN);
        again.LoadCurReadlineTracker();
        fuzz::check(again.m_readTracker == main->m_readTracker, "the read record changed through the file");
        // A new engine state gets the global variables the game ended with.
        VariableMap ended = state.m_variables.get();
        Services::m_NovelStates.clear();
        Services::InitNovelState(true);
        VariableMap loaded = Services::SysVars()->m_variables.get();
        for (const auto& [name, value] : ended)
            if (name.size() > 1 && name[0] == L'*') fuzz::check(loaded[name] == value, "a global variable changed through the file");
    }

    Services::m_deferredFunctions.clear();
    Services::m_NovelStates.clear();
    Services::pNParser.reset();
    Services::pNCommands.reset();
    return 0;
}
