// The backlog of past text: every line the script showed, kept as displayed rows (the breaks the
// text area's layout made at wraps included), with the voice that went with a row. Opened by the
// fade-in of the backlog word or the wheel, it shows a window of rows in its own text area (a
// text area made the backlog's by backlogConfig), scrolled a row at a time by the wheel or to a
// fraction by its scroll bar, and gives its replay buttons the voices of the rows in the window.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Entity.h"
#include "EntityControls.h"
#include "EntityRegistry.h"
#include "LineStateHistory.h"

namespace orv {

class NTextbox;
class NTrackbar;

class NBacklog : public NEntity, public BacklogControl {
public:
    NBacklog();

    void Update() override;
    void Draw(int line) override;
    bool addFrameSignature(FrameSignature& sig) override;
    // Scrolling follows input; only its tweens change it by themselves.
    EngineTime nextDueTime() override { return baseDueTime(); }
    sSprite* getCurActiveEntity() override { return nullptr; }
    int getFirstStateLine() override { return 0; }
    // The copy finds the play's own text area and scroll bar by name at its first use.
    std::shared_ptr<NEntity> cloneForTestPlay() const override;

    // ---- BacklogControl ----
    void scroll(const std::string& direction, bool closeAtEnd) override;

    // A text line the script showed (newLine: it starts a new line; line is not used).
    void pushNewLine(const std::wstring& text, int line, bool newLine);
    // Records file as the voice of the row the next new line starts on; the first voice
    // recorded for a row stays.
    void pushVoice(const std::wstring& file);
    // -1 when nothing is kept, else the number of rows.
    int getLineCount() const;
    // The number of rows (one, empty, when nothing is kept).
    int rowCount() const { return static_cast<int>(m_rowStarts.size()); }
    std::wstring row(int index) const;
    const std::wstring& text() const { return m_text; }
    const std::map<int, std::wstring>& voices() const { return m_voices; }
    // What the kept rows take in memory: the text, the row starts and the voices.
    std::size_t heldBytes() const;

    void setTextarea(const std::shared_ptr<NTextbox>& area);
    std::shared_ptr<NTextbox> getTextarea();
    void setScrollbar(const std::shared_ptr<NTrackbar>& scrollbar) { m_pScrollbar = scrollbar; }
    const std::shared_ptr<NTrackbar>& getScrollbar() const { return m_pScrollbar; }
    // Works out how many rows the window holds and makes the voice replay buttons (one for every
    // two rows) with these images; without an untouched image only the window is worked out.
    void setupVoiceButtons(const std::wstring& untouched, const std::wstring& touched);

    // Moves the window to a scroll-bar position (0 the first rows, 1 the last).
    void scrollToFraction(float fraction, const std::string& direction);
    // Where the window stands, for the scroll bar: 0 while closed.
    float getScrollFraction();
    // The n-th voice inside the window: (its row in the window, its file), or (-1, "").
    std::pair<int, std::wstring> getVisibleVoiceEntry(int n) const;

    // The window shows rows [windowStart, windowEnd).
    int windowEnd() const { return m_windowEnd; }
    int windowRows() const { return m_maxNoLinesToDisplay; }
    int windowStart() const;
    // What the window shows now (empty before it was first built).
    std::wstring windowText() const;
    const std::array<std::wstring, 3>& replayImages() const { return m_replayImages; }

    // Forgets every kept row and voice (backlogReset).
    void clearLines();
    // clearLines, and the text area is let go (the editor loads a new script text).
    void reset();

private:
    // Attaches the text area named by the engine state when none is; who names the caller in the
    // warning. False when there is none.
    bool attachByName(const wchar_t* who);
    // After a copy for test play: the play's own text area and scroll bar, by name.
    void rebindAfterCopy();
    // The attached text area, when it is still registered.
    std::shared_ptr<NTextbox> registeredArea();
    // Moves the window steps rows (as that many single steps would, at the cost of one) and
    // rebuilds it.
    void moveWindow(const std::string& direction, int steps, bool closeAtEnd);
    void rebuildWindow();
    // Appends m_text from pos on to the row starts (the rows before pos stay).
    void indexRowsFrom(std::size_t pos);

    std::wstring m_text;
    std::vector<std::uint32_t> m_rowStarts{0};
    LineStateHistory<std::shared_ptr<NTextbox>> m_textareaHistory;
    std::shared_ptr<NTrackbar> m_pScrollbar;
    bool m_windowHasText = false;
    int m_windowEnd = -1;
    int m_maxNoLinesToDisplay = -1;
    std::array<std::wstring, 3> m_replayImages;
    std::map<int, std::wstring> m_voices;
    bool m_rebind = false;
    bool m_toldNoFont = false;
    EntityNameCache m_areaLookup;
    EntityNameCache m_scrollbarLookup;
};

}  // namespace orv
