// The order in which a script line's command word is offered to the built-in commands. It
// differs from the table order of NovelCommands: the first command (in this order) whose
// validator accepts the line runs it. Each built-in command appears exactly once.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace orv {

inline constexpr std::size_t BUILTIN_COMMAND_COUNT = 97;

// Built-in names (NovelCommand::builtinName), in dispatch order. The line dispatch keeps a
// handler table parallel to this one; NovelCommands::dispatchCommands() gives the commands in
// the same order.
inline constexpr std::array<std::wstring_view, BUILTIN_COMMAND_COUNT> kDispatchOrder = {
    L"bgm", L"soundEffect", L"voice", L"voiceReplay", L"bgvoice", L"volume",
    L"pause", L"play", L"movie", L"bg", L"cg", L"remove",
    L"clear", L"btnText", L"btnBasicRes", L"btnTouchArea", L"onBtnTouch", L"onBtnNotTouch",
    L"btnAliveRegion", L"button", L"sysButton", L"\"", L"-\"", L"~",
    L"textbox", L"useTextbox", L"text", L"textClear", L"textFont", L"textSize",
    L"textLineSize", L"textColour", L"textSpeed", L"textBold", L"textShadow", L"textWordWrap",
    L"textDir", L"textAutoWait", L"textboxSkin", L"textWaitIcon", L"textProgress", L"textSkipMode",
    L"textAlignment", L"backlogConfig", L"backlogReset", L"continueRead", L"jump", L"script",
    L"lua", L"keyTrigger", L"keyTriggerReset", L"macro", L"parserState", L"wait",
    L"parentChild", L"animation", L"loop", L"loopEnd", L"move", L"fadein",
    L"fadeout", L"rotate", L"zoom", L"alpha", L"cameraReset", L"layer",
    L"image", L"rgb", L"hsl", L"inverse", L"blendMode", L"shaderEffect",
    L"screenIn", L"screenOut", L"var", L"if", L"dialog", L"dialogResult",
    L"timer", L"timerEnd", L"open", L"endGame", L"clearRGB", L"preLoad",
    L"screen", L"voicePlayType", L"save", L"load", L"savedelete", L"quickSave",
    L"quickLoad", L"savedataPage", L"screenshot", L"mouseCursor", L"trackbar", L"createDummyCG",
    L"bookmark",
};

}  // namespace orv
