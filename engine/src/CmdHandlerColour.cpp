// Colour tween commands: fadein, fadeout, alpha, rgb and hsl. For music, sound effects and
// voices the alpha channel is the volume, so the same commands fade sound.
#include <algorithm>
#include <cmath>
#include <cwctype>

#include "CmdHandlerTween.h"
#include "CmdHandlers.h"
#include "Entity.h"
#include "EntityControls.h"
#include "EntityRegistry.h"
#include "HSL.h"
#include "NShader.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Services.h"
#include "entities/NBacklog.h"

namespace orv {

using namespace tweencmd;

namespace {

constexpr float KEEP = -2.0f;     // the channel is left alone
constexpr float CURRENT = -1.0f;  // the channel's current value

bool isSoundKind(NType t) { return t == ntype::BGM || t == ntype::SFX || t == ntype::VOICE || t == ntype::BGVOICE; }

// The entity list of alpha, rgb and hsl: music, sound effects, voices and the camera have no
// colour of their own to change.
Entities colourEntities(const TokenList& tokens, int& count) {
    Entities out;
    for (auto& e : Tween::getTweenEntitiesFull(tokens, count)) {
        if (!e) continue;
        const NType t = e->getNType();
        if (t == ntype::BGM || t == ntype::SFX || t == ntype::VOICE || t == ntype::CAMERA) continue;
        out.push_back(std::move(e));
    }
    return out;
}

// The alpha mask of a fade: the token at index, unless the line has none there or that token
// is the line's trailing easing token (or its trailing "here").
const std::wstring* maskToken(const TokenList& tokens, size_t index) {
    if (index >= tokens.size()) return nullptr;
    const std::wstring& t = tokens[index];
    if (index + 1 == tokens.size() && (isEasingToken(t) || t == L"here")) return nullptr;
    return &t;
}

// The fade's alpha mask as a shader effect on each listed entity (in the editor it lasts 1 ms,
// as every shader effect there).
void applyMask(const Entities& entities, const std::wstring& shader, double durationMs, const std::wstring& mask,
               bool skipRemoving) {
    Entities masked;
    for (const auto& e : entities) {
        if (!e || e->getName().empty()) continue;
        if (skipRemoving && e->isRemovedOrRemoving()) continue;
        masked.push_back(e);
    }
    if (masked.empty()) return;
    startShaderEffect(masked, shader, gameMode() ? durationMs : 1, {mask}, false);
}

bool isBacklogWord(const TokenList& tokens) {
    return tokens.size() > 1 && isWord(tokens[1], WordKeys::Types_backlog);
}

}  // namespace

int ExecuteColourTween(const TokenList& tokens, bool relative, const Entities& entities, const float (&initIn)[4],
                       const float (&destIn)[4], double durationMs, bool sync, bool removeAtZeroAlpha) {
    const TweenMethod easing = easingOfLine(tokens);
    const int line = mainScriptLine();
    int filed = 0;
    for (const auto& e : entities) {
        if (!e || e->isRemovedOrRemoving()) continue;
        e->execTweens(line);
        e->pushNewState(line);
        const std::vector<float> current = getInitVals(e.get(), TweenType::COLOR);
        if (current.size() != 4) continue;
        std::vector<float> init(initIn, initIn + 4), dest(destIn, destIn + 4);
        for (size_t i = 0; i < 4; ++i) {
            if (init[i] == CURRENT) init[i] = current[i];
            if (dest[i] == CURRENT) dest[i] = current[i];
        }
        if (isSoundKind(e->getNType())) {
            // A sound's alpha is its volume: full is 100.
            if (dest[3] == 255.0f) dest[3] = 100.0f;
            if (init[3] == 255.0f) init[3] = current[3];
        }
        for (size_t i = 0; i < 4; ++i) {
            if (relative && init[i] != dest[i]) dest[i] = init[i] + dest[i];
            // A channel holds 0 to 255; a value beyond would wrap round to another colour.
            if (init[i] != KEEP) init[i] = std::clamp(init[i], 0.0f, 255.0f);
            if (dest[i] != KEEP) dest[i] = std::clamp(dest[i], 0.0f, 255.0f);
        }
        fileTween(*e, TweenType::COLOR, easing, durationMs, sync, removeAtZeroAlpha, std::move(init), std::move(dest));
        ++filed;
        if (durationMs != 0) e->execTweens(line);
    }
    return filed;
}

namespace tweencmd {

int fadeOutEntities(const TokenList& tokens, const Entities& entities, double durationMs, size_t maskIndex, bool sync) {
    if (durationMs == 0) {
        // At once: a fade still running is stopped first, so the entity goes now.
        for (const auto& e : entities) {
            if (!e) continue;
            e->tweens().clear();
            e->clearShaderEffect();
        }
    }
    const int filed = ExecuteColourTween(tokens, false, entities, {KEEP, KEEP, KEEP, CURRENT}, {KEEP, KEEP, KEEP, 0},
                                         durationMs, sync, true);
    if (const std::wstring* mask = maskToken(tokens, maskIndex))
        applyMask(entities, kFadeOutShader, durationMs, *mask, false);
    return tweenResult(sync, filed, durationMs);
}

int fadeInEntities(const TokenList& tokens, const Entities& entities, double durationMs, size_t maskIndex, bool sync) {
    const int filed = ExecuteColourTween(tokens, false, entities, {KEEP, KEEP, KEEP, 1}, {KEEP, KEEP, KEEP, 255},
                                         durationMs, sync, false);
    if (const std::wstring* mask = maskToken(tokens, maskIndex))
        applyMask(entities, kFadeInShader, durationMs, *mask, true);
    return tweenResult(sync, filed, durationMs);
}

}  // namespace tweencmd

int ExecuteFadein(const TokenList& tokens, bool sync) {
    if (isBacklogWord(tokens)) {
        NHelper::OutputDebugStringF(L"display backlog \n");
        NovelState* state = Services::SysVars();
        // A hidden backlog opens on its last rows; a shown one moves up a row.
        if (state)
            if (auto* backlog = controlOf<BacklogControl>(state->m_registry.backlog.get()))
                backlog->scroll("up", false);
        return -1;
    }
    int count = 0;
    const Entities entities = Tween::getTweenEntitiesFull(tokens, count);
    const size_t n = static_cast<size_t>(count);
    const Duration duration = readDuration(tokens, n + 1, gameMode());
    if (duration.malformed) return -1;
    return fadeInEntities(tokens, entities, duration.ms, n + 2, sync);
}

int ExecuteFadeout(const TokenList& tokens, bool sync) {
    if (isBacklogWord(tokens)) {
        NHelper::OutputDebugStringF(L"dismiss backlog \n");
        // Hidden at every line.
        if (NovelState* state = Services::SysVars()) state->m_backlogShown = LineStateHistory<bool>(false);
        return -1;
    }
    int count = 0;
    const Entities entities = Tween::getTweenEntitiesFull(tokens, count);
    const size_t n = static_cast<size_t>(count);
    const bool here = tokens.size() > 1 && tokens.back() == L"here";
    const Duration duration = readDuration(tokens, n + 1, gameMode(), true, L"here");
    if (duration.malformed) return -1;
    return fadeOutEntities(tokens, entities, duration.ms, here ? n + 3 : n + 2, sync);
}

int ExecuteAlpha(const TokenList& tokens, bool sync) {
    int count = 0;
    const Entities entities = colourEntities(tokens, count);
    const size_t n = static_cast<size_t>(count);
    if (tokens.size() <= n + 1 || !NHelper::isNumber(tokens[n + 1])) return -1;
    const Duration duration = readDuration(tokens, n + 2, gameMode());
    if (duration.malformed) return -1;
    const float alpha = static_cast<float>(std::clamp(clampedInt(tokens[n + 1]), -255, 255));
    const int filed = ExecuteColourTween(tokens, isRelativeForm(tokens), entities, {KEEP, KEEP, KEEP, CURRENT},
                                         {KEEP, KEEP, KEEP, alpha}, duration.ms, sync, false);
    return tweenResult(sync, filed, duration.ms);
}

int ExecuteRGB(const TokenList& tokens, bool sync) {
    int count = 0;
    const Entities entities = colourEntities(tokens, count);
    const size_t n = static_cast<size_t>(count);
    if (tokens.size() < n + 2) return -1;
    const std::wstring& first = tokens[n + 1];
    const bool three = !(first.size() > 0 && first[0] == L'#') && tokens.size() >= n + 4;
    NHelper::RGB colour;
    if (three) {
        const TokenList parts(tokens.begin() + static_cast<std::ptrdiff_t>(n + 1),
                              tokens.begin() + static_cast<std::ptrdiff_t>(n + 4));
        if (!NHelper::isNumber(parts)) return -1;
        colour = {std::clamp(clampedInt(parts[0]), 0, 255), std::clamp(clampedInt(parts[1]), 0, 255),
                  std::clamp(clampedInt(parts[2]), 0, 255)};
    } else {
        // One colour token: "#" and six hexadecimal digits.
        const bool hex = first.size() == 7 && first[0] == L'#' &&
                         std::all_of(first.begin() + 1, first.end(), [](wchar_t c) { return std::iswxdigit(c); });
        if (!hex) {
            NHelper::OutputDebugStringF(L"WARNING. (ExecuteRGB) not a colour:'%s'%s \n", first, NHelper::scriptPlace());
            return -1;
        }
        colour = NHelper::parseColour({first, L"", L""});
    }
    const Duration duration = readDuration(tokens, three ? n + 4 : n + 2, gameMode());
    if (duration.malformed) return -1;
    const int filed = ExecuteColourTween(
        tokens, isRelativeForm(tokens), entities, {CURRENT, CURRENT, CURRENT, KEEP},
        {static_cast<float>(colour.r), static_cast<float>(colour.g), static_cast<float>(colour.b), KEEP}, duration.ms,
        sync, false);
    return tweenResult(sync, filed, duration.ms);
}

int ExecuteHSL(const TokenList& tokens, bool sync) {
    int count = 0;
    const Entities entities = colourEntities(tokens, count);
    const size_t n = static_cast<size_t>(count);
    if (tokens.size() < n + 4) return -1;
    // Every value token is a number: hsl takes no easing token.
    if (!NHelper::isNumber(TokenList(tokens.begin() + static_cast<std::ptrdiff_t>(n + 1), tokens.end()))) return -1;
    const HSL hsl(clampedInt(tokens[n + 1]), clampedInt(tokens[n + 2]), clampedInt(tokens[n + 3]));
    const Duration duration = readDuration(tokens, n + 4, gameMode());
    const bool relative = isRelativeForm(tokens);
    const int line = mainScriptLine();
    int filed = 0;
    for (const auto& e : entities) {
        if (!e || e->isRemoved()) continue;  // a fade still running does not exclude it
        e->pushNewState(line);
        std::vector<float> init = getInitVals(e.get(), TweenType::HSL_COLOR);
        if (init.size() != 3) continue;
        std::vector<float> dest = {static_cast<float>(hsl.m_H), static_cast<float>(hsl.m_S),
                                   static_cast<float>(hsl.m_L)};
        if (relative)
            for (size_t i = 0; i < 3; ++i) dest[i] += init[i];
        fileTween(*e, TweenType::HSL_COLOR, TweenMethod::NOT_GIVEN, duration.ms, sync, false, std::move(init),
                  std::move(dest));
        ++filed;
    }
    return tweenResult(sync, filed, duration.ms);
}

}  // namespace orv
