/*
 * Converts between RGB colours and hue, saturation and luminosity values. Both directions
 * calculate with 0..1 fractions, while the members hold degrees and percent. toColor sends the
 * hue, shifted by a third of a turn for red and blue, through hueToRGB and then channelByte;
 * fromColor tries the exact named colours before it calculates.
 */
#include "HSL.h"

#include <cmath>

namespace orv {

namespace {

// 0..1 channel fraction to a byte, truncating toward zero. Fields set out of range by hand cannot
// make the conversion overflow: the result is held to 0..255.
sf::Uint8 channelByte(double fraction) {
    const double v = std::trunc(fraction * 255);
    // Written as a negation so that NaN, which fails every comparison, also gives 0 and does not
    // reach the cast.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<sf::Uint8>(v);
}

// One wrap is enough for hues of -60 to 360: with a third of a turn added or taken, x runs from
// -0.5 to 4/3.
double hueToRGB(double t1, double t2, double x) {
    if (x < 0) x += 1;
    if (x > 1) x -= 1;
    if (6 * x < 1) return t1 + (t2 - t1) * 6 * x;
    if (2 * x < 1) return t2;
    if (3 * x < 2) return t1 + (t2 - t1) * (2.0 / 3.0 - x) * 6;
    return t1;
}

constexpr double EPSILON = 1e-14;

}  // namespace

// v equal to max is kept, so 100 percent does not become 0. The remainder has the sign of v, hence
// the negation: -250 % 100 is -50, which gives 50.
int HSL::fold(int v, int max) {
    if (max <= 0) return 0;
    if (v >= 0 && v <= max) return v;
    if (v > max) return v % max;
    if (v >= -max) return -v;
    return -(v % max);
}

HSL::HSL(int h, int s, int l) : m_H(fold(h, HUE_MAX)), m_S(fold(s, PERCENT_MAX)), m_L(fold(l, PERCENT_MAX)) {}

void HSL::clear() { m_H = m_S = m_L = 0; }

sf::Color HSL::toColor() const {
    const double h = m_H / 360;
    const double s = m_S / 100;
    const double l = m_L / 100;
    if (s <= EPSILON) {
        const sf::Uint8 grey = channelByte(l);
        return sf::Color(grey, grey, grey, 255);
    }
    const double temp2 = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double temp1 = static_cast<float>(2 * l - temp2);
    return sf::Color(channelByte(hueToRGB(temp1, temp2, h + 1.0 / 3.0)), channelByte(hueToRGB(temp1, temp2, h)),
                     channelByte(hueToRGB(temp1, temp2, h - 1.0 / 3.0)), 255);
}

HSL HSL::fromColor(const sf::Color& c) {
    struct Named {
        sf::Color color;
        double h, s, l;
    };
    static const Named NAMED[] = {
        {sf::Color(255, 255, 255, 255), 0, 0, 100}, {sf::Color(0, 0, 0, 255), 0, 0, 0},
        {sf::Color(255, 0, 0, 255), 0, 100, 50},    {sf::Color(255, 255, 0, 255), 60, 100, 50},
        {sf::Color(0, 255, 0, 255), 120, 100, 50},  {sf::Color(0, 255, 255, 255), 180, 100, 50},
        {sf::Color(0, 0, 255, 255), 240, 100, 50},  {sf::Color(255, 0, 255, 255), 300, 100, 50},
    };
    HSL out;
    for (const Named& n : NAMED) {
        // Equality includes alpha, so pure red with alpha 128 goes on to the calculation.
        if (n.color == c) {
            out.m_H = n.h;
            out.m_S = n.s;
            out.m_L = n.l;
            return out;
        }
    }

    const double r = c.r / 255.0;
    const double g = c.g / 255.0;
    const double b = c.b / 255.0;
    const double max = std::fmax(r, std::fmax(g, b));
    const double min = std::fmin(r, std::fmin(g, b));
    const double l = (max + min) / 2;
    const double d = max - min;
    double h = 0;
    double s = 0;
    // Greys keep hue and saturation 0, which also avoids dividing by a zero d.
    if (d > EPSILON) {
        s = l < 0.5 ? d / (max + min) : d / (2 - max - min);
        // A red maximum with blue above green gives a hue down to -60: it stays negative.
        if (max - r <= EPSILON)
            h = 60 * (g - b) / d;
        else if (max - g <= EPSILON)
            h = 60 * (b - r) / d + 120;
        else
            h = 60 * (r - g) / d + 240;
    }
    out.m_H = h;
    out.m_S = s * 100;
    out.m_L = l * 100;
    return out;
}

}  // namespace orv
