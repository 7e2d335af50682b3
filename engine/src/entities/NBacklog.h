// The backlog of past text. Only its place in the engine state exists in this build: showing
// and scrolling it come with the text areas.
#pragma once

#include "Entity.h"

namespace orv {

class NBacklog : public NEntity {
public:
    NBacklog() = default;

    void Update() override;
    void Draw(int line) override;
    int getFirstStateLine() override { return 0; }
    std::shared_ptr<NEntity> cloneForTestPlay() const override { return copyForTestPlay(*this); }
    // Forgets every recorded line.
    void reset();
};

}  // namespace orv
