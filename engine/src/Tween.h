// One running animation of one entity property.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Easing.h"

namespace orv {

class NEntity;

struct Tween {
    TweenType tweenType = TweenType::COLOR;
    TweenMethod tweenMethod = TweenMethod::LINEAR;
    int triggerLine = -1;  // parser-stack index of the parser that made it
    bool sync = false;     // finishing releases that parser's wait
    std::chrono::steady_clock::time_point startTime{};
    double duration = 0;  // milliseconds of one leg; 0 jumps to the end; negative is inert
    std::vector<float> savedInitVals;
    std::vector<float> initVals;
    std::vector<float> destVals;
    bool removeAtZeroAlpha = false;
    std::wstring name;  // the command line that made it
    int loopMode = -1;  // -1 none, 1 restart, 2 ping-pong
    int loopLimit = -1;
    int loopCounter = -1;

    Tween() = default;
    Tween(TweenType type, TweenMethod method, std::chrono::steady_clock::time_point start, double durationMs,
          bool synchronised, bool removeAtZero);

    // Advances the tween on entity; true when it is finished.
    static bool execTween(NEntity* entity, Tween& tween, int key);
};

}  // namespace orv
