// One complete engine state: modes, the player's settings, triggers, line-keyed values and the
// entity registry. The editor's test play runs on a copy (shared entities, own maps).
#pragma once

#include <array>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <SFML/Graphics/Color.hpp>

#include "EngineClock.h"
#include "EntityRegistry.h"
#include "LineStateHistory.h"
#include "MacroMap.h"
#include "NHelper.h"
#include "NovelTypes.h"
#include "Platform.h"

namespace orv {

class NSprite;
class NEntity;
struct Texture;

// A bound input: from which main-script line it is active, and the command line it runs.
struct Trigger {
    int triggerLine = 1;
    std::wstring trigger_function;
};

// A running timer of the timer command; last is on the engine clock.
struct Timer {
    std::wstring name;
    EngineTime last{};
    std::chrono::milliseconds period{0};
    std::wstring command;
    bool repeat = false;
    bool fired = false;
};

struct EditorPick {
    std::uint8_t kind = 0;  // 0 nothing to report, 2 a report waits
    int type = 0;           // 1 moving with the mouse, 2 placed by a click
    std::wstring name;
    int zoomPercent = 0;
};

// The screen transition of screenIn and screenOut with a mask: the mask image below Images/,
// the duration in milliseconds and, once known, its start on the engine clock and the loaded
// mask (the drawing pass loads it itself, once, when the command did not).
struct ScreenTransition {
    std::wstring image;
    int duration = 0;
    EngineTime start{};
    std::shared_ptr<Texture> mask;
    bool maskTried = false;
};

struct TransitionFlags {
    bool restart = false;
    bool fadeIn = false;
};

struct SliderGrab {
    bool grabbing = false;
    std::shared_ptr<NEntity> slider;
};

using VariableMap = std::unordered_map<std::wstring, std::wstring>;
using AnimationMap = std::unordered_map<std::wstring, TokenList>;

class NovelState {
public:
    NovelState();

    // Trigger names and default triggers (keyboard and mouse handling).
    void initTriggerNames();
    void setDefaultTriggers();

    const std::wstring& getCurTextboxName() { return curUseTextareaName.get(true); }
    const std::wstring& getBacklogTextboxName() { return m_backlogTextbox.get(true); }

    std::unordered_map<NType, std::wstring> m_typeWords;
    std::shared_ptr<NSprite> m_editorImage;
    EditorPick m_editorPick;
    std::map<std::wstring, int> m_keyNames;
    std::map<int, Trigger> m_keyTriggers;
    std::map<std::wstring, int> m_mouseNames;
    std::map<int, Trigger> m_mouseTriggers;
    platform::WindowHandle m_hwndParent = 0;
    platform::WindowHandle m_hwndRender = 0;
    void* m_hInstance = nullptr;
    int m_updatesPerSecond = 0;
    int m_drawsPerSecond = 0;
    std::wstring m_title;
    WindowMode m_windowMode = 1;
    RenderMode m_renderMode = 0;
    float m_proportion = 1.0f;
    bool m_application = false;
    bool m_gameOver = false;
    bool m_gameMode = false;
    bool m_debugOutput = false;
    std::wstring m_msgboxScript;
    int m_textReadMethod = 0;
    int sysTextSkipMethod = 1;
    int sysMasterVolume = 100;
    int sysBgmVolume = 100;
    int sysSfxVolume = 100;
    int sysVoiceVolume = 100;
    int sysTextSpeed = 0;
    int sysAutoSpeed = 0;
    int sysAutoWait = 0;
    int sysVoicePlayType = 0;
    ScreenTransition m_screenTransition;
    TransitionFlags m_transitionFlags;
    int m_testPlayLine = 0;
    std::uint8_t m_testPlayParserState = 0;
    std::wstring m_testPlayScript;
    int m_savePage = 0;
    bool m_tweenAnimationDisplay = true;
    bool m_playMusicDuringEdit = true;
    bool m_boundingBoxDisplay = false;
    SliderGrab m_sliderGrab;
    std::list<std::wstring> m_btnAliveRegions;
    std::vector<Timer> m_timers;
    std::wstring m_lastVoiceFile;
    LineStateHistory<AnimationMap> m_animations;
    LineStateHistory<MacroMap> m_macros;
    LineStateHistory<std::array<std::wstring, 5>> m_btnBasicRes;
    LineStateHistory<std::wstring> m_mouseCursorImage;
    LineStateHistory<bool> m_backlogShown{false};
    LineStateHistory<sf::Color> m_clearColour{sf::Color(0, 0, 0, 255)};
    LineStateHistory<std::wstring> m_backlogTextbox;
    LineStateHistory<std::wstring> curUseTextareaName;
    LineStateHistory<bool> textAutoWait{false};
    std::wstring m_msgboxInUse;
    LineStateHistory<VariableMap> m_variables;
    EntityRegistry m_registry;
};

}  // namespace orv
