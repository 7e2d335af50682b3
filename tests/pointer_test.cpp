// What lies under the pointer: buttons and sliders taking hovers and clicks before any mouse
// trigger, the waits a click releases, alive regions, and the editor's interactable image.
//
// The pointer always stands at the tests' shared spot, (100, 100) of the render window
// (test::kPointerSpot); the entities are placed around it.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "CmdHandlers.h"
#include "Engine.h"
#include "EngineScene.h"
#include "InputFixture.h"
#include "Pointer.h"

using namespace orv;
using namespace std::chrono_literals;

namespace {

// Opens a render window over a temporary game folder, places fake buttons, sliders or an editor
// image around the pointer, and checks how they react to pointer input. Tests send events through
// Services::UpdatePointer, or call TestIfButtonTouchedOrClickExecuted directly where its return
// value matters. The fakes record clicks, images and drags, and the tests compare these with the
// shared novel state, the main parser's state and the debug log. Part of a click's effect is
// deferred, so checks on triggers and released waits come after test::runDeferred.
const sf::Vector2i kPointer = test::kPointerSpot;
// A 40x40 place with the pointer inside, and one far from it.
const sf::FloatRect kUnder{80, 80, 40, 40};
// Covers x 400 to 440 and y 300 to 340, so the pointer at (100, 100) is outside, while kUnder runs
// from 80 to 120 both ways.
const sf::FloatRect kAway{400, 300, 40, 40};

class Pointer : public ::testing::Test {
protected:
    // The settings and the start script must be in the folder before the window is created.
    void SetUp() override {
        game.writeSettings();
        game.write("Scripts/start.txt", "// start\n");
        handle = CreateRenderWindow_Simple(nullptr, 0);
        ASSERT_NE(handle, 0u);
        for (int i = 0; i < 5; ++i) {
            UpdateRenderWindow();
            std::this_thread::sleep_for(5ms);
        }
        placePointer();
        // Work left queued by start-up would otherwise run at a test's first runDeferred and could
        // disturb its trigger count or parser state.
        Services::m_deferredFunctions.clear();
    }
    // Runs even when SetUp stopped at a fatal failure; a handle of 0 then means there is no window
    // to destroy.
    void TearDown() override {
        if (handle) DestroyRenderWindow();
    }
    // ASSERT_TRUE returns only from this function, so a caller such as click() goes on after a
    // failure, though the test is still marked failed.
    static void placePointer() { ASSERT_TRUE(test::placePointer()); }
    NovelState& state() { return *Services::SysVars(); }
    Parser& main() { return Services::NParser()->getMainParserRef(); }
    std::shared_ptr<test::FakeButton> button(const std::wstring& name, int layer, sf::FloatRect place = kUnder,
                                             NType type = ntype::BUTTON) {
        return test::registerEntity(std::make_shared<test::FakeButton>(name, layer, place, type), layer);
    }
    // Sends the press alone; a test that needs the release, as the slider one does, sends it
    // itself.
    void click(sf::Mouse::Button b = sf::Mouse::Left) {
        placePointer();
        Services::UpdatePointer(test::mouseButton(b));
    }
    // Counts over the whole debug log, so the number adds up across the clicks of one test.
    int continueRuns() { return test::countOf(test::debugLog(game), "Services::TriggerParseExec:continueRead"); }

    test::GameFolder game;
    OrvaneWindow handle = 0;
};

}  // namespace

TEST_F(Pointer, AClickGoesToEveryButtonUnderThePointerLowerLayersFirst) {
    std::vector<std::wstring> order;
    auto top = button(L"top", 5);
    auto bottom = button(L"bottom", 2);
    auto away = button(L"away", 3, kAway);
    // All three write into one list, which makes the order between buttons visible.
    top->clickOrder = bottom->clickOrder = away->clickOrder = &order;
    click();
    EXPECT_EQ(order, (std::vector<std::wstring>{L"bottom", L"top"}));
    // Image 0 is the untouched look, 1 the touched one and 2 the clicked one.
    EXPECT_EQ(top->images, (std::vector<int>{2}));
    EXPECT_EQ(away->images, (std::vector<int>{0}));  // not under the pointer: untouched
    // Without running the queue, a count of 0 would prove nothing, since the trigger would merely
    // not have run yet.
    test::runDeferred();
    EXPECT_EQ(continueRuns(), 0) << "a click a button took runs no l.click trigger";
    const std::string log = test::debugLog(game);
    EXPECT_NE(log.find("button click. name:bottom \n"), std::string::npos);

    // A button that does not take the click leaves it to the mouse trigger.
    top->takesClick = bottom->takesClick = false;
    click();
    test::runDeferred();
    EXPECT_EQ(continueRuns(), 1);
}

TEST_F(Pointer, WhatAClickReleases) {
    struct Case {
        const char* what;
        ParserState waiting;
        NType type;
        int defaultType;
        sf::Mouse::Button mouseButton;
        bool clicked;      // the button's click handler ran
        ParserState after;  // the main script's state once the deferred work ran
    };
    // A handler that runs does not always end the wait: a right click on the message box's button
    // (defaultType 6) is recorded, yet the state stays WAIT_MSGBOXSEL. A button selection ends by
    // either mouse button, but not through a system button.
    const Case cases[] = {
        {"button selection, ordinary button", WAIT_BTNSEL, ntype::BUTTON, 11, sf::Mouse::Left, true, PARSE_CONT},
        {"button selection, right click", WAIT_BTNSEL, ntype::BUTTON, 11, sf::Mouse::Right, true, PARSE_CONT},
        {"button selection, system button", WAIT_BTNSEL, ntype::SYSBUTTON, 11, sf::Mouse::Left, true, WAIT_BTNSEL},
        {"message box, ordinary button", WAIT_MSGBOXSEL, ntype::BUTTON, 11, sf::Mouse::Left, false, WAIT_MSGBOXSEL},
        {"message box, its button", WAIT_MSGBOXSEL, ntype::BUTTON, 6, sf::Mouse::Left, true, PARSE_CONT},
        {"message box, its button, right click", WAIT_MSGBOXSEL, ntype::BUTTON, 6, sf::Mouse::Right, true,
         WAIT_MSGBOXSEL},
        {"no wait", PARSE_FIN, ntype::BUTTON, 11, sf::Mouse::Left, true, PARSE_FIN},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The previous row's button would otherwise still lie under the pointer and could take
        // this row's click.
        state().m_registry.entityLayers.clear();
        state().m_registry.touch();
        auto b = button(L"b" + std::to_wstring(n++), 1, kUnder, c.type);
        b->defaultType = c.defaultType;
        main().setParserState(c.waiting);
        click(c.mouseButton);
        EXPECT_EQ(!b->clicks.empty(), c.clicked) << c.what;
        test::runDeferred();
        EXPECT_EQ(main().getParserState(), c.after) << c.what;
    }
}

TEST_F(Pointer, TransparentPixelsAndMovingButtons) {
    // The pointer over the left (clear) half of an ignore-transparency button misses it; over its
    // right (opaque) half it hits.
    auto clear = button(L"clear", 1, {90, 80, 40, 40});
    // This button starts at x 90, so the pointer is at 10 of its 40 pixels, in the clear half. The
    // next one starts at 70, which puts the pointer at 30, in the opaque half.
    clear->ignoreTrans = true;
    clear->newestState()->setTexture(test::makeTexture(40, 40, L"half.png", true));
    auto opaque = button(L"opaque", 1, {70, 80, 40, 40});
    opaque->ignoreTrans = true;
    opaque->newestState()->setTexture(test::makeTexture(40, 40, L"half.png", true));
    click();
    EXPECT_TRUE(clear->clicks.empty());
    EXPECT_EQ(clear->images, (std::vector<int>{0}));
    EXPECT_EQ(opaque->clicks, (std::vector<std::wstring>{L"left"}));

    // A button that moves swallows the click without acting, so no trigger runs either.
    state().m_registry.entityLayers.clear();
    state().m_registry.touch();
    auto moving = button(L"moving", 1);
    moving->tweens().set(Tween(), true);
    // Called directly to see the result: 2 asks for a click, where the hover test passes 1. True
    // means the click is taken, although the button records neither a click nor an image.
    EXPECT_TRUE(TestIfButtonTouchedOrClickExecuted(2, L"left.click"));
    EXPECT_TRUE(moving->clicks.empty());
    EXPECT_TRUE(moving->images.empty());
}

TEST_F(Pointer, HoverShowsTheTouchedImageAndLeavingTheUntouchedOne) {
    auto b = button(L"b", 1);
    EXPECT_TRUE(TestIfButtonTouchedOrClickExecuted(1, L"left.click"));
    EXPECT_EQ(b->images, (std::vector<int>{1}));
    // The button is moved instead of the pointer; the next check finds it no longer touched and
    // shows image 0 again.
    b->newestState()->setPosition(kAway.left, kAway.top);
    EXPECT_FALSE(TestIfButtonTouchedOrClickExecuted(1, L"left.click"));
    EXPECT_EQ(b->images, (std::vector<int>{1, 0}));
    b->tweens().set(Tween(), true);  // a moving button is left as it shows
    TestIfButtonTouchedOrClickExecuted(1, L"left.click");
    EXPECT_EQ(b->images.size(), 2u);
}

TEST_F(Pointer, AnAliveRegionKeepsOtherScriptsButtonsOut) {
    auto menu = std::make_shared<Parser>(L"menu.txt", L"// menu\n", scripttype::PUSHED);
    Services::NParser()->pushParser(menu);
    // old.txt has no script on the stack, so the click drops it and menu.txt is the region that
    // decides.
    state().m_btnAliveRegions = {L"old.txt", L"menu.txt"};
    auto mine = button(L"mine", 1);
    mine->srcScript = L"menu.txt";
    auto other = button(L"other", 1);
    auto replay = button(L"replay", 1);
    replay->defaultType = 9;  // backlog voice replay: never kept out
    click();
    EXPECT_EQ(mine->clicks.size(), 1u);
    EXPECT_TRUE(other->clicks.empty());
    EXPECT_EQ(replay->clicks.size(), 1u);
    EXPECT_EQ(state().m_btnAliveRegions, (std::list<std::wstring>{L"menu.txt"}));  // old.txt is not on the stack

    // With menu.txt off the stack too, the next click empties the list, and the button that was
    // kept out gets its first click.
    Services::NParser()->popParser();  // the region's script ended
    click();
    EXPECT_EQ(other->clicks.size(), 1u);
    EXPECT_TRUE(state().m_btnAliveRegions.empty());
}

TEST_F(Pointer, SlidersAreGrabbedDraggedAndReleased) {
    auto scrollbar = test::registerEntity(std::make_shared<test::FakeSlider>(BACKLOG_SCROLLBAR_BALL, 1, kUnder), 1);
    click();
    EXPECT_FALSE(state().m_sliderGrab.grabbing) << "the backlog's scrollbar is not there while the backlog is closed";

    // The scrollbar stays registered at the same place and layer, so this click also shows that it
    // does not get in the way of a usable slider.
    auto slider = test::registerEntity(std::make_shared<test::FakeSlider>(L"volume", 1, kUnder), 1);
    click();
    ASSERT_TRUE(state().m_sliderGrab.grabbing);
    EXPECT_EQ(state().m_sliderGrab.slider, slider);
    Services::UpdatePointer(test::mouseMoved(150, 100));
    Services::UpdatePointer(test::mouseMoved(160, 100));
    EXPECT_EQ(slider->drags, 2);
    Services::UpdatePointer(test::mouseButton(sf::Mouse::Left, false));
    EXPECT_FALSE(state().m_sliderGrab.grabbing);
    EXPECT_EQ(state().m_sliderGrab.slider, nullptr);
    // The release cleared the grab, so this move must leave the count at 2.
    Services::UpdatePointer(test::mouseMoved(170, 100));
    EXPECT_EQ(slider->drags, 2);
    EXPECT_EQ(scrollbar->drags, 0);
    const std::string log = test::debugLog(game);
    // The log covers the earlier click on the scrollbar as well, so a count of 1 shows that the
    // refused grab wrote no line.
    EXPECT_EQ(test::countOf(log, "clicked trackbar \n"), 1);
    EXPECT_EQ(test::countOf(log, "released trackbar \n"), 1);
}

TEST_F(Pointer, TheEditorMovesScalesAndPlacesItsImage) {
    state().m_gameMode = false;
    struct Case {
        int notches;  // positive: wheel down (bigger)
        int zoomPercent;
    };
    // Each notch changes the zoom by 10 points from 100: five down give 150, one up gives 90 and
    // three up give 70.
    for (const Case& c : {Case{5, 150}, Case{-1, 90}, Case{-3, 70}}) {
        auto image = std::make_shared<NSprite>(ntype::CG, L"", 0);
        image->newestState()->setTexture(test::makeTexture(10, 10, L"chara/smile.png"));
        state().m_editorImage = image;
        for (int i = 0; i < std::abs(c.notches); ++i)
            for (const sf::Event& e : test::wheelNotch(c.notches > 0 ? -1.f : 1.f)) Services::UpdatePointer(e);
        placePointer();
        // The move event brings the image to the pointer and sets the pick's type to 1; the click
        // below turns it into 2.
        Services::UpdatePointer(test::mouseMoved(kPointer.x, kPointer.y));
        EXPECT_NEAR(image->newestState()->getPosition().x, 100.f, 0.01f);
        EXPECT_NEAR(image->newestState()->getPosition().y, 100.f, 0.01f);
        EXPECT_EQ(state().m_editorPick.kind, 2);
        EXPECT_EQ(state().m_editorPick.type, 1);

        Services::UpdatePointer(test::mouseButton(sf::Mouse::Left));
        EXPECT_EQ(state().m_editorPick.type, 2);
        EXPECT_EQ(state().m_editorPick.name, L"chara/smile.png");
        EXPECT_EQ(state().m_editorPick.zoomPercent, c.zoomPercent) << c.notches;
        EXPECT_EQ(state().m_editorImage, nullptr) << "placed: the image is let go";
        // If the image were still held, this move would set the type back to 1.
        Services::UpdatePointer(test::mouseMoved(kPointer.x, kPointer.y));  // nothing to move any more
        EXPECT_EQ(state().m_editorPick.type, 2);
    }
}
