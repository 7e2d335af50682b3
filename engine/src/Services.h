// The engine state: one instance of everything per process, held in static members.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Shader.hpp>
#include <SFML/Window/Event.hpp>

#include "NHelper.h"
#include "NovelTypes.h"
#include "Platform.h"

namespace orv {

class NovelState;
class NovelCommands;
class NParser;
class Parser;
class EntityRegistry;
class NEntity;
class sSprite;
class sTextbox;
class NStream;
class FrameSignature;
template <class T>
class ResourcePool;
struct Texture;
struct Font;
struct ShaderEffect;

// Work postponed until the main script reaches a line (at once in game mode).
struct DeferredFunction {
    int line = 0;
    std::function<void()> function;
};

class Services {
public:
    // ---- statics ----
    static std::deque<std::shared_ptr<NovelState>> m_NovelStates;
    static std::deque<DeferredFunction> m_deferredFunctions;
    static std::unordered_map<std::wstring, std::shared_ptr<sf::Shader>> m_shaders;
    static std::unordered_map<std::wstring, std::shared_ptr<NStream>> m_shaderStreams;
    static std::wstring m_userDialogFunction;
    static std::unique_ptr<ResourcePool<Texture>> pTexturePool;
    static std::unique_ptr<ResourcePool<Font>> pFontPool;
    static std::unique_ptr<sf::RenderWindow> pRenderWindow;
    static std::unique_ptr<orv::NParser> pNParser;
    static std::unique_ptr<NovelCommands> pNCommands;

    // ---- accessors ----
    static NovelState* SysVars();
    static NovelState* getBaseNovelState();
    static int getNovelStateCount();
    static EntityRegistry* Entities();
    static orv::NParser* NParser();
    static std::shared_ptr<Parser> getCurParser();
    static std::shared_ptr<Parser> getMainParser();
    static std::wstring dumpParserStack();

    // ---- novel states ----
    static void InitNovelState(bool gameMode);
    static void PushNovelState();
    static void RevertNovelState();

    // ---- deferred functions ----
    static void pushDeferredFunction(std::function<void()> f);
    static bool runDeferredFunctions();

    static bool MsgboxScriptExists();

    // ---- entity bookkeeping ----
    static void RemoveEntitiesFromLine(int line);
    static bool CheckEntitiesAreSane();

    // ---- frame loop ----
    static void UpdateEngine(bool render, bool handleEvents);
    static sf::RenderTarget& getRenderTarget();
    static void UpdateEntities();
    // Counts the UpdateEntities walks: what entities gather once per frame is gathered again
    // when it changes.
    static std::uint64_t entityUpdatePass();
    static void DrawEntities();
    // extra: a transform applied to the sprite inside the camera's (a text area's skin turns and
    // zooms with its text).
    static void DrawSprite(const sSprite* sprite, NEntity* entity, const sf::Transform& extra = sf::Transform::Identity);
    // What DrawSprite would draw, added to sig; false when it cannot be described (a shader).
    static bool addSpriteSignature(const sSprite* sprite, NEntity* entity, FrameSignature& sig,
                                   const sf::Transform& extra = sf::Transform::Identity);
    // The same for a sprite that blinks (shown or not) where it stands, as a patch of the frame:
    // a frame that differs only in it is drawn again only inside it.
    static bool addSpritePatch(const sSprite* sprite, NEntity* entity, FrameSignature& sig, bool shown);
    // The fingerprint of the frame DrawEntities would draw now; false when some part of it cannot
    // be described, so the frame must be drawn.
    static bool sceneSignature(FrameSignature& sig);
    // The next drawing step renders, whatever the fingerprint (window events, a new window).
    static void forceRender();
    // Forgets the times the steps kept (the auto-read wait, the per-second counts): a shutdown
    // calls it, so that the next start's first page waits its whole auto-read time.
    static void forgetStepTimes();
    // Frames actually rendered, and drawing steps taken, since the library was loaded.
    static long long renderedFrames();
    // Of those, the frames drawn again only where a blinking part changed.
    static long long patchFrames();
    static long long drawingSteps();
    // How long a host that steps the engine may wait before a step has work: 0 when a step is
    // due now, else the time until the earliest due work (a timed wait's end, a timer, a tween's
    // or an animation's next frame, whatever an entity reports, a frame the last step owes),
    // placed on the first step the pacing lets draw when the work needs a frame; at most limit.
    // Input is not foreseen: the host also wakes for window events.
    static std::chrono::microseconds timeUntilNextStep(std::chrono::microseconds limit);
    // Draws the letters of a text state whose index is at most letterLimit (-1: all), each with
    // its outline when the state's shadow value is 1.
    static void DrawText(const sTextbox* text, NEntity* entity, int letterLimit);
    static void DrawTransition();
    // Loads the mask image of the current screen transition for the drawing pass, once per
    // transition; false when it does not load.
    static bool loadTransitionMask();
    static void runMsgboxResult();
    static void ApplyTextreadMethod();
    static void AutoContScript_ifNeeded();

    // ---- saved games ----
    // Writes the slot (slot path below the game folder, without extension): its picture and its
    // document, both replacing the old files only once both are written. False, with an ERROR
    // naming the file and the reason and the old files kept, when a write fails.
    // picture false leaves the slot's picture as it is (benchmarks time the document alone).
    static bool saveSaveData(const std::string& slotPath, bool picture = true);
    // Checks the slot's document (it parses completely, every saved script can be read) and
    // restores it at once; false, with one line naming the slot and nothing changed, when the
    // check fails.
    static bool loadSaveData(const std::string& slotPath);
    // The same check, and the load runs at the start of the next engine step (a load asked for
    // from a click, a timer, a box answer or a script line would replace entities and parsers
    // while the engine walks them). The asking parser reads no further.
    static bool requestLoad(const std::string& slotPath);
    static bool loadRequested();
    static void runRequestedLoad();
    // The scene as drawn now (no step, nothing shown) as a PNG at path.
    static bool saveScreenshot(const std::wstring& path);
    // Drawing goes to target instead of the render window (null: the window again).
    static void setRenderTargetOverride(sf::RenderTarget* target);
    struct PreparedLoad;
    static std::unique_ptr<PreparedLoad> prepareLoad(const std::string& slotPath);
    static void applyLoad(PreparedLoad& load);

    // ---- window and events ----
    static void createWindowFromMode(WindowMode mode, int width, int height);
    static void SetWindowMode(const TokenList& tokens, unsigned width, unsigned height);
    static void SetEngineResolution(int width, int height);
    static void HandleEvents();
    // Queues a command line (split at blanks) to run through the current parser's dispatch.
    static void queueTriggerFunction(const std::wstring& commandLine);
    // A save-slot message box was answered yes: the button that opened it acts.
    static void runSaveSlotBoxAnswer(const std::wstring& box);
    static bool hasInputFocus();
    // The window was made anew: its focus is asked again.
    static void windowRecreated();
    // The render window asks for the keyboard focus when the next frame has been shown (the
    // player's window at start-up: the request waits on the window system, the first frame not).
    static void requestFocusAfterNextFrame();
    // One event of the window as the pump handles it (HandleEvents calls it for each event polled).
    static void handleWindowEvent(const sf::Event& event);
    // In game mode the click and wheel handling, in the editor the pointer's manipulation.
    static void UpdatePointer(const sf::Event& event);
    static sf::Vector2f getMouseViewPosition();
    // Where the engine sees the pointer, in pixels of the render window, whatever the display's
    // one pointer does (test programs run side by side on one display); nullopt: the real one.
    static void setPointerOverride(std::optional<sf::Vector2i> pixel);
    static bool isMouseInRect(const sf::FloatRect& rect);

    // ---- input triggers ----
    // A trigger with a command line is bound to the key (or engine mouse) code.
    static bool triggerExists(int code, bool mouse);
    static bool triggerExistsByName(const std::wstring& name, bool mouse);
    // Runs a bound trigger's command line (through the deferred queue); false when nothing ran.
    static bool ExecTrigger(int code, bool mouse);
    // A click on flowing text shows the whole text first: true when the current text area was
    // flowing (and the click is used up).
    static bool StopCurTextboxTextFlow();

    // ---- pointer ----
    // Hover (kind 1) or click (kind 2) of one button for the action "left.click" or "right.click".
    static bool TouchOrClickButton(int kind, const std::wstring& action, const std::shared_ptr<NEntity>& button);
    // Run after a button took a click: a wait for a button or message-box selection ends.
    static void releaseSelectionWait(const std::weak_ptr<Parser>& parser, ParserState stateAtClick,
                                     const std::shared_ptr<NEntity>& button, const std::wstring& action);
    // The editor's pointer: moves, scales and places the interactable image.
    static void ManipulateEntity(const sf::Event& event);

    // The window's native handle, 0 without a window.
    static platform::WindowHandle renderWindowHandle();
    // Makes the engine's own answers available to the log, the line-keyed histories and the pools.
    static void installEngineContext();
};

// Text and key events (game mode).
void UpdateKeyboard(const sf::Event& event);
// Wheel, buttons, releases and moves of the mouse (game mode).
void UpdateMouse(const sf::Event& event);
// Runs a trigger's command line through the current parser's dispatch.
void TriggerParseExec(const std::wstring& commandLine);
// Makes the render window's GL context current.
void ActivateRenderWindow();
// Removes every entity of the current state (music stopped first) and empties both pools.
void RemoveEntities();
// Removes for good the entities whose removal flag is set.
void BuryEntities();
// Sets the uniforms "var0", "var1", ... of shader from the value texts: numbers as floats, any
// other value names an image (or an animation, for its first image). The effect keeps what its
// values come to from its first draw on, so the pool is asked (and a missing image reported)
// once per effect.
void ApplyShaderVars(sf::Shader& shader, const ShaderEffect& effect);
void ApplyShaderVars(sf::Shader& shader, const std::vector<std::wstring>& values);
// Shuts the engine down (the export DestroyRenderWindow).
void CloseEngine();

}  // namespace orv
