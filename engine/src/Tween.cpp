// Tween records. Running them (execTween) is not part of this build yet: a queued tween is
// reported once and dropped, so nothing waits for it.
#include "Tween.h"

#include "Entity.h"
#include "NHelper.h"
#include "Parser.h"
#include "Services.h"

namespace orv {

Tween::Tween(TweenType type, TweenMethod method, std::chrono::steady_clock::time_point start, double durationMs,
             bool synchronised, bool removeAtZero)
    : tweenType(type),
      tweenMethod(storedTweenMethod(method)),
      sync(synchronised),
      startTime(start),
      duration(durationMs),
      removeAtZeroAlpha(removeAtZero) {
    if (Services::pNParser)
        if (auto cur = Services::getCurParser()) triggerLine = cur->getIdx();
}

bool Tween::execTween(NEntity* entity, Tween& tween, int key) {
    static bool told = false;
    if (!told) {
        told = true;
        NHelper::OutputDebugStringF(L"WARNING. [Tween::execTween] tweens are not available in this build; '%s' "
                                    L"(line %i) is dropped \n",
                                    tween.name, key);
    }
    (void)entity;
    return true;
}

}  // namespace orv
