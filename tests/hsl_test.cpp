// HSL colours: folding of out-of-range input, conversion to and from SFML colours with the exact
// bytes the hsl command and HSL tweens produce, and round trips through both conversions.
#include <climits>
#include <cstdlib>

#include <gtest/gtest.h>

#include "HSL.h"

using orv::HSL;

namespace {

struct HslRow {
    int h, s, l;
    double wantH, wantS, wantL;
};

struct ColorRow {
    const char* name;
    HSL hsl;
    sf::Color want;
};

struct FromRow {
    const char* name;
    sf::Color color;
    double h, s, l;
};

std::string str(const sf::Color& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
           std::to_string(c.a) + ")";
}

}  // namespace

TEST(HSL, OutOfRangeInputFoldsIntoRange) {
    const HslRow rows[] = {
        {-30, 50, 50, 30, 50, 50},         // a small negative hue mirrors
        {400, 150, -100, 40, 50, 100},     // beyond the top wraps, down to -max mirrors
        {361, 101, 100, 1, 1, 100},        // just past the top
        {360, 100, 0, 360, 100, 0},        // the limits themselves stay
        {720, 200, 200, 0, 0, 0},          // whole multiples wrap to 0
        {-360, -100, -1, 360, 100, 1},     // down to -max mirrors, -max included
        {-370, -101, -250, 10, 1, 50},     // below -max mirrors the remainder
        {-725, -399, 250, 5, 99, 50},
        {INT_MAX, INT_MIN, INT_MAX, 127, 48, 47},  // extremes fold without overflow
    };
    for (const auto& r : rows) {
        const HSL v(r.h, r.s, r.l);
        EXPECT_EQ(v.m_H, r.wantH) << r.h << ", " << r.s << ", " << r.l;
        EXPECT_EQ(v.m_S, r.wantS) << r.h << ", " << r.s << ", " << r.l;
        EXPECT_EQ(v.m_L, r.wantL) << r.h << ", " << r.s << ", " << r.l;
    }
    HSL v(100, 50, 50);
    v.clear();
    EXPECT_EQ(v.m_H, 0);
    EXPECT_EQ(v.m_S, 0);
    EXPECT_EQ(v.m_L, 0);
}

TEST(HSL, ToColorGivesTheEngineBytes) {
    const ColorRow rows[] = {
        {"red", HSL(0, 100, 50), sf::Color(255, 0, 0, 255)},
        {"green", HSL(120, 100, 50), sf::Color(0, 255, 0, 255)},
        {"blue", HSL(240, 100, 50), sf::Color(0, 0, 255, 255)},
        {"red at 360", HSL(360, 100, 50), sf::Color(255, 0, 0, 255)},
        // One channel falls a step short where the hue sits on a sixth of the circle.
        {"yellow", HSL(60, 100, 50), sf::Color(254, 255, 0, 255)},
        {"magenta", HSL(300, 100, 50), sf::Color(255, 0, 254, 255)},
        {"grey", HSL(0, 0, 50), sf::Color(127, 127, 127, 255)},
        {"grey keeps no hue", HSL(200, 0, 50), sf::Color(127, 127, 127, 255)},
        {"white", HSL(0, 0, 100), sf::Color(255, 255, 255, 255)},
        {"white at any saturation", HSL(90, 100, 100), sf::Color(255, 255, 255, 255)},
        {"black", HSL(0, 0, 0), sf::Color(0, 0, 0, 255)},
        {"black at any hue", HSL(240, 100, 0), sf::Color(0, 0, 0, 255)},
        {"mid tone #336699", HSL(210, 50, 40), sf::Color(51, 102, 153, 255)},
        {"light tone", HSL(30, 60, 75), sf::Color(229, 191, 153, 255)},
        {"folded hue -30 is hue 30", HSL(-30, 100, 50), sf::Color(255, 127, 0, 255)},
    };
    for (const auto& r : rows) EXPECT_EQ(str(r.hsl.toColor()), str(r.want)) << r.name;
}

TEST(HSL, FromColorGivesHueSaturationLuminosity) {
    const FromRow rows[] = {
        {"white", sf::Color(255, 255, 255), 0, 0, 100},
        {"black", sf::Color(0, 0, 0), 0, 0, 0},
        {"red", sf::Color(255, 0, 0), 0, 100, 50},
        {"yellow", sf::Color(255, 255, 0), 60, 100, 50},
        {"green", sf::Color(0, 255, 0), 120, 100, 50},
        {"cyan", sf::Color(0, 255, 255), 180, 100, 50},
        {"blue", sf::Color(0, 0, 255), 240, 100, 50},
        {"magenta", sf::Color(255, 0, 255), 300, 100, 50},
        // Not named once the alpha differs: the general formula gives the same value.
        {"red at alpha 128", sf::Color(255, 0, 0, 128), 0, 100, 50},
        {"yellow at alpha 0", sf::Color(255, 255, 0, 0), 60, 100, 50},
        {"transparent black", sf::Color(0, 0, 0, 0), 0, 0, 0},
        {"grey", sf::Color(128, 128, 128), 0, 0, 100 * 128 / 255.0},
        {"mid tone #336699", sf::Color(51, 102, 153), 210, 50, 40},
        {"dark green tone", sf::Color(34, 139, 34), 120, 100 * 105.0 / 173.0, 100 * 173.0 / 510.0},
        // Red maximum with blue above green: the hue stays negative.
        {"rose", sf::Color(255, 0, 128), -60 * 128 / 255.0, 100, 50},
    };
    for (const auto& r : rows) {
        const HSL v = HSL::fromColor(r.color);
        EXPECT_NEAR(v.m_H, r.h, 1e-9) << r.name;
        EXPECT_NEAR(v.m_S, r.s, 1e-9) << r.name;
        EXPECT_NEAR(v.m_L, r.l, 1e-9) << r.name;
    }
    EXPECT_NEAR(HSL::fromColor(sf::Color(255, 0, 128)).m_H, -30.1, 0.05);
}

TEST(HSL, RoundTripsStayWithinOneStep) {
    for (int r = 0; r < 256; r += 3) {
        for (int g = 0; g < 256; g += 3) {
            for (int b = 0; b < 256; b += 3) {
                for (sf::Uint8 a : {sf::Uint8(255), sf::Uint8(77)}) {
                    const sf::Color c(r, g, b, a);
                    const sf::Color back = HSL::fromColor(c).toColor();
                    ASSERT_LE(std::abs(back.r - r), 1) << str(c) << " -> " << str(back);
                    ASSERT_LE(std::abs(back.g - g), 1) << str(c) << " -> " << str(back);
                    ASSERT_LE(std::abs(back.b - b), 1) << str(c) << " -> " << str(back);
                    ASSERT_EQ(back.a, 255) << str(c);
                }
            }
        }
    }
    // And from whole-number HSL values through a colour and back (truncation may cost a step).
    for (int h = 0; h <= 360; h += 15) {
        for (int s = 10; s <= 100; s += 30) {
            for (int l = 20; l <= 80; l += 30) {
                const sf::Color c = HSL(h, s, l).toColor();
                const sf::Color back = HSL::fromColor(c).toColor();
                EXPECT_TRUE(std::abs(back.r - c.r) <= 1 && std::abs(back.g - c.g) <= 1 && std::abs(back.b - c.b) <= 1)
                    << h << ", " << s << ", " << l << ": " << str(c) << " -> " << str(back);
            }
        }
    }
}
