// What lies under the pointer: buttons and sliders, and the editor's manipulation of images.
#pragma once

#include <string>

namespace orv {

// Hover (kind 1) or click (kind 2) test of the buttons and sliders under the pointer for the
// action "left.click" or "right.click"; true when a button took the click. Every button under
// the pointer is handled, lower layers first.
bool TestIfButtonTouchedOrClickExecuted(int kind, const std::wstring& action);

}  // namespace orv
