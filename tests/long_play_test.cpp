// A scene that loops for as long as the player watches (a title screen, a waiting room) must
// not grow: in play each command's new drawable state takes the place of the one before it,
// while the editor keeps one state per line to step back through.
#include <gtest/gtest.h>

#include "Engine.h"
#include "PictureNovel.h"
#include "Variables.h"

using namespace orv;
using namespace std::chrono_literals;
using test::PictureNovel;

namespace {
const std::string kLoop =
    "cg a red.png 0 0 1\n"
    "cg b green.png 10 10 2\n"
    "bookmark top\n"
    "var passes += 1\n"
    "alpha a 50 10\n"
    "alpha b 60 10 | move b 20 20 10\n"
    "rotate a 10 10 | zoom a 150% 10\n"
    "alpha a 200 10\n"
    "wait 20\n"
    "jump top\n";

int passes() { return NHelper::toIntOr(getVariableValue(L"passes"), 0); }

// Steps until the loop has run n more times (each pass waits, and reading goes on at a drawn frame).
void runPasses(PictureNovel& novel, int n) {
    const int until = passes() + n;
    for (int i = 0; i < 100 * n && passes() < until; ++i) {
        std::this_thread::sleep_for(3ms);
        novel.step(25ms);
    }
    ASSERT_GE(passes(), until);
}
}  // namespace

TEST(LongPlay, ALoopingSceneKeepsOneStatePerEntity) {
    PictureNovel novel;
    ASSERT_TRUE(novel.play(kLoop));
    ASSERT_NO_FATAL_FAILURE(runPasses(novel, 60));
    for (const wchar_t* name : {L"a", L"b"}) {
        auto s = novel.sprite(name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->states().size(), 1u) << NHelper::ws2s(name);
        EXPECT_LE(s->tweens().size(), 4u);  // what the current pass started, no more
    }
    // And the scene still looks as the script says.
    novel.step(100ms);
    EXPECT_EQ(novel.colour(L"a").a, 200);
    EXPECT_EQ(novel.colour(L"b").a, 60);
    EXPECT_FLOAT_EQ(novel.state(L"a")->getRotation(), 10);
    EXPECT_FLOAT_EQ(novel.state(L"a")->getScale().x, 1.5f);
    EXPECT_EQ(novel.topLeft(L"b"), sf::Vector2f(20, 20));
}

TEST(LongPlay, TheEditorKeepsAStateForEveryLine) {
    PictureNovel novel;
    ASSERT_TRUE(novel.edit(kLoop));
    // Lines 1, 5, 7, 8 give a states (creation, alpha, rotate and zoom on one line, alpha).
    EXPECT_GE(novel.sprite(L"a")->states().size(), 4u);
    novel.main().seekLine(6);
    EXPECT_EQ(novel.colour(L"a").a, 50);  // back at line 5's alpha
}

// Test play from the editor: it plays on its own copy of each entity, whose entries from editing
// (up to the line test play starts from) stay as they were and whose play entries are kept newest
// only; the edited entity itself keeps every entry it had.
TEST(LongPlay, TestPlayLeavesTheEditedStatesAlone) {
    PictureNovel novel;
    ASSERT_TRUE(novel.edit("cg a red.png 0 0 1\nalpha a 50\nalpha a 70\n// a\n// b\n// c\n"));
    auto a = novel.sprite(L"a");
    const auto edited = a->states().entries();
    ASSERT_GE(edited.size(), 3u);
    setGameMode(1);
    const int start = novel.state().m_testPlayLine;
    auto played = novel.sprite(L"a");
    ASSERT_NE(played, a);
    for (int i = 0; i < 50; ++i) novel.line(L"alpha a " + std::to_wstring(100 + i));
    const auto& now = played->states().entries();
    for (const auto& [key, state] : edited) {
        if (key > start) continue;
        ASSERT_TRUE(now.count(key)) << key;
        EXPECT_EQ(now.at(key).getColor(), state.getColor()) << key;
    }
    EXPECT_EQ(std::distance(now.upper_bound(start), now.end()), 1);
    EXPECT_EQ(novel.colour(L"a").a, 149);
    ASSERT_EQ(a->states().size(), edited.size());
    for (const auto& [key, state] : edited) EXPECT_EQ(a->states().entries().at(key).getColor(), state.getColor()) << key;
    setGameMode(0);
    EXPECT_EQ(novel.sprite(L"a"), a);
    EXPECT_EQ(novel.colour(L"a").a, 70);
}
