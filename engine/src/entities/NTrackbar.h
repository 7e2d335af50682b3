// Sliders: a ball dragged along a track (horizontal for the trackbar command, vertical for the
// backlog's scroll bar), bound to a player setting, the backlog's scroll position or a script
// variable. Every frame the ball follows the bound value; a drag sets the value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Entity.h"
#include "EntityControls.h"
#include "LineStateHistory.h"
#include "NSprite.h"

namespace orv {

// The ball of a slider at one script line.
class sTrackbar : public sSprite {
public:
    sTrackbar() = default;
};

class NTrackbar : public NEntity, public SliderControl {
public:
    NTrackbar(std::wstring name, int layer);

    void Update() override;
    void Draw(int line) override;
    bool addFrameSignature(FrameSignature& sig) override;
    // The ball follows its value at every frame the scene draws anyway: only tweens change it by
    // themselves (a setting, a variable or the backlog changes by input or by a script line).
    EngineTime nextDueTime() override { return baseDueTime(); }
    // The current ball when it has an image (the pointer tests its bounds), else null.
    sSprite* getCurActiveEntity() override;
    sSprite* pushNewState(int line) override;
    std::shared_ptr<NEntity> cloneForTestPlay() const override { return copyForTestPlay(*this); }

    // ---- SliderControl ----
    void updateFromMouse() override;
    void endDrag() override;

    void setHorizontalBallRange(int start, int end);
    void setVerticalBallRange(int start, int end);
    std::pair<int, int> getBallRange() const { return m_ballRange; }
    bool isHorizontal() const { return m_horizontal != 0; }
    void setVarName(const std::wstring& name) { m_varName = name; }
    const std::wstring& getVarName() const { return m_varName; }
    // The value range of a bound script variable; -1 stands for 0 (min) and 100 (max).
    void setTrackRange(std::pair<int, int> range) { m_varRange = range; }
    std::pair<int, int> getTrackRange() const { return m_varRange; }
    // Puts the ball where the bound value stands.
    void setTrackVarName();
    // The newest ball, whether or not it has an image.
    sTrackbar* ball() { return &m_TrackbarStates.get(); }
    LineStateHistory<sTrackbar>& states() { return m_TrackbarStates; }

    // Writes what drags changed to settings.xml, when they changed anything since the last write
    // (at most once per drawn frame, and at the release).
    static void flushSettings();

private:
    // The bound value as a fraction of its range, or nothing when it cannot be read (no settings
    // document, a variable holding text).
    std::optional<float> boundFraction();
    bool isBacklogScrollbar() const;

    LineStateHistory<sTrackbar> m_TrackbarStates;
    std::pair<int, int> m_ballRange{-1, -1};
    std::uint8_t m_horizontal = 1;
    std::wstring m_varName;
    std::pair<int, int> m_varRange{-1, -1};
    // The last out-of-range fraction reported (reported once per value, not every frame).
    std::optional<float> m_reportedScale;
    bool m_reportedEmptyRange = false;
    std::uint64_t m_settingsGeneration = 0;  // of the settings document last read
};

}  // namespace orv
