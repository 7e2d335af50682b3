// The script reader's paths between reads: which states a new read pass releases, a bookmark
// behind a tilde, the read record across a script jump and at the first line, the end of a
// script at a prefixed word, the remark cut after a doubled tilde, a script jump's bookmark, the
// line a pushed script names in the log, and the editor's fresh start on another script.
#include <gtest/gtest.h>

#include "CmdHandlers.h"
#include "ScriptFixture.h"

using namespace orv;
using test::DispatchRecorder;
using test::ScriptNovel;

namespace {

// The flow commands themselves, the rest recorded.
void realFlowCommands(DispatchRecorder& recorder) {
    recorder.on(L"jump", [](LineDispatch::CommandCall& c) { return ExecuteJump(c.tokens); });
    recorder.on(L"script", [](LineDispatch::CommandCall& c) { return ExecuteScript(c.tokens, scripttype::PUSHED); });
}

const char* stateName(ParserState s) {
    static const char* const names[] = {"PARSE_STOP",     "PARSE_CONT",    "PARSE_FIN",
                                        "PARSE_POP",      "SYNC_EXEC",     "WAIT_CMDFIN",
                                        "WAIT_BTNSEL",    "WAIT_MSGBOXSEL", "WAIT_MOVIEFIN",
                                        "WAIT_MOVIEFIN_USERCANEND", "WAIT_TEXTINPUT", "WAIT_NODIRECTPASS"};
    return s < std::size(names) ? names[s] : "?";
}

}  // namespace

// A synchronised command holds the script; a read pass that starts at or before the line that
// began the wait (the script moved back there) reads again, one that starts after it does not.
TEST(ReadPass, ASynchronisedWaitIsReleasedOnlyFromItsOwnLineBack) {
    ScriptNovel novel("bg one\n.move a 10 10 1000\nbg three\n");
    DispatchRecorder recorder;
    recorder.returns(L"move", 1000);
    Parser& main = novel.main();
    main.ReadScript(-1);
    ASSERT_EQ(main.getParserState(), WAIT_CMDFIN);
    ASSERT_EQ(main.m_readLineNo, 2);

    main.ReadScript(-1);  // as a click would: the wait holds
    EXPECT_EQ(recorder.ran(), (std::vector<std::wstring>{L"bg one", L"move a"}));
    EXPECT_EQ(main.getParserState(), WAIT_CMDFIN);

    main.seekLine(2);  // back to the waiting line itself
    main.ReadScript(-1);
    EXPECT_EQ(recorder.ran(), (std::vector<std::wstring>{L"bg one", L"move a", L"move a"}));
    EXPECT_EQ(main.getParserState(), WAIT_CMDFIN) << "the line waits again";
}

// While editing, waits do nothing: a new read pass releases what a state left over (from play,
// or from a pushed script) would hold. The states that never arise there, and any wait in play,
// keep the script where it is.
TEST(ReadPass, EditingReleasesTheWaitsLeftOver) {
    struct Case {
        ParserState state;
        bool play;
        bool reads;
    };
    const Case cases[] = {
        {PARSE_POP, false, true},          {WAIT_CMDFIN, false, true},
        {WAIT_BTNSEL, false, true},        {WAIT_MSGBOXSEL, false, true},
        {WAIT_MOVIEFIN, false, true},      {PARSE_FIN, false, true},
        {SYNC_EXEC, false, false},         {WAIT_MOVIEFIN_USERCANEND, false, false},
        {WAIT_TEXTINPUT, false, false},    {WAIT_NODIRECTPASS, false, false},
        {PARSE_STOP, false, false},        {WAIT_BTNSEL, true, false},
        {WAIT_MSGBOXSEL, true, false},     {PARSE_POP, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(stateName(c.state)) + (c.play ? " in play" : " while editing"));
        ScriptNovel novel("bg a\n", c.play);
        DispatchRecorder recorder;
        Parser& main = novel.main();
        main.setParserState(c.state);
        main.ReadScript(-1);
        EXPECT_EQ(recorder.ran(), c.reads ? std::vector<std::wstring>{L"bg a"} : std::vector<std::wstring>{});
        if (!c.reads) {
            EXPECT_EQ(main.getParserState(), c.state);
        }
    }
}

// A bookmark line that leaves text mode ("~bookmark") is a bookmark: a jump lands on it, and
// the text before it is not shown.
TEST(ReadPass, AJumpFindsABookmarkBehindATilde) {
    ScriptNovel novel("jump later\n\"A text line\n~bookmark later\nbg after\n");
    DispatchRecorder recorder;
    realFlowCommands(recorder);
    novel.main().ReadScript(-1);
    EXPECT_EQ(recorder.ran(), (std::vector<std::wstring>{L"jump later", L"bg after"}));
    EXPECT_EQ(novel.log().find("DOES NOT EXIST"), std::string::npos) << novel.log();
    EXPECT_FALSE(novel.main().m_scenario.get());
}

// A jump to another script (here from a key trigger while text is shown) keeps the read record
// of the script it leaves, takes the record of the one it enters, and leaves text mode: the
// new script's first line is a command.
TEST(ReadPass, AScriptJumpCarriesTheReadRecordAndLeavesTextMode) {
    ScriptNovel novel("\"Some text\n");
    novel.state().m_application = true;
    novel.game.write("Scripts/other.txt", "bg first\n");
    novel.game.write("SaveData/global0.xml",
                     "<ReadTracker><Script name=\"other.txt\"><start-end start=\"1\" end=\"6\"/></Script></ReadTracker>");
    DispatchRecorder recorder;
    realFlowCommands(recorder);
    Parser& main = novel.main();
    main.ReadScript(-1);
    ASSERT_TRUE(main.m_scenario.get());
    const std::map<int, int> readHere = main.m_readTracker;
    ASSERT_FALSE(readHere.empty());

    TokenList jump{L"jump", L"other.txt"};
    main.ParseTokens(L"jump other.txt", jump, true);
    EXPECT_EQ(main.getScriptName(), L"other.txt");
    EXPECT_EQ(main.m_readTracker, (std::map<int, int>{{1, 6}}));
    const std::string doc = novel.game.read("SaveData/global0.xml");
    EXPECT_NE(doc.find("<Script name=\"start.txt\">\n\t\t<start-end start=\"" + std::to_string(readHere.begin()->first) +
                       "\" end=\"" + std::to_string(readHere.begin()->second) + "\" />"),
              std::string::npos)
        << doc;

    main.ReadScript(-1);
    EXPECT_EQ(recorder.argsOf(L"bg"), std::vector<std::wstring>{L"first"});
    for (const auto& c : recorder.calls())
        EXPECT_NE(c.command, LineDispatch::TEXT_LINE) << "the new script's first line is no text: " << NHelper::ws2s(c.line);
}

// The first line read in play loads the script's stored record; skipping read text then finds
// its range, or the first range when every stored one starts later.
TEST(ReadPass, TheFirstLineTakesTheStoredReadRecord) {
    ScriptNovel novel("bg 1\nbg 2\nbg 3\n");
    novel.game.write("SaveData/global0.xml",
                     "<ReadTracker><Script name=\"start.txt\"><start-end start=\"8\" end=\"12\"/>"
                     "<start-end start=\"20\" end=\"21\"/></Script></ReadTracker>");
    DispatchRecorder recorder;
    novel.state().m_textReadMethod = 2;  // skipping read text only
    novel.state().sysTextSkipMethod = 1;
    Parser& main = novel.main();
    main.ReadScript(-1);
    EXPECT_EQ(main.m_readTracker, (std::map<int, int>{{1, 4}, {8, 12}, {20, 21}}));
    EXPECT_EQ(novel.state().m_textReadMethod, 0) << "line 1 was never read: skipping ends";
    EXPECT_NE(novel.log().find("...skip fin. out of range (skipmode:1, s:start.txt, l:1) (skiprange:8~12) \n"),
              std::string::npos)
        << novel.log();
}

// "script_fin" ends a script when it begins the first word or follows one character there.
TEST(ReadPass, TheEndWordEndsAScriptAtItsFirstTwoPlaces) {
    struct Case {
        const char* word;
        bool ends;
    };
    for (const Case& c : {Case{"script_fin", true}, Case{"~script_fin", true}, Case{"#script_fin", true},
                          Case{"script_finale", true}, Case{"##script_fin", false}, Case{"bg script_fin", false}}) {
        SCOPED_TRACE(c.word);
        ScriptNovel novel("");
        DispatchRecorder recorder;
        auto sub = novel.push(L"sub.txt", std::string("bg a\n") + c.word + "\nbg b\n");
        ASSERT_TRUE(sub);
        sub->setParserState(PARSE_CONT);
        sub->ReadScript(-1);
        EXPECT_EQ(recorder.argsOf(L"bg").back(), c.ends ? L"a" : L"b");
        EXPECT_EQ(sub->getParserState() == PARSE_POP, c.ends);
    }
}

// A remark is cut off before the line is read; a line that still begins with a tilde then (two
// were written) loses that one too.
TEST(ReadPass, ARemarkCutLeavesNoTildeInFront) {
    ScriptNovel novel("~~bg red.png // the room\n~bg blue.png // the sky\n");
    DispatchRecorder recorder;
    novel.main().ReadScript(-1);
    EXPECT_EQ(recorder.argsOf(L"bg"), (std::vector<std::wstring>{L"red.png", L"blue.png"}));
    ASSERT_EQ(recorder.calls().size(), 2u);
    EXPECT_EQ(recorder.calls()[0].tokens, (TokenList{L"bg", L"red.png"}));
    EXPECT_EQ(novel.log().find("UNKNOWN or INVALID COMMAND"), std::string::npos);
}

// jump file bookmark: the bookmark is taken only from a line of exactly three words.
TEST(ReadPass, AScriptJumpTakesItsBookmarkFromThreeWordsOnly) {
    struct Case {
        const char* line;
        std::vector<std::wstring> bgs;
    };
    for (const Case& c : {Case{"jump other.txt mid", {L"y"}}, Case{"jump other.txt mid extra", {L"x", L"y"}},
                          Case{"jump other.txt", {L"x", L"y"}}}) {
        SCOPED_TRACE(c.line);
        ScriptNovel novel(std::string(c.line) + "\n");
        novel.game.write("Scripts/other.txt", "bg x\nbookmark mid\nbg y\n");
        DispatchRecorder recorder;
        realFlowCommands(recorder);
        novel.main().ReadScript(-1);
        EXPECT_EQ(recorder.argsOf(L"bg"), c.bgs);
    }
}

// A pushed script's log lines show where the main script stood when it was started.
TEST(ReadPass, APushedScriptNamesTheMainScriptLineItStartedFrom) {
    ScriptNovel novel("bg a\nbg b\nscript sub.txt inner\n");
    novel.game.write("Scripts/sub.txt", "bg s1\nbg s2\nbg s3\nbookmark inner\njump end\nbg skipped\nbookmark end\n");
    DispatchRecorder recorder;
    realFlowCommands(recorder);
    novel.main().ReadScript(-1);
    const std::string log = novel.log();
    EXPECT_NE(log.find("\n[GotoBookmark] jumping from line:0 to found bookmark:inner (line:4)(+refline:7) \n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\n[GotoBookmark] jumping from line:5 to found bookmark:end (line:7)(+refline:10) \n"),
              std::string::npos)
        << log;
    EXPECT_EQ(recorder.argsOf(L"bg"), (std::vector<std::wstring>{L"a", L"b"}));
}

// The editor opening another script starts from nothing: the variables and triggers the last
// script made are gone, and the default triggers are back.
TEST(ReadPass, TheEditorOpeningAnotherScriptForgetsVariablesAndTriggers) {
    ScriptNovel novel("script setup.txt\n", /*play=*/false);
    novel.game.write("Scripts/setup.txt", "var x = 1\nkeyTrigger h var y = 2\nkeyTrigger enter var z = 3\n");
    NovelState& state = novel.state();
    Parser& main = novel.main();
    main.ReadScript(-1);
    ASSERT_EQ(state.m_variables.get().count(L"x"), 1u);
    const int enter = state.m_keyNames.at(L"enter");
    ASSERT_TRUE(Services::triggerExistsByName(L"h", false));
    ASSERT_EQ(state.m_keyTriggers.at(enter).trigger_function, L"var z = 3");
    state.m_mouseTriggers.clear();

    main.setScriptText(L"other.txt", L"// other\n", false);
    EXPECT_TRUE(state.m_variables.get().empty());
    EXPECT_FALSE(Services::triggerExistsByName(L"h", false));
    EXPECT_EQ(state.m_keyTriggers.at(enter).trigger_function, L"continueRead") << "the default Enter trigger is back";
    EXPECT_EQ(state.m_keyTriggers.size(), 1u);
    EXPECT_TRUE(Services::triggerExistsByName(L"l.click", true));
    EXPECT_TRUE(Services::triggerExistsByName(L"wheel.down", true));
}
