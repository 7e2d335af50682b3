// Text area commands (textbox, text, useTextbox, textClear and the setters of a text area's
// look), the text lines of a script ("text, -"continued text, ~) and the reading-mode commands
// (textAutoWait, textProgress, textSkipMode), and the backlog's set-up and reset.
#include <algorithm>
#include <climits>
#include <cmath>

#include "CmdHandlerTween.h"
#include "CmdHandlers.h"
#include "EntityControls.h"
#include "EntityRegistry.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "ResourcePool.h"
#include "Services.h"
#include "SettingsDocument.h"
#include "entities/NBacklog.h"
#include "entities/NSprite.h"
#include "entities/NTextbox.h"
#include "entities/NTrackbar.h"

namespace orv {

using namespace tweencmd;

namespace {

// heldCharacterSize brings sizes outside these limits to the nearer one instead of refusing the
// command.
constexpr int kMinCharacterSize = 1;
constexpr int kMaxCharacterSize = 1024;

// The line of the script being read, which may be another one than the main script. Without a
// parser it is 0.
int currentParserLine() {
    auto cur = Services::pNParser ? Services::getCurParser() : nullptr;
    return cur ? cur->m_readLineNo : 0;
}

// Glyphs are made on the window's context (a novel without a window lets SFML make its own).
void activateWindow() {
    if (Services::pRenderWindow) ActivateRenderWindow();
}

// A text area turned into the backlog's keeps counting as a text area, so the setters still reach
// it by name after backlogConfig.
bool isTextAreaType(NType t) { return t == ntype::TEXTBOX || t == ntype::BACKLOG_TEXTBOX; }

// Null when there is no font pool or the font cannot be had, so each caller must test the result
// before it sets the font. The file name is taken relative to the Fonts folder.
std::shared_ptr<Font> loadFont(const std::wstring& file) {
    std::shared_ptr<Font> font;
    if (!Services::pFontPool || !Services::pFontPool->getNewResource(font, L"Fonts/" + file, false)) return nullptr;
    return font;
}

// A character size token (it passed the number test), held within what a font can draw.
unsigned heldCharacterSize(const std::wstring& token, const std::wstring& area) {
    // A size of 0 becomes 1 and a size of 5000 becomes 1024, each with a warning that names the
    // text area. The result is therefore never zero or negative, and the cast to unsigned keeps
    // its value.
    const int size = clampedInt(token);
    const int held = std::clamp(size, kMinCharacterSize, kMaxCharacterSize);
    if (held != size)
        NHelper::OutputDebugStringF(
            L"WARNING. [text] character size %s of textbox:%s is outside %i to %i: %i is used %s \n", token, area,
            kMinCharacterSize, kMaxCharacterSize, held, currentScriptPlace());
    return static_cast<unsigned>(held);
}

// The value is clamped before the cast, because a bare cast would wrap: 300 would become 44
// instead of 255.
sf::Uint8 channel(int v) { return static_cast<sf::Uint8>(std::clamp(v, 0, 255)); }

bool endsWith(const std::wstring& s, wchar_t c) { return !s.empty() && s.back() == c; }
bool isQuote(wchar_t c) { return c == L'"' || c == L'\''; }

// A scale token of textboxSkin: a number followed by "%".
bool percentScale(const std::wstring& token, float& out) {
    // Out is written on success only, so a caller's default survives a token that is no scale.
    // "150%" gives 1.5.
    if (!endsWith(token, L'%')) return false;
    const std::wstring number = token.substr(0, token.size() - 1);
    if (!NHelper::isNumber(number)) return false;
    // The percentage is held within a million either way before the division, which limits the
    // factor to 10000.
    out = static_cast<float>(clampedReal(number, 1.0e6) / 100.0);
    return true;
}

// The steps every setter begins with: the state pushed on the named (or current) text area and
// the index of the value token; false when there is nothing to set.
struct Setter {
    sTextbox* state = nullptr;
    std::shared_ptr<NTextbox> area;
    // True when token 1 named the text area itself, false when the current text area stands in for
    // it.
    bool found = false;
    // Index of the first value token: 2 after a name, 1 without one.
    size_t i = 0;
};
bool beginSetter(const TokenList& tokens, Setter& s) {
    if (tokens.size() < 2) return false;
    // Token 1 is first tried as a name. For "textSize box 30" with a text area called box, the
    // value is at index 2. For "textSize 30" there is normally no text area called 30, so the
    // current one is used and the value is at index 1. The new state is pushed before the count of
    // values is tested.
    s.state = pushAndGetSTextOrCurrent(tokens[1], s.found, s.area);
    if (!s.state || !s.area) return false;
    s.i = s.found ? 2 : 1;
    return tokens.size() >= s.i + 1;
}
void endSetter(Setter& s, bool refresh) {
    // The letters are laid out again just for a text area that the command named; a change to the
    // current one by default is left in its state.
    if (refresh && s.found) refreshTextLayout(s.state, s.area.get());
}

// Ends the reading of the current parser for now; ExecuteLine uses this to make the script wait
// after a text line.
void stopReading() {
    if (auto cur = Services::pNParser ? Services::getCurParser() : nullptr) cur->setParserState(PARSE_FIN);
}

}  // namespace

// ---- finding text areas ---------------------------------------------------------------------------

std::shared_ptr<NTextbox> getTextboxEntity(const std::wstring& name) {
    // The name may be that of a text area or of a button, in which case the button's caption is
    // returned. Every other outcome, an empty name included, ends in the warning and a null
    // pointer.
    NovelState* state = Services::SysVars();
    std::shared_ptr<NTextbox> area;
    if (state && !name.empty()) {
        if (auto e = state->m_registry.getEntityWithName(name, true)) {
            const NType t = e->getNType();
            if (isTextAreaType(t)) {
                area = std::dynamic_pointer_cast<NTextbox>(e);
            } else if (t == ntype::BUTTON || t == ntype::SYSBUTTON) {
                // A button without this control, or without a caption text area, leaves area null
                // and so ends in the warning below.
                if (ButtonControl* button = controlOf<ButtonControl>(e))
                    area = std::dynamic_pointer_cast<NTextbox>(button->captionTextArea());
            }
        }
    }
    if (!area)
        NHelper::OutputDebugStringF(L"WARNING. (mainline:%i,curline:%i) entity:'%s' does not exist or not a textbox  \n",
                                    mainScriptLine(), currentParserLine(), name);
    return area;
}

std::shared_ptr<NTextbox> getTextboxEntityOrCurrent(const std::wstring& name) {
    // A name that is not found has already written its warning here, even when the current text
    // area then serves. For the setters that is the normal path when the name is left out.
    if (auto area = getTextboxEntity(name)) return area;
    NovelState* state = Services::SysVars();
    return state ? getTextboxEntity(state->getCurTextboxName()) : nullptr;
}

sTextbox* pushAndGetSTextWithName(const std::wstring& name, std::shared_ptr<NTextbox>& area) {
    // The text area is handed out through the parameter even when pushing its state fails, so
    // callers must look at the returned state as well. The state is filed under the main script's
    // line, not under the line of an inner script.
    area = getTextboxEntity(name);
    if (!area) {
        NHelper::OutputDebugStringF(L"\nWARNING. [pushAndGetSTextWithName] Textbox does not exist. name:%s \n", name);
        return nullptr;
    }
    sTextbox* state = area->pushTextState(mainScriptLine(), false);
    if (!state)
        NHelper::OutputDebugStringF(L"\nERROR. [pushAndGetSTextWithName] could not push new text state. name:%s \n", name);
    return state;
}

sTextbox* pushAndGetSTextOrCurrent(const std::wstring& name, bool& found, std::shared_ptr<NTextbox>& area) {
    // Found tells whether the name itself matched. It stays false when the current text area is
    // returned, although the result is then valid too, and beginSetter works out the value's index
    // from it.
    found = false;
    if (sTextbox* state = pushAndGetSTextWithName(name, area)) {
        found = true;
        return state;
    }
    NovelState* s = Services::SysVars();
    if (!s) return nullptr;
    // This second lookup overwrites the area that the failed first one left null.
    return pushAndGetSTextWithName(s->getCurTextboxName(), area);
}

void refreshTextLayout(sTextbox* state, NTextbox* area) {
    if (!state || !area) return;
    activateWindow();
    // The existing letters, ruby included, are formatted afresh with the changed look. This needs
    // the window's context first, and it must come before the centring below, which measures the
    // new letters.
    area->formatText(state->getLetterTextWithRuby(), true);

    // A button caption is centred on its button again.
    const std::wstring& name = area->getName();
    // A caption is recognised by its name, the button's name followed by "_text": "start_text"
    // belongs to the button "start". Text areas without that part are finished here.
    const size_t cut = name.find(L"_text");
    NovelState* s = Services::SysVars();
    if (cut == std::wstring::npos || !s) return;
    auto button = s->m_registry.getEntityWithName(name.substr(0, cut));
    if (!button || (button->getNType() != ntype::BUTTON && button->getNType() != ntype::SYSBUTTON)) return;
    sSprite* image = button->getCurActiveEntity();
    if (!image) return;
    const sf::FloatRect b = image->getGlobalBounds();
    const sf::FloatRect t = state->letterBounds();
    // The left and top of the letters are subtracted so that the visible letters are centred
    // rather than their origin. A button at 100 that is 200 wide and a text 80 wide that begins at
    // 10 give (200 - 80) * 0.5 + 100 - 10 = 150. Rounding down keeps the text on whole pixels.
    state->setPosition(std::floor((b.width - t.width) * 0.5f + b.left - t.left),
                       std::floor((b.height - t.height) * 0.5f + b.top - t.top));
}

// ---- creating text areas ----------------------------------------------------------------------------

int ExecuteTextarea(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    // The tokens are name, x, y, layer, width, height, font and character size. The word for no
    // camera is honoured in a line of exactly ten tokens.
    if (!state || tokens.size() < 9) return 0;
    if (!NHelper::isNumber(TokenList{tokens[2], tokens[3], tokens[4], tokens[5], tokens[6], tokens[8]})) return 0;
    const std::wstring& name = tokens[1];
    const int layer = clampedInt(tokens[4]);
    const bool inCamera = !(tokens.size() == 10 && isWord(tokens[9], WordKeys::CmdOptions_noCamera));
    const int line = mainScriptLine();
    const int width = clampedInt(tokens[5]), height = clampedInt(tokens[6]);
    EntityRegistry& reg = state->m_registry;
    std::shared_ptr<NTextbox> area;
    if (auto existing = reg.getEntityWithName(name, true)) {
        // The type is checked before the cast, so an entity of another kind gives null and keeps
        // its name.
        area = isTextAreaType(existing->getNType()) ? std::dynamic_pointer_cast<NTextbox>(existing) : nullptr;
        if (!area) {
            NHelper::OutputDebugStringF(L"\nERROR. (ExecuteTextarea) name:'%s' is already used by a non textbox  %s \n",
                                        name, currentScriptPlace());
            return 0;
        }
        NHelper::OutputDebugStringF(L"[ExecuteTextarea] textarea:%s already exists. reusing \n", name);
        sTextbox* fresh = area->pushTextState(line, true);
        if (!fresh) return 0;
        const sf::Color c = fresh->getFillColor();
        // The colour is kept and just the alpha goes back to 255, since an earlier fade may have
        // left the text transparent.
        fresh->setFillColor(sf::Color(c.r, c.g, c.b, 255));
        area->setTextboxShown(true);
        area->setInCamera(inCamera);
        // Running animations are dropped, as they would go on changing the position or colour
        // given below.
        area->tweens().clear();
        area->setRemoved(false);
    } else {
        area = makeNTextbox(ntype::TEXTBOX, name, width, height, layer, line);
        area->setInCamera(inCamera);
        // The text area is registered before its font is loaded, unlike in InitTextarea.
        reg.InsNovelEntity(area, layer, name);
    }
    sTextbox* s = area->getCurrentText();
    if (!s) return 0;
    s->setOrigin(0, 0);
    s->setPosition(static_cast<float>(clampedReal(tokens[2], 1.0e9)), static_cast<float>(clampedReal(tokens[3], 1.0e9)));
    s->setSize(width, height);
    std::shared_ptr<Font> font = loadFont(tokens[7]);
    // Position and size are already set when the font turns out to be missing; font and character
    // size then stay as they were.
    if (!font) {
        NHelper::OutputDebugStringF(L"\nERROR: failed to load font:'%s' %s \n", tokens[7], currentScriptPlace());
        return 0;
    }
    s->setFont(font);
    s->setCharacterSize(heldCharacterSize(tokens[8], name));
    return 0;
}

bool InitTextarea(const TokenList& tokens, bool inCamera) {
    // The count is exact because ExecuteText builds this list itself with fixed places: the font
    // at 7, the size at 8 and the text at 14. False means that the text was not set up.
    if (tokens.size() != 15) {
        NHelper::OutputDebugStringF(L"\nERROR. (InitTextarea) INVALID NUMBER ARGS. input_arg_no:%i \n",
                                    static_cast<int>(tokens.size()));
        return false;
    }
    if (!NHelper::isNumber(TokenList{tokens[2], tokens[3], tokens[4], tokens[5], tokens[6], tokens[8], tokens[9]}))
        return false;
    NovelState* state = Services::SysVars();
    if (!state) return false;
    activateWindow();  // glyphs are made below
    EntityRegistry& reg = state->m_registry;
    const std::wstring& name = tokens[1];
    const int layer = clampedInt(tokens[4]);
    const int line = mainScriptLine();
    std::shared_ptr<NTextbox> area;
    bool created = false;
    if (auto existing = reg.getEntityWithName(name, true)) {
        area = existing->getNType() == ntype::TEXTBOX ? std::dynamic_pointer_cast<NTextbox>(existing) : nullptr;
        if (!area) {
            NHelper::OutputDebugStringF(L"\nERROR. (InitTextarea) name:%s is already used by a non-textbox %s \n", name,
                                        currentScriptPlace());
            return false;
        }
        // A text area that exists already is put back into a visible state: new state, full alpha,
        // shown, not removed, no shader effect and no running animation.
        area->pushNewState(line);
        const sf::Color c = area->getColor();
        area->setColor(sf::Color(c.r, c.g, c.b, 255));
        area->setTextboxShown(true);
        area->setRemoved(false);
        area->clearShaderEffect();
        area->tweens().clear();
        // ExecuteLayer works on name patterns, so the name is turned into one that matches itself
        // alone; special characters in it could otherwise move other entities. The layer held by
        // the registry is passed as the old one, and the text area's own layer is set afterwards.
        ExecuteLayer({L"layer", EntityRegistry::exactNamePattern(name), std::to_wstring(layer)},
                     reg.getEntityLayerWithName(name));
        area->setLayer(layer);
    } else {
        area = makeNTextbox(ntype::TEXTBOX, name, clampedInt(tokens[5]), clampedInt(tokens[6]), layer, line);
        created = true;
    }
    sTextbox* s = area->getCurrentText();
    if (!s) return false;
    std::shared_ptr<Font> font = loadFont(tokens[7]);
    if (!font) {
        NHelper::OutputDebugStringF(L"failed to load font '%s' %s \n", tokens[7], currentScriptPlace());
        return false;
    }
    font->setName(tokens[7]);
    s->setFont(font);
    s->setPosition(static_cast<float>(clampedReal(tokens[2], 1.0e9)), static_cast<float>(clampedReal(tokens[3], 1.0e9)));
    s->setCharacterSize(heldCharacterSize(tokens[8], name));
    s->setTextSpeed(clampedInt(tokens[9]));
    // The lowest bit alone decides: 1 and 3 give bold, 0 and 2 give regular. A token that is no
    // number counts as 0.
    const int style = NHelper::toIntOr(tokens[10], 0);
    s->setStyle((style & 1) ? sf::Text::Bold : sf::Text::Regular);
    s->setShadow(NHelper::toIntOr(tokens[11], 0), sf::Color(0, 0, 0, 255));
    s->setVertical(tokens[13] == L"true");
    area->setInCamera(inCamera);
    // Formatting comes after font, size, style, shadow and direction, because the letters are laid
    // out with the values that the state holds at that moment.
    if (s->isVertical())
        area->formatVerticalLetterWrap(tokens[14], true, -1);
    else
        area->formatHorizontalLetterWrap(tokens[14], true);
    // A new text area enters the registry as the last step, so a missing font leaves no half-made
    // entity behind under this name.
    if (created) reg.InsNovelEntity(area, layer, name);
    return true;
}

int ExecuteText(const TokenList& tokens) {
    // Seven tokens are fixed: the command, name, x, y, layer, font and size. Then come an optional
    // alignment, letter limit and no-camera word, in that order, and at least one token of text.
    if (tokens.size() < 8) return 0;
    size_t i = 7;
    int alignment = -1;
    if (isWord(tokens[i], WordKeys::CmdOptions_left)) alignment = 0;
    if (isWord(tokens[i], WordKeys::CmdOptions_right)) alignment = 1;
    if (isWord(tokens[i], WordKeys::CmdOptions_middle)) alignment = 2;
    if (alignment >= 0) ++i;
    int letterLimit = -1;
    // A number in this place is always the letter limit, so a text that starts with a bare number
    // loses that token to the limit. Negative values become -1, which means no limit.
    if (i < tokens.size() && NHelper::isNumber(tokens[i])) {
        letterLimit = std::max(clampedInt(tokens[i]), -1);
        ++i;
    }
    bool inCamera = true;
    if (i < tokens.size() && isWord(tokens[i], WordKeys::CmdOptions_noCamera)) {
        inCamera = false;
        ++i;
    }
    if (i >= tokens.size()) return 0;
    std::wstring text = tokens[i];
    // This is decided while the opening mark is still there. A token that is a single quotation
    // mark is shorter than two and thus counts as opening only, so nothing is popped from an empty
    // text.
    const bool closed = text.size() >= 2 && isQuote(text.back());
    if (!text.empty() && isQuote(text.front())) text.erase(0, 1);
    if (closed && !text.empty()) text.pop_back();
    // Later tokens follow with one space each, after the marks of the first token are gone.
    for (size_t k = i + 1; k < tokens.size(); ++k) text += L" " + tokens[k];
    if (text.empty() && !tokens[i].empty() && isQuote(tokens[i].front()))
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteText) textbox:%s: the text is only a quotation mark %s \n",
                                    tokens[1], currentScriptPlace());
    // The limit counts the text without its outer quotation marks but with the joined spaces. A
    // limit of 0 gives an empty text.
    if (letterLimit >= 0 && text.size() > static_cast<size_t>(letterLimit)) text.resize(static_cast<size_t>(letterLimit));
    // Width, height and text speed are passed as 0. The style 1 makes the text bold, the shadow is
    // 1 and "false" asks for horizontal letters.
    if (!InitTextarea({L"text", tokens[1], tokens[2], tokens[3], tokens[4], L"0", L"0", tokens[5], tokens[6], L"0", L"1",
                       L"1", L"1", L"false", text},
                      inCamera))
        return 0;
    // Without an alignment word, or with the one for left, x already names the left edge.
    if (alignment <= 0) return 0;
    NovelState* state = Services::SysVars();
    auto e = state ? state->m_registry.getEntityWithName(tokens[1]) : nullptr;
    auto area = e && e->getNType() == ntype::TEXTBOX ? std::dynamic_pointer_cast<NTextbox>(e) : nullptr;
    sTextbox* s = area ? area->getCurrentText() : nullptr;
    if (!s) return 0;
    // x names the right edge or the centre of the text.
    const float width = s->letterBounds().width;
    // The shift is relative to the position that InitTextarea set, and the width is known only
    // after its layout. At x = 400 a text 120 wide starts at 280 when aligned right and at 340 in
    // the middle.
    s->move(alignment == 1 ? -width : -width / 2, 0);
    return 0;
}

int ExecuteUseTextbox(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 2) return 0;
    auto e = state->m_registry.getEntityWithName(tokens[1]);
    // A button is refused here, although its caption can be reached through getTextboxEntity.
    if (e && isTextAreaType(e->getNType())) {
        NHelper::OutputDebugStringF(L"[ExecuteUseTextbox] assigning textbox:%s \n", tokens[1]);
        state->curUseTextareaName.set(tokens[1], false);
    } else {
        NHelper::OutputDebugStringF(L"\nERROR. (ExecuteUseTextbox) entity:'%s' does not exist or not a textbox  %s \n",
                                    tokens[1], currentScriptPlace());
        // A wrong name clears the choice instead of keeping the old one, so following text lines
        // report an error and do not land in the earlier text area.
        state->curUseTextareaName.set(L"", false);
    }
    return 0;
}

int ExecuteTextClear(const TokenList& tokens) {
    bool found = false;
    std::shared_ptr<NTextbox> area;
    // Without a name the empty string fails the first lookup, and the current text area is
    // cleared.
    if (!pushAndGetSTextOrCurrent(tokens.size() > 1 ? tokens[1] : L"", found, area) || !area) return 0;
    area->pushNewText(L"", currentParserLine(), true);
    return 0;
}

// ---- the setters ------------------------------------------------------------------------------------

int ExecuteTextFont(const TokenList& tokens) {
    Setter s;
    if (!beginSetter(tokens, s)) return 0;
    activateWindow();
    std::shared_ptr<Font> font = loadFont(tokens[s.i]);
    // A font that cannot be loaded leaves the earlier font in the state that beginSetter pushed.
    if (!font) {
        NHelper::OutputDebugStringF(L"\nERROR: failed to load font:'%s' %s \n", tokens[s.i], currentScriptPlace());
        return 0;
    }
    s.state->setFont(font);
    endSetter(s, true);
    return 0;
}

int ExecuteTextSize(const TokenList& tokens) {
    Setter s;
    if (!beginSetter(tokens, s) || !NHelper::isNumber(tokens[s.i])) return 0;
    // The limits are applied here, so a size of 0 from the script still gives a drawable letter.
    s.state->setCharacterSize(heldCharacterSize(tokens[s.i], s.area->getName()));
    endSetter(s, true);
    return 0;
}

int ExecuteTextLineSize(const TokenList& tokens) {
    Setter s;
    if (!beginSetter(tokens, s) || !NHelper::isNumber(tokens[s.i])) return 0;
    s.state->m_lineSize = clampedInt(tokens[s.i]);
    endSetter(s, true);
    return 0;
}

int ExecuteTextColour(const TokenList& tokens) {
    Setter s;
    if (!beginSetter(tokens, s)) return 0;
    // Exactly three values are read as separate channels. With any other count only the first
    // token is parsed, as a colour in one piece. The channels are then clamped to 0 to 255.
    const NHelper::RGB c = tokens.size() == s.i + 3
                               ? NHelper::parseColour({tokens[s.i], tokens[s.i + 1], tokens[s.i + 2]})
                               : NHelper::parseColour({tokens[s.i]});
    s.state->setFillColor(sf::Color(channel(c.r), channel(c.g), channel(c.b), 255));
    endSetter(s, true);
    return 0;
}

int ExecuteTextSpeed(const TokenList& tokens) {
    Setter s;
    if (!beginSetter(tokens, s) || !NHelper::isNumber(tokens[s.i])) return 0;
    // The layout is not refreshed, because the speed changes neither the shape nor the place of a
    // letter.
    s.state->setTextSpeed(clampedInt(tokens[s.i]));
    return 0;
}

int ExecuteTextBold(const TokenList& tokens) {
    Setter s;
    if (!beginSetter(tokens, s)) return 0;
    const sf::Uint32 style = s.state->getStyle();
    // Just the bold bit is switched, so other style bits such as italic survive. Any word but
    // "true" switches it off.
    s.state->setStyle(tokens[s.i] == L"true" ? (style | sf::Text::Bold) : (style & ~static_cast<sf::Uint32>(sf::Text::Bold)));
    endSetter(s, true);
    return 0;
}

int ExecuteTextShadow(const TokenList& tokens) {
    Setter s;
    if (!beginSetter(tokens, s) || !NHelper::isNumber(tokens[s.i])) return 0;
    const size_t n = tokens.size(), i = s.i;
    sf::Color colour(0, 0, 0, 255);
    // After the shadow size come either no colour values, which means black, or three. With the
    // size at index 2, four or five tokens in all are refused, six carry a colour, and with seven
    // or more the extra tokens are ignored and black is used.
    if (n == i + 4) {
        if (!NHelper::isNumber(TokenList{tokens[i + 1], tokens[i + 2], tokens[i + 3]})) return 0;
        colour = sf::Color(channel(clampedInt(tokens[i + 1])), channel(clampedInt(tokens[i + 2])),
                           channel(clampedInt(tokens[i + 3])), 255);
    } else if (n != i + 1 && n <= i + 4) {
        return 0;  // one or two colour values: not a colour
    }
    s.state->setShadow(clampedInt(tokens[i]), colour);
    endSetter(s, true);
    return 0;
}

int ExecuteTextWordWrap(const TokenList& tokens) {
    Setter s;
    if (!beginSetter(tokens, s)) return 0;
    s.state->m_wordWrap = tokens[s.i] == L"true" ? 1 : 0;
    endSetter(s, true);
    return 0;
}

int ExecuteTextDir(const TokenList& tokens) {
    Setter s;
    if (!beginSetter(tokens, s)) return 0;
    // Every word other than the one for vertical makes the text horizontal.
    s.state->setVertical(isWord(tokens[s.i], WordKeys::CmdOptions_vertical));
    endSetter(s, true);
    return 0;
}

int ExecuteTextAlignment(const TokenList& tokens) {
    Setter s;
    if (!beginSetter(tokens, s)) return 0;
    // This repeats the lookup of beginSetter and ends at the same text area, whose newest state is
    // the one just pushed.
    const std::shared_ptr<NTextbox> area = getTextboxEntityOrCurrent(tokens[1]);
    if (!area) return 0;
    int alignment = -1;
    if (isWord(tokens[s.i], WordKeys::CmdOptions_left)) alignment = 0;
    if (isWord(tokens[s.i], WordKeys::CmdOptions_right)) alignment = 1;
    if (isWord(tokens[s.i], WordKeys::CmdOptions_middle)) alignment = 2;
    // An unknown word leaves the alignment as it was and moves no letters.
    if (alignment < 0) return 0;
    s.state->m_alignment = alignment;
    area->applyTextAlignment(-1);
    return 0;
}

int ExecuteTextboxSkin(const TokenList& tokens) {
    Setter s;
    if (!beginSetter(tokens, s)) return 0;
    const size_t n = tokens.size(), i = s.i;
    // The word "none" removes the skin only when it is the sole value; otherwise it is read as a
    // file name.
    if (n == i + 1 && tokens[i] == L"none") {
        s.state->removeSkin();
        return 0;
    }
    if (n < i + 3 || !NHelper::isNumber(TokenList{tokens[i + 1], tokens[i + 2]})) return 0;
    sf::Vector2f scale(1, 1);
    float factor = 1;
    // The first percentage sets both directions and the second replaces the vertical one: "50%
    // 80%" gives 0.5 by 0.8, and "50%" alone gives 0.5 by 0.5. A token without the percent sign is
    // passed over and leaves its default.
    if (n >= i + 4 && percentScale(tokens[i + 3], factor)) scale = {factor, factor};
    if (n >= i + 5 && percentScale(tokens[i + 4], factor)) scale.y = factor;
    activateWindow();
    s.state->loadSkinFromFile(tokens[i], clampedInt(tokens[i + 1]), clampedInt(tokens[i + 2]), scale);
    return 0;
}

int ExecuteTextWaitIcon(const TokenList& tokens) {
    Setter s;
    if (!beginSetter(tokens, s)) return 0;
    activateWindow();
    s.state->loadTextWaitIconFromFile(tokens[s.i]);
    return 0;
}

// ---- text lines -----------------------------------------------------------------------------------

int ExecuteLine(const TokenList&, const std::wstring& line, bool newLine) {
    NovelState* state = Services::SysVars();
    if (!state) return 0;
    // A new line starts with one mark, the quotation mark, and a continued one with two, the minus
    // and the quotation mark. A line that holds nothing more gives an empty text.
    const size_t prefix = newLine ? 1 : 2;
    std::wstring text = line.size() > prefix ? line.substr(prefix) : std::wstring();
    // Each leading full stop is an empty line above the text.
    const size_t stops = std::min(text.find_first_not_of(L'.'), text.size());
    // The count was held to the text's length because the search finds no end when the text is all
    // full stops. "..Hello" becomes two line breaks and Hello; "..." becomes three line breaks.
    if (stops > 0) text.replace(0, stops, std::wstring(stops, L'\n'));
    // Both marks are looked for before the replacements below take them out of the text.
    const bool hasContinue = text.find(L"\\c") != std::wstring::npos;
    const bool hasWait = text.find(L"\\w") != std::wstring::npos;
    replaceAll(text, L"\\n", L"\n");
    replaceAll(text, L"\\c", L"");
    replaceAll(text, L"\\w", L"");
    std::erase(text, L'\r');
    // This gives scripts a way to show the two characters \n. For a doubled backslash and an n,
    // the first replacement turns the second backslash and the n into a line break, and this one
    // turns the backslash left before it into the visible \n. It must therefore come after that
    // replacement.
    replaceAll(text, L"\\\n", L"\\n");

    const std::wstring& name = state->getCurTextboxName();
    auto e = name.empty() ? nullptr : state->m_registry.getEntityWithName(name);
    // Only a plain text area is accepted, so neither a button caption nor the backlog's own text
    // area can receive script lines.
    auto area = e && e->getNType() == ntype::TEXTBOX ? std::dynamic_pointer_cast<NTextbox>(e) : nullptr;
    if (!area) {
        NHelper::OutputDebugStringF(L"\nERROR. (ExecuteLine) entity:'%s' does not exist or not a textbox  %s \n", name,
                                    currentScriptPlace());
        return 0;
    }
    sTextbox* current = area->getCurrentText();
    // A continued line needs letters to follow; in an empty text area it is treated as a new line.
    const bool isNewLine = newLine || !current || current->letterCount() == 0;
    const int at = mainScriptLine();
    activateWindow();  // glyphs are made by the layout
    // The text area and the backlog get the same text, line number and new-line flag, which keeps
    // the backlog's entries in step with what was shown.
    area->pushNewText(text, at, isNewLine);
    if (state->m_registry.backlog) {
        state->m_registry.backlog->pushNewLine(text, at, isNewLine);
    } else {
        // The flag is static, so the warning comes once in the run of the program and not at every
        // text line.
        static bool told = false;
        if (!told) {
            told = true;
            NHelper::OutputDebugStringF(L"WARNING. (ExecuteLine) there is no backlog: text lines are shown but not kept "
                                        L"for it \n");
        }
    }
    // A \w mark stops the reading whatever the other settings are. Without it, the automatic wait
    // stops the reading unless a \c mark holds it off. A line with both marks stops, and outside
    // game mode none does.
    if (state->m_gameMode && ((!hasContinue && state->textAutoWait.get(true)) || hasWait)) stopReading();
    return 0;
}

int ExecuteTildeLine(const std::wstring& line) {
    // The tilde is cut off and the rest goes through ExecuteLine as an ordinary line, so its
    // prefix lengths still fit. Lines with anything else after the tilde do nothing.
    if (line.size() >= 2 && line[1] == L'"') return ExecuteLine({}, line.substr(1), true);
    if (line.size() >= 3 && line[1] == L'-' && line[2] == L'"') return ExecuteLine({}, line.substr(1), false);
    return 0;
}

// ---- reading modes ---------------------------------------------------------------------------------

int ExecuteTextAutoWait(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 2) return 0;
    // Just "on" switches the automatic wait on; every other word switches it off.
    state->textAutoWait.set(tokens[1] == L"on", false);
    NHelper::OutputDebugStringF(L"[ExecuteTextAutoWait] textAutoWait = %s \n", tokens[1]);
    return 0;
}

int ExecuteTextProgress(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || !state->m_gameMode || tokens.size() < 2) return 0;
    std::wstring value = tokens[1];
    // A leading star sets the mode outright, while a bare number toggles it. With mode 2 active,
    // "2" goes back to 0 and "*2" stays at 2; with mode 1 active, both give 2.
    const bool fixed = !value.empty() && value.front() == L'*';
    if (fixed) value.erase(0, 1);
    if (!NHelper::isNumber(value)) return 0;
    const int mode = clampedInt(value);
    if (mode < 0 || mode > 2) {
        // The frame loop knows the methods 0 (normal), 1 (auto) and 2 (skip) only.
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteTextProgress) text read method %s is not 0, 1 or 2: unchanged %s \n",
                                    tokens[1], currentScriptPlace());
        return 0;
    }
    state->m_textReadMethod = fixed ? mode : (state->m_textReadMethod == mode ? 0 : mode);
    NHelper::OutputDebugStringF(L"\n[ExecuteTextProgress] mode:'%i' \n", mode);
    return 0;
}

int ExecuteTextSkipMode(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || !state->m_gameMode || tokens.size() < 2 || !NHelper::isNumber(tokens[1])) return 0;
    // The number is not held to a range of modes, just to what fits an int, and it goes to the
    // settings document as well as into the state.
    state->sysTextSkipMethod = clampedInt(tokens[1]);
    SettingsDocument::writeGameSetting("sysTextSkipMethod", state->sysTextSkipMethod);
    return 0;
}

// ---- the backlog --------------------------------------------------------------------------------

namespace {
// The backlog's scroll bar for a backlogConfig line: the slider of that name (made at the first
// line and used again by every later one), given a new state with the ball image at (x, y) and a
// vertical track from y to y + height. False, with one line naming the script line, when the
// numbers or the image are not usable.
bool configureScrollbar(NovelState& state, const TokenList& tokens, const std::shared_ptr<NTextbox>& area) {
    // The caller has made sure of six tokens, so indices 3 to 5 exist. All tests come before the
    // slider is touched.
    for (int i = 3; i <= 5; ++i) {
        if (!NHelper::isNumberQuiet(tokens[i])) {
            NHelper::OutputDebugStringF(L"WARNING. (ExecuteBacklogConfig) '%s' is not a number (x, y and height of the "
                                        L"scroll bar are): the backlog has no scroll bar%s \n",
                                        tokens[i], NHelper::scriptPlace());
            return false;
        }
    }
    activateWindow();
    // The image is tried on a throwaway state first. A bad file then neither pushes a state on an
    // existing slider nor creates a new one.
    sTrackbar probe;
    if (tokens[2].empty() || !probe.setImage(tokens[2])) {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteBacklogConfig) the scroll-bar image '%s' could not be loaded: the "
                                    L"backlog has no scroll bar%s \n",
                                    tokens[2], NHelper::scriptPlace());
        return false;
    }
    EntityRegistry& reg = state.m_registry;
    auto existing = reg.getEntityWithName(BACKLOG_SCROLLBAR_BALL);
    auto bar = std::dynamic_pointer_cast<NTrackbar>(existing);
    // The cast gives null both for a missing entity and for one of another type, and only the
    // second case is an error.
    if (existing && !bar) {
        NHelper::OutputDebugStringF(L"ERROR. (ExecuteBacklogConfig) name:'%s' is used by an entity that is no slider: "
                                    L"the backlog has no scroll bar%s \n",
                                    BACKLOG_SCROLLBAR_BALL, NHelper::scriptPlace());
        return false;
    }
    const bool made = !bar;
    if (made) bar = std::make_shared<NTrackbar>(BACKLOG_SCROLLBAR_BALL, -1);
    sSprite* ball = bar->pushNewState(mainScriptLine());
    ball->setImage(tokens[2]);
    const double y = clampedReal(tokens[4], 1e9);
    ball->setPosition(static_cast<float>(clampedReal(tokens[3], 1e9)), static_cast<float>(y));
    const int top = clampedInt(tokens[4]);
    // The track's end is summed in long long and clamped afterwards, since top and height may both
    // be large. A y of 100 and a height of 400 give a track from 100 to 500.
    const long long bottom = static_cast<long long>(top) + clampedInt(tokens[5]);
    bar->setVerticalBallRange(top, static_cast<int>(std::clamp<long long>(bottom, INT_MIN, INT_MAX)));
    bar->setVarName(BACKLOG_SCROLLBAR_BALL);
    state.m_registry.backlog->setScrollbar(bar);
    // A slider that was used again is registered already, so just a new one is inserted. It goes
    // one layer above the text area it belongs to.
    if (made) reg.InsNovelEntity(bar, area->getLayer() + 1, BACKLOG_SCROLLBAR_BALL);
    return true;
}
}  // namespace

int ExecuteBacklogConfig(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    // The tokens are the text area, the scroll-bar image, x, y and height, then up to two optional
    // ones for the voice buttons. Without a backlog there is nothing to set up.
    if (!state || tokens.size() < 6 || !state->m_registry.backlog) return 0;
    const std::shared_ptr<NTextbox> area = getTextboxEntity(tokens[1]);
    if (!area) {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteBacklogConfig) '%s' is no text area: the backlog is not set up%s \n",
                                    tokens[1], NHelper::scriptPlace());
        return 0;
    }
    NBacklog& backlog = *state->m_registry.backlog;
    area->setTextboxShown(false);
    // The changed type is what keeps script lines out from now on, as ExecuteLine accepts plain
    // text areas only.
    area->setNType(ntype::BACKLOG_TEXTBOX);
    backlog.setTextarea(area);
    state->m_backlogTextbox.set(tokens[1], false);
    sTextbox* text = area->getCurrentText();
    // A missing font is not fatal: just the scroll bar is skipped, and the voice buttons are still
    // set up.
    if (!text || !text->m_pFont) {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteBacklogConfig) the backlog text area '%s' has no font: the backlog "
                                    L"shows no rows until it has one, and it has no scroll bar%s \n",
                                    tokens[1], NHelper::scriptPlace());
    } else {
        // The result is not needed here, because a failure has written its own warning and the
        // rest of the set-up goes on without a scroll bar.
        configureScrollbar(*state, tokens, area);
    }
    // Tokens that the line leaves out are passed as empty strings.
    backlog.setupVoiceButtons(tokens.size() > 6 ? tokens[6] : std::wstring(), tokens.size() > 7 ? tokens[7] : std::wstring());
    // A text area given to the backlog can no longer be the current one. The choice is cleared, so
    // the script has to name another with useTextbox before its next text line.
    if (tokens[1] == state->getCurTextboxName()) state->curUseTextareaName.set(L"", false);
    return 0;
}

int ExecuteBacklogReset(const TokenList&) {
    NovelState* state = Services::SysVars();
    // Outside game mode the backlog keeps its lines.
    if (!state || !state->m_gameMode || !state->m_registry.backlog) return 0;
    state->m_registry.backlog->clearLines();
    return 0;
}

}  // namespace orv
