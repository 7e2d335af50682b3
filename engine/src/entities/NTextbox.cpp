// Text areas: text states per script line, pushing new text, the letter flow on the engine
// clock, the skin, the wait icon and the ruby letters.
#include "NTextbox.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "CmdHandlers.h"
#include "FrameSignature.h"
#include "NovelState.h"
#include "Parser.h"
#include "ResourcePool.h"
#include "Services.h"
#include "TextDraw.h"
#include "Transformations.h"
#include "entities/NSprite.h"

namespace orv {

namespace {

constexpr std::chrono::milliseconds kBlinkPeriod{500};
constexpr float kDefaultCharacterSize = 30.f;  // a default SFML text's

NovelState* sysVars() { return Services::SysVars(); }

ParserState currentParserState() {
    auto cur = Services::pNParser ? Services::getCurParser() : nullptr;
    return cur ? cur->getParserState() : PARSE_STOP;
}

// The wait icon's blink, shared by every text area: one phase for all of them.
struct WaitIconShared {
    bool clockStarted = false;
    EngineTime clockReset{};
    bool visible = true;
    // The text last shown with an icon, by identity (store, its revision, the length shown).
    std::uint64_t store = 0;
    std::uint64_t revision = 0;
    std::size_t length = 0;
};
WaitIconShared& waitIconShared() {
    static WaitIconShared shared;
    return shared;
}

sf::Color withAlpha(sf::Color c, sf::Uint8 alpha) {
    c.a = alpha;
    return c;
}

// The part of the text state's transform that is not a move: its turn and zoom about its
// position. The skin, placed by its own coordinates, turns and zooms with the text through it.
sf::Transform turnAndZoom(const sTextbox& state) {
    sf::Transform t;
    if (state.getRotation() == 0 && state.getScale() == sf::Vector2f(1, 1)) return t;
    t.translate(state.getPosition());
    t.rotate(state.getRotation());
    t.scale(state.getScale());
    t.translate(-state.getPosition());
    return t;
}

}  // namespace

// ---- sTextbox: images and font ------------------------------------------------------------------

bool sTextbox::loadTextWaitIconFromFile(const std::wstring& image) {
    m_pWaitIcon = std::make_shared<sSprite>();
    if (!m_pWaitIcon->setImage(image)) {
        NHelper::OutputDebugStringF(L"\nERROR. [loadTextWaitIconFromFile] texture does not exist:%s %s \n", image,
                                    currentScriptPlace());
        return false;
    }
    return true;
}

bool sTextbox::loadSkinFromFile(const std::wstring& image, int x, int y, sf::Vector2f scale) {
    m_pSkin = std::make_shared<sSprite>();
    if (!m_pSkin->setImage(image)) {
        NHelper::OutputDebugStringF(L"\nERROR. NText. texture does not exist:%s %s \n", image, currentScriptPlace());
        return false;
    }
    m_pSkin->setPosition(static_cast<float>(x), static_cast<float>(y));
    m_pSkin->setScale(scale);
    return true;
}

void sTextbox::removeSkin() { m_pSkin = std::make_shared<sSprite>(); }

void sTextbox::setFont(const std::shared_ptr<Font>& font) {
    m_pFont = font;
    if (font) sf::Text::setFont(font->m_font);
}

// ---- NTextbox -----------------------------------------------------------------------------------

NTextbox::NTextbox(NType type, std::wstring name, int width, int height, int layer, int)
    : NEntity(type, std::move(name), layer), m_TextStates(sTextbox()) {
    m_TextStates.set(sTextbox(), false);
    if (m_TextStates.empty()) m_TextStates.entries()[0] = sTextbox();  // no script line yet
    m_TextStates.get().setSize(width, height);
}

std::shared_ptr<NTextbox> makeNTextbox(NType type, std::wstring name, int width, int height, int layer, int line) {
    return std::make_shared<NTextbox>(type, std::move(name), width, height, layer, line);
}

sTextbox* NTextbox::getCurrentText() {
    if (m_TextStates.empty()) return nullptr;
    sTextbox& s = m_TextStates.get(true);
    if (m_TextStates.empty()) return nullptr;  // trimmed away: the editor stands before the area
    return &s;
}

sTextbox* NTextbox::pushTextState(int line, bool fresh) {
    NovelState* s = sysVars();
    auto cur = Services::pNParser ? Services::getCurParser() : nullptr;
    if (s && !s->m_gameMode && cur && cur->getScriptType() == scripttype::MAIN) m_TextStates.eraseFrom(line);
    sTextbox copy;
    if (!fresh) {
        if (sTextbox* current = getCurrentText()) copy = *current;
    }
    m_TextStates.set(std::move(copy), false);
    if (m_TextStates.empty()) m_TextStates.entries()[line] = sTextbox();
    m_plan = FramePlan{};  // what the last frame planned is not what this state shows
    return &m_TextStates.get();
}

sSprite* NTextbox::pushNewState(int line) {
    pushTextState(line, false);
    return nullptr;
}

bool NTextbox::pushNewText(const std::wstring& text, int line, bool newLine) {
    const auto start = std::chrono::steady_clock::now();
    sTextbox* state = pushTextState(line, false);
    const int prevLen = static_cast<int>(state->letterCount());
    formatText(text, newLine);
    if (newLine) {
        m_shownBeforeFlow = 0;
        NHelper::OutputDebugStringF(L"[NTextbox::pushNewText] PUSH NEW LINE. name:%s \n", m_name);
    } else if (m_isFlowing) {
        m_shownBeforeFlow = std::min(m_shownBeforeFlow + m_flowedLetters, prevLen);
    } else {
        m_shownBeforeFlow = prevLen;
    }
    m_flowedLetters = 0;
    m_isFlowing = 1;
    m_flowTimerResetRequested = 1;
    m_flowTimerRunning = 0;
    ++m_textSerial;
    NHelper::CalcTimePassed(start, L"[pushNewText:" + m_name + L"]");
    return true;
}

void NTextbox::setTextboxShown(bool shown) {
    if (sTextbox* s = getCurrentText()) s->m_shown = shown ? 1 : 0;
}

void NTextbox::reformatVertical() {
    sTextbox* s = getCurrentText();
    if (!s || !s->isVertical()) return;
    // The letters again, not the string: its column breaks would become line breaks.
    formatText(s->getLetterTextWithRuby(), true);
}

void NTextbox::Update() {
    if (!m_active) return;
    m_TextStates.trim();
    updateBase();
}

float NTextbox::getFlowElapsedMs() {
    return static_cast<float>(std::chrono::duration_cast<std::chrono::milliseconds>(engineNow() - m_flowStart).count());
}

void NTextbox::setFlowing(bool value) {
    m_isFlowing = m_flowTimerResetRequested = m_flowTimerRunning = value ? 1 : 0;
}

std::wstring NTextbox::currentText() {
    sTextbox* s = getCurrentText();
    return s ? s->getString() : std::wstring();
}

void NTextbox::eraseLastLetter() {
    if (sTextbox* s = getCurrentText()) s->eraseLastLetter();
}

void NTextbox::clearText() {
    if (sTextbox* s = getCurrentText()) s->clearLayout();
    m_isFlowing = 0;
}

sf::Color NTextbox::getColor() {
    sTextbox* s = getCurrentText();
    return s ? s->getFillColor() : sf::Color(0, 0, 0, 0);
}

void NTextbox::setColor(const sf::Color& c) {
    if (m_nType == ntype::BACKLOG_TEXTBOX) return;
    if (sTextbox* s = getCurrentText()) s->setFillColor(c);
}

sf::Transformable* NTextbox::getTransformable() { return getCurrentText(); }

sf::Transformable* NTextbox::pushTransformableState(int line) {
    sTextbox* s = pushTextState(line, false);
    // The new state's skin is its own: moving it leaves the skin of earlier lines in place.
    if (s && s->m_pSkin) s->m_pSkin = std::make_shared<sSprite>(*s->m_pSkin);
    return s;
}

bool NTextbox::centerOrigins() {
    sTextbox* s = getCurrentText();
    if (!s) return false;
    sf::Vector2f size;
    if (s->m_pSkin && s->m_pSkin->getTexture()) {
        const sf::Vector2u t = s->m_pSkin->getTexture()->getSize();
        size = {static_cast<float>(t.x), static_cast<float>(t.y)};
    } else {
        const sf::FloatRect b = s->getTextBounds();
        size = {b.width, b.height};
    }
    setOriginKeepPosition(*s, {size.x * 0.5f, size.y * 0.5f});
    return true;
}

void NTextbox::moveLetters(sf::Vector2f delta) {
    // The letters follow their state's position; the skin has a position of its own.
    sTextbox* s = getCurrentText();
    if (s && s->m_pSkin) s->m_pSkin->move(delta);
}

// ---- what a frame shows --------------------------------------------------------------------------

int NTextbox::flowLength(const sTextbox& state) const {
    const int letters = static_cast<int>(state.letterCount());
    return state.m_letterLimit >= 0 ? std::min(letters, state.m_letterLimit) : letters;
}

void NTextbox::prepareFrame() {
    const long long step = Services::drawingSteps();
    const EngineTime now = engineNow();
    if (m_plan.step == step && m_plan.time == now) return;
    m_plan = FramePlan{};
    m_plan.step = step;
    m_plan.time = now;
    if (!m_active) return;
    sTextbox* cur = getCurrentText();
    NovelState* s = sysVars();
    if (!cur || !s) return;
    if (!cur->m_shown) {
        // A hidden page shows at once when it is shown again: nothing flows where nobody sees it
        // (a click would wait for a flow that never runs).
        m_isFlowing = 0;
        return;
    }
    if (cur->m_pSkin && cur->m_pSkin->getTexture()) {
        m_plan.skin = true;
        cur->m_pSkin->setColor(withAlpha(cur->m_pSkin->getColor(), cur->getFillColor().a));
    }

    if (currentParserState() == PARSE_CONT) {
        // The script is still reading this frame: what was shown last stays, whole.
        m_plan.due = kDueNow;
        if (!m_lastDrawnState.m_pFont) return;
        m_plan.text = &withMarkerColumns(m_lastDrawnState);
        m_plan.letterLimit = -1;
        m_plan.rubyVisible = INT_MAX;
        return;
    }
    m_lastDrawnState = *cur;

    const int speed = cur->m_textSpeed;
    const bool animates = s->m_gameMode || s->m_tweenAnimationDisplay;
    const bool whole = (speed == -1 && s->sysTextSpeed == 0) || speed == 0 || !m_isFlowing || !animates ||
                       s->m_textReadMethod == 2;
    if (whole) {
        planWholeText(*cur, m_plan);
        return;
    }
    if (speed < -1) {
        // Nothing of the text is drawn, once told; a click after 200 ms still shows it whole.
        if (m_toldSerial != m_textSerial) {
            m_toldSerial = m_textSerial;
            NHelper::echoToDebugger(std::wstring(L"\nERROR: INVALID MS_PER_LETTER \n"));
        }
        if (m_flowTimerResetRequested) {
            m_flowStart = now;
            m_flowTimerResetRequested = 0;
            m_flowTimerRunning = 1;
        }
        m_plan.rubyVisible = INT_MAX;
        return;
    }
    const int msPerLetter = speed != -1                                     ? speed
                            : (s->m_textReadMethod == 1 && s->sysAutoSpeed > 0) ? s->sysAutoSpeed
                                                                                : s->sysTextSpeed;
    if (msPerLetter <= 0) {  // a hand-edited negative player speed: never divided by
        planWholeText(*cur, m_plan);
        return;
    }
    if (m_flowTimerResetRequested) {
        NHelper::OutputDebugStringF(L"[NTextbox::DrawFlowText] FLOW TIMER RESET \n");
        m_flowStart = now;
        m_flowTimerResetRequested = 0;
        m_flowTimerRunning = 1;
    }
    const sTextbox& shown = withMarkerColumns(*cur);
    const float elapsed = getFlowElapsedMs();
    m_flowedLetters = static_cast<int>(std::min(elapsed / static_cast<float>(msPerLetter), static_cast<float>(INT_MAX / 2)));
    const int visible = m_shownBeforeFlow + m_flowedLetters;
    m_plan.text = &shown;
    if (visible >= flowLength(shown)) {
        m_isFlowing = 0;
        NHelper::OutputDebugStringF(L"TEXT FLOW FINISHED. passedTime:%fms \n", static_cast<double>(elapsed));
        m_plan.letterLimit = -1;
        m_plan.rubyVisible = INT_MAX;
        m_plan.due = kDueNow;  // the next frame plans the wait icon
    } else {
        m_plan.letterLimit = visible;
        m_plan.rubyVisible = visible;
        m_plan.due = m_flowStart + std::chrono::milliseconds(static_cast<long long>(m_flowedLetters + 1) * msPerLetter);
    }
}

void NTextbox::planWholeText(sTextbox& state, FramePlan& plan) {
    m_isFlowing = 0;
    plan.text = &withMarkerColumns(state);
    plan.letterLimit = -1;
    plan.rubyVisible = INT_MAX;
    NovelState* s = sysVars();
    plan.waitIcon = s && !state.textView().empty() && currentParserState() == PARSE_FIN &&
                    s->getCurTextboxName() == m_name && s->m_gameMode && !hasTweens() && planWaitIcon(state, plan);
}

bool NTextbox::planWaitIcon(sTextbox& state, FramePlan& plan) {
    EngineTime& due = plan.due;
    NovelState* s = sysVars();
    if (!s || s->m_textReadMethod == 1) return false;
    sSprite* icon = state.m_pWaitIcon.get();
    if (!icon || !icon->getTexture()) return false;

    const sf::Transform& t = state.getTransform();
    const LetterLines lines = state.getLetterLines();
    sf::Vector2f anchor;
    float cs = kDefaultCharacterSize;
    std::size_t line = lines.size();
    while (line > 0 && lines[line - 1].empty()) --line;
    if (line > 0) {
        const Letter& last = lines[line - 1].back();
        anchor = t.transformPoint(last.position + state.lineShift(line - 1));
        cs = static_cast<float>(last.size);
    } else if (lines.empty()) {
        anchor = t.transformPoint(state.isVertical() ? static_cast<float>(state.m_width) : 0.f, 0.f);
    } else {
        anchor = t.transformPoint(0, 0);
    }
    const sf::FloatRect b = icon->getGlobalBounds();
    if (state.isVertical())
        icon->setPosition(anchor.x, anchor.y + cs + cs / 2 - b.height / 2);
    else
        icon->setPosition(anchor.x + cs + cs / 2 - b.width / 2, anchor.y + cs / 2 - b.height / 2);
    icon->setColor(withAlpha(icon->getColor(), state.getFillColor().a));
    plan.iconPlaced = true;

    WaitIconShared& shared = waitIconShared();
    const LetterStore* store = state.store();
    const std::uint64_t id = store ? store->id : 0, revision = store ? store->revision : 0;
    const bool newText = shared.store != id || shared.revision != revision || shared.length != state.textView().size();
    auto remember = [&] {
        shared.store = id;
        shared.revision = revision;
        shared.length = state.textView().size();
    };
    if (icon->isAnimating()) {
        if (newText) {
            icon->restartAnimation();
            remember();
        }
        icon->stepAnimation();
        due = std::min(due, icon->nextFrameTime());
        return true;
    }
    const EngineTime now = engineNow();
    if (!shared.clockStarted) {
        shared.clockStarted = true;
        shared.clockReset = now;
    }
    if (now - shared.clockReset >= kBlinkPeriod) {
        shared.visible = !shared.visible;
        shared.clockReset = now;
    }
    if (newText) {
        shared.visible = true;
        remember();
    }
    due = std::min(due, shared.clockReset + kBlinkPeriod);
    return shared.visible;
}

EngineTime NTextbox::nextDueTime() {
    const EngineTime base = baseDueTime();
    // A backlog text area is drawn by the backlog, whole: only its tweens change it.
    if (m_nType == ntype::BACKLOG_TEXTBOX) return base;
    // A state that no frame has planned yet (new text, a changed look) shows at the next one.
    if (m_plan.step < 0) return kDueNow;
    return std::min(base, m_plan.due);
}

const sTextbox& NTextbox::withMarkerColumns(const sTextbox& state) {
    if (!state.isVertical() || !state.store()) return state;
    NovelState* s = sysVars();
    if (!s || !s->m_gameMode) return state;
    // Only pages with a brace can hold a marker; the store remembers where its first one is.
    const LetterStore* store = state.store();
    if (store->braceRevision != store->revision) {
        store->braceRevision = store->revision;
        store->braceScanned = 0;
        store->firstBrace = UINT32_MAX;
    }
    for (; store->braceScanned < state.letterCount() && store->firstBrace == UINT32_MAX; ++store->braceScanned)
        if (store->letters[store->braceScanned].ch == L'{') store->firstBrace = store->braceScanned;
    if (store->firstBrace >= state.letterCount()) return state;
    // The values are asked every frame, quietly: a missing one was reported when its line was read.
    const bool told = s->m_debugOutput;
    s->m_debugOutput = false;
    const auto columns = expandVerticalTextVariables(state);
    s->m_debugOutput = told;
    if (columns.empty()) return state;
    std::wstring key;
    for (const auto& [column, text] : columns) key += std::to_wstring(column) + L':' + text + L'\n';
    if (m_markerSource == store->id && m_markerRevision == store->revision && m_markerLetters == state.letterCount() &&
        m_markerKey == key)
        return m_markerPage;
    // Lay the page out again with each marker column holding its new text in place of its old
    // letters: once per change of a value, never per frame.
    m_markerSource = store->id;
    m_markerRevision = store->revision;
    m_markerLetters = static_cast<std::uint32_t>(state.letterCount());
    m_markerKey = key;
    m_markerPage = state;
    m_markerPage.clearLayout();
    const LetterLines cols = state.getLetterLines();
    std::size_t next = 0;
    std::wstring text;
    for (std::size_t c = 0; c < cols.size(); ++c) {
        if (next < columns.size() && columns[next].first == c) {
            text += columns[next].second;
            ++next;
        } else {
            for (const Letter& l : cols[c]) text.push_back(l.ch);
        }
        // A column that did not end with a line break ended at the height: the layout breaks it
        // there again.
    }
    layOutVertical(m_markerPage, text, true, m_name);
    return m_markerPage;
}

// ---- drawing --------------------------------------------------------------------------------------

void NTextbox::drawSkin() {
    sTextbox* cur = getCurrentText();
    if (!cur || !cur->m_pSkin || !cur->m_pSkin->getTexture()) return;
    cur->m_pSkin->setColor(withAlpha(cur->m_pSkin->getColor(), cur->getFillColor().a));
    Services::DrawSprite(cur->m_pSkin.get(), this, turnAndZoom(*cur));
}

bool NTextbox::addBacklogSignature(FrameSignature& sig, bool text) {
    sTextbox* cur = getCurrentText();
    sig.add(cur != nullptr);
    if (!cur) return true;
    const bool skin = cur->m_pSkin && cur->m_pSkin->getTexture();
    sig.add(skin);
    if (skin) {
        cur->m_pSkin->setColor(withAlpha(cur->m_pSkin->getColor(), cur->getFillColor().a));
        if (!Services::addSpriteSignature(cur->m_pSkin.get(), this, sig, turnAndZoom(*cur))) return false;
    }
    sig.add(text);
    if (text) textdraw::addSignature(withMarkerColumns(*cur), *this, sig);
    return true;
}

void NTextbox::drawWholeText() {
    sTextbox* cur = getCurrentText();
    if (!cur) return;
    FramePlan plan;
    planWholeText(*cur, plan);
    Services::DrawText(plan.text, this, -1);
    if (plan.waitIcon) Services::DrawSprite(cur->m_pWaitIcon.get(), this);
}

void NTextbox::Draw(int) {
    prepareFrame();
    sTextbox* cur = getCurrentText();
    if (!cur) return;
    if (m_plan.skin) Services::DrawSprite(cur->m_pSkin.get(), this, turnAndZoom(*cur));
    if (m_plan.text) Services::DrawText(m_plan.text, this, m_plan.letterLimit);
    if (m_plan.waitIcon) Services::DrawSprite(cur->m_pWaitIcon.get(), this);
    const sTextbox* rubyOf = m_plan.text ? m_plan.text : cur;
    if (m_plan.rubyVisible > 0 && cur->m_shown) textdraw::drawRuby(*rubyOf, *this, m_plan.rubyVisible);
}

bool NTextbox::addFrameSignature(FrameSignature& sig) {
    prepareFrame();
    sTextbox* cur = getCurrentText();
    sig.add(m_plan.skin);
    sig.add(m_plan.text != nullptr);
    sig.add(m_plan.letterLimit);
    sig.add(m_plan.rubyVisible);
    // The wait icon is a patch of the frame: its blink is drawn again where it stands alone.
    if (!m_plan.iconPlaced) sig.add(m_plan.waitIcon);
    if (!cur) return true;
    if (m_plan.skin && !Services::addSpriteSignature(cur->m_pSkin.get(), this, sig, turnAndZoom(*cur))) return false;
    if (m_plan.text) textdraw::addSignature(*m_plan.text, *this, sig);
    if (m_plan.rubyVisible > 0 && !m_plan.text && cur->m_shown) textdraw::addSignature(*cur, *this, sig);
    if (m_plan.iconPlaced) return Services::addSpritePatch(cur->m_pWaitIcon.get(), this, sig, m_plan.waitIcon);
    if (m_plan.waitIcon && !Services::addSpriteSignature(cur->m_pWaitIcon.get(), this, sig)) return false;
    return true;
}

}  // namespace orv
