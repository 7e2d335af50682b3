// The tween and placement commands from script lines, on a clock stepped by hand: where move,
// rotate and zoom put a sprite along time, what each returns to the line dispatch, the
// synchronised wait, loops and loopEnd, layers in walk order, parents, animations, the camera
// reset, and the editor's immediate moves.
#include <climits>

#include <gtest/gtest.h>

#include "CmdHandlerTween.h"
#include "Easing.h"
#include "PictureNovel.h"
#include "Transformations.h"
#include "entities/NCamera.h"

using namespace orv;
using namespace std::chrono_literals;
using test::countOf;
using test::PictureNovel;

namespace {

// A 64x32 sprite "hero" at (0, 0) on layer 1, a red 8x8 "red" at (0, 0) on layer 2.
struct Stage : ::testing::Test {
    PictureNovel novel;
    void SetUp() override { ASSERT_TRUE(novel.play("cg hero wide.png 0 0 1\ncg red red.png 0 0 2\n")); }
    sf::Vector2f corner() { return novel.topLeft(L"hero"); }
    sSprite& hero() { return *novel.state(L"hero"); }
};

}  // namespace

TEST_F(Stage, MovePlacesTheTopLeftCornerWhateverTheOriginAndScale) {
    novel.step(0ms);
    novel.line(L"move hero 100 50");  // no duration: at once
    EXPECT_EQ(corner(), sf::Vector2f(100, 50));
    EXPECT_FALSE(novel.sprite(L"hero")->hasTweens());

    novel.line(L"zoom hero 50%");
    novel.line(L"move hero 10 20");
    EXPECT_EQ(corner(), sf::Vector2f(10, 20));
    EXPECT_FLOAT_EQ(hero().getScale().x, 0.5f);

    // The relative form moves by the values divided by the scale.
    const sf::Vector2f before = hero().getPosition();
    novel.line(L"move2 hero 10 -5");
    EXPECT_EQ(hero().getPosition() - before, sf::Vector2f(20, -10));

    // At zoom 0 an axis counts as unscaled instead of being divided by 0.
    novel.line(L"zoom hero 0% 100%");
    const sf::Vector2f flat = hero().getPosition();
    novel.line(L"move2 hero 10 10");
    EXPECT_EQ(hero().getPosition() - flat, sf::Vector2f(10, 10));
}

TEST_F(Stage, MoveRotateAndZoomAlongTime) {
    novel.line(L"move hero 200 100 1000");
    novel.line(L"rotate red 90 1000 a3");  // quadratic out
    novel.line(L"zoom red 50% 200% 1000");
    EXPECT_EQ(corner(), sf::Vector2f(0, 0));  // in play a tween first runs at the next update
    novel.step(500ms);
    EXPECT_EQ(corner(), sf::Vector2f(100, 50));
    EXPECT_FLOAT_EQ(novel.state(L"red")->getRotation(), static_cast<float>(ease(TweenMethod::QUAD_OUT, 500, 0, 90, 1000)));
    EXPECT_FLOAT_EQ(novel.state(L"red")->getScale().x, 0.75f);
    EXPECT_FLOAT_EQ(novel.state(L"red")->getScale().y, 1.5f);
    novel.step(600ms);
    EXPECT_EQ(corner(), sf::Vector2f(200, 100));
    EXPECT_FLOAT_EQ(novel.state(L"red")->getRotation(), 90);
    EXPECT_EQ(novel.state(L"red")->getScale(), sf::Vector2f(0.5f, 2.0f));
    EXPECT_FALSE(novel.sprite(L"red")->hasTweens());

    // The relative forms add to where the sprite is.
    novel.line(L"rotate2 red 45");
    novel.line(L"zoom2 red 50%");
    EXPECT_FLOAT_EQ(novel.state(L"red")->getRotation(), 135);
    EXPECT_EQ(novel.state(L"red")->getScale(), sf::Vector2f(1.0f, 2.5f));
}

TEST_F(Stage, WhatTheCommandsReturnToTheDispatch) {
    struct Case {
        const wchar_t* line;
        bool sync;
        int result;
    };
    const Case cases[] = {
        {L"move hero 10 20", false, -1},
        {L"move hero 10 20", true, 0},
        {L"move hero 10 20 500", true, 500},
        {L"move hero 10 20 500", false, -1},
        {L"move hero, red 10 20 500 a4", true, 500},
        {L"move hero 10 20 a3", true, -1},        // an easing token without a duration
        {L"move hero 10 20 soon a3", true, -1},   // a malformed duration ends the line
        {L"move hero ten 20 500", true, -1},
        {L"move hero 10", true, -1},
        {L"move nobody 10 20 500", true, -1},     // nothing to wait for
        {L"move hero 10 20 99999999999999999999999", true, INT_MAX},  // held at the largest duration
        {L"move hero 10 20 -300", true, 0},       // never a negative (inert) tween
        {L"rotate hero 90 500", true, 500},
        {L"rotate hero 90 a3", true, 0},
        {L"rotate hero right 500", true, -1},
        {L"zoom hero 50 1000", true, -1},
        {L"zoom hero 50% 1000", true, 1000},
        {L"zoom hero 50% 20% 300 a2", true, 300},
        {L"zoom hero x% 300", true, -1},
    };
    for (const Case& c : cases) {
        const TokenList tokens = NHelper::tokenize(c.line);
        int result = 0;
        if (tokens[0].starts_with(L"move"))
            result = ExecuteMove(tokens, c.sync);
        else if (tokens[0].starts_with(L"rotate"))
            result = ExecuteRotate(tokens, c.sync);
        else
            result = ExecuteZoom(tokens, c.sync);
        EXPECT_EQ(result, c.result) << NHelper::ws2s(c.line) << (c.sync ? " (sync)" : "");
        novel.sprite(L"hero")->tweens().clear();
        novel.sprite(L"red")->tweens().clear();
    }
    // A negative duration moves at once rather than leaving an inert tween behind.
    novel.step(0ms);
    novel.line(L"rotate hero 0");
    novel.line(L"move hero 10 20 -300");
    EXPECT_EQ(corner(), sf::Vector2f(10, 20));
    EXPECT_FALSE(novel.sprite(L"hero")->hasTweens());
}

TEST(TweenCommands, ASynchronisedMoveWaitsUntilItEnds) {
    PictureNovel novel;
    ASSERT_TRUE(novel.play("cg a red.png 0 0 1\n.move a 100 0 1000\ncg b red.png 0 0 1\n"
                           ".move nobody 5 5 1000\ncg c red.png 0 0 1\n.move c 50 0\ncg d red.png 0 0 1\n"));
    EXPECT_EQ(novel.main().getParserState(), WAIT_CMDFIN);
    EXPECT_EQ(novel.sprite(L"b"), nullptr);
    novel.step(500ms);
    novel.settle();
    EXPECT_EQ(novel.main().getParserState(), WAIT_CMDFIN);
    EXPECT_EQ(novel.sprite(L"b"), nullptr);
    novel.step(500ms);
    EXPECT_NE(novel.log().find("[AutoContScript_ifNeeded] SYNC_EXEC COMPLETE."), std::string::npos);
    novel.settle();
    // Released: the script read on, past a move of nothing and a move without duration.
    EXPECT_NE(novel.sprite(L"b"), nullptr);
    EXPECT_NE(novel.sprite(L"d"), nullptr);
    EXPECT_EQ(novel.topLeft(L"a"), sf::Vector2f(100, 0));
    EXPECT_EQ(novel.topLeft(L"c"), sf::Vector2f(50, 0));
}

TEST(TweenCommands, ASynchronisedLineThatFilesNoTweenDoesNotWait) {
    // a already fades out, so the second fade passes it over; with an endless loop on c the
    // line would otherwise wait for ever.
    PictureNovel novel;
    ASSERT_TRUE(novel.play("cg a red.png 0 0 1\ncg c red.png 0 0 1\nloop 1 move c 100 0 1000\n"
                           "fadeout a 1000\n.fadeout a 1000\ncg b red.png 0 0 1\n"));
    EXPECT_NE(novel.main().getParserState(), WAIT_CMDFIN);
    EXPECT_NE(novel.sprite(L"b"), nullptr);
}

TEST(TweenCommands, LoopsRepeatAndLoopEndStopsThem) {
    PictureNovel novel;
    ASSERT_TRUE(novel.play("cg a red.png 0 0 1\ncg b red.png 0 0 1\ncg c red.png 0 0 1\n"
                           "loop 1 x3 move a 100 0 1000\nloop 2 x1 move b 100 0 1000\nloop 1 move c 100 0 1000\n"));
    // a restarts for three legs and ends at its start; b goes there and back once; c goes on.
    struct Expect {
        float a, b, c;
        bool aRuns, bRuns;
    };
    const Expect every500ms[] = {
        {50, 50, 50, true, true}, {0, 100, 0, true, true},   {50, 50, 50, true, true},
        {0, 0, 0, true, false},   {50, 0, 50, true, false},  {0, 0, 0, false, false},
    };
    int t = 0;
    for (const Expect& e : every500ms) {
        novel.step(500ms);
        t += 500;
        EXPECT_FLOAT_EQ(novel.topLeft(L"a").x, e.a) << t << " ms";
        EXPECT_FLOAT_EQ(novel.topLeft(L"b").x, e.b) << t << " ms";
        EXPECT_FLOAT_EQ(novel.topLeft(L"c").x, e.c) << t << " ms";
        EXPECT_EQ(novel.sprite(L"a")->hasTweens(), e.aRuns) << t << " ms";
        EXPECT_EQ(novel.sprite(L"b")->hasTweens(), e.bRuns) << t << " ms";
    }
    novel.step(250ms);
    EXPECT_FLOAT_EQ(novel.topLeft(L"c").x, 25);
    ASSERT_TRUE(novel.sprite(L"c")->hasTweens());
    EXPECT_EQ(novel.sprite(L"c")->tweens().get().name, L"move c 100 0 1000");  // kept for saved games

    novel.line(L"loopEnd c");
    EXPECT_FALSE(novel.sprite(L"c")->hasTweens());
    novel.step(500ms);
    EXPECT_FLOAT_EQ(novel.topLeft(L"c").x, 25);  // it stays where it was

    // Only while the loop's line runs are tweens made looping.
    EXPECT_EQ(Tween::pendingLoopMode(), -1);
    novel.line(L"move c 0 0 1000");
    EXPECT_EQ(novel.sprite(L"c")->tweens().get().loopMode, -1);
}

TEST(TweenCommands, ACountedBackAndForthLoopIsNotPlayedWhileSkipping) {
    PictureNovel novel;
    ASSERT_TRUE(novel.play("cg a red.png 0 0 1\n"));
    novel.state().m_textReadMethod = 2;
    novel.line(L"loop 2 x2 move a 100 0 1000");
    EXPECT_EQ(novel.topLeft(L"a"), sf::Vector2f(0, 0));
    novel.line(L"loop bad move a 100 0 1000");
    EXPECT_EQ(novel.topLeft(L"a"), sf::Vector2f(0, 0));
    novel.line(L"loop 1 x2 move a 100 0 1000");  // a restart loop runs (skipping jumps to its end)
    EXPECT_EQ(novel.topLeft(L"a"), sf::Vector2f(100, 0));
}

TEST(TweenCommands, LayerMovesEntitiesBetweenListsInWalkOrder) {
    PictureNovel novel;
    ASSERT_TRUE(novel.play("cg a red.png 0 0 1\ncg b red.png 0 0 1\ncg c red.png 0 0 2\nbg far green.png\n"
                           "layer a 2\n"));
    EXPECT_EQ(novel.walk(), L"0:far 1:b 2:c 2:a ");
    EXPECT_EQ(novel.sprite(L"a")->getLayer(), 2);
    novel.line(L"layer far 7");
    EXPECT_EQ(novel.walk(), L"1:b 2:c 2:a 7:far ");
    novel.line(L"layer cg 3");  // every CG, in walk order
    EXPECT_EQ(novel.walk(), L"3:b 3:c 3:a 7:far ");
    novel.line(L"layer a high");
    EXPECT_EQ(novel.walk(), L"3:b 3:c 3:a 7:far ");

    // Unnamed entities move by identity: none is lost or moved for another.
    auto u1 = std::make_shared<NSprite>(ntype::CG, L"", 5);
    auto u2 = std::make_shared<NSprite>(ntype::CG, L"", 5);
    novel.registry().InsNovelEntity(u1, 5, L"");
    novel.registry().InsNovelEntity(u2, 5, L"");
    novel.line(L"layer a 5");
    ASSERT_EQ(novel.registry().entityLayers[5].size(), 3u);
    novel.line(L"layer cg 9");
    const EntityList& top = novel.registry().entityLayers[9];
    ASSERT_EQ(top.size(), 5u);
    EXPECT_EQ(std::count(top.begin(), top.end(), u1), 1);
    EXPECT_EQ(std::count(top.begin(), top.end(), u2), 1);
    EXPECT_EQ(novel.registry().size(), 6u);
}

TEST(TweenCommands, AChildFollowsItsParentAndGoesWithIt) {
    PictureNovel novel;
    ASSERT_TRUE(novel.play("cg p red.png 100 100 1\ncg c green.png 0 0 2\nparentChild p c\n"));
    EXPECT_EQ(novel.state(L"c")->getParentName(), L"p");
    EXPECT_EQ(novel.state(L"p")->getParentName(), L"");

    // Names that cannot take a parent are passed over with a line in the log.
    novel.line(L"parentChild p camera, p");
    EXPECT_NE(novel.log().find("WARNING. (ExecuteParentChild) ov_sys_camera has no sprite state to take a parent"),
              std::string::npos);
    EXPECT_NE(novel.log().find("WARNING. (ExecuteParentChild) p cannot be its own parent"), std::string::npos);
    EXPECT_EQ(novel.state(L"p")->getParentName(), L"");
    novel.line(L"parentChild nobody c");
    EXPECT_EQ(novel.state(L"c")->getParentName(), L"p");

    auto child = novel.sprite(L"c");
    novel.line(L"fadeout p 0");
    novel.step(0ms);
    EXPECT_TRUE(child->isRemoved());
}

TEST(TweenCommands, AnimationsAreDefinedForSpritesToPlay) {
    PictureNovel novel;
    ASSERT_TRUE(novel.play("animation blink 1 red.png 100 green.png 50\nanimation odd 1 x2 red.png 100\n"
                           "animation bad 1 red.png green.png\ncg a blink 0 0 1\n"));
    const AnimationMap& anims = novel.state().m_animations.get();
    ASSERT_EQ(anims.count(L"blink"), 1u);
    EXPECT_EQ(anims.at(L"blink"), (TokenList{L"1", L"red.png", L"100", L"green.png", L"50"}));
    EXPECT_EQ(anims.at(L"odd"), (TokenList{L"1", L"x2", L"red.png", L"100"}));
    EXPECT_EQ(anims.count(L"bad"), 0u);  // the first frame needs its duration
    EXPECT_TRUE(novel.state(L"a")->isAnimating());
    EXPECT_EQ(novel.imageOf(L"a"), L"blink");
    ASSERT_EQ(novel.state(L"a")->m_frames.size(), 2u);
}

TEST(TweenCommands, CameraResetDropsTheOldCamera) {
    PictureNovel novel;
    ASSERT_TRUE(novel.play("move camera 300 200 1000\nzoom camera 200% 1000\n"));
    novel.step(500ms);
    NCamera* old = novel.registry().camera.get();
    ASSERT_TRUE(old->hasTweens());
    const sf::Vector2f moved = old->newestState()->getPosition();
    novel.line(L"cameraReset");
    NCamera& cam = *novel.registry().camera;
    EXPECT_NE(&cam, old);
    EXPECT_FALSE(cam.hasTweens());
    EXPECT_EQ(cam.newestState()->getScale(), sf::Vector2f(1, 1));
    EXPECT_EQ(cam.newestState()->getOrigin(), sf::Vector2f(320, 240));
    EXPECT_EQ(cam.newestState()->getTransform().transformPoint(0, 0), sf::Vector2f(0, 0));  // identity
    EXPECT_NE(cam.newestState()->getPosition(), moved);
}

TEST(TweenCommands, TheEditorMovesAtOnceAndTurnsAsItsTweenDisplaySays) {
    PictureNovel novel;
    ASSERT_TRUE(novel.edit("cg a red.png 0 0 1\nmove a 100 50 1000\nrotate a 90 500\n"));
    EXPECT_EQ(novel.topLeft(L"a"), sf::Vector2f(100, 50));  // every move is immediate
    EXPECT_LT(novel.state(L"a")->getRotation(), 1.0f);      // the turn plays (tween display is on)
    novel.step(250ms);
    EXPECT_FLOAT_EQ(novel.state(L"a")->getRotation(), 45);
    novel.step(250ms);
    EXPECT_FLOAT_EQ(novel.state(L"a")->getRotation(), 90);

    setTweenAnimationDisplay(0);
    novel.line(L"rotate a 180 500");
    EXPECT_FLOAT_EQ(novel.state(L"a")->getRotation(), 180);  // jumps

    // Each line keeps its own transform: back at line 1 the sprite stands unmoved and unturned.
    novel.main().seekLine(2);
    EXPECT_EQ(novel.topLeft(L"a"), sf::Vector2f(0, 0));
    EXPECT_FLOAT_EQ(novel.state(L"a")->getRotation(), 0);
}

// Tweens of different kinds on one line all play, in the editor as in play; a second tween of
// the same kind on the line takes the place of the first in both.
TEST(TweenCommands, TweensOfOneLineEndTheSameEditedAndPlayed) {
    struct Row {
        const char* line;
        float rotation;
        float scale;
    };
    for (const Row& r : {Row{"rotate a 90 500 | zoom a 200% 500", 90, 2},
                         Row{"zoom a 50% 500 | move a 10 0 500 | rotate a 30 500", 30, 0.5f},
                         Row{"rotate a 90 500 | rotate a 45 500", 45, 1}}) {
        for (bool edited : {true, false}) {
            PictureNovel novel;
            const std::string script = std::string("cg a red.png 0 0 1\n") + r.line + "\n";
            ASSERT_TRUE(edited ? novel.edit(script) : novel.play(script));
            novel.step(0ms);
            novel.step(600ms);
            novel.step(0ms);
            EXPECT_FLOAT_EQ(novel.state(L"a")->getRotation(), r.rotation) << r.line << (edited ? " edited" : " played");
            EXPECT_FLOAT_EQ(novel.state(L"a")->getScale().x, r.scale) << r.line << (edited ? " edited" : " played");
        }
    }
}
