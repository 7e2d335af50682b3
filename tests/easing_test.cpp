// Easing curves of the tweens: every easing number at the key points of a tween, checked against
// the curves written out here in their normalised closed forms, and the clamped form that ends
// every running tween exactly on its destination.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Easing.h"

using orv::ease;
using orv::easeClamped;
using orv::TweenMethod;

namespace {

constexpr double PI2 = 6.283185307179586;

// The curves as functions of the progress u = t / d (0 at the start, 1 at the end), giving the
// fraction of the change reached. Constants are the single-precision values the engine keeps.
double bounceOutUnit(double u) {
    if (u < 0.3636363744735718) return 7.5625 * u * u;
    if (u < 0.7272727489471436) return 7.5625 * (u - 0.54545456171035767) * (u - 0.54545456171035767) + 0.75;
    if (u < 2.5 / 2.75) return 7.5625 * (u - 0.81818181276321411) * (u - 0.81818181276321411) + 0.9375;
    return 7.5625 * (u - 0.95454543828964233) * (u - 0.95454543828964233) + 0.984375;
}

double fraction(int method, double u) {
    const double back = 1.7015800476074219;
    const double backInOut = 2.5949095320324886;
    const double p = 0.30000001192092896;
    const double q = 0.45000001788139343;
    switch (method) {
        case 2: return u * u;
        case 3: return 1 - (1 - u) * (1 - u);
        case 4: return u < 0.5 ? 2 * u * u : 1 - 2 * (1 - u) * (1 - u);
        case 5: return u == 0 ? 0 : std::exp2(10 * u - 10);
        case 6: return u == 1 ? 1 : 1 - std::exp2(-10 * u);
        case 7:
            if (u == 0) return 0;
            if (u == 1) return 1;
            return u < 0.5 ? std::exp2(20 * u - 10) / 2 : 1 - std::exp2(10 - 20 * u) / 2;
        case 8: return 1 - std::sqrt(1 - u * u);
        case 9: return std::sqrt(1 - (u - 1) * (u - 1));
        case 10:
            return u < 0.5 ? (1 - std::sqrt(1 - 4 * u * u)) / 2 : (1 + std::sqrt(1 - (2 * u - 2) * (2 * u - 2))) / 2;
        case 11: return u * u * ((back + 1) * u - back);
        case 12: return 1 + (u - 1) * (u - 1) * ((back + 1) * (u - 1) + back);
        case 13: {
            const double w = 2 * u;
            if (w < 1) return w * w * ((backInOut + 1) * w - backInOut) / 2;
            return ((w - 2) * (w - 2) * ((backInOut + 1) * (w - 2) + backInOut) + 2) / 2;
        }
        case 14:
            if (u == 0) return 0;
            if (u == 1) return 1;
            return -std::exp2(10 * (u - 1)) * std::sin(((u - 1) - p / 4) * PI2 / p);
        case 15:
            if (u == 0) return 0;
            if (u == 1) return 1;
            return 1 + std::exp2(-10 * u) * std::sin((u - p / 4) * PI2 / p);
        case 16: {
            const double w = 2 * u - 1;
            if (u == 0) return 0;
            if (u == 1) return 1;
            if (w < 0) return -0.5 * std::exp2(10 * w) * std::sin((w - q / 4) * PI2 / q);
            return 1 + 0.5 * std::exp2(-10 * w) * std::sin((w - q / 4) * PI2 / q);
        }
        case 17: return 1 - bounceOutUnit(1 - u);
        case 18: return bounceOutUnit(u);
        case 19: return u < 0.5 ? (1 - bounceOutUnit(1 - 2 * u)) / 2 : 0.5 + bounceOutUnit(2 * u - 1) / 2;
        default: return u;
    }
}

double expected(int method, double t, double b, double c, double d) {
    const double u = t / d;
    const bool exponential = method >= 5 && method <= 7;
    if (u > 1 && !exponential) return b + c;
    return b + c * fraction(method, u);
}

struct Range {
    double b, c, d;
};
// A fade in, a fade out over an odd duration, and a move with a fractional change.
const Range RANGES[] = {{0, 255, 1000}, {255, -255, 640}, {-40, 360.5, 333}};

TweenMethod method(int n) { return static_cast<TweenMethod>(n); }

}  // namespace

TEST(Easing, EveryMethodAtTheKeyPointsOfATween) {
    for (const Range& r : RANGES) {
        const double times[] = {0, r.d / 4, r.d / 2, 3 * r.d / 4, r.d, 1.5 * r.d};
        for (int m = 0; m <= 20; ++m) {
            for (double t : times) {
                const double want = expected(m, t, r.b, r.c, r.d);
                EXPECT_NEAR(ease(method(m), t, r.b, r.c, r.d), want, 1e-9 * (std::fabs(want) + std::fabs(r.c)))
                    << "method " << m << " t " << t << " b " << r.b << " c " << r.c << " d " << r.d;
            }
        }
    }
}

TEST(Easing, EveryMethodAlongTheWholeCurve) {
    // Between the key points too (every 7 ms), so a wrong branch boundary cannot hide.
    const Range r{20, 200, 910};
    for (int m = 0; m <= 20; ++m)
        for (double t = 0; t <= r.d; t += 7)
            EXPECT_NEAR(ease(method(m), t, r.b, r.c, r.d), expected(m, t, r.b, r.c, r.d), 1e-9 * 400)
                << "method " << m << " t " << t;
}

TEST(Easing, NumbersWithoutACurveAreLinear) {
    for (int m : {0, 1, 20, 21, 99, 255})
        for (double t : {0.0, 100.0, 250.0, 400.0})
            EXPECT_DOUBLE_EQ(ease(method(m), t, 10, 100, 400), 10 + 100 * t / 400) << "method " << m;
    EXPECT_EQ(orv::storedTweenMethod(TweenMethod::NOT_GIVEN), TweenMethod::LINEAR);
    EXPECT_EQ(orv::storedTweenMethod(TweenMethod::BOUNCE_OUT), TweenMethod::BOUNCE_OUT);
    EXPECT_EQ(orv::storedTweenMethod(method(0)), method(0));
}

TEST(Easing, OnlyTheExponentialCurvesGoOnPastTheEnd) {
    // An exponential-in fade from 0 to 255 at twice its duration has grown 2^10 times.
    EXPECT_DOUBLE_EQ(ease(TweenMethod::EXPO_IN, 2000, 0, 255, 1000), 255.0 * 1024);
    EXPECT_LT(ease(TweenMethod::EXPO_OUT, 2000, 0, 255, 1000), 255);
    EXPECT_GT(ease(TweenMethod::EXPO_OUT, 2000, 0, 255, 1000), 254.99);
    EXPECT_LT(ease(TweenMethod::EXPO_IN_OUT, 2000, 0, 255, 1000), 255);
    for (int m = 0; m <= 255; ++m) {
        if (m >= 5 && m <= 7) continue;
        EXPECT_EQ(ease(method(m), 2000, 0, 255, 1000), 255) << "method " << m;
    }
}

TEST(Easing, OvershootingCurvesLeaveTheRange) {
    // Back out passes its destination before settling: a colour channel driven by it overshoots.
    double peak = 0;
    for (double t = 0; t <= 1000; t += 10) peak = std::fmax(peak, ease(TweenMethod::BACK_OUT, t, 0, 255, 1000));
    EXPECT_GT(peak, 270);
    double low = 0;
    for (double t = 0; t <= 1000; t += 10) low = std::fmin(low, ease(TweenMethod::BACK_IN, t, 0, 255, 1000));
    EXPECT_LT(low, -20);
}

TEST(Easing, ElasticCurvesStartAndEndOnTheirValues) {
    // Elastic out leaves the start smoothly (a first frame 1 ms into a 1 s fade stays near the
    // start value) and is the mirror image of elastic in.
    EXPECT_EQ(ease(TweenMethod::ELASTIC_OUT, 0, 0, 255, 1000), 0);
    EXPECT_NEAR(ease(TweenMethod::ELASTIC_OUT, 1, 0, 255, 1000), 0, 255 * 0.01);
    EXPECT_EQ(ease(TweenMethod::ELASTIC_OUT, 1000, 0, 255, 1000), 255);
    for (double t = 0; t <= 1000; t += 12.5)
        EXPECT_NEAR(ease(TweenMethod::ELASTIC_OUT, t, 0, 255, 1000), 255 - ease(TweenMethod::ELASTIC_IN, 1000 - t, 0, 255, 1000),
                    1e-9)
            << "t " << t;
    EXPECT_EQ(ease(TweenMethod::ELASTIC_IN, 0, 5, 100, 700), 5);
    EXPECT_EQ(ease(TweenMethod::ELASTIC_IN, 700, 5, 100, 700), 105);
    EXPECT_EQ(ease(TweenMethod::ELASTIC_IN_OUT, 0, 5, 100, 700), 5);
    EXPECT_EQ(ease(TweenMethod::ELASTIC_IN_OUT, 700, 5, 100, 700), 105);
}

TEST(Easing, ClampedFormEndsExactlyOnTheDestination) {
    for (const Range& r : RANGES) {
        for (int m = 0; m <= 255; ++m) {
            for (double t : {r.d, r.d + 0.001, 1.5 * r.d, 2 * r.d, 1e9})
                EXPECT_EQ(easeClamped(method(m), t, r.b, r.c, r.d), r.b + r.c) << "method " << m << " t " << t;
        }
    }
    // An exponential-in fade to 255 whose last frame comes late still ends at 255.
    EXPECT_EQ(easeClamped(TweenMethod::EXPO_IN, 1180, 0, 255, 1000), 255);
}

TEST(Easing, ClampedFormFollowsTheCurveBeforeTheEnd) {
    for (const Range& r : RANGES)
        for (int m = 0; m <= 20; ++m)
            for (double t : {0.0, r.d / 4, r.d / 2, 3 * r.d / 4, r.d - 0.5})
                EXPECT_EQ(easeClamped(method(m), t, r.b, r.c, r.d), ease(method(m), t, r.b, r.c, r.d))
                    << "method " << m << " t " << t;
    // Before the start it holds the start of the curve.
    for (int m = 0; m <= 20; ++m)
        EXPECT_EQ(easeClamped(method(m), -50, 10, 90, 400), ease(method(m), 0, 10, 90, 400)) << "method " << m;
}

TEST(Easing, ZeroDurationJumpsToTheDestination) {
    for (int m = 0; m <= 255; ++m) {
        for (double t : {0.0, 1.0, 500.0}) {
            EXPECT_EQ(easeClamped(method(m), t, 30, 200, 0), 230) << "method " << m << " t " << t;
            EXPECT_EQ(easeClamped(method(m), t, 30, 200, -1), 230) << "method " << m << " t " << t;
            EXPECT_EQ(ease(method(m), t, 30, 200, 0), 230) << "method " << m << " t " << t;
        }
    }
}

TEST(Easing, PropertyNumbersStayFixed) {
    // These numbers are written into saved games and read from scripts.
    EXPECT_EQ(static_cast<int>(orv::TweenType::COLOR), 0);
    EXPECT_EQ(static_cast<int>(orv::TweenType::HSL_COLOR), 1);
    EXPECT_EQ(static_cast<int>(orv::TweenType::POSITION), 2);
    EXPECT_EQ(static_cast<int>(orv::TweenType::ROTATION), 3);
    EXPECT_EQ(static_cast<int>(orv::TweenType::ZOOM), 4);
    EXPECT_EQ(static_cast<int>(orv::TweenType::SHADER_TIME), 5);
    EXPECT_EQ(static_cast<int>(TweenMethod::QUAD_IN), 2);
    EXPECT_EQ(static_cast<int>(TweenMethod::EXPO_IN), 5);
    EXPECT_EQ(static_cast<int>(TweenMethod::CIRC_IN), 8);
    EXPECT_EQ(static_cast<int>(TweenMethod::BACK_IN), 11);
    EXPECT_EQ(static_cast<int>(TweenMethod::ELASTIC_IN), 14);
    EXPECT_EQ(static_cast<int>(TweenMethod::BOUNCE_IN_OUT), 19);
    EXPECT_EQ(static_cast<int>(TweenMethod::NOT_GIVEN), 20);
}
