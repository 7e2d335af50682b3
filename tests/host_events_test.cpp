// What an editor host and the player's window events do to the engine: leaving test play (also
// through the error box), the line-keyed values an earlier line takes back, the pools emptied
// for another script, the read record written at shutdown, keys only in play, the click order
// over a button while a movie waits, the pointer move that keeps acting, and the focus that the
// hover test needs.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "InputFixture.h"
#include "PictureNovel.h"

using namespace orv;
using namespace std::chrono_literals;
using test::countOf;

namespace {

using test::stepUntil;

// A click as the window system gives it: the default trigger continues the script.
void click() {
    test::send(test::mouseButton(sf::Mouse::Left));
    test::send(test::mouseButton(sf::Mouse::Left, false));
}

// The editor shows the script up to a line, as its host has the engine do it.
void editorAt(Parser& main, int line) {
    main.seekLine(line);
    main.ReadScript(line);
}

sf::Color pixelAt(const sf::Image& frame, unsigned x, unsigned y) { return frame.getPixel(x, y); }

}  // namespace

// Test play that jumped to another script comes back to the edited script, at its line and in
// the state it had there.
TEST(TestPlay, LeavingReturnsToTheEditedScriptLineAndState) {
    test::PictureNovel novel;
    novel.game.write("Scripts/other.txt", "bg blue.png\nwait 60000\n");
    ASSERT_TRUE(novel.edit("bg red.png\nwait\njump other.txt\nbg white.png\n"));
    Parser& main = novel.main();
    editorAt(main, 1);
    ASSERT_EQ(main.getParserState(), PARSE_FIN);

    setGameMode(1);
    ASSERT_EQ(getGameMode(), 1);
    click();
    ASSERT_TRUE(stepUntil([&] { return main.m_readLineNo == 2; }));
    click();
    ASSERT_TRUE(stepUntil([&] { return main.getScriptName() == L"other.txt" && main.getParserState() == SYNC_EXEC; }));

    setGameMode(0);
    EXPECT_EQ(getGameMode(), 0);
    EXPECT_EQ(Services::getNovelStateCount(), 1);
    EXPECT_EQ(main.getScriptName(), L"start.txt");
    EXPECT_EQ(main.m_readLineNo, 1);
    EXPECT_EQ(main.getParserState(), PARSE_FIN);
    EXPECT_EQ(novel.state().m_testPlayLine, -1);
    // Editing reads the edited script again from there.
    main.ReadScript(4);
    EXPECT_EQ(main.m_readLineNo, 4);
}

// An error during test play asks whether to end it; Yes returns to editing as the host's switch
// would, once the step has run.
TEST(TestPlay, YesInTheErrorBoxEndsTestPlay) {
    test::PictureNovel novel;
    ASSERT_TRUE(novel.edit("bg red.png\nwait\nbg missing.png\nwait\n"));
    Parser& main = novel.main();
    editorAt(main, 1);
    setGameMode(1);
    click();
    ASSERT_TRUE(stepUntil([&] { return main.m_readLineNo == 2; }));
    test::clearShownBoxes();
    test::queueBoxAnswer(platform::MessageResult::Yes);
    click();
    ASSERT_TRUE(stepUntil([] { return Services::getNovelStateCount() == 1; }));
    const auto boxes = test::shownBoxes();
    ASSERT_EQ(boxes.size(), 1u) << "one failing line, one box";
    EXPECT_EQ(boxes[0].request.buttons, platform::MessageButtons::YesNo);
    EXPECT_NE(boxes[0].request.text.find("texture does not exist:missing.png (script:start.txt, line:3)"),
              std::string::npos);
    EXPECT_EQ(getGameMode(), 0);
    EXPECT_EQ(novel.state().m_renderMode, 0);
    EXPECT_EQ(main.getScriptName(), L"start.txt");
    EXPECT_EQ(main.m_readLineNo, 1);
    EXPECT_EQ(main.getParserState(), PARSE_FIN);
}

// Moving the editor back to a line takes back what later lines set: the clear colour and the
// current text area of those lines are gone when it reads forward again.
TEST(EditorLines, MovingBackErasesWhatLaterLinesSet) {
    test::PictureNovel novel;
    std::string script;
    for (int i = 1; i <= 10; ++i) script += "// line " + std::to_string(i) + "\n";
    ASSERT_TRUE(novel.edit(script));
    Parser& main = novel.main();
    NovelState& state = novel.state();
    const int end = main.m_readLineNo;
    main.m_readLineNo = 3;  // as a command of line 3 would set them
    state.m_clearColour.set(sf::Color::Blue, false);
    state.curUseTextareaName.set(L"talk", false);
    main.m_readLineNo = end;
    ASSERT_EQ(pixelAt(novel.drawFrame(), 5, 5), sf::Color::Blue);

    editorAt(main, 2);  // line 3 was edited away
    main.ReadScript(10);
    EXPECT_EQ(pixelAt(novel.drawFrame(), 5, 5), sf::Color::Black);
    EXPECT_EQ(state.getCurTextboxName(), L"");
}

// Another script in the editor starts with empty pools: an image changed on disk meanwhile is
// read anew.
TEST(EditorLines, AnotherScriptReloadsItsImages) {
    test::PictureNovel novel;
    ASSERT_TRUE(novel.edit("bg red.png\n"));
    ASSERT_EQ(pixelAt(novel.drawFrame(), 5, 5), sf::Color::Red);
    novel.image("red.png", 8, 8, sf::Color::Blue);  // the artist saved over it
    novel.main().setScriptText(L"scene2.txt", L"bg red.png\n", true);
    novel.main().ReadScript(-1);
    EXPECT_EQ(pixelAt(novel.drawFrame(), 5, 5), sf::Color::Blue);
}

TEST(Shutdown, TheReadRecordIsWrittenAtShutdown) {
    test::PictureNovel novel;
    ASSERT_TRUE(novel.play("bg red.png\nbg blue.png\n"));
    ASSERT_FALSE(novel.game.exists("SaveData/global0.xml"));
    DestroyRenderWindow();
    novel.handle = 0;
    const std::string doc = novel.game.read("SaveData/global0.xml");
    EXPECT_NE(doc.find("<Script name=\"start.txt\">\n\t\t<start-end start=\"1\" end=\"3\" />"), std::string::npos)
        << doc;
}

// Keys are for play: the editor's keys are the host's.
TEST(WindowInput, KeysActOnlyInPlay) {
    test::PictureNovel novel;
    ASSERT_TRUE(novel.edit("// start\n"));
    const auto enterRuns = [&] { return countOf(novel.log(), "\nServices::TriggerParseExec:continueRead \n"); };
    test::send(test::keyPressed(sf::Keyboard::Enter));
    test::runDeferred();
    EXPECT_EQ(enterRuns(), 0);
    setGameMode(1);
    test::send(test::keyPressed(sf::Keyboard::Enter));
    test::runDeferred();
    EXPECT_EQ(enterRuns(), 1);
    setGameMode(0);
}

namespace {
// The player with a button under the display's pointer.
struct ButtonUnderPointer {
    test::PictureNovel novel;
    std::shared_ptr<test::FakeButton> button;
    bool ready = false;

    ButtonUnderPointer() {
        if (!novel.play("// start\n")) return;
        button = std::make_shared<test::FakeButton>(
            L"btn", 5,
            sf::FloatRect(static_cast<float>(test::kPointerSpot.x - 40), static_cast<float>(test::kPointerSpot.y - 40),
                          80, 80));
        novel.registry().InsNovelEntity(button, 5, L"btn");
        UpdateRenderWindow();  // the focus is first asked of the window, then kept from its events
        ready = test::placePointer();
        // Other test windows may take the display's focus: the scene tells the engine it has it
        // (and no step runs in between to hear otherwise).
        test::send(test::plainEvent(sf::Event::GainedFocus));
    }
};
}  // namespace

// While a movie the player may end is playing, the right button ends it before any button can
// take the click; the left button goes to the button first.
TEST(WindowInput, RightClickEndsAMovieBeforeButtonsLeftClickAfter) {
    ButtonUnderPointer scene;
    ASSERT_TRUE(scene.ready);
    Parser& main = scene.novel.main();
    main.setParserState(WAIT_MOVIEFIN_USERCANEND);
    test::send(test::mouseButton(sf::Mouse::Right));
    EXPECT_EQ(main.getParserState(), PARSE_CONT);
    EXPECT_TRUE(scene.button->clicks.empty());

    main.setParserState(WAIT_MOVIEFIN_USERCANEND);
    test::send(test::mouseButton(sf::Mouse::Left));
    EXPECT_EQ(scene.button->clicks, std::vector<std::wstring>{L"left"});
    EXPECT_EQ(main.getParserState(), WAIT_MOVIEFIN_USERCANEND);
}

// Without the keyboard focus no button lights up under the pointer; with it, it does.
TEST(WindowInput, TheHoverTestNeedsTheFocus) {
    ButtonUnderPointer scene;
    ASSERT_TRUE(scene.ready);
    // The entity pass of a step (a whole step would also hear the window system's own focus
    // events, which other test windows cause).
    test::send(test::plainEvent(sf::Event::LostFocus));
    scene.button->images.clear();
    for (int i = 0; i < 5; ++i) Services::UpdateEntities();
    EXPECT_TRUE(scene.button->images.empty());
    test::send(test::plainEvent(sf::Event::GainedFocus));
    Services::UpdateEntities();
    EXPECT_EQ(scene.button->images, std::vector<int>{1});
}

// A grabbed slider follows the pointer at every step for as long as the last event was a move,
// not only in the step that received it. Any newer event ends that, as it should; on a shared
// display such events come at any time: the window's own late start-up events, and the focus
// and crossing events that other test windows cause (no window manager: the focus follows the
// pointer, which other tests move). Each such event writes its own log line and a move writes
// none, so every step is judged by what it received: a step that received nothing, after a
// step that left a move as the last event, must act on that move once more.
TEST(WindowInput, TheLastPointerMoveActsAtEveryStep) {
    test::PictureNovel novel;
    ASSERT_TRUE(novel.play("// start\n"));
    auto slider = std::make_shared<test::FakeSlider>(L"volume", 5, sf::FloatRect(0, 0, 50, 20));
    novel.registry().InsNovelEntity(slider, 5, L"volume");
    novel.state().m_sliderGrab.grabbing = true;
    novel.state().m_sliderGrab.slider = slider;

    test::HostWindow x11(1, 1);
    size_t logSeen = test::debugLog(novel.game).size();
    // One step: how often the slider followed the pointer, and whether any event but a move came.
    auto step = [&] {
        const int before = slider->drags;
        UpdateRenderWindow();
        const std::string log = test::debugLog(novel.game);
        const bool otherEvent = log.find("SF::EVENT", logSeen) != std::string::npos;
        logSeen = log.size();
        return std::pair{slider->drags - before, otherEvent};
    };
    int quietReplays = 0;
    for (int move = 0; move < 40 && quietReplays < 10; ++move) {
        x11.sendPointerMotion(Services::renderWindowHandle(), 30 + move % 2, 10);
        bool moveIsLast = false;
        for (int i = 0; i < 100 && !moveIsLast; ++i) {
            sf::sleep(sf::milliseconds(2));
            const auto [drags, otherEvent] = step();
            ASSERT_LE(drags, 1) << "one step acts on the last move once";
            moveIsLast = drags == 1;
        }
        for (int i = 0; i < 20 && moveIsLast && quietReplays < 10; ++i) {
            const auto [drags, otherEvent] = step();
            ASSERT_LE(drags, 1) << "one step acts on the last move once";
            if (!otherEvent) {
                ASSERT_EQ(drags, 1) << "a step that received no event acts on the last move again (replay "
                                    << quietReplays + 1 << ")";
                ++quietReplays;
            }
            // After another event only a move that came after it (the shared pointer crossing
            // the window) keeps the slider following.
            moveIsLast = drags == 1;
        }
    }
    EXPECT_EQ(quietReplays, 10);
}
