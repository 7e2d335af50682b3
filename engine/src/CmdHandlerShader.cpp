// Shader, blend and flip commands: shaderEffect (a fragment shader with variables and a running
// time on entities), image (a new image at once, cross-faded or wiped through a mask),
// screenIn and screenOut (the whole scene faded, optionally through a mask image), blendMode
// and inverse (mirrored sprites).
#include <algorithm>
#include <array>
#include <climits>

#include <SFML/Graphics/BlendMode.hpp>
#include <SFML/Graphics/Shader.hpp>

#include "CmdHandlerTween.h"
#include "CmdHandlers.h"
#include "Entity.h"
#include "EntityRegistry.h"
#include "NShader.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "ResourcePool.h"
#include "Services.h"
#include "entities/NSprite.h"

namespace orv {

using namespace tweencmd;

namespace {

// Script lines become shader effects, sprite states and tweens on the entities they name. Most
// commands get those entities and a token count from Tween::getTweenEntitiesFull and read their
// own arguments after that count; the screen fades take every entity from the registry. A timed
// effect is set on the entity and paired with a SHADER_TIME tween of the same start and length,
// while lasting sprite changes go into a state from pushNewState. Skip mode, tested here, makes
// image changes immediate and drops the mask of a screen fade.
bool skipMode() {
    NovelState* s = Services::SysVars();
    return s && s->m_textReadMethod == 2;
}

// Asks the texture pool for the image and keeps only the answer, so a mask can be refused before a
// transition depends on it. Without a pool the answer is false.
bool imageLoads(const std::wstring& name) {
    std::shared_ptr<Texture> tex;
    return Services::pTexturePool && Services::pTexturePool->getNewResource(tex, L"Images/" + name, false);
}

// ---- blend words ----

struct BlendPreset {
    const wchar_t* word;
    std::array<int, 6> values;
};
// The numbers are positions in kFactorWords and kEquationWords: source factor, destination factor
// and equation for colour, then the same three for alpha. BlendAlpha's 6, 7, 0 reads SrcAlpha,
// OneMinusSrcAlpha, Add. The first entry is also the default of ExecuteBlendMode, so it must stay
// first.
constexpr BlendPreset kBlendPresets[] = {
    {L"BlendAlpha", {6, 7, 0, 1, 7, 0}},
    {L"BlendAdd", {6, 1, 0, 1, 1, 0}},
    {L"BlendMultiply", {4, 0, 0, 4, 0, 0}},
    {L"BlendNone", {1, 0, 0, 1, 0, 0}},
};

// The order must match sf::BlendMode::Factor, because ExecuteBlendMode casts the position straight
// to that enum. The equation words below follow sf::BlendMode::Equation in the same way.
constexpr const wchar_t* kFactorWords[] = {L"Zero",     L"One",      L"SrcColor",         L"OneMinusSrcColor",
                                           L"DstColor", L"OneMinusDstColor", L"SrcAlpha", L"OneMinusSrcAlpha",
                                           L"DstAlpha", L"OneMinusDstAlpha"};
constexpr const wchar_t* kEquationWords[] = {L"Add", L"Subtract", L"ReverseSubtract"};

// Returns the position of the word, matched with its exact case: "DstColor" among the factors
// gives 4. An unknown word is logged and gives 0, which is Zero for a factor and Add for an
// equation. The table's length is deduced, so words can be added without changing this function.
template <size_t N>
int wordIndex(const std::wstring& token, const wchar_t* const (&words)[N], const wchar_t* what) {
    for (size_t i = 0; i < N; ++i)
        if (token == words[i]) return static_cast<int>(i);
    NHelper::OutputDebugStringF(L"WARNING. [ExecuteBlendMode] unknown blend %s:'%s' counts as 0%s \n", what, token,
                                NHelper::scriptPlace());
    return 0;
}

}  // namespace

int getBlendFactorFromToken(const std::wstring& token) { return wordIndex(token, kFactorWords, L"factor"); }
int getBlendEquationFromToken(const std::wstring& token) { return wordIndex(token, kEquationWords, L"equation"); }

// ---- shader effects ----

namespace tweencmd {

// Loads the shader even when m_shaders already has it, so each line that names a shader loads it
// anew.
void loadShaderForLine(const std::wstring& shader) {
    if (Services::m_shaders.count(shader)) NHelper::OutputDebugStringF(L"[ExecuteShaderEffect] reloading shader:%s \n", shader);
    NShader::loadShader(shader);
}

// Loads the shader once for the whole line, then sets the effect on each entity that is not null.
// Returns the number of tweens filed, which the caller passes to tweenResult.
int startShaderEffect(const Entities& entities, const std::wstring& shader, double durationMs,
                      const std::vector<std::wstring>& vars, bool sync) {
    loadShaderForLine(shader);
    int filed = 0;
    for (const auto& e : entities) {
        if (!e) continue;
        // The effect's time and its tween's are one: the tween ends the effect when it is over.
        const EngineTime start = engineNow();
        e->setShaderEffect(ShaderEffect{shader, vars}, static_cast<float>(durationMs), start);
        fileTween(*e, TweenType::SHADER_TIME, TweenMethod::LINEAR, durationMs, sync, false, {}, {}, start);
        ++filed;
    }
    return filed;
}

}  // namespace tweencmd

int ExecuteShaderEffect(const TokenList& tokens, bool sync) {
    if (!sf::Shader::isAvailable()) {
        NHelper::OutputDebugStringF(L"ERROR. [ExecuteShaderEffect] shaders cannot be used on this system \n");
        return -1;
    }
    int count = 0;
    const Entities entities = Tween::getTweenEntitiesFull(tokens, count);
    const size_t n = static_cast<size_t>(count);
    // The entity names take the n tokens after the command word. With one entity, the shader is
    // tokens[2], the duration tokens[3] and the shader's variables start at tokens[4].
    if (tokens.size() < n + 2 || tokens[n + 1].empty()) return -1;
    const std::wstring& shader = tokens[n + 1];
    // The word "none" takes the effect off by setting an empty one; no shader is loaded and no
    // tween is filed.
    if (shader == L"none") {
        for (const auto& e : entities)
            if (e) e->setShaderEffect(ShaderEffect{}, 0);
        return -1;
    }
    // Whole milliseconds, a negative duration as 0. The editor shows a line as it stands: an
    // effect there is over at once.
    double ms = 1;
    if (tokens.size() > n + 2) {
        // Outside game mode the duration is still checked, but its value is not used and ms stays
        // at 1.
        if (!NHelper::isNumber(tokens[n + 2])) return -1;
        if (gameMode()) ms = std::max(0, clampedInt(tokens[n + 2]));
    }
    std::vector<std::wstring> vars;
    if (tokens.size() > n + 3) vars.assign(tokens.begin() + static_cast<std::ptrdiff_t>(n + 3), tokens.end());
    const int filed = startShaderEffect(entities, shader, ms, vars, sync);
    return tweenResult(sync, filed, ms);
}

// ---- image ----

int ExecuteImage(const TokenList& tokens, bool sync) {
    int count = 0;
    const Entities entities = Tween::getTweenEntitiesFull(tokens, count);
    const size_t n = static_cast<size_t>(count);
    if (tokens.size() < n + 2) return -1;
    const std::wstring& image = tokens[n + 1];
    // No duration: the image changes at once (and no tween is filed). In skip mode it does so too.
    bool timed = false;
    double ms = 0;
    if (tokens.size() > n + 2) {
        // A malformed duration ends the command before any entity is touched.
        const Duration d = readDuration(tokens, n + 2, tweenDisplay(), false);
        if (d.malformed) return -1;
        timed = tweenDisplay() && !skipMode();
        ms = d.ms;
    }
    const std::wstring* mask = tokens.size() > n + 3 ? &tokens[n + 3] : nullptr;
    // Read once, so that every state pushed by this command carries the same script line.
    const int line = mainScriptLine();
    bool maskChecked = false;
    bool shaderLoaded = false;
    int filed = 0;
    for (const auto& e : entities) {
        if (!e || e->isRemovedOrRemoving()) continue;
        sSprite* state = e->pushNewState(line);
        // Taken when the line has no effective duration: none given, one of 0, or skip mode.
        if (state && !(timed && ms > 0)) {
            // The image is set on a copy and moved back only on success, so a failed load does not
            // leave the pushed state half changed.
            sSprite copy = *state;
            if (!copy.setImage(image)) return -1;
            *state = std::move(copy);
            // The new image may differ in size from the old one, so the origins are set again
            // after the change.
            e->centerOrigins();
            // A transition still running would put its own image back when it ends.
            if (const ShaderEffect* effect = e->newestShaderEffect();
                effect && (effect->shaderName == kImageTransitionShader || effect->shaderName == kImageTransitionMaskShader))
                e->setShaderEffect(ShaderEffect{}, 0);
        } else if (state) {
            // The destination must load before the transition starts.
            sSprite trial = *state;
            if (!trial.setImage(image)) return -1;
            // The mask is tried once per line, at the first sprite that needs it. If it fails, the
            // pointer is cleared and this sprite and those after it cross-fade. As this is settled
            // before the shader is loaded, one shader serves the whole line.
            if (mask && !maskChecked) {
                maskChecked = true;
                if (!imageLoads(*mask)) {
                    NHelper::OutputDebugStringF(L"WARNING. [ExecuteImage] mask image does not load:%s; the image "
                                                L"cross-fades without it%s \n",
                                                *mask, NHelper::scriptPlace());
                    mask = nullptr;
                }
            }
            const std::wstring& shader = mask ? kImageTransitionMaskShader : kImageTransitionShader;
            if (!shaderLoaded) {
                loadShaderForLine(shader);
                shaderLoaded = true;
            }
            std::vector<std::wstring> vars{image};
            if (mask) vars.push_back(*mask);
            // One start time goes to both the effect and its tween; two separate readings of the
            // clock could let them drift apart.
            const EngineTime start = engineNow();
            e->setShaderEffect(ShaderEffect{shader, std::move(vars)}, static_cast<float>(ms), start);
            fileTween(*e, TweenType::SHADER_TIME, TweenMethod::LINEAR, ms, sync, false, {}, {}, start);
            ++filed;
            // The tween is already filed, so the general case below must not file a second one for
            // this entity.
            continue;
        }
        // Anything else named with a duration (a text area, a sound) keeps the line's time.
        if (timed) {
            fileTween(*e, TweenType::SHADER_TIME, TweenMethod::LINEAR, ms, sync, false, {}, {});
            ++filed;
        }
    }
    return timed ? tweenResult(sync, filed, ms) : -1;
}

// ---- screenIn, screenOut ----

int ExecuteScreenInOut(const TokenList& tokens, bool sync, bool fadeIn) {
    NovelState* state = Services::SysVars();
    if (!state) return -1;
    const Duration duration = readDuration(tokens, 1, gameMode());
    if (duration.malformed) return -1;
    const double ms = duration.ms;
    // A mask is only kept with a positive duration; without one the screen fades plainly.
    std::wstring mask = ms > 0 && tokens.size() >= 3 ? tokens[2] : L"";
    // Skipped text skips the transition too.
    if (!mask.empty() && skipMode()) mask.clear();

    // Every entity fades, whether or not the alias document has a word for all of them.
    const Entities entities = state->m_registry.getEntitiesWithNType(ntype::ALL);
    const std::wstring all = Services::pNCommands ? Services::pNCommands->getString(WordKeys::Types_all) : L"";
    // The fade functions expect a token list, so the line is put together as if the script had
    // faded all entities itself.
    const TokenList fade = {fadeIn ? L"fadein" : L"fadeout", all, std::to_wstring(static_cast<int>(ms))};
    auto runFade = [&](bool synchronised) {
        return fadeIn ? fadeInEntities(fade, entities, ms, fade.size(), synchronised)
                      : fadeOutEntities(fade, entities, ms, fade.size(), synchronised);
    };

    if (!mask.empty()) {
        // The old transition is reset as a whole before the new one is filled in. The image must
        // be stored before loadTransitionMask, which takes no arguments.
        ScreenTransition& tr = state->m_screenTransition;
        tr = ScreenTransition{};
        tr.image = mask;
        tr.duration = static_cast<int>(ms);
        tr.start = engineNow();
        if (!Services::loadTransitionMask()) {
            NHelper::OutputDebugStringF(L"WARNING. [ExecuteScreenInOut] mask image does not load:%s; the screen "
                                        L"fades without it%s \n",
                                        mask, NHelper::scriptPlace());
            // The record is emptied again so that no transition with an unusable mask is left
            // behind, and the cleared mask leads to the plain fade below.
            tr = ScreenTransition{};
            mask.clear();
        }
    }
    if (mask.empty()) return runFade(sync);

    // The masked transition: the drawing pass shows it, ends it and lets the script go on.
    runFade(false);
    state->m_transitionFlags.restart = false;  // started above, at the fade's time
    state->m_transitionFlags.fadeIn = fadeIn;
    if (auto cur = Services::pNParser ? Services::getCurParser() : nullptr) cur->setParserState(PARSE_STOP);
    return -1;
}

// ---- blendMode ----

int ExecuteBlendMode(const TokenList& tokens) {
    int count = 0;
    const Entities entities = Tween::getTweenEntitiesFull(tokens, count);
    const size_t n = static_cast<size_t>(count);
    // Starts as BlendAlpha, which therefore applies when the line has no blend word or a single
    // unknown one.
    std::array<int, 6> v = kBlendPresets[0].values;
    const std::wstring word = tokens.size() > n + 1 ? tokens[n + 1] : L"";
    const BlendPreset* preset = nullptr;
    for (const BlendPreset& p : kBlendPresets)
        if (word == p.word) preset = &p;
    // A preset word wins over single factors, and tokens after it are ignored.
    if (preset) {
        v = preset->values;
    } else if (tokens.size() >= n + 3) {
        v[0] = getBlendFactorFromToken(tokens[n + 1]);
        v[1] = getBlendFactorFromToken(tokens[n + 2]);
        v[2] = tokens.size() > n + 3 ? getBlendEquationFromToken(tokens[n + 3]) : 0;
        // Alpha needs all three of its words. With fewer, the colour values serve for alpha as
        // well: "SrcAlpha One" gives 6, 1, 0 and then 6, 1, 0 again.
        if (tokens.size() >= n + 7) {
            v[3] = getBlendFactorFromToken(tokens[n + 4]);
            v[4] = getBlendFactorFromToken(tokens[n + 5]);
            v[5] = getBlendEquationFromToken(tokens[n + 6]);
        } else {
            std::copy(v.begin(), v.begin() + 3, v.begin() + 3);
        }
    } else if (!word.empty()) {
        NHelper::OutputDebugStringF(L"WARNING. [ExecuteBlendMode] unknown blend mode:'%s'; BlendAlpha is used%s \n",
                                    word, NHelper::scriptPlace());
    }
    using F = sf::BlendMode::Factor;
    using E = sf::BlendMode::Equation;
    const sf::BlendMode mode(static_cast<F>(v[0]), static_cast<F>(v[1]), static_cast<E>(v[2]), static_cast<F>(v[3]),
                             static_cast<F>(v[4]), static_cast<E>(v[5]));
    const int line = mainScriptLine();
    for (const auto& e : entities) {
        if (!e || e->isRemovedOrRemoving()) continue;
        // Entities that give no state are passed over, since there is nothing to hold the blend
        // mode.
        if (sSprite* state = e->pushNewState(line)) state->setBlendMode(mode);
    }
    return 0;
}

// ---- inverse ----

int ExecuteInverse(const TokenList& tokens) {
    int count = 0;
    const Entities entities = Tween::getTweenEntitiesFull(tokens, count);
    const size_t n = static_cast<size_t>(count);
    if (tokens.size() <= n + 1) return 0;
    const std::wstring& word = tokens[n + 1];
    // The up-down word is tested first, so at most one of the two directions is set.
    const bool vertical = isWord(word, WordKeys::CmdOptions_upDown);
    const bool horizontal = !vertical && isWord(word, WordKeys::CmdOptions_leftRight);
    if (!vertical && !horizontal)
        NHelper::OutputDebugStringF(L"WARNING. [ExecuteInverse] '%s' is neither the up-down nor the left-right word: "
                                    L"nothing is mirrored%s \n",
                                    word, NHelper::scriptPlace());
    const int line = mainScriptLine();
    for (const auto& e : entities) {
        if (!e || e->isRemovedOrRemoving()) continue;
        sSprite* state = e->pushNewState(line);
        if (!state) continue;
        sSprite copy = *state;
        // The flip is done on a copy, so a sprite without an image keeps its pushed state as it
        // was. Such a sprite also ends the command, and the entities after it are not reached.
        if (!copy.flip(vertical, horizontal)) {
            NHelper::OutputDebugStringF(L"WARNING. [ExecuteInverse] %s has no image to mirror%s \n", e->getName(),
                                        NHelper::scriptPlace());
            return 0;
        }
        *state = std::move(copy);
    }
    return 0;
}

}  // namespace orv
