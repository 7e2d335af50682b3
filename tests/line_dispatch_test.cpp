// The line dispatch: prefixes, comments, scenario (text) mode, quote joining, which command runs
// a line and with what, the synchronised-command wait, and the log of lines nobody takes.
#include <gtest/gtest.h>

#include "ScriptFixture.h"

using namespace orv;
using test::DispatchRecorder;
using test::ScriptNovel;

namespace {

// Built from the dispatcher's own constant, so a table row can be compared directly with the
// command name the recorder reports for a text line.
const std::wstring TEXT(LineDispatch::TEXT_LINE);
// A dispatch outcome that is no handler call.
const std::wstring NONE = L"(none: unknown line)";
// Both this and NONE mean that no handler ran. They differ in whether the parser's own tokens were
// replaced, which the loop below tells apart with a sentinel.
const std::wstring SKIPPED = L"(skipped: comment, empty or ignored)";

// The alias adds a word and takes none away: the rows using it expect both "voiceType 1" and
// "voicePlayType 1" to reach voicePlayType.
const std::string kRenameVoiceType = "<Commands><c cmd=\"voicePlayType\" name=\"voiceType\"/></Commands>";
// The name holds two words on purpose. Just the first becomes a keyword: "goto start" runs jump,
// while "here start" stays unknown.
const std::string kRenameJump = "<Commands><c cmd=\"jump\" name=\"goto here\"/></Commands>";

// Rows are filled by position, so a new field belongs at the end with a default value, or the
// existing rows shift. A row that sets sync must also give handlerLine, if only as an empty
// string.
struct DispatchCase {
    std::string aliases;  // inside ScriptStrings
    std::wstring line;
    bool scenario;  // scenario mode before the line
    bool external;
    bool play;
    std::wstring taker;  // built-in name, TEXT, NONE or SKIPPED
    // Not compared for SKIPPED rows, which leave it empty.
    TokenList tokens;    // tokens the handler gets (or parseTokens after an unknown line)
    bool scenarioAfter;
    // Empty means "not checked", so a row cannot use it to demand that the handler gets an empty
    // line.
    std::wstring handlerLine = L"";  // the line the handler gets, when it matters
    bool sync = false;
};

// All rows share one loop and thus the same source lines in a failure report. This text is what
// identifies the failing row, so it holds the inputs that set rows apart.
std::string describe(const DispatchCase& c) {
    return "line: [" + NHelper::ws2s(c.line) + "] scenario:" + (c.scenario ? "on" : "off") +
           (c.external ? " external" : "") + (c.play ? " play" : " edit") + " aliases:" + c.aliases;
}

}  // namespace

// Sends each row through ParseTokens on a fresh novel and compares the command that ran, its
// tokens, the scenario mode left behind and the returned line number.
TEST(LineDispatch, WhatRunsALine) {
    // The number of tokens decides along with the first word: "bgfoo a b" goes to bg, but "bg a b
    // c d" with its five tokens goes to nobody. Scenario mode changes the result for the same
    // words: "bg room" becomes the text line -"bg room, "~bg room" runs bg and switches the mode
    // off, and an external "bg room" runs bg and leaves the mode on.
    const DispatchCase cases[] = {
        // Commands, by their built-in keywords; prefix commands take longer first words.
        {"", L"bg room", false, false, true, L"bg", {L"bg", L"room"}, false},
        {"", L"bgfoo a b", false, false, true, L"bg", {L"bgfoo", L"a", L"b"}, false},
        {"", L"bg a b c d", false, false, true, NONE, {L"bg", L"a", L"b", L"c", L"d"}, false},
        {"", L"bookmark start a b", false, false, true, L"bookmark", {L"bookmark", L"start", L"a", L"b"}, false},
        {"", L"wait\r", false, false, true, L"wait", {L"wait"}, false},
        // Shadowing: voice (prefix, position 3) comes before voiceReplay and voicePlayType.
        {"", L"voiceReplay x", false, false, true, L"voice", {L"voiceReplay", L"x"}, false},
        {"", L"voiceReplay", false, false, true, L"voiceReplay", {L"voiceReplay"}, false},
        {"", L"voicePlayType 1", false, false, true, L"voicePlayType", {L"voicePlayType", L"1"}, false},
        {"", L"voicePlayType 1 2", false, false, true, L"voice", {L"voicePlayType", L"1", L"2"}, false},
        {kRenameVoiceType, L"voiceType 1", false, false, true, L"voicePlayType", {L"voiceType", L"1"}, false},
        {kRenameVoiceType, L"voicePlayType 1", false, false, true, L"voicePlayType", {L"voicePlayType", L"1"},
         false},
        {kRenameJump, L"goto start", false, false, true, L"jump", {L"goto", L"start"}, false},
        {kRenameJump, L"jump start", false, false, true, L"jump", {L"jump", L"start"}, false},
        {kRenameJump, L"here start", false, false, true, NONE, {L"here", L"start"}, false},
        // "." makes a line synchronised; the handler sees the word without it.
        {"", L".move cg1 10 20 500", false, false, true, L"move", {L"move", L"cg1", L"10", L"20", L"500"}, false, L"",
         true},
        {"", L"move cg1 10 20 500", false, false, true, L"move", {L"move", L"cg1", L"10", L"20", L"500"}, false},
        {"", L"screenIn 500", false, false, true, L"screenIn", {L"screenIn", L"500"}, false, L"", true},
        // Comments.
        {"", L"// a remark", false, false, true, SKIPPED, {}, false},
        {"", L"~// a remark", false, false, true, SKIPPED, {}, false},
        {"", L"// a remark", false, true, true, SKIPPED, {}, false},
        {"", L"wait 500 // a remark", false, false, true, L"wait", {L"wait", L"500"}, false},
        {"", L"open http://example.com/a", false, false, true, L"open", {L"open", L"http://example.com/a"}, false},
        {"", L"a//b", false, false, true, NONE, {L"a//b"}, false},
        {"", L"x // y", false, false, true, NONE, {L"x"}, false},
        {"", L"", false, false, true, SKIPPED, {}, false},
        // Scenario mode: every line is text; a "~" line leaves it and is a command.
        {"", L"bg room", true, false, true, TEXT, {L"bg room"}, true, L"-\"bg room"},
        {"", L"bg room", true, false, false, TEXT, {L"bg room"}, true, L"-\"bg room"},
        {"", L"\"Hello there", true, false, true, TEXT, {L"", L"\"Hello there"}, true, L"\"Hello there"},
        {"", L"-\"and on", true, false, true, TEXT, {L"-\"and on"}, true, L"-\"and on"},
        {"", L"// not a comment here", true, false, true, TEXT, {L"// not a comment here"}, true,
         L"-\"// not a comment here"},
        {"", L"x", true, false, true, SKIPPED, {}, true},
        {"", L"bg room", true, true, true, L"bg", {L"bg", L"room"}, true},
        {"", L"~bg room", true, false, true, L"bg", {L"bg", L"room"}, false},
        {"", L"~bg room", true, false, false, L"bg", {L"bg", L"room"}, false},
        {"", L"~", true, false, true, NONE, {L""}, false},
        // Text line commands outside scenario mode switch it on.
        {"", L"\"Hello there", false, false, true, L"\"", {L"\"Hello there"}, true, L"\"Hello there"},
        {"", L"\"", false, false, false, L"\"", {L"\""}, true},
        {"", L"-\"and on", false, false, true, L"-\"", {L"-\"and", L"on"}, true, L"-\"and on"},
        // Quote joining (the blanks between the words are kept).
        {"", L"var x = 'a b' c", false, false, true, L"var", {L"var", L"x", L"=", L"'a b'", L"c"}, false},
        {"", L"var x = \"a b\" c", false, false, true, L"var", {L"var", L"x", L"=", L"\"a b\"", L"c"}, false},
        {"", L"var x = 'a' + 'b'", false, false, true, L"var", {L"var", L"x", L"=", L"'a'", L"+", L"'b'"}, false},
        {"", L"var x += ' world'", false, false, true, L"var", {L"var", L"x", L"+=", L"' world'"}, false},
        {"", L"var x = 'a   b'", false, false, true, L"var", {L"var", L"x", L"=", L"'a   b'"}, false},
        {"", L"var x = 'a b", false, false, true, L"var", {L"var", L"x", L"=", L"'a b"}, false},
        {"", L"lua print('a b')", false, false, true, L"lua", {L"lua", L"print('a", L"b')"}, false},
    };
    for (const DispatchCase& c : cases) {
        // A new novel per row keeps aliases, scenario mode and leftover tokens of one row out of
        // the next.
        ScriptNovel novel("", c.play, c.aliases);
        DispatchRecorder recorder;
        Parser& parser = novel.main();
        // An arbitrary line number that must come back unchanged, as no row sets a jump result.
        parser.m_readLineNo = 3;
        parser.setScenario(c.scenario);
        // A sentinel that no row's line produces. If it is still there after the call, the line
        // was dropped before it got as far as looking for a command.
        parser.parseTokens = {L"<untouched>"};
        TokenList tokens = NHelper::tokenize(c.line);
        const int next = parser.ParseTokens(c.line, tokens, c.external);

        EXPECT_EQ(next, 3) << describe(c);
        EXPECT_EQ(parser.m_scenario.get(true), c.scenarioAfter) << describe(c);
        const auto& calls = recorder.calls();
        // Neither outcome reaches a handler, so an empty call list alone cannot separate an
        // unknown line from a skipped one.
        if (c.taker == NONE || c.taker == SKIPPED) {
            EXPECT_TRUE(calls.empty()) << describe(c);
            const bool dispatched = parser.parseTokens != TokenList{L"<untouched>"};
            // Checks both directions: an unknown line must have replaced the sentinel, and a
            // skipped one must have left it alone.
            EXPECT_EQ(dispatched, c.taker == NONE) << describe(c);
            // Shows what the line had become when no command matched. For "x // y" that is just
            // "x", so the remark is cut off before the search for a command.
            if (c.taker == NONE) {EXPECT_EQ(parser.parseTokens, c.tokens) << describe(c);}
            // There is no recorded call to look at, and the checks below index calls[0].
            continue;
        }
        // An ASSERT, since the checks below read calls[0]. A failure here ends the whole test, so
        // the rows after it do not run. The exact count also proves that a line goes to one
        // command and is not passed on to a second match.
        ASSERT_EQ(calls.size(), 1u) << describe(c);
        EXPECT_EQ(calls[0].command, c.taker) << describe(c);
        EXPECT_EQ(calls[0].tokens, c.tokens) << describe(c);
        EXPECT_EQ(calls[0].sync, c.sync) << describe(c);
        if (!c.handlerLine.empty()) {EXPECT_EQ(calls[0].line, c.handlerLine) << describe(c);}
        // The line that was passed in decides this, not the one the handler gets: "Hello there
        // with its leading quote starts a new line, while -"and on and a plain "bg room" do not.
        // front() needs a non-empty line, which holds because the empty row is SKIPPED and has
        // already left the loop.
        if (c.taker == TEXT) {EXPECT_EQ(calls[0].newLine, c.line.front() == L'"') << describe(c);}
        // Commands leave their tokens with the parser, where the command validators read them.
        if (c.taker != TEXT) {EXPECT_EQ(parser.parseTokens, c.tokens) << describe(c);}
    }
}

TEST(LineDispatch, TildeLinesReachTheirHandlerWithTheLine) {
    // "~~x": the first "~" leaves scenario mode, the second is the tilde-line command.
    ScriptNovel novel("");
    DispatchRecorder recorder;
    TokenList tokens = NHelper::tokenize(L"~~Narrator speaks");
    novel.main().ParseTokens(L"~~Narrator speaks", tokens, false);
    ASSERT_EQ(recorder.commands(), std::vector<std::wstring>{L"~"});
    // Exactly one "~" is taken off. The second must survive, since it is what selects the "~"
    // command.
    EXPECT_EQ(recorder.calls()[0].line, L"~Narrator speaks");
}

TEST(LineDispatch, UnknownLinesAreLoggedAndScriptFinIsNot) {
    ScriptNovel novel("");
    DispatchRecorder recorder;
    Parser& parser = novel.main();
    parser.m_readLineNo = 12;
    // A plain unknown word, two words with rules of their own, and a synchronised command. They
    // run on one parser, so their messages all end up in the same log.
    for (const wchar_t* line : {L"frobnicate the thing", L"script_fin", L"continueRead now", L".bg room"}) {
        TokenList tokens = NHelper::tokenize(line);
        parser.ParseTokens(line, tokens, false);
    }
    // Proves that the first three lines reached no handler, so the log checks below are about
    // lines that nobody took.
    EXPECT_EQ(recorder.commands(), std::vector<std::wstring>{L"bg"});
    const std::string log = novel.log();
    EXPECT_NE(log.find("[ParseTokens] SYNC COMMAND wants to be executed \n"), std::string::npos);
    EXPECT_NE(log.find("WARNING. [ParseTokens] UNKNOWN or INVALID COMMAND:'frobnicate' script-name:start.txt "
                       "curline:12 \n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("UNKNOWN or INVALID COMMAND:'continueRead' script-name:start.txt curline:12"),
              std::string::npos);
    // script_fin also finds no handler, yet it must not be reported. The search text leaves out
    // the script name and line number, so a report from any line would be caught.
    EXPECT_EQ(log.find("COMMAND:'script_fin'"), std::string::npos);
    EXPECT_NE(log.find("[PARSETOKENS] line:frobnicate the thing (scenario:F) (script:start.txt, lineNo:12) \n"),
              std::string::npos);
}

TEST(LineDispatch, EmptyTokenListIsMadeFromTheLine) {
    // Triggers hand over a command line with no tokens.
    ScriptNovel novel("");
    DispatchRecorder recorder;
    // A named variable and not a temporary, as in the other tests, where the token list is also
    // passed as an lvalue.
    TokenList none;
    novel.main().ParseTokens(L"bg room", none, true);
    ASSERT_EQ(recorder.commands(), std::vector<std::wstring>{L"bg"});
    // The handler must see the same tokens as if the caller had split the line itself.
    EXPECT_EQ(recorder.calls()[0].tokens, (TokenList{L"bg", L"room"}));
    EXPECT_NE(novel.log().find("WARNING. [Parser::ParseTokens] parseTokens.size() == 0. reparsing"),
              std::string::npos);
}

// ParseTokens replaces the parser's tokens even for an external line, as the external "bg room"
// row above expects. ParseExternalTokens is the entry point that must leave them as they were.
TEST(LineDispatch, ExternalLinesKeepTheParsersTokens) {
    ScriptNovel novel("");
    DispatchRecorder recorder;
    Parser& parser = novel.main();
    // Stands for a command that is still in progress. If the click's tokens stayed behind, code
    // that reads parseTokens for the wait would find "jump chapter2" instead.
    parser.parseTokens = {L"wait", L"buttonSelect"};
    TokenList click = NHelper::tokenize(L"jump chapter2");
    parser.ParseExternalTokens(L"jump chapter2", click, true);
    // Without this check the test would also pass if the external line were simply ignored.
    ASSERT_EQ(recorder.commands(), std::vector<std::wstring>{L"jump"});
    EXPECT_EQ(parser.parseTokens, (TokenList{L"wait", L"buttonSelect"}));
}

TEST(LineDispatch, JumpResultIsTheLineToContinueFrom) {
    ScriptNovel novel("");
    DispatchRecorder recorder;
    Parser& parser = novel.main();
    parser.m_readLineNo = 5;
    TokenList tokens = NHelper::tokenize(L"jump there");
    recorder.returns(L"jump", 40);
    EXPECT_EQ(parser.ParseTokens(L"jump there", tokens, false), 40);
    recorder.returns(L"jump", 0);
    tokens = NHelper::tokenize(L"jump nowhere");
    EXPECT_EQ(parser.ParseTokens(L"jump nowhere", tokens, false), 5);
    // Other commands' results are never a line.
    recorder.returns(L"bg", 40);
    tokens = NHelper::tokenize(L"bg room");
    EXPECT_EQ(parser.ParseTokens(L"bg room", tokens, false), 5);
}

namespace {
// One synchronised-wait case: the line, the result its handler gives, the mode it runs in, and the
// parser state and timer expected afterwards.
struct SyncCase {
    const wchar_t* line;
    const wchar_t* command;  // whose stand-in returns result
    int result;
    bool play;
    int readMethod;  // 2 = skip
    // Makes a difference in the editing rows: the same ".move" line times 500 with the display on
    // and nothing with it off.
    bool tweenDisplay;
    ParserState stateAfter;
    long long syncDuration;  // 0: no timed wait was started
};
}  // namespace

// In play, a wait needs a synchronised line, a command that has a duration, a result above zero
// and a read method other than skip. With ".move" and a result of 500 the parser goes to
// WAIT_CMDFIN for 500; a result of 0 or -1, or read method 2, lets it read on at once.
TEST(LineDispatch, SynchronisedCommandsWaitForTheirDuration) {
    const SyncCase cases[] = {
        {L".move cg1 10 20 500", L"move", 500, true, 0, true, WAIT_CMDFIN, 500},
        {L"move cg1 10 20 500", L"move", 500, true, 0, true, PARSE_CONT, 0},
        {L".move cg1 10 20 500", L"move", 500, true, 2, true, PARSE_CONT, 0},
        {L".move cg1 10 20 500", L"move", 0, true, 0, true, PARSE_CONT, 0},
        {L".move cg1 10 20 500", L"move", -1, true, 0, true, PARSE_CONT, 0},
        // While editing, the wait is timed for the tween display but reading does not stop.
        {L".move cg1 10 20 500", L"move", 500, false, 0, true, PARSE_CONT, 500},
        {L".move cg1 10 20 500", L"move", 500, false, 0, false, PARSE_CONT, 0},
        {L".fadein cg1 300", L"fadein", 300, true, 0, true, WAIT_CMDFIN, 300},
        {L".rgb cg1 1 2 3 300", L"rgb", 300, true, 0, true, WAIT_CMDFIN, 300},
        // screenIn and screenOut always run synchronised.
        {L"screenIn 700", L"screenIn", 700, true, 0, true, WAIT_CMDFIN, 700},
        {L"screenOut 700", L"screenOut", 700, true, 2, true, PARSE_CONT, 0},
        // wait: a result other than -1 is a duration of a synchronised line.
        {L"wait 500", L"wait", -1, true, 0, true, PARSE_CONT, 0},
        {L"wait 500", L"wait", 250, true, 0, true, WAIT_CMDFIN, 250},
        // A command without a duration never waits, even with ".".
        {L".bg room", L"bg", 500, true, 0, true, PARSE_CONT, 0},
    };
    for (const SyncCase& c : cases) {
        ScriptNovel novel("", c.play);
        DispatchRecorder recorder;
        // Has to be set before the line is parsed, because the wait is worked out from the
        // handler's result and not from the number written in the line: "wait 500" with a result
        // of 250 waits 250.
        recorder.returns(c.command, c.result);
        novel.state().m_textReadMethod = c.readMethod;
        novel.state().m_tweenAnimationDisplay = c.tweenDisplay;
        Parser& parser = novel.main();
        parser.m_readLineNo = 9;
        // A known starting state, so that WAIT_CMDFIN afterwards can only come from this line.
        parser.setParserState(PARSE_CONT);
        TokenList tokens = NHelper::tokenize(c.line);
        parser.ParseTokens(c.line, tokens, false);
        const std::string what = NHelper::ws2s(c.line) + (c.play ? " play" : " edit") +
                                 " method:" + std::to_string(c.readMethod) + " result:" + std::to_string(c.result);
        // The command must have run in every row, so a row that expects no wait cannot pass merely
        // because its line was not recognised.
        ASSERT_EQ(recorder.commands(), std::vector<std::wstring>{c.command}) << what;
        EXPECT_EQ(parser.getParserState(), c.stateAfter) << what;
        EXPECT_EQ(parser.m_syncDuration, c.syncDuration) << what;
        // The wait remembers the line that started it, here m_readLineNo. Without a timed wait the
        // value is left unchecked.
        if (c.syncDuration > 0) {EXPECT_EQ(parser.m_syncLine, 9) << what;}
    }
}
