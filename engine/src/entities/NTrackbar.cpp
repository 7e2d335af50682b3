#include "NTrackbar.h"

#include <cmath>

#include <SFML/Graphics/RenderTarget.hpp>

#include "CmdHandlers.h"
#include "FrameSignature.h"
#include "NBacklog.h"
#include "NHelper.h"
#include "NovelState.h"
#include "Platform.h"
#include "Services.h"
#include "SettingsDocument.h"

namespace orv {

namespace {
using S = SettingsDocument::Section;

// A player setting a slider can be bound to: its field of the engine state, its attribute under
// GameSettings and its value range.
struct SettingBinding {
    int NovelState::*field;
    const char* attribute;
    int min, max;
};

constexpr SettingBinding kMaster{&NovelState::sysMasterVolume, "sysMasterVolume", 0, 100};
constexpr SettingBinding kBgm{&NovelState::sysBgmVolume, "sysBgmVolume", 0, 100};
constexpr SettingBinding kSfx{&NovelState::sysSfxVolume, "sysSfxVolume", 0, 100};
constexpr SettingBinding kVoice{&NovelState::sysVoiceVolume, "sysVoiceVolume", 0, 100};
constexpr SettingBinding kTextSpeed{&NovelState::sysTextSpeed, "sysTextSpeed", 0, 100};
constexpr SettingBinding kAutoSpeed{&NovelState::sysAutoSpeed, "sysAutoSpeed", 0, 100};
constexpr SettingBinding kAutoWait{&NovelState::sysAutoWait, "sysAutoWait", 0, 5000};

// The setting bound by name, or null (the backlog's scroll bar or a script variable). The volume
// words are the type words of music, sound effects and voices, as the alias document has them.
const SettingBinding* settingFor(const NovelState& state, const std::wstring& name) {
    if (name == L"master_vol") return &kMaster;
    auto typeWord = [&](NType type) {
        auto it = state.m_typeWords.find(type);
        return it != state.m_typeWords.end() && !it->second.empty() && it->second == name;
    };
    if (typeWord(ntype::BGM)) return &kBgm;
    if (typeWord(ntype::SFX)) return &kSfx;
    if (typeWord(ntype::VOICE)) return &kVoice;
    if (name == L"textSpeed") return &kTextSpeed;
    if (name == L"autoSpeed") return &kAutoSpeed;
    if (name == L"autoWait") return &kAutoWait;
    return nullptr;
}

// settings.xml as the setting sliders see it: parsed once, and again only when the file on disk
// changed (one stat per frame, shared by every slider); what drags change is written at most
// once per drawn frame and at the release.
struct SliderSettings {
    SettingsDocument doc;
    bool valid = false;
    bool dirty = false;
    std::wstring path;
    platform::FileStamp stamp;
    std::uint64_t checkedPass = 0;
    std::uint64_t generation = 1;  // changes with every load and every value set in memory
};
SliderSettings& sliderSettings() {
    static SliderSettings s;
    return s;
}

// The document, or null when it cannot be read (missing, unreadable or not well-formed).
SliderSettings* settingsDocument() {
    SliderSettings& s = sliderSettings();
    if (s.dirty) return &s;  // what the drag set is newer than the file
    const std::uint64_t pass = Services::entityUpdatePass();
    if (s.checkedPass == pass && s.checkedPass != 0 && s.path == NHelper::rememberedSettingsPath())
        return s.valid ? &s : nullptr;
    s.checkedPass = pass;
    const std::wstring remembered = NHelper::rememberedSettingsPath();
    if (s.valid && remembered == s.path && platform::fileStamp(NHelper::ws2s(s.path)) == s.stamp) return &s;
    s.valid = s.doc.load(true) && !s.doc.document().parseFailed() && !s.doc.document().damaged();
    s.path = NHelper::rememberedSettingsPath();
    s.stamp = platform::fileStamp(NHelper::ws2s(s.path));
    ++s.generation;
    return s.valid ? &s : nullptr;
}

float clampFraction(float f) { return std::isnan(f) ? 0.f : f; }
}  // namespace

void NTrackbar::flushSettings() {
    SliderSettings& s = sliderSettings();
    if (!s.dirty) return;
    s.dirty = false;
    if (!s.doc.save())
        NHelper::OutputDebugStringF(L"WARNING. (NTrackbar) the values set by a slider could not be written to %s \n",
                                    s.path);
    s.stamp = platform::fileStamp(NHelper::ws2s(s.path));
}

NTrackbar::NTrackbar(std::wstring name, int layer)
    : NEntity(ntype::SLIDER, std::move(name), layer), m_TrackbarStates(sTrackbar()) {
    m_TrackbarStates.set(sTrackbar(), false);
}

bool NTrackbar::isBacklogScrollbar() const { return m_name == BACKLOG_SCROLLBAR_BALL; }

void NTrackbar::setHorizontalBallRange(int start, int end) {
    m_horizontal = 1;
    m_ballRange = {start, end};
}

void NTrackbar::setVerticalBallRange(int start, int end) {
    m_horizontal = 0;
    m_ballRange = {start, end};
}

sSprite* NTrackbar::getCurActiveEntity() {
    sTrackbar& s = m_TrackbarStates.get();
    return s.getTexturePtr() ? &s : nullptr;
}

sSprite* NTrackbar::pushNewState(int) {
    sTrackbar copy = m_TrackbarStates.get();
    m_TrackbarStates.set(std::move(copy), false);
    return &m_TrackbarStates.get();
}

std::optional<float> NTrackbar::boundFraction() {
    NovelState* state = Services::SysVars();
    if (!state) return std::nullopt;
    if (isBacklogScrollbar() || m_varName == BACKLOG_SCROLLBAR_BALL) {
        auto& backlog = state->m_registry.backlog;
        return backlog ? backlog->getScrollFraction() : 0.f;
    }
    if (const SettingBinding* setting = settingFor(*state, m_varName)) {
        SliderSettings* s = settingsDocument();
        if (!s) return std::nullopt;
        // Read when the document changed (a value that is no whole number is reported once, not
        // every frame); a missing attribute leaves the engine's value as it is (it would read as
        // 0: silence).
        if (s->generation != m_settingsGeneration) {
            m_settingsGeneration = s->generation;
            if (s->doc.has(S::GameSettings, setting->attribute))
                state->*setting->field = s->doc.getInt(S::GameSettings, setting->attribute);
        }
        return static_cast<float>(state->*setting->field) / static_cast<float>(setting->max - setting->min);
    }
    const VariableMap& vars = state->m_variables.get(true);
    auto it = vars.find(m_varName);
    if (it == vars.end()) {
        ExecuteVar({L"var", m_varName, L"=", L"100"});
        const VariableMap& now = state->m_variables.get(true);
        it = now.find(m_varName);
        if (it == now.end()) return std::nullopt;
    }
    if (!NHelper::isNumberQuiet(it->second)) return 0.f;  // text: the ball stays at the start
    const int lo = m_varRange.first == -1 ? 0 : m_varRange.first;
    const int hi = m_varRange.second == -1 ? 100 : m_varRange.second;
    if (hi == lo) {
        if (!m_reportedEmptyRange) {
            m_reportedEmptyRange = true;
            NHelper::OutputDebugStringF(L"WARNING. (NTrackbar) slider '%s': the value range of '%s' is empty (%i to %i); "
                                        L"the ball stays at the start \n",
                                        m_name, m_varName, lo, hi);
        }
        return 0.f;
    }
    const double value = NHelper::toDouble(it->second).value_or(0);
    return static_cast<float>(value / static_cast<double>(static_cast<long long>(hi) - lo));
}

void NTrackbar::setTrackVarName() {
    std::optional<float> got = boundFraction();
    if (!got) return;
    float fraction = clampFraction(*got);
    if (fraction < 0.f || fraction > 1.f) {
        if (!m_reportedScale || *m_reportedScale != fraction) {
            m_reportedScale = fraction;
            NHelper::OutputDebugStringF(L"\nERROR: (NTrackbar:setTrackVarName) scaleVal:%f INVALID. trackVarName:%s \n",
                                        static_cast<double>(fraction), m_varName);
        }
        fraction = fraction < 0.f ? 0.f : 1.f;
    }
    sTrackbar& ball = m_TrackbarStates.get();
    const float start = static_cast<float>(m_ballRange.first), end = static_cast<float>(m_ballRange.second);
    const float at = start + (end - start) * fraction;
    const sf::Vector2f pos = ball.getPosition();
    if (m_horizontal) {
        if (pos.x != at) ball.setPosition(at, pos.y);
    } else if (pos.y != at) {
        ball.setPosition(pos.x, at);
    }
}

void NTrackbar::updateFromMouse() {
    NovelState* state = Services::SysVars();
    if (!state) return;
    sTrackbar& ball = m_TrackbarStates.get();
    const auto [start, end] = m_ballRange;
    const sf::Vector2f pointer = Services::getMouseViewPosition();
    const sf::IntRect rect = ball.getTextureRect();
    // The view's mapping of a whole pixel carries float error (99.99998 for 100): held to 1/64
    // of a pixel, so that the ends of the track can be reached.
    const float p = std::round((m_horizontal ? pointer.x - static_cast<float>(rect.width / 2)
                                             : pointer.y - static_cast<float>(rect.height / 2)) *
                               64.f) /
                    64.f;
    if (p < static_cast<float>(start) || p > static_cast<float>(end)) return;
    // A track of no length has no fraction: the ball stays and nothing is written.
    if (end == start) return;
    const float fraction = (p - static_cast<float>(start)) / static_cast<float>(end - start);

    if (isBacklogScrollbar() || m_varName == BACKLOG_SCROLLBAR_BALL) {
        const char* direction = p > ball.getPosition().y ? "down" : "up";
        if (auto& backlog = state->m_registry.backlog) backlog->scrollToFraction(fraction, direction);
    } else if (const SettingBinding* setting = settingFor(*state, m_varName)) {
        SliderSettings* s = settingsDocument();
        if (!s) return;  // an unreadable document: neither the ball nor the file moves
        const int value = static_cast<int>(static_cast<float>(setting->max - setting->min) * fraction);
        state->*setting->field = value;
        if (NovelState* base = Services::getBaseNovelState()) base->*setting->field = value;
        s->doc.setInt(S::GameSettings, setting->attribute, value);
        s->dirty = true;
        ++s->generation;
    } else {
        const VariableMap& vars = state->m_variables.get(true);
        auto it = vars.find(m_varName);
        if (it == vars.end() || !NHelper::isNumberQuiet(it->second)) return;
        const int lo = m_varRange.first == -1 ? 0 : m_varRange.first;
        const int hi = m_varRange.second == -1 ? 100 : m_varRange.second;
        if (hi == lo) return;
        const long long value = static_cast<long long>(static_cast<double>(static_cast<long long>(hi) - lo) * fraction);
        ExecuteVar({L"var", m_varName, L"=", std::to_wstring(value)});
    }
    const sf::Vector2f pos = ball.getPosition();
    if (m_horizontal)
        ball.setPosition(p, pos.y);
    else
        ball.setPosition(pos.x, p);
}

void NTrackbar::endDrag() { flushSettings(); }

void NTrackbar::Update() {
    NovelState* state = Services::SysVars();
    if (state && !state->m_gameMode) m_TrackbarStates.trim();
    if (isBacklogScrollbar() && (!state || !state->m_backlogShown.get(true))) return;
    setTrackVarName();
    updateBase();
}

bool NTrackbar::addFrameSignature(FrameSignature& sig) {
    setTrackVarName();
    const sTrackbar& ball = m_TrackbarStates.get();
    sig.add(ball.getTexture());
    sig.add(ball.getTextureRect());
    sig.add(ball.getTransform().getMatrix(), 16 * sizeof(float));
    sig.add(ball.getColor().toInteger());
    return true;
}

void NTrackbar::Draw(int) {
    NovelState* state = Services::SysVars();
    if (!state || !Services::pRenderWindow) return;
    if (isBacklogScrollbar() && !state->m_backlogShown.get(true)) return;
    // The ball shows the value of this very frame; what a drag set reaches the file now.
    setTrackVarName();
    flushSettings();
    const sTrackbar& ball = m_TrackbarStates.get();
    if (!ball.getTexture()) return;
    // Sliders are not moved by the camera: drawn in the view as they are.
    Services::getRenderTarget().draw(ball);
}

}  // namespace orv
