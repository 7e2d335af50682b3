// Names from scripts (and from saved games, which hand them back to the same commands) reach only
// files inside the game's content folders: ".." segments that climb out and links that lead out
// are refused with one line, while names that stay inside, however they are spelled, load.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "NStream.h"
#include "NovelState.h"
#include "PictureNovel.h"
#include "Variables.h"

using namespace orv;
using namespace std::chrono_literals;
using test::countOf;
using test::PictureNovel;
namespace fs = std::filesystem;

namespace {

// A folder beside the game folder (both lie in the temporary folder): what a hostile name aims at.
struct Outside {
    fs::path path;
    Outside() {
        std::string tmpl = (fs::temp_directory_path() / "orvane-outside-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~Outside() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string name() const { return path.filename().string(); }
};

const char* const kRefused = "leaves its folder: refused";

std::wstring variable(const std::wstring& name) { return getVariableValue(name); }

}  // namespace

// Each row: a script line naming a file that exists, and whether the engine may read it.
struct PathCase {
    const char* name;
    std::string line;  // "%o" stands for the outside folder's name
    bool loads;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.line; }

class GamePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(GamePaths, OnlyNamesInsideTheirFolderLoad) {
    const PathCase& c = GetParam();
    Outside outside;
    PictureNovel novel;
    // What the names point at: a script that sets a variable, and an image, inside and outside.
    novel.game.write("Scripts/sub/inner.txt", "var reached = 1\n");
    novel.game.write("Config/evil.txt", "var reached = 1\n");
    writeSolidImage(novel.game, "Images/sub/x.png", 4, 4, sf::Color::Red);
    {
        std::ofstream(outside.path / "evil.txt") << "var reached = 1\n";
        sf::Image image;
        image.create(4, 4, sf::Color::Red);
        image.saveToFile((outside.path / "x.png").string());
    }
    fs::create_symlink(outside.path / "x.png", novel.game.path() / "Images/linked.png");
    fs::create_symlink(outside.path, novel.game.path() / "Images/away");
    fs::create_symlink(outside.path / "evil.txt", novel.game.path() / "Scripts/linked.txt");

    std::string line = c.line;
    if (const size_t at = line.find("%o"); at != std::string::npos) line.replace(at, 2, outside.name());
    ASSERT_TRUE(novel.play("// start\n" + line + "\n"));
    novel.settle();

    const bool script = line.rfind("script", 0) == 0;
    const bool loaded = script ? variable(L"reached") == L"1" : novel.state(L"pic") && novel.state(L"pic")->getTexturePtr();
    EXPECT_EQ(loaded, c.loads) << line;
    const std::string log = novel.log();
    if (c.loads) {
        EXPECT_EQ(countOf(log, kRefused), 0) << log;
    } else if (line.find("link") != std::string::npos || line.find("away") != std::string::npos) {
        EXPECT_EQ(countOf(log, "is a link out of its folder: refused"), 1) << log;
    } else {
        // One line, naming the script line that asked.
        EXPECT_EQ(countOf(log, kRefused), 1) << log;
        EXPECT_NE(log.find("(script:start.txt, line:2)"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    GamePaths, GamePaths,
    ::testing::Values(
        PathCase{"ScriptOutsideTheGame", "script ../../%o/evil.txt", false},
        PathCase{"ScriptInAnotherContentFolder", "script ../Config/evil.txt", false},
        PathCase{"ScriptClimbingOutAndBack", "script sub/../../Scripts/sub/inner.txt", false},
        PathCase{"ScriptBackslashes", "script ..\\..\\%o\\evil.txt", false},
        PathCase{"ScriptThroughALinkOut", "script linked.txt", false},
        PathCase{"ScriptDotsInside", "script ./sub/../sub/inner.txt", true},
        PathCase{"ImageOutsideTheGame", "cg pic ../../%o/x.png 0 0 1", false},
        PathCase{"ImageBackslashes", "cg pic ..\\..\\%o\\x.png 0 0 1", false},
        PathCase{"ImageThroughALinkOut", "cg pic linked.png 0 0 1", false},
        PathCase{"ImageInAFolderLinkedOut", "cg pic away/x.png 0 0 1", false},
        PathCase{"ImageDotsInside", "cg pic sub/../sub/x.png 0 0 1", true},
        PathCase{"ImagePlain", "cg pic sub/x.png 0 0 1", true}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// A content folder that is itself a link (assets shared between games) is the folder: what lies
// in it loads.
TEST(GamePaths, AContentFolderThatIsALinkServes) {
    Outside outside;
    PictureNovel novel;
    {
        sf::Image image;
        image.create(4, 4, sf::Color::Blue);
        image.saveToFile((outside.path / "shared.png").string());
    }
    fs::create_directories(novel.game.path() / "Patch");
    fs::create_symlink(outside.path, novel.game.path() / "Patch/Images");
    ASSERT_TRUE(novel.play("cg pic shared.png 0 0 1\n"));
    novel.settle();
    ASSERT_NE(novel.state(L"pic"), nullptr);
    EXPECT_NE(novel.state(L"pic")->getTexturePtr(), nullptr) << novel.log();
}

// The rule itself, for the paths every loader hands over (with and without the game folder in
// front, the patch folder's two-level content folder).
TEST(GamePaths, WhatStaysInsideItsContentFolder) {
    struct Row {
        const wchar_t* path;
        bool inside;
    };
    for (const Row& r : std::initializer_list<Row>{{L"Images/bg/room.png", true},
                                                  {L"Images/a/../b.png", true},
                                                  {L"Images/./b.png", true},
                                                  {L"Images//b.png", true},
                                                  {L"Images/../Images/b.png", false},
                                                  {L"Images/..", false},
                                                  {L"../Images/b.png", false},
                                                  {L"Images\\..\\..\\b.png", false},
                                                  {L"Patch/Images/b.png", true},
                                                  {L"Patch/Images/../Scripts/x.txt", false},
                                                  {L"Shaders/ov_fadein_alpha", true}})
        EXPECT_EQ(NStream::staysInContentFolder(r.path), r.inside) << NHelper::ws2s(r.path);

    // With the game folder one up (the player started inside Dlls/), its "../" is not climbing.
    const std::wstring saved = gameFolder;
    gameFolder = L"../";
    EXPECT_TRUE(NStream::staysInContentFolder(L"../Images/b.png"));
    EXPECT_FALSE(NStream::staysInContentFolder(L"../Images/../../b.png"));
    gameFolder = saved;
}
