/*
 * Turns pointer input on a button into looks, sounds, queued command lines and save-slot actions.
 * Input goes through showImage and leftClick, which push the real work onto the deferred queue of
 * Services, so scripts and slot actions run after the input handling has returned. What a button
 * shows lives in per-line sButton states that share their resources, while touch flags and slot
 * data belong to the button itself. A slot action that needs an answer runs twice: the first run
 * opens a message box and returns, and a later run finds the answer in the novel variables and
 * acts. A generation counter shared by all buttons tells slot buttons when to read their files
 * again.
 */
#include "NButton.h"

#include <algorithm>
#include <cerrno>
#include <cwchar>

#include "CmdHandlers.h"
#include "NParser.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "ResourcePool.h"
#include "Services.h"
#include "Transformations.h"
#include "entities/NTextbox.h"

namespace orv {

namespace {

// Starts at 1 while a button's m_slotsSeen starts at 0, so the first refreshSaveSlot of a slot
// button always reads the files.
std::uint64_t g_slotGeneration = 1;

// One shared empty line for new states, so the script pointers are never null and the getters can
// dereference them without a check.
const std::shared_ptr<const ButtonScript>& emptyScript() {
    static const std::shared_ptr<const ButtonScript> empty = std::make_shared<const ButtonScript>();
    return empty;
}

std::shared_ptr<Parser> currentParser() { return Services::pNParser ? Services::getCurParser() : nullptr; }

// The pointer leads into the stored map, so use it before the next setVariable, which puts a new
// map in place.
const std::wstring* variable(const NovelState& state, const std::wstring& name) {
    const VariableMap& vars = state.m_variables.get();
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : &it->second;
}

// Changes a copy of the whole map and stores it back through set, so the change goes through the
// state's own setter.
void setVariable(NovelState& state, const std::wstring& name, const std::wstring& value) {
    VariableMap vars = state.m_variables.get();
    vars[name] = value;
    state.m_variables.set(std::move(vars), false);
}

// A whole decimal number of the word, without a sign's or a fraction's leeway for garbage:
// false for anything else.
bool wholeNumber(const wchar_t* word, long& out) {
    // wcstol reports no error for an empty word, so it is refused here. "12" gives 12, "12a" fails
    // because the end pointer stops at the a, and a number too large for long fails through errno,
    // which must be zeroed first.
    if (*word == L'\0') return false;
    wchar_t* end = nullptr;
    errno = 0;
    out = std::wcstol(word, &end, 10);
    return errno == 0 && end && *end == L'\0';
}

// Path without an extension: callers add .xml for the saved game and .png for its screenshot.
std::wstring slotBase(int slot) { return SAVEDATA_FOLDER + L"saveslot" + std::to_wstring(slot); }

// A slot screenshot, read from its file each time the button looks (a pooled one would show
// the picture of a save that was overwritten since); null when it is missing or damaged.
std::shared_ptr<Texture> readScreenshot(const std::wstring& path) {
    if (!NHelper::fileExists(path)) return nullptr;
    if (Services::pRenderWindow) ActivateRenderWindow();
    auto tex = std::make_shared<Texture>();
    if (!tex->loadFromFile(NHelper::ws2s(path))) {
        NHelper::OutputDebugStringF(L"WARNING. (NButton) the screenshot %s cannot be read: the button shows its image \n",
                                    path);
        return nullptr;
    }
    tex->finishLoad();
    tex->setName(path);
    return tex;
}

// Both variables are set before the box is run, so its script can already read them. The answer is
// not awaited here: the caller has to return and check it in a later run.
void askBox(const std::wstring& box, const std::wstring& button) {
    NovelState* state = Services::SysVars();
    if (!state) return;
    const std::wstring text = Services::pNCommands ? Services::pNCommands->getString(box) : std::wstring();
    setVariable(*state, L"ov_msg_str", text);
    setVariable(*state, L"ov_msg_triggerBtnName", button);
    ExecuteMessageBox({box});
}

// Both parts are needed: the variable keeps its value after the box is done, so an old "1" counts
// only while m_msgboxInUse still names this box.
bool confirmed(const NovelState& state, const std::wstring& box) {
    if (state.m_msgboxInUse != box) return false;
    const std::wstring* v = variable(state, box);
    return v && *v == L"1";
}

}  // namespace

// Nothing is read here. Each slot button compares the counter with the one it last saw and reads
// its files in its own refreshSaveSlot.
void saveSlotsChanged() { ++g_slotGeneration; }

// ---- sButton ------------------------------------------------------------------------------------

sButton::sButton()
    : m_sounds{std::make_shared<std::wstring>(), std::make_shared<std::wstring>()},
      m_onClick(emptyScript()),
      m_onTouch(emptyScript()),
      m_onNotTouch(emptyScript()) {}

// Builds a new object instead of changing the old one, because other states and already queued
// runs may still hold the old line.
std::shared_ptr<const ButtonScript> sButton::makeScript(const std::wstring& line) {
    auto s = std::make_shared<ButtonScript>();
    s->text = line;
    s->tokens = NHelper::tokenize(line);
    return s;
}

// Any value other than 0 and 1 gives the click line.
const ButtonScript& sButton::script(int which) const {
    switch (which) {
        case 0: return *m_onNotTouch;
        case 1: return *m_onTouch;
        default: return *m_onClick;
    }
}

// The SFML sprite keeps a bare pointer to its texture, so m_pTexture has to hold the texture for
// as long as it is shown. A null texture leaves the present look alone.
void sButton::show(const std::shared_ptr<Texture>& texture, bool resetRect) {
    if (!texture) return;
    m_pTexture = texture;
    sf::Sprite::setTexture(texture->m_texture, resetRect);
}

// ---- NButton ------------------------------------------------------------------------------------

NButton::NButton(NType type, std::wstring name, int layer, int, bool sysButton)
    : NEntity(type, std::move(name), layer), m_ButtonStates(sButton()), m_isSysButton(sysButton ? 1 : 0) {
    m_ButtonStates.set(sButton(), false);
    if (auto cur = currentParser()) m_srcScriptName = cur->getScriptName();
}

// Callers get null until an image has been shown; currentState gives the state regardless.
sSprite* NButton::getCurActiveEntity() {
    sButton& s = m_ButtonStates.get();
    return s.getTexture() ? &s : nullptr;
}

sSprite* NButton::pushNewState(int line) {
    NovelState* state = Services::SysVars();
    if (state && !state->m_gameMode) {
        auto& e = m_ButtonStates.entries();
        e.erase(e.upper_bound(line), e.end());
    }
    sButton copy = m_ButtonStates.get();
    m_ButtonStates.set(std::move(copy), false);
    sButton& cur = m_ButtonStates.get();
    if (cur.m_pText) cur.m_pText->pushNewState(line);
    return &cur;
}

void NButton::popLastState() {
    auto& e = m_ButtonStates.entries();
    if (!e.empty()) e.erase(std::prev(e.end()));
}

std::shared_ptr<NEntity> NButton::cloneForTestPlay() const {
    auto copy = copyForTestPlay(*this);
    auto* button = static_cast<NButton*>(copy.get());
    // States sharing one caption share its copy.
    std::vector<std::pair<NEntity*, std::shared_ptr<NEntity>>> made;
    // Captions are matched by address: states holding captions A, A and B end up with two clones,
    // not three. A separate clone for each state would break the link, since pushNewState and
    // setColor reach the caption through one state and expect the others to see the same object.
    for (auto& [key, state] : button->m_ButtonStates.entries()) {
        if (!state.m_pText) continue;
        const NEntity* caption = state.m_pText.get();  // (clang does not capture structured bindings)
        auto found = std::find_if(made.begin(), made.end(), [&](const auto& m) { return m.first == caption; });
        if (found == made.end()) {
            auto clone = state.m_pText->cloneForTestPlay();
            if (!clone) continue;  // a kind that cannot be copied is shared
            made.emplace_back(state.m_pText.get(), clone);
            found = std::prev(made.end());
        }
        state.m_pText = found->second;
    }
    return copy;
}

// The caption takes over just the alpha and keeps its own red, green and blue.
void NButton::setColor(const sf::Color& c) {
    sButton& s = m_ButtonStates.get();
    s.setColor(c);
    if (s.m_pText) {
        const sf::Color t = s.m_pText->getColor();
        s.m_pText->setColor(sf::Color(t.r, t.g, t.b, c.a));
    }
}

bool NButton::touches(sf::Vector2f viewPoint, const sf::FloatRect& imageBounds) {
    const sButton& s = m_ButtonStates.get();
    const sf::FloatRect& area = s.m_touchArea;
    // The touch area is measured in pixels of the untouched image. A screenshot has its own size
    // and scale, so the bounds on screen are tested instead, as they are when the area is empty.
    const bool screenshot = m_saveslot_screenshot && s.getTexturePtr() == m_saveslot_screenshot;
    if (screenshot || area.width <= 0 || area.height <= 0) return imageBounds.contains(viewPoint);
    // The point is taken back into image pixels: with the button at (100, 50), origin zero and
    // scale 2, the view point (120, 70) becomes (10, 10).
    return area.contains(s.getInverseTransform().transformPoint(viewPoint));
}

bool NButton::loadImages(const std::wstring& untouched, const std::wstring& touched, const std::wstring& clicked) {
    sButton& s = m_ButtonStates.get();
    // Loading over named images is allowed and logged. The button then counts as belonging to the
    // script running now, except for a voice replay button, which keeps its source script.
    if (!m_ButtonStates.empty() && s.m_images[0] && !s.m_images[0]->getName().empty()) {
        if (m_defaultType != BTN_BACKLOG_VOICE_REPLAY)
            if (auto cur = currentParser()) m_srcScriptName = cur->getScriptName();
        NHelper::OutputDebugStringF(L"\nWARNING: (Button:loadImages) replacing original image textures. btn-name:%s\n",
                                    m_name);
    }
    if (Services::pRenderWindow) ActivateRenderWindow();
    const std::wstring* names[3] = {&untouched, &touched, &clicked};
    for (int i = 0; i < 3; ++i) {
        std::shared_ptr<Texture> tex;
        if (!Services::pTexturePool || !Services::pTexturePool->getNewResource(tex, L"Images/" + *names[i], false))
            return false;
        tex->setName(*names[i]);
        s.m_images[static_cast<size_t>(i)] = std::move(tex);
    }
    m_displayImage = s.m_images[0];
    const sf::Vector2u size = m_displayImage->m_texture.getSize();
    // Kept as the size a slot screenshot is scaled to, so it must be set before refreshSaveSlot
    // below can show one.
    m_untouchedSize = {static_cast<int>(size.x), static_cast<int>(size.y)};
    s.show(m_displayImage, false);
    // The whole untouched image becomes the touch area, so a special area has to be set after the
    // images are loaded.
    s.m_touchArea = sf::FloatRect(0, 0, static_cast<float>(size.x), static_cast<float>(size.y));
    // isCurrentSetting leaves state alone unless the setting matches, so other buttons start
    // untouched. The slot refresh comes last because its screenshot has to replace the image shown
    // here.
    int state = BTN_UNTOUCHED;
    isCurrentSetting(state);
    setDisplayState(state);
    refreshSaveSlot(false);
    return true;
}

// New strings are put in place of the old ones, which states of other lines may share.
bool NButton::loadSounds(const std::wstring& touched, const std::wstring& clicked) {
    sButton& s = m_ButtonStates.get();
    s.m_sounds[0] = std::make_shared<std::wstring>(touched);
    s.m_sounds[1] = std::make_shared<std::wstring>(clicked);
    return true;
}

// Changes the look without sounds or scripts, which are left to showImage. A number outside 0 to 2
// or a look without an image is ignored, and m_imageState stays as it was.
void NButton::setDisplayState(int imageState) {
    sButton& s = m_ButtonStates.get();
    if (imageState < 0 || imageState > 2 || !s.m_images[static_cast<size_t>(imageState)]) return;
    m_imageState = static_cast<std::uint8_t>(imageState);
    m_displayImage = s.m_images[static_cast<size_t>(imageState)];
    s.show(m_displayImage, false);
    if (s.m_pText) {
        const sf::Color t = s.m_pText->getColor();
        s.m_pText->setColor(sf::Color(t.r, t.g, t.b, s.getColor().a));
    }
}

bool NButton::isCurrentSetting(int& state) {
    // The default type picks the setting and the second word gives the value; the first word is
    // not compared. For a BTN_TEXTPROGRESS button with the line "textProgress 2", the result is
    // true while m_textReadMethod is 2, and "textProgress *2" gives the same because the star is
    // skipped.
    const TokenList& words = m_ButtonStates.get().script(2).tokens;
    if (words.size() != 2) return false;
    long value = 0;
    // textProgress *N sets the mode N for good; it is still the mode N.
    const bool fixed = m_defaultType == BTN_TEXTPROGRESS && words[1].size() > 1 && words[1][0] == L'*';
    if (!wholeNumber(words[1].c_str() + (fixed ? 1 : 0), value)) return false;  // no number: never the setting
    NovelState* s = Services::SysVars();
    if (!s) return false;
    long setting = 0;
    switch (m_defaultType) {
        case BTN_TEXTPROGRESS: setting = s->m_textReadMethod; break;
        case BTN_SCREEN: setting = s->m_windowMode; break;
        case BTN_TEXTSKIPMODE: setting = s->sysTextSkipMethod; break;
        case BTN_VOICEPLAYTYPE: setting = s->sysVoicePlayType; break;
        default: return false;
    }
    if (setting != value) return false;
    state = BTN_TOUCHED;
    return true;
}

// which indexes m_sounds directly: 0 is the touch sound and 1 the click sound, and no other value
// may be passed.
void NButton::playSound(int which) {
    const std::wstring& file = *m_ButtonStates.get().m_sounds[static_cast<size_t>(which)];
    // Without basic resources the sounds are "none": nothing to open.
    if (file.empty() || file == L"none") return;
    ExecuteSoundEffect({L"", m_name + (which == 0 ? L"_touchedSound" : L"_clickedSound"), file});
}

void NButton::showImage(int imageState) {
    // A save or load button with a saved game keeps its screenshot, so no look, sound, touch line
    // or leave line is triggered for it here.
    if (m_hasSaveData && m_defaultType != BTN_SAVEDELETE) return;
    int state = imageState;
    // A button whose setting holds is turned to the touched look whatever was asked for. On a
    // leave it therefore stays at 1 and returns at the equality test below, without running its
    // leave line.
    const bool selected = isCurrentSetting(state);
    if (!selected && m_imageState == BTN_CLICKED && state != BTN_UNTOUCHED) return;  // clicked until left
    // Calls may repeat the same state, so sounds and lines are tied to a change of look.
    if (state == m_imageState) return;
    NHelper::OutputDebugStringF(L"showImage!!!!!!!!!!!!. type:%i \n", state);
    if (state == BTN_TOUCHED) {
        playSound(0);
        if (!isRemoved()) triggerScript(1);
    } else if (state == BTN_UNTOUCHED) {
        triggerScript(0);
    } else if (state == BTN_CLICKED) {
        playSound(1);
    }
    // Any look other than touched rearms the touch line for the next touch.
    if (state != BTN_TOUCHED) m_onTouchFired = 0;
    setDisplayState(state);
}

void NButton::triggerScript(int which) {
    // The touch line runs once until showImage rearms it, and the leave line is queued only if a
    // touch line has run before it.
    if (which == 1 && m_onTouchFired) return;
    if (which == 0 && !m_touched) return;
    std::shared_ptr<const ButtonScript> script;
    const sButton& s = m_ButtonStates.get();
    switch (which) {
        case 0: script = s.m_onNotTouch; break;
        case 1: script = s.m_onTouch; break;
        default: script = s.m_onClick; break;
    }
    if (!script || script->tokens.empty()) return;
    if (which == 1) m_onTouchFired = 1;
    // The line is held by the queued function, so replacing it meanwhile has no effect on this
    // run. The button is held weakly: it may be gone before or during the run, in which case its
    // flag is simply not updated.
    std::weak_ptr<NEntity> self = weak_from_this();
    Services::pushDeferredFunction([which, script, self] {
        static const wchar_t* const kinds[] = {L"NButton::TRIGGER_PARSE_EXEC (onNotTouch) \n",
                                               L"NButton::TRIGGER_PARSE_EXEC (onTouch) \n",
                                               L"NButton::TRIGGER_PARSE_EXEC (onClick) \n"};
        NHelper::OutputDebugStringF(kinds[which]);
        if (auto cur = currentParser()) {
            // The parser gets its own copy of the words, because the script is const and shared
            // between states.
            TokenList tokens = script->tokens;
            cur->ParseExternalTokens(script->text, tokens, true);
        }
        if (auto e = self.lock()) {
            auto* button = static_cast<NButton*>(e.get());
            if (which == 1) button->m_touched = 1;
            if (which == 0) button->m_touched = 0;
        }
    });
}

bool NButton::leftClick() {
    NHelper::OutputDebugStringF(L"[Button] L.CLICK! (name:%s) \n", m_name);
    // The queued slot actions hold this pointer, which keeps the button alive until they have run.
    // It requires the button to be owned by a shared_ptr.
    auto self = std::static_pointer_cast<NButton>(shared_from_this());
    switch (m_defaultType) {
        case BTN_SAVE: Services::pushDeferredFunction([self] { self->triggerSaveSlot(); }); break;
        case BTN_LOAD: {
            NovelState* state = Services::SysVars();
            auto cur = currentParser();
            // When the click comes from the message box script itself, the parser is set waiting
            // before the load is queued, so that script does not run on in the meantime.
            if (state && cur && cur->getScriptName() == state->m_msgboxScript) {
                NHelper::OutputDebugStringF(L"TRIGGERING execLoad from MsgboxScript: PREVENT AUTO SCRIPT CONT \n");
                cur->setParserState(WAIT_MSGBOXSEL);
            }
            Services::pushDeferredFunction([self] { self->triggerLoadSlot(); });
            break;
        }
        case BTN_SAVEDELETE: Services::pushDeferredFunction([self] { self->triggerDeleteSlot(); }); break;
        case BTN_BACKLOG_VOICE_REPLAY: {
            NovelState* state = Services::SysVars();
            if (state && state->m_backlogShown.get())
                Services::pushDeferredFunction([self] { self->triggerVoiceReplay(); });
            break;
        }
        // These types have no built-in action: their effect is whatever the click line does.
        case BTN_SCREEN:
        case BTN_DIALOGRESULT:
        case BTN_TEXTPROGRESS:
        case BTN_TEXTSKIPMODE:
        case BTN_VOICEPLAYTYPE:
        case BTN_PARSER: triggerScript(2); break;
        default: break;
    }
    return true;
}

bool NButton::rightClick() {
    NHelper::OutputDebugStringF(L"[Button] R.CLICK! (name:%s) \n", m_name);
    return false;
}

// ---- save slots -------------------------------------------------------------------------------------

int NButton::absoluteSlot() const {
    // Example: page 2 with 6 slots per page and slot number 3 gives 2 * 6 + 3 = 15. If either
    // variable is missing or not a number, per stays 0 and the slot number is used as it is.
    // ov_slotPageMax is only checked and does not enter the sum.
    NovelState* state = Services::SysVars();
    if (!state) return m_slotNumber;
    const std::wstring* pageMax = variable(*state, L"ov_slotPageMax");
    const std::wstring* perPage = variable(*state, L"ov_slotsPerPage");
    long per = 0;
    if (pageMax && perPage && NHelper::isNumberQuiet(*pageMax) && NHelper::isNumberQuiet(*perPage))
        per = NHelper::toIntOr(*perPage, 0);
    const long long slot = static_cast<long long>(state->m_savePage) * per + m_slotNumber;
    return static_cast<int>(std::clamp<long long>(slot, INT32_MIN, INT32_MAX));
}

void NButton::refreshSaveSlot(bool force) {
    if (m_defaultType != BTN_SAVE && m_defaultType != BTN_LOAD) return;
    NovelState* state = Services::SysVars();
    if (!state) return;
    // Update calls this every frame, so the disk is left alone while page and generation are
    // unchanged. A new slot number alone is not noticed here and needs force.
    if (!force && state->m_savePage == m_pageSeen && g_slotGeneration == m_slotsSeen) return;
    const std::wstring base = slotBase(absoluteSlot());
    // The document is the saved game; its screenshot only shows it.
    m_hasSaveData = NHelper::fileExists(base + L".xml") ? 1 : 0;
    // A saved game without a readable screenshot still counts as saved; the button then shows its
    // normal image.
    m_saveslot_screenshot = m_hasSaveData ? readScreenshot(base + L".png") : nullptr;
    showScreenshotImage(m_hasSaveData != 0);
    m_pageSeen = state->m_savePage;
    m_slotsSeen = g_slotGeneration;
}

void NButton::showScreenshotImage(bool show) {
    NHelper::OutputDebugStringF(L"showScreenshotImage \n");
    sButton& s = m_ButtonStates.get();
    // The origin goes to the corner while texture and scale change, and is centred again at the
    // end for the new size.
    setOriginKeepPosition(s, {0.f, 0.f});
    if (show && m_defaultType != BTN_SAVEDELETE && m_saveslot_screenshot) {
        const sf::Vector2u size = m_saveslot_screenshot->m_texture.getSize();
        // The rectangle is reset to the full screenshot, then scaled to the room of the untouched
        // image: 800 x 600 in a 200 x 150 button gives a scale of 0.25 both ways.
        s.show(m_saveslot_screenshot, true);
        if (size.x > 0 && size.y > 0)
            s.setScale(static_cast<float>(m_untouchedSize.x) / static_cast<float>(size.x),
                       static_cast<float>(m_untouchedSize.y) / static_cast<float>(size.y));
        const sf::Color c = s.getColor();
        s.setColor(sf::Color(c.r, c.g, c.b, 255));
    } else if (m_defaultType == BTN_SAVEDELETE) {
        // A delete button shows no slot itself and passes the request to the slot's save or load
        // button. The search never returns a delete button, so this goes one level deep.
        if (auto b = findSaveLoadButtonForSlot(m_slotNumber)) b->showScreenshotImage(false);
        return;
    } else if (m_displayImage) {
        s.show(m_displayImage, false);
        // show keeps the old rectangle here, which may still have the screenshot's size, so
        // rectangle and scale are both put back.
        s.setTextureRect(sf::IntRect(0, 0, m_untouchedSize.x, m_untouchedSize.y));
        s.setScale(1.f, 1.f);
    }
    centerEntityOrigin(*this);
}

void NButton::triggerSaveSlot() {
    NovelState* state = Services::SysVars();
    if (!state) return;
    // Whatever happens below, drawing goes back to normal (the overwrite answer set the
    // screenshot mode for the click).
    struct NormalDrawing {
        NovelState* s;
        ~NormalDrawing() {
            if (s->m_renderMode == 2) s->m_renderMode = 0;
        }
    } normal{state};
    const int slot = absoluteSlot();
    const bool saved = NHelper::fileExists(slotBase(slot) + L".xml");
    // A free slot is saved at once. A used one asks first and returns; the run after a "1" gets
    // past this test.
    if (saved && !confirmed(*state, Msg_saveOverwrite)) {
        askBox(Msg_saveOverwrite, m_name);
        return;
    }
    NHelper::OutputDebugStringF(L"[Button] TRIGGER_SAVESLOT \n");
    ExecuteSave({L"save", std::to_wstring(m_slotNumber)});
    // The counter goes up before the forced refresh, so this button records the new generation
    // while the other slot buttons find theirs outdated. Clearing m_msgboxInUse uses up the
    // answer, and the next overwrite asks again.
    saveSlotsChanged();
    state->m_msgboxInUse.clear();
    refreshSaveSlot(true);
}

void NButton::triggerLoadSlot() {
    NovelState* state = Services::SysVars();
    if (!state) return;
    NHelper::OutputDebugStringF(L"[Button] TRIGGER_LOADSLOT \n");
    const std::wstring base = slotBase(absoluteSlot());
    if (!NHelper::fileExists(base + L".xml")) return;
    if (!confirmed(*state, Msg_loadConfirm)) {
        askBox(Msg_loadConfirm, m_name);
        return;
    }
    // The answer is used up before the load starts, so a later click has to ask again.
    state->m_msgboxInUse.clear();
    ExecuteLoad({L"load", std::to_wstring(m_slotNumber)});
}

void NButton::triggerDeleteSlot() {
    NovelState* state = Services::SysVars();
    if (!state) return;
    // The slot's state is kept by its save or load button, so without such a button among the
    // entities nothing is deleted.
    auto b = findSaveLoadButtonForSlot(m_slotNumber);
    if (!b) return;
    b->refreshSaveSlot(true);  // what the slot's files say now
    if (!b->hasSaveData()) return;
    // No box in use means the question has not been asked yet. Otherwise this is the run after the
    // box, and anything but "1" ends it.
    if (state->m_msgboxInUse.empty()) {
        askBox(Msg_saveDelete, m_name);
        return;
    }
    const std::wstring* answer = variable(*state, Msg_saveDelete);
    if (!answer || *answer != L"1") return;
    // Overwrites the answer so that one "1" deletes once. The answer pointer must not be used
    // after this.
    setVariable(*state, Msg_saveDelete, L"-1");
    auto self = std::static_pointer_cast<NButton>(shared_from_this());
    Services::pushDeferredFunction([self] {
        NovelState* s = Services::SysVars();
        if (!s) return;
        const int slot = self->absoluteSlot();
        self->m_saveslot_screenshot.reset();
        ExecuteSaveDelete({L"savedelete", std::to_wstring(self->m_slotNumber)});
        saveSlotsChanged();
        // Success is judged by the file on disk. If it is still there, the saved-game flags stay
        // set.
        const bool gone = !NHelper::fileExists(slotBase(slot) + L".xml");
        if (gone) {
            NHelper::OutputDebugStringF(L"saveslot %i DELETE COMPLETE \n", slot);
            self->m_hasSaveData = 0;
            auto owner = findSaveLoadButtonForSlot(self->m_slotNumber);
            if (owner) {
                // The flag has to go on the slot's own button too, or showImage would keep
                // ignoring touches on it.
                owner->m_hasSaveData = 0;
                owner->m_saveslot_screenshot.reset();
            }
        } else {
            NHelper::OutputDebugStringF(L"\nERROR: saveslot %i DELETE ERROR \n", slot);
        }
        // Reaches the slot's button through the delete branch and brings back its normal image.
        self->showScreenshotImage(false);
        s->m_msgboxInUse.clear();
        auto cur = currentParser();
        // A script waiting for a button choice is let go on whether or not the delete worked.
        if (cur && cur->getParserState() == WAIT_BTNSEL) {
            NHelper::OutputDebugStringF(L"SAVEDELETE COMPLETE: RELEASING WAIT_BTNSEL \n");
            cur->setParserState(PARSE_CONT);
        }
    });
}

std::shared_ptr<NButton> findSaveLoadButtonForSlot(int slot) {
    NovelState* state = Services::SysVars();
    if (!state) return nullptr;
    for (const auto& [layer, list] : state->m_registry.entityLayers)
        for (const auto& e : list) {
            // The number compared is the one within the page, not the absolute slot, so the result
            // does not depend on the page shown.
            if (e->getNType() != ntype::BUTTON && e->getNType() != ntype::SYSBUTTON) continue;
            auto b = std::dynamic_pointer_cast<NButton>(e);
            if (b && (b->getDefaultType() == BTN_SAVE || b->getDefaultType() == BTN_LOAD) && b->getSlotNumber() == slot)
                return b;
        }
    return nullptr;
}

// ---- backlog voice replay ------------------------------------------------------------------------

bool NButton::voiceReplayVisible() {
    // An entry without a voice file counts as not visible, so Draw skips its button.
    NovelState* state = Services::SysVars();
    if (!state || !state->m_backlogShown.get()) return false;
    BacklogVoiceRow row;
    return backlogVisibleVoiceRow(m_voiceReplayIndex, row) && !row.file.empty();
}

void NButton::placeVoiceReplayButton() {
    BacklogVoiceRow row;
    if (!backlogVisibleVoiceRow(m_voiceReplayIndex, row) || row.file.empty()) return;
    sButton& s = m_ButtonStates.get();
    const sf::FloatRect local = s.getLocalBounds();
    // Example with origin zero: text at (400, 100), row 2, spacing 30 and a 40 x 20 image give x =
    // 400 - 60 = 340 and y = 3 * 30 + 100 - 20 = 170. The image ends half its width left of the
    // text, and its bottom at 190 meets the bottom of the row. Adding the origin's y keeps that
    // height for a shifted origin.
    s.setPosition(row.textPosition.x - 1.5f * local.width,
                  static_cast<float>(row.row + 1) * row.lineSpacing + row.textPosition.y - local.height + s.getOrigin().y);
}

void NButton::triggerVoiceReplay() {
    // The row is looked up again because this runs from the queue, and the backlog may have moved
    // or emptied since the click.
    BacklogVoiceRow row;
    if (!backlogVisibleVoiceRow(m_voiceReplayIndex, row) || row.file.empty()) return;
    ExecuteVoice({L"voice", L"_sysVoice_backlogReplay", row.file}, false);
}

// ---- frame ---------------------------------------------------------------------------------------

void NButton::Update() {
    NovelState* state = Services::SysVars();
    if (state && !state->m_gameMode) m_ButtonStates.trim();
    // This is where a changed page or a saveSlotsChanged call reaches the button.
    refreshSaveSlot(false);
    if (m_defaultType == BTN_BACKLOG_VOICE_REPLAY && state && state->m_backlogShown.get()) placeVoiceReplayButton();
    updateBase();
}

void NButton::Draw(int line) {
    if (m_defaultType == BTN_BACKLOG_VOICE_REPLAY) {
        // Returning here hides the caption along with the image. Otherwise the button is placed
        // once more, so it stands at the row found for this very draw.
        if (!voiceReplayVisible()) return;
        placeVoiceReplayButton();
    }
    sButton& s = m_ButtonStates.get();
    if (s.getTexture()) Services::DrawSprite(&s, this);
    // Drawn after the image so that it lies on top; a button without an image still shows its
    // caption.
    if (s.m_pText) s.m_pText->Draw(line);
}

}  // namespace orv
