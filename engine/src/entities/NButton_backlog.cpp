// Where a backlog voice replay button finds its row: the n-th voice of the backlog's window, and
// where the rows of the backlog's text area stand.
#include "NBacklog.h"
#include "NButton.h"
#include "NTextbox.h"
#include "NovelState.h"
#include "Services.h"

namespace orv {

bool backlogVisibleVoiceRow(int index, BacklogVoiceRow& out) {
    NovelState* state = Services::SysVars();
    if (!state || !state->m_registry.backlog) return false;
    NBacklog& backlog = *state->m_registry.backlog;
    auto [row, file] = backlog.getVisibleVoiceEntry(index);
    if (row < 0) return false;
    std::shared_ptr<NTextbox> area = backlog.getTextarea();
    const sTextbox* text = area ? area->getCurrentText() : nullptr;
    if (!text) return false;
    out.row = row;
    out.file = std::move(file);
    out.textPosition = text->getPosition();
    out.lineSpacing = text->lineSpacing();
    return true;
}

}  // namespace orv
