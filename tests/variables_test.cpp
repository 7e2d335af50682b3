// Variables and conditions: what a word stands for, {{name}} markers, the var command with its
// operators, refusals and global variables, and the if command.
#include <chrono>
#include <clocale>
#include <filesystem>
#include <set>
#include <cstdlib>

#include <gtest/gtest.h>

#include "CmdHandlers.h"
#include "InputFixture.h"
#include "LineDispatch.h"
#include "Variables.h"

using namespace orv;

namespace {
// Short name for the engine's answer to a word that stands for nothing, used in the expected
// values further down. It is a value of its own, distinct from an empty string.
const std::wstring S = VALUE_DOES_NOT_EXIST;

// Puts a variable straight into the map without going through ExecuteVar, so a test can set up
// names and values that the command's own parsing would change or refuse. The map is fetched into
// a local, changed there and set back whole; without the last step the change would be lost.
void setVar(const std::wstring& name, const std::wstring& value) {
    VariableMap vars = Services::SysVars()->m_variables.get();
    vars[name] = value;
    Services::SysVars()->m_variables.set(vars, false);
}
}  // namespace

// ---- var ---------------------------------------------------------------------------------------------

TEST(Var, AssignmentsOperatorsAndRefusals) {
    // One row is a short script and the value of one variable afterwards. All rows run in the same
    // Novel, so every row uses variable names of its own; a reused name would start with the value
    // an earlier row left behind.
    struct Case {
        std::vector<TokenList> commands;  // run in order
        std::wstring name;
        std::wstring value;      // afterwards
        // Null means the log is not looked at for this row, not that the log stays silent.
        const char* logLine = nullptr;  // also expected in the log
    };
    // Arithmetic works on the integer parts: 1.5 += 1 gives 2, and 7 / 2 gives 3. The remainder
    // takes the sign of the left side: h goes 3, 12, -8, and -8 % 5 is -3. Plain assignment keeps
    // the text as written, so 1.50 and 99999999999 are stored unchanged, and the latter is refused
    // only once it becomes an operand. A failed first assignment leaves the variable present but
    // empty (u, y, n2), while a failed later one keeps the old value (y2 stays 5).
    const Case cases[] = {
        {{{L"var", L"x", L"=", L"5"}, {L"var", L"x", L"+=", L"2"}}, L"x", L"7"},
        {{{L"var", L"s", L"=", L"'hello'"}, {L"var", L"s", L"+=", L"' world'"}}, L"s", L"hello world"},
        {{{L"var", L"e", L"=", L"3", L"+", L"4"}}, L"e", L"7"},
        {{{L"var", L"t", L"=", L"'a'", L"+", L"'b'"}}, L"t", L"ab"},
        {{{L"var", L"u", L"=", L"'a'", L"-", L"'b'"}}, L"u", L"",
         "[CmdHandlers::ExecuteVar] ERROR: calculation:'-' DOES NOT EXIST FOR STRINGS \n"},
        {{{L"var", L"y", L"=", L"nosuch"}}, L"y", L"", "ERROR: variable:'nosuch' does not exist \n"},
        {{{L"var", L"y2", L"=", L"5"}, {L"var", L"y2", L"=", L"nosuch"}}, L"y2", L"5"},
        {{{L"var", L"a1", L"=", L"4"}, {L"var", L"a2", L"=", L"a1", L"*", L"3"}}, L"a2", L"12"},
        {{{L"var", L"h", L"=", L"3"}, {L"var", L"h", L"*=", L"4"}, {L"var", L"h", L"-=", L"20"}, {L"var", L"h", L"%=", L"5"}},
         L"h", L"-3"},
        {{{L"var", L"q", L"=", L"7", L"/", L"2"}}, L"q", L"3"},
        {{{L"var", L"f", L"=", L"1.50"}}, L"f", L"1.50"},
        {{{L"var", L"f2", L"=", L"1.5"}, {L"var", L"f2", L"+=", L"1"}}, L"f2", L"2"},
        {{{L"var", L"c", L"=", L"'abc'"}, {L"var", L"c", L"-=", L"1"}}, L"c", L"abc",
         "[CmdHandlers::ExecuteVar] ERROR: calculation:'-=' CANNOT BE DONE ON VAR:c (val:abc) \n"},
        {{{L"var", L"k", L"=", L"5"}, {L"var", L"k", L"^=", L"1"}}, L"k", L"5",
         "[CmdHandlers::ExecuteVar] ERROR: calculation:'^=' DOES NOT EXIST \n"},
        {{{L"var", L"w", L"=", L"'x'"}, {L"var", L"w", L"*=", L"'y'"}}, L"w", L"x",
         "[CmdHandlers::ExecuteVar] ERROR: calculation:'*=' DOES NOT EXIST FOR STRINGS \n"},
        {{{L"var", L"dq", L"=", L"\"hi there\""}}, L"dq", L"hi there"},
        {{{L"var", L"added", L"+=", L"4"}}, L"added", L"4"},
        // Refusals: the variable keeps its value and nothing breaks.
        {{{L"var", L"d", L"=", L"7"}, {L"var", L"d", L"/=", L"0"}}, L"d", L"7", "(division by zero)"},
        {{{L"var", L"r", L"=", L"7"}, {L"var", L"r", L"=", L"7", L"%", L"0"}}, L"r", L"7", "(remainder by zero)"},
        {{{L"var", L"m", L"=", L"-2147483648"}, {L"var", L"m", L"/=", L"-1"}}, L"m", L"-2147483648",
         "(result outside the 32-bit range)"},
        {{{L"var", L"o", L"=", L"2147483647"}, {L"var", L"o", L"+=", L"1"}}, L"o", L"2147483647"},
        {{{L"var", L"o2", L"=", L"9"}, {L"var", L"o2", L"=", L"2147483647", L"*", L"2"}}, L"o2", L"9"},
        {{{L"var", L"big", L"=", L"99999999999"}, {L"var", L"big", L"+=", L"1"}}, L"big", L"99999999999",
         "(operand outside the 32-bit range)"},
        {{{L"var", L"n0", L"=", L"3"}, {L"var", L"n0", L"=", L"random", L"0"}}, L"n0", L"3",
         "[CmdHandlers::ExecuteVar] ERROR: random 0 REFUSED"},
        {{{L"var", L"n1", L"=", L"3"}, {L"var", L"n1", L"=", L"random", L"-4"}}, L"n1", L"3"},
        {{{L"var", L"n2", L"=", L"random", L"six"}}, L"n2", L""},
        {{{L"var", L"qq", L"=", L"2"}, {L"var", L"qq", L"=", L"\""}}, L"qq", L"2", "is an unclosed quotation"},
    };
    test::Novel novel;
    for (const Case& c : cases) {
        for (const TokenList& command : c.commands) ExecuteVar(command);
        EXPECT_EQ(novel.var(c.name), c.value) << NHelper::ws2s(c.name);
        // The log is the one gathered over all rows so far, so an expected text should be specific
        // enough not to be supplied by an earlier row.
        if (c.logLine) {
            EXPECT_NE(novel.log().find(c.logLine), std::string::npos) << c.logLine;
        }
    }
    // "random six" is no draw and says nothing.
    EXPECT_EQ(novel.log().find("random six"), std::string::npos);
}

// With even draws, the chance that 300 of them miss one of the six numbers is about 1 in 10^23, so
// the test does not fail by bad luck. Comparing whole sets also catches a draw of 0 or 7.
TEST(Var, RandomDrawsFromOneToTheBound) {
    test::Novel novel;
    std::set<std::wstring> seen;
    for (int i = 0; i < 300; ++i) {
        ExecuteVar({L"var", L"n", L"=", L"random", L"6"});
        seen.insert(novel.var(L"n"));
    }
    EXPECT_EQ(seen, (std::set<std::wstring>{L"1", L"2", L"3", L"4", L"5", L"6"}));
    // A bound of 1 leaves only one possible draw, which makes the sum predictable: 1 + 10 is 11.
    // It shows that the draw is made first and then serves as the left operand.
    ExecuteVar({L"var", L"n", L"=", L"random", L"1", L"+", L"10"});
    EXPECT_EQ(novel.var(L"n"), L"11");
}

TEST(Var, TheEditedMainScriptChangesNoVariable) {
    test::Novel novel("// start\n", /*play=*/false);
    ExecuteVar({L"var", L"x", L"=", L"1"});
    EXPECT_EQ(novel.var(L"x"), L"<none>");
    // Only the parser on top of the stack changes here; the game is still not in play. The same
    // command now takes effect, so the refusal concerns the main script being edited and not every
    // script run in that mode.
    novel.stack().pushParser(std::make_shared<Parser>(L"sub.txt", L"", scripttype::PUSHED));
    ExecuteVar({L"var", L"x", L"=", L"1"});
    EXPECT_EQ(novel.var(L"x"), L"1");
}

TEST(Var, GlobalVariablesOutliveTheEngineState) {
    test::Novel novel;
    // The file already holds a read record before the first global is written, so saving the
    // variables has to merge with the existing content and not replace it.
    novel.game.write("SaveData/global0.xml",
                     "<ReadTracker><Script name=\"start.txt\"><start-end start=\"1\" end=\"4\"/></Script></ReadTracker>\n");
    ExecuteVar({L"var", L"*done", L"=", L"1"});
    ExecuteVar({L"var", L"*name", L"=", L"'Ann Lee'"});
    ExecuteVar({L"var", L"*done", L"+=", L"1"});
    ExecuteVar({L"var", L"local", L"=", L"5"});
    ExecuteVar({L"var", L"*", L"=", L"7"});  // a lone star is no global name
    const std::string doc = novel.game.read("SaveData/global0.xml");
    EXPECT_NE(doc.find("<var var_name=\"*done\" var_val=\"2\" />"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<var var_name=\"*name\" var_val=\"Ann Lee\" />"), std::string::npos) << doc;
    // Exactly two entries: neither the variable without a star nor the one named by the star alone
    // reached the file.
    EXPECT_EQ(test::countOf(doc, "var_name="), 2) << doc;
    EXPECT_NE(doc.find("<start-end start=\"1\" end=\"4\" />"), std::string::npos) << "the read record stays";

    // A fresh engine state reads them back.
    Services::m_NovelStates.clear();
    // The old state has been dropped just before, so whatever is found now can only have come from
    // global0.xml. That is why the variable without a star is gone.
    Services::InitNovelState(true);
    EXPECT_EQ(novel.var(L"*done"), L"2");
    EXPECT_EQ(novel.var(L"*name"), L"Ann Lee");
    EXPECT_EQ(novel.var(L"local"), L"<none>");

    // A name given twice in the file is read with the last entry winning: a change reaches both.
    novel.game.write("SaveData/global0.xml",
                     "<GlobalVars><var var_name=\"*plays\" var_val=\"1\"/><other var_name=\"*plays\" var_val=\"7\"/>"
                     "</GlobalVars>");
    Services::m_NovelStates.clear();
    Services::InitNovelState(true);
    // The second entry has another element name and still counts, so it is the var_name attribute
    // that makes an entry.
    EXPECT_EQ(novel.var(L"*plays"), L"7");
    ExecuteVar({L"var", L"*plays", L"+=", L"1"});
    Services::m_NovelStates.clear();
    Services::InitNovelState(true);
    // Had the change from 7 to 8 reached only the first entry, the later one would win again on
    // reading and give back 7.
    EXPECT_EQ(novel.var(L"*plays"), L"8");
}

TEST(Var, AScriptJumpingToItselfWritesGlobal0OnlyWhenSomethingChanged) {
    // Each turn saves the read record (the jump to a script) and the global variables: the
    // file is written again only when what it holds changes, and the last change is on disk.
    test::Novel novel("var *seen = 1\nvar n += 1\nif n < 300 jump start.txt\nvar *last = {{n}}\n");
    // The jump loads start.txt from the Scripts folder, so the text the fixture runs from memory
    // is written there too; each turn then reads the same script.
    novel.game.write("Scripts/start.txt", NHelper::ws2s(novel.main().getScriptText()));
    novel.state().m_application = true;
    std::filesystem::create_directories(novel.game.path() / "SaveData");
    const std::string path = (novel.game.path() / "SaveData/global0.xml").string();
    std::set<unsigned long long> files;  // each write puts a new file (inode) in place
    // Stands in for the if command while watch is in scope. It notes the inode of global0.xml once
    // per turn, after both assignments and before the jump, then passes the tokens to the real
    // handler so that the loop runs as usual.
    LineDispatch::ScopedStandIn watch(L"if", [&](LineDispatch::CommandCall& c) {
        files.insert(platform::fileStamp(path).inode);
        return handOnVarIf(c.tokens);
    });
    novel.main().ReadScript(-1);
    EXPECT_EQ(novel.var(L"n"), L"300");
    // The script sets *seen to the same value on each of its 300 turns. Three files leave room for
    // the few real changes during the loop, whereas a write per turn would go far beyond that.
    EXPECT_LE(files.size(), 3u) << "written per change, not per turn";
    const std::string doc = novel.game.read("SaveData/global0.xml");
    EXPECT_NE(doc.find("<var var_name=\"*seen\" var_val=\"1\" />"), std::string::npos) << doc;
    // This assignment runs only when the loop ends, at n = 300 where 300 < 300 is false. Finding
    // it on disk shows that skipping unchanged writes does not swallow a late change.
    EXPECT_NE(doc.find("<var var_name=\"*last\" var_val=\"300\" />"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<Script name=\"start.txt\">"), std::string::npos) << doc;
}

// The value starts at 2 characters, so after n doublings it has 2^(n+1). The 19th turn reaches
// 2^20 = 1048576, exactly the limit; the 20th would need 2^21 and is refused, and then 20 < 20
// ends the loop. So the error appears once. The bookmark comes after the first assignment,
// otherwise each jump would reset the value to 'ab'.
TEST(Var, AValueOverOneMiBIsRefusedAndTheOldOneKept) {
    // "var s += {{s}}" in a loop doubles s: at the turn it would pass 1 MiB the assignment is
    // refused with one ERROR and s keeps its value; a global is not written with it either.
    test::Novel novel("var *s = 'ab'\nbookmark a\nvar n += 1\nvar *s += '{{*s}}'\nif n < 20 jump a\nvar after = 1\n");
    novel.state().m_application = true;
    novel.main().ReadScript(-1);
    EXPECT_EQ(novel.var(L"n"), L"20");
    EXPECT_EQ(novel.var(L"*s").size(), MAX_VARIABLE_LENGTH) << "2^20 characters may be, 2^21 may not";
    EXPECT_EQ(novel.var(L"after"), L"1");
    const std::string log = novel.log();
    EXPECT_EQ(test::countOf(log, "[CmdHandlers::ExecuteVar] ERROR: the value of *s would be 2097152 characters, "
                                 "more than 1 MiB (1048576): *s keeps its value (script:start.txt, line:4) \n"),
              1)
        << log.substr(0, 2000);
    // The allowance of 4096 is for the rest of the document. A value of 2^21 characters could not
    // fit below this bound.
    EXPECT_LT(novel.game.read("SaveData/global0.xml").size(), MAX_VARIABLE_LENGTH + 4096);

    // Exactly the limit is a value like any other; one character more is not.
    ExecuteVar({L"var", L"t", L"=", L"'" + std::wstring(MAX_VARIABLE_LENGTH, L'x') + L"'"});
    // The quotes around the literal do not count: it is two characters longer than the limit and
    // is still accepted.
    EXPECT_EQ(novel.var(L"t").size(), MAX_VARIABLE_LENGTH);
    ExecuteVar({L"var", L"t", L"+=", L"'y'"});
    EXPECT_EQ(novel.var(L"t").size(), MAX_VARIABLE_LENGTH);
}

// Each expanded marker with its space adds 1048577 characters. With the 6 of "remove", fifteen
// make 15728661, and a sixteenth would pass 16777216. So 15 of the 20 markers are replaced and 5
// stay.
TEST(Var, MarkersMakeALineAtMostSixteenMiBLong) {
    // Twenty markers of a 1 MiB value: the line is expanded up to 16 Mi characters, the markers
    // after that stay as written, with one ERROR.
    test::Novel novel;
    ExecuteVar({L"var", L"big", L"=", L"'" + std::wstring(MAX_VARIABLE_LENGTH, L'b') + L"'"});
    std::wstring line = L"remove";
    for (int i = 0; i < 20; ++i) line += L" {{big}}";
    const std::wstring out = replaceVariableMarkers(line);
    EXPECT_LE(out.size(), MAX_EXPANDED_LINE_LENGTH);
    // The five markers left over take 40 characters at the end of the line, so the last 200 are
    // enough to count them without converting millions of characters.
    EXPECT_EQ(test::countOf(NHelper::ws2s(out.substr(out.size() - 200)), "{{big}}"), 5);
    EXPECT_EQ(test::countOf(novel.log(), "ERROR. [replaceVariableMarkers] the line's markers would make it longer "
                                         "than 16777216 characters: the markers from {{big}} on are left as written"),
              1);
}

// German writes the decimal sign as a comma. If LC_NUMERIC followed the environment, "1.5" could
// be read only up to the point, and results would depend on the user's machine.
TEST(Var, TheUsersLocaleNeverChangesNumbers) {
    test::Novel novel;
    for (const char* locale : {"de_DE.UTF-8", "xx_NOPE.UTF-8"}) {
        setenv("LC_ALL", locale, 1);
        doesEngKeyboardExist();
        // A null locale only asks for the current setting and changes nothing. The variable is set
        // before doesEngKeyboardExist runs, so a numeric locale taken from the environment during
        // that call would show here.
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << locale;
        ExecuteVar({L"var", L"x", L"=", L"1.5"});
        ExecuteVar({L"var", L"x", L"+=", L"2"});
        EXPECT_EQ(novel.var(L"x"), L"3") << locale;
        ExecuteWait({L"wait", L"2.5"});
        EXPECT_EQ(novel.main().m_syncDuration, 2) << locale;
    }
    // The environment belongs to the whole process, so the variable is removed again to keep it
    // from reaching later tests.
    unsetenv("LC_ALL");
}

// ---- getVariableValue ---------------------------------------------------------------------------------

TEST(VariableValue, PrecedenceFromLiteralsToVariables) {
    test::Novel novel("// start\n", true, test::kOptionWords);
    NovelState& s = novel.state();
    // Pages count from 0 inside and from 1 for the script, hence ov_slotPageNum is 2. With 6 slots
    // per page, ov_saveinfo1 means slot 1 * 6 + 1 = 7, the file written below, and ov_saveinfo2
    // means slot 8, which has no file.
    s.m_savePage = 1;
    setVar(L"ov_slotsPerPage", L"6");
    setVar(L"plain", L"value");
    setVar(L"_a", L"variable");
    setVar(L"msg", L"variable");
    // Like _a and msg, this name is deliberately also claimed by something of higher rank. The
    // word 12 must still give the number and never "twelve".
    setVar(L"12", L"twelve");
    novel.game.write("SaveData/saveslot7.xml", "<Info saveDate=\"2026-01-02 10:00\" saveCurText=\"It rained.\"/>\n");
    // The text area shares its name with a variable and wins over it. Its text comes back with the
    // line break taken out: "two\nlines" gives "twolines".
    auto area = test::registerEntity(std::make_shared<test::FakeTextArea>(L"msg"), 10);
    area->text = L"two\nlines";
    auto sub = std::make_shared<Parser>(L"sub.txt", L"", scripttype::PUSHED);
    // The script's own variables are looked up in the parser on top of the stack, so this one has
    // to be pushed. Where a name occurs twice the first entry counts, and it wins over the
    // ordinary variable _a.
    sub->m_scriptVars = {{L"_a", L"first"}, {L"_a", L"second"}, {L"_b", L"b"}};
    novel.stack().pushParser(sub);

    struct Case {
        const wchar_t* word;
        std::wstring value;
    };
    const Case cases[] = {
        {L"'quoted'", L"'quoted'"},
        {L"\"dq\"", L"\"dq\""},
        {L"12", L"12"},
        {L"-3.5", L"-3.5"},
        {L"ov_slotPageNum", L"2"},
        {L"ov_saveinfo1", L"2026-01-02 10:00"},
        {L"ov_saveinfoStr1", L"It rained."},
        {L"ov_saveinfo2", L""},  // an empty slot
        {L"ov_saveinfoX", S},
        {L"_a", L"first"},
        {L"_c", S},
        {L"msg", L"twolines"},
        {L"plain", L"value"},
        {L"nosuch", S},
        {L"", S},
    };
    for (const Case& c : cases) EXPECT_EQ(getVariableValue(c.word), c.value) << NHelper::ws2s(c.word);
    const std::wstring year = getVariableValue(L"year");
    EXPECT_EQ(year.size(), 2u);
    EXPECT_EQ(year, NHelper::formatLocalTime(L"%y"));
    EXPECT_EQ(getVariableValue(L"second").size(), 2u);

    // Slot numbers the script makes too large are empty slots (no overflow on the way).
    setVar(L"ov_slotsPerPage", L"9223372036854775807");
    // Here the slot number would be 1 * 9223372036854775807 + 1, one more than a signed 64-bit
    // integer holds.
    EXPECT_EQ(getVariableValue(L"ov_saveinfo1"), L"");
    EXPECT_EQ(getVariableValue(L"ov_saveinfoStr9223372036854775807"), L"");
    setVar(L"ov_slotsPerPage", L"six");
    // A page size that is not a number leaves no slot to name, so the answer is the missing value
    // and not the empty text of an unused slot.
    EXPECT_EQ(getVariableValue(L"ov_saveinfo1"), S);

    const std::string log = novel.log();
    EXPECT_EQ(log.find("saveslot8.xml"), std::string::npos) << "an empty slot is not reported";
    EXPECT_TRUE(test::shownBoxes().empty());
    EXPECT_NE(log.find("[getVariableValue] WARNING: value:'nosuch' DOES NOT EXIST \n"), std::string::npos);
    EXPECT_NE(log.find("[getVariableValue] WARNING: var name is of length < 0 \n"), std::string::npos);
}

// ---- markers ------------------------------------------------------------------------------------------------

TEST(VariableMarkers, ReplacedOnceAndShownWhenMissingInQuotedText) {
    struct Case {
        bool play;
        const wchar_t* line;
        const wchar_t* result;
    };
    // A marker without a value is made visible only in a quoted line, which is text to show; in a
    // command such as bg it stays as written. Blanks inside the braces are ignored, an opening
    // pair that is never closed is plain text, and so is a closing pair with no opening one. With
    // play off, nothing is replaced, not even by the missing-value text.
    const Case cases[] = {
        {true, L"\"Hello {{name}}!", L"\"Hello Ann!"},
        {true, L"\"Hello {{ name }} and {{name}}", L"\"Hello Ann and Ann"},
        {true, L"'Hi {{who}}", L"'Hi {{who_VALUE_DOES_NOT_EXIST}}"},
        {true, L"bg {{who}}.png", L"bg {{who}}.png"},
        {true, L"bg {{pic}}.png 1", L"bg room.png 1"},
        {true, L"\"open {{name", L"\"open {{name"},
        {true, L"\"a }} b {{name}}", L"\"a }} b Ann"},
        {true, L"\"{{trap}} and {{name}}", L"\"{{name}} and Ann"},  // a value is never scanned again
        {true, L"no markers", L"no markers"},
        {true, L"", L""},
        {false, L"\"Hi {{who}}", L"\"Hi {{who}}"},  // last: editing trims the values set in play
    };
    test::Novel novel;
    setVar(L"name", L"Ann");
    setVar(L"pic", L"room");
    // The value looks like a marker itself. Scanning the result again would turn it into Ann, and
    // a variable holding its own marker would never come to an end.
    setVar(L"trap", L"{{name}}");
    for (const Case& c : cases) {
        novel.state().m_gameMode = c.play;
        EXPECT_EQ(replaceVariableMarkers(c.line), c.result) << NHelper::ws2s(c.line);
    }
}

// ---- if --------------------------------------------------------------------------------------------------------

TEST(If, ComparisonsExistenceAndTheElseWord) {
    struct Case {
        TokenList tokens;
        TokenList runs;  // the command run, empty for none
    };
    const TokenList none;
    // Numbers are compared by their integer parts, so 3 equals 3.9. A missing name is unequal to
    // everything: != holds and == does not, whichever side it is on. Without an operator the
    // condition asks only whether the word exists, and literals do. The else word splits the rest
    // of the line, and only the chosen part is handed on, without the word itself.
    const Case cases[] = {
        {{L"if", L"x", L"==", L"3", L"jump", L"end"}, {L"jump", L"end"}},
        {{L"if", L"x", L"==", L"4", L"jump", L"end"}, none},
        {{L"if", L"x", L"==", L"4", L"jump", L"a", L"else", L"jump", L"b"}, {L"jump", L"b"}},
        {{L"if", L"x", L"==", L"3", L"jump", L"a", L"else", L"jump", L"b"}, {L"jump", L"a"}},
        {{L"if", L"x", L"!=", L"3", L"else", L"cmd"}, {L"cmd"}},
        {{L"if", L"x", L">=", L"3", L"cmd"}, {L"cmd"}},
        {{L"if", L"x", L">", L"3", L"cmd"}, none},
        {{L"if", L"x", L"<", L"10", L"cmd"}, {L"cmd"}},
        {{L"if", L"x", L"<=", L"2", L"cmd"}, none},
        {{L"if", L"x", L"==", L"y", L"cmd"}, {L"cmd"}},     // y holds 3.0: integer parts
        {{L"if", L"x", L"==", L"3.9", L"cmd"}, {L"cmd"}},
        {{L"if", L"nosuch", L"!=", L"3", L"cmd"}, {L"cmd"}},
        {{L"if", L"nosuch", L"==", L"3", L"cmd"}, none},
        {{L"if", L"x", L"==", L"nosuch", L"cmd"}, none},
        {{L"if", L"'a'", L"==", L"'a'", L"cmd"}, none},     // the left side keeps its quotes
        {{L"if", L"s", L"==", L"'abc'", L"cmd"}, {L"cmd"}},
        {{L"if", L"s", L"!=", L"'abd'", L"cmd"}, {L"cmd"}},
        {{L"if", L"s", L">", L"'abc'", L"cmd"}, none},      // refused: strings compare only for equality
        {{L"if", L"x", L"cmd", L"now"}, {L"cmd", L"now"}},
        {{L"if", L"nosuch", L"cmd", L"else", L"other"}, {L"other"}},
        {{L"if", L"pic", L"cmd"}, {L"cmd"}},                // an entity
        {{L"if", L"gone", L"cmd"}, none},                   // a removed entity
        {{L"if", L"'lit'", L"cmd"}, {L"cmd"}},
        {{L"if", L"5", L"cmd"}, {L"cmd"}},
        // Beyond what a double holds a number is infinite in its direction, never 0.
        {{L"if", L"huge", L">", L"0", L"cmd"}, {L"cmd"}},
        {{L"if", L"huge", L"==", L"0", L"cmd"}, none},
        {{L"if", L"tiny", L"<", L"-99999999999999999999", L"cmd"}, {L"cmd"}},
        {{L"if", L"x", L"=="}, none},                       // refused: nothing to compare with
        {{L"if", L"x", L"==", L"3"}, none},
    };
    // The option words supply the else word; without them the rows with else would hand on the
    // whole rest of the line.
    test::Novel novel("// start\n", true, test::kOptionWords);
    setVar(L"x", L"3");
    setVar(L"y", L"3.0");
    setVar(L"s", L"abc");
    // A 1 with 400 zeros is far beyond the largest double, about 1.8 * 10^308. A conversion that
    // answered 0 on overflow would turn "huge > 0" around.
    setVar(L"huge", L"1" + std::wstring(400, L'0'));
    setVar(L"tiny", L"-1" + std::wstring(400, L'0'));
    test::registerEntity(std::make_shared<NSprite>(ntype::CG, L"pic", 1), 1);
    // The sprite stays registered and is only flagged as removed, so the existence check has to
    // look at the flag and not just for the name.
    test::registerEntity(std::make_shared<NSprite>(ntype::CG, L"gone", 1), 1)->setRemoved(true);
    for (const Case& c : cases) {
        // The command to run is handed over through the main parser's tokens. They keep their
        // content between rows, so a marker is put in first: finding it unchanged means that
        // nothing was handed on.
        novel.main().parseTokens = {L"<before>"};
        ExecuteVarIf(c.tokens);
        EXPECT_EQ(novel.main().parseTokens, c.runs.empty() ? TokenList{L"<before>"} : c.runs)
            << NHelper::ws2s(NHelper::joinTokens(c.tokens));
    }
    const std::string log = novel.log();
    EXPECT_NE(log.find("[CmdHandlers::ExecuteVarIf] ERROR: variables are not numbers. string comparison only valid for "
                       "'==', '!=' ('abc' > 'abc') \n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[CmdHandlers::ExecuteVarIf] ERROR: 'if x ==' has nothing to compare with"), std::string::npos);
}

TEST(If, LinesHandedOnAreNestedAtMostSixtyFourDeep) {
    // "if x if x ... var done = 1": each if hands the rest of the line on. At the limit the
    // innermost command runs; one level more and the line stops there with one ERROR naming the
    // script and the line. The same limit holds for loop and for both mixed; a line nested ten
    // thousand times is refused as quickly, without running out of stack or memory.
    struct Case {
        const char* what;
        std::string prefix;
        int levels;
        bool runs;
    };
    // The mixed rows use two levels per repetition, so 32 repetitions give exactly 64 levels and
    // 33 give 66.
    const int limit = Parser::MAX_LINE_NESTING;
    const Case cases[] = {
        {"if at the limit", "if x ", limit, true},
        {"if one past it", "if x ", limit + 1, false},
        {"loop at the limit", "loop 1 ", limit, true},
        {"loop one past it", "loop 1 ", limit + 1, false},
        {"if and loop at the limit", "if x loop 1 ", limit / 2, true},
        {"if and loop one past it", "if x loop 1 ", limit / 2 + 1, false},
        {"ten thousand levels", "if x ", 10000, false},
    };
    // One line per case (the debug log is the process's one file).
    std::string script = "var x = 1\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (int level = 0; level < cases[i].levels; ++level) script += cases[i].prefix;
        // Each row ends in a variable of its own, which shows afterwards whether the innermost
        // command of that line ran.
        script += "var done" + std::to_string(i) + " = 1\n";
    }
    script += "var after = 1\n";
    test::Novel novel(script);
    const auto start = std::chrono::steady_clock::now();
    novel.main().ReadScript(-1);
    // A generous bound that is there for the row with 10000 levels: copying the rest of the line
    // at every level without a limit would make the work grow with the square of the depth.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(novel.var(L"after"), L"1") << "reading goes on after the refused lines";
    const std::string log = novel.log();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Row i stands on script line i + 2, because lines count from 1 and the first one sets x.
        // A line that runs must leave no error, and a refused one exactly one, even at 10000
        // levels.
        EXPECT_EQ(novel.var(L"done" + std::to_wstring(i)), c.runs ? L"1" : L"<none>") << c.what;
        EXPECT_EQ(test::countOf(log, "ERROR. [Parser::ParseTokens] the line hands on commands more than 64 deep: the "
                                     "rest of it is not run (script:start.txt, line:" +
                                         std::to_string(i + 2) + ") \n"),
                  c.runs ? 0 : 1)
            << c.what;
    }
}

// The word else is not built in: with no option words loaded it is an ordinary token and travels
// along with the command.
TEST(If, WithoutAnElseWordTheWholeRestIsTheCommand) {
    test::Novel novel;  // no alias document: no else word
    setVar(L"x", L"3");
    ExecuteVarIf({L"if", L"x", L"==", L"3", L"a", L"else", L"b"});
    EXPECT_EQ(novel.main().parseTokens, (TokenList{L"a", L"else", L"b"}));
}

// The condition 5 is a literal and holds in play, so the untouched marker shows that the command
// itself was skipped, not that the condition failed.
TEST(If, TheEditedMainScriptRunsNoCondition) {
    test::Novel novel("// start\n", /*play=*/false, test::kOptionWords);
    novel.main().parseTokens = {L"<before>"};
    ExecuteVarIf({L"if", L"5", L"cmd"});
    EXPECT_EQ(novel.main().parseTokens, TokenList{L"<before>"});
}
