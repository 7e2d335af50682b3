// Commands whose handlers are not part of this build yet: each logs one line naming the command
// and the script line, and does nothing else. A handler moves out of this file into its command
// family's file when it is built.
#include "CmdHandlers.h"

namespace orv {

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


}  // namespace orv
