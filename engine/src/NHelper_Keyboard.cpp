// Keyboard layouts, the user's locale and the input method.
#include <clocale>

#include "NHelper.h"
#include "Platform.h"

namespace orv {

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
    for (const std::string& layout : platform::keyboardLayouts()) {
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
