// A colour as hue, saturation and luminosity: the value type of HSL tweens and of the hsl command.
// Integer input out of range is folded into range rather than rejected.
#pragma once

#include <SFML/Graphics/Color.hpp>

namespace orv {

class HSL {
public:
    static constexpr int HUE_MAX = 360;
    static constexpr int PERCENT_MAX = 100;

    double m_H = 0;  // hue in degrees, 0 to 360 (fromColor may give down to -60)
    double m_S = 0;  // saturation in percent, 0 to 100
    double m_L = 0;  // luminosity in percent, 0 to 100

    HSL() = default;
    // Each value folded into its range (fold, with HUE_MAX for h and PERCENT_MAX for s and l).
    HSL(int h, int s, int l);

    // The colour of the value; its alpha is always 255.
    sf::Color toColor() const;
    // The value of a colour. Alpha only decides whether a colour counts as one of the named
    // colours (white, black, red, yellow, green, cyan, blue, magenta), which map exactly.
    static HSL fromColor(const sf::Color& color);
    void clear();

    // Folds v into 0..max: values above max wrap (361 -> 1, 720 -> 0), values from -max to -1
    // mirror (-30 -> 30), values below -max mirror their remainder (-370 -> 10).
    static int fold(int v, int max);  // max <= 0 gives 0
};

}  // namespace orv
