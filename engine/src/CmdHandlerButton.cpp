// Button commands: button and sysButton (and their "0" forms), btnText, btnBasicRes,
// btnTouchArea, onBtnTouch, onBtnNotTouch and btnAliveRegion.
#include <algorithm>
#include <cmath>

#include "CmdHandlerTween.h"
#include "CmdHandlers.h"
#include "EntityRegistry.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "ResourcePool.h"
#include "Services.h"
#include "Transformations.h"
#include "entities/NButton.h"
#include "entities/NTextbox.h"

namespace orv {

using namespace tweencmd;

namespace {

// Bound passed to clampedReal for button positions and touch areas before the value is narrowed to
// float.
constexpr double kCoordinateLimit = 1.0e9;
// Marks an image or sound slot as unset. buttonResources fills all five slots with it when no
// btnBasicRes line is in force, and treats a basic image of this name as absent.
const std::wstring kNone = L"none";

bool isButtonType(NType t) { return t == ntype::BUTTON || t == ntype::SYSBUTTON; }

// The word is the current keyword (or the built-in name) of the built-in command.
bool isCommandWord(const std::wstring& word, std::wstring_view command) {
    // Without a command table no word counts as a command, so a default type such as save would
    // fall through to the click line in setButtonDefaultType.
    if (!Services::pNCommands) return false;
    const NovelCommand* cmd = Services::pNCommands->find(command);
    return cmd && cmd->isKeyword(word);
}

// Used for log text only; 0 stands for no running parser.
int currentParserLine() {
    auto cur = Services::pNParser ? Services::getCurParser() : nullptr;
    return cur ? cur->m_readLineNo : 0;
}

// Rebuilds a command line from its tokens with single spaces between them: onBtnTouch, b1, fadein,
// x, 500 from index 2 gives "fadein x 500". A first index past the end gives an empty string.
std::wstring joinFrom(const TokenList& tokens, size_t first) {
    std::wstring out;
    for (size_t i = first; i < tokens.size(); ++i) {
        if (i > first) out += L' ';
        out += tokens[i];
    }
    return out;
}

// The argument of a default-type word: token i+1, which must exist (and be a number when
// numeric is set).
bool argumentAt(const TokenList& tokens, size_t i, bool numeric) {
    // The length test comes first, so tokens[i + 1] is read only when it exists.
    return i + 1 < tokens.size() && (!numeric || NHelper::isNumber(tokens[i + 1]));
}

// The default type of the line from index i on, with its argument and click line; false when a
// word that needs an argument lacks a valid one.
bool setButtonDefaultType(NButton& button, const TokenList& tokens, size_t i) {
    // Nothing after the options means the same as an explicit none. Both return before a click
    // line is set.
    if (i >= tokens.size() || isWord(tokens[i], WordKeys::CmdOptions_none)) {
        button.setDefaultType(BTN_NONE);
        return true;
    }
    const std::wstring& word = tokens[i];
    struct SlotWord {
        std::wstring_view command;
        ButtonDefaultType type;
    };
    // These words are matched through the command table, so renamed keywords work too. They return
    // before the click line is set, and the next token is the slot: "save 3" gives BTN_SAVE with
    // slot 3.
    static constexpr SlotWord kSlotWords[] = {{L"save", BTN_SAVE}, {L"load", BTN_LOAD}, {L"savedelete", BTN_SAVEDELETE}};
    for (const SlotWord& w : kSlotWords) {
        if (!isCommandWord(word, w.command)) continue;
        if (!argumentAt(tokens, i, true)) return false;
        button.setDefaultType(w.type);
        button.setSlotNumber(clampedInt(tokens[i + 1]));
        return true;
    }
    // Compared literally, unlike the words around it, which go through the command table.
    if (word == L"backlogVoiceReplay") {
        if (!argumentAt(tokens, i, true)) return false;
        button.setDefaultType(BTN_BACKLOG_VOICE_REPLAY);
        button.setVoiceReplayIndex(clampedInt(tokens[i + 1]));
        return true;
    }
    NHelper::OutputDebugStringF(L"btn-type:%s is not a button default type. will use parser. (curline:%i) \n", word,
                                currentParserLine());
    // Any other word makes the whole rest of the line the click line. The setting words below keep
    // that line and change only the type: "dialogResult yes" keeps its text as the click line,
    // becomes BTN_DIALOGRESULT and stores true, while any argument but yes stores false. A missing
    // argument is found only after the click line and type were written, so a caller that gets
    // false has to put the state back.
    button.currentState().setOnClickScript(joinFrom(tokens, i));
    button.setDefaultType(BTN_PARSER);
    // Settings buttons: the click line is the command that changes the setting.
    struct SettingWord {
        std::wstring_view command;
        ButtonDefaultType type;
        bool numeric;
    };
    static constexpr SettingWord kSettingWords[] = {{L"textProgress", BTN_TEXTPROGRESS, true},
                                                    {L"textSkipMode", BTN_TEXTSKIPMODE, true},
                                                    {L"screen", BTN_SCREEN, true},
                                                    {L"dialogResult", BTN_DIALOGRESULT, false},
                                                    {L"voicePlayType", BTN_VOICEPLAYTYPE, false}};
    for (const SettingWord& w : kSettingWords) {
        if (!isCommandWord(word, w.command)) continue;
        if (!argumentAt(tokens, i, w.numeric)) return false;
        button.setDefaultType(w.type);
        if (w.type == BTN_DIALOGRESULT) button.setDialogResult(tokens[i + 1] == L"yes");
        return true;
    }
    return true;
}

// The five resource names of a button line with imageCount image tokens from index 2.
std::array<std::wstring, 5> buttonResources(const NovelState& state, const TokenList& tokens, size_t imageCount) {
    // Slots 0 to 2 are the untouched, touched and clicked images, 3 and 4 the touched and clicked
    // sounds. A button line names no sounds, so these come from the basic resources or stay none.
    auto& history = const_cast<NovelState&>(state).m_btnBasicRes;
    const bool basic = !history.empty();
    std::array<std::wstring, 5> res = basic ? history.get(true) : std::array<std::wstring, 5>{kNone, kNone, kNone, kNone, kNone};
    // Reads res while the slot still holds the basic value, so it has to run before that slot is
    // overwritten.
    auto fromBasicOr = [&](size_t slot, const std::wstring& image) {
        return basic && res[slot] != kNone ? res[slot] : image;
    };
    switch (imageCount) {
        // The line's own image is the untouched one and fills in where the basic set has none.
        // With basic images a, b, none and a line naming x, the result is x, b, x.
        case 1:
            res[1] = fromBasicOr(1, tokens[2]);
            res[2] = fromBasicOr(2, tokens[2]);
            res[0] = tokens[2];
            break;
        case 2:
            res[2] = fromBasicOr(2, tokens[2]);
            res[0] = tokens[2];
            res[1] = tokens[3];
            break;
        case 3:
            res[0] = tokens[2];
            res[1] = tokens[3];
            res[2] = tokens[4];
            break;
        // No image on the line: all three images come from the basic set, or are none without one.
        default: break;
    }
    return res;
}

}  // namespace

// Returns null, after logging, both for an unknown name and for an entity of another type, so
// callers just stop on null.
std::shared_ptr<NButton> getButtonWithName(const std::wstring& name) {
    NovelState* state = Services::SysVars();
    if (!state) return nullptr;
    auto e = state->m_registry.getEntityWithName(name, true);
    auto button = e && isButtonType(e->getNType()) ? std::dynamic_pointer_cast<NButton>(e) : nullptr;
    if (!button)
        NHelper::OutputDebugStringF(L"\nERROR. button:'%s' does not exist or is not a button %s \n", name,
                                    currentScriptPlace());
    return button;
}

// Finds its fields from the first numeric token p: the name is token 1, the images lie between it
// and p, then come x, y, layer, options and default type. In "button b1 a b 100 200 5", p is 4 and
// there are two images. An image name that is itself a number would be taken for x. Every path
// returns 0, failures included.
int ExecuteButton(const TokenList& tokens, bool systemButton, const std::wstring& scriptName) {
    NovelState* state = Services::SysVars();
    if (!state) return 0;
    size_t p = 0;
    while (p < tokens.size() && !NHelper::isNumberQuiet(tokens[p])) ++p;
    if (p >= tokens.size() || p + 3 > tokens.size()) {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteButton) a button line needs a name, x, y and layer %s \n",
                                    currentScriptPlace());
        return 0;
    }
    // The length check above guarantees three tokens from p on, so tokens[1] exists here even when
    // p is 0 or 1.
    if (p < 2) {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteButton) the button name '%s' is a number: no button is made %s \n",
                                    tokens[1], currentScriptPlace());
        return 0;
    }
    if (!NHelper::isNumber(TokenList{tokens[p], tokens[p + 1], tokens[p + 2]})) return 0;
    // p of 5 means three images, the most buttonResources can place; p - 2 thus stays within 0 to
    // 3.
    if (p > 5) {
        NHelper::OutputDebugStringF(L"\nERROR. (ExecuteButton) xPosIdx:%i invalid %s \n", static_cast<int>(p),
                                    currentScriptPlace());
        return 0;
    }
    if (Services::pRenderWindow) ActivateRenderWindow();  // textures are loaded below
    const NType nType = systemButton ? ntype::SYSBUTTON : ntype::BUTTON;
    const int line = mainScriptLine();
    const int layer = clampedInt(tokens[p + 2]);
    const std::wstring& name = tokens[1];
    EntityRegistry& reg = state->m_registry;

    // A name already held by a button reuses that object, and one held by another kind of entity
    // refuses the line before anything has changed.
    const std::shared_ptr<NEntity> existing = reg.getEntityWithName(name, true);
    std::shared_ptr<NButton> button;
    sf::Color colour = sf::Color::White;
    if (existing) {
        button = isButtonType(existing->getNType()) ? std::dynamic_pointer_cast<NButton>(existing) : nullptr;
        if (!button) {
            NHelper::OutputDebugStringF(
                L"\nERROR. (ExecuteButton) entity:'%s' is already assigned to an entity not a (sys)button %s \n", name,
                currentScriptPlace());
            return 0;
        }
        colour = button->getColor();
        // The new state is pushed before any edit, so the changes below go to this line's state.
        // The red, green and blue of the old colour are kept and only alpha returns to 255, which
        // makes a faded-out button visible again.
        button->pushNewState(line);
        button->setColor(sf::Color(colour.r, colour.g, colour.b, 255));
        button->tweens().clear();
        setOriginKeepPosition(button->currentState(), {0.f, 0.f});
        button->setRemoved(false);
        // The layer command is run only when the registry has the button on a different layer; the
        // button's own layer value is then set to match.
        if (reg.getEntityLayerWithName(name) != layer) {
            ExecuteLayer({L"layer", EntityRegistry::exactNamePattern(name), std::to_wstring(layer)},
                         reg.getEntityLayerWithName(name));
            button->setLayer(layer);
        }
    } else {
        button = std::make_shared<NButton>(nType, name, layer, line, systemButton);
    }

    // A reference to the state in force from here on, so pushNewState has to come before this
    // line. The backup is taken after the preparation above, and restore returns to that prepared
    // state, not to the one before the line.
    sButton& current = button->currentState();
    const sButton backup = current;
    // Starting from an empty state keeps click, touch and not-touch lines and the touch area of an
    // earlier declaration from carrying over. Only the colour is brought along, opaque; a new
    // button gets white.
    current = sButton();
    current.setColor(sf::Color(colour.r, colour.g, colour.b, 255));
    auto restore = [&] { button->currentState() = backup; };

    size_t i = p + 3;
    button->setIgnoreTrans(false);
    button->setInCamera(true);
    // The order is fixed: ignoreTrans, then noCamera, each optional. Written the other way round,
    // ignoreTrans is left at i and read as the start of the default type.
    if (i < tokens.size() && isWord(tokens[i], WordKeys::CmdOptions_ignoreTrans)) {
        button->setIgnoreTrans(true);
        ++i;
        if (i < tokens.size() && isWord(tokens[i], WordKeys::CmdOptions_noCamera)) {
            button->setInCamera(false);
            ++i;
        }
    } else if (i < tokens.size() && isWord(tokens[i], WordKeys::CmdOptions_noCamera)) {
        button->setInCamera(false);
        ++i;
    }
    if (button->getDefaultType() != BTN_BACKLOG_VOICE_REPLAY) {
        auto cur = Services::pNParser ? Services::getCurParser() : nullptr;
        // A script name given by the caller wins over the running parser's; with neither it is
        // empty.
        button->setSrcScriptName(!scriptName.empty() ? scriptName : cur ? cur->getScriptName() : std::wstring());
    }
    // Fails only when a word is present at i, so tokens[i] can be printed in the report.
    if (!setButtonDefaultType(*button, tokens, i)) {
        NHelper::OutputDebugStringF(L"ERROR. (ExecuteButton) button:%s: the default type '%s' needs a valid argument %s \n",
                                    name, tokens[i], currentScriptPlace());
        restore();
        return 0;
    }
    current.setPosition(static_cast<float>(clampedReal(tokens[p], kCoordinateLimit)),
                        static_cast<float>(clampedReal(tokens[p + 1], kCoordinateLimit)));

    const std::array<std::wstring, 5> res = buttonResources(*state, tokens, p - 2);
    {
        const NHelper::ErrorBoxGroup boxes;  // the pool's report and this one: one box
        if (!button->loadImages(res[0], res[1], res[2])) {
            NHelper::OutputDebugStringF(L"ERROR. (ExecuteButton) loadImages FAILED. %s \n", currentScriptPlace());
            restore();
            return 0;
        }
    }
    if (!button->loadSounds(res[3], res[4])) {
        NHelper::OutputDebugStringF(L"ERROR. (ExecuteButton) loadSounds FAILED. \n");
        restore();
        return 0;
    }
    button->refreshSaveSlot(true);
    if (!tokens[0].empty() && tokens[0].back() == L'0') {
        const sf::Color c = button->getColor();
        button->setColor(sf::Color(c.r, c.g, c.b, 0));  // for a later fade-in
    }
    centerEntityOrigin(*button);
    // A new button enters the registry only once everything has loaded, so a failed line leaves no
    // half-built entity under that name. An existing one is registered already.
    if (!existing) reg.InsNovelEntity(button, layer, name);
    return 0;
}

// Tokens are name, font file, character size and quoted text. The caption is built as a textbox of
// its own, measured, centred on the button's image and then handed to the button.
int ExecuteBtnText(const TokenList& tokens) {
    if (tokens.size() < 5 || !NHelper::isNumber(tokens[3])) return 0;
    auto button = getButtonWithName(tokens[1]);
    if (!button) return 0;
    // The text: token 4 on, without the quotes around it.
    if (tokens[4].empty() || tokens[4].front() != L'"') {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteBtnText) button:%s: the text must begin with a quotation mark %s \n",
                                    tokens[1], currentScriptPlace());
        return 0;
    }
    // The text was split at spaces and is joined again with single ones: "Start and game" with
    // their outer quotes become Start game. The closing quote may be missing; a lone quote or an
    // empty pair is refused below.
    std::wstring text = tokens[4].substr(1);
    for (size_t i = 5; i < tokens.size(); ++i) text += L" " + tokens[i];
    if (!text.empty() && text.back() == L'"') text.pop_back();
    if (text.empty()) {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteBtnText) button:%s: the caption is empty %s \n", tokens[1],
                                    currentScriptPlace());
        return 0;
    }
    if (Services::pRenderWindow) ActivateRenderWindow();  // glyphs are made below
    std::shared_ptr<Font> font;
    if (!Services::pFontPool || !Services::pFontPool->getNewResource(font, L"Fonts/" + tokens[2], false)) {
        NHelper::OutputDebugStringF(L"\nERROR: failed to load font:'%s' %s \n", tokens[2], currentScriptPlace());
        return 0;
    }
    const int line = mainScriptLine();
    auto area = makeNTextbox(ntype::TEXTBOX, button->getName() + L"_text", -1, -1, -1, -1);
    sTextbox* s = area->pushTextState(line, true);
    if (!s) return 0;
    s->setFont(font);
    // A size of 0 or less becomes 1, and 5000 becomes 1024.
    s->setCharacterSize(static_cast<unsigned>(std::clamp(clampedInt(tokens[3]), 1, 1024)));
    s->setStyle(sf::Text::Bold);
    s->setShadow(1, sf::Color::Black);
    s->removeSkin();
    s->setVertical(false);
    s->setTextSpeed(0);
    // Takes the button's alpha too, so the caption of a button made with the "0" form starts out
    // invisible like its image.
    s->setFillColor(button->getColor());
    area->formatText(text, true);
    area->setFlowing(false);

    // Centred on the button's image.
    sSprite* image = button->getCurActiveEntity();
    // Without an active image the rectangle is empty at 0,0 and the caption is centred on that
    // point.
    const sf::FloatRect b = image ? image->getGlobalBounds() : sf::FloatRect();
    const sf::FloatRect t = s->letterBounds();
    // Subtracting t.left cancels the letters' offset inside the textbox. An image at 100, 200
    // wide, and letters at 2, 80 wide, give 60 + 100 - 2 = 158, so the letters run from 160 to 240
    // with 60 free on both sides. Rounding down keeps the text on whole pixels.
    s->setPosition(std::floor((b.width - t.width) * 0.5f + b.left - t.left),
                   std::floor((b.height - t.height) * 0.5f + b.top - t.top));
    s->setSize(static_cast<int>(t.width), static_cast<int>(t.height));
    area->setInCamera(button->isInCamera());

    // Pushed only now, when no step can fail any more, so a bad font or text leaves the button's
    // states as they were.
    button->pushNewState(line);
    button->setBtnTextbox(area);
    return 0;
}

int ExecuteButtonBasicRes(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 4) return 0;
    // Sounds left off the line become empty strings, not none. The set is read when a button line
    // runs, so buttons already made keep their images.
    std::array<std::wstring, 5> res{tokens[1], tokens[2], tokens[3], tokens.size() > 4 ? tokens[4] : std::wstring(),
                                    tokens.size() > 5 ? tokens[5] : std::wstring()};
    // Entries from this line on are dropped before the new set is filed, so running the same line
    // again replaces its entry.
    state->m_btnBasicRes.eraseFrom(mainScriptLine());
    state->m_btnBasicRes.set(res, false);
    NHelper::OutputDebugStringF(L"[ExecuteButtonBasicRes] updated. untouched-img:%s touched-img:%s, clicked-img:%s, "
                                L"touched-sound:%s, clicked-sound:%s \n",
                                res[0], res[1], res[2], res[3], res[4]);
    return 0;
}

namespace {
// Shared by both touch commands. The rest of the line is stored as text and not checked here, so a
// mistake in it does not show at this point. A line without a command after the name is ignored.
int setTouchLine(const TokenList& tokens, bool touch) {
    if (tokens.size() < 3) return 0;
    auto button = getButtonWithName(tokens[1]);
    if (!button) return 0;
    const std::wstring script = joinFrom(tokens, 2);
    button->pushNewState(mainScriptLine());
    if (touch)
        button->currentState().setOnTouchScript(script);
    else
        button->currentState().setOnNotTouchScript(script);
    return 0;
}
}  // namespace

int ExecuteOnBtnTouch(const TokenList& tokens) { return setTouchLine(tokens, true); }
int ExecuteOnBtnNotTouch(const TokenList& tokens) { return setTouchLine(tokens, false); }

int ExecuteBtnTouchArea(const TokenList& tokens) {
    // Exactly four numbers after the name are required: left, top, width and height.
    if (tokens.size() != 6 || !NHelper::isNumber(TokenList{tokens[2], tokens[3], tokens[4], tokens[5]})) return 0;
    auto button = getButtonWithName(tokens[1]);
    if (!button) return 0;
    // A state is pushed first so that the area belongs to this line. Declaring the button again
    // later starts from an empty state and drops the area.
    button->pushNewState(mainScriptLine());
    auto v = [&](size_t i) { return static_cast<float>(clampedReal(tokens[i], kCoordinateLimit)); };
    button->currentState().setTouchArea(sf::FloatRect(v(2), v(3), v(4), v(5)));
    return 0;
}

int ExecuteBtnAliveRegion(const TokenList&) {
    NovelState* state = Services::SysVars();
    // Does nothing outside game mode. Otherwise the running script's name is appended without a
    // check for duplicates, so each run of the line adds one entry.
    if (!state || !state->m_gameMode) return 0;
    auto cur = Services::pNParser ? Services::getCurParser() : nullptr;
    if (cur) state->m_btnAliveRegions.push_back(cur->getScriptName());
    return 0;
}

}  // namespace orv
