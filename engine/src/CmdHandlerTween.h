// What the tween-like command handlers share (move, rotate, zoom, the colour commands and the
// picture commands that build on them): the easing token, reading the numbers of a line, filing
// a tween and the duration a handler hands back to the line dispatch.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "EngineClock.h"
#include "NHelper.h"
#include "Tween.h"

namespace orv {

class NEntity;

// "a" followed by N is the easing number N (kept as a byte). Any other token logs an error and
// gives TweenMethod::NOT_GIVEN, which a tween stores as linear.
TweenMethod getTweenMethodFromToken(const std::wstring& token);

namespace tweencmd {

using Entities = std::vector<std::shared_ptr<NEntity>>;

// At least two characters, "a", then a number.
bool isEasingToken(const std::wstring& token);
// The easing of a line: its last token when that is an easing token, else NOT_GIVEN (linear).
TweenMethod easingOfLine(const TokenList& tokens);
// The command word as written ends in "2": the values are added to the current ones.
bool isRelativeForm(const TokenList& tokens);
// The token is the script word filed under key (an undefined word never matches).
bool isWord(const std::wstring& token, std::wstring_view key);

int mainScriptLine();
bool gameMode();
// Durations run as written: in play, or in the editor with its tween display on.
bool tweenDisplay();

// Whole numbers and decimals of a token that has passed the number test, held in range: a
// number too large for its type becomes the nearest limit, never an overflow.
int clampedInt(const std::wstring& token);
double clampedReal(const std::wstring& token, double limit);

// The duration token at index of a line. Absent (0 ms) when the line has no such token or when
// it is the line's trailing easing token (or trailingWord, when given). A token that fails the
// number test makes the duration malformed: the command ends (the number test has warned).
// When read is false (the editor without tween display) a valid duration is 0 as well.
// Durations are whole milliseconds from 0 to INT_MAX (wholeMs) or their decimal value.
struct Duration {
    bool malformed = false;
    double ms = 0;
};
Duration readDuration(const TokenList& tokens, size_t index, bool read, bool wholeMs = true,
                      std::wstring_view trailingWord = {});

// Files a tween made by a command on entity, from init (also kept as its saved initial values)
// to dest, starting at start: the pending loop of the loop command is applied; a duration of 0
// runs at once (and ends), any other is queued on the entity.
void fileTween(NEntity& entity, TweenType type, TweenMethod easing, double durationMs, bool sync,
               bool removeAtZeroAlpha, std::vector<float> init, std::vector<float> dest,
               EngineTime start = engineNow());
// What a tween command returns: the duration in whole milliseconds when the line is
// synchronised and it filed a tween on at least one entity, else -1 (a line whose entities were
// all passed over, say because they are already fading out, has nothing of its own to wait for).
int tweenResult(bool sync, int filed, double durationMs);

// The fade-out of the fadeout command on entities (the clear command passes every entity):
// a duration of 0 first stops whatever the entities are doing; each is removed at alpha 0.
// maskIndex: the token of the alpha mask image, when the line has one there.
int fadeOutEntities(const TokenList& tokens, const Entities& entities, double durationMs, size_t maskIndex, bool sync);
// The fade-in of the fadein command on entities (screenIn passes every entity): from nearly
// transparent to opaque; entities already fading out are left alone.
int fadeInEntities(const TokenList& tokens, const Entities& entities, double durationMs, size_t maskIndex, bool sync);

// The shader effect of the shaderEffect command on entities (fades with a mask and image
// transitions start theirs here too): the shader is loaded again (a line that names it shows
// the shader file as it is now), and each entity gets the effect and a shader-time tween of the
// duration from one time point. Entities are taken as given (one being removed too). Returns
// how many tweens it filed.
int startShaderEffect(const Entities& entities, const std::wstring& shader, double durationMs,
                      const std::vector<std::wstring>& vars, bool sync);
// Loads the shader for a line that names it, saying so when it was loaded before.
void loadShaderForLine(const std::wstring& shader);

}  // namespace tweencmd

// The colour tween body of alpha, rgb, fadein and fadeout (CmdHandlerColour.cpp): one colour
// tween per listed entity that exists and is neither removed nor being removed. A channel of
// init or dest at -1 takes the entity's current value, one at -2 in both is left alone; the
// relative form adds dest to init. Values end up within 0 to 255.
// Returns how many tweens it filed.
int ExecuteColourTween(const TokenList& tokens, bool relative, const tweencmd::Entities& entities,
                       const float (&init)[4], const float (&dest)[4], double durationMs, bool sync,
                       bool removeAtZeroAlpha);

}  // namespace orv
