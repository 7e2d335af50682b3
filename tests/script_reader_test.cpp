// The script reader: pieces of a line, byte-order mark and line ends, macro rules, bookmarks,
// the end of a script, moving to lines and scripts, timed waits, the read record in
// SaveData/global0.xml, the depth of the parser stack, and parsers that go away while they read.
#include <chrono>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "NStream.h"
#include "ScriptFixture.h"
#include "EngineClock.h"
#include "entities/NSprite.h"

using namespace orv;
using test::DispatchRecorder;
using test::ScriptNovel;
using namespace std::chrono_literals;

namespace {

// A jump as the flow commands do it: to a bookmark of the current script.
void jumpLikeTheEngine(DispatchRecorder& recorder) {
    // A missing bookmark makes GotoBookmark return a negative line; the handler then returns 0 and
    // leaves the parser state as it was. A found one sets PARSE_CONT and hands back the bookmark's
    // line number, so the reader goes on from there.
    recorder.on(L"jump", [](LineDispatch::CommandCall& c) {
        const int line = c.parser.GotoBookmark(c.tokens.at(1));
        if (line < 0) return 0;
        c.parser.setParserState(PARSE_CONT);
        return line;
    });
}

// The script command as the flow commands do it: push a parser for the file, read it at once,
// and pop it when it ended at once.
void scriptLikeTheEngine(DispatchRecorder& recorder) {
    // The local shared_ptr holds the parser through the whole call, even when the stack drops it
    // during the read. A refused push skips readPushedParser, so a script that the full stack
    // turned away has no line run.
    recorder.on(L"script", [](LineDispatch::CommandCall& c) {
        std::wstring text;
        NStream::ReadTxtFile(NHelper::ws2s(L"Scripts/" + c.tokens.at(1)), text);
        auto sub = std::make_shared<Parser>(c.tokens.at(1), text, scripttype::PUSHED);
        if (Services::NParser()->pushParser(sub)) Services::NParser()->readPushedParser(sub);
        return 0;
    });
}

std::string numberedLines(int count, const std::string& word = "bg") {
    std::string out;
    for (int i = 1; i <= count; ++i) out += word + " l" + std::to_string(i) + "\n";
    return out;
}

}  // namespace

TEST(ScriptReader, LinesAndTheirPieces) {
    struct Case {
        std::string script;
        std::vector<std::wstring> ran;
    };
    // The recorder's ran() gives the command and its first argument, which is why the first case
    // expects "cg two" although four more numbers follow it.
    const Case cases[] = {
        {"bg one | cg two 1 2 3 4", {L"bg one", L"cg two"}},
        {"bg one|bg two|bg three", {L"bg one", L"bg two", L"bg three"}},
        {"bg one|", {L"bg one"}},  // and an empty piece
        {"  bg one  |  bg two  ", {L"bg one", L"bg two"}},
        {"\xEF\xBB\xBF" "bg one\nbg two", {L"bg one", L"bg two"}},
        {"bg one\r\nbg two\r\n", {L"bg one", L"bg two"}},
        {"bg one\n\n\nbg two", {L"bg one", L"bg two"}},
    };
    for (const Case& c : cases) {
        ScriptNovel novel(c.script);
        DispatchRecorder recorder;
        novel.main().ReadScript(-1);
        EXPECT_EQ(recorder.ran(), c.ran) << c.script;
        // ran() shows no more than two words of a call, so each token is searched as well. A
        // carriage return or byte-order mark left on a later argument would slip past the
        // comparison above.
        for (const auto& call : recorder.calls())
            for (const auto& t : call.tokens) EXPECT_EQ(t.find_first_of(L"\r\uFEFF"), std::wstring::npos) << c.script;
        EXPECT_EQ(novel.main().getParserState(), PARSE_FIN) << c.script;
    }
}

TEST(ScriptReader, EmptyPiecesAreReparsedFromTheLine) {
    ScriptNovel novel("bg one|");
    DispatchRecorder recorder;
    novel.main().ReadScript(-1);
    EXPECT_EQ(recorder.ran(), std::vector<std::wstring>{L"bg one"});
    // Both pieces of "bg one|" reach the token parser, and the log has a line for each, the second
    // with nothing after "line:". The recorder sees one call, because the empty piece runs no
    // command.
    const std::string log = novel.log();
    EXPECT_NE(log.find("[PARSETOKENS] line:bg one (scenario:F)"), std::string::npos);
    EXPECT_NE(log.find("[PARSETOKENS] line: (scenario:F)"), std::string::npos);
}

TEST(ScriptReader, MacroRules) {
    struct Case {
        // A vector of pairs keeps the rules in the order they are written, which a sorted map
        // would not. Two of the cases differ in nothing but that order: "bg one" ends as "bg
        // three" or as "bg two".
        std::vector<std::pair<std::wstring, std::wstring>> rules;
        std::string script;
        std::vector<std::wstring> ran;
    };
    const Case cases[] = {
        {{{L"^rest (\\d+)", L"wait $1"}}, "rest 500", {L"wait 500"}},
        {{{L"blankline", L"wait"}}, "bg a\n\nbg b", {L"bg a", L"wait", L"bg b"}},
        {{{L"blankline", L"wait"}}, "bg a\r\n\r\nbg b", {L"bg a", L"wait", L"bg b"}},
        // A macro line (its keyword at 0, or at 1 after a one-character prefix) stays as written.
        {{{L"bg", L"cg"}}, "macro bg cg\n~macro bg cg\nbg x 1 2 3 4", {L"macro bg", L"macro bg", L"cg x"}},
        // Rules apply in the order they were defined: one -> two, then two -> three.
        {{{L"one", L"two"}, {L"two", L"three"}}, "bg one", {L"bg three"}},
        {{{L"two", L"three"}, {L"one", L"two"}}, "bg one", {L"bg two"}},
        // A pattern that does not compile is skipped; the rules after it still apply.
        {{{L"(", L"x"}, {L"room", L"hall"}}, "bg room\nbg room", {L"bg hall", L"bg hall"}},
        // Plain text in front of an optional character is not required.
        {{{L"ab?c", L"X"}}, "bg ac abc", {L"bg X"}},
        // On a line that is not empty, "blankline" is a pattern like any other.
        {{{L"blankline", L"wait"}}, "bg blankline\n\nbg x", {L"bg wait", L"wait", L"bg x"}},
        {{{L"blankline", L"bg x"}, {L"x", L"y"}}, "\nbg z", {L"bg y", L"bg z"}},
    };
    for (const Case& c : cases) {
        ScriptNovel novel(c.script);
        DispatchRecorder recorder;
        MacroMap rules;
        for (const auto& [pattern, replacement] : c.rules) rules.set(pattern, replacement);
        // The rules must be in the novel's state before ReadScript, since the rewriting happens as
        // each line is read.
        novel.state().m_macros.set(rules, false);
        novel.main().ReadScript(-1);
        EXPECT_EQ(recorder.ran(), c.ran) << c.script;
    }
}

TEST(ScriptReader, MacroRulesRewriteLikeTheStandardReplacement) {
    // The reader tries an expression only where its plain leading text occurs; the result must
    // be the same as replacing over the whole line.
    struct Case {
        const wchar_t* pattern;
        const wchar_t* replacement;
        const wchar_t* rest;  // of the line "remove <rest>"
    };
    // Each row stresses one way a shortcut could differ from a full replacement. "aaaa a aaa" with
    // aa -> b must give "bb a ba", as matches do not overlap; "\Bat" must look at the letter
    // before the match, so "bat at cat" becomes "bAT at cAT"; and "$'" must see the rest of the
    // line, so "cat one cat" becomes "< one cat> one <>".
    const Case cases[] = {
        {L"\\bcat\\b", L"dog", L"concat cat cat. catalogue"},
        {L"^remove", L"remove first", L"remove remove"},
        {L"aa", L"b", L"aaaa a aaa"},
        {L"ab?c", L"X", L"ac abc abbc"},
        {L"ab*", L"[$&]", L"a ab abb b"},
        {L"(w)(o)", L"$2$1", L"wow two"},
        {L"cat", L"<$'>", L"cat one cat"},
        {L"cat", L"<$`>", L"one cat two cat"},
        {L"cat", L"$$", L"cat"},
        {L"\\Bat", L"AT", L"bat at cat"},
        {L"caf\u00e9", L"cafe", L"caf\u00e9 caf\u00e9s"},
        {L"zzz", L"y", L"no such text"},
    };
    for (const Case& c : cases) {
        const std::wstring line = std::wstring(L"remove ") + c.rest;
        ScriptNovel novel(NHelper::ws2s(line));
        DispatchRecorder recorder;
        MacroMap rules;
        rules.set(c.pattern, c.replacement);
        novel.state().m_macros.set(rules, false);
        novel.main().ReadScript(-1);
        // The expected text comes from std::regex_replace over the whole line, not from a
        // hand-written string, so a new row needs no third value worked out. It is trimmed because
        // the reader strips the spaces around a piece.
        const std::wstring expected =
            NHelper::trimSpaces(std::regex_replace(line, std::wregex(c.pattern), std::wstring(c.replacement)));
        ASSERT_EQ(recorder.calls().size(), 1u) << NHelper::ws2s(c.pattern);
        EXPECT_EQ(recorder.calls()[0].line, expected) << NHelper::ws2s(c.pattern);
    }
}

TEST(ScriptReader, MacroReplacementKeepsWholeMatchReferences) {
    ScriptNovel novel("bg room");
    DispatchRecorder recorder;
    MacroMap rules;
    // $1 is "room" and $& is the whole match "bg room", so the line becomes "bg [room] [bg room]".
    // The space inside the second pair of brackets splits it, which gives four tokens and not
    // three.
    rules.set(L"^bg (\\w+)$", L"bg [$1] [$&]");
    novel.state().m_macros.set(rules, false);
    novel.main().ReadScript(-1);
    ASSERT_EQ(recorder.calls().size(), 1u);
    EXPECT_EQ(recorder.calls()[0].tokens, (TokenList{L"bg", L"[room]", L"[bg", L"room]"}));
}

TEST(ScriptReader, BadMacroPatternIsLoggedOnce) {
    ScriptNovel novel("bg room\nbg room\nbg room");
    DispatchRecorder recorder;
    MacroMap rules;
    // The bracket and the group are left open, so this pattern cannot compile. It stands first to
    // show that the rule after it still turns room into hall on all three lines, while the warning
    // is written for one line and not for three.
    rules.set(L"([a-", L"x");
    rules.set(L"room", L"hall");
    novel.state().m_macros.set(rules, false);
    novel.main().ReadScript(-1);
    EXPECT_EQ(recorder.argsOf(L"bg"), (std::vector<std::wstring>{L"hall", L"hall", L"hall"}));
    EXPECT_EQ(test::countOf(novel.log(), "WARNING. [Parser] macro pattern '([a-' is not a valid expression"), 1);
}

TEST(ScriptReader, MacroExpressionsRewriteLongLines) {
    // The matcher keeps its backtracking on the heap: a line of tens of thousands of characters
    // is rewritten like a short one.
    const std::string longWord(60000, 'q');
    // The long line comes twice and a short one follows. If the first had pushed the pattern over
    // its work limit, the pattern would be dropped and the later lines would keep their q's, so
    // three z's prove that length alone does not get a pattern refused.
    ScriptNovel novel("bg " + longWord + "\nbg " + longWord + "\nbg qq");
    DispatchRecorder recorder;
    MacroMap rules;
    rules.set(L"(q+)", L"z");
    novel.state().m_macros.set(rules, false);
    novel.main().ReadScript(-1);
    EXPECT_EQ(recorder.argsOf(L"bg"), (std::vector<std::wstring>{L"z", L"z", L"z"}));
}

TEST(ScriptReader, PatternThatBacktracksWithoutEndIsRefusedOnce) {
    // (a+)+$ tries every way of splitting a run of "a" before it fails at the "!": without a
    // limit one line would hold the frame loop for ages. The pattern goes over the work limit
    // once, is reported once and is not tried again; the rules beside it keep their results.
    const std::string hostile = "bg " + std::string(40, 'a') + "!";
    ScriptNovel novel(hostile + "\nbg room aa\n" + hostile + "\nbg room");
    DispatchRecorder recorder;
    MacroMap rules;
    rules.set(L"room", L"hall");
    rules.set(L"(a+)+$", L"x");
    rules.set(L"\\b(a)a\\b", L"$1$1$1");
    novel.state().m_macros.set(rules, false);
    const auto start = std::chrono::steady_clock::now();
    novel.main().ReadScript(-1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const std::wstring hostileArg = NHelper::s2ws(std::string(40, 'a') + "!");
    EXPECT_EQ(recorder.argsOf(L"bg"), (std::vector<std::wstring>{hostileArg, L"hall", hostileArg, L"hall"}));
    ASSERT_EQ(recorder.calls().size(), 4u);
    // The second line shows that the refused pattern is really out of use. "aa" at the end of the
    // line would match (a+)+$ and become x; instead the third rule gets it and makes "aaa". This
    // needs the hostile line to come first.
    EXPECT_EQ(recorder.calls()[1].tokens, (TokenList{L"bg", L"hall", L"aaa"}));
    EXPECT_EQ(test::countOf(novel.log(), "ERROR. [Parser] macro pattern '(a+)+$' needs more work than a pattern may "
                                         "take"),
              1)
        << novel.log();
    EXPECT_NE(novel.log().find("(script:start.txt, line:1)"), std::string::npos);
}

TEST(ScriptReader, Bookmarks) {
    ScriptNovel novel("bg one\n"
                      "bookmark two a b\n"
                      "bg three\n"
                      "\"A text line switches scenario mode on\n"
                      "bookmark five\n"
                      "bg six\n");
    Parser& p = novel.main();
    EXPECT_EQ(p.GotoBookmark(L"two"), 2);
    EXPECT_EQ(p.m_readLineNo, 2);
    // The words after a bookmark's name become the names of script variables, in order and without
    // values. PushScriptVarNames fills in the values by position later.
    ASSERT_EQ(p.m_scriptVars.size(), 2u);
    EXPECT_EQ(p.m_scriptVars[0].first, L"a");
    EXPECT_EQ(p.m_scriptVars[1].first, L"b");
    EXPECT_FALSE(p.m_scenario.get(true));
    std::wstring next;
    p.m_infile.readLine(next);
    EXPECT_EQ(next, L"bg three");  // the stream stands after the bookmark line

    // One value is given for two names: the quotes are taken off and the space inside them is
    // kept, the second variable stays empty, and the shortage is logged as a warning.
    p.PushScriptVarNames({L"'x y'"});
    EXPECT_EQ(p.m_scriptVars[0].second, L"x y");
    EXPECT_EQ(p.m_scriptVars[1].second, L"");

    EXPECT_EQ(p.GotoBookmark(L"five"), 5);
    EXPECT_TRUE(p.m_scenario.get(true));  // the text line on the way

    // Not found: the stream goes back to the line after the current one.
    p.m_readLineNo = 2;
    EXPECT_EQ(p.GotoBookmark(L"nope"), -1);
    EXPECT_EQ(p.m_readLineNo, 2);
    p.m_infile.readLine(next);
    EXPECT_EQ(next, L"bg three");
    // A bookmark named like another one's script variable is not that bookmark.
    EXPECT_EQ(p.GotoBookmark(L"a"), -1);

    const std::string log = novel.log();
    EXPECT_NE(log.find("[GotoBookmark] jumping from line:0 to found bookmark:two (line:2)(+refline:2)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[GotoBookmark] ERROR. BOOKMARK:nope DOES NOT EXIST. restoring script to previous state"),
              std::string::npos);
    EXPECT_NE(log.find("WARNING. [PushScriptVarNames] user did not provide sufficient variables."), std::string::npos);
}

TEST(ScriptReader, JumpToABookmarkReadsOnAfterIt) {
    std::string script = "bg before\njump target\n";
    for (int line = 3; line < 40; ++line) script += "bg skipped" + std::to_string(line) + "\n";
    script += "bookmark target\nbg after\n";  // the bookmark is line 40
    ScriptNovel novel(script);
    DispatchRecorder recorder;
    jumpLikeTheEngine(recorder);
    novel.main().ReadScript(-1);
    EXPECT_EQ(recorder.ran(), (std::vector<std::wstring>{L"bg before", L"jump target", L"bg after"}));
    EXPECT_EQ(novel.main().m_readLineNo, 42);  // the last line read: the empty one after "bg after"
}

TEST(ScriptReader, ScriptFinEndsAScript) {
    struct Case {
        const char* what;
        bool sub;
        bool play;
        std::vector<std::wstring> ran;
        ParserState after;
    };
    // The main script read while editing is the odd one out: it passes over script_fin and runs
    // "bg b" as well. The other three stop at the word, a sub-script ending in PARSE_POP and the
    // main script in PARSE_FIN.
    const Case cases[] = {
        {"sub-script in play", true, true, {L"bg a"}, PARSE_POP},
        {"sub-script while editing", true, false, {L"bg a"}, PARSE_POP},
        {"main script in play", false, true, {L"bg a"}, PARSE_FIN},
        {"main script while editing", false, false, {L"bg a", L"bg b"}, PARSE_FIN},
    };
    for (const Case& c : cases) {
        const std::string script = "bg a\nscript_fin\nbg b";
        // For a sub-script case the main script is left empty, so whatever the recorder holds came
        // from the sub-script.
        ScriptNovel novel(c.sub ? "" : script, c.play);
        DispatchRecorder recorder;
        std::shared_ptr<Parser> sub;
        Parser* reader = &novel.main();
        if (c.sub) {
            sub = novel.push(L"sub.txt", script);
            ASSERT_TRUE(sub);
            reader = sub.get();
        }
        // ReadScript is called directly here and not through readPushedParser, so the test itself
        // puts the parser into a state that lets it read.
        reader->setParserState(PARSE_CONT);
        reader->ReadScript(-1);
        EXPECT_EQ(recorder.ran(), c.ran) << c.what;
        EXPECT_EQ(reader->getParserState(), c.after) << c.what;
    }
}

TEST(ScriptReader, ScriptFinCompleteFinishesEveryPushedScript) {
    ScriptNovel novel("");
    DispatchRecorder recorder;
    auto waiting = novel.push(L"a.txt", "bg a\n");
    // A script waiting for a button would not read on by itself. The test needs one below the top
    // to show that script_fin_complete overrides the waits of other scripts too, and marks the
    // main script finished although it read nothing here.
    waiting->setParserState(WAIT_BTNSEL);
    auto top = novel.push(L"b.txt", "bg b\nscript_fin_complete\nbg c\n");
    top->setParserState(PARSE_CONT);
    top->ReadScript(-1);
    EXPECT_EQ(recorder.ran(), std::vector<std::wstring>{L"bg b"});
    EXPECT_EQ(waiting->getParserState(), PARSE_POP);
    EXPECT_EQ(top->getParserState(), PARSE_POP);
    EXPECT_EQ(novel.main().getParserState(), PARSE_FIN);
}

TEST(ScriptReader, ReadUntilALine) {
    ScriptNovel novel(numberedLines(60));
    DispatchRecorder recorder;
    Parser& main = novel.main();
    main.ReadScript(40);
    EXPECT_EQ(recorder.calls().size(), 40u);
    EXPECT_EQ(recorder.argsOf(L"bg").back(), L"l40");
    EXPECT_EQ(main.m_readLineNo, 40);
    main.ReadScript(-1);
    EXPECT_EQ(recorder.argsOf(L"bg")[40], L"l41");
    EXPECT_EQ(recorder.argsOf(L"bg").back(), L"l60");
}

TEST(ScriptReader, GotoLine) {
    ScriptText text;
    text.assign(L"one\ntwo\nthree\nfour");
    std::wstring line;
    struct Case {
        int n;
        bool ok;
        const wchar_t* next;
    };
    for (const Case& c : {Case{0, true, L"one"}, Case{1, true, L"one"}, Case{3, true, L"three"},
                          Case{4, true, L"four"}}) {
        // Reading a line first moves the position, so each case shows that GotoLine counts from
        // the start of the text and not from where the stream stands. Both 0 and 1 lead to the
        // first line.
        text.readLine(line);
        EXPECT_EQ(GotoLine(text, c.n), c.ok) << c.n;
        EXPECT_TRUE(text.readLine(line)) << c.n;
        EXPECT_EQ(line, c.next) << c.n;
    }
    EXPECT_TRUE(GotoLine(text, 9));
    EXPECT_FALSE(text.readLine(line));
    EXPECT_FALSE(text.good());

    test::GameFolder game;
    GotoLine(text, 2);
    EXPECT_FALSE(GotoLine(text, -1));
    text.readLine(line);
    EXPECT_EQ(line, L"two");  // a refused move leaves the position
    EXPECT_NE(test::debugLog(game).find("[GotoLine] incorrect line no: -1 \n"), std::string::npos);
}

TEST(ScriptReader, TimedWaitReadsOnWhenItIsOver) {
    ScriptNovel novel("bg a\nwait 60\nbg b\n");
    DispatchRecorder recorder;
    recorder.on(L"wait", [](LineDispatch::CommandCall& c) {
        c.parser.setSyncExec(NHelper::toIntOr(c.tokens.at(1), 0));
        return -1;
    });
    Parser& main = novel.main();
    main.ReadScript(-1);
    EXPECT_EQ(main.getParserState(), SYNC_EXEC);
    EXPECT_EQ(recorder.argsOf(L"bg"), std::vector<std::wstring>{L"a"});
    // The first call comes while the 60 ms are still running and must change nothing. The sleep of
    // 70 ms outlasts the wait, so the second call reads on and sets the duration back to 0.
    main.AutoContScript_ifNeeded();
    EXPECT_EQ(main.getParserState(), SYNC_EXEC);
    std::this_thread::sleep_for(70ms);
    main.AutoContScript_ifNeeded();
    EXPECT_EQ(recorder.argsOf(L"bg"), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(main.m_syncDuration, 0);
    EXPECT_NE(novel.log().find("[AutoContScript_ifNeeded] SYNC_EXEC COMPLETE. duration:"), std::string::npos);
}

TEST(ScriptReader, TimedWaitsOnlyInPlayAndNotWhenSkipping) {
    // Each pair turns off the wait for a different reason: the first is not in play, the second is
    // in play but skipping with read method 2. In both, setSyncExec must leave PARSE_CONT, or the
    // script would stop for half a second.
    for (const auto& [play, method] : {std::pair{false, 0}, std::pair{true, 2}}) {
        ScriptNovel novel("", play);
        novel.state().m_tweenAnimationDisplay = false;
        novel.state().m_textReadMethod = method;
        novel.main().setParserState(PARSE_CONT);
        novel.main().setSyncExec(500);
        EXPECT_EQ(novel.main().getParserState(), PARSE_CONT);
    }
}

TEST(ScriptReader, SynchronisedCommandWaitEndsWithoutTweens) {
    ScriptNovel novel(".move cg1 10 20 500\nbg after\n");
    DispatchRecorder recorder;
    // The recorder stands in for the real command, so 500 is returned but no tween is started. The
    // leading dot makes the parser wait for one all the same, which is the mismatch that the
    // warning below reports.
    recorder.returns(L"move", 500);
    Parser& main = novel.main();
    main.ReadScript(-1);
    EXPECT_EQ(main.getParserState(), WAIT_CMDFIN);
    EXPECT_TRUE(recorder.argsOf(L"bg").empty());
    main.AutoContScript_ifNeeded();  // nothing tweens: reading goes on
    EXPECT_EQ(recorder.argsOf(L"bg"), std::vector<std::wstring>{L"after"});
    EXPECT_NE(novel.log().find("WARNING. ParserState::WAIT_CMDFIN but no tweens running."), std::string::npos);
}

TEST(ScriptReader, AnInertTweenDoesNotHoldASynchronisedWait) {
    // A fade-out made inert by a later colour tween never finishes: the wait must not hang on it.
    ScriptNovel novel(".move cg1 10 20 500\nbg after\n");
    DispatchRecorder recorder;
    recorder.returns(L"move", 500);
    auto sprite = std::make_shared<NSprite>(ntype::CG, L"cg1", 0);
    // The sprite has to be among the novel's entities, because the check for running tweens can
    // find its tween only there. Without this line the test would repeat the one above, with
    // nothing tweening at all.
    Services::Entities()->InsNovelEntity(sprite, 0, L"cg1");
    Tween inert(TweenType::COLOR, TweenMethod::LINEAR, engineNow(), -1, true, true);
    inert.initVals = {255, 255, 255, 255};
    inert.destVals = {255, 255, 255, 0};
    sprite->tweens().set(inert, true);
    Parser& main = novel.main();
    main.ReadScript(-1);
    ASSERT_EQ(main.getParserState(), WAIT_CMDFIN);
    main.AutoContScript_ifNeeded();
    EXPECT_EQ(recorder.argsOf(L"bg"), std::vector<std::wstring>{L"after"});
    // hasTweens() is still true after the script has read on, so it alone cannot decide whether a
    // synchronised wait is over; inert tweens must be left out of that decision.
    EXPECT_TRUE(sprite->hasTweens());  // the inert tween itself stays queued
}

TEST(ScriptReader, EmptyScriptEndsAtOnce) {
    ScriptNovel novel("");
    DispatchRecorder recorder;
    novel.main().ReadScript(-1);
    EXPECT_TRUE(recorder.calls().empty());
    EXPECT_EQ(novel.main().getParserState(), PARSE_FIN);
    EXPECT_NE(novel.log().find("[Parser] WARNING: SCRIPT CORRUPTED OR NOT LOADED!!! \"start.txt\" \n"),
              std::string::npos);
}

TEST(ScriptReader, GoToScript) {
    ScriptNovel novel("bg start\n");
    novel.game.write("Scripts/other.txt", "bg x\nbookmark mid\nbg y\n");
    DispatchRecorder recorder;
    Parser& main = novel.main();
    // With a bookmark the reader lands on the bookmark's own line, 2, so the next line read is "bg
    // y" and "bg x" is not run.
    main.GoToScript(L"other.txt", L"mid");
    EXPECT_EQ(main.getScriptName(), L"other.txt");
    EXPECT_EQ(main.m_readLineNo, 2);
    main.setParserState(PARSE_CONT);
    main.ReadScript(-1);
    EXPECT_EQ(recorder.argsOf(L"bg"), std::vector<std::wstring>{L"y"});

    // The file cannot be read, so the jump is given up before the parser changes: it keeps the
    // name of the script it was on.
    main.GoToScript(L"missing.txt", L"");
    EXPECT_EQ(main.getScriptName(), L"other.txt");
    const std::string log = novel.log();
    EXPECT_NE(log.find("[GoToScript] script jump complete. current_script:other.txt, bookmark:mid"), std::string::npos);
    EXPECT_NE(log.find("ERROR [Parser::GoToScript] FAILED! dest-script:missing.txt, dest-bookmark: (COULD NOT READ "
                       "TXT FILE)"),
              std::string::npos);
}

TEST(ReadTracker, SavedAndLoaded) {
    ScriptNovel novel("bg a\nbg b\nbg c");
    DispatchRecorder recorder;
    novel.state().m_application = true;
    Parser& main = novel.main();
    main.ReadScript(-1);
    EXPECT_EQ(main.m_readTracker, (std::map<int, int>{{1, 3}}));
    main.m_readTracker.emplace(7, 9);
    ASSERT_TRUE(main.SaveCurReadlineTracker());
    const std::string doc = novel.game.read("SaveData/global0.xml");
    EXPECT_NE(doc.find("<ReadTracker>\n\t<Script name=\"start.txt\">\n\t\t<start-end start=\"1\" end=\"3\" />\n\t\t"
                       "<start-end start=\"7\" end=\"9\" />"),
              std::string::npos)
        << doc;

    // A record is found by the script's name, so a new parser with no text can load what another
    // one saved. A name without a record gives false.
    Parser again(L"start.txt", L"", scripttype::MAIN);
    ASSERT_TRUE(again.LoadCurReadlineTracker());
    EXPECT_EQ(again.m_readTracker, (std::map<int, int>{{1, 3}, {7, 9}}));
    Parser other(L"other.txt", L"", scripttype::MAIN);
    EXPECT_FALSE(other.LoadCurReadlineTracker());

    // Saving again replaces this script's record and keeps the others'.
    novel.game.write("SaveData/global0.xml",
                     "<ReadTracker><Script name=\"other.txt\"><start-end start=\"2\" end=\"4\"/></Script>"
                     "<Script name=\"start.txt\"><start-end start=\"50\" end=\"60\"/></Script></ReadTracker>"
                     "<GlobalVars><var var_name=\"*seen\" var_val=\"1\"/></GlobalVars>");
    // The same document holds other scripts' records and the global variables, so saving must
    // change one element and write the rest back. The range from 50 to 60 goes, since the parser's
    // own ranges replace it and are not merged with it.
    ASSERT_TRUE(main.SaveCurReadlineTracker());
    const std::string resaved = novel.game.read("SaveData/global0.xml");
    EXPECT_NE(resaved.find("<Script name=\"other.txt\">"), std::string::npos) << resaved;
    EXPECT_EQ(resaved.find("start=\"50\""), std::string::npos) << resaved;
    EXPECT_NE(resaved.find("var_name=\"*seen\""), std::string::npos) << resaved;
}

TEST(ReadTracker, OnlyTheApplicationsMainScriptIsSaved) {
    ScriptNovel novel("bg a\n");
    Parser& main = novel.main();
    EXPECT_FALSE(main.SaveCurReadlineTracker());  // the editor keeps no record
    novel.state().m_application = true;
    auto sub = novel.push(L"sub.txt", "bg s\n");
    EXPECT_FALSE(sub->SaveCurReadlineTracker());
    EXPECT_FALSE(novel.game.exists("SaveData/global0.xml"));
}

TEST(ReadTracker, BrokenDocumentIsNotWrittenOver) {
    ScriptNovel novel("bg a\n");
    novel.state().m_application = true;
    const std::string broken = "<ReadTracker><Script name=\"start.txt\"><start-end start=\"1\" end=\"3\"/>";
    novel.game.write("SaveData/global0.xml", broken);
    // The parser is given something to save, so the refusal can come from nothing but the
    // document, whose closing tags are missing. Writing over it would lose whatever else it held.
    novel.main().m_readTracker = {{1, 1}};
    EXPECT_FALSE(novel.main().SaveCurReadlineTracker());
    EXPECT_EQ(novel.game.read("SaveData/global0.xml"), broken);
    EXPECT_NE(novel.log().find("did not parse when it was loaded"), std::string::npos);
}

// A record from the file is taken as it stands, whatever line numbers it holds.
TEST(ReadTracker, RangesAtTheEndsOfTheLineNumbersAreKept) {
    ScriptNovel novel("bg a\nbg b\nbg c\n");
    DispatchRecorder recorder;
    novel.game.write("SaveData/global0.xml",
                     "<ReadTracker><Script name=\"start.txt\"><start-end start=\"-3\" end=\"0\"/>"
                     "<start-end start=\"2\" end=\"2147483647\"/></Script></ReadTracker>");
    novel.state().m_textReadMethod = 2;
    novel.main().seekLine(2);
    novel.main().ReadScript(-1);
    EXPECT_EQ(novel.main().m_readTracker, (std::map<int, int>{{-3, 0}, {2, 2147483647}}));
    EXPECT_EQ(novel.state().m_textReadMethod, 2) << "every line read was in the record";
}

TEST(ReadTracker, SkippingStopsAtTheFirstLineNotRead) {
    ScriptNovel novel("");
    NovelState& state = novel.state();
    Parser& main = novel.main();
    main.m_readTracker = {{1, 5}, {10, 20}};
    state.m_textReadMethod = 2;
    state.sysTextSkipMethod = 1;
    main.m_readLineNo = 10;  // the range that starts at 10 is found: still skipping
    main.updateReadTracker();
    EXPECT_EQ(state.m_textReadMethod, 2);
    EXPECT_EQ(main.m_readTracker, (std::map<int, int>{{1, 5}, {10, 20}}));
    main.m_readLineNo = 6;  // not read before: skipping ends, and the range grows to take it
    main.updateReadTracker();
    EXPECT_EQ(state.m_textReadMethod, 0);
    EXPECT_EQ(main.m_readTracker, (std::map<int, int>{{1, 6}, {10, 20}}));
    // The step before ended the skipping by setting the method to 0, so it must be switched on
    // again for this one to show anything.
    state.m_textReadMethod = 2;
    main.m_readLineNo = 8;  // away from every range: a range of its own
    main.updateReadTracker();
    EXPECT_EQ(state.m_textReadMethod, 0);
    EXPECT_EQ(main.m_readTracker, (std::map<int, int>{{1, 6}, {8, 8}, {10, 20}}));
    const std::string log = novel.log();
    EXPECT_NE(log.find("...skipping (skipmode:1, s:start.txt, l:10) (skiprange:10~20)"), std::string::npos);
    EXPECT_NE(log.find("...skip fin. out of range (skipmode:1, s:start.txt, l:6) (skiprange:1~5)"), std::string::npos);
    EXPECT_NE(log.find("...skip fin. out of range (skipmode:1, s:start.txt, l:8) (skiprange:1~6)"), std::string::npos);
}

TEST(ParserStack, DepthIsCapped) {
    ScriptNovel novel("");
    NParser& stack = novel.stack();
    std::vector<std::shared_ptr<Parser>> pushed;
    while (stack.canPush()) pushed.push_back(novel.push(L"s" + std::to_wstring(pushed.size()) + L".txt", "bg x\n"));
    // The count includes the main script, so 63 pushed scripts fill a stack of 64 and the last has
    // index 63.
    EXPECT_EQ(stack.getParserCount(), MAX_PARSER_DEPTH);
    EXPECT_EQ(pushed.back()->getIdx(), MAX_PARSER_DEPTH - 1);

    auto refused = std::make_shared<Parser>(L"deep.txt", L"bg deep\n", scripttype::PUSHED);
    EXPECT_FALSE(stack.pushParser(refused));
    EXPECT_EQ(refused->getIdx(), -1);
    EXPECT_EQ(stack.getParserCount(), MAX_PARSER_DEPTH);
    // A push onto a full stack does more than fail: it marks each pushed script as finished, so
    // that a runaway chain unwinds as a whole.
    for (const auto& p : pushed) EXPECT_EQ(p->getParserState(), PARSE_POP);
    // A refused parser never reads.
    DispatchRecorder recorder;
    // PARSE_CONT would normally let it read, so here it is the missing place on the stack, shown
    // by index -1, that stops it.
    refused->setParserState(PARSE_CONT);
    refused->ReadScript(-1);
    EXPECT_TRUE(recorder.calls().empty());

    // Until the stack is back to the main script, nothing is started.
    stack.popParser();
    // One place is free now, and still nothing may be pushed. canPush is thus not a plain depth
    // test: after an overflow it stays false until the main script is alone again. That also keeps
    // the "stack full" error to one entry, as this later refusal is logged with another message.
    EXPECT_FALSE(stack.canPush());
    EXPECT_FALSE(stack.pushParser(std::make_shared<Parser>(L"again.txt", L"", scripttype::PUSHED)));
    stack.popToMainParser();
    EXPECT_TRUE(stack.canPush());
    EXPECT_TRUE(novel.push(L"fresh.txt", "bg fresh\n"));

    const std::string log = novel.log();
    EXPECT_EQ(test::countOf(log, "ERROR. [NParser::pushParser] parser stack full (64 scripts): 'deep.txt'"), 1) << log;
    EXPECT_NE(log.find("[NParser::pushParser] 'again.txt' is not started: the started scripts are being finished"),
              std::string::npos);
    EXPECT_NE(log.find("[Parser::ReadScript] 'deep.txt' is not on the parser stack: it is not read"),
              std::string::npos);
    EXPECT_FALSE(test::shownBoxes().empty());  // an ERROR in play shows the error box
}

TEST(ParserStack, ScriptThatStartsItselfStops) {
    ScriptNovel novel("script self.txt\nbg main-after\n");
    // Each copy starts the next with its first piece until the stack is full. The second pieces on
    // the way back still run but are refused, which gives 1 + 2 * 63 = 127 calls. If pushing were
    // allowed again as soon as one script was popped, each level would start two more and the
    // calls would double with the depth. The line after them does not run, as its script is
    // already finished.
    novel.game.write("Scripts/self.txt", "script self.txt | script self.txt\nbg self-after\n");
    DispatchRecorder recorder;
    scriptLikeTheEngine(recorder);
    novel.main().ReadScript(-1);
    EXPECT_EQ(novel.stack().getParserCount(), 1);
    EXPECT_EQ(recorder.argsOf(L"bg"), std::vector<std::wstring>{L"main-after"});
    // The main script's call and two from each of the 63 scripts started before the stack was full.
    EXPECT_EQ(recorder.argsOf(L"script").size(), 1u + 2u * (MAX_PARSER_DEPTH - 1));
    EXPECT_EQ(test::countOf(novel.log(), "ERROR. [NParser::pushParser] parser stack full"), 1);
    EXPECT_TRUE(novel.stack().canPush());
}

TEST(ParserStack, PushedScriptThatEndsAtOnceIsPopped) {
    ScriptNovel novel("");
    DispatchRecorder recorder;
    recorder.on(L"wait", [](LineDispatch::CommandCall& c) {
        c.parser.setSyncExec(1000);
        return -1;
    });
    NParser& stack = novel.stack();
    auto ends = novel.push(L"ends.txt", "bg a\n");
    // The result tells whether the script is still there: false when it ended and was popped
    // during the read, true when it stopped at a wait and stays on the stack.
    EXPECT_FALSE(stack.readPushedParser(ends));
    EXPECT_EQ(stack.getParserCount(), 1);
    auto waits = novel.push(L"waits.txt", "bg b\nwait 1000\nbg c\n");
    EXPECT_TRUE(stack.readPushedParser(waits));
    EXPECT_EQ(stack.getParserCount(), 2);
    EXPECT_EQ(waits->getParserState(), SYNC_EXEC);
    // Only the current parser is read.
    auto below = std::make_shared<Parser>(L"notpushed.txt", L"bg d\n", scripttype::PUSHED);
    EXPECT_FALSE(stack.readPushedParser(below));
    EXPECT_EQ(recorder.argsOf(L"bg"), (std::vector<std::wstring>{L"a", L"b"}));
}

TEST(ParserStack, PoppedParserStopsReading) {
    ScriptNovel novel("");
    DispatchRecorder recorder;
    recorder.on(L"bg", [](LineDispatch::CommandCall& c) {
        if (c.tokens.at(1) == L"pop") Services::NParser()->popParser();
        return 0;
    });
    std::weak_ptr<Parser> weak;
    {
        auto sub = novel.push(L"sub.txt", "bg a\nbg pop | bg same-line\nbg b\n");
        weak = sub;
        sub->setParserState(PARSE_CONT);
        // After the reset below, popParser drops the last reference held outside the read while
        // ReadScript is still running on this object. The read has to survive that, skip the rest
        // of the line as well as the next one, and let the parser go when it returns, so this
        // pointer is not to be used afterwards.
        Parser* reading = sub.get();
        sub.reset();  // only the stack holds it now
        reading->ReadScript(-1);
    }
    EXPECT_EQ(recorder.argsOf(L"bg"), (std::vector<std::wstring>{L"a", L"pop"}));
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(novel.stack().getParserCount(), 1);
}

TEST(ParserStack, ReplacedStackStopsReading) {
    ScriptNovel novel("bg a\nbg replace\nbg b\n");
    DispatchRecorder recorder;
    recorder.on(L"bg", [](LineDispatch::CommandCall& c) {
        // Assigning a new stack destroys the old one while its main script is being read, as
        // loading a game from within a command would. The old reader must stop there and not go on
        // with the new text, whose line number is still 0 below.
        if (c.tokens.at(1) == L"replace") Services::pNParser = std::make_unique<NParser>(L"loaded.txt", L"bg other\n");
        return 0;
    });
    novel.main().ReadScript(-1);
    EXPECT_EQ(recorder.argsOf(L"bg"), (std::vector<std::wstring>{L"a", L"replace"}));
    EXPECT_EQ(Services::getMainParser()->getScriptName(), L"loaded.txt");
    EXPECT_EQ(Services::getMainParser()->m_readLineNo, 0);
}

TEST(ParserStack, DeferredReadSkipsAParserThatIsGone) {
    ScriptNovel novel("bg main\n");
    DispatchRecorder recorder;
    auto sub = novel.push(L"sub.txt", "bg sub\n");
    sub->setParserState(PARSE_CONT);
    // The read is put off until runDeferredFunctions, and by then the parser has been popped and
    // released. The queued call must notice that itself and log the script's name instead of using
    // the dead object.
    sub->queueReadScript(-1);
    novel.stack().popParser();
    sub.reset();
    Services::runDeferredFunctions();
    EXPECT_TRUE(recorder.calls().empty());
    EXPECT_NE(novel.log().find("[Parser::queueReadScript] script 'sub.txt' has ended since it asked to read on"),
              std::string::npos);

    // The same call with a parser that still exists does run its script, so the empty record above
    // is due to the parser being gone and not to a queue that does nothing.
    novel.main().queueReadScript(-1);
    Services::runDeferredFunctions();
    EXPECT_EQ(recorder.argsOf(L"bg"), std::vector<std::wstring>{L"main"});
}
