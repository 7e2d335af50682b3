// The backlog of past text. Only its place in the engine state exists in this build: keeping,
// showing and scrolling the lines come with the backlog's own work.
#pragma once

#include "Entity.h"

namespace orv {

class NBacklog : public NEntity {
public:
    NBacklog() = default;

    void Update() override;
    void Draw(int line) override;
    // Scrolling follows input; only its tweens change it by themselves.
    EngineTime nextDueTime() override { return baseDueTime(); }
    int getFirstStateLine() override { return 0; }
    std::shared_ptr<NEntity> cloneForTestPlay() const override { return copyForTestPlay(*this); }
    // Forgets every recorded line.
    void reset();
    // A text line the script showed, for the backlog to keep (newLine: it starts a new line).
    void pushNewLine(const std::wstring& text, int line, bool newLine);
    // Records file as the voice of the next row, for the row's replay button.
    void pushVoice(const std::wstring& file);
};

}  // namespace orv
