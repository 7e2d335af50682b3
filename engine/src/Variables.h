// Script variables: resolving a word to a value, and the {{name}} markers of script lines.
#pragma once

#include <string>

namespace orv {

// What getVariableValue gives for a word that resolves to nothing.
inline const std::wstring VALUE_DOES_NOT_EXIST = L"_VALUE_DOES_NOT_EXIST";

// Literals, numbers, built-in values, script variables, text areas and variables, in that order.
std::wstring getVariableValue(const std::wstring& word);
// Replaces each {{name}} in line by the value of name; values are not scanned again.
std::wstring replaceVariableMarkers(const std::wstring& line);

}  // namespace orv
