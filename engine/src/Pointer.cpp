#include "Pointer.h"

#include "Entity.h"
#include "NovelState.h"
#include "Services.h"

namespace orv {

bool TestIfButtonTouchedOrClickExecuted(int, const std::wstring&) {
    // Buttons and sliders are the only things a pointer can touch; this build has neither kind,
    // so there is never anything under the pointer to act on.
    return false;
}

}  // namespace orv
