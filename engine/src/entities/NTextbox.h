// Text areas: the entity that shows script text letter by letter (NTextbox), the text states it
// keeps per script line (sTextbox), and the letters the layout makes of pushed text.
//
// A text state does not hold its letters itself: they live in a LetterStore that every state
// showing the same page shares. A state sees a prefix of its store (so many letters, lines,
// characters of text and ruby entries); a continuation appends to the store in place, so it
// costs only its new letters, while the states of earlier lines keep seeing what they showed.
// Letter positions are in the state's own frame (the layout starts at (0, 0)); the state's
// transform (position, origin, rotation, scale) places the page on screen, so moving a text
// area moves its letters without touching them.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/Graphics/Transform.hpp>
#include <SFML/Graphics/Vertex.hpp>

#include "Entity.h"
#include "EntityControls.h"
#include "LineStateHistory.h"

namespace orv {

struct Font;
class sSprite;
class FrameSignature;

// One laid-out character, with what drawing it needs and nothing more.
struct Letter {
    wchar_t ch = 0;
    sf::Vector2f position;  // in the state's frame
    sf::Vector2f origin;
    float rotation = 0;
    std::uint16_t size = 0;   // character size in pixels
    std::uint8_t style = 0;   // bit 0: bold
    std::uint8_t font = 0;    // index into the store's fonts
    sf::Color colour;
    bool bold() const { return (style & 1) != 0; }
};
static_assert(sizeof(Letter) <= 32, "a letter stays small: pages hold thousands");

// Ruby text over (or beside) a base: key is the index of the base's last letter; its letters are
// rubyLetters[first, first + count) of the store.
struct RubyEntry {
    int key = 0;
    int baseFirst = 0;  // index of the base's first letter
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// Drawing data of a store's letters, built as letters are drawn for the first time and kept
// (TextDraw.cpp). Four vertices per letter, in letter order, so that the first n letters are the
// first 4n vertices.
struct TextGeometry {
    struct Batch {  // consecutive letters of one font page (font and character size)
        std::uint32_t firstLetter = 0;
        std::uint32_t letterCount = 0;
        std::uint8_t font = 0;
        std::uint16_t size = 0;
    };
    std::vector<sf::Vertex> vertices;
    std::vector<Batch> batches;
    std::vector<sf::Vector2f> builtShift;  // per line (per ruby entry): the shift the vertices hold
    std::uint64_t revision = 0;            // of the store when built
    std::uint32_t built = 0;               // letters (ruby entries) built
};

class LetterStore {
public:
    LetterStore();

    std::vector<Letter> letters;
    std::vector<std::uint32_t> lineStarts;  // index of the first letter of each line
    std::wstring text;                      // the state's string: the text with a "\n" at each wrap
    std::vector<RubyEntry> rubies;
    std::vector<Letter> rubyLetters;
    std::vector<std::shared_ptr<Font>> fonts;
    std::uint64_t id;            // unique for the process
    std::uint64_t revision = 0;  // changes whenever something already stored changes
    mutable TextGeometry geometry;
    mutable TextGeometry rubyGeometry;
    // Where the first "{" letter is (UINT32_MAX: none among the first braceScanned letters), at
    // braceRevision: a vertical page is looked at for variable markers only when it has one.
    mutable std::uint64_t braceRevision = 0;
    mutable std::uint32_t braceScanned = 0;
    mutable std::uint32_t firstBrace = UINT32_MAX;

    std::uint8_t fontIndex(const std::shared_ptr<Font>& font);
};

// A ruby pair of parseRubyMarkup: first and last letter index of the base, base and ruby text.
struct RubyPair {
    int first = 0;
    int last = 0;
    std::wstring base;
    std::wstring ruby;
};

// The letter lines of a state, line by line (columns, in vertical text).
class LetterLines {
public:
    LetterLines(const LetterStore* store, std::uint32_t lines, std::uint32_t letters)
        : m_store(store), m_lines(lines), m_letters(letters) {}
    std::size_t size() const { return m_lines; }
    bool empty() const { return m_lines == 0; }
    std::span<const Letter> operator[](std::size_t line) const;

private:
    const LetterStore* m_store;
    std::uint32_t m_lines;
    std::uint32_t m_letters;
};

// What a text area shows at one script line. The SFML text part carries the character size, the
// style, the fill colour (its alpha is the text area's alpha), the font and the transform; its
// own string stays empty (the letters are drawn, never the SFML text).
class sTextbox : public sf::Text {
public:
    sTextbox() = default;

    std::uint8_t m_shown = 1;
    std::shared_ptr<sSprite> m_pSkin;
    std::shared_ptr<sSprite> m_pWaitIcon;
    std::shared_ptr<Font> m_pFont;
    int m_width = 0;
    int m_height = 0;
    int m_lineSize = -1;
    int m_alignment = 0;
    int m_textSpeed = -1;
    sf::Color m_shadowColor = sf::Color(0, 0, 0, 255);
    int m_shadow = 1;
    std::uint8_t m_wordWrap = 0;
    std::uint8_t m_vertical = 0;
    int m_letterLimit = -1;

    // ---- images ----
    bool loadTextWaitIconFromFile(const std::wstring& image);
    bool loadSkinFromFile(const std::wstring& image, int x, int y, sf::Vector2f scale);
    void removeSkin();
    sSprite* getSkin() const { return m_pSkin.get(); }
    void setSkin(std::shared_ptr<sSprite> skin) { m_pSkin = std::move(skin); }

    // ---- settings ----
    void setFont(const std::shared_ptr<Font>& font);
    void setShadow(int value, sf::Color colour) {
        m_shadow = value;
        m_shadowColor = colour;
    }
    void setSize(int width, int height) {
        m_width = width;
        m_height = height;
    }
    void setTextSpeed(int ms) { m_textSpeed = ms; }
    void setVertical(bool on) { m_vertical = on ? 1 : 0; }
    void setColor(const sf::Color& c) { setFillColor(c); }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    int getLineSize() const { return m_lineSize; }
    int getAlignment() const { return m_alignment; }
    int getLetterLimit() const { return m_letterLimit; }
    bool isVertical() const { return m_vertical != 0; }
    int getShadow() const { return m_shadow; }
    sf::Color getShadowColor() const { return m_shadowColor; }
    // The line spacing the layout uses: the line size, or the font's for the character size.
    float lineSpacing() const;

    // ---- the laid-out text ----
    // The state's string (the text with a "\n" at each wrap). Not the SFML string, which is empty.
    std::wstring getString() const { return std::wstring(textView()); }
    std::wstring_view textView() const;
    LetterLines getLetterLines() const { return LetterLines(m_store.get(), m_lineCount, m_letterCount); }
    std::size_t letterCount() const { return m_letterCount; }
    std::size_t lineCount() const { return m_lineCount; }
    // The letters' characters in order; unless oneLine, "\n" between two lines.
    std::wstring getLetterText(bool oneLine) const;
    // The letters as a text line gives them (no wraps, which are no letters), each ruby pair in
    // its markup again: what lays out into this state once more.
    std::wstring getLetterTextWithRuby() const;
    // Left 0, top 0; the width of the text on screen, the height of its lines.
    sf::FloatRect getTextBounds() const;
    // The extent of the letters in the state's frame (empty when there are none).
    sf::FloatRect letterBounds() const;
    std::span<const RubyEntry> rubyEntries() const;
    std::span<const Letter> rubyLetters(const RubyEntry& entry) const;
    // The shift alignment gives line i (zero without alignment).
    sf::Vector2f lineShift(std::size_t line) const {
        return line < m_lineShift.size() ? m_lineShift[line] : sf::Vector2f();
    }
    const std::vector<sf::Vector2f>& lineShifts() const { return m_lineShift; }
    const LetterStore* store() const { return m_store.get(); }
    const Font* fontOf(const Letter& letter) const;

    // ---- what the layout does to the state (NTextbox_formatting.cpp) ----
    // Forgets the letters, lines, ruby and text (a new line). Other states keep theirs.
    void clearLayout();
    // The store, made this state's to append to: other states sharing it keep what they see.
    LetterStore& editStore();
    void addLine();
    void popLine();
    void pushLetter(const Letter& letter);
    void appendText(std::wstring_view text);
    void popTextChar();
    void addRuby(int baseFirst, int key, const std::vector<Letter>& letters);
    // Text input's backspace: the last character of the text, and the last letter of the last
    // line when that line has letters.
    void eraseLastLetter();
    void setLineShifts(std::vector<sf::Vector2f> shifts) { m_lineShift = std::move(shifts); }
    // The view goes as far as its store reaches (after letters were laid out into the store
    // directly, as the vertical re-layout of a marker column does).
    void viewWholeStore();

private:
    std::shared_ptr<LetterStore> m_store;
    std::uint32_t m_letterCount = 0;
    std::uint32_t m_lineCount = 0;
    std::uint32_t m_textLength = 0;
    std::uint32_t m_rubyCount = 0;
    std::uint32_t m_rubyLetterCount = 0;
    std::vector<sf::Vector2f> m_lineShift;
};

class NTextbox : public NEntity, public TextAreaControl {
public:
    // line: the creation line (not used).
    NTextbox(NType type, std::wstring name, int width, int height, int layer, int line);

    void Update() override;
    void Draw(int line) override;
    bool addFrameSignature(FrameSignature& sig) override;
    // Its tweens, the next letter of a flowing text and the wait icon's next blink, as the last
    // frame planned them.
    EngineTime nextDueTime() override;
    sSprite* getCurActiveEntity() override { return nullptr; }
    sSprite* pushNewState(int line) override;
    int getFirstStateLine() override { return m_TextStates.firstKey(); }
    sf::Transformable* getTransformable() override;
    sf::Transformable* pushTransformableState(int line) override;
    bool centerOrigins() override;
    void moveLetters(sf::Vector2f delta) override;
    void clearText() override;
    sf::Color getColor() override;
    void setColor(const sf::Color& c) override;

    // ---- TextAreaControl ----
    bool isFlowing() override { return m_isFlowing != 0; }
    float getFlowElapsedMs() override;
    bool isFlowTimerRunning() override { return m_flowTimerRunning != 0; }
    void setFlowing(bool value) override;
    bool hasTextState() override { return !m_TextStates.empty(); }
    std::wstring currentText() override;
    void eraseLastLetter() override;

    // The current text state (the newest at the editor's line); null when there is none.
    sTextbox* getCurrentText();
    // Stores a copy of the current state (or, with fresh, of a default one) for line.
    sTextbox* pushTextState(int line, bool fresh);
    // Lays text out in a new state and starts its flow; always true.
    bool pushNewText(const std::wstring& text, int line, bool newLine);
    void setTextboxShown(bool shown);
    // A vertical current state lays its own text out again from scratch (after a load).
    void reformatVertical();
    LineStateHistory<sTextbox>& textStates() { return m_TextStates; }

    // ---- layout (NTextbox_formatting.cpp) ----
    void formatText(std::wstring text, bool newLine);
    bool formatHorizontalLetterWrap(const std::wstring& text, bool newLine);
    bool formatVerticalLetterWrap(const std::wstring& text, bool newLine, int column);
    // -1: the state's own alignment.
    void applyTextAlignment(int alignment);

    // ---- drawing pieces (also drawn by the backlog) ----
    void drawSkin();
    void drawWholeText();
    // What drawSkin and (with text) drawWholeText would show, added to sig.
    bool addBacklogSignature(FrameSignature& sig, bool text);

private:
    friend struct TextAreaFrame;
    // What this drawing step shows, worked out once per step for the signature and the draw.
    struct FramePlan {
        long long step = -1;
        EngineTime time{};
        bool skin = false;
        const sTextbox* text = nullptr;
        int letterLimit = -1;
        int rubyVisible = 0;  // ruby entries with a key below this are drawn
        bool waitIcon = false;
        // The wait icon stands after the text, shown or in the hidden half of its blink.
        bool iconPlaced = false;
        // When what this plan shows changes by itself: the next letter of the flow, the wait
        // icon's next blink or frame (kNeverDue for a still page).
        EngineTime due = kNeverDue;
    };
    void prepareFrame();
    void planWholeText(sTextbox& state, FramePlan& plan);
    // Whether the wait icon shows now; the plan learns when that next changes, and whether the
    // icon stands on the page at all.
    bool planWaitIcon(sTextbox& state, FramePlan& plan);
    const sTextbox& withMarkerColumns(const sTextbox& state);
    // Letters the flow shows in all: the drawn letters, held to the letter limit.
    int flowLength(const sTextbox& state) const;

    LineStateHistory<sTextbox> m_TextStates;
    std::uint8_t m_flowTimerResetRequested = 0;
    std::uint8_t m_flowTimerRunning = 0;
    int m_shownBeforeFlow = 0;
    int m_flowedLetters = 0;
    EngineTime m_flowStart{};
    std::uint8_t m_isFlowing = 0;
    sTextbox m_lastDrawnState;
    FramePlan m_plan;
    // A vertical page with variable markers: its marker columns laid out again with the values.
    sTextbox m_markerPage;
    std::uint64_t m_markerSource = 0;  // store id and revision the marker page was made from
    std::uint64_t m_markerRevision = 0;
    std::uint32_t m_markerLetters = 0;
    std::wstring m_markerKey;  // the values it shows
    bool m_invalidSpeedTold = false;
    std::uint64_t m_textSerial = 0;  // counts pushes: "once per text" reports
    std::uint64_t m_toldSerial = 0;
};

std::shared_ptr<NTextbox> makeNTextbox(NType type, std::wstring name, int width, int height, int layer, int line);

// ---- layout pieces (NTextbox_formatting.cpp) ----
// The two layouts on a given state (the area's formatHorizontalLetterWrap and
// formatVerticalLetterWrap run them on its current state). name labels the timing line.
bool layOutHorizontal(sTextbox& state, const std::wstring& text, bool newLine, bool heightLimitApplies,
                      const std::wstring& name);
bool layOutVertical(sTextbox& state, const std::wstring& text, bool newLine, const std::wstring& name);
// Removes every complete ruby markup ("[base]<ruby>") from text, keeping the base; the pairs'
// letter indexes start at prevLen.
std::vector<RubyPair> parseRubyMarkup(std::wstring& text, int prevLen);
// Makes the ruby letters of each pair; pairs whose base letters were not laid out are dropped.
void formatRubyText(sTextbox& state, const std::vector<RubyPair>& pairs, const std::wstring& areaName);
// The letter with that index (false beyond the last).
bool getLetterAt(const sTextbox& state, int index, Letter& out);
// The string to show: markers replaced by their values (in play only), cut to the area's letter
// limit. area may be null.
std::wstring expandTextVariables(const std::wstring& text, NTextbox* area);
// The columns of a vertical page whose letters hold a variable marker, with the text each shows
// instead (in play only): (column index, new text).
std::vector<std::pair<std::size_t, std::wstring>> expandVerticalTextVariables(const sTextbox& state);

// The character sets of vertical text.
bool isVerticalRotated(wchar_t c);
bool isVerticalPunctuation(wchar_t c);

}  // namespace orv
