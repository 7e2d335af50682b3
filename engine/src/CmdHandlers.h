// The handlers of the script commands. Each takes the token list of one line (token 0 is the
// command word) after the command table has accepted its token count.
//
// Results: the tween, colour, volume, shader and image handlers return the duration of what they
// started in whole milliseconds, or -1; `ExecuteJump` returns the line to continue from (0 for
// none); every other handler returns 0.
#pragma once

#include <memory>
#include <string>

#include "NHelper.h"
#include "NovelTypes.h"

namespace orv {

class NTextbox;
class sTextbox;

// ---- flow (CmdHandlerFlow) -----------------------------------------------------------------
int ExecuteContinueGame(const TokenList& tokens);
int ExecuteJump(const TokenList& tokens);
int ExecuteScript(const TokenList& tokens, std::uint8_t scriptType);
int ExecuteLuaCommand(const TokenList& tokens, const std::wstring& line);
int ExecuteKeyTrigger(const TokenList& tokens);
int ExecuteKeyTriggerReset(const TokenList& tokens);
int ExecuteMacro(const TokenList& tokens);
int ExecuteParserState(const TokenList& tokens);
int ExecuteWait(const TokenList& tokens);

// ---- variables (CmdHandlerVars) --------------------------------------------------------------
int ExecuteVar(const TokenList& tokens);
int ExecuteVarIf(const TokenList& tokens);
// The same on the dispatching parser's own token list: the command it runs is taken out of the
// list in place and handed on without a copy.
int handOnVarIf(TokenList& tokens);

// ---- media (CmdHandlerMedia) -----------------------------------------------------------------
int ExecuteBGM(const TokenList& tokens);
int ExecuteSoundEffect(const TokenList& tokens);
int ExecuteVoice(const TokenList& tokens, bool fromScript);
int execVoiceReplay(const TokenList& tokens);
int ExecuteBGVoice(const TokenList& tokens);
int ExecuteVolume(const TokenList& tokens, bool sync);
int ExecutePause(const TokenList& tokens);
int ExecutePlay(const TokenList& tokens);
int ExecuteMovie(const TokenList& tokens);

// ---- backgrounds and CG images (CmdHandlerEntities) ----------------------------------------------
int ExecuteBG(const TokenList& tokens);
int ExecuteCG(const TokenList& tokens);
int ExecuteRemove(const TokenList& tokens);
int ExecuteClear(const TokenList& tokens);
// Creates the background or CG image (nType 3 or 2) named name, or gives the existing one a new
// line-keyed state with image: at (x, y) (its top-left corner) on layer, drawn through the camera
// unless option is the no-camera word. Only token 0 of tokens is looked at: a command word ending
// in "0" makes the image start transparent. Saved-game loading passes an empty list.
void HandleCG_InsRm(const TokenList& tokens, NType nType, const std::wstring& name, const std::wstring& image,
                    double x, double y, int layer, const std::wstring& option);

// ---- buttons (CmdHandlerButtons) -------------------------------------------------------------
int ExecuteBtnText(const TokenList& tokens);
int ExecuteButtonBasicRes(const TokenList& tokens);
int ExecuteBtnTouchArea(const TokenList& tokens);
int ExecuteOnBtnTouch(const TokenList& tokens);
int ExecuteOnBtnNotTouch(const TokenList& tokens);
int ExecuteBtnAliveRegion(const TokenList& tokens);
int ExecuteButton(const TokenList& tokens, bool systemButton, const std::wstring& scriptName);

// ---- text lines, text areas, reading modes, backlog (CmdHandlerText) --------------------------------
// The text area of a name: a text area of that name, or the caption of a button of that name;
// null (with a warning) otherwise.
std::shared_ptr<NTextbox> getTextboxEntity(const std::wstring& name);
// getTextboxEntity of name, else of the current text area's name.
std::shared_ptr<NTextbox> getTextboxEntityOrCurrent(const std::wstring& name);
// A new text state on the named text area at the main script line (null when there is none).
sTextbox* pushAndGetSTextWithName(const std::wstring& name, std::shared_ptr<NTextbox>& area);
// The same, falling back to the current text area; found tells whether name was one.
sTextbox* pushAndGetSTextOrCurrent(const std::wstring& name, bool& found, std::shared_ptr<NTextbox>& area);
// Lays the letters of a changed text state out again (a button caption is centred on its button
// again).
void refreshTextLayout(sTextbox* state, NTextbox* area);
// Builds or re-configures a text area from exactly fifteen tokens: name, x, y, layer, width,
// height, font file, character size, text speed, style, shadow value, (unused), "true" for
// vertical, text. The text command and saved games use it. False when it did nothing.
bool InitTextarea(const TokenList& tokens, bool inCamera);
int ExecuteLine(const TokenList& tokens, const std::wstring& line, bool newLine);
int ExecuteTildeLine(const std::wstring& line);
int ExecuteTextarea(const TokenList& tokens);
int ExecuteUseTextbox(const TokenList& tokens);
int ExecuteText(const TokenList& tokens);
int ExecuteTextClear(const TokenList& tokens);
int ExecuteTextFont(const TokenList& tokens);
int ExecuteTextSize(const TokenList& tokens);
int ExecuteTextLineSize(const TokenList& tokens);
int ExecuteTextColour(const TokenList& tokens);
int ExecuteTextSpeed(const TokenList& tokens);
int ExecuteTextBold(const TokenList& tokens);
int ExecuteTextShadow(const TokenList& tokens);
int ExecuteTextWordWrap(const TokenList& tokens);
int ExecuteTextDir(const TokenList& tokens);
int ExecuteTextAutoWait(const TokenList& tokens);
int ExecuteTextboxSkin(const TokenList& tokens);
int ExecuteTextWaitIcon(const TokenList& tokens);
int ExecuteTextProgress(const TokenList& tokens);
int ExecuteTextSkipMode(const TokenList& tokens);
int ExecuteTextAlignment(const TokenList& tokens);
int ExecuteBacklogConfig(const TokenList& tokens);
int ExecuteBacklogReset(const TokenList& tokens);

// ---- tweens and placement (CmdHandlerTween) ----------------------------------------------------
int ExecuteParentChild(const TokenList& tokens);
int ExecuteAnimation(const TokenList& tokens);
int ExecuteLoop(const TokenList& tokens);
int handOnLoop(TokenList& tokens);  // (as handOnVarIf)
int ExecuteLoopEnd(const TokenList& tokens);
int ExecuteMove(const TokenList& tokens, bool sync);
int ExecuteRotate(const TokenList& tokens, bool sync);
int ExecuteZoom(const TokenList& tokens, bool sync);
int ExecuteCameraReset(const TokenList& tokens);
// oldLayer: the layer under which the entity is filed, or -1 to look it up.
int ExecuteLayer(const TokenList& tokens, int oldLayer);

// ---- colour tweens (CmdHandlerColour) ----------------------------------------------------------
int ExecuteFadein(const TokenList& tokens, bool sync);
int ExecuteFadeout(const TokenList& tokens, bool sync);
int ExecuteAlpha(const TokenList& tokens, bool sync);
int ExecuteRGB(const TokenList& tokens, bool sync);
int ExecuteHSL(const TokenList& tokens, bool sync);

// ---- shaders, blend modes, flips (CmdHandlerShader) -------------------------------------------------
int ExecuteImage(const TokenList& tokens, bool sync);
int ExecuteInverse(const TokenList& tokens);
int ExecuteBlendMode(const TokenList& tokens);
int ExecuteShaderEffect(const TokenList& tokens, bool sync);
int ExecuteScreenInOut(const TokenList& tokens, bool sync, bool fadeIn);
// The blend factor (SFML's numbering) of a factor word, the equation of an equation word; any
// other word counts as 0 (with a warning naming it).
int getBlendFactorFromToken(const std::wstring& token);
int getBlendEquationFromToken(const std::wstring& token);

// ---- system (CmdHandlerSystem) -------------------------------------------------------------------
// Opens the message box named by token 0 (one of the Msg_ names): the box script runs as script
// type 5 and answers through the variable of the box's name; without a box script the desktop's
// Yes/No box asks. A box is refused while another one waits for its answer.
void ExecuteMessageBox(const TokenList& tokens);
// A message box is open and its variable holds no answer (1 or 0) yet.
bool messageBoxWaits();
int ExecuteDialog(const TokenList& tokens);
int ExecuteDialogResult(const TokenList& tokens);
int ExecuteTimer(const TokenList& tokens);
int ExecuteTimerEnd(const TokenList& tokens);
int ExecuteOpen(const TokenList& tokens);
int ExecuteEndGame(const TokenList& tokens);
int ExecuteClearRGB(const TokenList& tokens);
int ExecutePreLoad(const TokenList& tokens);
int ExecuteVoicePlayType(const TokenList& tokens);
int ExecuteMouseCursor(const TokenList& tokens);
int ExecuteTrackbar(const TokenList& tokens);
int ExecuteCreateDummyCG(const TokenList& tokens);

// A trackbar line, checked: the slider's name, its place and layer, the pixels its ball travels
// between, the variable or setting it is bound to, its image, and the value range when the line
// gave one (-1 standing for 0 as the minimum and 100 as the maximum); line is the main script's.
struct TrackbarRequest {
    std::wstring name;
    float x = 0, y = 0;
    int layer = 0;
    int ballStart = 0, ballEnd = 0;
    std::wstring varName;
    std::wstring image;
    bool hasRange = false;
    int rangeMin = -1, rangeMax = -1;
    int line = 0;
};
// Makes the slider of a checked trackbar line, or gives the existing slider of that name a new
// state (its shader effect and tweens dropped, moved to the layer) with what the line asks.
int placeTrackbar(const TrackbarRequest& request);

// ---- save slots (CmdHandlerSave) ------------------------------------------------------------------
// The absolute slot of a slot token: a whole number, plus ov_slotsPerPage times the current save
// page when ov_slotPageMax and ov_slotsPerPage both hold numbers; -1 for a token that names no
// slot (a word, a fraction, a slot beyond the int range).
int getSaveSlotFromToken(const std::wstring& token);
int ExecuteSave(const TokenList& tokens);
int ExecuteLoad(const TokenList& tokens);
int ExecuteSaveDelete(const TokenList& tokens);
int ExecuteQuickSave(const TokenList& tokens);
int ExecuteQuickLoad(const TokenList& tokens);
int ExecuteSavedataPage(const TokenList& tokens);
int ExecuteScreenshot(const TokenList& tokens);

// Logs that a command's handler is not part of this build yet, naming the command and the script
// line, and does nothing else.
int commandNotAvailable(const wchar_t* handler, const TokenList& tokens);
// "(script:NAME, line:N)" of the current parser, for the log lines an author acts on.
std::wstring currentScriptPlace();

}  // namespace orv
