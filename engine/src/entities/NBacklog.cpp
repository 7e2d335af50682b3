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

void NBacklog::pushNewLine(const std::wstring&, int, bool) {
    static long long calls = 0;
    ++calls;
    if (!NHelper::isLoggedRepeat(calls)) return;
    NHelper::OutputDebugStringF(
        L"WARNING. [NBacklog::pushNewLine] the backlog is not available in this build: text lines are not kept for "
        L"it (called %lld times) \n",
        calls);
}

void NBacklog::pushVoice(const std::wstring& file) {
    // Nothing records the voice yet: said for every voice, so that a missing replay is explained.
    NHelper::OutputDebugStringF(L"WARNING. [NBacklog::pushVoice] the backlog is not available in this build; voice "
                                L"not recorded:%s \n",
                                file);
}

}  // namespace orv
