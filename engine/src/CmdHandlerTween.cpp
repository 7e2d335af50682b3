// Tween and placement commands: move, rotate, zoom, loop, loopEnd, layer, parentChild,
// animation and cameraReset, and what the tween-like commands share (CmdHandlerTween.h).
#include "CmdHandlerTween.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "CmdHandlers.h"
#include "Entity.h"
#include "EntityRegistry.h"
#include "NHelper_StreamLoader.h"
#include "NParser.h"
#include "NStream.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "Transformations.h"
#include "entities/NCamera.h"
#include "entities/NSprite.h"

namespace orv {

// ---- shared conventions ---------------------------------------------------------------------------

TweenMethod getTweenMethodFromToken(const std::wstring& token) {
    // Only the shape is tested here; a token of another shape is logged with its script place and
    // counts as no easing. easingOfLine tests the shape first, so lines without an easing do not
    // reach this log.
    if (!tweencmd::isEasingToken(token)) {
        NHelper::OutputDebugStringF(L"ERROR. [getTweenMethodFromToken] not a proper tween token:%s%s \n", token,
                                    NHelper::scriptPlace());
        return TweenMethod::NOT_GIVEN;
    }
    // Kept as a byte: every number without a curve of its own is linear.
    const auto n = NHelper::toInt64(std::wstring_view(token).substr(1));
    // The shape test accepts any count of digits, so the conversion can still come back empty;
    // that also counts as no easing.
    if (!n) return TweenMethod::NOT_GIVEN;
    // The unsigned cast keeps the low eight bits well defined for any value: a257 becomes method
    // 1, and -1 would become 255.
    return static_cast<TweenMethod>(static_cast<std::uint8_t>(static_cast<unsigned long long>(*n) & 0xFFu));
}

namespace tweencmd {

// A lone "a" is too short to qualify. The quiet number test is used because ordinary words
// starting with "a" are also tried here and must not raise a warning.
bool isEasingToken(const std::wstring& token) {
    return token.size() >= 2 && token[0] == L'a' && NHelper::isNumberQuiet(std::wstring_view(token).substr(1));
}

// Only the last token can be the easing. The size check keeps the command word itself from being
// taken for one, and keeps back() off an empty list.
TweenMethod easingOfLine(const TokenList& tokens) {
    if (tokens.size() < 2 || !isEasingToken(tokens.back())) return TweenMethod::NOT_GIVEN;
    return getTweenMethodFromToken(tokens.back());
}

// The command word's last character decides: a word such as move2 makes the move, rotate and zoom
// handlers add their values to the entity's current ones instead of replacing them.
bool isRelativeForm(const TokenList& tokens) { return !tokens.empty() && !tokens[0].empty() && tokens[0].back() == L'2'; }

bool isWord(const std::wstring& token, std::wstring_view key) {
    return Services::pNCommands && Services::pNCommands->matchesWord(token, key);
}

// Gives 0 when there is no parser service or no main parser, so callers can pass the result on
// unchecked.
int mainScriptLine() {
    auto main = Services::pNParser ? Services::getMainParser() : nullptr;
    return main ? main->m_readLineNo : 0;
}

// Without a state this is false, so callers then behave as in the editor.
bool gameMode() {
    NovelState* s = Services::SysVars();
    return s && s->m_gameMode;
}

// Wider than gameMode(): it also holds in the editor while m_tweenAnimationDisplay is set. Rotate
// and zoom ask this one before using a duration, whereas move asks gameMode() and so stays
// immediate in the editor.
bool tweenDisplay() {
    NovelState* s = Services::SysVars();
    return s && (s->m_gameMode || s->m_tweenAnimationDisplay);
}

namespace {
// Needed only after a failed conversion, when the sign is all that tells which end of the range
// the number ran past.
bool negative(const std::wstring& token) {
    const size_t i = token.find_first_not_of(L" \t");
    return i != std::wstring::npos && token[i] == L'-';
}
}  // namespace

// Saturates instead of wrapping: 3000000000 gives 2147483647. The token must have passed a number
// test before, since a word that does not convert would also come out as INT_MAX.
int clampedInt(const std::wstring& token) {
    const auto v = NHelper::toInt64(token);
    if (!v) return negative(token) ? INT_MIN : INT_MAX;  // beyond even 64 bits
    return static_cast<int>(std::clamp<long long>(*v, INT_MIN, INT_MAX));
}

// Same saturation as clampedInt, for reals. The limit must not be negative, because std::clamp
// needs its lower bound to be no greater than its upper one.
double clampedReal(const std::wstring& token, double limit) {
    const auto v = NHelper::toDouble(token);
    if (!v) return negative(token) ? -limit : limit;
    return std::clamp(*v, -limit, limit);
}

// Three outcomes: a missing duration, or a last token that is an easing or the trailing word,
// leaves the Duration as constructed; a token that is no number sets malformed; otherwise ms is
// filled in if read is set.
Duration readDuration(const TokenList& tokens, size_t index, bool read, bool wholeMs, std::wstring_view trailingWord) {
    Duration d;
    if (index >= tokens.size()) return d;
    const std::wstring& token = tokens[index];
    const bool last = index + 1 == tokens.size();
    // The exemption holds for the last token only. An easing followed by more tokens falls through
    // to the number test and makes the line malformed.
    if (last && (isEasingToken(token) || (!trailingWord.empty() && token == trailingWord))) return d;
    if (!NHelper::isNumber(token)) {
        d.malformed = true;
        return d;
    }
    // This comes after the number test on purpose: a bad duration fails the line even where
    // durations are not used, so the editor and the game reject the same lines.
    if (!read) return d;
    // A negative duration would leave the tween inert for ever: it runs at once instead.
    const double v = wholeMs ? static_cast<double>(clampedInt(token)) : clampedReal(token, INT_MAX);
    d.ms = std::max(0.0, v);
    return d;
}

// The tween-filing step shared by move, rotate and zoom. A loop set by handOnLoop is picked up
// here, before the choice between running the tween now and adding it to the entity, so both paths
// carry it.
void fileTween(NEntity& entity, TweenType type, TweenMethod easing, double durationMs, bool sync,
               bool removeAtZeroAlpha, std::vector<float> init, std::vector<float> dest, EngineTime start) {
    Tween tween(type, easing, start, durationMs, sync, removeAtZeroAlpha);
    tween.setInitVals(std::move(init), true);
    tween.setDestVals(std::move(dest));
    tween.applyPendingLoop();
    if (tween.duration == 0)
        Tween::execTween(&entity, tween, mainScriptLine());
    else
        entity.addTween(tween);
}

// Gives -1 unless the line is synchronous and at least one entity took the tween; otherwise the
// duration in whole milliseconds, so 2500.9 becomes 2500. The clamp keeps the cast to int in
// range.
int tweenResult(bool sync, int filed, double durationMs) {
    if (!sync || filed == 0) return -1;
    return static_cast<int>(std::clamp(durationMs, 0.0, static_cast<double>(INT_MAX)));
}

}  // namespace tweencmd

using namespace tweencmd;

namespace {

// Coordinates far beyond any view, but never infinite.
constexpr double kCoordinateLimit = 1.0e9;

bool skipped(const std::shared_ptr<NEntity>& e) { return !e || e->isRemovedOrRemoving(); }

// A scale factor to divide by: an axis at zoom 0 counts as unscaled.
float divisorOf(float scale) { return scale == 0.0f ? 1.0f : scale; }

// "50%" -> 50; false (after the number test's warning) for anything else.
bool readPercent(const std::wstring& token, int& out) {
    // The size check refuses a bare "%", which would leave an empty number. On failure out is left
    // untouched, so callers must test the result.
    if (token.size() < 2 || token.back() != L'%') return false;
    const std::wstring number = token.substr(0, token.size() - 1);
    if (!NHelper::isNumber(number)) return false;
    out = clampedInt(number);
    return true;
}

// Looks at the shape alone, without a warning, so that zoom can tell a second percentage from a
// duration before reading it.
bool endsInPercent(const std::wstring& token) { return token.size() >= 2 && token.back() == L'%'; }

// The list under which the registry files entity (by identity), or the end of the map.
std::map<int, EntityList>::iterator filedLayer(EntityRegistry& reg, const NEntity* entity) {
    // All lists are searched because the entity's own layer number is no guide: ExecuteLayer has
    // already set the new one when it calls this.
    for (auto it = reg.entityLayers.begin(); it != reg.entityLayers.end(); ++it)
        for (const auto& e : it->second)
            if (e.get() == entity) return it;
    return reg.entityLayers.end();
}

}  // namespace

// ---- move, rotate, zoom ---------------------------------------------------------------------------

int ExecuteMove(const TokenList& lineTokens, bool sync) {
    // A copy: the editor's update below may run other lines through the parser.
    const TokenList tokens = lineTokens;
    // count receives how many tokens the names take up, so the arguments start at count + 1. With
    // one name, x is token 2, y token 3 and the duration token 4.
    int count = 0;
    const Entities entities = Tween::getTweenEntitiesFull(tokens, count);
    const size_t n = static_cast<size_t>(count);
    if (tokens.size() < n + 3) return -1;
    if (!NHelper::isNumber(tokens[n + 1]) || !NHelper::isNumber(tokens[n + 2])) return -1;
    // An easing token without a duration makes the line fail, as any duration that is not a
    // number does (the number test warns).
    if (tokens.size() == n + 4 && isEasingToken(tokens[n + 3])) {
        NHelper::isNumber(tokens[n + 3]);
        return -1;
    }
    const Duration duration = readDuration(tokens, n + 3, gameMode());
    if (duration.malformed) return -1;
    const TweenMethod easing = easingOfLine(tokens);
    const double x = clampedReal(tokens[n + 1], kCoordinateLimit);
    const double y = clampedReal(tokens[n + 2], kCoordinateLimit);
    const bool relative = isRelativeForm(tokens);

    // In the editor every move is immediate; the scene is brought up to date first.
    if (!gameMode()) Services::UpdateEngine(false, false);

    int filed = 0;
    for (const auto& e : entities) {
        if (skipped(e)) continue;
        // The new state is pushed before origin, scale and start values are read, so the tween
        // starts from the state that belongs to this line.
        sf::Transformable* tr = pushStateTransformable(e.get());
        if (!tr) continue;
        const sf::Vector2f o = tr->getOrigin();
        const sf::Vector2f s = tr->getScale();
        std::vector<float> init = getInitVals(e.get(), TweenType::POSITION);
        if (init.size() != 2) continue;
        std::vector<float> dest(2);
        if (relative) {
            // The offset is divided by the axis scale: x = 100 at scale 2 adds 50 to the position.
            // divisorOf keeps an axis at zoom 0 from dividing by zero.
            dest[0] = static_cast<float>(x / divisorOf(s.x) + init[0]);
            dest[1] = static_cast<float>(y / divisorOf(s.y) + init[1]);
        } else {
            // x and y name the top-left corner whatever the origin.
            dest[0] = static_cast<float>(x + o.x * s.x);
            // The position places the origin, so the scaled origin is added: y = 100 with origin
            // 50 and scale 2 gives 200, which puts the unrotated top edge at 100.
            dest[1] = static_cast<float>(y + o.y * s.y);
        }
        fileTween(*e, TweenType::POSITION, easing, duration.ms, sync, false, std::move(init), std::move(dest));
        ++filed;
    }
    return tweenResult(sync, filed, duration.ms);
}

int ExecuteRotate(const TokenList& tokens, bool sync) {
    int count = 0;
    const Entities entities = Tween::getTweenEntitiesFull(tokens, count);
    const size_t n = static_cast<size_t>(count);
    if (tokens.size() < n + 2 || !NHelper::isNumber(tokens[n + 1])) return -1;
    const Duration duration = readDuration(tokens, n + 2, tweenDisplay(), false);
    if (duration.malformed) return -1;
    const TweenMethod easing = easingOfLine(tokens);
    const int angle = clampedInt(tokens[n + 1]);
    const bool relative = isRelativeForm(tokens);

    int filed = 0;
    for (const auto& e : entities) {
        if (skipped(e)) continue;
        // The new angle belongs to this line (the editor shows earlier lines unturned).
        if (!pushStateTransformable(e.get())) continue;
        std::vector<float> init = getInitVals(e.get(), TweenType::ROTATION);
        if (init.size() != 1) continue;
        // Fractions are dropped from the start angle: from 45.7, a relative turn by 30 runs from
        // 45 to 75.
        const float current = std::trunc(init[0]);
        const float dest = static_cast<float>(angle) + (relative ? current : 0.0f);
        fileTween(*e, TweenType::ROTATION, easing, duration.ms, sync, false, {current}, {dest});
        ++filed;
    }
    return tweenResult(sync, filed, duration.ms);
}

int ExecuteZoom(const TokenList& tokens, bool sync) {
    int count = 0;
    const Entities entities = Tween::getTweenEntitiesFull(tokens, count);
    const size_t n = static_cast<size_t>(count);
    if (tokens.size() < n + 2) return -1;
    int horizontal = 0;
    if (!readPercent(tokens[n + 1], horizontal)) return -1;
    int vertical = horizontal;
    size_t durationIndex = n + 2;
    // A second percentage sets the vertical zoom and shifts the duration by one place; without it
    // the first serves both axes. With one name, "50% 80% 1000" has its duration at token 4.
    if (tokens.size() > n + 2 && endsInPercent(tokens[n + 2])) {
        if (!readPercent(tokens[n + 2], vertical)) return -1;
        durationIndex = n + 3;
    }
    const Duration duration = readDuration(tokens, durationIndex, tweenDisplay(), false);
    if (duration.malformed) return -1;
    const TweenMethod easing = easingOfLine(tokens);
    const bool relative = isRelativeForm(tokens);

    int filed = 0;
    for (const auto& e : entities) {
        if (skipped(e)) continue;
        if (!pushStateTransformable(e.get())) continue;
        std::vector<float> init = getInitVals(e.get(), TweenType::ZOOM);
        if (init.size() != 2) continue;
        // Start values lose their fractions as in rotate: from 120.6, a relative 50 runs from 120
        // to 170.
        const std::vector<float> current = {std::trunc(init[0]), std::trunc(init[1])};
        std::vector<float> dest = {static_cast<float>(horizontal), static_cast<float>(vertical)};
        if (relative) {
            dest[0] += current[0];
            dest[1] += current[1];
        }
        fileTween(*e, TweenType::ZOOM, easing, duration.ms, sync, false, current, std::move(dest));
        ++filed;
    }
    return tweenResult(sync, filed, duration.ms);
}

// ---- loops -----------------------------------------------------------------------------------------

int ExecuteLoop(const TokenList& tokens) {
    // handOnLoop consumes the list it is given, so the caller's constant one is copied first.
    TokenList own = tokens;
    return handOnLoop(own);
}

// Expects a mode, an optional count such as x3, then a whole command, which is run with the loop
// pending. The list passed in is cut and may be moved from, so a caller must not rely on its
// content afterwards.
int handOnLoop(TokenList& tokens) {
    if (tokens.size() < 3 || !NHelper::isNumber(tokens[1])) return 0;
    int mode = clampedInt(tokens[1]);
    // Mode 0 becomes -1, the same value that clears the pending loop below.
    if (mode == 0) mode = -1;
    int count = -1;
    size_t start = 2;
    const std::wstring& times = tokens[2];
    // With x3 the count is 3 and the command starts at token 3; otherwise the count stays -1,
    // meaning none was given, and the command starts at token 2.
    if (times.size() > 1 && times[0] == L'x' && NHelper::isNumberQuiet(std::wstring_view(times).substr(1))) {
        count = clampedInt(times.substr(1));
        start = 3;
    }
    if (start >= tokens.size()) return 0;
    NovelState* state = Services::SysVars();
    // Skipping text: a counted back-and-forth loop is not played at all.
    if (state && state->m_textReadMethod == 2 && mode == 2 && count != -1) return 0;
    auto parser = Services::pNParser ? Services::getCurParser() : nullptr;
    if (!parser) return 0;

    // The command that loops is the rest of the list, handed on where it stands.
    tokens.erase(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(start));
    // The caller may pass the parser's own list; moving a vector onto itself could lose its
    // content, hence the address test.
    if (&tokens != &parser->parseTokens) parser->parseTokens = std::move(tokens);
    // The pending loop is shared state that fileTween reads while the command runs inside
    // ParseTokens, so it must be set before that call.
    Tween::setPendingLoop(mode, count);
    parser->ParseTokens(NHelper::joinTokens(parser->parseTokens), parser->parseTokens, true);
    // Without this reset, tweens of later commands would pick up the loop too.
    Tween::setPendingLoop(-1, -1);
    return 0;
}

int ExecuteLoopEnd(const TokenList& tokens) {
    for (const auto& e : Tween::getTweenEntities(tokens))
        if (e) e->tweens().clear();  // the entity stays where its last update left it
    return 0;
}

// ---- placement -------------------------------------------------------------------------------------

int ExecuteLayer(const TokenList& tokens, int oldLayer) {
    // An oldLayer of -1 means the caller does not know the list. placeTrackbar passes the bar's
    // current layer, which spares the full search.
    int count = 0;
    const Entities entities = Tween::getTweenEntitiesFull(tokens, count);
    const size_t n = static_cast<size_t>(count);
    if (tokens.size() <= n + 1 || !NHelper::isNumber(tokens[n + 1])) return 0;
    const int layer = clampedInt(tokens[n + 1]);
    NovelState* state = Services::SysVars();
    if (!state) return 0;
    EntityRegistry& reg = state->m_registry;

    for (const auto& e : entities) {
        if (!e) continue;
        e->setLayer(layer);
        // The registry entry of this very entity moves (an unnamed entity of the same list
        // stays where it is): from the list it was said to be in, else from wherever it is.
        auto from = oldLayer != -1 ? reg.entityLayers.find(oldLayer) : reg.entityLayers.end();
        auto entry = from != reg.entityLayers.end()
                         ? std::find(from->second.begin(), from->second.end(), e)
                         : EntityList::iterator();
        // The order of the two tests matters: when no list was found, entry is only a default
        // iterator and must not be compared.
        if (from == reg.entityLayers.end() || entry == from->second.end()) {
            from = filedLayer(reg, e.get());
            if (from == reg.entityLayers.end()) continue;  // not registered: only its history changes
            entry = std::find(from->second.begin(), from->second.end(), e);
        }
        // Erasing comes before appending because source and target may be the same list, where an
        // append could invalidate entry. An entity sent to the layer it is already in therefore
        // moves to the end of its list.
        from->second.erase(entry);
        reg.entityLayers[layer].push_back(e);
        reg.touch();
    }
    return 0;
}

int ExecuteParentChild(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 3) return 0;
    const std::shared_ptr<NEntity> parent = state->m_registry.getEntityWithName(tokens[1]);
    if (!parent) {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteParentChild) parent:%s does not exist%s \n", tokens[1],
                                    NHelper::scriptPlace());
        return 0;
    }
    // The name lookup skips the first token as the command word, so the children are put behind
    // one, with the parent's name left out.
    TokenList childTokens = {L"parentChild"};
    childTokens.insert(childTokens.end(), tokens.begin() + 2, tokens.end());
    int count = 0;
    const int line = mainScriptLine();
    for (const auto& child : Tween::getTweenEntitiesFull(childTokens, count)) {
        if (!child || child->isRemoved()) continue;
        // Only this child is passed over; the others named on the line still get the parent.
        if (child == parent) {
            NHelper::OutputDebugStringF(L"WARNING. (ExecuteParentChild) %s cannot be its own parent%s \n", child->getName(),
                                        NHelper::scriptPlace());
            continue;
        }
        sSprite* s = child->pushNewState(line);
        if (!s) {
            NHelper::OutputDebugStringF(L"WARNING. (ExecuteParentChild) %s has no sprite state to take a parent%s \n",
                                        child->getName(), NHelper::scriptPlace());
            continue;
        }
        // The link is kept by name in the state pushed for this line, not as a pointer to the
        // parent.
        s->setParentName(parent->getName());
    }
    return 0;
}

int ExecuteAnimation(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 3) return 0;
    // i is the place of the number after the first image: token 4, or token 5 when a count such as
    // x3 stands at token 3 and pushes the image to token 4.
    size_t i = 4;
    if (tokens.size() > 3 && tokens[3].size() > 1 && tokens[3][0] == L'x' &&
        NHelper::isNumberQuiet(std::wstring_view(tokens[3]).substr(1)))
        i = 5;
    if (tokens.size() < i + 1) return 0;
    if (!NHelper::isNumber(tokens[2]) || !NHelper::isNumber(tokens[i])) return 0;

    const TokenList frames(tokens.begin() + 2, tokens.end());
    // The frames' images are opened ahead of their first showing.
    for (size_t k = 1; k < frames.size(); ++k) {
        const std::wstring& t = frames[k];
        // frames starts at token 2, so k == 1 is token 3, which is the count rather than an image
        // when i is 5. Plain numbers between the images are passed over as well.
        if ((k == 1 && i == 5) || NHelper::isNumberQuiet(t)) continue;
        NHelper::concurrentStreamLoader::instance().preload(NStream::normalisePath(gameFolder + L"Images/" + t));
    }
    // The map is changed as a local copy and then set back whole; an animation of the same name is
    // replaced.
    AnimationMap map = state->m_animations.get();
    map[tokens[1]] = frames;
    state->m_animations.set(std::move(map), false);
    return 0;
}

int ExecuteCameraReset(const TokenList&) {
    NovelState* state = Services::SysVars();
    if (!state) return 0;
    // A new camera: the old one's states and tweens go with it.
    state->m_registry.camera = std::make_shared<NCamera>();
    // Must follow the assignment, so that the new camera gets its origin centred and not the one
    // being dropped.
    centerEntityOrigin(*state->m_registry.camera);
    return 0;
}

}  // namespace orv
