// The Lua bridge: Lua files and inline Lua code run from script lines, the four functions Lua
// calls back with (orvCmd, orvGetVar, orvSetVar, orvPrint), errors of every kind, and the one
// Lua state that outlives an engine start. Each test case is a process of its own, so each
// starts with a fresh Lua state.
#include <stdexcept>

#include <gtest/gtest.h>

#include "CmdHandlers.h"
#include "InputFixture.h"
#include "NScriptExtern.h"

using namespace orv;

namespace {

// A novel whose start script is script, with Scripts/init.lua (a Lua file that does nothing:
// running it opens the libraries and the engine's functions).
struct LuaNovel : test::Novel {
    // Base Novel is built first, and nothing of the script runs before read(). A test can
    // therefore still add files to game, or write Scripts/init.lua again with its own content, as
    // long as it does so before calling read().
    explicit LuaNovel(const std::string& script, bool play = true) : Novel(script, play) {
        game.write("Scripts/init.lua", "-- the first Lua file opens the libraries\n");
    }
    // Drives the main parser only. A test that leaves another script on the stack has to step
    // Services::getCurParser() itself.
    void read() { main().ReadScript(-1); }
    // A plain substring search over the whole log, so a text that ends in \n also pins the end of
    // the logged line.
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }
};

// Start of the line logged for a chunk that fails while running. The code or file name follows,
// then "' caused an error. error:" and Lua's message.
const std::string kCaused = "ERROR! (NScriptExtern::Load) script:'";

}  // namespace

// ---- the first Lua file, and the state that lives on ---------------------------------------------

TEST(LuaBridge, InlineLuaBeforeTheFirstFileFindsNeitherLibrariesNorFunctions) {
    // The same two calls stand before and after the first Lua file, so the file is the only
    // difference between the failing and the working pair.
    LuaNovel novel(
        "lua print(\"x\")\n"
        "lua orvSetVar(\"early\", \"1\")\n"
        "script init.lua\n"
        "lua print(\"x\")\n"
        "lua orvSetVar(\"late\", \"1\")\n");
    novel.read();
    const std::string log = novel.log();
    // The code shows up twice in the expected line: once as the engine's script name and once
    // inside [string "..."], the way Lua names a chunk that was loaded from a string.
    EXPECT_NE(log.find(kCaused + "print(\"x\")' caused an error. error:[string \"print(\"x\")\"]:1: attempt to call a nil "
                                 "value (global 'print')\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("global 'orvSetVar'"), std::string::npos);
    // Only the two lines before the file failed.
    EXPECT_EQ(test::countOf(log, "caused an error"), 2) << log;
    EXPECT_EQ(novel.var(L"early"), L"<none>");
    EXPECT_EQ(novel.var(L"late"), L"1");
    // One memory line per run: four lines and the file.
    EXPECT_EQ(test::countOf(log, "Lua memory used:"), 5);
    // Five runs, but one version line: the state is set up once and not again for each run.
    EXPECT_EQ(test::countOf(log, "[NScriptExtern] Lua 5.3"), 1);
}

TEST(LuaBridge, FilesAndInlineCodeShareTheirGlobals) {
    // The global passes through three chunks: a.lua sets 40, the inline line makes it 41, b.lua
    // stores 41 + 1 = 42. The hidden value is wrapped in quotes because orvSetVar would otherwise
    // look up the word nil as a variable.
    LuaNovel novel(
        "script a.lua\n"
        "lua shared = shared + 1\n"
        "script b.lua\n");
    novel.game.write("Scripts/a.lua", "shared = 40\nlocal hidden = 1\n");
    novel.game.write("Scripts/b.lua", "orvSetVar('shared', shared + 1)\norvSetVar('hidden', \"'\" .. tostring(hidden) .. \"'\")\n");
    novel.read();
    EXPECT_EQ(novel.var(L"shared"), L"42");
    EXPECT_EQ(novel.var(L"hidden"), L"nil");  // a file's locals stay in the file
}

TEST(LuaBridge, TheStateOutlivesAnEngineStartAndItsFunctionsRestWhileNoEngineRuns) {
    {
        // The inner block ends this novel before the second one starts. The Lua global visits goes
        // from nil to 1 here and can only reach 2 later if the Lua state was kept.
        LuaNovel first("script init.lua\nlua visits = (visits or 0) + 1\n");
        // Replaces the init.lua from the constructor. whileClosed is a global function, so it can
        // still be called by name once this novel is gone.
        first.game.write("Scripts/init.lua",
                         "function whileClosed()\n"
                         "  seen = orvGetVar('anything')\n"
                         "  orvSetVar('x', '1') orvCmd('var y = 1') orvPrint('closed\\n')\n"
                         "end\n");
        first.read();
    }
    // Between the starts: no novel state, no parser. The functions do nothing.
    NScriptExtern::Load(L"whileClosed()", L"");
    // seen was filled while no engine ran. It is copied into a novel variable here because the
    // test can read those but not Lua globals.
    LuaNovel second("script init.lua\nlua visits = visits + 1 orvSetVar('visits', visits) orvSetVar('seen', \"'\" .. seen .. \"'\")\n");
    second.game.write("Scripts/init.lua", "-- already open: nothing is registered twice\n");
    second.read();
    EXPECT_EQ(second.var(L"visits"), L"2");
    EXPECT_EQ(second.var(L"seen"), L"_VALUE_DOES_NOT_EXIST");
    // The orvSetVar call made between the two starts is dropped, not held back and applied to the
    // next novel.
    EXPECT_EQ(second.var(L"x"), L"<none>");
    EXPECT_EQ(second.log().find("caused an error"), std::string::npos) << second.log();
}

TEST(LuaBridge, AGcHandlerThatCallsTheEngineAtShutdownIsHarmless) {
    // The global keeper holds the table, so it stays reachable until the state closes. The __gc
    // field must already be in the metatable when setmetatable is called, or Lua does not mark the
    // table for finalizing.
    LuaNovel novel("script init.lua\n");
    // Collected when the state closes, as the process ends (the engine is gone by then).
    novel.game.write("Scripts/init.lua",
                     "keeper = setmetatable({}, {__gc = function() orvPrint('bye\\n') orvCmd('var z = 1') "
                     "orvSetVar('z', '2') orvGetVar('z') end})\n");
    novel.read();
    // This covers the set-up only. The handler runs after the test body has returned, so trouble
    // there shows in how the process ends and not in an expectation.
    EXPECT_EQ(novel.log().find("caused an error"), std::string::npos) << novel.log();
}

// ---- orvSetVar and orvGetVar ------------------------------------------------------------------------

TEST(LuaBridge, SetVarTakesTheValueAsAVarLineDoes) {
    // One row is one inline Lua line and the variable it should leave behind. logLine stays null
    // where no particular log text is expected.
    struct Case {
        const char* call;
        const wchar_t* name;
        const wchar_t* value;  // afterwards; "<none>" when no such variable
        const char* logLine = nullptr;
    };
    const Case cases[] = {
        {"orvSetVar('a', 'hello')", L"a", L"", "ERROR: variable:'hello' does not exist (script:start.txt, line:3)"},
        {"orvSetVar('b', \"'hello'\")", L"b", L"hello"},
        {"orvSetVar('c', '\"hello\"')", L"c", L"hello"},
        {"orvSetVar('d', '5')", L"d", L"5"},
        {"orvSetVar('e', 5)", L"e", L"5"},
        {"orvSetVar('f', 2.5)", L"f", L"2.5"},
        {"orvSetVar('g', 'known')", L"g", L"a known value"},
        {"orvSetVar('h', \"'two  words'\")", L"h", L"two  words"},
        {"orvSetVar('*lasting', 7)", L"*lasting", L"7"},
        {"orvSetVar('\xe5\x90\x8d', \"'\xc3\xa4\xc3\xb6'\")", L"\u540d", L"\u00e4\u00f6"},
        {"orvSetVar('bad', \"'\\xff\\xfe'\")", L"bad", L"\uFFFD\uFFFD"},
    };
    std::string script = "script init.lua\nvar known = 'a known value'\n";
    for (const Case& c : cases) script += std::string("lua ") + c.call + "\n";
    LuaNovel novel(script);
    novel.read();
    for (const Case& c : cases) {
        EXPECT_EQ(novel.var(c.name), c.value) << c.call;
        if (c.logLine) {
            EXPECT_TRUE(novel.logged(c.logLine)) << c.call;
        }
    }
    // The unknown variable in the first row is reported by the engine's own log line and does not
    // raise an error in Lua.
    EXPECT_EQ(novel.log().find("caused an error"), std::string::npos) << novel.log();
}

TEST(LuaBridge, GetVarGivesWhatAWordStandsFor) {
    // Covers a variable, an unknown name, a number, a quoted text and a non-ASCII name. The number
    // comes back as itself, the quoted text keeps its quotes, and an unknown name gives a marker
    // string, not nil, so the .. joins cannot fail on it.
    LuaNovel novel(
        "script init.lua\n"
        "var known = 'a known value'\n"
        "var \xe5\x90\x8d = '\xc3\xa4\xc3\xb6'\n"
        "lua orvPrint('[' .. orvGetVar('known') .. ',' .. orvGetVar('nosuch') .. ',' .. orvGetVar('12') .. ',' .. "
        "orvGetVar(\"'quoted'\") .. ',' .. orvGetVar('\xe5\x90\x8d') .. ']\\n')\n");
    novel.read();
    EXPECT_TRUE(novel.logged("[a known value,_VALUE_DOES_NOT_EXIST,12,'quoted',\xc3\xa4\xc3\xb6]\n")) << novel.log();
}

// ---- orvPrint -----------------------------------------------------------------------------------

TEST(LuaBridge, PrintWritesTheTextAsGivenNeverAsAFormat) {
    // The doubled %% must come out doubled, since a printf-style call would shrink it to one and
    // try to read arguments for %s and %n. orvPrint adds no line end of its own, so 12.5 and the
    // following '\n' join into one line.
    LuaNovel novel(
        "script init.lua\n"
        "lua orvPrint('100%% sure: %s %n %i %S\\n')\n"
        "lua orvPrint(12.5) orvPrint('\\n')\n"
        "lua orvPrint('broken \\xff end\\n')\n");
    novel.read();
    EXPECT_TRUE(novel.logged("100%% sure: %s %n %i %S\n")) << novel.log();
    EXPECT_TRUE(novel.logged("12.5\n"));
    EXPECT_TRUE(novel.logged("broken \xef\xbf\xbd end\n"));
}

// ---- orvCmd -----------------------------------------------------------------------------------

TEST(LuaBridge, CmdRunsACommandLineOnTheCurrentParser) {
    // The lines build on each other: b copies a, and the nested lua line passes the bare word a,
    // which resolves to "from lua". In the last line neither the empty nor the unknown command
    // raises a Lua error, so goesOn is still set.
    LuaNovel novel(
        "script init.lua\n"
        "lua orvCmd(\"var a = 'from lua'\") orvCmd('var b = a')\n"
        "lua orvCmd(\"lua orvSetVar('nested', 'a')\")\n"
        "lua orvCmd('script nest.lua')\n"
        "lua orvCmd('') orvCmd('frobnicate now') orvSetVar('goesOn', 1)\n");
    // The [[ ]] string carries both kinds of quotes through to the inner lua line without escapes.
    novel.game.write("Scripts/nest.lua", "orvCmd([[lua orvSetVar('deeper', \"'yes'\")]])\n");
    novel.read();
    EXPECT_EQ(novel.var(L"a"), L"from lua");
    EXPECT_EQ(novel.var(L"b"), L"from lua");
    EXPECT_EQ(novel.var(L"nested"), L"from lua");
    EXPECT_EQ(novel.var(L"deeper"), L"yes");
    EXPECT_EQ(novel.var(L"goesOn"), L"1");
    const std::string log = novel.log();
    // An empty line and a line no command takes: the dispatcher's line.
    EXPECT_NE(log.find("UNKNOWN or INVALID COMMAND:'' script-name:start.txt"), std::string::npos) << log;
    EXPECT_NE(log.find("UNKNOWN or INVALID COMMAND:'frobnicate' script-name:start.txt"), std::string::npos);
    EXPECT_EQ(log.find("caused an error"), std::string::npos) << log;
    // Each orvCmd has to hand the parser back with the script type it had before.
    EXPECT_EQ(novel.main().getScriptType(), scripttype::MAIN);
}

TEST(LuaBridge, CmdRunsAsAPushedScriptSoItWorksInTheEditedMainScript) {
    // While editing, var lines of the main script itself do nothing; from Lua they run.
    LuaNovel novel(
        "script init.lua\n"
        "var direct = 1\n"
        "lua orvCmd('var fromLua = 1')\n",
        /*play=*/false);
    novel.read();
    EXPECT_EQ(novel.var(L"direct"), L"<none>");
    EXPECT_EQ(novel.var(L"fromLua"), L"1");
    EXPECT_EQ(novel.main().getScriptType(), scripttype::MAIN);
}

TEST(LuaBridge, CmdInScenarioModeRunsACommandNotText) {
    LuaNovel novel("script init.lua\n");
    // Read before scenario mode is switched on, so that init.lua has registered orvCmd and its
    // line is taken as a command.
    novel.read();
    int textLines = 0;
    // Takes the place of the text line handler while this object lives and counts its calls. Zero
    // calls at the end means the line starting with a quote was not shown as text.
    LineDispatch::ScopedStandIn text(LineDispatch::TEXT_LINE, [&](LineDispatch::CommandCall&) { return ++textLines; });
    novel.main().setScenario(true);
    NScriptExtern::Load(L"orvCmd(\"var said = 'yes'\") orvCmd('\"Hello there')", L"");
    EXPECT_EQ(novel.var(L"said"), L"yes");
    EXPECT_EQ(textLines, 0);
}

TEST(LuaBridge, CmdJumpMovesTheParserWhileLuaGoesOn) {
    // The jump changes where the parser reads next but does not cut the running chunk short.
    // luaGoesOn is set first, then reading goes on behind the bookmark and passes over skipped.
    LuaNovel novel(
        "script init.lua\n"
        "lua orvCmd('jump b2') orvSetVar('luaGoesOn', 1)\n"
        "var skipped = 1\n"
        "bookmark b2\n"
        "var reached = 1\n");
    novel.read();
    EXPECT_EQ(novel.var(L"skipped"), L"<none>");
    EXPECT_EQ(novel.var(L"reached"), L"1");
    EXPECT_EQ(novel.var(L"luaGoesOn"), L"1");
}

TEST(LuaBridge, CmdJumpToTheMainScriptFromASubScriptLeavesNoParserBehind) {
    LuaNovel novel(
        "script init.lua\n"
        "script sub.txt\n"
        "var mainGoesOn = 1\n");
    // The jump is made one level down but changes the main script: other.txt takes the place of
    // start.txt, so neither the rest of sub.txt nor the rest of start.txt runs.
    novel.game.write("Scripts/sub.txt", "lua orvCmd('jump *other.txt') orvSetVar('luaGoesOn', 1)\nvar subGoesOn = 1\n");
    novel.game.write("Scripts/other.txt", "var inOther = 1\n");
    novel.read();
    // Popped by the frame loop's next read.
    for (int i = 0; i < 4 && novel.stack().getParserCount() > 1; ++i) Services::getCurParser()->ReadScript(-1);
    novel.main().ReadScript(-1);
    EXPECT_EQ(novel.stack().getParserCount(), 1);
    EXPECT_EQ(novel.main().getScriptName(), L"other.txt");
    EXPECT_EQ(novel.var(L"inOther"), L"1");
    EXPECT_EQ(novel.var(L"luaGoesOn"), L"1");
    EXPECT_EQ(novel.var(L"subGoesOn"), L"<none>");
    EXPECT_EQ(novel.var(L"mainGoesOn"), L"<none>");
}

TEST(LuaBridge, CmdWithoutAParserDoesNothing) {
    LuaNovel novel("script init.lua\n");
    novel.read();
    // Takes away the parser but leaves the novel's variables, which is why orvSetVar still works
    // in the same chunk where orvCmd does nothing.
    Services::pNParser.reset();
    NScriptExtern::Load(L"orvCmd('var z = 1') orvSetVar('after', 1)", L"");
    EXPECT_EQ(novel.var(L"z"), L"<none>");
    EXPECT_EQ(novel.var(L"after"), L"1");
    // The missing parser is passed over silently, with neither an engine message nor a Lua error.
    EXPECT_FALSE(novel.logged("NPARSER NULLPTR"));
    EXPECT_FALSE(novel.logged("caused an error"));
}

TEST(LuaBridge, CmdFromACoroutineRunsNestedLuaOnIt) {
    LuaNovel novel("script init.lua\nscript co.lua\nvar done = 1\n");
    // The first co() runs both orvCmd lines and stops at the plain yield; the second resumes there
    // and sets resumed. The yield inside the command line fails because orvCmd, a C function, lies
    // between it and the coroutine, and that error ends only the nested chunk.
    novel.game.write("Scripts/co.lua",
                     "local co = coroutine.wrap(function()\n"
                     "  orvCmd([[lua orvSetVar('fromCo', \"'yes'\")]])\n"
                     "  orvCmd([[lua coroutine.yield()]])\n"
                     "  coroutine.yield()\n"
                     "  orvSetVar('resumed', 1)\n"
                     "end)\n"
                     "co() co()\n");
    novel.read();
    EXPECT_EQ(novel.var(L"fromCo"), L"yes");
    EXPECT_EQ(novel.var(L"resumed"), L"1");
    EXPECT_EQ(novel.var(L"done"), L"1");
    // Lua code of a command line cannot yield out of the line.
    EXPECT_TRUE(novel.logged("script:'coroutine.yield()' caused an error. error:attempt to yield across a C-call "
                             "boundary\n"))
        << novel.log();
}

TEST(LuaBridge, AnExceptionOfAHandlerBecomesALuaError) {
    // The first call catches the error with pcall and keeps its message; the second lets it end
    // the chunk, so notReached stays unset. Either way the script goes on to its next line.
    LuaNovel novel(
        "script init.lua\n"
        "lua ok, message = pcall(orvCmd, 'bg room.png') orvSetVar('caught', \"'\" .. message .. \"'\")\n"
        "lua orvCmd('bg room.png') orvSetVar('notReached', 1)\n"
        "var after = 1\n");
    // Must be declared before read() and outlive it, since the bg lines run in there.
    LineDispatch::ScopedStandIn broken(L"bg", [](LineDispatch::CommandCall&) -> int {
        throw std::runtime_error("the handler broke");
    });
    novel.read();
    // No position in front of the message, because the direct caller is pcall, a C function.
    // Called straight from the chunk below, the same error starts with [string "..."]:1:.
    EXPECT_EQ(novel.var(L"caught"), L"orvCmd: the handler broke");
    EXPECT_EQ(novel.var(L"notReached"), L"<none>");
    EXPECT_EQ(novel.var(L"after"), L"1");
    EXPECT_TRUE(novel.logged("script:'orvCmd('bg room.png') orvSetVar('notReached', 1)' caused an error. error:[string "
                             "\"orvCmd('bg room.png') orvSetVar('notReached',...\"]:1: orvCmd: the handler broke\n"))
        << novel.log();
    // The parser the line ran on is as it was.
    EXPECT_EQ(novel.main().getScriptType(), scripttype::MAIN);
    // The tokens of the failed bg line must not stay on the parser, even though the handler left
    // by an exception.
    EXPECT_TRUE(novel.main().parseTokens.empty() || novel.main().parseTokens.front() != L"bg");
}

// ---- bad input ------------------------------------------------------------------------------------

TEST(LuaBridge, ErrorsAreLoggedAndTheScriptGoesOn) {
    struct Case {
        const char* line;
        const char* logLine;
    };
    // Lua puts a position in front of string messages only, so error("x") gets one and error(42)
    // does not. A table is described by its type unless it has __tostring. The gone.lua text stops
    // before the line number, so rows can be moved. A finalizer runs only when the collector does,
    // so the last row relies on a collection before the log is read.
    const Case cases[] = {
        {"lua error(\"x\")", "script:'error(\"x\")' caused an error. error:[string \"error(\"x\")\"]:1: x\n"},
        {"lua error({})", "script:'error({})' caused an error. error:(error object is a table value)\n"},
        {"lua error(42)", "script:'error(42)' caused an error. error:42\n"},
        {"lua error(setmetatable({}, {__tostring = function() return 'told' end}))", "caused an error. error:told\n"},
        {"lua error()", "caused an error. error:(error object is a nil value)\n"},
        {"lua local function f() return 1 + f() end f()", "stack overflow"},
        {"lua orvCmd()", "bad argument #1 to 'orvCmd' (string expected, got no value)\n"},
        {"lua orvSetVar(nil)", "bad argument #1 to 'orvSetVar' (string expected, got nil)\n"},
        {"lua orvSetVar('x')", "bad argument #2 to 'orvSetVar' (string expected, got no value)\n"},
        {"lua orvGetVar({})", "bad argument #1 to 'orvGetVar' (string expected, got table)\n"},
        {"lua orvPrint()", "bad argument #1 to 'orvPrint' (string expected, got no value)\n"},
        {"lua x = = 1", "ERROR! (NScriptExtern::Load) script:'x = = 1' is not valid\n"},
        {"script bad.lua", "ERROR! (NScriptExtern::Load) script:'bad.lua' is not valid\n"},
        {"script gone.lua", "ERROR [NScriptExtern::LoadFile] FAILED! dest-script:gone.lua (script:start.txt, line:"},
        {"script fails.lua", "script:'fails.lua' caused an error. error:fails.lua:2: in the file\n"},
        {"lua setmetatable({}, {__gc = function() error('in gc') end})", "error in __gc metamethod"},
    };
    std::string script = "script init.lua\n";
    for (const Case& c : cases) script += std::string(c.line) + "\n";
    // Comes after all the failing lines, so it is set only if none of them stopped the script.
    script += "var done = 1\n";
    LuaNovel novel(script);
    novel.game.write("Scripts/bad.lua", "local = 1\n");
    novel.game.write("Scripts/fails.lua", "local x = 1\nerror('in the file')\n");
    novel.read();
    const std::string log = novel.log();
    // All rows search the same log, so a new row needs a text that no other row's error can
    // produce.
    for (const Case& c : cases) EXPECT_NE(log.find(c.logLine), std::string::npos) << c.line << "\n" << log;
    // The compiler's own message follows the refusal.
    EXPECT_NE(log.find("[NScriptExtern::Load] bad.lua:1: <name> expected near '='"), std::string::npos);
    EXPECT_EQ(novel.var(L"done"), L"1");
}

TEST(LuaBridge, APrecompiledChunkIsRefused) {
    LuaNovel novel("script init.lua\nscript dump.lua\nscript dumped.lua\nvar done = 1\n");
    // Writes the compiled form of a function to dumped.lua, which the next script line then tries
    // to run. The relative path counts on the working directory being the game's folder.
    novel.game.write("Scripts/dump.lua",
                     "local out = assert(io.open('Scripts/dumped.lua', 'wb'))\n"
                     "out:write(string.dump(function() orvSetVar('ran', 1) end)) out:close()\n");
    novel.read();
    // Without this file the next line would fail as a missing file and the refusal would not be
    // tested at all.
    ASSERT_TRUE(novel.game.exists("Scripts/dumped.lua"));
    EXPECT_TRUE(novel.logged("ERROR! (NScriptExtern::Load) script:'dumped.lua' is not valid\n")) << novel.log();
    EXPECT_TRUE(novel.logged("attempt to load a binary chunk (mode is 't')"));
    EXPECT_EQ(novel.var(L"ran"), L"<none>");
    EXPECT_EQ(novel.var(L"done"), L"1");
}

TEST(LuaBridge, RunawayRecursionThroughCommandLinesEnds) {
    LuaNovel novel("script init.lua\nscript again.lua\nvar done = 1\n");
    // Each call of again() runs a lua line that calls again(), so every level adds both a command
    // line and a Lua call.
    novel.game.write("Scripts/again.lua", "depth = 0\nfunction again() depth = depth + 1 orvCmd('lua again()') end\nagain()\n");
    novel.read();
    EXPECT_EQ(novel.var(L"done"), L"1");
    // The nesting is stopped somewhere: by the engine's limit on lines handed on by lines (each
    // orvCmd line is one more level), or by Lua's own.
    EXPECT_TRUE(novel.logged("hands on commands more than 64 deep") || novel.logged("caused an error"));
}

TEST(LuaBridge, AByteOrderMarkBeforeAFileIsSkipped) {
    LuaNovel novel("script init.lua\nscript marked.lua\n");
    // The three bytes are the UTF-8 byte order mark. The \xbf escape ends at the o because that is
    // no hex digit; text starting with a digit or a letter from a to f would be swallowed into it.
    novel.game.write("Scripts/marked.lua", "\xef\xbb\xbforvSetVar('marked', 1)\n");
    novel.read();
    EXPECT_EQ(novel.var(L"marked"), L"1");
}
