// What the input code (pointer hit testing, keyboard, continueRead, variables) asks of the
// interactive kinds of entity: buttons, sliders, text areas and the backlog.
//
// An entity class of such a kind derives from NEntity and from its control interface here, and
// the input code reaches it through controlOf<...>(entity). An entity without the interface is
// simply not that kind of thing for the input code: nothing is clicked, dragged or read.
#pragma once

#include <memory>
#include <string>

#include <SFML/Graphics/Rect.hpp>

#include "Entity.h"

namespace orv {

// A clickable button (NType 5, or 11 for a system button).
class ButtonControl {
public:
    virtual ~ButtonControl() = default;
    // Shows one of the three images: 0 untouched, 1 touched, 2 clicked (with its sounds and
    // touch/leave scripts).
    virtual void showImage(int imageState) = 0;
    // Acts on a click by the button's default type; true when the click was taken.
    virtual bool leftClick() = 0;
    virtual bool rightClick() = 0;
    // A button the engine made for itself (backlog voice replay and the like).
    virtual bool isSysButton() const = 0;
    // The ignore-transparency option: a click on a fully transparent pixel misses the button.
    virtual bool ignoresTransparency() const = 0;
    // The pointer at viewPoint (view coordinates) touches the button whose image covers
    // imageBounds on screen: anywhere on the image unless the button narrows it.
    virtual bool touches(sf::Vector2f viewPoint, const sf::FloatRect& imageBounds) {
        return imageBounds.contains(viewPoint);
    }
    // The button's own caption text area (made by its caption command), or null: the text
    // commands reach a caption through its button's name.
    virtual std::shared_ptr<NEntity> captionTextArea() { return nullptr; }
};

// A slider whose ball the pointer drags.
class SliderControl {
public:
    virtual ~SliderControl() = default;
    // One drag step: the value follows the pointer (Services::getMouseViewPosition).
    virtual void updateFromMouse() = 0;
    // The pointer let go of the ball: what the drag changed is stored for good.
    virtual void endDrag() {}
};

// A text area that shows script text letter by letter.
class TextAreaControl {
public:
    virtual ~TextAreaControl() = default;
    // Letters are still flowing in.
    virtual bool isFlowing() = 0;
    // Whole milliseconds since the current flow started.
    virtual float getFlowElapsedMs() = 0;
    virtual bool isFlowTimerRunning() = 0;
    // false stops the flow at once: the next draw shows the whole text.
    virtual void setFlowing(bool flowing) = 0;
    // The area has a current text state.
    virtual bool hasTextState() = 0;
    // The whole text of the current state.
    virtual std::wstring currentText() = 0;
    // Text input's backspace: the last character of the text, and the last letter of the last
    // laid-out line when that line has letters.
    virtual void eraseLastLetter() = 0;
};

// The backlog of past text.
class BacklogControl {
public:
    virtual ~BacklogControl() = default;
    // Moves the backlog window one row ("up" or "down"); closeAtEnd closes it past the last row.
    virtual void scroll(const std::string& direction, bool closeAtEnd) = 0;
};

// The control interface of entity, or null when the entity is not of that kind.
template <class Control>
Control* controlOf(NEntity* entity) {
    return dynamic_cast<Control*>(entity);
}
template <class Control>
Control* controlOf(const std::shared_ptr<NEntity>& entity) {
    return dynamic_cast<Control*>(entity.get());
}

}  // namespace orv
