// Flow commands: continueRead, every form of wait, script (text, Lua, bookmarks, the parser
// stack's limit), lua, jump, key triggers, macros and parserState.
#include <gtest/gtest.h>

#include "CmdHandlers.h"
#include "InputFixture.h"
#include "MovieFixtures.h"
#include "entities/NMovie.h"

using namespace orv;

namespace {

TokenList words(const std::wstring& line) { return NHelper::tokenize(line); }

// A voice whose playback the test watches.
class FakeVoice : public NSprite {
public:
    explicit FakeVoice(const std::wstring& name) : NSprite(ntype::VOICE, name, 1) {}
    // Counts the call and leaves the base class out, so no real sound is needed.
    void stopPlayback() override { ++stops; }
    int stops = 0;
};

const std::string kScript = "first\nbookmark here\nafter\nbookmark vars _a _b\nlast\n";

}  // namespace

// ---- wait ------------------------------------------------------------------------------------------

TEST(Wait, EveryFormWithAndWithoutTheOptionWords) {
    // Set up in the loop below: Edit turns game mode off, Loading sets render mode 3 and Skip sets
    // text read method 2.
    enum Mode { Play, Edit, Loading, Skip };
    struct Case {
        // Whether the novel is started with the option words. Without them btnSel, movie and hold
        // are treated like an unknown word and end the script, while textInput and plain numbers
        // still work.
        bool optionWords;
        const wchar_t* line;
        bool movie;
        Mode mode;
        ParserState expected;  // PARSE_CONT: unchanged
        long long syncMs = 0;
    };
    // In play a missing word, an unknown word or one word too many ends the script with PARSE_FIN.
    // While editing or loading even a bare wait passes without effect. A time is cut to whole
    // milliseconds: 12.9 waits 12, while 0.5 becomes 0 and, like 0 and -3, does not wait. Skipping
    // drops a timed wait.
    const Case cases[] = {
        {true, L"wait btnSel", false, Play, WAIT_BTNSEL},
        {true, L"wait msgSel", false, Play, WAIT_MSGBOXSEL},
        {true, L"wait movie", true, Play, WAIT_MOVIEFIN},
        {true, L"wait movie skippable", true, Play, WAIT_MOVIEFIN_USERCANEND},
        {true, L"wait movie hold", true, Play, WAIT_MOVIEFIN},
        {true, L"wait movie", false, Play, PARSE_CONT},
        {true, L"wait movie skippable", false, Play, PARSE_CONT},
        {true, L"wait textInput", false, Play, WAIT_TEXTINPUT},
        {true, L"wait 500", false, Play, SYNC_EXEC, 500},
        {true, L"wait 12.9", false, Play, SYNC_EXEC, 12},
        {true, L"wait 0", false, Play, PARSE_CONT},
        {true, L"wait -3", false, Play, PARSE_CONT},
        {true, L"wait 0.5", false, Play, PARSE_CONT},
        {true, L"wait 500", false, Skip, PARSE_CONT},
        {true, L"wait hold", false, Play, WAIT_NODIRECTPASS},
        {true, L"wait", false, Play, PARSE_FIN},
        {true, L"wait later", false, Play, PARSE_FIN},
        {true, L"wait btnSel now", false, Play, PARSE_FIN},
        {true, L"wait movie skippable now", true, Play, PARSE_FIN},
        {true, L"wait btnSel", false, Edit, PARSE_CONT},
        {true, L"wait", false, Edit, PARSE_CONT},
        {true, L"wait", false, Loading, PARSE_CONT},
        {false, L"wait btnSel", false, Play, PARSE_FIN},
        {false, L"wait movie", true, Play, PARSE_FIN},
        {false, L"wait hold", false, Play, PARSE_FIN},
        {false, L"wait textInput", false, Play, WAIT_TEXTINPUT},
        {false, L"wait 250", false, Play, SYNC_EXEC, 250},
    };
    // The option words are given when the novel is made, so each setting needs a novel of its own,
    // with the movie file written into its game folder.
    for (bool optionWords : {true, false}) {
        test::Novel novel("// start\n", true, optionWords ? test::kOptionWords : "");
        ASSERT_TRUE(test::writeColourMovie(novel.game.path() / "Movies/colours.avi", false));
        NovelState& s = novel.state();
        for (const Case& c : cases) {
            if (c.optionWords != optionWords) continue;
            // A movie left over from an earlier case would make "wait movie" wait where the table
            // expects no movie. The layers and the line index are both emptied, then touch()
            // announces the change.
            s.m_registry.entityLayers.clear();
            s.m_registry.entityLines.clear();
            s.m_registry.touch();
            // A movie in its first pass (one that has ended does not make the wait wait).
            std::shared_ptr<NMovie> mv;
            if (c.movie) {
                // The case before may have left the novel in edit mode; the movie is loaded in
                // play mode, and the mode under test is set afterwards.
                s.m_gameMode = true;
                mv = std::make_shared<NMovie>(L"mv", 1);
                ASSERT_TRUE(mv->loadMovieFromFile(L"colours.avi", 0, 0, 0, 0, false));
                test::registerEntity(mv, 1);
            }
            s.m_gameMode = c.mode != Edit;
            s.m_renderMode = c.mode == Loading ? 3 : 0;
            s.m_textReadMethod = c.mode == Skip ? 2 : 0;
            s.m_tweenAnimationDisplay = false;
            // Starting from PARSE_CONT is what lets the table use that value for "the wait changed
            // nothing".
            novel.main().setParserState(PARSE_CONT);
            // The return value is -1 in every case, whether the command waits, passes or ends the
            // script, so the parser state is what tells them apart.
            EXPECT_EQ(ExecuteWait(words(c.line)), -1) << c.line;
            EXPECT_EQ(novel.main().getParserState(), c.expected) << c.line << " words:" << optionWords << " mode:" << c.mode;
            // The duration is compared for timed waits alone; the other forms have no syncMs in
            // the table.
            if (c.expected == SYNC_EXEC) {
                EXPECT_EQ(novel.main().m_syncDuration, c.syncMs) << c.line;
            }
        }
    }
}

TEST(Wait, TheWaitsThatWaitForSomethingSaySo) {
    test::Novel novel("// start\n", true, test::kOptionWords);
    // The three waits run one after the other on the same parser, and each still has to log its
    // own word.
    for (const wchar_t* line : {L"wait btnSel", L"wait textInput", L"wait hold"}) ExecuteWait(words(line));
    const std::string log = novel.log();
    for (const char* word : {"btnSel", "textInput", "hold"})
        EXPECT_NE(log.find(std::string("[ExecuteWait] WAIT for: ") + word + " \n"), std::string::npos) << word;
}

// ---- continueRead ---------------------------------------------------------------------------------------

TEST(ContinueRead, WhenAClickContinuesTheScript) {
    // Flowing and JustStarted differ in elapsed time alone, 350 ms against 150 ms. The limit below
    // which a click is swallowed lies between the two.
    enum Area { NoArea, Flowing, JustStarted, Transparent, Shown };
    struct Case {
        const char* what;
        bool play;
        Area area;
        bool backlogOpen;
        // 1 also covers clicks that read nothing, such as the one that only shows the whole text.
        // 0 is returned while editing and for a transparent area without the open backlog.
        int result;
        bool reads;      // a read of the current parser was queued
        bool stillFlows;  // for the flowing areas
    };
    const Case cases[] = {
        {"editing", false, Shown, false, 0, false, false},
        {"no text area", true, NoArea, false, 1, true, false},
        {"a shown text area", true, Shown, false, 1, true, false},
        {"text flowing for a while: shown whole first", true, Flowing, false, 1, false, false},
        {"text just started flowing: the click is swallowed", true, JustStarted, false, 1, false, true},
        {"a transparent text area", true, Transparent, false, 0, false, false},
        {"a transparent text area behind the open backlog", true, Transparent, true, 1, true, false},
    };
    test::Novel novel;
    NovelState& s = novel.state();
    // The name stays set in the case without an area, so that the lookup by name fails there and
    // logs its warning.
    s.curUseTextareaName.set(L"msg", false);
    for (const Case& c : cases) {
        s.m_registry.entityLayers.clear();
        s.m_registry.touch();
        s.m_gameMode = c.play;
        s.m_backlogShown.set(c.backlogOpen, false);
        std::shared_ptr<test::FakeTextArea> area;
        if (c.area != NoArea) {
            area = test::registerEntity(std::make_shared<test::FakeTextArea>(L"msg"), 10);
            area->flowing = area->timerRunning = c.area == Flowing || c.area == JustStarted;
            // The 350 ms turn up again in the log line checked after the loop.
            area->elapsedMs = c.area == Flowing ? 350.f : 150.f;
            if (c.area == Transparent) area->colour.a = 0;
        }
        // Reads queued by earlier cases are thrown away, so the size below is 1 or 0 for this call
        // alone.
        Services::m_deferredFunctions.clear();
        EXPECT_EQ(ExecuteContinueGame({L"continueRead"}), c.result) << c.what;
        EXPECT_EQ(Services::m_deferredFunctions.size(), c.reads ? 1u : 0u) << c.what;
        // stillFlows has no meaning for the other areas, where the table just fills in false.
        if (area && (c.area == Flowing || c.area == JustStarted)) {
            EXPECT_EQ(area->flowing, c.stillFlows) << c.what;
        }
    }
    // The last case leaves a read queued; it is dropped here instead of being run.
    Services::m_deferredFunctions.clear();
    const std::string log = novel.log();
    EXPECT_NE(log.find("TEXT CUR FLOWING: TRIGGER DISPLAY ENTIRE TEXT. passedTime:350.000000ms \n"), std::string::npos);
    EXPECT_NE(log.find("(ExecuteContinueGame) main-textbox:'msg' currently transparent. preventing continue  \n"),
              std::string::npos);
    EXPECT_NE(log.find("\nWARNING. (ExecuteContinueGame) entity:'msg' does not exist or not a textarea  \n"),
              std::string::npos);
}

TEST(ContinueRead, ReadsOnEndsAMovieWaitAndStopsVoices) {
    test::Novel novel("line one\nline two\n");
    NovelState& s = novel.state();
    auto voice = test::registerEntity(std::make_shared<FakeVoice>(L"v"), 1);
    // This movie wait is one the user may end, so the click itself sets the parser back to
    // PARSE_CONT, before the queued read has run.
    novel.main().setParserState(WAIT_MOVIEFIN_USERCANEND);
    EXPECT_EQ(ExecuteContinueGame({L"continueRead"}), 1);
    EXPECT_EQ(novel.main().getParserState(), PARSE_CONT);
    EXPECT_EQ(voice->stops, 1);
    // The command only queues the read; the line number moves when the deferred functions run.
    test::runDeferred();
    EXPECT_GT(novel.main().m_readLineNo, 0) << "the queued read went through the script";

    s.sysVoicePlayType = 1;  // voices play on past a click
    // The count stays at 1 from the first click, so this second one has left the voice alone.
    ExecuteContinueGame({L"continueRead"});
    EXPECT_EQ(voice->stops, 1);
    // Drops the read queued by the call above, so that the sub-script's read is the one left to
    // run below.
    Services::m_deferredFunctions.clear();

    // A read queued for a sub-script that is gone by then reads nothing.
    auto sub = std::make_shared<Parser>(L"sub.txt", L"x\ny\n", scripttype::PUSHED);
    // The pushed parser becomes the current one, so the next read is queued for it and not for the
    // main script.
    novel.stack().pushParser(sub);
    ExecuteContinueGame({L"continueRead"});
    novel.stack().popParser();
    test::runDeferred();
    EXPECT_EQ(sub->m_readLineNo, 0);
    EXPECT_NE(novel.log().find("ExecuteContinueGame::TRIGGER READSCRIPT:-1 \n"), std::string::npos);
}

// ---- script and lua -------------------------------------------------------------------------------------

TEST(Script, SubScriptsBookmarksAndTheStackLimit) {
    test::Novel novel;
    novel.game.write("Scripts/sub.txt", kScript);
    struct Case {
        const wchar_t* line;
        const char* logLine;
    };
    const Case cases[] = {
        {L"script sub.txt", "[ExecuteScript] LOADING NEW SCRIPT:sub.txt \n"},
        {L"script sub.txt here", "[GotoBookmark] jumping from line:0 to found bookmark:here (line:2)"},
        {L"script sub.txt nowhere", "\nERROR: (ExecuteScript) TRIED TO JUMP TO INVALID BOOKMARK nowhere \n"},
        {L"script none.txt", "ERROR [Parser::ExecuteScript] FAILED! dest-script:none.txt \n"},
    };
    for (const Case& c : cases) {
        ExecuteScript(words(c.line), scripttype::PUSHED);
        // In all four cases the main parser is alone again: a sub-script that was read through has
        // been popped, and for the missing file none remains on the stack.
        EXPECT_EQ(novel.stack().getParserCount(), 1) << c.line << ": a script that ends at once is popped";
        EXPECT_EQ(&novel.current(), &novel.main()) << c.line;
        EXPECT_NE(novel.log().find(c.logLine), std::string::npos) << c.line;
    }
    // The sub-script was read to its end (the parser's last line is logged as it goes).
    EXPECT_NE(novel.log().find("script:'sub.txt'(idx:1) read until line:6"), std::string::npos) << novel.log();

    // A stack that is full starts nothing more.
    while (novel.stack().getParserCount() < MAX_PARSER_DEPTH)
        novel.stack().pushParser(std::make_shared<Parser>(L"deep.txt", L"x\n", scripttype::PUSHED));
    // The loop above has filled the stack to MAX_PARSER_DEPTH. The command must neither push a
    // parser nor replace the one on top, so "deep.txt" stays current and the log says why.
    ExecuteScript(words(L"script sub.txt"), scripttype::PUSHED);
    EXPECT_EQ(novel.stack().getParserCount(), MAX_PARSER_DEPTH);
    EXPECT_EQ(novel.current().getScriptName(), L"deep.txt");
    EXPECT_NE(novel.log().find("parser stack full"), std::string::npos);
}

TEST(Script, LuaFormsGoToTheLuaBridge) {
    test::Novel novel;
    // The count is kept in a Lua global, so it shows that one Lua state lives on between commands:
    // the first run gives 1 and the run from a lua line gives 2.
    novel.game.write("Scripts/tool.lua", "runs = (runs or 0) + 1 orvSetVar('runs', runs)\n");
    struct Case {
        const wchar_t* what;
        TokenList tokens;
        // The line as written is passed beside the tokens, because splitting it into words loses
        // the spacing. The two spaces in 'x  y' survive only if the Lua code is taken from here.
        std::wstring line;
        bool lua;  // lua command (else script command)
        const wchar_t* var;  // set by the Lua code
        // For the missing file this is the value left by the first case, which shows that nothing
        // ran in between.
        const wchar_t* value;
        const char* logLine = nullptr;
    };
    // In order: the first Lua file opens the engine's functions for the lines after it.
    const Case cases[] = {
        {L"a Lua file", {L"script", L"tool.lua"}, L"", false, L"runs", L"1"},
        {L"inline code on a script line", {L"script", L"orvSetVar('inline',1)"}, L"", false, L"inline", L"1"},
        {L"a missing Lua file", {L"script", L"gone.lua"}, L"", false, L"runs", L"1",
         "ERROR [NScriptExtern::LoadFile] FAILED! dest-script:gone.lua \n"},
        {L"the rest of the line as written", {L"lua", L"orvSetVar('spaced',", L"\"'x", L"y'\")"},
         L"lua orvSetVar('spaced', \"'x  y'\")", true, L"spaced", L"x  y"},
        {L"after a sync prefix", {L"lua", L"orvSetVar('u',1)"}, L".lua  orvSetVar('u',1)", true, L"u", L"1"},
        {L"a Lua file on a lua line", {L"lua", L"tool.lua"}, L"lua tool.lua", true, L"runs", L"2"},
    };
    for (const Case& c : cases) {
        if (c.lua)
            ExecuteLuaCommand(c.tokens, c.line);
        else
            ExecuteScript(c.tokens, scripttype::PUSHED);
        EXPECT_EQ(novel.var(c.var), c.value) << NHelper::ws2s(c.what);
        if (c.logLine) {
            EXPECT_NE(novel.log().find(c.logLine), std::string::npos) << NHelper::ws2s(c.what);
        }
    }
    // Searched once for all the cases, with the whole log as the failure text, so that an error
    // raised in Lua can be read there.
    EXPECT_EQ(novel.log().find("caused an error"), std::string::npos) << novel.log();
    ExecuteLuaCommand({L"lua", L"notes.txt"}, L"lua notes.txt");  // a text script is not Lua
    // The name is not logged even as a failure, and the parser count below shows that no
    // sub-script was started either.
    EXPECT_EQ(novel.log().find("notes.txt"), std::string::npos);
    EXPECT_EQ(novel.stack().getParserCount(), 1);
}

// ---- jump ---------------------------------------------------------------------------------------------------

TEST(Jump, BookmarksOtherScriptsAndTheMainScript) {
    enum From { Main, Sub };
    struct Case {
        const wchar_t* line;
        From from;
        // The bookmark's line for a jump within the same script; 0 for a jump to another script
        // and for one that fails.
        int result;
        std::wstring mainScript;  // afterwards
        int mainLine;
        ParserState subState;  // when jumping from a sub-script
        std::wstring subScript;
        const char* logLine;
    };
    const Case cases[] = {
        {L"jump here", Main, 2, L"start.txt", 2, PARSE_FIN, L"", "[ExecuteJump] searched bookmark: 'here' found at line: 2 \n"},
        {L"jump nowhere", Main, 0, L"start.txt", 7, PARSE_FIN, L"",
         "[ExecuteJump] searched bookmark: 'nowhere' does not exist. restored script. \n"},
        {L"jump other.txt", Main, 0, L"other.txt", 0, PARSE_FIN, L"", "[GoToScript] script jump complete. current_script:other.txt \n"},
        {L"jump other.txt mark", Main, 0, L"other.txt", 3, PARSE_FIN, L"",
         "[GoToScript] script jump complete. current_script:other.txt, bookmark:mark \n"},
        {L"jump gone.txt", Main, 0, L"start.txt", 7, PARSE_FIN, L"",
         "ERROR [Parser::GoToScript] FAILED! dest-script:gone.txt, dest-bookmark: (COULD NOT READ TXT FILE) \n"},
        {L"jump other.txt", Sub, 0, L"start.txt", 7, PARSE_CONT, L"other.txt", "current_script:other.txt \n"},
        {L"jump *other.txt mark", Sub, 0, L"other.txt", 3, PARSE_POP, L"sub.txt", "current_script:other.txt, bookmark:mark \n"},
    };
    test::Novel novel(kScript);
    novel.game.write("Scripts/other.txt", "one\ntwo\nbookmark mark\nthree\n");
    for (const Case& c : cases) {
        // An earlier case may have replaced the main script's text, so it is put back before each
        // one.
        novel.main().setScriptText(L"start.txt", NHelper::s2ws(kScript), false);
        novel.main().m_readLineNo = 7;
        novel.main().setParserState(PARSE_FIN);
        std::shared_ptr<Parser> sub;
        if (c.from == Sub) {
            sub = std::make_shared<Parser>(L"sub.txt", L"a\n", scripttype::PUSHED);
            novel.stack().pushParser(sub);
            // Set after the push, so that PARSE_CONT afterwards means the jump left the state
            // alone and PARSE_POP means the jump set it.
            sub->setParserState(PARSE_CONT);
        }
        EXPECT_EQ(ExecuteJump(words(c.line)), c.result) << c.line;
        EXPECT_EQ(novel.main().getScriptName(), c.mainScript) << c.line;
        EXPECT_EQ(novel.main().m_readLineNo, c.mainLine) << c.line;
        if (sub) {
            EXPECT_EQ(sub->getParserState(), c.subState) << c.line;
            EXPECT_EQ(sub->getScriptName(), c.subScript) << c.line;
            // Takes the sub-script off again, so the next case starts with the main parser as the
            // current one.
            novel.stack().popToMainParser();
        }
        EXPECT_NE(novel.log().find(c.logLine), std::string::npos) << c.line;
    }
}

TEST(Jump, RefusedInTheEditedMainScriptAndWhileLoading) {
    test::Novel novel(kScript, /*play=*/false);
    // The bookmark does exist in this script, so the 0 comes from edit mode and not from a failed
    // search.
    EXPECT_EQ(ExecuteJump(words(L"jump here")), 0);
    EXPECT_NE(novel.log().find("[ExecuteJump] (gameplaymode: false) PROHIBIT SCRIPT JUMP IN MAIN SCRIPT \n"),
              std::string::npos);
    // A sub-script may jump while the editor edits.
    auto sub = std::make_shared<Parser>(L"sub.txt", NHelper::s2ws(kScript), scripttype::PUSHED);
    novel.stack().pushParser(sub);
    EXPECT_EQ(ExecuteJump(words(L"jump here")), 2);
    // Loading a saved game: no jump at all.
    novel.state().m_renderMode = 3;
    EXPECT_EQ(ExecuteJump(words(L"jump vars")), 0);
    EXPECT_EQ(sub->m_readLineNo, 2);
}

TEST(Jump, ALoopWithoutAWaitGoesOnAtTheNextFrameInPlay) {
    // Each round adds one to n, so n counts the rounds, and with them the jumps back.
    test::Novel novel("var n = 0\nbookmark top\nvar n += 1\njump top\n");
    Parser& main = novel.main();
    main.ReadScript(-1);  // returns: the loop does not hold the frame for ever
    // The read stops at the jump back that reaches the limit of 10000, before the next round adds
    // to n.
    EXPECT_EQ(novel.var(L"n"), std::to_wstring(Parser::MAX_BACKWARD_MOVES_PER_READ));
    // The script is not ended: the state must stay PARSE_CONT for the next frame to read on.
    EXPECT_EQ(main.getParserState(), PARSE_CONT);
    EXPECT_NE(novel.log().find("WARNING. [Parser::ReadScript] script 'start.txt' went back 10000 times in one read "
                               "without waiting (line 4): reading goes on at the next frame \n"),
              std::string::npos);
    main.AutoContScript_ifNeeded();  // the next frame
    // n goes from 10000 to 20000, so reading went on inside the loop and not from the first line,
    // which would have set n to 0 again.
    EXPECT_EQ(novel.var(L"n"), std::to_wstring(2 * Parser::MAX_BACKWARD_MOVES_PER_READ));
    // The warning goes to the log alone; no message box interrupts the play.
    EXPECT_TRUE(test::shownBoxes().empty());
}

TEST(Jump, ALoopThatEndsRunsToItsEndInOneRead) {
    // The script jumps back while n is 1 to 499 and falls through at 500. Those 499 jumps are far
    // below the limit, so the loop finishes in one read.
    test::Novel novel("var n = 0\nbookmark top\nvar n += 1\nif n < 500 jump top\nvar done = 'yes'\n");
    novel.main().ReadScript(-1);
    EXPECT_EQ(novel.var(L"n"), L"500");
    EXPECT_EQ(novel.var(L"done"), L"yes");
    EXPECT_EQ(novel.main().getParserState(), PARSE_FIN);
    EXPECT_EQ(novel.log().find("went back"), std::string::npos);
}

TEST(Jump, ASubScriptThatLoopsWhileEditingIsEnded) {
    // Waits do nothing while the editor shows the script, so a looping sub-script would spin.
    test::Novel novel("script loop.txt\nwait\n", /*play=*/false);
    novel.game.write("Scripts/loop.txt", "bookmark top\nwait 500\njump top\n");
    // Unlike in play, the loop is not put off to the next frame: at the limit the sub-script is
    // ended and popped, and the main script reads on within this same call.
    novel.main().ReadScript(-1);
    EXPECT_EQ(novel.stack().getParserCount(), 1);
    EXPECT_EQ(novel.main().m_readLineNo, 3);  // the main script was read on to its end
    EXPECT_NE(novel.log().find("ERROR. [Parser::ReadScript] script 'loop.txt' went back 10000 times in one read "
                               "(line 3): it loops without end while editing and is ended \n"),
              std::string::npos);
}

// ---- key triggers, macros, parser state ----------------------------------------------------------------------

TEST(KeyTrigger, SetReplaceRemoveAndReset) {
    test::Novel novel;
    NovelState& s = novel.state();
    // Triggers are stored under key codes, so the codes are looked up by the names that the
    // command uses.
    const int a = s.m_keyNames.at(L"a");
    const int rclick = s.m_mouseNames.at(L"r.click");
    struct Case {
        const wchar_t* line;
        int mainLine;
        // The counts include the triggers a novel starts with: one key and two mouse triggers.
        // Binding "a" makes two keys, and binding the right click makes three mouse triggers.
        size_t keys, mice;  // bound triggers afterwards
        std::wstring onA;   // the command line on "a" ("" none)
        std::wstring onRightClick;
    };
    // The cases build on each other. Binding "a" a second time replaces its command and keeps the
    // count, and a key without a command removes the trigger. "alt" and the capital "A" are not
    // accepted as key names and change nothing.
    const Case cases[] = {
        {L"keyTrigger a jump menu", 4, 2, 2, L"jump menu", L""},
        {L"keyTrigger a var x = 1", 5, 2, 2, L"var x = 1", L""},
        {L"keyTrigger r.click textClear", 6, 2, 3, L"var x = 1", L"textClear"},
        {L"keyTrigger a", 7, 1, 3, L"", L"textClear"},
        {L"keyTrigger alt jump menu", 8, 1, 3, L"", L"textClear"},
        {L"keyTrigger A jump menu", 8, 1, 3, L"", L"textClear"},
    };
    for (const Case& c : cases) {
        novel.main().m_readLineNo = c.mainLine;
        ExecuteKeyTrigger(words(c.line));
        EXPECT_EQ(s.m_keyTriggers.size(), c.keys) << c.line;
        EXPECT_EQ(s.m_mouseTriggers.size(), c.mice) << c.line;
        // count() is asked first because at() throws for a key that has no trigger.
        EXPECT_EQ(s.m_keyTriggers.count(a) ? s.m_keyTriggers.at(a).trigger_function : L"", c.onA) << c.line;
        EXPECT_EQ(s.m_mouseTriggers.count(rclick) ? s.m_mouseTriggers.at(rclick).trigger_function : L"",
                  c.onRightClick)
            << c.line;
    }
    EXPECT_EQ(s.m_mouseTriggers.at(rclick).triggerLine, 6);
    const std::string log = novel.log();
    EXPECT_NE(log.find("[ExecuteKeyTrigger] TRIGGER SAVED. key:a trigger_func:jump menu \n"), std::string::npos);
    EXPECT_NE(log.find("\nERROR: (ExecuteKeyTrigger) INVALID TRIGGER KEY:alt \n"), std::string::npos);

    s.m_gameMode = false;  // the editor keeps its triggers
    ExecuteKeyTriggerReset({L"keyTriggerReset"});
    EXPECT_EQ(s.m_mouseTriggers.size(), 3u);
    s.m_gameMode = true;
    ExecuteKeyTriggerReset({L"keyTriggerReset"});
    EXPECT_TRUE(s.m_keyTriggers.empty());
    EXPECT_TRUE(s.m_mouseTriggers.empty()) << "the defaults go too";
}

TEST(Macro, RulesLoseTheirQuotesAndKeepTheirPlace) {
    test::Novel novel;
    struct Case {
        TokenList tokens;
        std::vector<std::pair<std::wstring, std::wstring>> rules;
    };
    // The rules add up from case to case. Giving "@name" again changes its value in its old place,
    // and words after the third are ignored. A quote is taken off either end even without a
    // partner: "Bob with one opening quote becomes Bob, and a lone quote leaves an empty name.
    const Case cases[] = {
        {{L"macro", L"\"@name\"", L"'Alice'"}, {{L"@name", L"Alice"}}},
        {{L"macro", L"blankline", L"wait", L"ignored"}, {{L"@name", L"Alice"}, {L"blankline", L"wait"}}},
        {{L"macro", L"@name", L"\"Bob"}, {{L"@name", L"Bob"}, {L"blankline", L"wait"}}},
        {{L"macro", L"\"", L"x'"}, {{L"@name", L"Bob"}, {L"blankline", L"wait"}, {L"", L"x"}}},
    };
    for (const Case& c : cases) {
        ExecuteMacro(c.tokens);
        // The rules are compared as an ordered list, so a rule that was removed and added again at
        // the end would fail here.
        EXPECT_EQ(novel.state().m_macros.get().rules(), c.rules) << NHelper::ws2s(NHelper::joinTokens(c.tokens));
    }
}

TEST(ParserState, OnlyMainScenarioSwitchesTheMainScriptToText) {
    test::Novel novel;
    auto sub = std::make_shared<Parser>(L"sub.txt", L"x\n", scripttype::PUSHED);
    // The sub-script is now the current parser, yet the command has to act on the main one.
    novel.stack().pushParser(sub);
    // Neither line may turn the flag on: the first does not name the main script, the second asks
    // for text.
    for (const wchar_t* line : {L"parserState sub scenario", L"parserState main text"}) {
        ExecuteParserState(words(line));
        EXPECT_FALSE(novel.main().m_scenario.get()) << line;
    }
    ExecuteParserState(words(L"parserState main scenario"));
    EXPECT_TRUE(novel.main().m_scenario.get());
    // The main script's switch must not spill over to the sub-script that is running.
    EXPECT_FALSE(sub->m_scenario.get());
}
