// The slot document's value forms and the record of each entity kind: what is written for it and
// how it is made again, through the command that makes such an entity.
#include "SaveGame.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cwctype>

#include <SFML/Graphics/BlendMode.hpp>

#include "CmdHandlerTween.h"
#include "CmdHandlers.h"
#include "Entity.h"
#include "EntityRegistry.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "ResourcePool.h"
#include "Services.h"
#include "Transformations.h"
#include "Tween.h"
#include "entities/NBacklog.h"
#include "entities/NButton.h"
#include "entities/NCamera.h"
#include "entities/NMovie.h"
#include "entities/NMusic.h"
#include "entities/NSound.h"
#include "entities/NSprite.h"
#include "entities/NTextbox.h"
#include "entities/NTrackbar.h"

namespace orv::save {

using tweencmd::isWord;

// ---- value forms ------------------------------------------------------------------------------

std::string real(float value) {
    // Precision 6 in the general format means six significant digits, not six decimals: 1234.5678
    // becomes "1234.57" and 1234567 becomes "1.23457e+06". The exponent form is fine here because
    // number() reads it back with from_chars, which takes the same notation. to_chars ignores the
    // locale, so the decimal separator is a point on any system.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

std::string floatList(const std::vector<float>& values) {
    std::string out;
    // The largest float has 39 digits before the point; with the sign, the point and six decimals
    // that is 47 characters, so the buffer cannot run out.
    char buf[128];
    for (float v : values) {
        // Fixed notation with six decimals, separated by one space: {1, -0.5} becomes "1.000000
        // -0.500000". An empty list gives an empty string. loadLoopingTweens splits it again with
        // tokenize.
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 6);
        if (!out.empty()) out += ' ';
        out.append(buf, r.ptr);
    }
    return out;
}

std::string utf8(std::wstring_view text) { return NHelper::ws2s(text); }

void setAttr(pugi::xml_node node, const char* name, std::wstring_view value) {
    // append_attribute adds a new attribute without looking for one of the same name, and
    // attribute(name) finds the first. Writing a name twice on one node would therefore leave the
    // later value unread.
    node.append_attribute(name).set_value(utf8(value).c_str());
}
void setAttr(pugi::xml_node node, const char* name, const std::string& value) {
    // Goes in byte for byte, without the conversion the wide form makes, so the caller hands over
    // text that is already UTF-8, such as the digits from real or to_string.
    node.append_attribute(name).set_value(value.c_str());
}
void setAttr(pugi::xml_node node, const char* name, const char* value) { node.append_attribute(name).set_value(value); }
void setInt(pugi::xml_node node, const char* name, long long value) { setAttr(node, name, std::to_string(value)); }
void setUint(pugi::xml_node node, const char* name, unsigned long long value) {
    setAttr(node, name, std::to_string(value));
}
void setReal(pugi::xml_node node, const char* name, float value) { setAttr(node, name, real(value)); }
// The exact word matters: flag() takes "true" and nothing else as set, so "1" or "True" would read
// back as false.
void setBool(pugi::xml_node node, const char* name, bool value) { setAttr(node, name, value ? "true" : "false"); }

// ---- reading values back ----------------------------------------------------------------------

std::wstring text(pugi::xml_node node, const char* name) { return NHelper::s2ws(node.attribute(name).value()); }
// Tells whether the attribute is there, not whether it holds text: an attribute with the value ""
// counts as present. Callers use it to tell "not saved" from "saved as empty or zero", since
// text() and number() give the same result for both.
bool hasAttr(pugi::xml_node node, const char* name) { return !node.attribute(name).empty(); }
// A missing attribute has the value "", so it reads as false.
bool flag(pugi::xml_node node, const char* name) { return std::string_view(node.attribute(name).value()) == "true"; }

namespace {
void heldLine(const ReadContext& ctx, const char* name, std::string_view value, double held) {
    // The value is cut to 64 characters, so a very long attribute cannot flood the log. Outside an
    // entity's record the name is empty and a dash stands in for it.
    NHelper::OutputDebugStringF(L"WARNING. [loadSaveData] slot:%s entity:%s value %S='%S' is held at %s \n", ctx.slot,
                                ctx.entity.empty() ? std::wstring(L"-") : ctx.entity, std::string(name),
                                std::string(value.substr(0, 64)), plain(held));
}
}  // namespace

// Reads an attribute as a finite number inside lo..hi whatever the text holds, so the makers can
// pass the result on without checks of their own. lo must not be above hi, as std::clamp requires.
// A value that had to be changed is logged through heldLine.
double number(pugi::xml_node node, const char* name, double lo, double hi, const ReadContext& ctx) {
    const std::string_view v = node.attribute(name).value();
    // Missing and empty attributes count as zero without a warning, but zero is still brought into
    // the range: with bounds 1 and 1024 the result is 1.
    if (v.empty()) return std::clamp(0.0, lo, hi);
    double d = 0;
    const char* first = v.data();
    const char* last = v.data() + v.size();
    // from_chars does not accept a leading plus sign, so it is stepped over; "+5" would otherwise
    // be refused.
    if (*first == '+') ++first;
    auto r = std::from_chars(first, last, d);
    // The whole text has to be a number: "12px" stops before the end and is refused. from_chars
    // also parses "inf" and "nan" successfully, which is why the finite test is needed as well.
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(d)) {
        // A number too large for a double still has a direction, so "1e999" is held at hi and
        // "-1e999" at lo. Text that is no number at all is held at zero, or at the bound nearest
        // to it.
        const double held = r.ec == std::errc::result_out_of_range ? (v[0] == '-' ? lo : hi) : std::clamp(0.0, lo, hi);
        heldLine(ctx, name, v, held);
        return held;
    }
    if (d < lo || d > hi) {
        const double held = std::clamp(d, lo, hi);
        heldLine(ctx, name, v, held);
        return held;
    }
    return d;
}

int integer(pugi::xml_node node, const char* name, int lo, int hi, const ReadContext& ctx) {
    // The fraction is cut off towards zero: "2.9" gives 2 and "-2.9" gives -2. Since both bounds
    // are integers, cutting cannot leave the range, and the cast to int cannot overflow.
    return static_cast<int>(std::trunc(number(node, name, lo, hi, ctx)));
}

std::uint8_t byte(pugi::xml_node node, const char* name, const ReadContext& ctx) {
    // The bounds make the narrowing lossless: "300" is held at 255 rather than wrapping round to
    // 44.
    return static_cast<std::uint8_t>(integer(node, name, 0, 255, ctx));
}

// Turns a checked number into a token for a command line. It goes through float so that 0.1 gives
// "0.1" and not the long digits of its double, and it avoids the exponent form that real() may
// produce.
std::wstring plain(double value) {
    // Negative zero compares equal to zero too, so it comes out as "0" and not as "-0".
    if (value == 0) return L"0";
    char buf[400];
    // The shortest form that reads back as the same float, in fixed notation.
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(value), std::chars_format::fixed);
    if (r.ec != std::errc()) return L"0";
    return NHelper::s2ws(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// ---- looping tweens ------------------------------------------------------------------------------

void saveLoopingTweens(pugi::xml_node node, NEntity& entity) {
    // The list node starts as a null handle and is made at the first looping tween. An entity
    // without one gets no "tweens-looping" node, and loadLoopingTweens then returns at once.
    pugi::xml_node list;
    for (const auto& [key, tween] : entity.tweens().entries()) {
        // Tweens that do not loop have a mode of zero or less. They are left out of the slot.
        if (tween.loopMode <= 0) continue;
        if (!list) list = node.append_child("tweens-looping");
        pugi::xml_node t = list.append_child("tween");
        // Builds a full loop command line, for example "loop 1 move a 10 20" for mode 1 and a
        // tween named "move a 10 20". loadLoopingTweens splits this line, checks it and hands it
        // to ExecuteLoop.
        setAttr(t, "cmd", L"loop " + std::to_wstring(tween.loopMode) + L" " + tween.name);
        setInt(t, "tweenType", static_cast<int>(tween.tweenType));
        // savedInitVals wins when it is filled; otherwise the tween's current initVals are
        // written. They are the values the entity is put back to before the loop starts again.
        setAttr(t, "tweenInitVals", floatList(tween.savedInitVals.empty() ? tween.initVals : tween.savedInitVals));
    }
}

namespace {
// The tween commands a saved loop line may run.
constexpr std::wstring_view kLoopableCommands[] = {L"move",   L"rotate",  L"zoom",    L"alpha",        L"rgb",
                                                   L"hsl",    L"fadein",  L"fadeout", L"shaderEffect", L"image"};

// True for the token that closes a list of names: of "a," and "b", only "b" does. The ideographic
// comma U+3001 separates names just as the ASCII comma does.
bool endsList(const std::wstring& token) {
    return !(token.ends_with(L",") || token.ends_with(L"\u3001"));
}
}  // namespace

// Starts the saved loops of an entity again by running their command lines. As a line comes from
// the slot and could name any command, it is checked against kLoopableCommands and narrowed to
// this entity first. A line that fails is skipped and the others still run.
void loadLoopingTweens(pugi::xml_node node, NEntity& entity, const ReadContext& ctx) {
    pugi::xml_node list = node.child("tweens-looping");
    if (!list) return;
    for (pugi::xml_node t : list.children("tween")) {
        TokenList cmd = NHelper::tokenize(text(t, "cmd"));
        // "loop", the mode, optionally a count, then a tween command naming its entities.
        size_t at = 2;
        // With a count, as in "loop 1 x3 move a 10", the tween command stands at index 3 instead
        // of 2. A lone "x" is too short to be a count and is taken as the command.
        if (cmd.size() > 2 && cmd[2].size() > 1 && cmd[2][0] == L'x') at = 3;
        // There must be a command at index at and at least one name after it, the mode must be a
        // number, and the line has to stay under 64 tokens. The later steps index cmd[at + 1] and
        // rely on this.
        bool allowed = cmd.size() > at + 1 && cmd.size() < 64 && NHelper::isNumberQuiet(cmd[1]);
        if (allowed && Services::pNCommands) {
            const TokenList line(cmd.begin() + static_cast<std::ptrdiff_t>(at), cmd.end());
            // The position is looked up for the line without its loop prefix, because the inner
            // command is the one to be checked. A negative position means that no command matches,
            // and the line is refused.
            const int pos = Services::pNCommands->dispatchPosition(line);
            allowed = false;
            if (pos >= 0) {
                // The comparison uses the builtin name of the command found, not the word in the
                // line, so a keyword that has been renamed still passes and cannot disguise
                // another command.
                const std::wstring& builtin = Services::pNCommands->dispatchCommands()[static_cast<size_t>(pos)]->builtinName();
                for (std::wstring_view w : kLoopableCommands) allowed = allowed || builtin == w;
            }
        }
        if (!allowed) {
            NHelper::OutputDebugStringF(L"WARNING. [loadSaveData] slot:%s entity:%s loop line '%s' is not a tween "
                                        L"command: it is not run \n",
                                        ctx.slot, entity.getName(), text(t, "cmd").substr(0, 200));
            continue;
        }
        // The line names its own entity only (a list "a, b" would give every sibling a second loop).
        size_t last = at + 1;
        while (last < cmd.size() && !endsList(cmd[last])) ++last;
        // Every remaining token ended in a comma, so the list of names never closes and there is
        // no telling where the arguments begin. The line is dropped without a warning.
        if (last >= cmd.size()) continue;
        // In "loop 1 move a, b 10 20", at is 2 and last stops at index 4 ("b"). Indices 3 and 4
        // are erased and the pattern for this entity goes in at 3, which leaves "loop 1 move
        // <pattern> 10 20".
        cmd.erase(cmd.begin() + static_cast<std::ptrdiff_t>(at + 1), cmd.begin() + static_cast<std::ptrdiff_t>(last + 1));
        cmd.insert(cmd.begin() + static_cast<std::ptrdiff_t>(at + 1), EntityRegistry::exactNamePattern(entity.getName()));

        // A missing type reads as 0, and anything outside 0..5 is held at the nearer end.
        const int type = integer(t, "tweenType", 0, 5, ctx);
        std::vector<float> values;
        for (const std::wstring& v : NHelper::tokenize(text(t, "tweenInitVals"))) {
            auto f = NHelper::toFloat(v);
            // A token that is no finite number becomes 0 rather than being dropped, so the values
            // after it keep their places in the list and the size tests below still mean
            // something.
            values.push_back(f && std::isfinite(*f) ? std::clamp(*f, -1.0e7f, 1.0e7f) : 0.0f);
        }
        const auto tt = static_cast<TweenType>(type);
        if (tt == TweenType::COLOR && values.size() == 4) {
            // A negative channel is one the tween leaves alone.
            const sf::Color now = entity.getColor();
            // Takes the channels the entity has at this moment. With red at 200, saved values of
            // -1 128 0 255 become 200 128 0 255.
            const std::uint8_t keep[4] = {now.r, now.g, now.b, now.a};
            for (size_t i = 0; i < 4; ++i)
                if (values[i] < 0) values[i] = keep[i];
            // The starting values have to be in place before ExecuteLoop runs below; otherwise the
            // loop would start from wherever the entity stood when the slot was written.
            setEntityValues(&entity, tt, values);
        } else if (tt == TweenType::POSITION || tt == TweenType::ROTATION || tt == TweenType::ZOOM) {
            // Without saved values the entity keeps the place, angle or scale it already has, and
            // the loop starts from there.
            if (!values.empty()) setEntityValues(&entity, tt, values);
        }
        // HSL and shader-time loops have no values of their own to set.
        ExecuteLoop(cmd);
    }
}

// ---- per-kind records ----------------------------------------------------------------------------

namespace {

const std::wstring& word(std::wstring_view key) {
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call. Without a command table each lookup gives this one string.
    static const std::wstring none;
    return Services::pNCommands ? Services::pNCommands->getString(key) : none;
}


// Sprites: backgrounds and CG images.
void writeSprite(pugi::xml_node node, NEntity& entity) {
    auto* sprite = dynamic_cast<NSprite*>(&entity);
    // The entity may have no active image. Then none of the sprite attributes are written.
    sSprite* s = sprite ? sprite->getCurActiveEntity() : nullptr;
    if (!s) return;
    setAttr(node, "imageFileName", s->getImageFileName());
    setBool(node, "invertedVer", s->invertedVer);
    setBool(node, "invertedHor", s->invertedHor);
    setAttr(node, "parent", s->getParentName());
    const sf::BlendMode& b = s->getBlendMode();
    // The usual alpha blending is left out, and finishSprite leaves the mode alone when it does
    // not find six numbers. Additive blending, for example, is written as "6 1 0 1 1 0": source
    // factor, destination factor and equation, first for colour and then for alpha.
    if (!(b == sf::BlendAlpha)) {
        setAttr(node, "blendMode",
                std::to_string(b.colorSrcFactor) + " " + std::to_string(b.colorDstFactor) + " " +
                    std::to_string(b.colorEquation) + " " + std::to_string(b.alphaSrcFactor) + " " +
                    std::to_string(b.alphaDstFactor) + " " + std::to_string(b.alphaEquation));
    }
}

void makeSprite(pugi::xml_node node, const std::wstring& layer, const std::wstring& inCamera, const ReadContext& ctx) {
    // The saved type passes through to the command, because this one maker serves both the CG and
    // the BG rows of kRecords.
    const NType type = static_cast<NType>(integer(node, "nType", 0, 255, ctx));
    const std::wstring name = text(node, "name");
    const double x = number(node, "xPos", -kCoordinateLimit, kCoordinateLimit, ctx);
    const double y = number(node, "yPos", -kCoordinateLimit, kCoordinateLimit, ctx);
    HandleCG_InsRm({}, type, name, text(node, "imageFileName"), x, y, NHelper::toIntOr(layer, 0), inCamera);
    NovelState* state = Services::SysVars();
    // The result of the command is not used; the entity is looked up by name afterwards. If the
    // image could not be made, the cast gives null and the rest is skipped.
    auto e = state ? state->m_registry.getEntityWithName(name) : nullptr;
    auto* sprite = dynamic_cast<NSprite*>(e.get());
    if (!sprite) return;
    // Tweens present after the command are dropped, so the restored image does not play an
    // entrance. Looping tweens have their own record, which loadLoopingTweens reads.
    sprite->tweens().clear();
    if (sSprite* s = sprite->getCurActiveEntity()) s->setParentName(text(node, "parent"));
}

void finishSprite(pugi::xml_node node, NEntity& entity, const ReadContext&) {
    auto* sprite = dynamic_cast<NSprite*>(&entity);
    sSprite* s = sprite ? sprite->getCurActiveEntity() : nullptr;
    if (!s) return;
    const bool v = flag(node, "invertedVer");
    const bool h = flag(node, "invertedHor");
    if (v || h) {
        // The flip is done on a copy that replaces the sprite only on success, so a flip that
        // fails leaves the unflipped image whole instead of half changed.
        sSprite copy = *s;
        if (copy.flip(v, h)) *s = std::move(copy);
    }
    const TokenList b = NHelper::tokenize(text(node, "blendMode"));
    if (b.size() == 6) {
        int f[6];
        // Positions 2 and 5 are the equations, which run from 0 to 4; the other four are factors,
        // from 0 to 9. Holding them there means that the casts below always give a real
        // enumerator. A token that is no number becomes 0.
        for (size_t i = 0; i < 6; ++i) f[i] = std::clamp(NHelper::toIntOr(b[i], 0), 0, i % 3 == 2 ? 4 : 9);
        using F = sf::BlendMode::Factor;
        using E = sf::BlendMode::Equation;
        s->setBlendMode(sf::BlendMode(static_cast<F>(f[0]), static_cast<F>(f[1]), static_cast<E>(f[2]),
                                      static_cast<F>(f[3]), static_cast<F>(f[4]), static_cast<E>(f[5])));
    }
}

// Text areas.
void writeLetter(pugi::xml_node parent, const sTextbox& state, const Letter& l, int style) {
    // Writes one letter as laid out. The style comes from the caller because it belongs to the
    // whole area, while font, size and colour are the letter's own.
    pugi::xml_node x = parent.append_child("letter");
    setAttr(x, "char", std::wstring(1, l.ch));
    const Font* f = state.fontOf(l);
    // A letter without a font gets an empty name, which restoreLetters takes as "leave the font as
    // it is".
    setAttr(x, "fontFilename", f ? f->getName() : std::wstring());
    setReal(x, "xPos", l.position.x);
    setReal(x, "yPos", l.position.y);
    setUint(x, "fontSize", l.size);
    setInt(x, "textStyle", style);
    setInt(x, "r", l.colour.r);
    setInt(x, "g", l.colour.g);
    setInt(x, "b", l.colour.b);
    setInt(x, "a", l.colour.a);
}

// The backlog's scroll bar: the ball's image and x, and its track (the ball moves along it as
// the backlog scrolls, so its y is not where the track starts).
struct Scrollbar {
    std::wstring image;
    float x = 0;
    int top = 0;
    int height = 0;
    // The image decides whether there is a bar. Without one the writers leave the scroll
    // attributes out, even if the numbers are set.
    explicit operator bool() const { return !image.empty(); }
};

Scrollbar backlogScrollbar() {
    NovelState* state = Services::SysVars();
    const NBacklog* backlog = state ? state->m_registry.backlog.get() : nullptr;
    NTrackbar* bar = backlog ? backlog->getScrollbar().get() : nullptr;
    // No state, no backlog or no bar all end here with an empty Scrollbar, which tests as false.
    if (!bar) return {};
    const auto [top, bottom] = bar->getBallRange();
    // The track is kept as a start and a length, the form the backlogConfig command takes. A ball
    // range of 100 to 500 gives a top of 100 and a height of 400.
    return {bar->ball()->getImageFileName(), bar->ball()->getPosition().x, top, bottom - top};
}

void writeTextbox(pugi::xml_node node, NEntity& entity) {
    auto* area = dynamic_cast<NTextbox*>(&entity);
    sTextbox* s = area ? area->getCurrentText() : nullptr;
    if (!s) return;
    setInt(node, "width", s->getWidth());
    setInt(node, "height", s->getHeight());
    // Letters may have fonts of their own, so this is the area's font alone; writeLetter records
    // theirs.
    setAttr(node, "fontName", s->m_pFont ? s->m_pFont->getName() : std::wstring());
    setUint(node, "fontSize", s->getCharacterSize());
    setInt(node, "textSpeed", s->m_textSpeed);
    const int style = static_cast<int>(s->getStyle());
    setInt(node, "textStyle", style);
    setInt(node, "textShadow", s->getShadow());
    setInt(node, "textShadow:r", s->getShadowColor().r);
    setInt(node, "textShadow:g", s->getShadowColor().g);
    setInt(node, "textShadow:b", s->getShadowColor().b);
    setBool(node, "textVertical", s->isVertical());
    setInt(node, "textLineSize", s->getLineSize());
    setInt(node, "textAlignment", s->getAlignment());
    // The letters, not the state's string: a wrap in it would come back as a line break (and a
    // line apart). Ruby is in the ruby records.
    setAttr(node, "text", s->getLetterText(true));
    if (sSprite* skin = s->getSkin()) {
        setAttr(node, "skinFilename", skin->getImageFileName());
        setReal(node, "skin_xPos", skin->getPosition().x);
        setReal(node, "skin_yPos", skin->getPosition().y);
        // The skin command takes the scale as a percentage, and makeTextbox adds the percent sign:
        // a factor of 1.5 is written as 150 and comes back as "150%".
        setReal(node, "skin_scale.x", skin->getScale().x * 100.0f);
        setReal(node, "skin_scale.y", skin->getScale().y * 100.0f);
    }
    if (s->m_pWaitIcon && !s->m_pWaitIcon->getImageFileName().empty())
        setAttr(node, "waitIconFilename", s->m_pWaitIcon->getImageFileName());
    // The backlog's area carries a copy of the scroll bar, because makeTextbox configures the
    // backlog from this node. writeSysEntities writes the same bar under its own attribute names.
    if (entity.getNType() == ntype::BACKLOG_TEXTBOX) {
        if (const Scrollbar bar = backlogScrollbar()) {
            setAttr(node, "scroll_imagename", bar.image);
            setReal(node, "scroll_x", bar.x);
            setInt(node, "scroll_y", bar.top);
            setInt(node, "scroll_height", bar.height);
        }
    }
    // Single letters and ruby are kept for plain text areas alone. The backlog's area is done at
    // this point.
    if (entity.getNType() != ntype::TEXTBOX) return;
    // This child element shares its name with the "text" attribute set above. The attribute feeds
    // the layout command and the element feeds restoreLetters.
    pugi::xml_node letters = node.append_child("text");
    const LetterLines lines = s->getLetterLines();
    // The lines are flattened into one run of letters without a mark between them. restoreLetters
    // matches by index against the store, so the order must stay as it is.
    for (size_t i = 0; i < lines.size(); ++i)
        for (const Letter& l : lines[i]) writeLetter(letters, *s, l, style);
    pugi::xml_node ruby = node.append_child("ruby");
    for (const RubyEntry& r : s->rubyEntries()) {
        pugi::xml_node info = ruby.append_child("rubyInfo");
        setInt(info, "wordFirstIdx", r.baseFirst);
        // Both indices are inclusive: a base on letters 3 to 5 is written as 3 and 5.
        // finishTextbox takes its length as last minus first plus one.
        setInt(info, "wordFinalIdx", r.key);
        pugi::xml_node rt = info.append_child("rubyText");
        for (const Letter& l : s->rubyLetters(r)) writeLetter(rt, *s, l, style);
    }
}

void makeTextbox(pugi::xml_node node, const std::wstring& layer, const std::wstring&, const ReadContext& ctx) {
    const std::wstring name = text(node, "name");
    // The command reads its tokens by position, so an empty value still has to fill its slot. The
    // text comes last and goes in as one token, spaces included.
    const TokenList tokens = {L"textbox",
                              name,
                              plain(number(node, "xPos", -kCoordinateLimit, kCoordinateLimit, ctx)),
                              plain(number(node, "yPos", -kCoordinateLimit, kCoordinateLimit, ctx)),
                              std::to_wstring(NHelper::toIntOr(layer, 0)),
                              std::to_wstring(integer(node, "width", 0, 100000, ctx)),
                              std::to_wstring(integer(node, "height", 0, 100000, ctx)),
                              text(node, "fontName"),
                              std::to_wstring(integer(node, "fontSize", 0, 1000, ctx)),
                              std::to_wstring(integer(node, "textSpeed", -1, 1000000, ctx)),
                              std::to_wstring(integer(node, "textStyle", 0, 15, ctx)),
                              std::to_wstring(integer(node, "textShadow", -100, 100, ctx)),
                              text(node, "textColour"),
                              flag(node, "textVertical") ? L"true" : L"false",
                              text(node, "text")};
    InitTextarea(tokens, true);
    if (integer(node, "nType", 0, 255, ctx) == ntype::BACKLOG_TEXTBOX) {
        // The voice buttons' images are in the backlog's own record; the area's line takes them
        // too, so that the backlog is whole (and says nothing of missing images) at once.
        pugi::xml_node backlog = node.root().child("SysEntities").child("Backlog");
        // The position and size of the bar come from this area's own node. An area saved without a
        // bar passes an empty image name and zeros.
        ExecuteBacklogConfig({L"backlogConfig", name, text(node, "scroll_imagename"),
                              plain(number(node, "scroll_x", -kCoordinateLimit, kCoordinateLimit, ctx)),
                              plain(number(node, "scroll_y", -kCoordinateLimit, kCoordinateLimit, ctx)),
                              std::to_wstring(integer(node, "scroll_height", 0, 100000, ctx)),
                              text(backlog, "voice-normal"), text(backlog, "voice-touched")});
    }
    // The attribute is written only when the area had a skin, so its absence means that no skin
    // command should run at all.
    if (hasAttr(node, "skinFilename")) {
        ExecuteTextboxSkin({L"textboxSkin", name, text(node, "skinFilename"),
                            plain(number(node, "skin_xPos", -kCoordinateLimit, kCoordinateLimit, ctx)),
                            plain(number(node, "skin_yPos", -kCoordinateLimit, kCoordinateLimit, ctx)),
                            plain(number(node, "skin_scale.x", -100000, 100000, ctx)) + L"%",
                            plain(number(node, "skin_scale.y", -100000, 100000, ctx)) + L"%"});
    }
}

// The saved letters over the ones the text was laid out into again: they keep what the layout
// does not know (colours of marked words, letters placed by hand). Only when both agree on the
// letters; otherwise the new layout stands.
void restoreLetters(pugi::xml_node list, sTextbox& s, bool ruby, const RubyEntry* entry, const ReadContext& ctx) {
    std::vector<pugi::xml_node> saved;
    for (pugi::xml_node l : list.children("letter")) saved.push_back(l);
    LetterStore& store = s.editStore();
    Letter* first = nullptr;
    size_t count = 0;
    if (ruby) {
        // The ruby entry has to lie wholly inside the store's ruby letters before a pointer into
        // them is taken.
        if (!entry || entry->first + entry->count > store.rubyLetters.size()) return;
        // The pointer goes into the store's own letters, so the loop below may change them in
        // place but must not add or remove any.
        first = store.rubyLetters.data() + entry->first;
        count = entry->count;
    } else {
        // The smaller of the two counts is used, so the loop cannot step past the letters actually
        // stored.
        count = std::min(s.letterCount(), store.letters.size());
        first = store.letters.data();
    }
    // Letters are matched by index, so a different count means that the two runs do not line up.
    // Nothing is restored then, as a partial match would put positions and colours on the wrong
    // letters.
    if (saved.size() != count) {
        NHelper::OutputDebugStringF(L"WARNING. [loadSaveData] slot:%s entity:%s holds %i saved letters, its text "
                                    L"lays out %i: the new layout is kept \n",
                                    ctx.slot, ctx.entity, static_cast<int>(saved.size()), static_cast<int>(count));
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        Letter& l = first[i];
        pugi::xml_node x = saved[i];
        // The counts agree but this character differs. Only this letter keeps its new layout; the
        // ones after it are still compared.
        if (NHelper::s2ws(x.attribute("char").value()) != std::wstring(1, l.ch)) continue;
        l.position.x = static_cast<float>(number(x, "xPos", -kCoordinateLimit, kCoordinateLimit, ctx));
        l.position.y = static_cast<float>(number(x, "yPos", -kCoordinateLimit, kCoordinateLimit, ctx));
        l.colour = sf::Color(byte(x, "r", ctx), byte(x, "g", ctx), byte(x, "b", ctx), byte(x, "a", ctx));
        const std::wstring font = text(x, "fontFilename");
        const Font* now = s.fontOf(l);
        // The pool is asked only when the saved font is named and differs from the one the letter
        // has, which spares a lookup for letters in the area's font.
        if (!font.empty() && (!now || now->getName() != font)) {
            std::shared_ptr<Font> f;
            if (Services::pFontPool && Services::pFontPool->getNewResource(f, L"Fonts/" + font, false) && f) {
                // The font is loaded by its path under "Fonts/" but named without the folder, so
                // that the name test above matches and the next save writes the same short name.
                f->setName(font);
                l.font = store.fontIndex(f);
            } else {
                // The letter keeps the area's font.
                NHelper::OutputDebugStringF(L"\nERROR: failed to load font:'%s' \n", font);
            }
        }
    }
    // The letters were edited in place, so the revision is raised to mark the store as changed.
    // The early returns above change nothing and leave it as it was.
    ++store.revision;
}

void finishTextbox(pugi::xml_node node, NEntity& entity, const ReadContext& ctx) {
    auto* area = dynamic_cast<NTextbox*>(&entity);
    sTextbox* s = area ? area->getCurrentText() : nullptr;
    if (!s) return;
    // Sets the shadow colour, which the textarea line had no token for. The shadow's alpha is not
    // in the slot and is always full.
    s->setShadow(integer(node, "textShadow", -100, 100, ctx),
                 sf::Color(byte(node, "textShadow:r", ctx), byte(node, "textShadow:g", ctx),
                           byte(node, "textShadow:b", ctx), 255));
    s->m_lineSize = integer(node, "textLineSize", -1, 100000, ctx);
    s->m_alignment = integer(node, "textAlignment", 0, 2, ctx);
    if (hasAttr(node, "waitIconFilename")) s->loadTextWaitIconFromFile(text(node, "waitIconFilename"));
    if (entity.getNType() == ntype::TEXTBOX) {
        // The text line made no ruby (it holds the letters alone): the saved pairs are laid out
        // over their bases, then the saved ruby letters go over them below.
        std::vector<RubyPair> pairs;
        // The saved ruby indices count positions in this string, so the bounds tests and the bases
        // below are taken from it.
        const std::wstring letters = s->getLetterText(true);
        for (pugi::xml_node info : node.child("ruby").children("rubyInfo")) {
            const int last = integer(info, "wordFinalIdx", -1, 1 << 30, ctx);
            // The index may come from a text that was longer than this one. Such a pair has no
            // base here and is skipped, which also keeps substr within the string.
            if (last < 0 || static_cast<size_t>(last) >= letters.size()) continue;
            // A slot without the base's first letter: the base is the word that ends there.
            int first = last;
            // A saved start is held at or below the end, so the base has at least one letter.
            // Without one the walk goes back to the previous space: in "ab cde" with last at 5 it
            // stops at 3, and the base is "cde".
            if (hasAttr(info, "wordFirstIdx")) {
                first = std::clamp(integer(info, "wordFirstIdx", 0, 1 << 30, ctx), 0, last);
            } else {
                while (first > 0 && !std::iswspace(static_cast<wint_t>(letters[static_cast<size_t>(first) - 1]))) --first;
            }
            RubyPair pair;
            pair.first = first;
            pair.last = last;
            pair.base = letters.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
            for (pugi::xml_node l : info.child("rubyText").children("letter")) pair.ruby += text(l, "char");
            // A pair with no ruby letters has nothing to lay out over its base.
            if (!pair.ruby.empty()) pairs.push_back(std::move(pair));
        }
        formatRubyText(*s, pairs, entity.getName());
    }
    // Laid out again as a column (the ruby with it).
    if (s->isVertical()) area->reformatVertical();
    // The saved letters go on last, after the ruby layout and the column layout, because those
    // steps place letters anew and would overwrite restored positions.
    if (entity.getNType() != ntype::TEXTBOX) return;
    // With no saved letters the new layout stands.
    if (pugi::xml_node letters = node.child("text")) restoreLetters(letters, *s, false, nullptr, ctx);
    const auto entries = s->rubyEntries();
    size_t i = 0;
    for (pugi::xml_node info : node.child("ruby").children("rubyInfo")) {
        if (i >= entries.size()) break;
        // Records and laid out entries are paired by their order. The index of the base's last
        // letter must then agree as well, so saved ruby is not put over another word.
        const RubyEntry entry = entries[i++];
        if (entry.key != integer(info, "wordFinalIdx", -1, 1 << 30, ctx)) continue;
        restoreLetters(info.child("rubyText"), *s, true, &entry, ctx);
    }
}

// Sounds and music.
void writeMusic(pugi::xml_node node, NEntity& entity) {
    auto* music = dynamic_cast<NMusic*>(&entity);
    if (!music) return;
    // A file name is there only if music has a state and that state has a name set; the pointer is
    // read below only when this holds.
    const bool has = !music->states().empty() && music->getCurActiveState().fileName;
    setAttr(node, "playFilename", has ? *music->getCurActiveState().fileName : std::wstring());
    setBool(node, "repeat", has && music->getLoop());
    setInt(node, "volume", music->states().empty() ? 0 : music->getCurActiveState().volume);
}

void makeMusic(pugi::xml_node node, const std::wstring&, const std::wstring&, const ReadContext& ctx) {
    const bool repeat = flag(node, "repeat");
    // The repeat option is a word from the command table. The token is left empty when the music
    // is not to loop.
    ExecuteBGM({L"bgm", text(node, "playFilename"), repeat ? word(WordKeys::CmdOptions_repeat) : L""});
    NovelState* state = Services::SysVars();
    // Music is looked up by its kind and not by name. If the command started nothing, there is
    // nothing to adjust.
    auto music = std::dynamic_pointer_cast<NMusic>(state ? state->m_registry.getEntityWithNType(ntype::BGM) : nullptr);
    if (!music) return;
    if (repeat) music->setLoop(true);  // also when the alias document has no repeat word
    // A missing attribute would read as 0 and mute the music, so it is tested first and the
    // command's own volume is kept.
    if (hasAttr(node, "volume")) music->setVolume(integer(node, "volume", 0, 255, ctx), false);
}

void writeSound(pugi::xml_node node, NEntity& entity) {
    auto* sound = dynamic_cast<NSound*>(&entity);
    if (!sound) return;
    setAttr(node, "playFilename", sound->getPlayFileName());
    setBool(node, "repeat", sound->isLooping());
    // A background voice is also an NSound, so it shares this writer and adds two attributes of
    // its own.
    if (auto* bgv = dynamic_cast<NBGVoice*>(&entity)) {
        setAttr(node, "volume-var", bgv->getVolumeVar());
        setAttr(node, "taboo-voice-prefix", bgv->getTabooVoicePrefix());
    }
    // A negative volume is written as 0, the lowest value that makeSound accepts.
    setInt(node, "volume", std::max(0, sound->getVolume(false)));
}

void makeSound(pugi::xml_node node, const std::wstring&, const std::wstring&, const ReadContext& ctx) {
    const std::wstring name = text(node, "name");
    const NType type = static_cast<NType>(integer(node, "nType", 0, 255, ctx));
    const bool repeat = flag(node, "repeat");
    if (type == ntype::BGVOICE) {
        const std::wstring var = text(node, "volume-var");
        // The volume variable is in the middle of the line, so a missing one is passed as "none"
        // to keep the prefix in its place.
        ExecuteBGVoice({L"bgv", name, text(node, "playFilename"), var.empty() ? L"none" : var,
                        text(node, "taboo-voice-prefix")});
    } else {
        ExecuteSoundEffect({L"sfx", name, text(node, "playFilename"), repeat ? word(WordKeys::CmdOptions_repeat) : L""});
    }
    NovelState* state = Services::SysVars();
    auto sound = std::dynamic_pointer_cast<NSound>(state ? state->m_registry.getEntityWithName(name) : nullptr);
    if (!sound) return;
    // This also covers the background voice, whose command line above has no repeat token. The
    // inner sound can be null, hence the second test.
    if (repeat && sound->getSound()) sound->getSound()->setLoop(true);
    // As with music, a missing volume must not be read as silence.
    if (hasAttr(node, "volume")) sound->setVolume(integer(node, "volume", 0, 255, ctx), false);
}

// Buttons and system buttons.
void writeButton(pugi::xml_node node, NEntity& entity) {
    auto* button = dynamic_cast<NButton*>(&entity);
    if (!button) return;
    sButton& s = button->currentState();
    setAttr(node, "srcScriptName", button->getSrcScriptName());
    const int type = button->getDefaultType();
    setInt(node, "triggerType", type);
    const char* images[3] = {"untouched_img", "touched_img", "clicked_img"};
    for (size_t i = 0; i < 3; ++i) {
        const std::wstring name = s.m_images[i] ? s.m_images[i]->getName() : std::wstring();
        // The image names are tokens two to four of the button line, so a state without an image
        // is written as "none" rather than as an empty string.
        setAttr(node, images[i], name.empty() ? std::wstring(L"none") : name);
    }
    setAttr(node, "touched_sfx", s.m_sounds[0] ? *s.m_sounds[0] : std::wstring());
    setAttr(node, "clicked_sfx", s.m_sounds[1] ? *s.m_sounds[1] : std::wstring());
    const sf::FloatRect area = s.getTouchArea();
    setReal(node, "touchArea:top", area.top);
    setReal(node, "touchArea:left", area.left);
    setReal(node, "touchArea:width", area.width);
    setReal(node, "touchArea:height", area.height);
    // The slot number and the click script are written just for the kinds whose lines use them;
    // makeButton reads them back under the same conditions.
    if (type == BTN_SAVE || type == BTN_LOAD) setInt(node, "slotNumber", button->getSlotNumber());
    if (type == BTN_TEXTPROGRESS || type == BTN_PARSER) {
        if (!s.getOnClickScript().empty()) setAttr(node, "exec_line", s.getOnClickScript());
    }
    if (!s.getOnTouchScript().empty()) setAttr(node, "exec_line_touch", s.getOnTouchScript());
    if (!s.getOnNotTouchScript().empty()) setAttr(node, "exec_line_notouch", s.getOnNotTouchScript());
    // The caption is a text area of its own. Its text, font and size are folded into the button's
    // record, and finishButton makes it again.
    if (auto caption = std::dynamic_pointer_cast<NTextbox>(button->getBtnTextbox())) {
        if (sTextbox* t = caption->getCurrentText()) {
            setAttr(node, "btnText", t->getString());
            setAttr(node, "btnTextFont", t->m_pFont ? t->m_pFont->getName() : std::wstring());
            setUint(node, "btnTextFontSize", t->getCharacterSize());
        }
    }
}

void makeButton(pugi::xml_node node, const std::wstring& layer, const std::wstring& inCamera, const ReadContext& ctx) {
    const std::wstring name = text(node, "name");
    const NType type = static_cast<NType>(integer(node, "nType", 0, 255, ctx));
    TokenList tokens = {L"button",
                        name,
                        text(node, "untouched_img"),
                        text(node, "touched_img"),
                        text(node, "clicked_img"),
                        plain(number(node, "xPos", -kCoordinateLimit, kCoordinateLimit, ctx)),
                        plain(number(node, "yPos", -kCoordinateLimit, kCoordinateLimit, ctx)),
                        std::to_wstring(NHelper::toIntOr(layer, 0))};
    // The camera token is optional and is left out when empty. What the button does comes right
    // after it, so an empty token here would sit in that place.
    if (!inCamera.empty()) tokens.push_back(inCamera);
    const int kind = integer(node, "triggerType", 0, 255, ctx);
    // Gives the keyword currently in use for a builtin word, since the button command reads the
    // line in the current vocabulary.
    auto keyword = [](const wchar_t* builtin) {
        return Services::pNCommands ? Services::pNCommands->currentKeyword(builtin) : std::wstring(builtin);
    };
    if (kind == BTN_LOAD || kind == BTN_SAVE) {
        tokens.push_back(keyword(kind == BTN_LOAD ? L"load" : L"save"));
        tokens.push_back(std::to_wstring(integer(node, "slotNumber", 0, 1 << 30, ctx)));
    } else if (kind == BTN_TEXTPROGRESS || kind == BTN_PARSER) {
        // The click script goes in token by token, as the tail of the button line. The touch
        // scripts below are passed whole, as one token.
        for (std::wstring& t : NHelper::tokenize(text(node, "exec_line"))) tokens.push_back(std::move(t));
    } else if (kind == BTN_BACKLOG_VOICE_REPLAY) {
        // The number to replay is part of the button's name. The prefix has 11 characters, so
        // "backlog_btn12" gives "12". A name without it yields a button with no action in its
        // line.
        const size_t at = name.find(L"backlog_btn");
        if (at != std::wstring::npos) {
            tokens.push_back(L"backlogVoiceReplay");
            tokens.push_back(name.substr(at + 11));
        }
    }
    // The flag is what sets system buttons apart; both kinds are otherwise made by the same line.
    ExecuteButton(tokens, type == ntype::SYSBUTTON, text(node, "srcScriptName"));
    const std::wstring touch = text(node, "exec_line_touch");
    // The touch scripts are attached by name, so this has to follow ExecuteButton, which makes the
    // button they refer to.
    if (!touch.empty()) ExecuteOnBtnTouch({L"", name, touch});
    const std::wstring noTouch = text(node, "exec_line_notouch");
    if (!noTouch.empty()) ExecuteOnBtnNotTouch({L"", name, noTouch});
}

void finishButton(pugi::xml_node node, NEntity& entity, const ReadContext& ctx) {
    auto* button = dynamic_cast<NButton*>(&entity);
    if (!button) return;
    const std::wstring name = entity.getName();
    // Runs when there is text to show; an empty caption makes no text area. The size is held at 1
    // or more, so a text of size zero cannot be asked for.
    if (hasAttr(node, "btnText") && !text(node, "btnText").empty())
        ExecuteBtnText({L"buttonText", name, text(node, "btnTextFont"),
                        std::to_wstring(integer(node, "btnTextFontSize", 1, 1024, ctx)), L"\"" + text(node, "btnText")});
    // The command takes left before top, while the record lists top first. Reading by attribute
    // name keeps the two orders from being mixed up. Width and height cannot go below zero.
    ExecuteBtnTouchArea({L"btnTouchArea", name, plain(number(node, "touchArea:left", -kCoordinateLimit, kCoordinateLimit, ctx)),
                         plain(number(node, "touchArea:top", -kCoordinateLimit, kCoordinateLimit, ctx)),
                         plain(number(node, "touchArea:width", 0, kCoordinateLimit, ctx)),
                         plain(number(node, "touchArea:height", 0, kCoordinateLimit, ctx))});
    sButton& s = button->currentState();
    // The sounds are set straight on the state. An empty name still gets a string, so the pointers
    // are not null afterwards, and writeButton writes an empty name either way.
    s.m_sounds[0] = std::make_shared<std::wstring>(text(node, "touched_sfx"));
    s.m_sounds[1] = std::make_shared<std::wstring>(text(node, "clicked_sfx"));
}

// Movies.
void writeMovie(pugi::xml_node node, NEntity& entity) {
    auto* movie = dynamic_cast<NMovie*>(&entity);
    if (!movie) return;
    setAttr(node, "playFilename", movie->getFileName());
    const sf::Vector2f size = movie->getSize();
    setReal(node, "width", size.x);
    setReal(node, "height", size.y);
    setBool(node, "repeat", movie->getRepeat());
}

void makeMovie(pugi::xml_node node, const std::wstring& layer, const std::wstring&, const ReadContext& ctx) {
    // Positions are cut to whole numbers towards zero, so 10.7 is passed as "10" and -10.7 as
    // "-10".
    TokenList tokens = {L"movie",
                        text(node, "name"),
                        text(node, "playFilename"),
                        plain(std::trunc(number(node, "xPos", -kCoordinateLimit, kCoordinateLimit, ctx))),
                        plain(std::trunc(number(node, "yPos", -kCoordinateLimit, kCoordinateLimit, ctx))),
                        std::to_wstring(NHelper::toIntOr(layer, 0)),
                        std::to_wstring(integer(node, "width", 0, 16384, ctx)),
                        std::to_wstring(integer(node, "height", 0, 16384, ctx))};
    // The movie command takes a ninth token only when it is the repeat word.
    const std::wstring& repeat = word(WordKeys::CmdOptions_repeat);
    // If the command table has no repeat word, the token is left out altogether and the movie is
    // made without repeating.
    if (flag(node, "repeat") && !repeat.empty()) tokens.push_back(repeat);
    ExecuteMovie(tokens);
}

// Sliders. The ball stands where its value does, so the track is made again from where it
// starts (trackStart), not from where the ball stood.
constexpr int kTrackLimit = static_cast<int>(kCoordinateLimit);

void writeSlider(pugi::xml_node node, NEntity& entity) {
    auto* bar = dynamic_cast<NTrackbar*>(&entity);
    if (!bar) return;
    const auto [start, end] = bar->getBallRange();
    setAttr(node, "imageFileName", bar->ball()->getImageFileName());
    // The ball's range is kept as a start and a length. A range of 200 to 500 is written as
    // trackStart 200 and width 300, from which makeSlider makes the same track.
    setInt(node, "width", end - start);
    setAttr(node, "varName", bar->getVarName());
    setInt(node, "varMin", bar->getTrackRange().first);
    setInt(node, "varMax", bar->getTrackRange().second);
    setInt(node, "trackStart", start);
}

void makeSlider(pugi::xml_node node, const std::wstring& layer, const std::wstring&, const ReadContext& ctx) {
    // A slot without trackStart falls back on the saved xPos, the closest thing it has to a start
    // of the track.
    const double x = hasAttr(node, "trackStart") ? integer(node, "trackStart", -kTrackLimit, kTrackLimit, ctx)
                                                 : number(node, "xPos", -kCoordinateLimit, kCoordinateLimit, ctx);
    // The width is at least 1, so the track has some length even when the attribute is missing.
    ExecuteTrackbar({L"trackbar", text(node, "name"), plain(x),
                     plain(number(node, "yPos", -kCoordinateLimit, kCoordinateLimit, ctx)),
                     std::to_wstring(NHelper::toIntOr(layer, 0)), std::to_wstring(integer(node, "width", 1, 1 << 24, ctx)),
                     text(node, "varName"), std::to_wstring(integer(node, "varMin", -1, 1 << 30, ctx)),
                     std::to_wstring(integer(node, "varMax", -1, 1 << 30, ctx)), text(node, "imageFileName")});
}

// The ball where the restored value puts it now, not at the next frame (the saved place may be
// from before a value change the slot also holds).
void finishSlider(pugi::xml_node, NEntity& entity, const ReadContext&) {
    if (auto* bar = dynamic_cast<NTrackbar*>(&entity)) bar->setTrackVarName();
}

// For kinds whose maker already restores everything. It keeps the last column of kRecords filled,
// so the function can be called without a null test.
void finishNothing(pugi::xml_node, NEntity&, const ReadContext&) {}

// One row per kind with a record.
const EntityRecord kRecords[] = {
    {ntype::CG, writeSprite, makeSprite, finishSprite},
    {ntype::BG, writeSprite, makeSprite, finishSprite},
    {ntype::TEXTBOX, writeTextbox, makeTextbox, finishTextbox},
    {ntype::BACKLOG_TEXTBOX, writeTextbox, makeTextbox, finishTextbox},
    {ntype::SFX, writeSound, makeSound, finishNothing},
    {ntype::BGVOICE, writeSound, makeSound, finishNothing},
    {ntype::BGM, writeMusic, makeMusic, finishNothing},
    {ntype::MOVIE, writeMovie, makeMovie, finishNothing},
    {ntype::BUTTON, writeButton, makeButton, finishButton},
    {ntype::SYSBUTTON, writeButton, makeButton, finishButton},
    {ntype::SLIDER, writeSlider, makeSlider, finishSlider},
};

}  // namespace

// Finds the row for a kind, or null for a kind that has no record, which the caller must test for.
// The pointer goes into a constant table and stays valid for the life of the program.
const EntityRecord* recordFor(NType type) {
    for (const EntityRecord& r : kRecords)
        if (r.type == type) return &r;
    return nullptr;
}

// ---- system entities ------------------------------------------------------------------------------

void writeSysEntities(pugi::xml_node sys) {
    NovelState* state = Services::SysVars();
    if (!state) return;
    EntityRegistry& reg = state->m_registry;
    // This node is written even when there is no backlog; its attributes are then empty, and
    // readSysEntities does not run the command for it.
    pugi::xml_node backlog = sys.append_child("Backlog");
    setAttr(backlog, "useTextbox", state->getBacklogTextboxName());
    if (const Scrollbar bar = backlogScrollbar()) {
        setAttr(backlog, "scrollbarImage", bar.image);
        setReal(backlog, "scrollbar.x", bar.x);
        setReal(backlog, "scrollbar.y", static_cast<float>(bar.top));
        setInt(backlog, "scrollbar.height", bar.height);
    }
    // Without a backlog an array of empty names stands in, kept alive by the reference. Of the
    // three names the first two are written.
    const auto& replay = reg.backlog ? reg.backlog->replayImages() : std::array<std::wstring, 3>{};
    setAttr(backlog, "voice-normal", replay[0]);
    setAttr(backlog, "voice-touched", replay[1]);

    if (reg.camera) {
        if (sf::Transformable* t = reg.camera->getTransformable()) {
            pugi::xml_node cam = sys.append_child("Camera");
            setBool(cam, "centerOrigin", t->getOrigin() != sf::Vector2f(0, 0));
            setReal(cam, "xPos", t->getPosition().x);
            setReal(cam, "yPos", t->getPosition().y);
            setReal(cam, "rotation", t->getRotation());
            // The camera's scale is stored as a plain factor and set directly on load, unlike the
            // skin's, which goes through a command as a percentage.
            setReal(cam, "scale.x", t->getScale().x);
            setReal(cam, "scale.y", t->getScale().y);
            saveLoopingTweens(cam, *reg.camera);
        }
    }
    const auto& cursor = state->m_mouseCursorImage;
    // The node is written only when an image is set and the cursor sprite really shows something.
    // Its absence tells readSysEntities to go back to no custom cursor.
    if (!cursor.empty() && !cursor.get().empty() && reg.mouseCursor && reg.mouseCursor->getCurActiveEntity()) {
        pugi::xml_node mc = sys.append_child("MouseCursor");
        setAttr(mc, "imageFileName", reg.mouseCursor->getCurActiveEntity()->getImageFileName());
    }
}

void readSysEntities(pugi::xml_node sys, const ReadContext& ctx) {
    NovelState* state = Services::SysVars();
    if (!state) return;
    EntityRegistry& reg = state->m_registry;
    pugi::xml_node backlog = sys.child("Backlog");
    const std::wstring useTextbox = text(backlog, "useTextbox");
    // Either a named text area or a saved scroll bar is reason enough to configure the backlog.
    // With neither, the command is not run and the present setup stays.
    if (!useTextbox.empty() || hasAttr(backlog, "scrollbarImage")) {
        ExecuteBacklogConfig({L"backlogConfig", useTextbox, text(backlog, "scrollbarImage"),
                              plain(number(backlog, "scrollbar.x", -kCoordinateLimit, kCoordinateLimit, ctx)),
                              plain(number(backlog, "scrollbar.y", -kCoordinateLimit, kCoordinateLimit, ctx)),
                              std::to_wstring(integer(backlog, "scrollbar.height", 0, 100000, ctx)),
                              text(backlog, "voice-normal"), text(backlog, "voice-touched")});
    }

    // The reset comes before the node is looked for, so a slot without a camera record leaves the
    // camera as reset and not as the last scene had it.
    ExecuteCameraReset({});
    if (pugi::xml_node cam = sys.child("Camera"); cam && reg.camera) {
        // The context is copied so that warnings about these values carry the camera's name; the
        // caller's context is not changed.
        ReadContext c = ctx;
        c.entity = reg.camera->getName();
        if (sf::Transformable* t = reg.camera->getTransformable()) {
            t->setPosition(static_cast<float>(number(cam, "xPos", -kCoordinateLimit, kCoordinateLimit, c)),
                           static_cast<float>(number(cam, "yPos", -kCoordinateLimit, kCoordinateLimit, c)));
            t->setRotation(static_cast<float>(number(cam, "rotation", -1.0e6, 1.0e6, c)));
            t->setScale(static_cast<float>(number(cam, "scale.x", -1.0e4, 1.0e4, c)),
                        static_cast<float>(number(cam, "scale.y", -1.0e4, 1.0e4, c)));
        }
        // This follows the plain transform because a loop puts the camera back to its own starting
        // values, which the lines above would otherwise overwrite.
        loadLoopingTweens(cam, *reg.camera, c);
    }

    if (pugi::xml_node mc = sys.child("MouseCursor")) {
        ExecuteMouseCursor({L"mouseCursor", text(mc, "imageFileName")});
    } else {
        // The recorded image name and the sprite are cleared together, so the next save finds no
        // cursor image and writes no node.
        state->m_mouseCursorImage.set(L"", false);
        reg.mouseCursor = std::make_shared<NSprite>(ntype::MOUSE_CURSOR, L"__sysMouseCursor", -1);
    }
}

}  // namespace orv::save
