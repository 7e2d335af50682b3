// What an author sees when a script is wrong: every line of the log names the script and the
// line at fault with the value that was wrong, one failure opens one error box, and lines are
// echoed without the carriage returns of Windows line ends. The player's start-up reads a
// script of typical mistakes.
#include <gtest/gtest.h>

#include "PictureNovel.h"

using namespace orv;
using test::countOf;

namespace {
// One mistake per line, written with Windows line ends.
struct Mistake {
    const char* line;
    std::vector<std::string> logged;  // each expected in the log as written
    int boxes;                        // the error boxes the line opens
};

const std::vector<Mistake>& mistakes() {
    static const std::vector<Mistake> m = {
        {"bg missing.png",
         {"\n[ResourcePool::getNewResource] ERROR: open stream FAILED. filepath:Images/missing.png (script:start.txt, "
          "line:1) \n\n",
          "ERROR. texture does not exist:missing.png (script:start.txt, line:1) \n"},
         1},
        {"cg green green.png 10 10 1", {}, 0},
        {"move green abc def 300", {"WARNING. TOKEN NOT A NUMBER 'abc' (script:start.txt, line:3) \n"}, 0},
        {"var a = 1 + 2 + 3",
         {"WARNING. [CmdHandlers::ExecuteVar] 'var a = 1 + 2 + 3' computes one operation: '+ 3' is ignored "
          "(script:start.txt, line:4) \n"},
         0},
        {"if nothere == 1 var z = 1",
         {"[getVariableValue] WARNING: value:'nothere' DOES NOT EXIST (script:start.txt, line:5) \n"}, 0},
        {"var b = nothere + 1", {"ERROR: variable:'nothere' does not exist (script:start.txt, line:6) \n"}, 1},
        {"var c = 4 / 0",
         {"[CmdHandlers::ExecuteVar] ERROR: calculation:'4 / 0' REFUSED (division by zero). var:c keeps its value "
          "(script:start.txt, line:7) \n"},
         1},
        {"script nofile.txt scene",
         {"ERROR. script file Scripts/nofile.txt was not found (script:start.txt, line:8) \n"
          "ERROR [Parser::ExecuteScript] FAILED! dest-script:nofile.txt (script:start.txt, line:8) \n",
          "\nERROR: (ExecuteScript) TRIED TO JUMP TO INVALID BOOKMARK scene (script:start.txt, line:8) \n"},
         1},
        // A sub-script's lines name the sub-script (its markers too), and each failing line of it
        // has its own box.
        {"script sub.txt",
         {"(remainder by zero). var:d keeps its value (script:sub.txt, line:2) \n",
          "[getVariableValue] WARNING: value:'unset' DOES NOT EXIST (script:sub.txt, line:3) \n",
          "WARNING. [Tween::getTweenEntitiesFull] entity:nobody does not exist (script:sub.txt, line:3) \n",
          "(division by zero). var:f keeps its value (script:sub.txt, line:4) \n"},
         2},
        {"var e = 7 8", {"'var e = 7 8' computes one operation: '8' is ignored (script:start.txt, line:10) \n"}, 0},
        {"", {"WARNING. [Parser::ParseTokens] parseTokens.size() == 0. reparsing Parser.completeline (script:start.txt, "
              "line:11) \n"}, 0},
    };
    return m;
}
}  // namespace

TEST(AuthorMessages, EachMistakeNamesItsScriptLineAndOpensOneBox) {
    test::PictureNovel novel;
    novel.game.write("Scripts/sub.txt", "// sub\r\nvar d = 2 % 0\r\nmove nobody {{unset}} 1 10\r\nvar f = 1 / 0\r\n");
    std::string script;
    for (const Mistake& m : mistakes()) script += std::string(m.line) + "\r\n";
    test::clearShownBoxes();
    ASSERT_TRUE(novel.play(script));
    const std::string log = novel.log();
    const auto boxes = test::shownBoxes();

    size_t box = 0;
    for (size_t i = 0; i < mistakes().size(); ++i) {
        const Mistake& m = mistakes()[i];
        SCOPED_TRACE(m.line);
        for (const std::string& text : m.logged) EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
        // The echo of the line carries no carriage return.
        EXPECT_NE(log.find("[PARSETOKENS] line:" + std::string(m.line) + " (scenario:F)"), std::string::npos);
        // Its boxes hold every error message of it (and the script line, from the stack).
        ASSERT_LE(box + static_cast<size_t>(m.boxes), boxes.size()) << "too few boxes";
        std::string shown;
        for (int i = 0; i < m.boxes; ++i, ++box) {
            EXPECT_EQ(boxes[box].request.title, "Orvane ERROR");
            shown += boxes[box].request.text;
        }
        for (const std::string& text : m.logged) {
            if (text.find("ERROR") == std::string::npos) continue;
            EXPECT_NE(shown.find(text.substr(text.find_first_not_of('\n'))), std::string::npos) << shown;
        }
    }
    EXPECT_EQ(box, boxes.size()) << "one box per failing line";
    EXPECT_EQ(log.find('\r'), std::string::npos);

    // The number test warns once on a line, about the first token at fault.
    EXPECT_EQ(countOf(log, "TOKEN NOT A NUMBER 'def'"), 0);
    // A script that did not open is not announced as opened.
    EXPECT_EQ(log.find("script opened. filename: \"nofile.txt\""), std::string::npos);
    EXPECT_NE(log.find("script opened. filename: \"sub.txt\""), std::string::npos);
    // The values are as the commands compute them.
    const VariableMap& vars = novel.state().m_variables.get();
    EXPECT_EQ(vars.at(L"a"), L"3");
    EXPECT_EQ(vars.at(L"e"), L"7");
    EXPECT_EQ(vars.count(L"z"), 0u);
}

TEST(AuthorMessages, MissingInitialScriptIsNamedFirst) {
    test::GameFolder game;
    game.writeSettings("InitialScript=\"nofile.txt\"");
    test::clearShownBoxes();
    ASSERT_NE(CreateRenderWindow_Simple(nullptr, 0), 0u) << "start-up goes on with an empty script";
    const std::string log = test::debugLog(game);
    const size_t named = log.find("ERROR. script file Scripts/nofile.txt was not found (named by the initial script) \n");
    const size_t part = log.find("[Parser] WARNING: SCRIPT CORRUPTED OR NOT LOADED!!! \"nofile.txt\" \n");
    ASSERT_NE(named, std::string::npos) << log;
    ASSERT_NE(part, std::string::npos) << log;
    EXPECT_LT(named, part);
    EXPECT_EQ(log.find("CONSTRUCTOR: script opened"), std::string::npos) << log;
    // Start-up has no engine state yet when it reads the file: nothing to box.
    EXPECT_TRUE(test::shownBoxes().empty());
    DestroyRenderWindow();
}

TEST(AuthorMessages, AnEmptyScriptFileIsSaidToBeEmpty) {
    test::PictureNovel novel;
    novel.game.write("Scripts/empty.txt", "");
    ASSERT_TRUE(novel.play("jump empty.txt\r\n"));
    EXPECT_NE(novel.log().find("ERROR. script file Scripts/empty.txt is empty (script:start.txt, line:1) \n"
                               "ERROR [Parser::GoToScript] FAILED! dest-script:empty.txt, dest-bookmark: (COULD NOT "
                               "READ TXT FILE) (script:start.txt, line:1) \n"),
              std::string::npos)
        << novel.log();
    EXPECT_EQ(novel.main().getScriptName(), L"start.txt");
}

// Outside a script line (a host's call, the frame loop) messages name no place.
TEST(AuthorMessages, NoPlaceOutsideAScriptLine) {
    test::PictureNovel novel;
    ASSERT_TRUE(novel.play("// start\r\n"));
    EXPECT_FALSE(NHelper::isNumber(std::wstring(L"x1")));
    EXPECT_NE(novel.log().find("WARNING. TOKEN NOT A NUMBER 'x1' \n"), std::string::npos) << novel.log();
    EXPECT_EQ(NHelper::scriptPlace(), L"");
}
