// The editor's test play: the scene being edited is played on a copy of the engine state, from
// the line the editor stands at, and leaving the play puts the editor back where it was.
//
// The copy has its own entities (copied from the edited ones), so states, tweens and removals
// of the play never reach the edited scene; and what the play does to the main script (a jump
// to another script, its scenario mode, its script variables) is undone on leaving, with the
// text the editor pushed, not the file on disk.
#include <unordered_map>

#include "Entity.h"
#include "NParser.h"
#include "NWindow.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "entities/NBacklog.h"
#include "entities/NCamera.h"
#include "entities/NSprite.h"

namespace orv::DLL {

namespace {

// What test play may change of the main script, as it was when the play began.
struct MainScriptBeforePlay {
    std::wstring name;
    std::wstring text;
    LineStateHistory<bool> scenario{false};
    std::vector<std::pair<std::wstring, std::wstring>> scriptVars;
    std::map<int, int> readTracker;
    int refLine = 0;
};
MainScriptBeforePlay g_beforePlay;

void keepMainScript(const Parser& main) {
    g_beforePlay.name = main.m_scriptName;
    g_beforePlay.text = main.m_infile.text();
    g_beforePlay.scenario = main.m_scenario;
    g_beforePlay.scriptVars = main.m_scriptVars;
    g_beforePlay.readTracker = main.m_readTracker;
    g_beforePlay.refLine = main.m_refLine;
}

void restoreMainScript(Parser& main) {
    if (main.m_scriptName != g_beforePlay.name || main.m_infile.text() != g_beforePlay.text) {
        NHelper::OutputDebugStringF(L"[DLL::setGameMode] the main script goes back from '%s' to '%s' \n",
                                    main.m_scriptName, g_beforePlay.name);
        main.m_scriptName = g_beforePlay.name;
        main.m_infile.assign(g_beforePlay.text);
    }
    main.m_scenario = g_beforePlay.scenario;
    main.m_scriptVars = g_beforePlay.scriptVars;
    main.m_readTracker = g_beforePlay.readTracker;
    main.m_refLine = g_beforePlay.refLine;
    g_beforePlay = MainScriptBeforePlay{};
}

// Replaces every entity of the play's state by a copy of its own (one copy per entity, wherever
// the state refers to it).
void giveThePlayItsOwnEntities(NovelState& play) {
    std::unordered_map<const NEntity*, std::shared_ptr<NEntity>> copies;
    auto copyOf = [&copies](const std::shared_ptr<NEntity>& e) -> std::shared_ptr<NEntity> {
        if (!e) return e;
        auto found = copies.find(e.get());
        if (found != copies.end()) return found->second;
        std::shared_ptr<NEntity> copy = e->cloneForTestPlay();
        if (!copy) {
            NHelper::OutputDebugStringF(L"WARNING. [DLL::setGameMode] '%s' (ntype:%i) cannot be copied for test play: "
                                        L"the play changes it in the edited scene too \n",
                                        e->getName(), e->getNType());
            copy = e;
        }
        copies.emplace(e.get(), copy);
        return copy;
    };
    EntityRegistry& reg = play.m_registry;
    for (auto& [layer, list] : reg.entityLayers)
        for (auto& e : list) e = copyOf(e);
    for (auto& [line, list] : reg.entityLines)
        for (auto& e : list) e = copyOf(e);
    reg.camera = std::dynamic_pointer_cast<NCamera>(copyOf(reg.camera));
    reg.backlog = std::dynamic_pointer_cast<NBacklog>(copyOf(reg.backlog));
    reg.mouseCursor = std::dynamic_pointer_cast<NSprite>(copyOf(reg.mouseCursor));
    play.m_sliderGrab = SliderGrab{};
    // Name lookups remembered for the edited registry do not hold for the copies.
    reg.touch();
}

}  // namespace

void setGameMode(bool gameplay) {
    NovelState* state = Services::SysVars();
    if (!state) return;
    state->m_renderMode = 0;
    auto main = Services::getMainParser();
    if (!state->m_application && gameplay && Services::getNovelStateCount() == 1 && main) {
        if (Services::pRenderWindow) Services::pRenderWindow->requestFocus();
        state->m_testPlayLine = main->m_readLineNo;
        state->m_testPlayParserState = main->m_ParserState;
        state->m_testPlayScript = main->m_scriptName;
        keepMainScript(*main);
        Services::PushNovelState();
        giveThePlayItsOwnEntities(*Services::SysVars());
        NHelper::OutputDebugStringF(L"[DLL::setGameMode] test play begins at line %i of %s \n", state->m_testPlayLine,
                                    state->m_testPlayScript);
        loadNovelSettings();
    } else if (!state->m_application && !gameplay && Services::getNovelStateCount() > 1 && main) {
        Services::RevertNovelState();
        state = Services::SysVars();
        // Work the play queued (reading on, triggers, clicks) would otherwise run in the editor.
        Services::m_deferredFunctions.clear();
        Services::pNParser->popToMainParser();
        main = Services::getMainParser();
        restoreMainScript(*main);
        main->seekLine(state->m_testPlayLine + 1);
        main->m_ParserState = static_cast<ParserState>(state->m_testPlayParserState);
        NHelper::OutputDebugStringF(L"[DLL::setGameMode] test play ends: back at line %i of %s \n",
                                    state->m_testPlayLine, main->m_scriptName);
        state->m_testPlayLine = -1;
    }
    Services::SysVars()->m_gameMode = gameplay;
}

}  // namespace orv::DLL
