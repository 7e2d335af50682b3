// Keyboard layouts, the user's locale and the input method.
#include <clocale>
#include <future>
#include <string>
#include <vector>

#include "NHelper.h"
#include "Platform.h"

namespace orv {

namespace {
// The layouts asked for ahead, taken by the next check.
std::future<std::vector<std::string>>& prefetchedLayouts() {
    static std::future<std::vector<std::string>> layouts;
    return layouts;
}
}  // namespace

void prefetchKeyboardLayouts() {
    if (prefetchedLayouts().valid()) return;
    // A connection of its own: the display's answer does not hold up the window being made.
    prefetchedLayouts() = std::async(std::launch::async, [] { return platform::keyboardLayouts(); });
}

void doesEngKeyboardExist() {
    NHelper::OutputDebugStringF(L"[doesEngKeyboardExist] checking system locales: \n");
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    NHelper::OutputDebugStringF(L"starting:%S\n", current ? current : "C");
    const bool applied = platform::applyUserCharacterLocale();
    const char* user = std::setlocale(LC_CTYPE, nullptr);
    NHelper::OutputDebugStringF(L"user-preferred:%S\n", applied && user ? user : "C (the user's locale is not installed)");
    NHelper::OutputDebugStringF(L"C:C\n");
    NHelper::OutputDebugStringF(L"\n[doesEngKeyboardExist] keyboard locale list: \n");
    bool english = false;
    std::future<std::vector<std::string>>& prefetched = prefetchedLayouts();
    const std::vector<std::string> layouts = prefetched.valid() ? prefetched.get() : platform::keyboardLayouts();
    for (const std::string& layout : layouts) {
        NHelper::OutputDebugStringF(L"%S\n", layout);
        if (layout.find("English (US)") != std::string::npos || layout == "us") english = true;
    }
    NHelper::OutputDebugStringF(english ? L"[doesEngKeyboardExist] english exists \n\n"
                                        : L"[doesEngKeyboardExist] english does not exist! \n\n");
}

namespace NHelper {
void openIme() {
    static bool told = false;
    if (told) return;
    told = true;
    OutputDebugStringF(L"[NHelper::openIme] no input method editor on this platform: text input takes the "
                       L"characters the keyboard layout gives \n");
}
}  // namespace NHelper

}  // namespace orv
