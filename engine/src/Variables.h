// Script variables: resolving a word to a value, and the {{name}} markers of script lines.
#pragma once

#include <cstddef>
#include <string>

namespace orv {

// What getVariableValue gives for a word that resolves to nothing.
inline const std::wstring VALUE_DOES_NOT_EXIST = L"_VALUE_DOES_NOT_EXIST";
// The longest value a variable takes (1 MiB of characters): an assignment that would pass it is
// refused and the variable keeps its value (a variable that doubles itself would otherwise take
// gigabytes, and as a global be read from global0.xml at every start).
inline constexpr std::size_t MAX_VARIABLE_LENGTH = std::size_t(1) << 20;
// The longest a line becomes by its {{name}} markers; markers past it stay as written.
inline constexpr std::size_t MAX_EXPANDED_LINE_LENGTH = 16 * MAX_VARIABLE_LENGTH;

// Literals, numbers, built-in values, script variables, text areas and variables, in that order.
std::wstring getVariableValue(const std::wstring& word);
// Replaces each {{name}} in line by the value of name; values are not scanned again.
std::wstring replaceVariableMarkers(const std::wstring& line);

}  // namespace orv
