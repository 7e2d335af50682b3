// Where a backlog voice replay button finds its row: the backlog window answers it. Until the
// backlog keeps voice entries of its own, no row has a voice, so a replay button is neither
// drawn nor does anything when clicked (said once).
#include "NButton.h"

namespace orv {

bool backlogVisibleVoiceRow(int index, BacklogVoiceRow& out) {
    (void)out;
    static bool told = false;
    if (!told) {
        told = true;
        NHelper::OutputDebugStringF(L"WARNING. (NButton) voice replay button %i: the backlog keeps no voice rows in "
                                    L"this build \n",
                                    index);
    }
    return false;
}

}  // namespace orv
