// For driving input, flow commands and variables: a novel without a window (ScriptFixture.h)
// with the option words of an alias document, synthetic SFML events, and stand-ins for the
// interactive entity kinds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Window/Event.hpp>

#include "EntityControls.h"
#include "NHelper.h"
#include "NParser.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "ResourcePool.h"
#include "ScriptFixture.h"
#include "Services.h"
#include "TestSupport.h"
#include "entities/NSprite.h"

namespace orv::test {

// The option words the flow and variable commands read, as a game's alias document defines them.
inline const std::string kOptionWords =
    "<Keywords><CmdOptions>"
    "<o name=\"buttonSelect\" custom=\"btnSel\"/><o name=\"msgboxSelect\" custom=\"msgSel\"/>"
    "<o name=\"movieFin\" custom=\"movie\"/><o name=\"userCanEnd\" custom=\"skippable\"/>"
    "<o name=\"nodirectpass\" custom=\"hold\"/><o name=\"else\" custom=\"else\"/>"
    "<o name=\"curYear\" custom=\"year\"/><o name=\"curMonth\" custom=\"month\"/>"
    "<o name=\"curDay\" custom=\"day\"/><o name=\"curHour\" custom=\"hour\"/>"
    "<o name=\"curMin\" custom=\"minute\"/><o name=\"curSec\" custom=\"second\"/>"
    "</CmdOptions></Keywords>";

// A novel without a window (editor usage flags: no focus test): the state, the command table
// and the main parser of Scripts/start.txt, as the script tests have it, with its variables.
struct Novel : ScriptNovel {
    explicit Novel(const std::string& script = "// start\n", bool play = true, const std::string& aliases = "")
        : ScriptNovel(script, play, aliases) {}
    // The value of a variable, "<none>" when there is no such variable.
    const std::wstring& var(const std::wstring& name) {
        static const std::wstring none = L"<none>";
        const VariableMap& vars = state().m_variables.get();
        auto it = vars.find(name);
        return it == vars.end() ? none : it->second;
    }
};

// Runs the deferred queue until it is empty (work queued by work runs in later passes).
inline void runDeferred(int passes = 8) {
    for (int i = 0; i < passes && !Services::m_deferredFunctions.empty(); ++i) Services::runDeferredFunctions();
}

// ---- synthetic events ------------------------------------------------------------------------------

inline sf::Event mouseButton(sf::Mouse::Button button, bool pressed = true, int x = 0, int y = 0) {
    sf::Event e{};
    e.type = pressed ? sf::Event::MouseButtonPressed : sf::Event::MouseButtonReleased;
    e.mouseButton = {button, x, y};
    return e;
}
// One wheel notch as SFML reports it on X11: the old wheel event, then the scroll event.
inline std::vector<sf::Event> wheelNotch(float delta, sf::Mouse::Wheel wheel = sf::Mouse::VerticalWheel) {
    sf::Event moved{};
    moved.type = sf::Event::MouseWheelMoved;
    moved.mouseWheel = {static_cast<int>(delta), 0, 0};
    sf::Event scrolled{};
    scrolled.type = sf::Event::MouseWheelScrolled;
    scrolled.mouseWheelScroll = {wheel, delta, 0, 0};
    if (wheel == sf::Mouse::HorizontalWheel) return {scrolled};
    return {moved, scrolled};
}
inline sf::Event keyPressed(sf::Keyboard::Key code) {
    sf::Event e{};
    e.type = sf::Event::KeyPressed;
    e.key.code = code;
    return e;
}
inline sf::Event textEntered(sf::Uint32 c) {
    sf::Event e{};
    e.type = sf::Event::TextEntered;
    e.text.unicode = c;
    return e;
}
inline sf::Event plainEvent(sf::Event::EventType type) {
    sf::Event e{};
    e.type = type;
    return e;
}
inline sf::Event mouseMoved(int x, int y) {
    sf::Event e{};
    e.type = sf::Event::MouseMoved;
    e.mouseMove = {x, y};
    return e;
}
inline void send(const sf::Event& e) { Services::handleWindowEvent(e); }
inline void send(const std::vector<sf::Event>& events) {
    for (const auto& e : events) Services::handleWindowEvent(e);
}

// ---- stand-ins for the interactive kinds --------------------------------------------------------------

// A texture of the given size, opaque except where transparentLeftHalf makes the left half clear.
inline std::shared_ptr<Texture> makeTexture(unsigned w, unsigned h, const std::wstring& name = L"pic.png",
                                            bool transparentLeftHalf = false) {
    sf::Image image;
    image.create(w, h, sf::Color::White);
    if (transparentLeftHalf)
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w / 2; ++x) image.setPixel(x, y, sf::Color::Transparent);
    auto t = std::make_shared<Texture>();
    t->m_texture.loadFromImage(image);
    t->setName(name);
    return t;
}

// A button: an image at a place that records what the pointer asks of it.
class FakeButton : public NSprite, public ButtonControl {
public:
    FakeButton(const std::wstring& name, int layer, sf::FloatRect place, NType type = ntype::BUTTON)
        : NSprite(type, name, layer) {
        sSprite* s = newestState();
        s->setTexture(makeTexture(static_cast<unsigned>(place.width), static_cast<unsigned>(place.height)));
        s->setPosition(place.left, place.top);
    }
    void showImage(int imageState) override { images.push_back(imageState); }
    bool leftClick() override {
        clicks.push_back(L"left");
        if (clickOrder) clickOrder->push_back(getName());
        return takesClick;
    }
    bool rightClick() override {
        clicks.push_back(L"right");
        return takesClick;
    }
    bool isSysButton() const override { return getNType() == ntype::SYSBUTTON; }
    bool ignoresTransparency() const override { return ignoreTrans; }
    int buttonDefaultType() const override { return defaultType; }
    std::wstring getSrcScriptName() override { return srcScript; }

    std::vector<int> images;
    std::vector<std::wstring> clicks;
    bool takesClick = true;
    bool ignoreTrans = false;
    int defaultType = 11;
    std::wstring srcScript = L"start.txt";
    std::vector<std::wstring>* clickOrder = nullptr;  // names of left-clicked buttons, in order
};

class FakeSlider : public NSprite, public SliderControl {
public:
    FakeSlider(const std::wstring& name, int layer, sf::FloatRect place) : NSprite(ntype::SLIDER, name, layer) {
        sSprite* s = newestState();
        s->setTexture(makeTexture(static_cast<unsigned>(place.width), static_cast<unsigned>(place.height)));
        s->setPosition(place.left, place.top);
    }
    void updateFromMouse() override { ++drags; }
    int drags = 0;
};

// A text area with a text that flows for as long as the test says.
class FakeTextArea : public NSprite, public TextAreaControl {
public:
    explicit FakeTextArea(const std::wstring& name) : NSprite(ntype::TEXTBOX, name, 10) {}
    bool isFlowing() override { return flowing; }
    float getFlowElapsedMs() override { return elapsedMs; }
    bool isFlowTimerRunning() override { return timerRunning; }
    void setFlowing(bool on) override { flowing = timerRunning = on; }
    bool hasTextState() override { return true; }
    std::wstring currentText() override { return text; }
    void eraseLastLetter() override {
        if (!text.empty()) text.pop_back();
    }
    sf::Color getColor() override { return colour; }

    bool flowing = false;
    bool timerRunning = false;
    float elapsedMs = 0;
    std::wstring text;
    sf::Color colour = sf::Color::White;
};

template <class T>
std::shared_ptr<T> registerEntity(std::shared_ptr<T> entity, int layer) {
    Services::Entities()->InsNovelEntity(entity, layer, entity->getName());
    return entity;
}

}  // namespace orv::test
