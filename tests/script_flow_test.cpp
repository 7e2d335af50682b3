// Scripts end to end: script lines in a game folder, read and dispatched by the engine, and what
// they leave behind: variables, parser states, the parser stack, global0.xml and debug.txt.
// Input reaches the scripts as synthetic window events.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "CmdHandlers.h"
#include "InputFixture.h"
#include "LineDispatch.h"

using namespace orv;
using namespace std::chrono_literals;

namespace {

// What the frame loop does between frames for the scripts: due deferred work, the end of waits,
// popping ended sub-scripts and reading on.
void settle(int frames = 12) {
    // Each pass runs the deferred work before the parser is asked to read on, so what a deferred
    // function changes is seen in the same pass. Several passes are needed because ending a wait,
    // reading the rest of a sub-script, popping it and reading on in the caller may not all fit in
    // one. Nothing sleeps here, so a timed wait has to be ended with endTimedWait() first.
    for (int i = 0; i < frames; ++i) {
        Services::runDeferredFunctions();
        Services::AutoContScript_ifNeeded();
    }
}

// Lets the timed wait of the current parser end now.
void endTimedWait() {
    // Taken by reference, so the shift reaches the live parser. Moving the start back by the
    // duration plus 1 ms (501 ms for a wait of 500) makes the elapsed time exceed the duration
    // without sleeping. The script itself reads on only in the next settle().
    Parser& p = Services::NParser()->getCurParserRef();
    p.m_syncStart -= std::chrono::milliseconds(p.m_syncDuration + 1);
}

// Names in deque order: the outermost caller comes first and the running script last.
std::vector<std::wstring> stackNames() {
    std::vector<std::wstring> names;
    for (const auto& p : Services::NParser()->m_parserDeque) names.push_back(p->getScriptName());
    return names;
}

}  // namespace

TEST(ScriptFlow, SubScriptsReturnToTheirCaller) {
    struct Case {
        const char* what;
        std::string sub;
        std::vector<std::wstring> stackAfterRead;
        std::wstring afterInCaller;  // "c" once the caller read on
    };
    const Case cases[] = {
        {"no wait: popped at once, the caller reads on in the same pass", "var b = 2\n", {L"start.txt"}, L"3"},
        {"a wait: the caller stops until the sub-script ends", "var b = 2\nwait\nvar d = 4\n",
         {L"start.txt", L"sub.txt"}, L"<none>"},
    };
    for (const Case& c : cases) {
        test::Novel novel("var a = 1\nscript sub.txt\nvar c = 3\n");
        novel.game.write("Scripts/sub.txt", c.sub);
        novel.main().ReadScript(-1);
        EXPECT_EQ(novel.var(L"a"), L"1") << c.what;
        EXPECT_EQ(novel.var(L"b"), L"2") << c.what;
        // Order matters in this comparison: start.txt lies below sub.txt while the sub-script
        // waits.
        EXPECT_EQ(stackNames(), c.stackAfterRead) << c.what;
        EXPECT_EQ(novel.var(L"c"), c.afterInCaller) << c.what;
        // True only for the case with the wait; in the other one sub.txt is already popped and
        // start.txt has read to its end.
        if (stackNames().size() == 2) {
            EXPECT_EQ(novel.current().getParserState(), PARSE_FIN);
            test::send(test::keyPressed(sf::Keyboard::Enter));  // continue the sub-script
            // One settle() has to cover three steps: reading "var d = 4", popping sub.txt, and
            // reading "var c = 3" in start.txt.
            settle();
            EXPECT_EQ(novel.var(L"d"), L"4");
            EXPECT_EQ(stackNames(), std::vector<std::wstring>{L"start.txt"});
            EXPECT_EQ(novel.var(L"c"), L"3") << "the caller read on once the sub-script was popped";
        }
    }
}

TEST(ScriptFlow, ASubScriptThatStartedAWaitingScriptKeepsIt) {
    // a.txt ends on the line that starts b.txt (no line feed: its text is read to the end), and
    // b.txt waits. a.txt must not be popped from under b.txt, nor b.txt in its place.
    test::Novel novel("script a.txt\nvar after = 1\n");
    novel.game.write("Scripts/a.txt", "script b.txt");
    novel.game.write("Scripts/b.txt", "wait\nvar bdone = 1\n");
    novel.main().ReadScript(-1);
    EXPECT_EQ(stackNames(), (std::vector<std::wstring>{L"start.txt", L"a.txt", L"b.txt"}));
    // Still unset, as start.txt may read its second line only once both scripts above it are gone.
    EXPECT_EQ(novel.var(L"after"), L"<none>");
    test::send(test::mouseButton(sf::Mouse::Left));
    // A single click unwinds the whole stack: b.txt reads its last line and ends, a.txt has no
    // text left, and start.txt reads on.
    settle();
    EXPECT_EQ(novel.var(L"bdone"), L"1");
    EXPECT_EQ(novel.var(L"after"), L"1");
    EXPECT_EQ(stackNames(), std::vector<std::wstring>{L"start.txt"});
}

TEST(ScriptFlow, BookmarksGiveSubScriptsTheirVariables) {
    test::Novel novel("script sub.txt scene 'the garden' 'at dawn'\nscript sub.txt scene 'alone'\n");
    novel.game.write("Scripts/sub.txt",
                     "var skipped = 1\nbookmark scene _where _when\nvar place = _where\nvar time += _when\n");
    novel.main().ReadScript(-1);
    // Reading starts at the bookmark, so the line above it is not run in either call.
    EXPECT_EQ(novel.var(L"skipped"), L"<none>");
    // The first call sets place to 'the garden' and the second overwrites it. time is appended to
    // instead: 'at dawn' plus an empty _when stays 'at dawn', while a value left over from the
    // first call would show up as a second 'at dawn'.
    EXPECT_EQ(novel.var(L"place"), L"alone");
    EXPECT_EQ(novel.var(L"time"), L"at dawn") << "the second run gave _when no value: it is empty";
    EXPECT_NE(novel.log().find("\nWARNING. [PushScriptVarNames] user did not provide sufficient variables. _when gets "
                               "no value (script:start.txt, line:2) \n"),
              std::string::npos)
        << novel.log();
}

TEST(ScriptFlow, VariablesConditionsJumpsAndMarkers) {
    test::Novel novel(
        "var x = 3\n"
        "var pic = 'room'\n"
        "if x == 3 var r = 'yes' else var r = 'no'\n"
        "if x != 3 var r2 = 'yes' else var r2 = 'no'\n"
        "var s = 'a b'\n"
        "if s == 'a b' var quoted = 1\n"
        "var file = '{{pic}}.png'\n"
        "var d = 7 | var d /= 0 | var after = 1\n"
        "jump skip\n"
        "var x = 99\n"
        "bookmark skip\n"
        "if x < 5 jump small\n"
        "var big = 1\n"
        "bookmark small\n"
        "var y = x + 1\n"
        "macro \"^greet$\" \"var greeted = 1\"\n"
        "greet\n",
        true, test::kOptionWords);
    novel.main().ReadScript(-1);
    // Traced: the jump passes over "x = 99", so x stays 3; 3 < 5 then jumps over big, and y
    // becomes 4. The division by zero leaves d at 7 and does not stop the rest of its line, so
    // after is set.
    const std::pair<const wchar_t*, const wchar_t*> expected[] = {
        {L"r", L"yes"},       {L"r2", L"no"},      {L"quoted", L"1"}, {L"file", L"room.png"}, {L"d", L"7"},
        {L"after", L"1"},     {L"x", L"3"},        {L"big", L"<none>"}, {L"y", L"4"},         {L"greeted", L"1"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(novel.var(name), value) << NHelper::ws2s(name);
    const std::string log = novel.log();
    EXPECT_NE(log.find("(division by zero)"), std::string::npos);
    EXPECT_NE(log.find("[ExecuteJump] searched bookmark: 'skip' found at line: 11 \n"), std::string::npos);
}

TEST(ScriptFlow, GlobalVariablesCountAcrossGames) {
    test::Novel novel("var *games += 1\n");
    novel.main().ReadScript(-1);
    // The next game: a new engine state reads global0.xml, and the script counts on.
    Services::pNParser = std::make_unique<NParser>(L"start.txt", L"var *games += 1\n");
    // With the old states dropped, the count can't come from memory. The check for 1 before the
    // script is read shows that it was loaded from the file.
    Services::m_NovelStates.clear();
    Services::InitNovelState(true);
    novel.state().m_debugOutput = true;
    EXPECT_EQ(novel.var(L"*games"), L"1");
    novel.main().ReadScript(-1);
    EXPECT_EQ(novel.var(L"*games"), L"2");
    EXPECT_NE(novel.game.read("SaveData/global0.xml").find("var_name=\"*games\" var_val=\"2\""), std::string::npos);
}

TEST(ScriptFlow, InputContinuesTheScript) {
    struct Case {
        const char* what;
        std::vector<sf::Event> events;
        std::wstring n;  // the counter afterwards: one step per continue
    };
    const Case cases[] = {
        {"a left click", {test::mouseButton(sf::Mouse::Left)}, L"1"},
        {"one wheel notch, reported twice", test::wheelNotch(-1), L"1"},
        {"Enter", {test::keyPressed(sf::Keyboard::Enter)}, L"1"},
        {"the wheel turned up", test::wheelNotch(1), L"0"},
        {"a right click", {test::mouseButton(sf::Mouse::Right)}, L"0"},
        {"a bound key", {test::keyPressed(sf::Keyboard::N)}, L"1"},
    };
    for (const Case& c : cases) {
        // Each continue adds 1 and stops at the next wait. The second step is there to expose an
        // input that counts twice: n would be 2 instead of 1.
        test::Novel novel("var n = 0\nkeyTrigger n continueRead\nwait\nvar n += 1\nwait\nvar n += 1\nwait\n");
        novel.main().ReadScript(-1);
        // The script must be stopped at its first wait before the events arrive, or n would say
        // nothing about them.
        ASSERT_EQ(novel.main().getParserState(), PARSE_FIN);
        test::send(c.events);
        settle();
        EXPECT_EQ(novel.var(L"n"), c.n) << c.what;
    }
}

TEST(ScriptFlow, TextInputWaitsForEnter) {
    test::Novel novel("keyTrigger enter var enterTrigger = 1\nwait textInput\nvar done = 1\n");
    novel.main().ReadScript(-1);
    ASSERT_EQ(novel.main().getParserState(), WAIT_TEXTINPUT);
    // Neither the Enter key press nor an ordinary character ends the text input; the entered
    // character 13 (carriage return) does. The key press must not run the command bound to Enter
    // either, which the last check covers.
    test::send(test::keyPressed(sf::Keyboard::Enter));
    test::send(test::textEntered(L'a'));
    settle();
    EXPECT_EQ(novel.var(L"done"), L"<none>");
    test::send(test::textEntered(13));
    settle();
    EXPECT_EQ(novel.var(L"done"), L"1");
    EXPECT_EQ(novel.var(L"enterTrigger"), L"<none>");
}

TEST(ScriptFlow, TheDemoScene) {
    test::Novel novel("script variables.txt scene\nvar back = 1\n", true, test::kOptionWords);
    // The demo's scene with the demo's own command words.
    for (const char* file : {"Scripts/variables.txt", "Config/commands.xml"}) {
        std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/demo/game/" + file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // A file that can't be opened also gives an empty text, so the test stops here and names
        // it.
        ASSERT_FALSE(text.str().empty()) << file;
        novel.game.write(file, text.str());
    }
    // Built after the copying, since the demo's commands.xml is in the game folder only from then
    // on.
    Services::pNCommands = std::make_unique<NovelCommands>();
    std::vector<std::wstring> shown;
    // Text lines are shown by the text-line commands and, in scenario mode, the text-line handler.
    auto record = [&](LineDispatch::CommandCall& call) {
        shown.push_back(call.line);
        return 0;
    };
    // All three append to the same vector through the captured reference. They are declared after
    // shown and so are destroyed before it.
    LineDispatch::ScopedStandIn newLine(L"\"", record), continued(L"-\"", record), text(LineDispatch::TEXT_LINE, record);
    auto shows = [&](const std::wstring& part) {
        return std::any_of(shown.begin(), shown.end(), [&](const std::wstring& l) { return l.find(part) != l.npos; });
    };

    for (const bool pressH : {false, true}) {  // two games: the second one asks for the hint
        // Otherwise lines from the first game could satisfy the checks of the second.
        shown.clear();
        novel.main().ReadScript(-1);
        EXPECT_TRUE(shows(pressH ? L"game number 2 on this computer" : L"game number 1 on this computer"));
        for (int wait = 0; wait < 3; ++wait) {
            // endTimedWait() makes sense only while the current parser is in a timed wait, so any
            // other state ends the test.
            ASSERT_EQ(novel.current().getParserState(), SYNC_EXEC) << "wait " << wait;
            if (wait == 1 && pressH) {
                // Sent during the second of the three waits, and its deferred work is run before
                // that wait is ended, so the scene finds the key's effect when it reads on.
                test::send(test::keyPressed(sf::Keyboard::H));
                test::runDeferred();
            }
            endTimedWait();
            settle();
        }
        EXPECT_TRUE(shows(pressH ? L"Welcome back." : L"Nice to meet you."));
        EXPECT_TRUE(shows(pressH ? L"The hint: a name in double braces shows the variable's value, as in visit 2."
                                 : L"No hint, then."));
        EXPECT_EQ(novel.var(L"back"), L"1");
        EXPECT_EQ(stackNames(), std::vector<std::wstring>{L"start.txt"});
        EXPECT_EQ(novel.state().m_keyTriggers.count(sf::Keyboard::H), 0u) << "the scene unbinds its key";
        // The next game starts the scene again from the top.
        novel.main().setScriptText(L"start.txt", L"script variables.txt scene\nvar back = 1\n", true);
    }
    // Both games share one engine state, so this variable counts on without the * that marks the
    // one kept in global0.xml.
    EXPECT_EQ(novel.var(L"visits"), L"2");
    EXPECT_NE(novel.game.read("SaveData/global0.xml").find("var_name=\"*timesPlayed\" var_val=\"2\""),
              std::string::npos);
}
