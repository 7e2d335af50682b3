// Script variables: what a word stands for, and the {{name}} markers of script lines.
#include "Variables.h"

#include <array>
#include <climits>

#include "EntityControls.h"
#include "NHelper.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "Platform.h"
#include "Services.h"

namespace orv {

namespace {
bool startsWith(const std::wstring& text, std::wstring_view prefix) { return text.rfind(prefix, 0) == 0; }

struct DateWord {
    std::wstring_view key;
    const wchar_t* pattern;
};
constexpr std::array<DateWord, 6> kDateWords = {{
    {WordKeys::CmdOptions_curYear, L"%y"},
    {WordKeys::CmdOptions_curMonth, L"%m"},
    {WordKeys::CmdOptions_curDay, L"%d"},
    {WordKeys::CmdOptions_curHour, L"%H"},
    {WordKeys::CmdOptions_curMin, L"%M"},
    {WordKeys::CmdOptions_curSec, L"%S"},
}};

// "ov_saveinfo<n>" (the slot's save date) or "ov_saveinfoStr<n>" (its text line): the Info of
// slot n of the current save page. An empty slot reads as "" without any report: save screens
// ask for every slot, filled or not.
std::wstring saveSlotInfo(NovelState& state, const std::wstring& word) {
    static const std::wstring kInfoStr = L"ov_saveinfoStr";
    static const std::wstring kInfo = L"ov_saveinfo";
    const VariableMap& vars = state.m_variables.get(true);
    auto perPage = vars.find(L"ov_slotsPerPage");
    if (perPage == vars.end() || !NHelper::isNumberQuiet(perPage->second)) return VALUE_DOES_NOT_EXIST;
    const bool text = startsWith(word, kInfoStr);
    const std::wstring index = word.substr(text ? kInfoStr.size() : kInfo.size());
    if (!NHelper::isNumberQuiet(index)) return VALUE_DOES_NOT_EXIST;
    const auto count = NHelper::toInt64(perPage->second);
    const auto at = NHelper::toInt64(index);
    if (!count || !at) return VALUE_DOES_NOT_EXIST;
    // The script sets both numbers: a slot beyond the range of slot numbers is an empty slot
    // (and the product must not overflow).
    long long slot = 0;
    if (__builtin_mul_overflow(*count, static_cast<long long>(state.m_savePage), &slot) ||
        __builtin_add_overflow(slot, *at, &slot) || slot < INT_MIN || slot > INT_MAX)
        return {};
    const std::wstring path = gameFolder + SAVEDATA_FOLDER + L"saveslot" + std::to_wstring(slot) + L".xml";
    if (!platform::regularFileExists(NHelper::ws2s(path))) return {};
    NHelper::XmlDocument doc;
    if (!NHelper::loadXml(doc, path, true)) return {};
    return NHelper::s2ws(doc.child("Info").attribute(text ? "saveCurText" : "saveDate").value());
}
}  // namespace

std::wstring getVariableValue(const std::wstring& word) {
    if (word.empty()) {
        NHelper::OutputDebugStringF(L"[getVariableValue] WARNING: var name is of length < 0 \n");
        return VALUE_DOES_NOT_EXIST;
    }
    if (word[0] == L'\'' || word[0] == L'"') return word;  // a literal, quotes and all
    if (NHelper::isNumber(word)) return word;
    NovelState* state = Services::SysVars();
    if (!state) return VALUE_DOES_NOT_EXIST;
    if (startsWith(word, L"ov_slotPageNum")) return std::to_wstring(static_cast<long long>(state->m_savePage) + 1);
    if (startsWith(word, L"ov_saveinfo")) return saveSlotInfo(*state, word);
    if (Services::pNCommands)
        for (const DateWord& d : kDateWords)
            if (Services::pNCommands->matchesWord(word, d.key)) return NHelper::formatLocalTime(d.pattern);
    if (word[0] == L'_') {
        if (auto cur = Services::pNParser ? Services::getCurParser() : nullptr)
            for (const auto& [name, value] : cur->m_scriptVars)
                if (name == word) return value;
    }
    if (auto entity = state->m_registry.getEntityWithName(word); entity && entity->getNType() == ntype::TEXTBOX) {
        if (TextAreaControl* area = controlOf<TextAreaControl>(entity); area && area->hasTextState()) {
            std::wstring text = area->currentText();
            std::erase(text, L'\n');
            return text;
        }
    }
    const VariableMap& vars = state->m_variables.get(true);
    if (auto it = vars.find(word); it != vars.end()) return it->second;
    NHelper::OutputDebugStringF(L"[getVariableValue] WARNING: value:'%s' DOES NOT EXIST%s \n", word,
                                NHelper::scriptPlace());
    return VALUE_DOES_NOT_EXIST;
}

std::wstring replaceVariableMarkers(const std::wstring& line) {
    if (line.empty() || line.find(L"{{") == std::wstring::npos) return line;
    const bool quoted = line[0] == L'\'' || line[0] == L'"';
    NovelState* state = Services::SysVars();
    const bool inPlay = state && state->m_gameMode;
    std::wstring out;
    size_t pos = 0;
    bool changed = false;
    for (;;) {
        const size_t open = line.find(L"{{", pos);
        if (open == std::wstring::npos) break;
        const size_t close = line.find(L"}}", open + 2);
        if (close == std::wstring::npos) break;
        const std::wstring name = NHelper::trimSpaces(line.substr(open + 2, close - open - 2));
        const std::wstring value = getVariableValue(name);
        if (out.size() + (open - pos) + value.size() > MAX_EXPANDED_LINE_LENGTH) {
            // Many markers of long values would make one line take gigabytes.
            NHelper::OutputDebugStringF(L"ERROR. [replaceVariableMarkers] the line's markers would make it longer than "
                                        L"%i characters: the markers from {{%s}} on are left as written%s \n",
                                        static_cast<long long>(MAX_EXPANDED_LINE_LENGTH), name, NHelper::scriptPlace());
            break;
        }
        out.append(line, pos, open - pos);
        if (value != VALUE_DOES_NOT_EXIST) {
            out += value;  // never scanned again: a value holding braces stays as it is
        } else if (quoted && inPlay) {
            out += L"{{" + name + VALUE_DOES_NOT_EXIST + L"}}";  // a missing variable shows in the text
        } else {
            out.append(line, open, close + 2 - open);
        }
        changed = true;
        pos = close + 2;
    }
    if (!changed) return line;
    out.append(line, pos, std::wstring::npos);
    return out;
}

}  // namespace orv
