// The engine state: statics, accessors, novel states, deferred functions, entity bookkeeping.
#include "Services.h"

#include <algorithm>
#include <map>

#include "CmdHandlers.h"
#include "EngineContext.h"
#include "Entity.h"
#include "NParser.h"
#include "NStream.h"
#include "NWindow.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "ResourcePool.h"
#include "SettingsDocument.h"
#include "entities/NBacklog.h"
#include "entities/NCamera.h"
#include "entities/NSprite.h"

namespace orv {

// Holds the engine's shared state and the operations on it. Novel states form a stack: the front
// is the base, the back is the one in use, and most functions here work on the back one. Script
// commands queue deferred functions, which wait for the main parser to reach their line or for
// game mode. Entities are recorded twice, by script line and by draw layer, so removals must keep
// the two maps in step and report the change with touch(). Low-level code reads the same state
// through the EngineContext implemented near the end.
std::deque<std::shared_ptr<NovelState>> Services::m_NovelStates;
// A first-in, first-out queue: entries go in at the back and only the front one is tested for
// being due.
std::deque<DeferredFunction> Services::m_deferredFunctions;
std::unordered_map<std::wstring, std::shared_ptr<sf::Shader>> Services::m_shaders;
std::unordered_map<std::wstring, std::shared_ptr<NStream>> Services::m_shaderStreams;
std::wstring Services::m_userDialogFunction;
// Statics of one source file are destroyed in reverse order of definition, so at exit the commands
// and parser go before the window, the window before the pools, and the novel states last.
// Reordering these lines changes what outlives what.
std::unique_ptr<ResourcePool<Texture>> Services::pTexturePool;
std::unique_ptr<ResourcePool<Font>> Services::pFontPool;
std::unique_ptr<sf::RenderWindow> Services::pRenderWindow;
std::unique_ptr<orv::NParser> Services::pNParser;
std::unique_ptr<NovelCommands> Services::pNCommands;

// ---- accessors ----------------------------------------------------------------------------------

NovelState* Services::SysVars() { return m_NovelStates.empty() ? nullptr : m_NovelStates.back().get(); }
// Differs from SysVars only while more than one state is stacked; both give null when there is
// none.
NovelState* Services::getBaseNovelState() { return m_NovelStates.empty() ? nullptr : m_NovelStates.front().get(); }
int Services::getNovelStateCount() { return static_cast<int>(m_NovelStates.size()); }

// Unlike SysVars this demands an existing state. The pointer belongs to the state on top at the
// time of the call, so fetch it again after PushNovelState or RevertNovelState.
EntityRegistry* Services::Entities() {
    ORV_ASSERT(m_NovelStates.empty() == false);
    return &m_NovelStates.back()->m_registry;
}

// Warns when there is no parser but still returns the null pointer, so the caller has to test it.
orv::NParser* Services::NParser() {
    if (!pNParser) NHelper::OutputDebugStringF(L"\nWARNING!!!! NPARSER NULLPTR!!! \n\n");
    return pNParser.get();
}

// The innermost script is at the back of the parser deque. Null means either that there is no
// NParser, which is logged, or that no script is open, which is not.
std::shared_ptr<Parser> Services::getCurParser() {
    if (!pNParser) {
        NHelper::OutputDebugStringF(L"\nWARNING!!!! NPARSER NULLPTR!!! \n\n");
        return nullptr;
    }
    return pNParser->m_parserDeque.empty() ? nullptr : pNParser->m_parserDeque.back();
}

// The outermost script is at the front. It is the same parser as getCurParser's when just one
// script is open.
std::shared_ptr<Parser> Services::getMainParser() {
    if (!pNParser) {
        NHelper::OutputDebugStringF(L"\nWARNING!!!! NPARSER NULLPTR!!! \n\n");
        return nullptr;
    }
    return pNParser->m_parserDeque.empty() ? nullptr : pNParser->m_parserDeque.front();
}

// Lists the innermost script first and numbers downwards, so that number 1 is the main script:
// with three parsers open the output reads Script3, Script2, Script1.
std::wstring Services::dumpParserStack() {
    std::wstring out = L"[Stack]\n";
    if (!pNParser) return out;
    const auto& q = pNParser->m_parserDeque;
    int counter = static_cast<int>(q.size());
    for (auto it = q.rbegin(); it != q.rend(); ++it, --counter) {
        const Parser& p = **it;
        out += L"Script" + std::to_wstring(counter) + L": " + p.m_scriptName + L" line: " +
               std::to_wstring(p.m_readLineNo) + L"\n" + L"cmd: " + NHelper::joinTokens(p.parseTokens) + L"\n\n";
    }
    return out;
}

// ---- novel states ---------------------------------------------------------------------------------

void Services::InitNovelState(bool gameMode) {
    NHelper::echoToDebugger("SERVICES::INIT NOVEL STATE \n");
    pNCommands = std::make_unique<NovelCommands>();
    // The new state goes on the stack before anything is loaded, so SysVars already finds it
    // during the rest of the set-up.
    m_NovelStates.push_back(std::make_shared<NovelState>());
    NovelState& state = *m_NovelStates.back();
    state.m_gameMode = gameMode;

    SettingsDocument settings;
    // Without a settings document the state keeps the values it was constructed with, and none of
    // the steps below run.
    if (!settings.load()) return;
    using S = SettingsDocument::Section;
    state.m_msgboxScript = settings.getString(S::Settings, "MsgboxScript");
    state.sysMasterVolume = settings.getInt(S::GameSettings, "sysMasterVolume");
    state.sysBgmVolume = settings.getInt(S::GameSettings, "sysBgmVolume");
    state.sysSfxVolume = settings.getInt(S::GameSettings, "sysSfxVolume");
    state.sysVoiceVolume = settings.getInt(S::GameSettings, "sysVoiceVolume");
    state.sysTextSpeed = settings.getInt(S::GameSettings, "sysTextSpeed");
    state.sysAutoSpeed = settings.getInt(S::GameSettings, "sysAutoSpeed");
    state.sysAutoWait = settings.getInt(S::GameSettings, "sysAutoWait");
    state.sysTextSkipMethod = settings.getInt(S::GameSettings, "sysTextSkipMethod");
    state.sysVoicePlayType = settings.getInt(S::GameSettings, "sysVoicePlayType");
    NHelper::OutputDebugStringF(L"(Services::InitNovelState) sysBgmVolume:%i sysTextSpeed:%i \n", state.sysBgmVolume,
                                state.sysTextSpeed);

    const std::wstring globalPath = gameFolder + SAVEDATA_FOLDER + L"global0.xml";
    NHelper::XmlDocument global;
    if (NHelper::loadXml(global, globalPath, true)) {
        // The saved globals are merged into a copy of the present variables and put back in one
        // go. A name found in both takes the file's value, and a name repeated in the file takes
        // its last one.
        VariableMap vars = state.m_variables.get();
        for (pugi::xml_node var : global.child("GlobalVars").children())
            vars[NHelper::s2ws(var.attribute("var_name").value())] = NHelper::s2ws(var.attribute("var_val").value());
        state.m_variables.set(std::move(vars), false);
    } else {
        NHelper::OutputDebugStringF(L"(Services::InitNovelState) %s not found. This is fine. \n", globalPath);
    }

    ExecuteCameraReset({});
    state.m_registry.backlog = std::make_shared<NBacklog>();
    state.m_registry.mouseCursor = std::make_shared<NSprite>(ntype::MOUSE_CURSOR, L"__sysMouseCursor", -1);
}

// Stacks a copy of the current state, so later changes go to the copy until RevertNovelState drops
// it. How deep the copy goes is up to NovelState's copy constructor.
void Services::PushNovelState() {
    ORV_ASSERT(m_NovelStates.empty() == false);
    NHelper::echoToDebugger("SERVICES::PUSH NOVEL STATE COPY \n");
    m_NovelStates.push_back(std::make_shared<NovelState>(*m_NovelStates.back()));
}

// Drops the top state and makes the one below current again. Raw pointers taken from the dropped
// state must not be used afterwards. Reverting the last state is allowed and leaves SysVars
// returning null.
void Services::RevertNovelState() {
    ORV_ASSERT(m_NovelStates.empty() == false);
    NHelper::echoToDebugger("SERVICES::REVERT NOVEL STATE \n");
    m_NovelStates.pop_back();
}

// ---- deferred functions -------------------------------------------------------------------------

void Services::pushDeferredFunction(std::function<void()> f) {
    auto main = pNParser ? getMainParser() : nullptr;
    m_deferredFunctions.push_back({main ? main->m_readLineNo : 0, std::move(f)});
}

bool Services::runDeferredFunctions() {
    bool ran = false;
    // Entries queued by the functions run here wait for the next call, so that a function that
    // queues itself runs once per step instead of forever.
    size_t budget = m_deferredFunctions.size();
    // The budget alone is not enough: a function run here may itself shorten the queue, so
    // emptiness is tested on each turn too.
    while (!m_deferredFunctions.empty() && budget > 0) {
        // Fetched again on each turn, since the function just run may have changed the state stack
        // or the parsers.
        NovelState* state = SysVars();
        auto main = pNParser ? getMainParser() : nullptr;
        const DeferredFunction& front = m_deferredFunctions.front();
        const bool due = (state && state->m_gameMode) || (main && main->m_readLineNo >= front.line);
        if (!due) break;
        // Copied and popped before the call: front refers into the deque and dies with the pop,
        // and the function is then free to queue more entries.
        DeferredFunction f = front;
        m_deferredFunctions.pop_front();
        --budget;
        ran = true;
        if (f.function) f.function();
    }
    return ran;
}

bool Services::MsgboxScriptExists() {
    NovelState* state = SysVars();
    if (!state) return false;
    std::wstring scratch;
    // Existence is tested by reading the file; the text read into scratch is dropped.
    return NStream::ReadTxtFile(NHelper::ws2s(L"Scripts/" + state->m_msgboxScript), scratch);
}

// ---- entity bookkeeping ----------------------------------------------------------------------------

void RemoveEntities() {
    NovelState* state = Services::SysVars();
    if (!state) return;
    EntityRegistry& reg = state->m_registry;
    // Playback is stopped while the registry can still find the music; after the maps are cleared
    // there is nothing to look it up by.
    if (auto music = reg.getEntityWithNType(ntype::BGM)) music->stopPlayback();
    // Counted before clearing, for the log line below.
    const size_t layers = reg.entityLayers.size();
    const size_t lines = reg.entityLines.size();
    reg.entityLayers.clear();
    reg.entityLines.clear();
    reg.touch();
    ActivateRenderWindow();
    NHelper::OutputDebugStringF(
        L"[RemoveEntities] entity removal complete. entityLayers[]:%d, entityLines[]:%d, tex-pool:%d, font-pool:%d\n",
        layers, lines, Services::pTexturePool ? Services::pTexturePool->size() : 0,
        Services::pFontPool ? Services::pFontPool->size() : 0);
    // The pools are emptied after the entity maps, so no listed entity remains when its texture or
    // font is released.
    if (Services::pTexturePool) Services::pTexturePool->releaseAllResources();
    if (Services::pFontPool) Services::pFontPool->releaseAllResources();
    NHelper::OutputDebugStringF(L"[RemoveEntities] COMPLETE \n");
}

// Takes the scene back to just before the given script line by removing what was recorded at that
// line or later. It does nothing unless the render mode is 0.
void Services::RemoveEntitiesFromLine(int line) {
    const auto start = std::chrono::steady_clock::now();
    NovelState* state = SysVars();
    if (!state || state->m_renderMode != 0) return;
    EntityRegistry& reg = state->m_registry;
    auto from = reg.entityLines.lower_bound(line);
    ActivateRenderWindow();
    CheckEntitiesAreSane();
    for (auto it = from; it != reg.entityLines.end(); ++it) {
        for (const auto& entity : it->second) {
            // Remove by identity: an unnamed entity must not take other unnamed ones with it.
            bool removed = false;
            // Only the layer lists change inside these loops. The line map is left alone until the
            // end, so the iterators walking it stay valid.
            for (auto layer = reg.entityLayers.rbegin(); layer != reg.entityLayers.rend() && !removed; ++layer) {
                auto& list = layer->second;
                auto pos = std::find(list.begin(), list.end(), entity);
                if (pos != list.end()) {
                    list.erase(pos);
                    removed = true;
                }
            }
            if (!removed)
                NHelper::OutputDebugStringF(L"\nERROR. RemoveEntitiesFromLine: entity deletion may be incomplete\n");
        }
    }
    reg.entityLines.erase(from, reg.entityLines.end());
    // Without this the check below could take the registry for one it has already counted and skip
    // the recount.
    reg.touch();
    CheckEntitiesAreSane();
    state->m_clearColour.eraseFrom(line);
    state->m_backlogTextbox.eraseFrom(line);
    state->curUseTextareaName.eraseFrom(line);
    if (auto main = getMainParser()) {
        // The update runs with the main parser standing one line earlier, for example at 11 when
        // line is 12. The number is then set to line itself, whatever the update left there.
        main->m_readLineNo = line - 1;
        UpdateEngine(false, false);
        main->m_readLineNo = line;
    }
    NHelper::CalcTimePassed(start, L"");
    NHelper::OutputDebugStringF(L"(Services::RemoveEntitiesFromLine) complete. line:%i \n", line);
}

// Takes entities marked as removed out of the layer lists. The line map keeps its entries;
// CheckEntitiesAreSane skips removed entities in both maps, so its totals still agree.
void BuryEntities() {
    NovelState* state = Services::SysVars();
    if (!state) return;
    // Removed entities leave their layer list; the others keep their order (the draw order).
    std::multimap<std::wstring, int> removedNames;
    for (auto& [layer, list] : state->m_registry.entityLayers) {
        if (list.empty()) continue;
        for (auto it = list.begin(); it != list.end();) {
            if (!(*it)->isRemoved()) {
                ++it;
                continue;
            }
            // Name and type are read before the erase, which may destroy the entity.
            removedNames.emplace((*it)->getName(), (*it)->getNType());
            const NType t = (*it)->getNType();
            if (t == ntype::BGM || t == ntype::MOVIE) (*it)->stopPlayback();
            // erase returns the position after the removed element; advancing as well would skip
            // an entity.
            it = list.erase(it);
        }
    }
    ActivateRenderWindow();
    if (removedNames.empty()) return;
    state->m_registry.touch();
    NHelper::OutputDebugStringF(L"\nBuryEntities\n");
    for (const auto& [name, type] : removedNames) NHelper::OutputDebugStringF(L"removed:'%s' (ntype:%i) \n", name, type);
    NHelper::OutputDebugStringF(L"\n");
}

// Compares the number of live entities in the two maps, outside game mode only. A mismatch shows
// in the debug log, not in the return value, which is true on each path.
bool Services::CheckEntitiesAreSane() {
    NovelState* state = SysVars();
    if (!state || state->m_gameMode) return true;
    if (getNovelStateCount() > 1)
        NHelper::OutputDebugStringF(L"\nERROR. novel states:%i (non-gameplaymode) \n", getNovelStateCount());
    // The two maps hold the same objects, so they can only come to disagree when entities enter
    // or leave them, which changes the registry's generation. The reader checks after every piece
    // of every line: walking every entity each time would make reading a script in the editor
    // cost its lines times its entities.
    static const EntityRegistry* saneRegistry = nullptr;
    static std::uint64_t saneGeneration = 0;
    // Both parts are needed: another state's registry may happen to have the same generation
    // number.
    if (&state->m_registry == saneRegistry && state->m_registry.generation() == saneGeneration) return true;
    size_t inLines = 0, inLayers = 0;
    for (auto& [line, list] : state->m_registry.entityLines)
        for (auto& e : list) inLines += !e->isRemoved();
    for (auto& [layer, list] : state->m_registry.entityLayers)
        for (auto& e : list) inLayers += !e->isRemoved();
    if (inLines != inLayers) {
        NHelper::OutputDebugStringF(L"\nERROR. Services::CheckEntitiesAreSane() mismatch of internal records \n");
    } else {
        // Remembered only after a match, so a mismatch is counted and logged again on each call
        // until it is gone.
        saneRegistry = &state->m_registry;
        saneGeneration = state->m_registry.generation();
    }
    return true;
}

// ---- the engine's answers to low-level code ----------------------------------------------------------

namespace {
// Keeps no data of its own and asks Services on each call, so the answers follow pushes and
// reverts of the novel state. Each query has a fallback for when there is no state or parser.
class ServicesContext : public EngineContext {
public:
    bool hasNovelState() const override { return Services::SysVars() != nullptr; }
    bool gameMode() const override { return Services::SysVars() && Services::SysVars()->m_gameMode; }
    bool application() const override { return Services::SysVars() && Services::SysVars()->m_application; }
    bool debugOutput() const override { return Services::SysVars() && Services::SysVars()->m_debugOutput; }
    void setDebugOutput(bool on) override {
        if (NovelState* s = Services::SysVars()) s->m_debugOutput = on;
    }
    int testPlayLine() const override { return Services::SysVars() ? Services::SysVars()->m_testPlayLine : 0; }
    bool hasMainParser() const override {
        return Services::pNParser && !Services::pNParser->m_parserDeque.empty();
    }
    int mainParserLine() const override {
        return hasMainParser() ? Services::pNParser->m_parserDeque.front()->m_readLineNo : -1;
    }
    int currentParserLine() const override {
        return hasMainParser() ? Services::pNParser->m_parserDeque.back()->m_readLineNo : -1;
    }
    // One test serves for both parsers: a deque that is not empty has a front and a back.
    bool hasCurrentParser() const override { return hasMainParser(); }
    std::wstring dumpParserStack() const override { return Services::dumpParserStack(); }
    platform::WindowHandle renderWindowHandle() const override { return Services::renderWindowHandle(); }
    void activateRenderWindow() override { ActivateRenderWindow(); }
    void endTestPlayAfterError() override;
};

// Leaves game mode on the current state at once and stops the innermost parser, but leaves the DLL
// call to a later runDeferredFunctions, so it does not run inside the code that reported the
// error.
void ServicesContext::endTestPlayAfterError() {
    NovelState* s = Services::SysVars();
    if (!s) return;
    // Cleared before the function is queued, so that entry becomes due by the main script's line
    // and not through this state's game mode.
    s->m_gameMode = false;
    s->m_renderMode = 4;
    if (auto cur = Services::getCurParser()) cur->setParserState(PARSE_STOP);
    Services::pushDeferredFunction([] { DLL::setGameMode(false); });
}
}  // namespace

void Services::installEngineContext() {
    // Static because install is given its address, which must stay valid after this function
    // returns. Calling again passes the same object.
    static ServicesContext context;
    EngineContext::install(&context);
}

// 0 means that no render window exists.
platform::WindowHandle Services::renderWindowHandle() {
    return pRenderWindow ? static_cast<platform::WindowHandle>(pRenderWindow->getSystemHandle()) : 0;
}

}  // namespace orv
