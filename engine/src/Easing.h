// Easing curves of the tweens: which property a tween animates, which curve it follows, and the
// pure functions that turn elapsed time into a value along that curve (Robert Penner's easing
// equations). Nothing here touches engine state or allocates; the frame loop calls it per value.
#pragma once

#include <cstdint>

namespace orv {

// The property a tween animates (stored and saved as its number).
enum class TweenType : std::uint8_t {
    COLOR = 0,        // red, green, blue, alpha (0 to 255); also the volume of sounds, music, movies
    HSL_COLOR = 1,    // hue, saturation, luminosity
    POSITION = 2,     // x, y
    ROTATION = 3,     // degrees
    ZOOM = 4,         // x, y in percent
    SHADER_TIME = 5,  // measures time only; its end ends image transitions
};

// The easing number of a tween (script token "a" + number). Any byte is a valid value: every
// number without a curve of its own below is linear.
enum class TweenMethod : std::uint8_t {
    LINEAR = 1,
    QUAD_IN = 2,
    QUAD_OUT = 3,
    QUAD_IN_OUT = 4,
    EXPO_IN = 5,
    EXPO_OUT = 6,
    EXPO_IN_OUT = 7,
    CIRC_IN = 8,
    CIRC_OUT = 9,
    CIRC_IN_OUT = 10,
    BACK_IN = 11,
    BACK_OUT = 12,
    BACK_IN_OUT = 13,
    ELASTIC_IN = 14,
    ELASTIC_OUT = 15,
    ELASTIC_IN_OUT = 16,
    BOUNCE_IN = 17,
    BOUNCE_OUT = 18,
    BOUNCE_IN_OUT = 19,
    // What the tween commands hand over for a missing or malformed easing token.
    NOT_GIVEN = 20,
};

// The easing a tween stores for the number it was made with: NOT_GIVEN becomes LINEAR.
constexpr TweenMethod storedTweenMethod(TweenMethod method) {
    return method == TweenMethod::NOT_GIVEN ? TweenMethod::LINEAR : method;
}

// The value at time t (ms) of a tween from b changing by c over d ms along the curve of method.
// For t > d every curve gives b + c, except the three exponential curves, which go on along
// their formula (exponential in keeps growing). A duration d <= 0 gives b + c.
double ease(TweenMethod method, double t, double b, double c, double d);

// The value a running tween applies: t is first clamped to 0..d, so every curve ends exactly at
// b + c at and after the end (an exponential-in fade to 255 ends at 255). A duration d <= 0
// jumps to b + c without dividing by it.
double easeClamped(TweenMethod method, double t, double b, double c, double d);

}  // namespace orv
