// Robert Penner's easing equations in double precision. Several constants keep the single
// precision values the curves have always been computed with (a saved game or a script timed
// against these curves sees the same numbers): they are written out below as the doubles they are.
#include "Easing.h"

#include <cmath>

namespace orv {

namespace {

constexpr double TWO_PI = 6.283185307179586;

// Back overshoot 1.70158 as a single-precision value, and its in-out form 1.70158f * 1.525f.
constexpr double BACK_S = 1.7015800476074219;
constexpr double BACK_S_IN_OUT = 2.5949095320324886;

// Elastic period factors: 0.3f, and 0.3f * 1.5f for the in-out curve.
constexpr double ELASTIC_P = 0.30000001192092896;
constexpr double ELASTIC_P_IN_OUT = 0.45000001788139343;

// Bounce thresholds 1/2.75f and 2/2.75f (single), 2.5/2.75 (double); offsets 1.5f/2.75f,
// 2.25f/2.75f and 2.625f/2.75f (single).
constexpr double BOUNCE_T1 = 0.3636363744735718;
constexpr double BOUNCE_T2 = 0.7272727489471436;
constexpr double BOUNCE_T3 = 2.5 / 2.75;
constexpr double BOUNCE_O1 = 0.54545456171035767;
constexpr double BOUNCE_O2 = 0.81818181276321411;
constexpr double BOUNCE_O3 = 0.95454543828964233;

double bounceOut(double t, double b, double c, double d) {
    t /= d;
    if (t < BOUNCE_T1) return c * (7.5625 * t * t) + b;
    if (t < BOUNCE_T2) {
        t -= BOUNCE_O1;
        return c * (7.5625 * t * t + 0.75) + b;
    }
    if (t < BOUNCE_T3) {
        t -= BOUNCE_O2;
        return c * (7.5625 * t * t + 0.9375) + b;
    }
    t -= BOUNCE_O3;
    return c * (7.5625 * t * t + 0.984375) + b;
}

double bounceIn(double t, double b, double c, double d) { return c - bounceOut(d - t, 0, c, d) + b; }

bool isExponential(TweenMethod method) {
    return method == TweenMethod::EXPO_IN || method == TweenMethod::EXPO_OUT ||
           method == TweenMethod::EXPO_IN_OUT;
}

}  // namespace

double ease(TweenMethod method, double t, double b, double c, double d) {
    if (!(d > 0)) return b + c;
    if (t > d && !isExponential(method)) return b + c;

    switch (method) {
        case TweenMethod::QUAD_IN: {
            const double u = t / d;
            return c * u * u + b;
        }
        case TweenMethod::QUAD_OUT: {
            const double u = t / d;
            return -c * u * (u - 2) + b;
        }
        case TweenMethod::QUAD_IN_OUT: {
            double u = t / (d / 2);
            if (u < 1) return c / 2 * u * u + b;
            u -= 1;
            return -c / 2 * (u * (u - 2) - 1) + b;
        }
        case TweenMethod::EXPO_IN:
            return t == 0 ? b : c * std::pow(2.0, 10 * (t / d - 1)) + b;
        case TweenMethod::EXPO_OUT:
            return t == d ? b + c : c * (-std::pow(2.0, -10 * t / d) + 1) + b;
        case TweenMethod::EXPO_IN_OUT: {
            if (t == 0) return b;
            if (t == d) return b + c;
            double u = t / (d / 2);
            if (u < 1) return c / 2 * std::pow(2.0, 10 * (u - 1)) + b;
            u -= 1;
            return c / 2 * (-std::pow(2.0, -10 * u) + 2) + b;
        }
        case TweenMethod::CIRC_IN: {
            const double u = t / d;
            return -c * (std::sqrt(1 - u * u) - 1) + b;
        }
        case TweenMethod::CIRC_OUT: {
            const double u = t / d - 1;
            return c * std::sqrt(1 - u * u) + b;
        }
        case TweenMethod::CIRC_IN_OUT: {
            double u = t / (d / 2);
            if (u < 1) return -c / 2 * (std::sqrt(1 - u * u) - 1) + b;
            u -= 2;
            return c / 2 * (std::sqrt(1 - u * u) + 1) + b;
        }
        case TweenMethod::BACK_IN: {
            const double u = t / d;
            return c * u * u * ((BACK_S + 1) * u - BACK_S) + b;
        }
        case TweenMethod::BACK_OUT: {
            const double u = t / d - 1;
            return c * (u * u * ((BACK_S + 1) * u + BACK_S) + 1) + b;
        }
        case TweenMethod::BACK_IN_OUT: {
            const double s = BACK_S_IN_OUT;
            double u = t / (d / 2);
            if (u < 1) return c / 2 * (u * u * ((s + 1) * u - s)) + b;
            u -= 2;
            return c / 2 * (u * u * ((s + 1) * u + s) + 2) + b;
        }
        case TweenMethod::ELASTIC_IN: {
            if (t == 0) return b;
            double u = t / d;
            if (u == 1) return b + c;
            const double p = d * ELASTIC_P;
            const double s = p / 4;
            u -= 1;
            return -(c * std::pow(2.0, 10 * u) * std::sin((u * d - s) * TWO_PI / p)) + b;
        }
        case TweenMethod::ELASTIC_OUT: {
            // Penner's out form: the decaying wave starts at its trough, so the curve leaves b
            // smoothly instead of jumping half a range past the destination at the first frame.
            if (t == 0) return b;
            const double u = t / d;
            if (u == 1) return b + c;
            const double p = d * ELASTIC_P;
            const double s = p / 4;
            return c * std::pow(2.0, -10 * u) * std::sin((u * d - s) * TWO_PI / p) + c + b;
        }
        case TweenMethod::ELASTIC_IN_OUT: {
            if (t == 0) return b;
            double u = t / (d / 2);
            if (u == 2) return b + c;
            const double p = d * ELASTIC_P_IN_OUT;
            const double s = p / 4;
            u -= 1;
            if (u < 0) return -0.5 * (c * std::pow(2.0, 10 * u) * std::sin((u * d - s) * TWO_PI / p)) + b;
            return c * std::pow(2.0, -10 * u) * std::sin((u * d - s) * TWO_PI / p) * 0.5 + c + b;
        }
        case TweenMethod::BOUNCE_IN:
            return bounceIn(t, b, c, d);
        case TweenMethod::BOUNCE_OUT:
            return bounceOut(t, b, c, d);
        case TweenMethod::BOUNCE_IN_OUT:
            if (t < d / 2) return bounceIn(t * 2, 0, c, d) * 0.5 + b;
            return bounceOut(t * 2 - d, 0, c, d) * 0.5 + c * 0.5 + b;
        default:
            return c * t / d + b;
    }
}

double easeClamped(TweenMethod method, double t, double b, double c, double d) {
    if (!(d > 0) || t >= d) return b + c;
    return ease(method, t > 0 ? t : 0.0, b, c, d);
}

}  // namespace orv
