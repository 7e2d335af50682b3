// Window events and input triggers: which key, click and wheel runs which trigger, the default
// triggers, text input, user-endable movies, the backlog's wheel, the end-game box on close and
// trigger refusals.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "CmdHandlers.h"
#include "Engine.h"
#include "InputFixture.h"
#include "BoxGlyphs.h"
#include "entities/NBacklog.h"
#include "entities/NTextbox.h"

using namespace orv;
using namespace std::chrono_literals;

namespace {

// The leading newline and the trailing space plus newline pin the whole log line, so a count for
// "var k = 1" does not also pick up "var k = 10".
int runsOf(const std::string& log, const std::string& commandLine) {
    return test::countOf(log, "\nServices::TriggerParseExec:" + commandLine + " \n");
}
// Matches only the prefix, so it counts trigger runs of whatever command. The tests pair it with
// runsOf: allRuns equal to 1 and runsOf equal to 1 together prove that the expected trigger ran
// and no other did.
int allRuns(const std::string& log) { return test::countOf(log, "\nServices::TriggerParseExec:"); }

// The log written since the last call.
struct LogCursor {
    // Held by reference, so the Novel has to outlive the cursor; the tests declare it first.
    const test::Novel& novel;
    // Length of the log at the last call. It starts at 0, so the first next() returns everything
    // logged during set-up; tests call it once and drop the result before the part they measure.
    size_t seen = 0;
    std::string next() {
        const std::string log = novel.log();
        // The clamp keeps substr from throwing out_of_range should the log be shorter than at the
        // last call; the result is then empty.
        std::string fresh = log.substr(std::min(seen, log.size()));
        seen = log.size();
        return fresh;
    }
};

// The real backlog with its scrolling recorded instead of done.
class FakeBacklog : public NBacklog {
public:
    // Folds both arguments into one string, so "up" with closeAtEnd set is stored as "up+close"
    // and a test can compare the calls and their order in one go.
    void scroll(const std::string& direction, bool closeAtEnd) override {
        scrolls.push_back(direction + (closeAtEnd ? "+close" : ""));
    }
    std::vector<std::string> scrolls;
};

}  // namespace

TEST(DefaultTriggers, LeftClickWheelDownAndEnterContinueWithTheCurrentKeyword) {
    struct Case {
        std::string aliases;
        std::wstring keyword;
    };
    // The first case has no alias, the second renames continueRead to next; the default triggers
    // have to store the renamed keyword, not the built-in one.
    const Case cases[] = {
        {"", L"continueRead"},
        {"<Commands><c cmd=\"continueRead\" name=\"next\"/></Commands>", L"next"},
    };
    for (const Case& c : cases) {
        test::Novel novel("// start\n", true, c.aliases);
        NovelState& s = novel.state();
        ASSERT_EQ(s.m_mouseTriggers.size(), 2u);
        ASSERT_EQ(s.m_keyTriggers.size(), 1u);
        for (const std::wstring name : {L"l.click", L"wheel.down"}) {
            // Two lookups: the name gives the input code, the code gives the trigger. at() throws
            // if either is missing, so a missing default fails the test instead of being created
            // by the lookup.
            const Trigger& t = s.m_mouseTriggers.at(s.m_mouseNames.at(name));
            EXPECT_EQ(t.trigger_function, c.keyword) << name;
            EXPECT_EQ(t.triggerLine, 1);
        }
        EXPECT_EQ(s.m_keyTriggers.at(s.m_keyNames.at(L"enter")).trigger_function, c.keyword);
        EXPECT_EQ(s.m_keyNames.size(), 63u);
    }
}

TEST(InputTriggers, EachEventRunsTheTriggerBoundToIt) {
    test::Novel novel;
    // The words are the command itself, the input's name, and then the command line to run. The
    // log shows that last part joined with spaces, here "var k = 1". The same command also binds
    // wheel names, as the next line does.
    ExecuteKeyTrigger({L"keyTrigger", L"a", L"var", L"k", L"=", L"1"});
    ExecuteKeyTrigger({L"keyTrigger", L"wheel.up", L"jump", L"top"});
    ExecuteKeyTrigger({L"keyTrigger", L"f12", L"screenshot"});
    LogCursor cursor{novel};
    cursor.next();

    struct Case {
        const char* what;
        std::vector<sf::Event> events;
        std::string runs;  // the command line run, "" for none
        std::string logLine = "";
    };
    const Case cases[] = {
        {"left click", {test::mouseButton(sf::Mouse::Left)}, "continueRead", "\nINPUT MOUSE CLICK::LEFT \n"},
        {"one wheel notch down (two SFML events)", test::wheelNotch(-1), "continueRead", "\nINPUT MOUSE HWEEL::DOWN \n"},
        {"one wheel notch up", test::wheelNotch(1), "jump top", "\nINPUT MOUSE HWEEL::UP \n"},
        {"horizontal scrolling", test::wheelNotch(-1, sf::Mouse::HorizontalWheel), ""},
        {"half a notch", test::wheelNotch(-0.5f), ""},
        {"Enter", {test::keyPressed(sf::Keyboard::Enter)}, "continueRead", "sf::Event::KeyPressed\n"},
        {"a bound letter", {test::keyPressed(sf::Keyboard::A)}, "var k = 1"},
        {"a bound function key", {test::keyPressed(sf::Keyboard::F12)}, "screenshot"},
        {"an unbound key", {test::keyPressed(sf::Keyboard::B)}, "", "INPUT KEYBOARD::DEFAULT(code:1) has no trigger\n"},
        {"a key that can never be bound", {test::keyPressed(sf::Keyboard::Tab)}, "", "has no trigger\n"},
        {"right click, nothing bound", {test::mouseButton(sf::Mouse::Right)}, "", "\nINPUT MOUSE CLICK::RIGHT \n"},
        {"middle click, nothing bound",
         {test::mouseButton(sf::Mouse::Middle)},
         "",
         "WARNING. TRIGGER NOT FOUND. key:4, type:mouse \n"},
        {"a release", {test::mouseButton(sf::Mouse::Left, false)}, ""},
    };
    // The cases share one Novel and one cursor. An accepted trigger only queues its command, so
    // runDeferred has to come before the log is read; otherwise the run could be missed here and
    // counted in the next case.
    for (const Case& c : cases) {
        test::send(c.events);
        test::runDeferred();
        const std::string log = cursor.next();
        EXPECT_EQ(allRuns(log), c.runs.empty() ? 0 : 1) << c.what << "\n" << log;
        // Skipped for an empty command, where the allRuns check above already demands that nothing
        // ran.
        if (!c.runs.empty()) {
            EXPECT_EQ(runsOf(log, c.runs), 1) << c.what << "\n" << log;
        }
        if (!c.logLine.empty()) {
            EXPECT_EQ(test::countOf(log, c.logLine), 1) << c.what << "\n" << log;
        }
        // The queue is static and shared by all tests, so something left behind would run in a
        // later case or test.
        EXPECT_TRUE(Services::m_deferredFunctions.empty()) << c.what;
    }
}

// The window system's own events for one notch of the wheel, through the whole event pump. The
// editor's test play takes input whether or not the window has the keyboard focus, which other
// tests' windows may take meanwhile.
TEST(InputTriggers, OneNotchFromTheWindowSystemActsOnce) {
    test::GameFolder game;
    game.writeSettings();
    test::HostWindow host(800, 600);
    ASSERT_NE(CreateRenderWindow(nullptr, host.id(), 640, 480, u"Ed", u"start.txt", u"// text\n", u"editor", 1), 0u);
    InitNovelSettings(nullptr, host.id(), u"Ed", u"start.txt", u"// text\n", u"editor", 1);
    setGameMode(1);
    for (int i = 0; i < 20; ++i) {  // let the window settle (map, expose)
        UpdateRenderWindow();
        std::this_thread::sleep_for(5ms);
    }
    host.sendPointerButton(static_cast<unsigned long>(Services::renderWindowHandle()), 5);  // the wheel-down button
    // The click travels through the window system and arrives some time later, so the pump is
    // polled 20 times with 5 ms pauses, at least 100 ms in all, instead of once.
    for (int i = 0; i < 20; ++i) {
        UpdateRenderWindow();
        std::this_thread::sleep_for(5ms);
    }
    DestroyRenderWindow();
    const std::string log = test::debugLog(game);
    // SFML reports one vertical notch as two events, the older wheel-moved one and the
    // wheel-scrolled one. A count of 2 here would mean that both were acted on and the script
    // continued twice.
    EXPECT_EQ(test::countOf(log, "\nINPUT MOUSE HWEEL::DOWN \n"), 1) << log;
    EXPECT_EQ(runsOf(log, "continueRead"), 1) << log;
}

// Calls ExecTrigger directly, without an event, and checks both of its effects: the return value
// and whether a command was queued. The last case shows that the refusal ends with the state that
// caused it.
TEST(InputTriggers, RefusedDuringTransitionsAndMessageBoxes) {
    test::Novel novel;
    NovelState& s = novel.state();
    const int enter = sf::Keyboard::Enter;
    struct Case {
        const char* what;
        std::function<void()> setUp;
        bool runs;
    };
    const Case cases[] = {
        {"a screen transition runs", [&] { s.m_screenTransition.image = L"mask.png"; }, false},
        {"the script waits for a message box", [&] { novel.main().setParserState(WAIT_MSGBOXSEL); }, false},
        {"free again", [] {}, true},
    };
    for (const Case& c : cases) {
        // Both blocking conditions are reset before each set-up, so a case is refused only for the
        // reason it names and the last one starts with neither.
        s.m_screenTransition.image.clear();
        novel.main().setParserState(PARSE_FIN);
        c.setUp();
        EXPECT_EQ(Services::ExecTrigger(enter, false), c.runs) << c.what;
        EXPECT_EQ(Services::m_deferredFunctions.size(), c.runs ? 1u : 0u) << c.what;
        // Cleared rather than run: the queued command would change the parser state, and a
        // leftover entry would spoil the next size check.
        Services::m_deferredFunctions.clear();
    }
    // Q has no trigger, so this is refused for want of a binding, with no blocking state set. Its
    // SFML code is 16, which is the key number in the warning below.
    EXPECT_FALSE(Services::ExecTrigger(sf::Keyboard::Q, false));
    EXPECT_NE(novel.log().find("WARNING. TRIGGER NOT FOUND. key:16, type:keyboard \n"), std::string::npos);
}

// In the editor a trigger remembers the script line at which it was bound. Used from an earlier
// line it is refused and also erased, since at that point the script has not bound it yet.
TEST(InputTriggers, EditorDropsATriggerBoundFurtherDown) {
    test::Novel novel("// start\n", /*play=*/false);
    // The read line at binding time becomes the trigger's line. Bound at 50 and used at 10, 50 >
    // 10 holds and the trigger is dropped; bound again at 10, 10 > 10 does not hold and it runs.
    novel.main().m_readLineNo = 50;
    ExecuteKeyTrigger({L"keyTrigger", L"space", L"continueRead"});
    novel.main().m_readLineNo = 10;
    EXPECT_FALSE(Services::ExecTrigger(sf::Keyboard::Space, false));
    EXPECT_EQ(novel.state().m_keyTriggers.count(sf::Keyboard::Space), 0u);
    EXPECT_TRUE(Services::m_deferredFunctions.empty());
    // Bound at or above the editor's line it runs.
    ExecuteKeyTrigger({L"keyTrigger", L"space", L"continueRead"});
    EXPECT_TRUE(Services::ExecTrigger(sf::Keyboard::Space, false));
    const std::string log = novel.log();
    EXPECT_NE(log.find("trigger:'space' trigger-line:50 > cur-readlinno:10. remove \n"), std::string::npos) << log;
    EXPECT_NE(log.find("trigger:'space' exists. trigger-line:10 execute. \n"), std::string::npos) << log;
}

TEST(TextInput, AppendsPrintableCharactersAndEndsWithEnter) {
    test::Novel novel("// start\n", true, test::kOptionWords);
    // A real text area (its font for the layout, glyphs measured as boxes: no window here).
    test::BoxGlyphs boxes;
    // boxes is declared before glyphs, so it is destroyed after it and stays valid for as long as
    // it is in use.
    test::ScopedGlyphs glyphs(boxes);
    auto font = std::make_shared<Font>();
    ASSERT_TRUE(font->m_font.loadFromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    auto area = test::registerEntity(makeNTextbox(ntype::TEXTBOX, L"msg", 0, 0, 10, 0), 10);
    area->getCurrentText()->setFont(font);
    // The area starts with "ab", which is why the expected texts below begin with it.
    area->pushNewText(L"ab", 0, true);
    // Names the area that typed characters go to. The backspace test further down leaves this
    // unset.
    novel.state().curUseTextareaName.set(L"msg", false);
    ExecuteKeyTrigger({L"keyTrigger", L"space", L"var", L"spaced", L"=", L"1"});
    // Puts the parser into WAIT_TEXTINPUT, the state in which typed characters edit the text and
    // key presses run no trigger.
    ExecuteWait({L"wait", L"textInput"});
    ASSERT_EQ(novel.main().getParserState(), WAIT_TEXTINPUT);
    LogCursor cursor{novel};
    cursor.next();

    struct Case {
        const char* what;
        std::vector<sf::Event> events;
        std::string trigger;
        std::wstring text;  // the text area's text afterwards
    };
    // The cases build on one another: each expected text is the one before it plus or minus the
    // new input, so their order matters. The rejected codes are tab, escape, delete, a C1 control,
    // a lone surrogate and the first value past the end of Unicode. The ideographic space is
    // appended and also runs the space trigger, although the Space key press before it ran
    // nothing.
    const Case cases[] = {
        {"a letter", {test::textEntered(L'x')}, "", L"abx"},
        {"a non-ASCII letter", {test::textEntered(0x00E9)}, "", L"abx\u00E9"},
        {"control characters", {test::textEntered(9), test::textEntered(27), test::textEntered(127),
                                test::textEntered(0x85), test::textEntered(0xD800), test::textEntered(0x110000)}, "",
         L"abx\u00E9"},
        {"keys run no trigger", {test::keyPressed(sf::Keyboard::Enter), test::keyPressed(sf::Keyboard::Space)}, "",
         L"abx\u00E9"},
        {"backspace", {test::textEntered(8)}, "", L"abx"},
        {"the ideographic space", {test::textEntered(0x3000)}, "var spaced = 1", L"abx\u3000"},
    };
    for (const Case& c : cases) {
        test::send(c.events);
        test::runDeferred();
        const std::string log = cursor.next();
        EXPECT_EQ(allRuns(log), c.trigger.empty() ? 0 : 1) << c.what << "\n" << log;
        if (!c.trigger.empty()) {
            EXPECT_EQ(runsOf(log, c.trigger), 1) << c.what;
        }
        // The text is kept in two places, the area's string and its laid-out letters. Both are
        // compared, because an edit that reached only one would leave the display and the stored
        // text apart.
        EXPECT_EQ(area->currentText(), c.text) << c.what;
        EXPECT_EQ(area->getCurrentText()->getLetterText(true), c.text) << c.what;
        EXPECT_EQ(novel.main().getParserState(), WAIT_TEXTINPUT) << c.what;
    }

    // Character 13 ends the input at once: the parser state has already changed before runDeferred
    // is called.
    test::send(test::textEntered(13));
    EXPECT_EQ(novel.main().getParserState(), PARSE_CONT);
    test::runDeferred();
    const std::string log = cursor.next();
    EXPECT_EQ(test::countOf(log, "UpdateKeyboard::END TEXT INPUT \n"), 1);
    EXPECT_EQ(allRuns(log), 0) << "Enter that ends the input runs no enter trigger";
}

TEST(TextInput, BackspaceWithoutATextAreaChangesNothing) {
    test::Novel novel;
    novel.main().setParserState(WAIT_TEXTINPUT);
    test::send(test::textEntered(8));
    EXPECT_EQ(novel.main().getParserState(), WAIT_TEXTINPUT);
    // No script line was executed, so the backspace did not move the script on either.
    EXPECT_EQ(test::countOf(novel.log(), "ExecuteLine"), 0);
}

TEST(Mouse, ClicksEndAMovieThePlayerMayEnd) {
    struct Case {
        sf::Mouse::Button button;
        int clickRuns;  // the l.click / r.click trigger
    };
    test::Novel novel;
    // Bound on purpose: without it, zero runs after a right click would prove nothing. With it,
    // the zero shows that ending the movie used up the click.
    ExecuteKeyTrigger({L"keyTrigger", L"r.click", L"var", L"r", L"=", L"1"});
    LogCursor cursor{novel};
    // Either button ends the movie, but the right click stops there, while the left click also
    // runs its default continueRead trigger.
    for (const Case& c : {Case{sf::Mouse::Right, 0}, Case{sf::Mouse::Left, 1}}) {
        cursor.next();
        // Set again on each pass, because the click before it moved the parser to PARSE_CONT.
        novel.main().setParserState(WAIT_MOVIEFIN_USERCANEND);
        test::send(test::mouseButton(c.button));
        EXPECT_EQ(novel.main().getParserState(), PARSE_CONT);
        test::runDeferred();
        const std::string log = cursor.next();
        EXPECT_EQ(test::countOf(log, "UpdateMouse::END MOVIE \n"), 1);
        EXPECT_EQ(allRuns(log), c.clickRuns) << log;
    }
    // A movie the player may not end keeps waiting.
    novel.main().setParserState(WAIT_MOVIEFIN);
    test::send(test::mouseButton(sf::Mouse::Right));
    EXPECT_EQ(novel.main().getParserState(), WAIT_MOVIEFIN);
}

// Each notch consists of two SFML events but has to reach the backlog as one scroll, with
// closeAtEnd set in both directions.
TEST(Mouse, TheOpenBacklogTakesTheWheel) {
    test::Novel novel;
    auto backlog = std::make_shared<FakeBacklog>();
    novel.state().m_registry.backlog = backlog;
    novel.state().m_backlogShown.set(true, false);
    test::send(test::wheelNotch(1));
    test::send(test::wheelNotch(-1));
    test::runDeferred();
    EXPECT_EQ(backlog->scrolls, (std::vector<std::string>{"up+close", "down+close"}));
    EXPECT_EQ(allRuns(novel.log()), 0) << "the wheel does not continue the script while the backlog is open";
}

TEST(WindowEvents, ASecondCloseRequestOpensNoSecondEndGameBox) {
    test::Novel novel("// start\n", true, "<DisplayStrings><s name=\"Msg_endGame\" custom=\"Quit the game?\"/></DisplayStrings>");
    novel.game.write("Scripts/box.txt", "// the box\n");
    novel.state().m_application = true;
    novel.state().m_msgboxScript = L"box.txt";
    // Both requests are sent before runDeferred, so the second arrives while the box script of the
    // first is still queued. Each is logged, but only one script load follows, because
    // m_msgboxInUse already names the end-game box.
    test::send(test::plainEvent(sf::Event::Closed));
    test::send(test::plainEvent(sf::Event::Closed));
    EXPECT_EQ(novel.var(L"ov_msg_str"), L"Quit the game?");
    EXPECT_EQ(novel.var(Msg_endGame), L"-1");
    EXPECT_EQ(novel.state().m_msgboxInUse, Msg_endGame);
    test::runDeferred();
    const std::string log = novel.log();
    EXPECT_EQ(test::countOf(log, "\nSF::EVENT::CLOSED \n"), 2);
    EXPECT_EQ(test::countOf(log, "[ExecuteScript] LOADING NEW SCRIPT:box.txt \n"), 1) << log;
}

TEST(WindowEvents, TheEditorIgnoresCloseRequestsAndWindowEventsAreLogged) {
    test::Novel novel;  // editor usage: the host closes the window
    struct Case {
        sf::Event event;
        std::string line;
    };
    sf::Event resized = test::plainEvent(sf::Event::Resized);
    // sf::Event keeps its data in a union, and the size member is the one that belongs to a
    // Resized event; the logged width and height are read from it.
    resized.size = {800, 600};
    const Case cases[] = {
        {test::plainEvent(sf::Event::Closed), "\nSF::EVENT::CLOSED \n"},
        {test::plainEvent(sf::Event::LostFocus), "SF::EVENT::LOSTFOCUS \n"},
        {test::plainEvent(sf::Event::GainedFocus), "SF::EVENT::GAINEDFOCUS \n"},
        {resized, "SF::EVENT::RESIZED new-width:800 new-height:600 \n"},
        {test::plainEvent(sf::Event::MouseEntered), "SF::EVENT DEFAULT triggered. event type:12 \n"},
    };
    for (const Case& c : cases) test::send(c.event);
    test::runDeferred();
    const std::string log = novel.log();
    // Checks only that each line is present, not the order. The 12 in the last one is SFML's
    // number for MouseEntered, an event that falls through to the default branch.
    for (const Case& c : cases) EXPECT_NE(log.find(c.line), std::string::npos) << c.line;
    EXPECT_TRUE(novel.state().m_msgboxInUse.empty());
    EXPECT_EQ(test::countOf(log, "[ExecuteScript]"), 0);
}


// Sends the same click and Enter twice, first after a loss of focus and then after regaining it,
// so the focus event is the only difference between the passes.
TEST(WindowEvents, WithoutTheFocusThePlayerTakesNoInput) {
    test::GameFolder game;
    game.writeSettings();
    game.write("Scripts/start.txt", "// start\n");
    ASSERT_NE(CreateRenderWindow_Simple(nullptr, 0), 0u);
    UpdateRenderWindow();
    // Drops whatever start-up queued, so that it is not run and counted in the first pass.
    Services::m_deferredFunctions.clear();
    struct Case {
        sf::Event::EventType focus;
        int runs;
    };
    for (const Case& c : {Case{sf::Event::LostFocus, 0}, Case{sf::Event::GainedFocus, 1}}) {
        // The log keeps growing, so runs are counted as a difference from this value.
        const int before = runsOf(test::debugLog(game), "continueRead");
        test::send(test::plainEvent(c.focus));
        test::send(test::mouseButton(sf::Mouse::Left));
        test::send(test::keyPressed(sf::Keyboard::Enter));
        test::runDeferred();
        // The click and Enter are both bound to continueRead: 2 * 0 = 0 runs without the focus, 2
        // * 1 = 2 with it.
        EXPECT_EQ(runsOf(test::debugLog(game), "continueRead") - before, 2 * c.runs) << c.focus;
    }
    DestroyRenderWindow();
    // Type 9 is SFML's MouseButtonPressed: the click made without the focus ends up in the default
    // branch, where it is logged but runs nothing.
    EXPECT_NE(test::debugLog(game).find("SF::EVENT DEFAULT triggered. event type:9 \n"), std::string::npos);
}
