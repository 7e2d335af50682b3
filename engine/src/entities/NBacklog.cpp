#include "NBacklog.h"

#include "NHelper.h"

namespace orv {

namespace {
void notAvailable() {
    static bool told = false;
    if (told) return;
    told = true;
    NHelper::OutputDebugStringF(L"WARNING. [NBacklog] the backlog is not available in this build \n");
}
}  // namespace

void NBacklog::Update() { notAvailable(); }
void NBacklog::Draw(int) { notAvailable(); }
void NBacklog::reset() {}

}  // namespace orv
