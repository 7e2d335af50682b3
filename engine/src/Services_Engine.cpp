// The frame loop: one engine step updates every entity, runs due work, draws when it is time,
// buries removed entities and lets the script go on.
#include <climits>

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/Sprite.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <SFML/OpenGL.hpp>

#include "CmdHandlers.h"
#include "FrameSignature.h"
#include "Entity.h"
#include "NParser.h"
#include "NShader.h"
#include "NovelState.h"
#include "Parser.h"
#include "Pointer.h"
#include "ResourcePool.h"
#include "Services.h"
#include "StartupProfile.h"
#include "Variables.h"
#include "entities/NBacklog.h"
#include "entities/NCamera.h"
#include "entities/NSprite.h"

namespace orv {

namespace {
using Clock = std::chrono::steady_clock;
constexpr long long kMsPerDraw = 14;
constexpr int kMaxDrawsPerSecond = 72;

long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Statics of the step.
Clock::time_point g_secondStart;
bool g_secondStarted = false;
int g_updates = 0;
int g_draws = 0;
Clock::time_point g_autoStart;
bool g_autoRestart = true;
int g_lastMsgboxResult = -1;
// The frame on screen: its fingerprint and when it was rendered. A frame that would look the same
// is not rendered again, except that the screen is renewed at least every kRefreshMs in case the
// window system lost its content.
FrameSignature g_shownFrame;
bool g_haveShownFrame = false;
Clock::time_point g_lastRender;
constexpr long long kRefreshMs = 1000;
long long g_renderedFrames = 0;
long long g_patchFrames = 0;

// Whether the window's back buffer still holds the frame last shown when the next one begins.
// Mesa's software renderers show a frame by copying the back buffer to the window, which keeps
// it; elsewhere (swapped or flipped buffers) it is not known, and every frame is drawn whole.
// There, too, a whole frame costs the CPU next to nothing.
bool backBufferKeepsTheFrame() {
    static int keeps = -1;  // not asked yet
    if (keeps < 0) {
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        if (!renderer) return false;
        const std::string r = renderer;
        keeps = r.rfind("llvmpipe", 0) == 0 || r.rfind("softpipe", 0) == 0;
    }
    return keeps == 1;
}
long long g_drawingSteps = 0;
// A drawing step is owed: a step the pacing kept from drawing may have changed the scene, and so
// may reading on after a frame; the next step the pacing lets draw shows it.
bool g_frameOwed = true;
// When the last step ended. The next step waits at least 1 ms after it (as with a host that sleeps
// 1 ms between steps), so that work queueing more work cannot spin the host thread.
Clock::time_point g_lastStepEnd;
// The window asks for the keyboard focus once the next frame is on screen.
bool g_focusAfterFrame = false;
// Set while DrawEntities draws: it made the window's context current once for all its sprites.
bool g_entityPassActive = false;
// Whether the system cursor is shown (1), hidden (0) or unknown (-1, a new window): it is set on
// the window only when that changes, as each change is an X request.
int g_systemCursorShown = -1;
}  // namespace

void ActivateRenderWindow() {
    if (!Services::pRenderWindow) {
        NHelper::OutputDebugStringF(L"\nWARNING. ActivateRenderWindow called with no render window \n\n");
        return;
    }
    if (Services::pRenderWindow->setActive(true)) return;
    NHelper::OutputDebugStringF(L"\n");
    for (int retry = 0; retry < 10; ++retry)
        if (Services::pRenderWindow->setActive(true)) break;
    NHelper::OutputDebugStringF(L"\n");
}

namespace {
sf::RenderTarget* g_targetOverride = nullptr;
}  // namespace

void Services::setRenderTargetOverride(sf::RenderTarget* target) { g_targetOverride = target; }

sf::RenderTarget& Services::getRenderTarget() {
    if (g_targetOverride) return *g_targetOverride;
    ORV_ASSERT(orv::Services::pRenderWindow != nullptr);
    return *pRenderWindow;
}

namespace {
// Where reading stands: a step that changes any of it after its frame owes another frame.
struct ReadMark {
    const Parser* parser = nullptr;
    ParserState parserState = PARSE_FIN;
    int line = 0;
    int parsers = 0;
    std::uint64_t registry = 0;
    size_t deferred = 0;
    bool operator==(const ReadMark& o) const {
        return parser == o.parser && parserState == o.parserState && line == o.line && parsers == o.parsers &&
               registry == o.registry && deferred == o.deferred;
    }
};

ReadMark readMark() {
    ReadMark m;
    if (Services::pNParser) {
        if (auto cur = Services::getCurParser()) {
            m.parser = cur.get();
            m.parserState = cur->getParserState();
            m.line = cur->m_readLineNo;
        }
        m.parsers = Services::pNParser->getParserCount();
    }
    if (EntityRegistry* reg = Services::Entities()) m.registry = reg->generation();
    m.deferred = Services::m_deferredFunctions.size();
    return m;
}
}  // namespace

void Services::UpdateEngine(bool render, bool handleEvents) {
    if (!render) NHelper::OutputDebugStringF(L"(Services::UpdateEngine) UPDATE WITHOUT RENDER \n");
    NovelState* state = SysVars();
    if (!state) {
        NHelper::OutputDebugStringF(L"\nERROR. Services::UpdateEngine CALLED DESPITE SYSVARS NULL \n");
        return;
    }
    if (state->m_gameOver) return;
    if (!pRenderWindow || !pRenderWindow->isOpen()) return;

    if (!g_secondStarted) {
        g_secondStart = Clock::now();
        g_secondStarted = true;
    }
    if (msSince(g_secondStart) >= 1000) {
        g_secondStart = Clock::now();
        state->m_updatesPerSecond = g_updates;
        state->m_drawsPerSecond = g_draws;
        g_updates = 0;
        g_draws = 0;
    }
    ++g_updates;
    struct StepEnd {
        ~StepEnd() { g_lastStepEnd = Clock::now(); }
    } stepEnd;

    // A load asked for during the last step (a click, a timer, a box answer, a script line).
    if (loadRequested()) {
        runRequestedLoad();
        state = SysVars();
        if (!state || state->m_gameOver) return;
    }
    if (handleEvents) HandleEvents();
    state = SysVars();  // events may have run work that changed the state stack
    if (!state || state->m_gameOver) return;

    CheckEntitiesAreSane();
    UpdateEntities();

    if (auto cur = pNParser ? getCurParser() : nullptr) {
        const bool yielded = cur->takeFrameYield();
        if (cur->getParserState() != PARSE_CONT || yielded || state->m_renderMode == 2) runDeferredFunctions();
    }
    state = SysVars();
    if (!state) return;
    runMsgboxResult();

    // A step that comes late (a busy machine) must not make the second longer and let more frames
    // in: 72 draws is the most a second holds.
    if (state->m_renderMode != 1 && state->m_renderMode != 2 &&
        (msSince(g_secondStart) <= kMsPerDraw * g_draws || g_draws >= kMaxDrawsPerSecond)) {
        g_frameOwed = true;
        return;
    }
    ++g_draws;
    ++g_drawingSteps;
    g_frameOwed = !render;

    if (render && pRenderWindow && pRenderWindow->isOpen()) {
        // An uncovered part of the window must be painted again (a window not watched yet says
        // nothing: it is watched from its first frame on).
        static platform::WindowHandle watched = 0;
        const platform::WindowHandle handle = renderWindowHandle();
        if (platform::takeExposure(handle)) forceRender();
        FrameSignature frame;
        const bool described = state->m_renderMode == 0 && sceneSignature(frame);
        const bool recent = msSince(g_lastRender) < kRefreshMs;
        const bool unchanged = described && g_haveShownFrame && frame == g_shownFrame && recent;
        // Only a blinking part changed: the frame is drawn again inside it alone, where the back
        // buffer still holds the frame on screen.
        sf::IntRect damage;
        if (!unchanged) {
            ActivateRenderWindow();
            const bool patchOnly = described && g_haveShownFrame && recent &&
                                   frame.differsOnlyInPatches(g_shownFrame, damage) && backBufferKeepsTheFrame();
            if (patchOnly) {
                glEnable(GL_SCISSOR_TEST);
                glScissor(damage.left, static_cast<GLint>(pRenderWindow->getSize().y) - damage.top - damage.height,
                          damage.width, damage.height);
            }
            pRenderWindow->clear(state->m_clearColour.get(true));
            DrawEntities();
            if (patchOnly) glDisable(GL_SCISSOR_TEST);
            if (state->m_renderMode != 2) {
                DrawTransition();
                pRenderWindow->display();
                startup::firstFrameShown();
                if (g_focusAfterFrame) {
                    g_focusAfterFrame = false;
                    pRenderWindow->requestFocus();
                }
            }
            g_shownFrame = frame;
            g_haveShownFrame = described && state->m_renderMode == 0;
            g_lastRender = Clock::now();
            ++g_renderedFrames;
            if (patchOnly) ++g_patchFrames;
        }
        // Opening the watch's own connection waits until the first frame is shown.
        if (handle != watched) {
            watched = handle;
            platform::watchExposure(handle);
        }
        state = SysVars();
        if (!state) return;
        if ((state->m_application && state->m_gameMode) || (!state->m_application && getNovelStateCount() > 1))
            BuryEntities();
    }
    state = SysVars();
    if (handleEvents && state && state->m_renderMode == 0 && !state->m_gameOver) {
        const ReadMark before = readMark();
        ApplyTextreadMethod();
        AutoContScript_ifNeeded();
        // What the script did after this frame is shown by the next one.
        if (!(readMark() == before)) g_frameOwed = true;
    }
}

namespace {
std::uint64_t g_entityUpdatePass = 0;
}  // namespace

std::uint64_t Services::entityUpdatePass() { return g_entityUpdatePass; }

void Services::UpdateEntities() {
    NovelState* state = SysVars();
    if (!state) return;
    ++g_entityUpdatePass;
    EntityRegistry& reg = state->m_registry;
    // Update may register or remove entities: walk a snapshot of the current ones (with the
    // layer list each is filed in). The snapshot's storage is kept from step to step; a nested
    // step (the editor's line removal runs one) takes its own.
    using Filed = std::pair<int, std::shared_ptr<NEntity>>;
    static std::vector<Filed> kept;
    static bool keptInUse = false;
    std::vector<Filed> own;
    std::vector<Filed>& snapshot = keptInUse ? own : kept;
    const bool usingKept = !keptInUse;
    keptInUse = true;
    snapshot.clear();
    for (const auto& [layer, list] : reg.entityLayers)
        for (const auto& e : list) snapshot.emplace_back(layer, e);
    for (auto& [layer, e] : snapshot) e->UpdateFiledUnder(layer);
    snapshot.clear();
    if (usingKept) keptInUse = false;

    static const std::wstring kHoverAction = L"left.click";
    if (hasInputFocus()) TestIfButtonTouchedOrClickExecuted(1, kHoverAction);
    if (reg.camera) reg.camera->Update();
    if (reg.backlog && state->m_backlogShown.get(true)) reg.backlog->Update();

    state->m_animations.trim();
    state->m_macros.trim();
    state->m_variables.trim();

    if (!state->m_timers.empty()) {
        auto cur = getCurParser();
        const bool inMsgboxScript = cur && cur->getScriptName() == state->m_msgboxScript;
        // Timers run on the engine clock, as the tweens do.
        const EngineTime now = engineNow();
        bool oneShotFired = false;
        if (!inMsgboxScript) {
            for (Timer& t : state->m_timers) {
                const long long passed = std::chrono::duration_cast<std::chrono::milliseconds>(now - t.last).count();
                if (passed < t.period.count()) continue;
                NHelper::OutputDebugStringF(L"[UpdateEntities] exec timer func. name:%s, passedDuration:%ims \n",
                                            t.name, passed);
                t.fired = true;
                t.last = now;
                oneShotFired = oneShotFired || !t.repeat;
                queueTriggerFunction(t.command);
            }
        }
        if (oneShotFired) std::erase_if(state->m_timers, [](const Timer& t) { return t.fired && !t.repeat; });
        if (!state->m_gameMode) state->m_timers.clear();
    }
}

void Services::DrawEntities() {
    NovelState* state = SysVars();
    if (!state) return;
    // One activation for the whole pass: activating the window per sprite rebinds its frame
    // buffer each time, which costs the GL driver as much as a sprite's draw.
    ActivateRenderWindow();
    struct PassFlag {
        bool was = g_entityPassActive;
        PassFlag() { g_entityPassActive = true; }
        ~PassFlag() { g_entityPassActive = was; }
    } pass;
    EntityRegistry& reg = state->m_registry;
    auto main = getMainParser();
    const int line = main ? main->m_readLineNo : 0;
    const bool backlogShown = state->m_backlogShown.get(true);
    for (auto& [layer, list] : reg.entityLayers) {
        for (auto& e : list) {
            if (e->isRemoved()) continue;
            if (state->m_renderMode == 2) {
                const std::wstring& name = e->getName();
                if (name.empty() || name[0] == L'^' || name[0] == L'~' || e->getScriptType() == scripttype::MSGBOX) {
                    NHelper::OutputDebugStringF(L"NOT SAVING IN SS: %s\n", name);
                    continue;
                }
                e->Draw(line);
            } else if (e->getNType() == ntype::BACKLOG_TEXTBOX) {
                if (backlogShown && reg.backlog) reg.backlog->Draw(line);
            } else if (e->getName() == BACKLOG_SCROLLBAR_BALL) {
                if (backlogShown) e->Draw(line);
            } else {
                e->Draw(line);
            }
        }
    }
    // An off-screen picture (a slot's, a screenshot) shows the scene only.
    if (g_targetOverride) return;
    if (state->m_editorImage)
        if (sSprite* s = state->m_editorImage->newestState()) DrawSprite(s, state->m_editorImage.get());

    const auto& cursorImage = state->m_mouseCursorImage;
    state->m_mouseCursorImage.trim();
    auto showSystemCursor = [&](bool show) {
        if (g_systemCursorShown == static_cast<int>(show)) return;
        g_systemCursorShown = show;
        pRenderWindow->setMouseCursorVisible(show);
    };
    sSprite* cursor = nullptr;
    if (!cursorImage.empty() && !cursorImage.get().empty() && reg.mouseCursor) {
        // The cursor image is kept per line: the editor standing on an earlier line shows that
        // line's image (tried once per name, so that a missing file is reported once).
        static std::wstring tried;
        const std::wstring& wanted = cursorImage.get();
        if (sSprite* shown = reg.mouseCursor->newestState();
            shown && wanted != tried && wanted != shown->getImageFileName()) {
            tried = wanted;
            reg.mouseCursor->setAnimation(wanted);
        }
        cursor = reg.mouseCursor->getCurActiveEntity();
    }
    if (cursor) {
        showSystemCursor(false);
        const sf::FloatRect bounds = cursor->getLocalBounds();
        const sf::Vector2f mouse = getMouseViewPosition();
        cursor->setPosition(mouse.x - bounds.width * 0.5f, mouse.y - bounds.height * 0.5f);
        reg.mouseCursor->Update();
        reg.mouseCursor->Draw(line);
    } else {
        showSystemCursor(true);
    }
}

namespace {
// The render states of one drawable of entity: the camera's transform when the entity is in
// camera (none without a camera), the sprite's blend mode and its parent's transform. parent
// receives the parent's drawable when there is one.
sf::RenderStates statesFor(const sSprite& sprite, NEntity& entity, const EntityRegistry& reg, const sSprite** parent,
                           const sf::Transform& extra = sf::Transform::Identity) {
    sf::RenderStates states = sf::RenderStates::Default;
    if (entity.isInCamera() && reg.camera) states.transform = reg.camera->newestState()->getTransform();
    states.transform *= extra;
    states.blendMode = sprite.getBlendMode();
    if (!sprite.getParentName().empty()) {
        if (auto p = sprite.findParent(reg)) {
            if (const sSprite* ps = p->getCurActiveEntity()) {
                states.transform *= ps->getTransform();
                if (parent) *parent = ps;
            }
        }
    }
    return states;
}

void applyShaderEffect(sf::RenderStates& states, NEntity& entity) {
    const ShaderEffect* effect = entity.newestShaderEffect();
    if (!effect || effect->shaderName.empty()) return;
    if (effect->shaderGeneration != NShader::generation()) {
        auto it = Services::m_shaders.find(effect->shaderName);
        effect->shader = it == Services::m_shaders.end() ? nullptr : it->second;
        effect->shaderGeneration = NShader::generation();
    }
    if (!effect->shader) return;  // not loaded: drawn without it
    sf::Shader& shader = *effect->shader;
    shader.setUniform("texture", sf::Shader::CurrentTexture);
    shader.setUniform("time_passed_fraction", entity.getShaderFraction());
    ApplyShaderVars(shader, *effect);
    states.shader = &shader;
}
}  // namespace

void Services::DrawSprite(const sSprite* sprite, NEntity* entity, const sf::Transform& extra) {
    if (!sprite || !entity || !pRenderWindow) return;
    NovelState* state = SysVars();
    if (!state) return;
    const EntityRegistry& reg = state->m_registry;
    if (!g_entityPassActive) ActivateRenderWindow();
    if (state->m_boundingBoxDisplay) {
        const sf::RenderStates boxStates = statesFor(*sprite, *entity, reg, nullptr, extra);
        const sf::FloatRect local = sprite->getLocalBounds();
        sf::RectangleShape box({local.width, local.height});
        box.setFillColor(sf::Color::Transparent);
        box.setOutlineThickness(-4.0f);
        box.setOutlineColor(sf::Color(255, 0, 0, 255));
        box.setOrigin(sprite->getOrigin());
        box.setPosition(sprite->getPosition());
        box.setScale(sprite->getScale());
        getRenderTarget().draw(box, boxStates);
    }
    const sSprite* parent = nullptr;
    sf::RenderStates states = statesFor(*sprite, *entity, reg, &parent, extra);
    applyShaderEffect(states, *entity);
    if (parent && parent->getColor() != sprite->getColor()) {
        // The child takes its parent's colour for this draw.
        sf::Sprite tinted(*sprite);
        tinted.setColor(parent->getColor());
        getRenderTarget().draw(tinted, states);
        return;
    }
    getRenderTarget().draw(*sprite, states);
}

bool Services::addSpriteSignature(const sSprite* sprite, NEntity* entity, FrameSignature& sig,
                                  const sf::Transform& extra) {
    if (!sprite || !entity) return true;  // draws nothing
    NovelState* state = SysVars();
    if (!state) return true;
    const ShaderEffect* effect = entity->newestShaderEffect();
    if (effect && !effect->shaderName.empty()) return false;  // shader uniforms change with time
    const sSprite* parent = nullptr;
    const sf::RenderStates states = statesFor(*sprite, *entity, state->m_registry, &parent, extra);
    sig.add(states.transform.getMatrix(), 16 * sizeof(float));
    sig.add(sprite->getTransform().getMatrix(), 16 * sizeof(float));
    const sf::BlendMode& b = states.blendMode;
    const int blend[6] = {b.colorSrcFactor, b.colorDstFactor, b.colorEquation,
                          b.alphaSrcFactor, b.alphaDstFactor, b.alphaEquation};
    sig.add(blend);
    sig.add(sprite->getTexture());
    sig.add(sprite->getTextureRect());
    const sf::Color colour = parent ? parent->getColor() : sprite->getColor();
    sig.add(colour.toInteger());
    return true;
}

bool Services::addSpritePatch(const sSprite* sprite, NEntity* entity, FrameSignature& sig, bool shown) {
    if (!sprite || !entity || !pRenderWindow) return true;
    NovelState* state = SysVars();
    if (!state) return true;
    FrameSignature content;
    content.add(shown);
    if (!addSpriteSignature(sprite, entity, content)) return false;
    // The window pixels the sprite may touch: its bounds through the camera, its parent and the
    // view, a pixel more on each side for smoothing.
    const sf::RenderStates states = statesFor(*sprite, *entity, state->m_registry, nullptr);
    const sf::FloatRect world = (states.transform * sprite->getTransform()).transformRect(sprite->getLocalBounds());
    const sf::RenderWindow& window = *pRenderWindow;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const sf::Vector2f corner : {sf::Vector2f(world.left, world.top), sf::Vector2f(world.left + world.width, world.top),
                                      sf::Vector2f(world.left, world.top + world.height),
                                      sf::Vector2f(world.left + world.width, world.top + world.height)}) {
        const sf::Vector2i p = window.mapCoordsToPixel(corner);
        left = std::min(left, p.x), top = std::min(top, p.y);
        right = std::max(right, p.x), bottom = std::max(bottom, p.y);
    }
    const sf::Vector2u size = window.getSize();
    left = std::max(left - 2, 0), top = std::max(top - 2, 0);
    right = std::min(right + 2, static_cast<int>(size.x)), bottom = std::min(bottom + 2, static_cast<int>(size.y));
    if (right <= left || bottom <= top) left = top = right = bottom = 0;  // off the window: nothing to draw again
    sig.addPatch({left, top, right - left, bottom - top}, content.value());
    return true;
}

bool Services::sceneSignature(FrameSignature& sig) {
    NovelState* state = SysVars();
    if (!state || !pRenderWindow) return false;
    if (!state->m_screenTransition.image.empty()) return false;
    EntityRegistry& reg = state->m_registry;
    sig.add(state->m_clearColour.get(true).toInteger());
    sig.add(state->m_boundingBoxDisplay);
    const sf::View& view = pRenderWindow->getView();
    sig.add(view.getCenter());
    sig.add(view.getSize());
    sig.add(view.getRotation());
    sig.add(view.getViewport());
    sig.add(pRenderWindow->getSize());
    const bool backlogShown = state->m_backlogShown.get(true);
    for (auto& [layer, list] : reg.entityLayers) {
        for (auto& e : list) {
            if (e->isRemoved()) continue;
            NEntity* shown = e.get();
            if (e->getNType() == ntype::BACKLOG_TEXTBOX) {
                if (!backlogShown) continue;
                shown = reg.backlog.get();
            } else if (e->getName() == BACKLOG_SCROLLBAR_BALL && !backlogShown) {
                continue;
            }
            if (!shown) continue;
            sig.add(shown);
            if (!shown->addFrameSignature(sig)) return false;
        }
    }
    if (state->m_editorImage) {
        sig.add(state->m_editorImage.get());
        if (!addSpriteSignature(state->m_editorImage->newestState(), state->m_editorImage.get(), sig)) return false;
    }
    if (!state->m_mouseCursorImage.empty() && !state->m_mouseCursorImage.get().empty() && reg.mouseCursor) {
        sig.add(getMouseViewPosition());
        if (!reg.mouseCursor->addFrameSignature(sig)) return false;
    }
    return true;
}

namespace {
// The first time from t on at which a step may draw, by the pacing of the current second. A step
// at or after the second's end starts a new second and draws 1 ms later.
Clock::time_point firstDrawingStepFrom(Clock::time_point t) {
    if (!g_secondStarted) return t;
    const Clock::time_point secondEnd = g_secondStart + std::chrono::milliseconds(1000);
    if (t >= secondEnd) return t;
    if (g_draws < kMaxDrawsPerSecond) {
        // The pacing compares whole milliseconds: 14 x draws + 1 is the first that passes.
        const Clock::time_point slot = g_secondStart + std::chrono::milliseconds(kMsPerDraw * g_draws + 1);
        if (slot < secondEnd) return std::max(t, slot);
    }
    return secondEnd;
}

// The parser's state asks the drawing steps to read on: reading goes on, a pushed script is to
// be popped, a wait for tweens is checked.
bool parserReadsOnAtNextFrame(Parser& cur, int parsers) {
    switch (cur.getParserState()) {
        case PARSE_CONT:
        case PARSE_POP:
        case WAIT_CMDFIN: return true;
        default: return parsers > 1 && !cur.m_infile.good();
    }
}
}  // namespace

std::chrono::microseconds Services::timeUntilNextStep(std::chrono::microseconds limit) {
    using std::chrono::microseconds;
    const Clock::time_point now = Clock::now();
    NovelState* state = SysVars();
    if (!state || state->m_gameOver || !pRenderWindow || !pRenderWindow->isOpen()) return limit;

    // Work for any step (a timer, deferred work), and work for a drawing step (shown by a
    // frame, or done only where a frame is drawn: reading on, auto and skip reading).
    Clock::time_point step = Clock::time_point::max();
    Clock::time_point frame = Clock::time_point::max();
    auto frameAt = [&](Clock::time_point t) { frame = std::min(frame, t); };
    const EngineTime engineTime = engineNow();
    auto frameAtEngineTime = [&](EngineTime t) {
        if (t == kNeverDue) return;
        if (t <= engineTime)
            frameAt(now);
        else
            frameAt(now + std::chrono::duration_cast<Clock::duration>(t - engineTime));
    };

    if (g_frameOwed) frameAt(now);
    auto cur = pNParser ? getCurParser() : nullptr;
    const int parsers = pNParser ? pNParser->getParserCount() : 0;
    if (!m_deferredFunctions.empty() && cur && (cur->getParserState() != PARSE_CONT || state->m_renderMode == 2)) {
        auto main = getMainParser();
        if (state->m_gameMode || (main && main->m_readLineNo >= m_deferredFunctions.front().line)) step = now;
    }
    if (state->m_gameMode && cur) {
        if (parserReadsOnAtNextFrame(*cur, parsers)) frameAt(now);
        if (cur->getParserState() == SYNC_EXEC) frameAt(cur->m_syncStart + std::chrono::milliseconds(cur->m_syncDuration));
        if (state->m_textReadMethod != 0) frameAt(now);
        // Timers run on the engine clock.
        if (!state->m_timers.empty() && cur->getScriptName() != state->m_msgboxScript)
            for (const Timer& t : state->m_timers) {
                const EngineTime due = t.last + t.period;
                step = std::min(step, due <= engineTime ? now
                                                        : now + std::chrono::duration_cast<Clock::duration>(due - engineTime));
            }
    }
    if (!state->m_screenTransition.image.empty()) frameAt(now);
    if (g_haveShownFrame) frameAt(g_lastRender + std::chrono::milliseconds(kRefreshMs));

    EntityRegistry& reg = state->m_registry;
    const bool burying = (state->m_application && state->m_gameMode) || (!state->m_application && getNovelStateCount() > 1);
    for (const auto& [layer, list] : reg.entityLayers) {
        for (const auto& e : list) {
            if (frame <= now) break;
            if (e->isRemoved()) {
                if (burying) frameAt(now);
                continue;
            }
            frameAtEngineTime(e->nextDueTime());
        }
    }
    if (reg.camera) frameAtEngineTime(reg.camera->nextDueTime());
    if (reg.backlog && state->m_backlogShown.get(true)) frameAtEngineTime(reg.backlog->nextDueTime());
    if (reg.mouseCursor && !state->m_mouseCursorImage.empty() && !state->m_mouseCursorImage.get().empty())
        frameAtEngineTime(reg.mouseCursor->nextDueTime());

    Clock::time_point wake = step;
    if (frame != Clock::time_point::max()) wake = std::min(wake, firstDrawingStepFrom(std::max(frame, now)));
    // Never sooner than a host that sleeps 1 ms after each step (the frames a second may still
    // draw after a still part of it come 1 ms apart, as they did).
    wake = std::max(wake, g_lastStepEnd + std::chrono::milliseconds(1));
    if (wake <= now) return microseconds(0);
    if (wake - now >= limit) return limit;
    return std::chrono::ceil<microseconds>(wake - now);
}

void Services::requestFocusAfterNextFrame() { g_focusAfterFrame = true; }

void Services::forceRender() {
    g_haveShownFrame = false;
    g_frameOwed = true;
    g_systemCursorShown = -1;  // the window may be new: its cursor is set again
}
void Services::forgetStepTimes() {
    g_secondStarted = false;
    g_updates = 0;
    g_draws = 0;
    g_autoRestart = true;
}
long long Services::renderedFrames() { return g_renderedFrames; }
long long Services::patchFrames() { return g_patchFrames; }
long long Services::drawingSteps() { return g_drawingSteps; }

namespace {
// The texture of a shader variable's image: an animation name stands for its first image.
// Null when there is none (an animation without an image binds nothing, and says nothing) or
// it does not load (said here).
std::shared_ptr<Texture> shaderVarTexture(const std::wstring& value, bool& reported) {
    std::wstring image = value;
    if (NovelState* state = Services::SysVars()) {
        const AnimationMap& anims = state->m_animations.get();
        auto it = anims.find(value);
        if (it != anims.end()) {
            image.clear();
            for (const auto& t : it->second)
                if (!(t.size() > 0 && t[0] == L'x') && !NHelper::isNumberQuiet(t)) {
                    image = t;
                    break;
                }
            if (image.empty()) return nullptr;
        }
    }
    std::shared_ptr<Texture> tex;
    if (!Services::pTexturePool || !Services::pTexturePool->getNewResource(tex, L"Images/" + image, false)) {
        NHelper::OutputDebugStringF(L"ERROR. (ApplyShaderVars) texture does not exist:%s \n", value);
        reported = true;
        return nullptr;
    }
    return tex;
}
}  // namespace

void ApplyShaderVars(sf::Shader& shader, const ShaderEffect& effect) {
    if (!effect.uniformsResolved) {
        // Numbers as floats, anything else names an image; the values after an image that does
        // not load are left unset.
        effect.uniformsResolved = true;
        effect.uniforms.clear();
        for (size_t i = 0; i < effect.vars.size(); ++i) {
            const std::wstring& v = effect.vars[i];
            ShaderUniform u;
            u.name = "var" + std::to_string(i);
            if (NHelper::isNumberQuiet(v)) {
                u.number = NHelper::toFloatOr(v, 0.f);
            } else {
                bool failed = false;
                u.texture = shaderVarTexture(v, failed);
                if (failed) break;
                if (!u.texture) continue;
            }
            effect.uniforms.push_back(std::move(u));
        }
    }
    for (const ShaderUniform& u : effect.uniforms) {
        if (u.texture)
            shader.setUniform(u.name, u.texture->m_texture);
        else
            shader.setUniform(u.name, u.number);
    }
}

void ApplyShaderVars(sf::Shader& shader, const std::vector<std::wstring>& values) {
    ApplyShaderVars(shader, ShaderEffect{L"", values});
}

namespace {
// The mask as the transition pass samples it: the window's copy is upside down in its texture
// (rows from the bottom, as the graphics library reads a frame), and the mask is read at the
// same texture coordinates, so it is kept upside down as well.
std::shared_ptr<Texture> flippedMask(const Texture& mask) {
    sf::Image pixels = mask.m_texture.copyToImage();
    pixels.flipVertically();
    auto out = std::make_shared<Texture>();
    out->setName(mask.getName());
    if (!out->m_texture.loadFromImage(pixels)) return nullptr;
    out->finishLoad();
    return out;
}

}  // namespace

bool Services::loadTransitionMask() {
    NovelState* state = SysVars();
    if (!state) return false;
    ScreenTransition& tr = state->m_screenTransition;
    if (tr.mask) return true;
    if (tr.maskTried) return false;
    tr.maskTried = true;
    std::shared_ptr<Texture> mask;
    if (tr.image.empty() || !pTexturePool || !pTexturePool->getNewResource(mask, L"Images/" + tr.image, false))
        return false;
    tr.mask = flippedMask(*mask);
    return tr.mask != nullptr;
}

void Services::DrawTransition() {
    NovelState* state = SysVars();
    if (!state || state->m_screenTransition.image.empty()) return;
    ScreenTransition& tr = state->m_screenTransition;
    if (state->m_transitionFlags.restart || tr.start == EngineTime{}) {
        tr.start = engineNow();
        state->m_transitionFlags.restart = false;
    }
    if (!tr.mask && !tr.maskTried && !loadTransitionMask())
        NHelper::OutputDebugStringF(
            L"WARNING. [DrawTransition] mask image does not load:%s; the transition ends after %ims without it \n",
            tr.image, tr.duration);
    const float elapsed = engineMsSince(tr.start);
    const int duration = tr.duration;
    if (elapsed <= static_cast<float>(duration)) {
        if (!tr.mask) return;  // without its mask the transition only waits for its end
        static sf::Texture frame;  // reused: the window's size rarely changes
        const sf::Vector2u size = pRenderWindow->getSize();
        if (frame.getSize() != size) frame.create(size.x, size.y);
        frame.update(*pRenderWindow);
        sf::Sprite sprite(frame);
        const sf::Vector2f viewSize = pRenderWindow->getDefaultView().getSize();
        if (viewSize.x != static_cast<float>(size.x) || viewSize.y != static_cast<float>(size.y))
            sprite.setScale(viewSize.x / static_cast<float>(size.x), viewSize.y / static_cast<float>(size.y));
        const std::wstring& shaderName = state->m_transitionFlags.fadeIn ? kFadeInShader : kFadeOutShader;
        sf::Shader* shader = NShader::getShader(shaderName);
        sf::RenderStates states;
        if (shader) {
            shader->setUniform("texture", sf::Shader::CurrentTexture);
            shader->setUniform("time_passed_fraction", duration > 0 ? elapsed / static_cast<float>(duration) : 1.0f);
            shader->setUniform("var0", tr.mask->m_texture);
            states.shader = shader;
        }
        const sf::View view = pRenderWindow->getView();
        pRenderWindow->setView(pRenderWindow->getDefaultView());
        pRenderWindow->clear(state->m_clearColour.get(true));
        pRenderWindow->draw(sprite, states);
        pRenderWindow->setView(view);
        return;
    }
    tr.image.clear();
    tr.mask.reset();
    tr.maskTried = false;
    tr.start = EngineTime{};
    if (!state->m_transitionFlags.fadeIn) {
        RemoveEntities();
        pRenderWindow->clear(state->m_clearColour.get(true));
    }
    if (auto cur = getCurParser(); cur && cur->getParserState() == PARSE_STOP) cur->setParserState(PARSE_CONT);
}

void Services::runMsgboxResult() {
    NovelState* state = SysVars();
    if (!state || state->m_renderMode != 0 || state->m_msgboxInUse.empty()) return;
    static const std::wstring* const kBoxes[] = {&Msg_endGame, &Msg_userDefined, &Msg_saveOverwrite, &Msg_saveDelete,
                                                 &Msg_loadConfirm};
    const std::wstring* box = nullptr;
    for (const std::wstring* b : kBoxes)
        if (state->m_msgboxInUse == *b) {
            box = b;
            break;
        }
    if (!box) return;
    const VariableMap& vars = state->m_variables.get();
    auto it = vars.find(*box);
    if (it == vars.end() || !NHelper::isNumber(it->second)) return;
    const int answer = NHelper::toIntOr(it->second, -1);
    g_lastMsgboxResult = answer;
    if (answer == 1) {
        if (*box == Msg_endGame) {
            NHelper::OutputDebugStringF(L"\nGAME END\n");
            state->m_gameOver = true;
        } else if (*box == Msg_userDefined) {
            TokenList tokens = NHelper::tokenize(m_userDialogFunction);
            pushDeferredFunction([tokens]() mutable {
                NHelper::OutputDebugStringF(L"\n[HandleVars] TRIGGER_USER_DIALOG_FUNCTION\n\n");
                if (auto cur = getCurParser()) cur->ParseExternalTokens(NHelper::joinTokens(tokens), tokens, true);
            });
            state->m_msgboxInUse.clear();
        } else {
            // Save-slot boxes: the button that opened the box acts on the answer.
            runSaveSlotBoxAnswer(*box);
        }
    } else if (answer == 0) {
        VariableMap updated = vars;
        updated[*box] = L"-1";
        state->m_variables.set(std::move(updated), false);
        state->m_msgboxInUse.clear();
    }
}

void Services::ApplyTextreadMethod() {
    NovelState* state = SysVars();
    if (!state) return;
    const int method = state->m_textReadMethod;
    if (method == 0) return;
    if (method != 1 && method != 2) {
        NHelper::OutputDebugStringF(L"ERROR. (ApplyTextreadMethod) INVALID TEXT READ METHOD \n");
        return;
    }
    auto cur = getCurParser();
    if (!cur) return;
    std::shared_ptr<NEntity> box;
    const std::wstring& name = state->getCurTextboxName();
    if (!name.empty()) {
        box = state->m_registry.getEntityWithName(name);
        if (box && box->getNType() != ntype::TEXTBOX) box = nullptr;
    }
    const bool flowing = box && box->isFlowing();
    if (method == 1) {
        if (box && (flowing || cur->getParserState() != PARSE_FIN)) return;
        if (box && g_autoRestart) g_autoStart = Clock::now();
        if (box && msSince(g_autoStart) < state->sysAutoWait) {
            g_autoRestart = false;
            return;
        }
        NHelper::setDebugOutput(false);
        bool voicePlaying = false;
        for (auto& v : state->m_registry.getEntitiesWithNType(ntype::VOICE)) voicePlaying = voicePlaying || v->isPlaying();
        NHelper::setDebugOutput(true);
        if (voicePlaying) {
            g_autoRestart = false;
            return;
        }
        if (cur->getParserState() == PARSE_FIN) {
            NHelper::OutputDebugStringF(L"TEXT AUTO. PARSE CONT. TIME PASSED:%fms \n",
                                        static_cast<double>(msSince(g_autoStart)));
            cur->setParserState(PARSE_CONT);
        }
        g_autoRestart = true;
        return;
    }
    if ((!box || !flowing) && (cur->getParserState() == PARSE_FIN || cur->getParserState() == WAIT_CMDFIN))
        cur->setParserState(PARSE_CONT);
}

void Services::AutoContScript_ifNeeded() {
    auto cur = pNParser ? getCurParser() : nullptr;
    if (!cur) return;
    cur->AutoContScript_ifNeeded();
    if (!pNParser || pNParser->getParserCount() <= 1) return;
    cur = getCurParser();
    if (cur && (cur->getParserState() == PARSE_POP || !cur->m_infile.good())) {
        NHelper::OutputDebugStringF(L"AutoContScript_ifNeeded(start): CurParser(not main) finished normally: pop\n");
        pNParser->popParser();
        NHelper::OutputDebugStringF(L"AutoContScript_ifNeeded(fin): cur pushed parser count:%i \n",
                                    pNParser->getParserCount());
    }
}

}  // namespace orv
