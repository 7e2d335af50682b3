// Variable resolution is not part of this build yet: markers stay as written and every word
// resolves to nothing. Each use says so once per process.
#include "Variables.h"

#include "NHelper.h"

namespace orv {

std::wstring getVariableValue(const std::wstring& word) {
    static bool told = false;
    if (!told) {
        told = true;
        NHelper::OutputDebugStringF(L"WARNING. [getVariableValue] variables are not available in this build ('%s') \n",
                                    word);
    }
    return VALUE_DOES_NOT_EXIST;
}

std::wstring replaceVariableMarkers(const std::wstring& line) {
    static bool told = false;
    if (!told && line.find(L"{{") != std::wstring::npos) {
        told = true;
        NHelper::OutputDebugStringF(
            L"WARNING. [replaceVariableMarkers] variables are not available in this build; markers stay as written \n");
    }
    return line;
}

}  // namespace orv
