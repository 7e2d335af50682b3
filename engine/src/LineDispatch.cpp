// The line dispatch table (see LineDispatch.h).
#include "LineDispatch.h"

#include <utility>

#include "CmdHandlers.h"
#include "NovelTypes.h"
#include "Services.h"

namespace orv::LineDispatch {

namespace {

using R = ResultUse;

// clang-format off
constexpr std::array<Entry, COMMAND_COUNT> kTable = {{
    {L"bgm", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteBGM(c.tokens); }},
    {L"soundEffect", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteSoundEffect(c.tokens); }},
    {L"voice", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteVoice(c.tokens, true); }},
    {L"voiceReplay", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return execVoiceReplay(c.tokens); }},
    {L"bgvoice", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteBGVoice(c.tokens); }},
    {L"volume", R::DURATION, NO_FLAGS, [](CommandCall& c) { return ExecuteVolume(c.tokens, c.sync); }},
    {L"pause", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecutePause(c.tokens); }},
    {L"play", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecutePlay(c.tokens); }},
    {L"movie", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteMovie(c.tokens); }},
    {L"bg", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteBG(c.tokens); }},
    {L"cg", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteCG(c.tokens); }},
    {L"remove", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteRemove(c.tokens); }},
    {L"clear", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteClear(c.tokens); }},
    {L"btnText", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteBtnText(c.tokens); }},
    {L"btnBasicRes", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteButtonBasicRes(c.tokens); }},
    {L"btnTouchArea", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteBtnTouchArea(c.tokens); }},
    {L"onBtnTouch", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteOnBtnTouch(c.tokens); }},
    {L"onBtnNotTouch", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteOnBtnNotTouch(c.tokens); }},
    {L"btnAliveRegion", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteBtnAliveRegion(c.tokens); }},
    {L"button", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteButton(c.tokens, false, EMPTY_WSTRING); }},
    {L"sysButton", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteButton(c.tokens, true, EMPTY_WSTRING); }},
    {L"\"", R::IGNORED, SCENARIO_AFTER, [](CommandCall& c) { return ExecuteLine(c.tokens, c.line, true); }},
    {L"-\"", R::IGNORED, SCENARIO_AFTER, [](CommandCall& c) { return ExecuteLine(c.tokens, c.line, false); }},
    {L"~", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTildeLine(c.line); }},
    {L"textbox", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextarea(c.tokens); }},
    {L"useTextbox", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteUseTextbox(c.tokens); }},
    {L"text", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteText(c.tokens); }},
    {L"textClear", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextClear(c.tokens); }},
    {L"textFont", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextFont(c.tokens); }},
    {L"textSize", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextSize(c.tokens); }},
    {L"textLineSize", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextLineSize(c.tokens); }},
    {L"textColour", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextColour(c.tokens); }},
    {L"textSpeed", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextSpeed(c.tokens); }},
    {L"textBold", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextBold(c.tokens); }},
    {L"textShadow", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextShadow(c.tokens); }},
    {L"textWordWrap", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextWordWrap(c.tokens); }},
    {L"textDir", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextDir(c.tokens); }},
    {L"textAutoWait", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextAutoWait(c.tokens); }},
    {L"textboxSkin", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextboxSkin(c.tokens); }},
    {L"textWaitIcon", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextWaitIcon(c.tokens); }},
    {L"textProgress", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextProgress(c.tokens); }},
    {L"textSkipMode", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextSkipMode(c.tokens); }},
    {L"textAlignment", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTextAlignment(c.tokens); }},
    {L"backlogConfig", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteBacklogConfig(c.tokens); }},
    {L"backlogReset", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteBacklogReset(c.tokens); }},
    {L"continueRead", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteContinueGame(c.tokens); }},
    {L"jump", R::JUMP, NO_FLAGS, [](CommandCall& c) { return ExecuteJump(c.tokens); }},
    {L"script", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteScript(c.tokens, scripttype::PUSHED); }},
    {L"lua", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteLuaCommand(c.tokens, c.line); }},
    {L"keyTrigger", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteKeyTrigger(c.tokens); }},
    {L"keyTriggerReset", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteKeyTriggerReset(c.tokens); }},
    {L"macro", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteMacro(c.tokens); }},
    {L"parserState", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteParserState(c.tokens); }},
    {L"wait", R::WAIT, NO_FLAGS, [](CommandCall& c) { return ExecuteWait(c.tokens); }},
    {L"parentChild", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteParentChild(c.tokens); }},
    {L"animation", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteAnimation(c.tokens); }},
    {L"loop", R::IGNORED, HANDS_ON, [](CommandCall& c) { return handOnLoop(c.tokens); }},
    {L"loopEnd", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteLoopEnd(c.tokens); }},
    {L"move", R::DURATION, NO_FLAGS, [](CommandCall& c) { return ExecuteMove(c.tokens, c.sync); }},
    {L"fadein", R::DURATION, NO_FLAGS, [](CommandCall& c) { return ExecuteFadein(c.tokens, c.sync); }},
    {L"fadeout", R::DURATION, NO_FLAGS, [](CommandCall& c) { return ExecuteFadeout(c.tokens, c.sync); }},
    {L"rotate", R::DURATION, NO_FLAGS, [](CommandCall& c) { return ExecuteRotate(c.tokens, c.sync); }},
    {L"zoom", R::DURATION, NO_FLAGS, [](CommandCall& c) { return ExecuteZoom(c.tokens, c.sync); }},
    {L"alpha", R::DURATION, NO_FLAGS, [](CommandCall& c) { return ExecuteAlpha(c.tokens, c.sync); }},
    {L"cameraReset", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteCameraReset(c.tokens); }},
    {L"layer", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteLayer(c.tokens, -1); }},
    {L"image", R::DURATION, NO_FLAGS, [](CommandCall& c) { return ExecuteImage(c.tokens, c.sync); }},
    {L"rgb", R::DURATION, NO_FLAGS, [](CommandCall& c) { return ExecuteRGB(c.tokens, c.sync); }},
    {L"hsl", R::DURATION, NO_FLAGS, [](CommandCall& c) { return ExecuteHSL(c.tokens, c.sync); }},
    {L"inverse", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteInverse(c.tokens); }},
    {L"blendMode", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteBlendMode(c.tokens); }},
    {L"shaderEffect", R::DURATION, NO_FLAGS, [](CommandCall& c) { return ExecuteShaderEffect(c.tokens, c.sync); }},
    {L"screenIn", R::DURATION, SYNC_ALWAYS, [](CommandCall& c) { return ExecuteScreenInOut(c.tokens, true, true); }},
    {L"screenOut", R::DURATION, SYNC_ALWAYS, [](CommandCall& c) { return ExecuteScreenInOut(c.tokens, true, false); }},
    {L"var", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteVar(c.tokens); }},
    {L"if", R::IGNORED, HANDS_ON, [](CommandCall& c) { return handOnVarIf(c.tokens); }},
    {L"dialog", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteDialog(c.tokens); }},
    {L"dialogResult", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteDialogResult(c.tokens); }},
    {L"timer", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTimer(c.tokens); }},
    {L"timerEnd", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTimerEnd(c.tokens); }},
    {L"open", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteOpen(c.tokens); }},
    {L"endGame", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteEndGame(c.tokens); }},
    {L"clearRGB", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteClearRGB(c.tokens); }},
    {L"preLoad", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecutePreLoad(c.tokens); }},
    {L"screen", R::IGNORED, NO_FLAGS, [](CommandCall& c) {
         // This entry calls the service directly instead of an Execute function. A Handler has to
         // return an int, so the lambda ends with a plain 0, which R::IGNORED leaves unused.
         Services::SetWindowMode(c.tokens, 0, 0);
         return 0;
     }},
    {L"voicePlayType", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteVoicePlayType(c.tokens); }},
    {L"save", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteSave(c.tokens); }},
    {L"load", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteLoad(c.tokens); }},
    {L"savedelete", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteSaveDelete(c.tokens); }},
    {L"quickSave", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteQuickSave(c.tokens); }},
    {L"quickLoad", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteQuickLoad(c.tokens); }},
    {L"savedataPage", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteSavedataPage(c.tokens); }},
    {L"screenshot", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteScreenshot(c.tokens); }},
    {L"mouseCursor", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteMouseCursor(c.tokens); }},
    {L"trackbar", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteTrackbar(c.tokens); }},
    {L"createDummyCG", R::IGNORED, NO_FLAGS, [](CommandCall& c) { return ExecuteCreateDummyCG(c.tokens); }},
    // A bookmark line only marks a place (Parser::GotoBookmark finds it).
    {L"bookmark", R::IGNORED, NO_FLAGS, [](CommandCall&) { return 0; }},
}};
// clang-format on

consteval bool inDispatchOrder() {
    // Compares the table with kDispatchOrder name by name while compiling. run() picks a handler
    // by position alone, so a misplaced entry would run the wrong command: with the first two
    // entries swapped, a bgm line would reach ExecuteSoundEffect. A list that is one entry short
    // would still be accepted as an initialiser, its last element left with an empty name and a
    // null handler; the comparison then meets an empty name where a command's name is expected.
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i)
        if (kTable[i].builtinName != kDispatchOrder[i]) return false;
    return true;
}
// A new command therefore needs its entry here at the same place as its name in kDispatchOrder, or
// the build stops.
static_assert(inDispatchOrder(), "the dispatch table must list the commands in kDispatchOrder");

constexpr std::size_t TEXT_LINE_SLOT = COMMAND_COUNT;

// Stand-ins installed by ScopedStandIn; the last slot is the text-line handler.
std::array<std::function<int(CommandCall&)>, COMMAND_COUNT + 1>& standIns() {
    static std::array<std::function<int(CommandCall&)>, COMMAND_COUNT + 1> slots;
    return slots;
}

// Turns a name into an index of standIns(). The linear search costs a running script nothing,
// since only the ScopedStandIn constructor calls it; dispatch itself works with positions. The
// match is exact, including case, and uses the built-in name.
std::size_t slotOf(std::wstring_view builtinName) {
    if (builtinName == TEXT_LINE) return TEXT_LINE_SLOT;
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i)
        if (kTable[i].builtinName == builtinName) return i;
    return COMMAND_COUNT + 1;
}

}  // namespace

const std::array<Entry, COMMAND_COUNT>& table() { return kTable; }

// Returns the handler's result unchanged. What it means (a duration, a line to jump to, nothing)
// is given by the use field of the same entry, which the caller has to look up.
int run(std::size_t position, CommandCall& call) {
    ORV_ASSERT(position < COMMAND_COUNT);
    const auto& standIn = standIns()[position];
    return standIn ? standIn(call) : kTable[position].handler(call);
}

// The counterpart of run() for lines without a command word. The table's two text commands pass a
// fixed true or false as the last argument of ExecuteLine; here it comes from call.newLine, so the
// caller must set that before the call, or it stays false.
int showTextLine(CommandCall& call) {
    const auto& standIn = standIns()[TEXT_LINE_SLOT];
    return standIn ? standIn(call) : ExecuteLine(call.tokens, call.line, call.newLine);
}

// The slot is looked up once and kept, so the destructor restores the same slot without needing
// the name again. An empty handler is accepted: it leaves the slot empty, and the real handler
// runs for as long as this object lives.
ScopedStandIn::ScopedStandIn(std::wstring_view builtinName, std::function<int(CommandCall&)> handler)
    : m_slot(slotOf(builtinName)) {
    // An unknown name arrives here as TEXT_LINE_SLOT + 1, which must not be used as an index of
    // standIns().
    ORV_ASSERT(m_slot <= TEXT_LINE_SLOT);
    m_previous = std::exchange(standIns()[m_slot], std::move(handler));
}

ScopedStandIn::~ScopedStandIn() { standIns()[m_slot] = std::move(m_previous); }

}  // namespace orv::LineDispatch
