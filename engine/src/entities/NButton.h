// Buttons: an image with three looks (untouched, touched, clicked), a sound for touching and one
// for clicking, command lines run on a click, a touch and a leave, a default action (save, load
// or delete a save slot, replay a backlog voice, or run the click line), an optional caption
// text area, and for save and load buttons the screenshot of their slot.
#pragma once

#include <array>
#include <memory>
#include <string>

#include <SFML/Graphics/Rect.hpp>

#include "Entity.h"
#include "EntityControls.h"
#include "LineStateHistory.h"
#include "NHelper.h"
#include "entities/NSprite.h"

namespace orv {

struct Texture;
class NTextbox;

// What a button's left click does.
enum ButtonDefaultType : std::uint8_t {
    BTN_NONE = 0,
    BTN_SAVE = 1,
    BTN_LOAD = 2,
    BTN_UNUSED = 3,
    BTN_SAVEDELETE = 4,
    BTN_SCREEN = 5,
    BTN_DIALOGRESULT = 6,
    BTN_TEXTPROGRESS = 7,
    BTN_TEXTSKIPMODE = 8,
    BTN_BACKLOG_VOICE_REPLAY = 9,
    BTN_VOICEPLAYTYPE = 10,
    BTN_PARSER = 11,
};

// Which of the three images a button shows.
enum ButtonImageState : std::uint8_t { BTN_UNTOUCHED = 0, BTN_TOUCHED = 1, BTN_CLICKED = 2 };

// A command line a button runs: its text and the words it is split into (split once, when the
// line is set, not on every click).
struct ButtonScript {
    std::wstring text;
    TokenList tokens;
};

// What a button shows at one script line. Copies share the images, sounds, scripts and caption;
// the setters put new ones in place.
class sButton : public sSprite {
public:
    sButton();

    std::array<std::shared_ptr<Texture>, 3> m_images;
    std::array<std::shared_ptr<std::wstring>, 2> m_sounds;
    sf::FloatRect m_touchArea;
    std::shared_ptr<NEntity> m_pText;

    void setTouchArea(const sf::FloatRect& area) { m_touchArea = area; }
    const sf::FloatRect& getTouchArea() const { return m_touchArea; }
    void setOnClickScript(const std::wstring& line) { m_onClick = makeScript(line); }
    void setOnTouchScript(const std::wstring& line) { m_onTouch = makeScript(line); }
    void setOnNotTouchScript(const std::wstring& line) { m_onNotTouch = makeScript(line); }
    const std::wstring& getOnClickScript() const { return m_onClick->text; }
    const std::wstring& getOnTouchScript() const { return m_onTouch->text; }
    const std::wstring& getOnNotTouchScript() const { return m_onNotTouch->text; }
    // 0 leave, 1 touch, 2 click.
    const ButtonScript& script(int which) const;
    // Shows texture (held by the state as long as it shows it).
    void show(const std::shared_ptr<Texture>& texture, bool resetRect);

private:
    static std::shared_ptr<const ButtonScript> makeScript(const std::wstring& line);
    std::shared_ptr<const ButtonScript> m_onClick;
    std::shared_ptr<const ButtonScript> m_onTouch;
    std::shared_ptr<const ButtonScript> m_onNotTouch;

    friend class NButton;
};

class NButton : public NEntity, public ButtonControl {
public:
    // line: the creation line (not used).
    NButton(NType type, std::wstring name, int layer, int line, bool sysButton);

    void Update() override;
    void Draw(int line) override;
    // Buttons follow input: only their tweens and shader effects change them by themselves.
    EngineTime nextDueTime() override { return baseDueTime(); }
    // The current state when it has an image (null before its first image).
    sSprite* getCurActiveEntity() override;
    sSprite* pushNewState(int line) override;
    void popLastState() override;
    int getFirstStateLine() override { return m_ButtonStates.firstKey(); }
    std::wstring getSrcScriptName() override { return m_srcScriptName; }
    int buttonDefaultType() const override { return m_defaultType; }
    sf::Color getColor() override { return m_ButtonStates.get().getColor(); }
    // The caption fades with the button.
    void setColor(const sf::Color& c) override;
    // The copy has captions of its own as well.
    std::shared_ptr<NEntity> cloneForTestPlay() const override;

    // ---- ButtonControl ----
    void showImage(int imageState) override;
    bool leftClick() override;
    bool rightClick() override;
    bool isSysButton() const override { return m_isSysButton != 0; }
    bool ignoresTransparency() const override { return m_ignoreTrans != 0; }
    std::shared_ptr<NEntity> captionTextArea() override { return getBtnTextbox(); }
    // Within the touch area (in the image's own pixels) of the current state.
    bool touches(sf::Vector2f viewPoint, const sf::FloatRect& imageBounds) override;

    // The current state, with or without images.
    sButton& currentState() { return m_ButtonStates.get(); }
    LineStateHistory<sButton>& states() { return m_ButtonStates; }

    // Loads the three images (below Images/) into the current state and shows the untouched one
    // (the touched one for a settings button whose setting holds). False at the first image that
    // does not load; the images loaded before it stay.
    bool loadImages(const std::wstring& untouched, const std::wstring& touched, const std::wstring& clicked);
    bool loadSounds(const std::wstring& touched, const std::wstring& clicked);
    void setDisplayState(int imageState);
    int getImageState() const { return m_imageState; }
    // Queues the leave (0), touch (1) or click (2) line of the current state.
    void triggerScript(int which);
    // Whether the setting the click line names holds the line's value; then state becomes 1.
    bool isCurrentSetting(int& state);
    // Save and load buttons: looks at the slot's files again when the page, the slots or force
    // ask for it.
    void refreshSaveSlot(bool force);
    void showScreenshotImage(bool show);

    void setDefaultType(std::uint8_t type) { m_defaultType = type; }
    std::uint8_t getDefaultType() const { return m_defaultType; }
    void setSlotNumber(int slot) { m_slotNumber = slot; }
    int getSlotNumber() const { return m_slotNumber; }
    void setVoiceReplayIndex(int index) { m_voiceReplayIndex = index; }
    int getVoiceReplayIndex() const { return m_voiceReplayIndex; }
    void setDialogResult(bool yes) { m_dialogResult = yes ? 1 : 0; }
    void setIgnoreTrans(bool on) { m_ignoreTrans = on ? 1 : 0; }
    void setSrcScriptName(const std::wstring& name) { m_srcScriptName = name; }
    bool hasSaveData() const { return m_hasSaveData != 0; }
    void setHasSaveData(bool on) { m_hasSaveData = on ? 1 : 0; }
    std::shared_ptr<NEntity> getBtnTextbox() { return m_ButtonStates.get().m_pText; }
    void setBtnTextbox(std::shared_ptr<NEntity> text) { m_ButtonStates.get().m_pText = std::move(text); }
    // The slot this button's files are named after: the page and the slots per page applied.
    int absoluteSlot() const;

    // The slot actions (run from the deferred queue).
    void triggerSaveSlot();
    void triggerLoadSlot();
    void triggerDeleteSlot();

private:
    void triggerVoiceReplay();
    void placeVoiceReplayButton();
    bool voiceReplayVisible();
    void playSound(int which);

    LineStateHistory<sButton> m_ButtonStates;
    std::uint8_t m_isSysButton = 0;
    std::wstring m_srcScriptName;
    std::uint8_t m_onTouchFired = 0;
    std::uint8_t m_touched = 0;
    std::uint8_t m_imageState = BTN_UNTOUCHED;
    sf::Vector2i m_untouchedSize{-1, -1};
    std::uint8_t m_ignoreTrans = 0;
    std::shared_ptr<Texture> m_displayImage;
    std::uint8_t m_defaultType = BTN_NONE;
    std::uint8_t m_hasSaveData = 0;
    std::uint8_t m_dialogResult = 0;
    int m_pageSeen = -1;
    std::uint64_t m_slotsSeen = 0;  // the save-slot generation the slot was last looked at in
    int m_slotNumber = -1;
    std::shared_ptr<Texture> m_saveslot_screenshot;
    int m_voiceReplayIndex = -1;
};

// The first button or system button, in layer order, whose default type is save or load and
// whose slot number is slot; null when there is none.
std::shared_ptr<NButton> findSaveLoadButtonForSlot(int slot);
// The button or system button of that name; null (with an error naming the line) when there is
// none or the name belongs to another kind.
std::shared_ptr<NButton> getButtonWithName(const std::wstring& name);

// Save slots changed on disk (a save, a delete, a load of the slot files): every slot button
// looks at its slot again before its next frame.
void saveSlotsChanged();

// The seam to the backlog window for voice replay buttons: the row and the voice file of the
// visible voice entry index of the backlog, and where its text area's current text state is.
// False when the backlog has no such entry or no text area.
struct BacklogVoiceRow {
    int row = 0;
    std::wstring file;
    sf::Vector2f textPosition;
    float lineSpacing = 0;
};
bool backlogVisibleVoiceRow(int index, BacklogVoiceRow& out);

}  // namespace orv
