// The save slot commands: save, load, savedelete, quickSave, quickLoad, savedataPage and
// screenshot. They act in game mode only (the player and the editor's test play); which slot a
// token names follows the page variables ov_slotPageMax and ov_slotsPerPage.
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "CmdHandlers.h"
#include "NovelState.h"
#include "Services.h"
#include "entities/NButton.h"

namespace orv {

namespace {

bool inGameMode() {
    NovelState* state = Services::SysVars();
    return state && state->m_gameMode;
}

// A page variable's value when it is set and holds a whole number.
std::optional<long long> pageVariable(const wchar_t* name) {
    NovelState* state = Services::SysVars();
    if (!state) return std::nullopt;
    const VariableMap& vars = state->m_variables.get(true);
    auto it = vars.find(name);
    // The point is looked for separately, so a value such as "2.0" counts as unset just like a
    // word does.
    if (it == vars.end() || !NHelper::isNumberQuiet(it->second) || it->second.find(L'.') != std::wstring::npos)
        return std::nullopt;
    return NHelper::toInt64(it->second);
}

// The path has neither the game folder nor an extension: slot 23 gives the save folder followed by
// "saveslot23". Code that touches the files itself must add both.
std::string slotPath(int slot) { return NHelper::ws2s(SAVEDATA_FOLDER) + "saveslot" + std::to_string(slot); }
const std::string& quickSlotPath() {
    static const std::string path = NHelper::ws2s(SAVEDATA_FOLDER) + "saveslot-quick";
    return path;
}

// Returns -1 after a warning when the token is missing or names no slot, so callers need only test
// for a negative result and stay silent themselves.
int slotOf(const TokenList& tokens, const wchar_t* command) {
    const int slot = tokens.size() > 1 ? getSaveSlotFromToken(tokens[1]) : -1;
    if (slot < 0)
        NHelper::OutputDebugStringF(L"WARNING. [%s] '%s' names no save slot: nothing is done%s \n", command,
                                    tokens.size() > 1 ? tokens[1] : std::wstring(), currentScriptPlace());
    return slot;
}

// A script that the load of a slot finishes asks for another load: refused (one load at a time;
// a slot whose scripts load it again would never end).
bool loadRunning(const wchar_t* command) {
    NovelState* state = Services::SysVars();
    if (!state || state->m_renderMode != 3) return false;
    NHelper::OutputDebugStringF(L"WARNING. [%s] a load is running: this one is not done%s \n", command,
                                currentScriptPlace());
    return true;
}

}  // namespace

// The token counts from the current page when both page variables are set: with 10 slots per page
// and m_savePage at 2, "3" gives 3 + 10 * 2 = 23. If either variable is unset, "3" is slot 3
// itself. The value of ov_slotPageMax is not used here, only whether it is set. Returns -1 for no
// slot.
int getSaveSlotFromToken(const std::wstring& token) {
    // A whole number: a fraction or a word names no slot.
    if (!NHelper::isNumberQuiet(token) || token.find(L'.') != std::wstring::npos) return -1;
    const auto value = NHelper::toInt64(token);
    if (!value || *value < 0) return -1;
    long long slot = *value;
    const auto pages = pageVariable(L"ov_slotPageMax");
    const auto perPage = pageVariable(L"ov_slotsPerPage");
    NovelState* state = Services::SysVars();
    if (pages && perPage && state) {
        long long offset = 0;
        // Both builtins return true on overflow, so a huge per-page value ends in -1 and not in a
        // wrapped number that names some other slot.
        if (__builtin_mul_overflow(*perPage, static_cast<long long>(state->m_savePage), &offset) ||
            __builtin_add_overflow(slot, offset, &slot))
            return -1;
    }
    // Tested again after the offset, since a negative per-page value can pull the slot below zero.
    if (slot < 0 || slot > INT_MAX) return -1;
    return static_cast<int>(slot);
}

int ExecuteSave(const TokenList& tokens) {
    if (!inGameMode()) return 0;
    const int slot = slotOf(tokens, L"ExecuteSave");
    if (slot < 0) return 0;
    return Services::saveSaveData(slotPath(slot)) ? 1 : 0;
}

int ExecuteLoad(const TokenList& tokens) {
    if (!inGameMode() || loadRunning(L"ExecuteLoad")) return 0;
    const int slot = slotOf(tokens, L"ExecuteLoad");
    if (slot < 0) return 0;
    const std::string path = slotPath(slot);
    const std::string base = NHelper::ws2s(gameFolder) + path;
    // A slot counts as present only when both of its files are there. The check needs the game
    // folder in front, while requestLoad gets the path without it.
    if (!platform::regularFileExists(base + ".png") || !platform::regularFileExists(base + ".xml")) {
        NHelper::OutputDebugStringF(L"\n(ExecuteLoad) ERROR. SAVEFILE:%S DOES NOT EXIST! %s\n\n", path,
                                    currentScriptPlace());
        return 0;
    }
    return Services::requestLoad(path) ? 1 : 0;
}

int ExecuteSaveDelete(const TokenList& tokens) {
    if (!inGameMode()) return 0;
    const int slot = slotOf(tokens, L"ExecuteSaveDelete");
    if (slot < 0) return 0;
    const std::string base = NHelper::ws2s(gameFolder) + slotPath(slot);
    // Each file is removed on its own, so a slot with just one of the two is still cleared. One
    // removal is enough to announce the change, but the result is 1 only if both succeeded.
    const bool png = std::remove((base + ".png").c_str()) == 0;
    const bool xml = std::remove((base + ".xml").c_str()) == 0;
    if (png || xml) saveSlotsChanged();
    return png && xml ? 1 : 0;
}

int ExecuteQuickSave(const TokenList&) {
    if (!inGameMode()) return 1;
    NHelper::OutputDebugStringF(L"[Execute] TRIGGER_QUICKSAVE \n");
    Services::saveSaveData(quickSlotPath());
    return 1;
}

int ExecuteQuickLoad(const TokenList&) {
    if (!inGameMode() || loadRunning(L"ExecuteQuickLoad")) return 0;
    NHelper::OutputDebugStringF(L"[Execute] TRIGGER_QUICKLOAD \n");
    Services::requestLoad(quickSlotPath());
    return 0;
}

int ExecuteSavedataPage(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || !state->m_gameMode || tokens.size() < 2) return 0;
    // Without a positive page count there is nothing to wrap around, and the modulo below would
    // divide by zero.
    const auto max = pageVariable(L"ov_slotPageMax");
    if (!max || *max <= 0) return 0;
    const std::wstring& t = tokens[1];
    long long page = state->m_savePage;
    if (t == L"+") {
        page = (page + 1) % *max;
    } else if (t == L"-") {
        page = (page - 1) % *max;
    } else if (NHelper::isNumberQuiet(t) && t.find(L'.') == std::wstring::npos && NHelper::toInt64(t)) {
        const long long n = *NHelper::toInt64(t);
        page = (n - 1) % *max;
    } else {
        NHelper::OutputDebugStringF(L"WARNING. [ExecuteSavedataPage] '%s' is neither +, - nor a page number: the page "
                                    L"stays %i%s \n",
                                    t, state->m_savePage + 1, currentScriptPlace());
        return 0;
    }
    // In C++ the remainder keeps the sign of the dividend. With 5 pages, "-" on page 0 gives -1 %
    // 5 = -1, which becomes 4; "+" on page 4 gives 0. A number counts from 1: "7" gives 6 % 5 = 1,
    // the second page.
    if (page < 0) page += *max;
    // The page count is a long long and may exceed an int, so the page is held within the range of
    // m_savePage.
    state->m_savePage = static_cast<int>(std::clamp<long long>(page, 0, INT_MAX));
    return 0;
}

int ExecuteScreenshot(const TokenList&) {
    if (!inGameMode()) return 0;
    const std::wstring folder = gameFolder + L"Screenshots/";
    if (!platform::makeDirectories(NHelper::ws2s(folder))) {
        NHelper::OutputDebugStringF(L"ERROR. [ExecuteScreenshot] the folder %s cannot be made%s \n", folder,
                                    currentScriptPlace());
        return 0;
    }
    const std::wstring stamp = NHelper::formatLocalTime(L"%y%m%d_%H%M%S");
    // A second picture within the same second gets a suffix instead of replacing the first.
    std::wstring path = folder + L"ss" + stamp + L".png";
    // The names tried are the plain stamp, then "_2", "_3" and so on; the bound of 1000 ends the
    // search at "_999".
    for (int n = 2; platform::fileStamp(NHelper::ws2s(path)).exists && n < 1000; ++n)
        path = folder + L"ss" + stamp + L"_" + std::to_wstring(n) + L".png";
    if (Services::saveScreenshot(path)) NHelper::OutputDebugStringF(L"[ExecuteScreenshot] %s written \n", path);
    return 0;
}

}  // namespace orv
