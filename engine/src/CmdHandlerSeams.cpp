// Commands whose handlers are not part of this build yet: each logs one line naming the command
// and the script line, and does nothing else. A handler moves out of this file into its command
// family's file when it is built.
#include "CmdHandlers.h"

namespace orv {

int ExecuteBGM(const TokenList& tokens) { return commandNotAvailable(L"ExecuteBGM", tokens); }
int ExecuteSoundEffect(const TokenList& tokens) { return commandNotAvailable(L"ExecuteSoundEffect", tokens); }
int ExecuteVoice(const TokenList& tokens, bool) { return commandNotAvailable(L"ExecuteVoice", tokens); }
int execVoiceReplay(const TokenList& tokens) { return commandNotAvailable(L"execVoiceReplay", tokens); }
int ExecuteBGVoice(const TokenList& tokens) { return commandNotAvailable(L"ExecuteBGVoice", tokens); }
int ExecuteVolume(const TokenList& tokens, bool) { return commandNotAvailable(L"ExecuteVolume", tokens); }
int ExecutePause(const TokenList& tokens) { return commandNotAvailable(L"ExecutePause", tokens); }
int ExecutePlay(const TokenList& tokens) { return commandNotAvailable(L"ExecutePlay", tokens); }
int ExecuteMovie(const TokenList& tokens) { return commandNotAvailable(L"ExecuteMovie", tokens); }
int ExecuteBtnText(const TokenList& tokens) { return commandNotAvailable(L"ExecuteBtnText", tokens); }
int ExecuteButtonBasicRes(const TokenList& tokens) { return commandNotAvailable(L"ExecuteButtonBasicRes", tokens); }
int ExecuteBtnTouchArea(const TokenList& tokens) { return commandNotAvailable(L"ExecuteBtnTouchArea", tokens); }
int ExecuteOnBtnTouch(const TokenList& tokens) { return commandNotAvailable(L"ExecuteOnBtnTouch", tokens); }
int ExecuteOnBtnNotTouch(const TokenList& tokens) { return commandNotAvailable(L"ExecuteOnBtnNotTouch", tokens); }
int ExecuteBtnAliveRegion(const TokenList& tokens) { return commandNotAvailable(L"ExecuteBtnAliveRegion", tokens); }
int ExecuteButton(const TokenList& tokens, bool, const std::wstring&) { return commandNotAvailable(L"ExecuteButton", tokens); }
int ExecuteLine(const TokenList& tokens, const std::wstring&, bool) { return commandNotAvailable(L"ExecuteLine", tokens); }
int ExecuteTildeLine(const std::wstring& line) { return commandNotAvailable(L"ExecuteTildeLine", NHelper::tokenize(line)); }
int ExecuteTextarea(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextarea", tokens); }
int ExecuteUseTextbox(const TokenList& tokens) { return commandNotAvailable(L"ExecuteUseTextbox", tokens); }
int ExecuteText(const TokenList& tokens) { return commandNotAvailable(L"ExecuteText", tokens); }
int ExecuteTextClear(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextClear", tokens); }
int ExecuteTextFont(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextFont", tokens); }
int ExecuteTextSize(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextSize", tokens); }
int ExecuteTextLineSize(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextLineSize", tokens); }
int ExecuteTextColour(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextColour", tokens); }
int ExecuteTextSpeed(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextSpeed", tokens); }
int ExecuteTextBold(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextBold", tokens); }
int ExecuteTextShadow(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextShadow", tokens); }
int ExecuteTextWordWrap(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextWordWrap", tokens); }
int ExecuteTextDir(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextDir", tokens); }
int ExecuteTextAutoWait(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextAutoWait", tokens); }
int ExecuteTextboxSkin(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextboxSkin", tokens); }
int ExecuteTextWaitIcon(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextWaitIcon", tokens); }
int ExecuteTextProgress(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextProgress", tokens); }
int ExecuteTextSkipMode(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextSkipMode", tokens); }
int ExecuteTextAlignment(const TokenList& tokens) { return commandNotAvailable(L"ExecuteTextAlignment", tokens); }
int ExecuteBacklogConfig(const TokenList& tokens) { return commandNotAvailable(L"ExecuteBacklogConfig", tokens); }
int ExecuteBacklogReset(const TokenList& tokens) { return commandNotAvailable(L"ExecuteBacklogReset", tokens); }
// The slider of a checked trackbar line: sliders are not part of this build yet.
int placeTrackbar(const TrackbarRequest& request) {
    const std::wstring range = request.hasRange ? L"values " + std::to_wstring(request.rangeMin) + L" to " +
                                                      std::to_wstring(request.rangeMax)
                                                : L"no value range";
    NHelper::OutputDebugStringF(L"WARNING. [placeTrackbar] sliders are not available in this build: slider '%s' (track "
                                L"%i to %i, bound to '%s', image '%s', %s) is not made%s \n",
                                request.name, request.ballStart, request.ballEnd, request.varName, request.image, range,
                                NHelper::scriptPlace());
    return 0;
}

int ExecuteSave(const TokenList& tokens) { return commandNotAvailable(L"ExecuteSave", tokens); }
int ExecuteLoad(const TokenList& tokens) { return commandNotAvailable(L"ExecuteLoad", tokens); }
int ExecuteSaveDelete(const TokenList& tokens) { return commandNotAvailable(L"ExecuteSaveDelete", tokens); }
int ExecuteQuickSave(const TokenList& tokens) { return commandNotAvailable(L"ExecuteQuickSave", tokens); }
int ExecuteQuickLoad(const TokenList& tokens) { return commandNotAvailable(L"ExecuteQuickLoad", tokens); }
int ExecuteSavedataPage(const TokenList& tokens) { return commandNotAvailable(L"ExecuteSavedataPage", tokens); }
int ExecuteScreenshot(const TokenList& tokens) { return commandNotAvailable(L"ExecuteScreenshot", tokens); }

}  // namespace orv
