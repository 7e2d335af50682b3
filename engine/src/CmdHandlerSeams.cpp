// Commands whose handlers are not part of this build yet: each logs one line naming the command
// and the script line, and does nothing else. A handler moves out of this file into its command
// family's file when it is built.
#include "CmdHandlers.h"

namespace orv {

int ExecuteBtnText(const TokenList& tokens) { return commandNotAvailable(L"ExecuteBtnText", tokens); }
int ExecuteButtonBasicRes(const TokenList& tokens) { return commandNotAvailable(L"ExecuteButtonBasicRes", tokens); }
int ExecuteBtnTouchArea(const TokenList& tokens) { return commandNotAvailable(L"ExecuteBtnTouchArea", tokens); }
int ExecuteOnBtnTouch(const TokenList& tokens) { return commandNotAvailable(L"ExecuteOnBtnTouch", tokens); }
int ExecuteOnBtnNotTouch(const TokenList& tokens) { return commandNotAvailable(L"ExecuteOnBtnNotTouch", tokens); }
int ExecuteBtnAliveRegion(const TokenList& tokens) { return commandNotAvailable(L"ExecuteBtnAliveRegion", tokens); }
int ExecuteButton(const TokenList& tokens, bool, const std::wstring&) { return commandNotAvailable(L"ExecuteButton", tokens); }
int ExecuteDialog(const TokenList& tokens) { return commandNotAvailable(L"ExecuteDialog", tokens); }
int ExecuteDialogResult(const TokenList& tokens) { return commandNotAvailable(L"ExecuteDialogResult", tokens); }
int ExecuteTimer(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTimer", tokens); }
int ExecuteTimerEnd(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTimerEnd", tokens); }
int ExecuteOpen(const TokenList& tokens) { return commandNotAvailable(L"ExecuteOpen", tokens); }
int ExecuteEndGame(const TokenList& tokens) { return commandNotAvailable(L"ExecuteEndGame", tokens); }
int ExecuteClearRGB(const TokenList& tokens) { return commandNotAvailable(L"ExecuteClearRGB", tokens); }
int ExecutePreLoad(const TokenList& tokens) { return commandNotAvailable(L"ExecutePreLoad", tokens); }
int ExecuteVoicePlayType(const TokenList& tokens) { return commandNotAvailable(L"ExecuteVoicePlayType", tokens); }
int ExecuteMouseCursor(const TokenList& tokens) { return commandNotAvailable(L"ExecuteMouseCursor", tokens); }
int ExecuteTrackbar(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTrackbar", tokens); }
int ExecuteCreateDummyCG(const TokenList& tokens) { return commandNotAvailable(L"ExecuteCreateDummyCG", tokens); }
int ExecuteSave(const TokenList& tokens) { return commandNotAvailable(L"ExecuteSave", tokens); }
int ExecuteLoad(const TokenList& tokens) { return commandNotAvailable(L"ExecuteLoad", tokens); }
int ExecuteSaveDelete(const TokenList& tokens) { return commandNotAvailable(L"ExecuteSaveDelete", tokens); }
int ExecuteQuickSave(const TokenList& tokens) { return commandNotAvailable(L"ExecuteQuickSave", tokens); }
int ExecuteQuickLoad(const TokenList& tokens) { return commandNotAvailable(L"ExecuteQuickLoad", tokens); }
int ExecuteSavedataPage(const TokenList& tokens) { return commandNotAvailable(L"ExecuteSavedataPage", tokens); }
int ExecuteScreenshot(const TokenList& tokens) { return commandNotAvailable(L"ExecuteScreenshot", tokens); }

}  // namespace orv
