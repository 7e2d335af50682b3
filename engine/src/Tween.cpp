/*
 * Advances queued property animations and supplies the start values and entity lists that tween
 * commands work with. On each step execTween measures the time since startTime, deals with the end
 * of a leg and hands the elapsed time to applyTween, which eases between the two value lists and
 * writes the result to the entity. By the time execTween returns true, the effects of finishing
 * have already run. Loop settings pass through two file-level variables, so setPendingLoop has to
 * come before applyPendingLoop. Skip mode is looked up while tweens run, so switching it on also
 * ends those already under way, except looping ones.
 */
#include "Tween.h"

#include <cmath>

#include <SFML/Graphics/Transformable.hpp>

#include "EngineClock.h"
#include "Entity.h"
#include "EntityRegistry.h"
#include "HSL.h"
#include "NParser.h"
#include "NShader.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "Transformations.h"
#include "entities/NSprite.h"

namespace orv {

namespace {

// The loop of the loop command, for the tweens its inner line files.
int g_pendingLoopMode = -1;
// applyPendingLoop reads both variables without clearing them, so several tweens on one inner line
// can share the loop. They have to be put back to -1 afterwards, or later tweens would loop too.
int g_pendingLoopCount = -1;

constexpr int kSkipReading = 2;

bool skipReading() {
    NovelState* s = Services::SysVars();
    return s && s->m_textReadMethod == kSkipReading;
}

// Without an engine state this is false, so getInitVals then reads the entity itself and not a
// queued tween.
bool editMode() {
    NovelState* s = Services::SysVars();
    return s && !s->m_gameMode;
}

// A channel value: truncated toward zero, then its low 8 bits (an overshooting curve wraps).
sf::Uint8 channelOf(double v) {
    // Infinities and NaN have no integer value, and converting them or a number outside the 32-bit
    // range is undefined, hence this test and the two limits below. After that 260.7 gives 4 and
    // -1.5 gives 255.
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    if (v > 2147483647.0) v = 2147483647.0;
    if (v < -2147483648.0) v = -2147483648.0;
    return static_cast<sf::Uint8>(static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) & 0xFFu);
}

// Holds values at the limits of int where channelOf would wrap them: 3000000000.0 gives
// 2147483647, and -1.9 gives -1.
int truncToInt(double v) {
    if (!std::isfinite(v)) return 0;
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// The number of values each list of a tween type must hold (zoom: one or two).
bool listSizeFits(TweenType type, size_t n) {
    // Types without a case pass with any size, so a caller must turn away those it cannot handle
    // before it indexes the list.
    switch (type) {
        case TweenType::COLOR: return n == 4;
        case TweenType::HSL_COLOR: return n == 3;
        case TweenType::POSITION: return n == 2;
        case TweenType::ROTATION: return n == 1;
        case TweenType::ZOOM: return n == 1 || n == 2;
        default: return true;
    }
}

// triggerLine is an index into the parser stack, not a script line, and it is checked against the
// size because the stack may have shrunk since the tween was made. Only a parser in WAIT_CMDFIN is
// set going again; one stopped for another reason keeps its state.
void releaseSyncWait(const Tween& tween, float elapsed) {
    if (!tween.sync || !Services::pNParser || tween.triggerLine < 0) return;
    auto& stack = Services::pNParser->m_parserDeque;
    if (tween.triggerLine >= static_cast<int>(stack.size())) return;
    Parser& parser = *stack[static_cast<size_t>(tween.triggerLine)];
    if (parser.getParserState() != WAIT_CMDFIN) return;
    NHelper::OutputDebugStringF(L"[AutoContScript_ifNeeded] SYNC_EXEC COMPLETE. duration:%fms \n", elapsed);
    parser.setParserState(PARSE_CONT);
}

// The end of a shader-time tween ends the effect it measured: an image transition leaves the
// destination image in place (its origin centred, as an image changed at once), and a built-in
// effect is taken off. In skip mode the tween ends at once, and so does its effect.
void completeShaderEffect(NEntity& entity) {
    const ShaderEffect* newest = entity.newestShaderEffect();
    if (!newest) return;
    // Outside skip mode the entity's own shader fraction decides: below 1 the effect stays on,
    // even though this tween has finished.
    if (!skipReading() && entity.getShaderFraction() < 1.0f) return;
    // A copy keeps the name and variables usable whatever the calls below do to the entity's
    // effects.
    const ShaderEffect effect = *newest;
    if ((effect.shaderName == kImageTransitionShader || effect.shaderName == kImageTransitionMaskShader) &&
        !effect.vars.empty()) {
        // The first shader variable names the destination image. The origin is centred again only
        // when setImage succeeds, since the old origin may not suit the size of the new image.
        if (sSprite* s = entity.getCurActiveEntity(); s && s->setImage(effect.vars[0])) entity.centerOrigins();
    }
    // An effect whose shader is not built in stays on the entity after its tween.
    if (NShader::isBuiltInShader(effect.shaderName)) entity.clearShaderEffect();
}

bool endsWithListSeparator(const std::wstring& token) {
    return !token.empty() && (token.back() == L',' || token.back() == L'\u3001');
}

// The NType whose type word is word, 0 when word is none.
NType typeOfWord(const NovelState& state, const std::wstring& word) {
    if (word.empty()) return 0;
    for (const auto& [type, w] : state.m_typeWords)
        if (!w.empty() && w == word) return type;
    return 0;
}

// Entity lists: the walk shared by getTweenEntities and getTweenEntitiesFull. count is the
// number of name tokens; unmatched receives each name that matched nothing.
std::vector<std::shared_ptr<NEntity>> resolveEntityList(const TokenList& tokens, int& count,
                                                        std::vector<std::wstring>* unmatched) {
    // Matches are kept in token order and duplicates are not removed, so an entity matched by two
    // tokens appears twice.
    std::vector<std::shared_ptr<NEntity>> out;
    count = 0;
    if (tokens.size() < 2) return out;
    NovelState* state = Services::SysVars();
    for (size_t i = 1; i < tokens.size(); ++i) {
        // Counted even when the name matches nothing, because the caller finds its values by this
        // number. The tokens "rotate", "a,", "b" and "90" give 2: "b" has no separator and ends
        // the walk, so the values start at token 3.
        ++count;
        std::wstring name = tokens[i];
        const bool more = endsWithListSeparator(name);
        if (more) name.pop_back();
        if (state) {
            // Type words come before name patterns, so an entity whose plain name equals a type
            // word is not looked up by that name. A type without entities adds nothing to the
            // list, not even a null entry.
            if (const NType type = typeOfWord(*state, name)) {
                auto all = state->m_registry.getEntitiesWithNType(type);
                out.insert(out.end(), all.begin(), all.end());
            } else {
                // An empty name, left when a token is only a separator, skips the search and is
                // treated as unmatched.
                auto matches = name.empty() ? std::vector<std::shared_ptr<NEntity>>()
                                            : state->m_registry.getEntitiesWithRegexName(name, false);
                if (matches.empty()) {
                    // The null entry keeps an unknown name visible in the result, so callers must
                    // check entries before using them.
                    out.push_back(nullptr);
                    if (unmatched) unmatched->push_back(name);
                } else {
                    out.insert(out.end(), matches.begin(), matches.end());
                }
            }
        }
        if (!more) break;
    }
    return out;
}

}  // namespace

// ---- the record -----------------------------------------------------------------------------------

Tween::Tween(TweenType type, TweenMethod method, std::chrono::steady_clock::time_point start, double durationMs,
             bool synchronised, bool removeAtZero)
    : tweenType(type),
      tweenMethod(storedTweenMethod(method)),
      sync(synchronised),
      startTime(start),
      duration(durationMs),
      removeAtZeroAlpha(removeAtZero) {
    // With no parser on the stack triggerLine stays -1, which releaseSyncWait takes as nobody to
    // release.
    if (Services::pNParser && !Services::pNParser->m_parserDeque.empty())
        triggerLine = Services::pNParser->m_parserDeque.back()->getIdx();
}

void Tween::setInitVals(std::vector<float> values, bool alsoSaved) {
    // The saved copy has to be taken first, because the move below leaves values without its
    // contents.
    if (alsoSaved) savedInitVals = values;
    initVals = std::move(values);
}

const std::vector<float>& Tween::selectInitVals(bool preferSaved) const {
    return preferSaved && !savedInitVals.empty() ? savedInitVals : initVals;
}

void Tween::setPendingLoop(int mode, int count) {
    g_pendingLoopMode = mode;
    g_pendingLoopCount = count;
}
int Tween::pendingLoopMode() { return g_pendingLoopMode; }
int Tween::pendingLoopCount() { return g_pendingLoopCount; }

void Tween::applyPendingLoop() {
    // The mode must be in place before setLoopCount, which reads it both to see whether the tween
    // loops and to work out the number of legs.
    loopMode = g_pendingLoopMode;
    setLoopCount(g_pendingLoopCount);
    if (Services::pNParser && !Services::pNParser->m_parserDeque.empty())
        name = NHelper::joinTokens(Services::pNParser->m_parserDeque.back()->parseTokens);
}

// A count of 3 gives 3 legs in restart mode and 6 in ping-pong mode. Calling this also starts the
// count of finished legs afresh.
void Tween::setLoopCount(int count) {
    // Each loop of a ping-pong is two legs; a count too large for that is held at the largest limit.
    loopLimit = (count <= 0 || !isLooping())
                    ? -1
                    : static_cast<int>(std::min<long long>(static_cast<long long>(count) * loopMode, INT_MAX));
    loopCounter = 0;
}

bool Tween::hasValidLists() const {
    // applyTween writes nothing for a shader-time tween, so its lists are not needed.
    if (tweenType == TweenType::SHADER_TIME) return true;
    // Equal sizes matter because applyTween reads both lists with the same index; a zoom with one
    // initial and two destination values is refused.
    return listSizeFits(tweenType, initVals.size()) && initVals.size() == destVals.size();
}

// ---- running ----------------------------------------------------------------------------------------

bool Tween::execTween(NEntity* entity, Tween& tween, int key) {
    // A tween without an entity is reported as finished, but no wait is released and no other
    // effect of finishing runs.
    if (!entity) return true;
    float elapsed = engineMsSince(tween.startTime);
    if (tween.duration < 0) return false;  // inert: stays queued

    bool finished = false;
    if (!tween.hasValidLists()) {
        // The commands always build complete lists; a broken tween is dropped, not applied.
        NHelper::OutputDebugStringF(L"\nERROR. [Tween::execTween] TweenType:%i with %i initial and %i destination "
                                    L"values dropped. name:%s \n",
                                    static_cast<int>(tween.tweenType), static_cast<int>(tween.initVals.size()),
                                    static_cast<int>(tween.destVals.size()), entity->getName());
        // Going through the finishing steps below lets a synchronised script carry on instead of
        // waiting for a tween that cannot be applied.
        finished = true;
    } else {
        if (elapsed >= tween.duration) {
            NHelper::OutputDebugStringF(L"[Tween::execTween] fin. name:%s, wanted-duration:%fms, real-duration:%fms, "
                                        L"tween-triggerLine:%i \n",
                                        entity->getName(), tween.duration, elapsed, key);
            // A leg of no length ends the tween at once whatever its loop mode, since a restarted
            // one would be over again on every step.
            if (tween.duration == 0) {
                finished = true;
            } else {
                // With a limit of 2 the counter reaches 1 after the first leg and the tween goes
                // on; after the second it reaches 2 and the tween finishes. An endless tween, with
                // limit -1, is not counted.
                if (tween.loopLimit >= 0) {
                    ++tween.loopCounter;
                    if (tween.loopCounter >= tween.loopLimit) finished = true;
                }
                // A looping tween that has just reached its limit still restarts or turns, so it
                // ends on the values at the start of a leg.
                switch (tween.loopMode) {
                    case 1:
                        // The new leg starts now, not where the old one should have ended, so time
                        // past the end is dropped and one call ends at most one leg, however late
                        // it comes.
                        tween.startTime = engineNow();
                        elapsed = 0;
                        break;
                    case 2:
                        // Swapping the lists lets the way back run from initVals to destVals like
                        // any other leg. savedInitVals is left alone and still holds the first
                        // start.
                        std::swap(tween.initVals, tween.destVals);
                        tween.startTime = engineNow();
                        elapsed = 0;
                        break;
                    default:  // no loop (and any mode that is not one)
                        finished = true;
                        break;
                }
            }
        }
        // The last step is applied as well, before the wait is released and the entity removed, so
        // the script goes on with the final value already set.
        applyTween(entity, tween, elapsed);
        // In skip mode applyTween has just used the full duration, so nothing is left to run. A
        // looping tween stays queued, because it has no end of its own to jump to.
        if (!tween.isLooping() && skipReading()) finished = true;
    }

    if (finished) {
        releaseSyncWait(tween, elapsed);
        if (tween.tweenType == TweenType::SHADER_TIME) completeShaderEffect(*entity);
        // The size test keeps shorter lists, such as the empty one of a shader-time tween, from
        // being read past their end.
        if (tween.removeAtZeroAlpha && tween.destVals.size() >= 4 && tween.destVals[3] == 0) entity->setRemoved(true);
    }
    return finished;
}

void Tween::applyTween(NEntity* entity, Tween& tween, float tMs) {
    if (!entity) return;
    const double t = skipReading() ? tween.duration : static_cast<double>(tMs);
    auto value = [&](size_t i) -> double {
        const double b = tween.initVals[i];
        const double e = tween.destVals[i];
        // There is no time to ease over here. A ping-pong round ends where it began, so a fade
        // from 255 to 0 gives 255 in that mode and 0 in the others.
        if (tween.duration == 0) return tween.loopMode == 2 ? b : e;
        return easeClamped(tween.tweenMethod, t, b, e - b, tween.duration);
    };
    // The cases below index the lists without checking, so this guards direct callers too, not
    // just execTween.
    if (!tween.hasValidLists()) return;

    switch (tween.tweenType) {
        case TweenType::POSITION: {
            sf::Transformable* tr = getEntityTransformable(entity);
            if (!tr) return;
            const sf::Vector2f before = tr->getPosition();
            sf::Vector2f pos = before;
            // An axis that does not move keeps whatever else set it meanwhile.
            if (tween.initVals[0] != tween.destVals[0]) pos.x = static_cast<float>(value(0));
            if (tween.initVals[1] != tween.destVals[1]) pos.y = static_cast<float>(value(1));
            tr->setPosition(pos);
            // Letters are moved by the step just made, not to an absolute place: going from (10,
            // 20) to (15, 20) passes (5, 0).
            if (entity->getNType() == ntype::TEXTBOX && pos != before) entity->moveLetters(pos - before);
            return;
        }
        case TweenType::COLOR: {
            sf::Color c = entity->getColor();
            sf::Uint8* channels[4] = {&c.r, &c.g, &c.b, &c.a};
            // An initial value of -2 leaves its channel as the entity has it now, so initial
            // values of -2, -2, -2 and 255 animate the alpha alone.
            for (size_t i = 0; i < 4; ++i)
                if (tween.initVals[i] != -2.0f) *channels[i] = channelOf(value(i));
            entity->setColor(c);
            // The alpha written in this step must be 0 as well as the destination alpha, so the
            // text stays up while it is still fading.
            if (entity->getNType() == ntype::TEXTBOX && tween.removeAtZeroAlpha && tween.destVals[3] == 0 && c.a == 0)
                entity->clearText();
            return;
        }
        case TweenType::HSL_COLOR: {
            // These values are cut to whole numbers but not wrapped as colour channels are, so an
            // overshooting curve reaches HSL with its overshoot.
            const HSL hsl(truncToInt(value(0)), truncToInt(value(1)), truncToInt(value(2)));
            entity->setColor(hsl.toColor());
            return;
        }
        case TweenType::ROTATION: {
            if (sf::Transformable* tr = getEntityTransformable(entity)) tr->setRotation(static_cast<float>(value(0)));
            return;
        }
        case TweenType::ZOOM: {
            sf::Transformable* tr = getEntityTransformable(entity);
            if (!tr) return;
            // Zoom values are percentages: 150 becomes a scale of 1.5, and a single value serves
            // both axes.
            const float x = static_cast<float>(value(0) / 100.0);
            const float y = tween.initVals.size() > 1 ? static_cast<float>(value(1) / 100.0) : x;
            tr->setScale(x, y);
            return;
        }
        case TweenType::SHADER_TIME:
            return;
        default:
            NHelper::OutputDebugStringF(L"[Tween::applyTween] WARNING. TweenType:%i is not handled \n",
                                        static_cast<int>(tween.tweenType));
            return;
    }
}

// ---- entity lists -------------------------------------------------------------------------------------

std::vector<std::shared_ptr<NEntity>> Tween::getTweenEntities(const TokenList& tokens) {
    int count = 0;
    return resolveEntityList(tokens, count, nullptr);
}

std::vector<std::shared_ptr<NEntity>> Tween::getTweenEntitiesFull(const TokenList& tokens, int& count) {
    std::vector<std::wstring> unmatched;
    auto list = resolveEntityList(tokens, count, &unmatched);
    for (const std::wstring& name : unmatched)
        NHelper::OutputDebugStringF(L"\nWARNING. [Tween::getTweenEntitiesFull] entity:%s does not exist%s \n", name,
                                    NHelper::scriptPlace());
    // Unknown names leave null entries, so with an engine state the list is empty only if every
    // name was a type word without entities. The warning below then speaks of the first one only.
    if (!list.empty() || tokens.size() < 2) return list;

    std::wstring first = tokens[1];
    if (endsWithListSeparator(first)) first.pop_back();
    NovelState* state = Services::SysVars();
    const NType type = state ? typeOfWord(*state, first) : 0;
    // The type word for ALL may find nothing without a warning.
    if (type == ntype::ALL) return list;
    if (type != 0)
        NHelper::OutputDebugStringF(L"\nWARNING. [Tween::getTweenEntitiesFull] no entities of type:%s exist%s \n", first,
                                    NHelper::scriptPlace());
    else
        NHelper::OutputDebugStringF(L"\nWARNING. [Tween::getTweenEntitiesFull] entity:%s does not exist%s \n", first,
                                    NHelper::scriptPlace());
    return list;
}

int countFoundEntities(const std::vector<std::shared_ptr<NEntity>>& entities) {
    int n = 0;
    for (const auto& e : entities) n += e != nullptr;
    return n;
}

// ---- initial and direct values ----------------------------------------------------------------------------

std::vector<float> getInitVals(NEntity* entity, TweenType type) {
    if (!entity) {
        NHelper::OutputDebugStringF(L"\nERROR. (CmdHandlerTween:getInitVals) SHOULD NOT HAVE BEEN REACHED! \n\n");
        return {};
    }
    const bool edit = editMode();
    for (auto& [key, queued] : entity->tweens().entries()) {
        if (queued.tweenType != type) continue;
        // The last destination value of a colour tween is its alpha. At a duration of -1 execTween
        // returns before it applies or finishes the tween, so the old fade-out can no longer
        // change the entity or remove it under the new tween.
        if (type == TweenType::COLOR && !queued.destVals.empty() && queued.destVals.back() == 0) {
            queued.duration = -1;  // a running fade-out gives way to the new colour tween
            continue;
        }
        // The saved values are preferred because a ping-pong tween may have swapped its lists by
        // now. In play the walk goes on only to stop further fade-outs, and the values come from
        // the entity below.
        if (edit) return queued.selectInitVals(true);
    }
    switch (type) {
        case TweenType::COLOR: {
            const sf::Color c = entity->getColor();
            return {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), static_cast<float>(c.a)};
        }
        case TweenType::HSL_COLOR: {
            const HSL hsl = HSL::fromColor(entity->getColor());
            return {static_cast<float>(hsl.m_H), static_cast<float>(hsl.m_S), static_cast<float>(hsl.m_L)};
        }
        case TweenType::POSITION:
        case TweenType::ROTATION:
        case TweenType::ZOOM: {
            sf::Transformable* tr = getEntityTransformable(entity);
            if (!tr) {
                NHelper::OutputDebugStringF(L"WARNING. (getInitVals) '%s' has no transform to tween%s \n",
                                            entity->getName(), NHelper::scriptPlace());
                // An empty list does not pass hasValidLists for these types, so a tween built on
                // it would be dropped when run.
                return {};
            }
            if (type == TweenType::POSITION) return {tr->getPosition().x, tr->getPosition().y};
            if (type == TweenType::ROTATION) return {tr->getRotation()};
            // Scale is given as a percentage, the unit applyTween expects: 1.5 becomes 150. With
            // both axes in the initial list, the destination needs two values as well.
            return {tr->getScale().x * 100.0f, tr->getScale().y * 100.0f};
        }
        default:
            NHelper::OutputDebugStringF(L"\nERROR. (CmdHandlerTween:getInitVals) SHOULD NOT HAVE BEEN REACHED! \n\n");
            return {};
    }
}

void setEntityValues(NEntity* entity, TweenType type, const std::vector<float>& values) {
    if (!entity) return;
    if (!listSizeFits(type, values.size())) {
        NHelper::OutputDebugStringF(L"\nERROR. (setEntityValues) TweenType:%i given %i values. name:%s \n",
                                    static_cast<int>(type), static_cast<int>(values.size()), entity->getName());
        return;
    }
    // Here -2 does not stand for an untouched channel as it does in applyTween; it would wrap to
    // 254, so the caller has to pass real values for all four.
    if (type == TweenType::COLOR) {
        entity->setColor(
            sf::Color(channelOf(values[0]), channelOf(values[1]), channelOf(values[2]), channelOf(values[3])));
        return;
    }
    // Three HSL values pass the size check above but cannot be set directly, so they are turned
    // away here.
    if (type != TweenType::POSITION && type != TweenType::ROTATION && type != TweenType::ZOOM) {
        NHelper::OutputDebugStringF(L"\nERROR. SHOULD NOT HAVE BEEN REACHED! \n\n");
        return;
    }
    sf::Transformable* tr = getEntityTransformable(entity);
    if (!tr) {
        NHelper::OutputDebugStringF(L"WARNING. (setEntityValues) '%s' has no transform to set%s \n", entity->getName(),
                                    NHelper::scriptPlace());
        return;
    }
    if (type == TweenType::POSITION)
        tr->setPosition(values[0], values[1]);
    else if (type == TweenType::ROTATION)
        tr->setRotation(values[0]);
    else
        tr->setScale(values[0] / 100.0f, (values.size() > 1 ? values[1] : values[0]) / 100.0f);
}

}  // namespace orv
