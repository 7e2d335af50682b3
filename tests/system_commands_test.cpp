// The system commands in a started engine: message boxes and dialogs (with a box script of the
// game's own and without one), timers on the stepped engine clock, the end of the game, the
// clear colour, the mouse cursor, the voice play type, preloading, open, the slider command's
// checks and the placeholder picture of createDummyCG.
#include <sys/stat.h>

#include <climits>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <SFML/Graphics/Image.hpp>

#include "ArchiveFixture.h"
#include "CmdHandlers.h"
#include "EngineScene.h"
#include "NHelper_StreamLoader.h"
#include "Platform.h"
#include "Services.h"
#include "TestSupport.h"
#include "entities/NTrackbar.h"

using namespace orv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::countOf;

namespace {

// The option and type words of the tests' alias document.
const std::string kAliases =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ScriptStrings><Keywords>"
    "<CmdOptions><o name=\"repeat\" custom=\"again\"/><o name=\"msgboxSelect\" custom=\"msgSel\"/></CmdOptions>"
    "<Types><t name=\"cg\" custom=\"cg\"/><t name=\"all\" custom=\"all\"/></Types></Keywords>"
    "<DisplayStrings><s name=\"Msg_endGame\" custom=\"Leave the game?\"/></DisplayStrings></ScriptStrings>\n";

// A started player in a game folder of its own; the engine clock moves only when told.
struct System {
    // Members are destroyed in reverse order, so the clock outlives the folder, and both outlive
    // the window, which the destructor's body closes first.
    test::ManualClock clock;
    test::GameFolder game;
    OrvaneWindow handle = 0;

    // boxScript: the text of Scripts/msgbox.txt, named by MsgboxScript ("" for no box script).
    explicit System(const std::string& script = "// start\n", const std::string& boxScript = "",
                    const std::string& settings = "", bool start = true) {
        // Replaces the default title "Test" of writeSettings. The desktop box's title is checked
        // against "Sys", so the two must change together.
        game.writeSettings("CommandFile=\"aliases.xml\" MsgboxScript=\"msgbox.txt\" NovelTitle=\"Sys\" " + settings);
        game.write("Config/aliases.xml", kAliases);
        game.write("Scripts/start.txt", script);
        if (!boxScript.empty()) game.write("Scripts/msgbox.txt", boxScript);
        test::writeSolidImage(game, "Images/red20.png", 20, 20, sf::Color::Red);
        // Boxes are recorded for the whole process, so those of an earlier test would otherwise be
        // counted in this one.
        test::clearShownBoxes();
        // With start false the caller can still add files or change the current directory, and
        // then sets handle itself, so that the destructor closes the window.
        if (start) handle = CreateRenderWindow_Simple(nullptr, 0);
    }
    ~System() {
        if (handle) DestroyRenderWindow();
    }
    // Dereferences without a check, so it may be called only while the engine has its state. The
    // stepping functions test Services::SysVars() first for that reason.
    NovelState& state() { return *Services::SysVars(); }
    std::string log() { return test::debugLog(game); }
    // A command line run as a trigger runs it: on the current script, after the line read.
    void run(const std::string& line) { TriggerParseExec(NHelper::s2ws(line)); }
    // Draws up to n frames and stops early once the game is over or the engine's state is gone.
    // The sleep is real time and does not advance clock, so a timer cannot come due through
    // stepping alone.
    void steps(int n) {
        for (int i = 0; i < n && Services::SysVars() && !getGameOver(); ++i) {
            UpdateRenderWindow();
            std::this_thread::sleep_for(1ms);
        }
    }
    // Steps (drawing ones included) until done holds; false after about two seconds.
    bool stepUntil(const std::function<bool()>& done) {
        // 400 rounds of 5 ms make the two seconds, plus the time of the updates. After the last
        // update, done is asked once more, so a condition met by that very frame still counts, as
        // does one that waits for the game to be over.
        for (int i = 0; i < 400; ++i) {
            if (done()) return true;
            if (!Services::SysVars() || getGameOver()) return done();
            UpdateRenderWindow();
            std::this_thread::sleep_for(5ms);
        }
        return done();
    }
    std::wstring var(const std::wstring& name) {
        // The marker tells a variable that was never set from one that holds an empty text.
        const VariableMap& vars = state().m_variables.get();
        auto it = vars.find(name);
        return it == vars.end() ? L"<none>" : it->second;
    }
    // 1 while only the main script is loaded, 2 while a box script is stacked on it.
    int parserCount() { return Services::NParser()->getParserCount(); }
};

}  // namespace

// ---- message boxes -------------------------------------------------------------------------------

// The box script shows what it likes and answers with dialogResult. It runs as a script of its
// own type, and what it makes carries that type (saved games leave it out).
TEST(MessageBoxes, ABoxScriptAnswersYesAndTheDialogsCommandRunsOnce) {
    // The command adds instead of assigning, so a second run would show as 2. The 30 further steps
    // after the first run give such a repeat time to appear.
    System s("dialog 'Really quit?' var ran += 1\n",
             "cg boxpic red20.png 0 0 5\nvar shown = ov_msg_str\ndialogResult yes\n");
    ASSERT_NE(s.handle, 0u);
    ASSERT_TRUE(s.stepUntil([&] { return s.var(L"ran") == L"1"; })) << s.log();
    s.steps(30);
    EXPECT_EQ(s.var(L"ran"), L"1");  // once
    EXPECT_EQ(s.var(L"ov_msg_str"), L"Really quit?");
    EXPECT_EQ(s.var(L"shown"), L"Really quit?");
    EXPECT_EQ(s.var(Msg_userDefined), L"1");
    EXPECT_TRUE(s.state().m_msgboxInUse.empty());
    auto pic = s.state().m_registry.getEntityWithName(L"boxpic");
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->getScriptType(), scripttype::MSGBOX);
    EXPECT_EQ(s.parserCount(), 1);  // the box script ended and was popped
    const std::string log = s.log();
    EXPECT_EQ(countOf(log, "[ExecuteScript] LOADING NEW SCRIPT:msgbox.txt"), 1);
    EXPECT_EQ(countOf(log, "TRIGGER_USER_DIALOG_FUNCTION"), 1);
    EXPECT_TRUE(test::shownBoxes().empty()) << test::shownBoxes()[0].request.text;  // the desktop is not asked
}

TEST(MessageBoxes, ABoxScriptAnsweringNoClosesTheBoxWithoutTheCommand) {
    System s("dialog 'Quit?' var ran += 1\n", "dialogResult no\n");
    ASSERT_NE(s.handle, 0u);
    // The variable holds -1 while a box waits as well, so the value alone does not show that the
    // box was answered. The empty m_msgboxInUse does.
    ASSERT_TRUE(s.stepUntil([&] { return s.state().m_msgboxInUse.empty() && s.var(Msg_userDefined) == L"-1"; }))
        << s.log();
    s.steps(30);
    EXPECT_EQ(s.var(L"ran"), L"<none>");
    EXPECT_EQ(countOf(s.log(), "TRIGGER_USER_DIALOG_FUNCTION"), 0);
}

// Without a box script the player is asked with the desktop's Yes/No box (with the dialog's
// text); the answer acts as a box script's would. Here No, then Yes.
TEST(MessageBoxes, WithoutABoxScriptTheDesktopBoxAsks) {
    // The settings still name msgbox.txt, but the file is not written, which is what sends the
    // question to the desktop box.
    System s("// start\n");
    ASSERT_NE(s.handle, 0u);
    // Answers are used in the order queued: No goes to 'First?' and Yes to 'Second?'. Both are
    // queued before the first dialog, so neither box falls back to its default.
    test::queueBoxAnswer(platform::MessageResult::No);
    test::queueBoxAnswer(platform::MessageResult::Yes);
    s.run("dialog 'First?' var first = 1");
    ASSERT_TRUE(s.stepUntil([&] { return s.state().m_msgboxInUse.empty() && !test::shownBoxes().empty(); }));
    s.steps(20);
    EXPECT_EQ(s.var(L"first"), L"<none>");
    EXPECT_EQ(s.var(Msg_userDefined), L"-1");
    s.run("dialog 'Second?' var second = 1");
    ASSERT_TRUE(s.stepUntil([&] { return s.var(L"second") == L"1"; })) << s.log();
    const auto boxes = test::shownBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].request.text, "First?");
    EXPECT_EQ(boxes[0].request.buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(boxes[0].request.title, "Sys -Orvane ");
    EXPECT_EQ(boxes[0].answer, platform::MessageResult::No);
    EXPECT_EQ(boxes[1].request.text, "Second?");
    EXPECT_EQ(countOf(s.log(), "[CmdHandlers::ExecuteMessageBox] MSGBOX DOES NOT EXIST. CONTINUE. \n"), 2);
}

// Closing the window asks Msg_endGame the same way: the box script, or the desktop box.
TEST(MessageBoxes, ClosingTheWindowAsksTheBoxScript) {
    System s("// start\n", "var asked = ov_msg_str\ndialogResult yes\n");
    ASSERT_NE(s.handle, 0u);
    // This window is needed only as another X client that can send the close request. Its size
    // plays no part.
    test::HostWindow x(1, 1);
    x.sendCloseRequest(s.handle);
    ASSERT_TRUE(s.stepUntil([] { return getGameOver(); })) << s.log();
    // The text comes from the Msg_endGame entry of kAliases, which shows that the question is
    // taken from the alias document. The variables can still be read after the game is over,
    // because the window is destroyed only by the destructor of s.
    EXPECT_EQ(s.var(L"asked"), L"Leave the game?");
    EXPECT_NE(s.log().find("\nGAME END\n"), std::string::npos);
    EXPECT_TRUE(test::shownBoxes().empty());
}

TEST(MessageBoxes, ClosingTheWindowWithoutABoxScriptAnsweredNoThenYes) {
    System s;
    ASSERT_NE(s.handle, 0u);
    test::queueBoxAnswer(platform::MessageResult::No);
    test::HostWindow x(1, 1);
    x.sendCloseRequest(s.handle);
    // The close request has only been sent at this point, so m_msgboxInUse is still empty. Without
    // the check for a shown box the wait could end before the question was asked.
    ASSERT_TRUE(s.stepUntil([&] { return !test::shownBoxes().empty() && s.state().m_msgboxInUse.empty(); }));
    s.steps(10);
    EXPECT_FALSE(getGameOver());
    EXPECT_EQ(s.var(Msg_endGame), L"-1");
    EXPECT_EQ(test::shownBoxes()[0].request.text, "Leave the game?");
    x.sendCloseRequest(s.handle);  // the default answer: Yes
    ASSERT_TRUE(s.stepUntil([] { return getGameOver(); }));
    EXPECT_EQ(test::shownBoxes().size(), 2u);
}

// One box at a time: a second dialog while the first one's box waits would take over its command
// and run the box script twice; a dialog inside the box script is refused as well.
TEST(MessageBoxes, ASecondDialogWhileABoxWaitsIsRefused) {
    // The clock is not advanced here, so the wait keeps the box script on its first line and the
    // box open, while the main script goes on to its second dialog.
    System s("dialog 'one' var one = 1\ndialog 'two' var two = 1\n", "wait 100000\ndialogResult yes\n");
    ASSERT_NE(s.handle, 0u);
    ASSERT_TRUE(s.stepUntil([&] { return s.parserCount() == 2; })) << s.log();
    EXPECT_EQ(Services::getCurParser()->getScriptType(), scripttype::MSGBOX);
    EXPECT_EQ(s.state().m_msgboxInUse, Msg_userDefined);
    EXPECT_EQ(s.var(Msg_userDefined), L"-1");
    EXPECT_EQ(s.var(L"ov_msg_str"), L"one");
    // The refusal names the dialog and its line in start.txt, and the checks before it show that
    // the first dialog's text and variable were left as they were.
    EXPECT_EQ(countOf(s.log(), "WARNING. (ExecuteDialog) the message box Msg_userDefined is open: the dialog 'two' is "
                               "not opened (script:start.txt, line:2)"),
              1)
        << s.log();
    // A dialog read by the box script itself, and a close request meanwhile: refused.
    s.run("dialog 'three' var three = 1");
    test::HostWindow x(1, 1);
    x.sendCloseRequest(s.handle);
    s.steps(40);
    // One line is for dialog 'three' and one for the close request. Dialog 'two' was turned away
    // with the warning of ExecuteDialog checked above.
    EXPECT_EQ(countOf(s.log(), "[CmdHandlers::ExecuteMessageBox] MSGBOX SCRIPT ALREADY RUNNING. return. \n"), 2);
    EXPECT_EQ(s.var(L"ov_msg_str"), L"one");
    EXPECT_EQ(s.state().m_msgboxInUse, Msg_userDefined);
    // The box is answered: only the first dialog's command runs, once.
    s.run("dialogResult yes");
    ASSERT_TRUE(s.stepUntil([&] { return s.var(L"one") == L"1"; }));
    s.steps(20);
    EXPECT_EQ(s.var(L"two"), L"<none>");
    EXPECT_EQ(s.var(L"three"), L"<none>");
    // The yes belongs to the dialog alone. Had the close request taken the box over, the same
    // answer would have ended the game.
    EXPECT_FALSE(getGameOver());
    EXPECT_EQ(countOf(s.log(), "[ExecuteScript] LOADING NEW SCRIPT:msgbox.txt"), 1);
}

// Only the exact word "yes" answers yes; with no box open nothing is set (no variable without a
// name) and the line says so.
TEST(MessageBoxes, DialogResultWords) {
    System s;
    ASSERT_NE(s.handle, 0u);
    // The command writes to the variable that m_msgboxInUse names, so setting that name by hand is
    // enough and no box script is needed. The row "yes" comes first, so the 0 expected after "YES"
    // has to be written over a 1.
    const struct {
        const char* word;
        const wchar_t* value;
    } rows[] = {{"yes", L"1"}, {"YES", L"0"}, {"no", L"0"}, {"Yes", L"0"}};
    for (const auto& row : rows) {
        s.state().m_msgboxInUse = Msg_saveDelete;
        s.run(std::string("dialogResult ") + row.word);
        EXPECT_EQ(s.var(Msg_saveDelete), row.value) << row.word;
    }
    s.state().m_msgboxInUse.clear();
    // Comparing the number of variables also catches one created under an unexpected name, which a
    // lookup by name would miss.
    const size_t before = s.state().m_variables.get().size();
    s.run("dialogResult yes");
    EXPECT_EQ(s.state().m_variables.get().size(), before);
    EXPECT_EQ(s.var(L""), L"<none>");
    EXPECT_EQ(countOf(s.log(), "WARNING. (ExecuteDialogResult) no message box is open: 'yes' answers nothing"), 1);
}

// ---- timers ----------------------------------------------------------------------------------------

TEST(Timers, FireOnTheEngineClock) {
    System s;
    ASSERT_NE(s.handle, 0u);
    // Both timers start at the same clock time with the same period, so any later difference
    // between them comes from the repeat word alone, which kAliases spells 'again'.
    s.run("timer once 500 var once += 1");
    s.run("timer rep 500 again var rep += 1");
    s.steps(3);
    EXPECT_EQ(s.var(L"once"), L"<none>");
    s.clock.advance(499ms);
    s.steps(3);
    EXPECT_EQ(s.var(L"once"), L"<none>");  // not before its period
    s.clock.advance(1ms);
    s.steps(3);
    EXPECT_EQ(s.var(L"once"), L"1");
    EXPECT_EQ(s.var(L"rep"), L"1");
    // The clock stands at 500 ms here. For period 2 it goes to 750, where rep is still 1, and to
    // 1000, where it becomes 2; period 4 ends at 2000 with rep at 4. The half steps would reveal a
    // timer that fires on frames rather than on time.
    for (int period = 2; period <= 4; ++period) {
        s.clock.advance(250ms);
        s.steps(2);
        EXPECT_EQ(s.var(L"rep"), std::to_wstring(period - 1));
        s.clock.advance(250ms);
        s.steps(2);
        EXPECT_EQ(s.var(L"rep"), std::to_wstring(period));  // every period
    }
    EXPECT_EQ(s.var(L"once"), L"1");  // a timer without the repeat word fires once
    // The timer without the repeat word has left the list after firing, so the one entry that
    // remains must be rep.
    ASSERT_EQ(s.state().m_timers.size(), 1u);
    EXPECT_EQ(s.state().m_timers.front().name, L"rep");
    EXPECT_NE(s.log().find("[UpdateEntities] exec timer func. name:rep, passedDuration:500ms \n"), std::string::npos);
    s.run("timerEnd rep");
    // Four more periods pass, so a timer that was still alive would have raised rep above 4.
    s.clock.advance(2000ms);
    s.steps(3);
    EXPECT_EQ(s.var(L"rep"), L"4");
    EXPECT_TRUE(s.state().m_timers.empty());
}

TEST(Timers, ATimerOfTheSameNameReplacesTheFirst) {
    System s;
    ASSERT_NE(s.handle, 0u);
    // Set at 0 ms, this one would be due at 500. Its replacement is set at 400 and is due at 900,
    // so the check at 600 finds neither variable and the check at 900 finds only the second.
    s.run("timer t 500 var first = 1");
    s.clock.advance(400ms);
    s.run("timer t 500 var second = 1");  // counts from now
    s.clock.advance(200ms);
    s.steps(3);
    EXPECT_EQ(s.var(L"first"), L"<none>");
    EXPECT_EQ(s.var(L"second"), L"<none>");
    s.clock.advance(300ms);
    s.steps(3);
    EXPECT_EQ(s.var(L"first"), L"<none>");
    EXPECT_EQ(s.var(L"second"), L"1");
}

TEST(Timers, HeldWhileTheBoxScriptReadsAndDroppedInEditMode) {
    // With the wait the box script stays on the parser stack after the dialog opens. That is the
    // state in which timers are held.
    System s("// start\n", "wait 100000\ndialogResult yes\n");
    ASSERT_NE(s.handle, 0u);
    s.run("timer t 100 again var ticks += 1");
    s.run("dialog 'hold' var answered = 1");
    ASSERT_TRUE(s.stepUntil([&] { return s.parserCount() == 2; }));
    // Ten periods of 100 ms go by while the box script reads. After its release they count as a
    // single tick, not as ten to be caught up.
    s.clock.advance(1000ms);
    s.steps(10);
    EXPECT_EQ(s.var(L"ticks"), L"<none>");  // the box script reads: no timer fires
    s.run("dialogResult yes");
    ASSERT_TRUE(s.stepUntil([&] { return s.var(L"answered") == L"1"; }));
    // The box script still waits on its line: it is popped when its wait is released.
    Services::getCurParser()->setParserState(PARSE_POP);
    ASSERT_TRUE(s.stepUntil([&] { return s.parserCount() == 1; }));
    s.steps(3);
    EXPECT_EQ(s.var(L"ticks"), L"1");  // once, however long it was held
    // Leaving game mode empties the list of timers instead of pausing them. That is why going back
    // to game mode and advancing ten more periods leaves ticks at 1.
    s.state().m_gameMode = false;
    s.steps(2);
    EXPECT_TRUE(s.state().m_timers.empty());
    s.state().m_gameMode = true;
    s.clock.advance(1000ms);
    s.steps(3);
    EXPECT_EQ(s.var(L"ticks"), L"1");
}

TEST(Timers, BadPeriodsAreRefusedWithALine) {
    System s;
    ASSERT_NE(s.handle, 0u);
    // These are a fraction, a negative number, a word, a number above 2147483647 and a sign
    // without digits. The log keeps growing over the loop, but each warning quotes its own period,
    // so the count stays 1 for each.
    for (const char* period : {"1.5", "-5", "x", "99999999999", "+"}) {
        s.run(std::string("timer t ") + period + " var fired = 1");
        EXPECT_EQ(countOf(s.log(), std::string("WARNING. (ExecuteTimer) period '") + period +
                                       "' is not a whole number of milliseconds from 0 to 2147483647: timer 't' is "
                                       "not set"),
                  1)
            << period;
    }
    s.run("timer t 10 again");  // the repeat word and no command
    EXPECT_EQ(countOf(s.log(), "timer 't' has no command after the repeat word"), 1);
    EXPECT_TRUE(s.state().m_timers.empty());
    // Zero is the lowest period allowed and is due at once: it fires without the clock being
    // advanced.
    s.run("timer zero 0 var zero = 1");
    s.steps(3);
    EXPECT_EQ(s.var(L"zero"), L"1");
}

// ---- the end of the game ---------------------------------------------------------------------------

TEST(EndGame, ThePlayerStops) {
    System s;
    ASSERT_NE(s.handle, 0u);
    // No step follows, so the checks show that the command ends the game and stops the main parser
    // by itself, without waiting for a frame.
    s.run("endGame");
    EXPECT_TRUE(getGameOver());
    EXPECT_EQ(Services::getMainParser()->getParserState(), PARSE_STOP);
    EXPECT_EQ(countOf(s.log(), "[ExecuteEndGame] APPLICATION MODE) endGame. \n"), 1);
}

TEST(EndGame, TheEditorOnlySaysSo) {
    {
        test::GameFolder game;
        game.writeSettings();
        game.write("Scripts/start.txt", "// start\n");
        // The host window must exist before the engine is created, since its id is passed to
        // CreateRenderWindow and InitNovelSettings. There is no System here, so the window also
        // has to be destroyed by hand at the end of the block.
        test::HostWindow host(700, 500);
        ASSERT_NE(CreateRenderWindow(nullptr, host.id(), 640, 480, u"Ed", u"start.txt", u"", u"editor", 1), 0u);
        InitNovelSettings(nullptr, host.id(), u"Ed", u"start.txt", u"", u"editor", 1);
        // Each round logs one refusal, which makes the two expected below. Turning game mode on
        // inside the editor does not make endGame work.
        for (int gameplay : {0, 1}) {  // editing, and test play
            setGameMode(static_cast<std::uint8_t>(gameplay));
            TriggerParseExec(L"endGame");
            EXPECT_FALSE(getGameOver());
        }
        const std::string log = test::debugLog(game);
        EXPECT_EQ(countOf(log, "[ExecuteEndGame] EDITOR MODE) IGNORING CMD: endGame. \n"), 2);
        DestroyRenderWindow();
    }
}

// ---- clear colour ------------------------------------------------------------------------------------

namespace {
// Alpha is forced to 255 so that comparisons with opaque colours look at red, green and blue only,
// whatever alpha the frame was read back with.
sf::Color pixel(const sf::Image& image, unsigned x, unsigned y) {
    sf::Color c = image.getPixel(x, y);
    c.a = 255;
    return c;
}
}  // namespace

TEST(ClearColour, NumbersAndHexGiveTheWindowsBackground) {
    System s;
    ASSERT_NE(s.handle, 0u);
    s.run("clearRGB 255 0 0");
    EXPECT_EQ(s.state().m_clearColour.get(), sf::Color(255, 0, 0, 255));
    EXPECT_EQ(pixel(test::drawFrameToImage(), 10, 10), sf::Color(255, 0, 0));
    // The digits are read in pairs: 00 is 0, ff is 255 and 80 is 128.
    s.run("clearRGB #00ff80");
    EXPECT_EQ(pixel(test::drawFrameToImage(), 10, 10), sf::Color(0, 255, 128));
    // A word after a hex colour is ignored. This line also puts the background back to red, the
    // colour every refused value below must leave in place.
    s.run("clearRGB #FF0000 ignored");
    EXPECT_EQ(s.state().m_clearColour.get(), sf::Color(255, 0, 0, 255));
    // The refused forms are parts outside 0 to 255 or not whole, hex values with five or seven
    // digits instead of six, a colour name, and characters that are no digits. The warning quotes
    // the whole argument, so each row finds its own line.
    for (const char* bad : {"256 0 0", "-1 0 0", "1.5 0 0", "#12345", "#1234567", "red", "#gg0000", "0 x 0"}) {
        s.run(std::string("clearRGB ") + bad);
        EXPECT_EQ(s.state().m_clearColour.get(), sf::Color(255, 0, 0, 255)) << bad;
        EXPECT_EQ(countOf(s.log(), std::string("WARNING. (ExecuteClearRGB) not a colour: '") + bad + "'"), 1) << bad;
    }
    EXPECT_EQ(pixel(test::drawFrameToImage(), 10, 10), sf::Color(255, 0, 0));
}

// ---- mouse cursor --------------------------------------------------------------------------------------

namespace {
// The red pixels of a frame: how many, and the centre of their box.
struct RedSpot {
    int count = 0;
    sf::Vector2f centre;
};
RedSpot redSpot(const sf::Image& frame) {
    RedSpot spot;
    // The start values lie outside any frame on the far side, so the first red pixel sets all four
    // bounds.
    int minX = INT_MAX, minY = INT_MAX, maxX = -1, maxY = -1;
    for (unsigned y = 0; y < frame.getSize().y; ++y)
        for (unsigned x = 0; x < frame.getSize().x; ++x)
            if (pixel(frame, x, y) == sf::Color::Red) {
                ++spot.count;
                minX = std::min(minX, static_cast<int>(x)), maxX = std::max(maxX, static_cast<int>(x));
                minY = std::min(minY, static_cast<int>(y)), maxY = std::max(maxY, static_cast<int>(y));
            }
    // The bounds include their last pixel, hence the + 1: columns 10 to 29 give (10 + 29 + 1) / 2
    // = 20, the middle of a width of 20. Without red pixels the start values would give a
    // meaningless centre, so it stays at (0, 0).
    if (spot.count) spot.centre = {(minX + maxX + 1) * 0.5f, (minY + maxY + 1) * 0.5f};
    return spot;
}

// Draws frames with the pointer at the tests' spot until the cursor image is seen whole there
// (other test programs share the one pointer).
bool cursorDrawnAtPointer() {
    // A pointer that could not be placed uses up one of the 20 attempts, so the loop ends even
    // when another program keeps moving it.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!test::placePointer()) continue;
        const RedSpot spot = redSpot(test::drawFrameToImage());
        // All 400 pixels of the 20 x 20 image must be there, so a clipped or covered cursor does
        // not count. The centres are whole or half numbers, which a float holds exactly, so
        // comparing with == is sound. Nothing else in the frame may be red.
        if (spot.count == 20 * 20 && spot.centre == sf::Vector2f(test::kPointerSpot)) return true;
    }
    return false;
}
}  // namespace

// (Whether the system's cursor is hidden meanwhile is seen on a display of its own: the window
// modes test.)
TEST(MouseCursor, AnImageFollowsThePointerUntilNone) {
    System s;
    ASSERT_NE(s.handle, 0u);
    s.run("mouseCursor red20.png");
    EXPECT_EQ(s.state().m_mouseCursorImage.get(), L"red20.png");
    EXPECT_TRUE(cursorDrawnAtPointer());
    // A missing image changes nothing.
    s.run("mouseCursor missing.png");
    EXPECT_EQ(s.state().m_mouseCursorImage.get(), L"red20.png");
    EXPECT_TRUE(cursorDrawnAtPointer());
    EXPECT_NE(s.log().find("ERROR. texture does not exist:missing.png (script:start.txt"), std::string::npos)
        << s.log();

    // The word none is stored as an empty name, not as the name of an image.
    s.run("mouseCursor none");
    EXPECT_EQ(s.state().m_mouseCursorImage.get(), L"");
    // The pointer is put back over the window first, since a frame without red proves nothing if
    // the pointer is elsewhere.
    test::placePointer();
    EXPECT_EQ(redSpot(test::drawFrameToImage()).count, 0);
}

// ---- voice play type -----------------------------------------------------------------------------------

TEST(VoicePlayType, IsWrittenToTheSettingsDocument) {
    System s;
    ASSERT_NE(s.handle, 0u);
    s.run("voicePlayType 2");
    EXPECT_EQ(s.state().sysVoicePlayType, 2);
    EXPECT_NE(s.game.read("Config/settings.xml").find("sysVoicePlayType=\"2\""), std::string::npos);
    // Kept as the reference: a refused value must leave the whole document as it was, not just
    // this attribute.
    const std::string written = s.game.read("Config/settings.xml");
    for (const char* bad : {"x", "1.5", ""}) {
        s.run(std::string("voicePlayType ") + bad);
        EXPECT_EQ(s.state().sysVoicePlayType, 2) << bad;
    }
    EXPECT_EQ(countOf(s.log(), "WARNING. (ExecuteVoicePlayType) 'x' is not a whole number"), 1);
    EXPECT_EQ(countOf(s.log(), "WARNING. (ExecuteVoicePlayType) '1.5' is not a whole number"), 1);
    EXPECT_EQ(s.game.read("Config/settings.xml"), written);
    // Editing: nothing.
    s.state().m_gameMode = false;
    s.run("voicePlayType 0");
    EXPECT_EQ(s.state().sysVoicePlayType, 2);
    EXPECT_EQ(s.game.read("Config/settings.xml"), written);
}

// ---- preloading --------------------------------------------------------------------------------------------

TEST(PreLoad, ThePlayerOpensTheArchivedFileAhead) {
    // The engine is started only after the archive has been written, so the archive is already
    // there when the engine opens the game folder. Its relative path works because GameFolder has
    // made that folder the current directory.
    System s("// start\n", "", "", false);
    test::make7zArchive("Data/data003.ovdat", "LZMA", test::ENGINE_PASSWORD, {{"Images/ahead.png", "bytes"}});
    s.handle = CreateRenderWindow_Simple(nullptr, 0);
    ASSERT_NE(s.handle, 0u);
    auto& loader = NHelper::concurrentStreamLoader::instance();
    // Asked for with a backslash and looked up below with a slash, so the test also covers the
    // change of the separator.
    s.run("preLoad Images\\ahead.png");
    bool found = false;
    // Waits up to about two seconds of real time. No frame is drawn meanwhile, so the file has to
    // arrive without help from the render loop.
    for (int i = 0; i < 2000 && !found; ++i) {
        found = loader.find(L"Images/ahead.png") != nullptr;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(found);
}

// ---- open -----------------------------------------------------------------------------------------------------

namespace {
// Stands in for the desktop opener and reports success. The handler keeps a pointer to this
// object, so the object must stay where it is, and the destructor removes the handler before calls
// goes away.
struct RecordingOpener {
    std::vector<std::vector<std::string>> calls;
    RecordingOpener() {
        platform::setShellOpenHandler([this](const std::vector<std::string>& argv, std::string*) {
            calls.push_back(argv);
            return true;
        });
    }
    ~RecordingOpener() { platform::setShellOpenHandler({}); }
};
}  // namespace

TEST(Open, AddressesAndPlainFilesOfTheGameOnly) {
    System s;
    ASSERT_NE(s.handle, 0u);
    // The expected paths are compared with resolved ones, and the temporary directory may itself
    // be reached through a link, so the root is resolved too.
    const std::string root = fs::canonical(s.game.path()).string();
    s.game.write("Docs/manual.txt", "read me");
    s.game.write("Docs/run.sh", "#!/bin/sh\n");
    // The execute permission is what the refusal of this file names, so it has to be set
    // explicitly.
    chmod((s.game.path() / "Docs/run.sh").c_str(), 0755);
    s.game.write("Docs/app.desktop", "[Desktop Entry]\nExec=x\n");
    // A desktop entry under a harmless file name, behind an empty line and a remark: it has to be
    // recognised by its content, not by its ending.
    s.game.write("Docs/hidden.txt", "\n# remark\n[Desktop Entry]\nExec=x\n");
    // One link leads out of the game and one stays inside. The second is opened under the path of
    // its target, Docs/manual.txt, which shows that links are resolved before the decision.
    fs::create_symlink("/etc/hostname", s.game.path() / "Docs/out.txt");
    fs::create_symlink(s.game.path() / "Docs/manual.txt", s.game.path() / "Docs/in.txt");
    // The process id keeps test programs that run side by side from using the same file in the
    // shared temporary directory.
    s.game.write("../outside-" + std::to_string(getpid()) + ".txt", "x");
    const std::string outside = "../outside-" + std::to_string(getpid()) + ".txt";

    const struct {
        std::string target;
        std::string handed;  // "" when refused
    } rows[] = {
        {"www.example.com/a?b=c", "http://www.example.com/a?b=c"},
        {"http://example.com/x", "http://example.com/x"},
        {"HTTPS://example.com", "HTTPS://example.com"},
        {"Docs/manual.txt", root + "/Docs/manual.txt"},
        {"Docs\\manual.txt", root + "/Docs/manual.txt"},
        {"Docs/in.txt", root + "/Docs/manual.txt"},
        {outside, ""},
        {"../x", ""},
        {root + "/Docs/manual.txt", ""},
        {"file:///etc/hostname", ""},
        {"javascript:alert(1)", ""},
        {"http:example.com", ""},
        {"https://", ""},
        {"-h", ""},
        {"Docs/out.txt", ""},
        {"Docs/run.sh", ""},
        {"Docs/app.desktop", ""},
        {"Docs/hidden.txt", ""},
        {"Docs", ""},
        {"http://a\nb", ""},
        {"www.a\tb", ""},
    };
    // A new opener for each row starts with an empty list, so a call can only come from that row's
    // target.
    for (const auto& row : rows) {
        RecordingOpener opener;
        const std::wstring target = NHelper::s2ws(row.target);
        // The command's function is called directly with finished arguments, so that the script
        // parser cannot split or change targets that hold a newline or a tab.
        ExecuteOpen({L"open", target});
        if (row.handed.empty()) {
            EXPECT_TRUE(opener.calls.empty()) << row.target;
        } else {
            ASSERT_EQ(opener.calls.size(), 1u) << row.target;
            EXPECT_EQ(opener.calls[0], (std::vector<std::string>{"xdg-open", row.handed})) << row.target;
        }
    }
    const std::string log = s.log();
    // One warning for each of the 15 rows with an empty handed. The six accepted targets must not
    // add any.
    EXPECT_EQ(countOf(log, "WARNING. (ExecuteOpen) '"), 15) << log;
    // The newline is written as \x0A, which keeps the warning on one line of the log.
    EXPECT_NE(log.find("WARNING. (ExecuteOpen) 'http://a\\x0Ab' is not opened: it holds a control character"),
              std::string::npos);
    EXPECT_NE(log.find("WARNING. (ExecuteOpen) 'Docs/run.sh' is not opened: an executable file"), std::string::npos);
    // This file lies beside the game folder, so the destructor of GameFolder does not remove it.
    fs::remove(s.game.path() / outside);

    // Editing: nothing is opened.
    {
        RecordingOpener opener;
        s.state().m_gameMode = false;
        ExecuteOpen({L"open", L"www.example.com"});
        EXPECT_TRUE(opener.calls.empty());
        s.state().m_gameMode = true;
    }
    // No opener installed: an error line.
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    // No handler is installed any more, so the command really tries to start xdg-open. A PATH
    // without any programs makes that fail on every machine, and it is put back before the checks.
    setenv("PATH", "/nonexistent", 1);
    s.run("open www.example.com");
    setenv("PATH", path.c_str(), 1);
    EXPECT_NE(s.log().find("ERROR. (ExecuteOpen) the desktop opener xdg-open cannot be started (No such file or "
                           "directory): 'www.example.com' is not opened (script:start.txt"),
              std::string::npos)
        << s.log();
}

// ---- the slider command's checks ------------------------------------------------------------------------------

TEST(Trackbar, FormsAndRefusals) {
    System s;
    ASSERT_NE(s.handle, 0u);
    // An ordinary picture under the name pic, needed by the last refused line, which tries to use
    // that name for a slider.
    s.run("cg pic red20.png 0 0 5");
    test::writeSolidImage(s.game, "Images/bar.png", 8, 8, sf::Color::White);
    // Lines that make (or give a new state to) the slider "vol": its track, binding, value range
    // and image.
    const struct {
        const char* line;
        // Start and end of the track. Position and width are each cut to whole numbers before they
        // are added: 10.5 and 30.7 give 10 and 10 + 30 = 40, whereas the sum 41.2 would give 41.
        std::pair<int, int> track;
        const wchar_t* bound;
        // The pair -1, -1 stands for no range. Two equal numbers are not taken as a range either,
        // so in the third row the first 50 is read as the image and 0 to 100 stays from the row
        // before. The rows therefore depend on their order.
        std::pair<int, int> range;
    } made[] = {
        {"trackbar vol 100 200 5 300 sysBgmVolume bar.png", {100, 400}, L"sysBgmVolume", {-1, -1}},
        {"trackbar vol 100 200 5 300 level 0 100 bar.png", {100, 400}, L"level", {0, 100}},
        {"trackbar vol 100 200 5 300 level 50 50 bar.png", {100, 400}, L"level", {0, 100}},  // image '50'
        {"trackbar vol 10.5 20 5 30.7 level -1 -1 bar.png", {10, 40}, L"level", {-1, -1}},
        {"trackbar vol 1 2 3 4 level x 100 bar.png", {1, 5}, L"level", {-1, -1}},  // image 'x'
    };
    for (const auto& row : made) {
        SCOPED_TRACE(row.line);
        s.run(row.line);
        auto bar = std::dynamic_pointer_cast<NTrackbar>(s.state().m_registry.getEntityWithName(L"vol"));
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->getBallRange(), row.track);
        EXPECT_TRUE(bar->isHorizontal());
        EXPECT_EQ(bar->getVarName(), row.bound);
        EXPECT_EQ(bar->getTrackRange(), row.range);
        EXPECT_EQ(bar->ball()->getImageFileName(), L"bar.png");  // an image that fails keeps the last
    }
    // All five lines address the same slider: a repeated name changes the existing one instead of
    // adding another.
    EXPECT_EQ(s.state().m_registry.getEntitiesWithNType(ntype::SLIDER).size(), 1u);
    EXPECT_EQ(s.state().m_registry.getEntityLayerWithName(L"vol"), 3);  // moved by the last line
    EXPECT_EQ(countOf(s.log(), "the ball image '50' of slider 'vol' could not be loaded"), 1);
    EXPECT_EQ(countOf(s.log(), "the ball image 'x' of slider 'vol' could not be loaded"), 1);
    // A track must be at least one pixel wide, so both 0 and 0.5 are refused. For the range, -1 is
    // special only as the pair -1 -1; beside another number it is an ordinary bound, so -1 to 0
    // and 100 to -1 are turned down.
    const struct {
        const char* line;
        const char* said;
    } refused[] = {
        {"trackbar vol x 200 5 300 level bar.png",
         "WARNING. (ExecuteTrackbar) 'x' is not a number (x, y, layer and track width are): slider 'vol' is not made"},
        {"trackbar vol 100 200 five 300 level bar.png", "WARNING. (ExecuteTrackbar) 'five' is not a number"},
        {"trackbar vol 100 200 5 0 level bar.png",
         "WARNING. (ExecuteTrackbar) the track of slider 'vol' is 0 pixels wide (at least 1 is needed)"},
        {"trackbar vol 100 200 5 0.5 level bar.png", "the track of slider 'vol' is 0.5 pixels wide"},
        {"trackbar vol 100 200 5 300 level -1 0 bar.png",
         "WARNING. (ExecuteTrackbar) the value range -1 to 0 of slider 'vol' is empty: it is not made"},
        {"trackbar vol 100 200 5 300 level 100 -1 bar.png", "the value range 100 to -1 of slider 'vol' is empty"},
        {"trackbar pic 100 200 5 300 level bar.png", "ERROR. (ExecuteTrackbar) name:'pic' is being used by a non-trackbar"},
    };
    for (const auto& row : refused) {
        s.run(row.line);
        EXPECT_EQ(countOf(s.log(), row.said), 1) << row.line << "\n" << s.log();
    }
    EXPECT_EQ(s.state().m_registry.getEntityWithName(L"pic")->getNType(), ntype::CG);
    // The track is still the 1 to 5 of the last accepted line, so a refused line leaves an
    // existing slider untouched.
    EXPECT_EQ(std::dynamic_pointer_cast<NTrackbar>(s.state().m_registry.getEntityWithName(L"vol"))->getBallRange(),
              (std::pair<int, int>{1, 5}));
}

// ---- createDummyCG ---------------------------------------------------------------------------------------------

namespace {
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void copyFont(const test::GameFolder& game) {
    // copy_file does not create folders and throws when the target exists, so this comes first and
    // the function can run only once for each game folder.
    fs::create_directories(game.path() / "Fonts");
    fs::copy_file(kFont, game.path() / "Fonts/sans.ttf");
}

// Counts the nearly white, nearly opaque pixels of rows from to to - 1, cut off at the image's
// height. The limit of 200 leaves out the blended edges of letters, and the figure itself, whose
// red is only 150.
int whitePixelsInRows(const sf::Image& image, unsigned from, unsigned to) {
    int n = 0;
    for (unsigned y = from; y < to && y < image.getSize().y; ++y)
        for (unsigned x = 0; x < image.getSize().x; ++x) {
            const sf::Color c = image.getPixel(x, y);
            n += c.r > 200 && c.g > 200 && c.b > 200 && c.a > 200;
        }
    return n;
}
}  // namespace

// The parameter is true when the player is started from Dlls/ and false when it is started from
// the game folder.
class DummyCG : public ::testing::TestWithParam<bool> {};

// The placeholder is written into the game's Images/, whether the player runs from the game
// folder or from Dlls/ inside it.
TEST_P(DummyCG, APlaceholderFigureWithItsTexts) {
    const bool fromDlls = GetParam();
    // Not started yet: the font and, for the second case, the change into Dlls/ have to be in
    // place before the window is created.
    System s("// start\n", "", "", false);
    copyFont(s.game);
    if (fromDlls) {
        fs::create_directories(s.game.path() / "Dlls");
        fs::current_path(s.game.path() / "Dlls");
    }
    s.handle = CreateRenderWindow_Simple(nullptr, 0);
    ASSERT_NE(s.handle, 0u);
    s.run("createDummyCG chars/hero sans.ttf 400 800 Hero Lead 'line one' two");
    // Goes back only after the command has run, so the command itself had to find Images/ from
    // inside Dlls/.
    fs::current_path(s.game.path());
    sf::Image image;
    ASSERT_TRUE(image.loadFromFile((s.game.path() / "Images/chars/hero.png").string())) << s.log();
    ASSERT_EQ(image.getSize(), sf::Vector2u(400, 800));
    // The head is half as wide as the image and centred: 200 of 400, in columns 100 to 299. The
    // body below it has the same width and the remaining 800 - 200 = 600 rows. The points checked
    // lie just inside and just outside these edges.
    const sf::Color figure(150, 50, 250, 255);
    EXPECT_EQ(image.getPixel(200, 100), figure);  // the head, radius 100 at (100, 0)
    EXPECT_EQ(image.getPixel(200, 500), figure);  // the body, 200 x 600 at (100, 200)
    EXPECT_EQ(image.getPixel(105, 790), figure);
    EXPECT_EQ(image.getPixel(10, 10).a, 0);      // beside the head: nothing
    EXPECT_EQ(image.getPixel(50, 500).a, 0);     // beside the body
    EXPECT_EQ(image.getPixel(310, 500).a, 0);
    EXPECT_GT(whitePixelsInRows(image, 20, 70), 50);    // the subtitle, size 40 at y 20
    EXPECT_GT(whitePixelsInRows(image, 220, 250), 30);  // the title, size 24 at y 220
    EXPECT_GT(whitePixelsInRows(image, 270, 300), 30);  // the first further line at y 270
    EXPECT_GT(whitePixelsInRows(image, 305, 335), 10);  // the next one 35 below
    // 'line one' is quoted and counts as one text, so there are two further lines and nothing
    // white may follow below them.
    EXPECT_EQ(whitePixelsInRows(image, 340, 800), 0);
    // A path taken from the current directory would have left the picture here.
    EXPECT_FALSE(fs::exists(s.game.path() / "Dlls/Images"));
}

INSTANTIATE_TEST_SUITE_P(System, DummyCG, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The test framework accepts only letters, digits and underscores in
                             // these names, so the two cases are spelled as single words.
                             return std::string(info.param ? "FromInsideDlls" : "FromTheGameFolder");
                         });

TEST(DummyCGRefusals, NamesSizesAndAMissingFont) {
    System s;
    ASSERT_NE(s.handle, 0u);
    copyFont(s.game);
    const struct {
        const char* line;
        const char* said;
    } rows[] = {
        {"createDummyCG ../../evil sans.ttf 400 800 T", "Images/../../evil.png is not made: its name leaves Images/"},
        {"createDummyCG ok ../../../etc/x.ttf 400 800 T", "Images/ok.png is not made: the font's name leaves Fonts/"},
        {"createDummyCG ok sans.ttf 0 800 T", "Images/ok.png is not made: the width '0' and the height '800'"},
        {"createDummyCG ok sans.ttf 400 x T", "the width '400' and the height 'x' must be numbers"},
        {"createDummyCG ok sans.ttf 99999999 800 T", "the width '99999999'"},
        {"createDummyCG ok sans.ttf 400 200 T", "the height 200 leaves no room for a body below a head of 200 pixels"},
    };
    // In the last row the head is 400 / 2 = 200 pixels high, which uses up the whole height of 200
    // and leaves 0 for the body.
    for (const auto& row : rows) {
        s.run(row.line);
        EXPECT_EQ(countOf(s.log(), row.said), 1) << row.line << "\n" << s.log();
    }
    EXPECT_FALSE(fs::exists(s.game.path() / "Images/ok.png"));
    EXPECT_FALSE(fs::exists(s.game.path() / "evil.png"));
    // A missing font: the figure is drawn without its texts.
    s.run("createDummyCG plain nofont.ttf 100 300 Title");
    EXPECT_NE(s.log().find("[ExecuteCreateDummyCG] ERROR. Font failed to load. Fonts/nofont.ttf (script:start.txt"),
              std::string::npos);
    sf::Image image;
    ASSERT_TRUE(image.loadFromFile((s.game.path() / "Images/plain.png").string()));
    EXPECT_EQ(image.getSize(), sf::Vector2u(100, 300));
    // The figure has no white pixels of its own, so a count of 0 means that no text was drawn,
    // while the file was still written in the size asked for.
    EXPECT_EQ(whitePixelsInRows(image, 0, 300), 0);
    // A folder that leads out of Images/ through a link is not written into.
    const fs::path away = s.game.path().parent_path() / ("away-" + std::to_string(getpid()));
    // This folder lies beside the game folder, so it carries the process id to keep it apart from
    // those of other test programs, and it is removed by hand at the end.
    fs::create_directories(away);
    fs::create_symlink(away, s.game.path() / "Images/away");
    s.run("createDummyCG away/x sans.ttf 100 300 T");
    // Checked in the real folder, not through the link, to show that nothing was written outside
    // the game.
    EXPECT_FALSE(fs::exists(away / "x.png"));
    EXPECT_EQ(countOf(s.log(), "Failed to save image Images/away/x.png: its folder lies outside Images/"), 1);
    fs::remove_all(away);
}
