// Tweens on a running engine with a clock stepped by hand: the values a sprite shows along a
// tween, loops and ping-pong legs, skip mode, synchronised waits, shader-time tweens, initial
// values, and the entity lists of the tween commands.
#include <climits>
#include <cmath>

#include <gtest/gtest.h>

#include "EngineScene.h"
#include "HSL.h"
#include "NShader.h"
#include "Transformations.h"
#include "Tween.h"
#include "entities/NCamera.h"

using namespace orv;
using namespace std::chrono_literals;
using test::countOf;

namespace {

// Runs tweens against a real scene whose time moves only when a test advances the clock, so each
// expected value can be worked out by hand. SetUp places one sprite, make and looping build tweens
// that start at the current engine time, and after advances the clock and then steps the sprite's
// queue once. Some tests call Tween::execTween directly instead, where true means the tween is
// finished. A tween must be built at the moment it should start, because time that passes before
// it is filed already counts. Log texts are compared literally, so changing a message breaks these
// tests.
struct TweenScene : ::testing::Test {
    test::EngineScene scene;
    test::ManualClock clock;
    std::shared_ptr<NSprite> sprite;

    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests may use
        // the sprite without checking it.
        ASSERT_NE(scene.handle, 0u);
        // The image has to be on disk before addSprite names it.
        scene.writeImage("Images/white.png", 8, 8, sf::Color::White);
        sprite = scene.addSprite(L"cg1", 2, L"white.png");
        ASSERT_NE(sprite->getCurActiveEntity(), nullptr);
    }

    Tween make(TweenType type, std::vector<float> from, std::vector<float> to, double ms,
               TweenMethod method = TweenMethod::LINEAR) {
        Tween t(type, method, engineNow(), ms, false, false);
        t.setInitVals(std::move(from), true);
        t.setDestVals(std::move(to));
        return t;
    }
    // A rotation tween that loops count times in mode (restart 1, ping-pong 2).
    Tween looping(float from, float to, double ms, int mode, int count) {
        Tween t = make(TweenType::ROTATION, {from}, {to}, ms);
        // The mode must be set before the count, because setLoopCount works out the limit from it:
        // a count of 3 gives 3 legs in mode 1 and 6 in mode 2.
        t.loopMode = mode;
        t.setLoopCount(count);
        return t;
    }
    // Steps the entity's tweens after advancing the clock.
    void after(std::chrono::milliseconds ms) {
        // The clock goes first; the other way round the step would still see the old time.
        clock.advance(ms);
        sprite->execTweens(scene.main().m_readLineNo);
    }
    sf::Color colour() { return sprite->getColor(); }
    sSprite& state() { return *sprite->newestState(); }
};

}  // namespace

TEST_F(TweenScene, LinearFadeIsHalfWayAtHalfTimeAndEndsAtItsDestination) {
    sprite->setColor(sf::Color(0, 0, 0, 0));
    sprite->addTween(make(TweenType::COLOR, {0, 0, 0, 0}, {0, 0, 0, 255}, 1000));
    EXPECT_EQ(colour().a, 0);  // game mode: nothing runs before the next update
    after(500ms);
    // 255 * 500 / 1000 is 127.5, and the fraction is cut off.
    EXPECT_EQ(colour().a, 127);
    EXPECT_TRUE(sprite->hasTweens());
    after(500ms);
    EXPECT_EQ(colour().a, 255);
    // The step that sets the last value also takes the tween out of the queue.
    EXPECT_FALSE(sprite->hasTweens());
    EXPECT_NE(scene.log().find("[Tween::execTween] fin. name:cg1, wanted-duration:1000.000000ms, "
                               "real-duration:1000.000000ms, tween-triggerLine:"),
              std::string::npos);
}

TEST_F(TweenScene, ChannelsStartingAtMinusTwoAreLeftAlone) {
    sprite->setColor(sf::Color(10, 20, 30, 0));
    // Red and blue start at -2, so their destinations 200 and 50 are ignored. Green and alpha run
    // from 0 to 100 and from 0 to 255.
    sprite->addTween(make(TweenType::COLOR, {-2, 0, -2, 0}, {200, 100, 50, 255}, 1000));
    after(250ms);
    // Something else changes red meanwhile: the tween does not take it back.
    sf::Color c = colour();
    c.r = 77;
    sprite->setColor(c);
    after(250ms);
    // Half way: green is 50 and alpha 127, red keeps the 77 set from outside and blue its original
    // 30.
    EXPECT_EQ(colour(), sf::Color(77, 50, 30, 127));
    after(600ms);
    EXPECT_EQ(colour(), sf::Color(77, 100, 30, 255));
}

TEST_F(TweenScene, OvershootingCurvesWrapTheChannelAndExponentialEndsExactly) {
    // Back-out passes 255 on its way: the channel keeps the low 8 bits of the value.
    sprite->addTween(make(TweenType::COLOR, {0, 0, 0, 0}, {0, 0, 0, 255}, 1000, TweenMethod::BACK_OUT));
    after(600ms);
    const double v = ease(TweenMethod::BACK_OUT, 600, 0, 255, 1000);
    ASSERT_GT(v, 256);
    // The value is cut to an int before masking. A value such as 280 would show as 280 - 256 = 24.
    EXPECT_EQ(colour().a, static_cast<int>(std::trunc(v)) & 0xFF);
    EXPECT_LT(colour().a, 64);  // a small value, not 255
    after(400ms);
    EXPECT_EQ(colour().a, 255);

    // Exponential in goes on growing past the end (and would wrap); the tween ends at 255.
    sprite->addTween(make(TweenType::COLOR, {0, 0, 0, 0}, {0, 0, 0, 255}, 100, TweenMethod::EXPO_IN));
    // 50 ms past the end, so the curve itself would give more than 255 here.
    after(150ms);
    EXPECT_EQ(colour().a, 255);
    EXPECT_FALSE(sprite->hasTweens());
}

TEST_F(TweenScene, PositionRotationAndZoom) {
    state().setPosition(100, 50);
    // Start and end share y = 50. An axis that does not change is not written, which lets the y
    // set below survive.
    sprite->addTween(make(TweenType::POSITION, {100, 50}, {300, 50}, 1000));
    after(100ms);
    state().setPosition(state().getPosition().x, 80);  // y is not the tween's: it stays moved
    after(400ms);
    EXPECT_FLOAT_EQ(state().getPosition().x, 200);
    EXPECT_FLOAT_EQ(state().getPosition().y, 80);

    // Filed while the move is half done. Tweens of different kinds run side by side, each from its
    // own start time.
    sprite->addTween(make(TweenType::ROTATION, {0}, {90}, 1000));
    after(500ms);
    EXPECT_FLOAT_EQ(state().getPosition().x, 300);  // the move ended meanwhile
    EXPECT_FLOAT_EQ(state().getRotation(), 45);

    sprite->addTween(make(TweenType::ZOOM, {100, 100}, {200, 50}, 400));
    after(500ms);
    // Zoom values are percentages, so 200 and 50 become scales 2.0 and 0.5.
    EXPECT_FLOAT_EQ(state().getScale().x, 2.0f);
    EXPECT_FLOAT_EQ(state().getScale().y, 0.5f);

    sprite->addTween(make(TweenType::ZOOM, {100}, {300}, 100));  // one value zooms both axes
    after(100ms);
    EXPECT_FLOAT_EQ(state().getScale().x, 3.0f);
    EXPECT_FLOAT_EQ(state().getScale().y, 3.0f);
}

TEST_F(TweenScene, HslTweenSetsAnOpaqueColour) {
    sprite->setColor(sf::Color(0, 0, 0, 40));
    sprite->addTween(make(TweenType::HSL_COLOR, {0, 100, 50}, {240, 100, 50}, 1000));
    after(500ms);
    // The hue is half way from 0 to 240. The three values carry no alpha, and the sprite's 40 is
    // replaced by 255.
    EXPECT_EQ(colour(), HSL(120, 100, 50).toColor());
    EXPECT_EQ(colour().a, 255);
}

TEST_F(TweenScene, ZeroDurationJumpsAndNegativeDurationIsInert) {
    Tween jump = make(TweenType::COLOR, {0, 0, 0, 0}, {1, 2, 3, 4}, 0);
    // Called without queue or clock: a duration of 0 sets the destination in the first call and
    // reports the tween finished.
    EXPECT_TRUE(Tween::execTween(sprite.get(), jump, 0));
    EXPECT_EQ(colour(), sf::Color(1, 2, 3, 4));

    Tween back = make(TweenType::COLOR, {9, 9, 9, 9}, {1, 2, 3, 4}, 0);
    back.loopMode = 2;  // a ping-pong of no length shows its start
    EXPECT_TRUE(Tween::execTween(sprite.get(), back, 0));
    EXPECT_EQ(colour(), sf::Color(9, 9, 9, 9));

    // A negative duration neither runs nor ends, so the tween stays queued however much time
    // passes.
    Tween inert = make(TweenType::COLOR, {0, 0, 0, 255}, {0, 0, 0, 0}, -1);
    inert.removeAtZeroAlpha = true;
    sprite->addTween(inert);
    after(100000ms);
    EXPECT_TRUE(sprite->hasTweens());
    EXPECT_EQ(colour(), sf::Color(9, 9, 9, 9));
    EXPECT_FALSE(sprite->isRemoved());
    // A queued tween with removeAtZeroAlpha counts as removing even when inert, while isRemoved
    // stays false because alpha 0 was never reached.
    EXPECT_TRUE(sprite->isRemovedOrRemoving());

    EXPECT_TRUE(Tween::execTween(nullptr, jump, 0));  // an entity that is gone: finished
}

TEST_F(TweenScene, FadeOutToBeRemovedMarksTheEntityRemoved) {
    // Alpha reaches 0 after 200 ms. Half way the sprite is only fading and still counts as
    // present.
    Tween out = make(TweenType::COLOR, {255, 255, 255, 255}, {255, 255, 255, 0}, 200);
    out.removeAtZeroAlpha = true;
    sprite->addTween(out);
    after(100ms);
    EXPECT_FALSE(sprite->isRemoved());
    after(100ms);
    EXPECT_TRUE(sprite->isRemoved());
}

TEST_F(TweenScene, RestartLoopEndsAtTheStartAfterItsCount) {
    Tween t = looping(0, 100, 100, 1, 3);
    EXPECT_EQ(t.loopLimit, 3);
    sprite->addTween(t);
    // Covers the first two of three legs. At each boundary the sprite already shows the start of
    // the next leg, 0, and not the end value 100.
    for (int leg = 0; leg < 2; ++leg) {
        after(50ms);
        EXPECT_FLOAT_EQ(state().getRotation(), 50) << leg;
        after(50ms);
        EXPECT_FLOAT_EQ(state().getRotation(), 0) << leg;  // restarted
        EXPECT_TRUE(sprite->hasTweens()) << leg;
    }
    // The last leg is taken in one step. It too leaves the sprite at the start value.
    after(100ms);
    EXPECT_FALSE(sprite->hasTweens());
    EXPECT_FLOAT_EQ(state().getRotation(), 0);
}

TEST_F(TweenScene, PingPongRunsTwoLegsPerCountAndEndsAtItsFirstStart) {
    Tween t = looping(10, 110, 100, 2, 1);
    // One count is a way there and a way back, so the limit is 2 legs.
    EXPECT_EQ(t.loopLimit, 2);
    sprite->addTween(t);
    after(25ms);
    // 10 + 100 * 25 / 100 = 35. On the way back the same quarter gives 110 - 25 = 85.
    EXPECT_FLOAT_EQ(state().getRotation(), 35);
    after(75ms);
    EXPECT_FLOAT_EQ(state().getRotation(), 110);  // turned: the next leg starts at the far end
    after(25ms);
    EXPECT_FLOAT_EQ(state().getRotation(), 85);  // on its way back
    // The running leg starts at 110, so the first start is kept apart; it is where the loop has to
    // end.
    EXPECT_EQ(sprite->tweens().get().savedInitVals, std::vector<float>{10});
    after(75ms);
    EXPECT_FALSE(sprite->hasTweens());
    EXPECT_FLOAT_EQ(state().getRotation(), 10);
}

TEST_F(TweenScene, EndlessLoopsNeverFinishAndUnknownModesDoNotLoop) {
    Tween endless = looping(0, 100, 100, 2, 0);
    // A count of 0 means no limit, stored as -1.
    EXPECT_EQ(endless.loopLimit, -1);
    for (int i = 0; i < 50; ++i) {
        clock.advance(100ms);
        EXPECT_FALSE(Tween::execTween(sprite.get(), endless, 0));
    }

    Tween odd = looping(0, 100, 100, 3, 2);
    // The limit is -1 here too, yet the tween ends after one leg. A limit of -1 therefore means
    // endless only together with a known loop mode.
    EXPECT_EQ(odd.loopLimit, -1);
    clock.advance(100ms);
    EXPECT_TRUE(Tween::execTween(sprite.get(), odd, 0));
    EXPECT_FLOAT_EQ(state().getRotation(), 100);
}

TEST_F(TweenScene, SkipModeJumpsEveryNewTweenToItsEnd) {
    scene.state().m_textReadMethod = 2;
    sprite->setColor(sf::Color(0, 0, 0, 0));
    sprite->addTween(make(TweenType::COLOR, {0, 0, 0, 0}, {0, 0, 0, 255}, 5000));
    // No time has passed: in skip mode addTween itself sets the end value and drops the tween.
    EXPECT_EQ(colour().a, 255);
    EXPECT_FALSE(sprite->hasTweens());

    sprite->addTween(looping(0, 60, 5000, 1, 0));
    EXPECT_FLOAT_EQ(state().getRotation(), 60);
    EXPECT_TRUE(sprite->hasTweens());  // a loop goes on
}

TEST_F(TweenScene, SynchronisedTweenReleasesTheParserThatWaits) {
    auto pushed = std::make_shared<Parser>(L"sub.txt", L"x\n", scripttype::PUSHED);
    Services::NParser()->pushParser(pushed);
    // The tween built next takes this index as its triggerLine, so the parser has to be pushed
    // first.
    ASSERT_EQ(pushed->getIdx(), 1);
    Tween t(TweenType::COLOR, TweenMethod::NOT_GIVEN, engineNow(), 300, true, false);
    EXPECT_EQ(t.triggerLine, 1);
    EXPECT_EQ(t.tweenMethod, TweenMethod::LINEAR);
    t.setInitVals({0, 0, 0, 0}, true);
    t.setDestVals({0, 0, 0, 255});
    pushed->setParserState(WAIT_CMDFIN);
    sprite->addTween(t);

    // A copy that names index 5, where no parser stands. It must end quietly, and the single log
    // line counted below shows that it releases nobody.
    Tween lost = t;  // made by a parser that is no longer on the stack
    lost.triggerLine = 5;
    sprite->addTween(lost);

    after(200ms);
    EXPECT_EQ(pushed->getParserState(), WAIT_CMDFIN);
    after(100ms);
    EXPECT_EQ(pushed->getParserState(), PARSE_CONT);
    EXPECT_EQ(countOf(scene.log(), "[AutoContScript_ifNeeded] SYNC_EXEC COMPLETE. duration:300.000000ms \n"), 1);

    // A parser that does not wait is left as it is.
    pushed->setParserState(PARSE_FIN);
    Tween again = t;
    // The copy still carries the old start time. Without a new one it would already be 300 ms old
    // and end at the first step.
    again.startTime = engineNow();
    sprite->addTween(again);
    after(300ms);
    EXPECT_EQ(pushed->getParserState(), PARSE_FIN);
}

TEST_F(TweenScene, ImageTransitionEndsOnTheDestinationImageByTimeAndInSkipMode) {
    scene.writeImage("Images/dest.png", 4, 2, sf::Color::Red);
    ASSERT_TRUE(NShader::loadShader(L"ov_imageTransition"));
    for (int skip = 0; skip < 2; ++skip) {
        SCOPED_TRACE(skip ? "skip mode" : "by time");
        // The first round leaves dest.png on the sprite, so each round puts the white image back.
        ASSERT_TRUE(state().setImage(L"white.png"));
        scene.state().m_textReadMethod = skip ? 2 : 0;
        // The shader command starts the effect and its tween from one time point.
        Tween t(TweenType::SHADER_TIME, TweenMethod::LINEAR, engineNow(), 700, false, false);
        // Effect and tween share t.startTime and the 700 ms, so they end together although the
        // tween is filed 1 ms later.
        sprite->setShaderEffect({L"ov_imageTransition", {L"dest.png"}}, 700, t.startTime);
        clock.advance(1ms);  // the tween is filed a moment later
        sprite->addTween(t);
        if (!skip) {
            // 1 + 698 = 699 ms have passed, one short of the end, so the old image and the effect
            // must still be there. The next millisecond completes the change.
            after(698ms);
            EXPECT_EQ(state().getImageFileName(), L"white.png");
            EXPECT_NE(sprite->newestShaderEffect(), nullptr);
            after(1ms);
        }
        EXPECT_FALSE(sprite->hasTweens());
        EXPECT_EQ(state().getImageFileName(), L"dest.png");
        EXPECT_EQ(sprite->newestShaderEffect(), nullptr);
    }
}

TEST_F(TweenScene, ShaderOfTheGameKeepsItsEffectWhenItsTweenEnds) {
    sprite->setShaderEffect({L"wobble", {L"1.5"}}, 100);
    // A shader-time tween carries no values, only its duration. When it ends, ov_imageTransition
    // swaps the image and clears its effect, but other shaders stay on the sprite.
    sprite->addTween(make(TweenType::SHADER_TIME, {}, {}, 100));
    after(100ms);
    EXPECT_FALSE(sprite->hasTweens());
    ASSERT_NE(sprite->newestShaderEffect(), nullptr);
    EXPECT_EQ(sprite->newestShaderEffect()->shaderName, L"wobble");
}

TEST_F(TweenScene, BrokenListsAreDroppedWithALogLine) {
    // A position takes two values, so lists of three cannot be applied.
    Tween t = make(TweenType::POSITION, {1, 2, 3}, {4, 5, 6}, 100);
    t.sync = true;
    scene.main().setParserState(WAIT_CMDFIN);
    // Index 0 is the main parser, which was set waiting above. The dropped tween still has to
    // release it, or the script would stand still.
    t.triggerLine = 0;
    EXPECT_TRUE(Tween::execTween(sprite.get(), t, 7));
    EXPECT_EQ(scene.main().getParserState(), PARSE_CONT);  // nothing waits for it forever
    EXPECT_NE(scene.log().find("[Tween::execTween] TweenType:2 with 3 initial and 3 destination values dropped. "
                               "name:cg1"),
              std::string::npos);
}

TEST_F(TweenScene, PendingLoopGoesToTheTweensOfTheWrappedLine) {
    scene.main().parseTokens = {L"move", L"cg1", L"10", L"20", L"500"};
    // The pending loop is static and reaches whichever tween applies it next, so each use here is
    // followed by a reset to -1, -1.
    Tween::setPendingLoop(2, 3);
    Tween t = make(TweenType::POSITION, {0, 0}, {10, 20}, 500);
    t.applyPendingLoop();
    Tween::setPendingLoop(-1, -1);
    EXPECT_EQ(t.loopMode, 2);
    // Mode 2 doubles the count: 3 * 2 = 6 legs.
    EXPECT_EQ(t.loopLimit, 6);
    EXPECT_EQ(t.loopCounter, 0);
    // The name is the parser's current tokens joined by spaces, not something passed to the tween.
    EXPECT_EQ(t.name, L"move cg1 10 20 500");

    Tween plain = make(TweenType::POSITION, {0, 0}, {10, 20}, 500);
    plain.applyPendingLoop();
    EXPECT_EQ(plain.loopMode, -1);
    EXPECT_EQ(plain.loopLimit, -1);

    // A ping-pong count whose legs do not fit an int loops that often, not for ever.
    Tween::setPendingLoop(2, INT_MAX / 2 + 1);
    Tween huge = make(TweenType::POSITION, {0, 0}, {10, 20}, 500);
    huge.applyPendingLoop();
    Tween::setPendingLoop(-1, -1);
    EXPECT_EQ(huge.loopLimit, INT_MAX);
}

TEST_F(TweenScene, InitialValuesFromTheEntityOrFromAQueuedTweenInTheEditor) {
    sprite->setColor(sf::Color(1, 2, 3, 4));
    state().setPosition(5, 6);
    state().setRotation(7);
    state().setScale(0.5f, 2.0f);
    EXPECT_EQ(getInitVals(sprite.get(), TweenType::COLOR), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(getInitVals(sprite.get(), TweenType::POSITION), (std::vector<float>{5, 6}));
    EXPECT_EQ(getInitVals(sprite.get(), TweenType::ROTATION), (std::vector<float>{7}));
    // The scale is returned in percent, the unit in which zoom tweens take their values.
    EXPECT_EQ(getInitVals(sprite.get(), TweenType::ZOOM), (std::vector<float>{50, 200}));
    sprite->setColor(sf::Color::Red);
    const auto hsl = getInitVals(sprite.get(), TweenType::HSL_COLOR);
    EXPECT_EQ(hsl, (std::vector<float>{0, 100, 50}));

    // A running fade-out gives way to the next colour tween: it turns inert.
    sprite->addTween(make(TweenType::COLOR, {255, 0, 0, 255}, {255, 0, 0, 0}, 1000));
    after(500ms);
    // Called for its side effect: asking for the start values of a new colour tween sets the
    // duration of the queued fade-out to -1. It is not a plain getter.
    getInitVals(sprite.get(), TweenType::COLOR);
    EXPECT_EQ(sprite->tweens().get().duration, -1);

    // In the editor a second fade starts where the first one started.
    scene.state().m_gameMode = false;
    sprite->tweens().clear();
    sprite->addTween(make(TweenType::POSITION, {40, 41}, {90, 91}, 1000));
    EXPECT_EQ(getInitVals(sprite.get(), TweenType::POSITION), (std::vector<float>{40, 41}));

    EXPECT_TRUE(getInitVals(nullptr, TweenType::COLOR).empty());
    EXPECT_TRUE(getInitVals(sprite.get(), TweenType::SHADER_TIME).empty());
    // One for the null entity and one for SHADER_TIME, which has no start values.
    EXPECT_EQ(countOf(scene.log(), "\nERROR. (CmdHandlerTween:getInitVals) SHOULD NOT HAVE BEEN REACHED! \n\n"), 2);
}

TEST_F(TweenScene, EntitiesWithoutTransformGiveNoValuesAndTakeNone) {
    auto bare = scene.addSprite(L"noImage", 1);  // no texture: nothing to move
    // Without a texture the sprite has no state. Each of the three helpers logs its own warning
    // and returns, so callers need not test first.
    EXPECT_TRUE(getInitVals(bare.get(), TweenType::POSITION).empty());
    setEntityValues(bare.get(), TweenType::ZOOM, {200, 200});
    centerEntityOrigin(*bare);
    const std::string log = scene.log();
    EXPECT_NE(log.find("WARNING. (getInitVals) 'noImage' has no transform to tween \n"), std::string::npos);
    EXPECT_NE(log.find("WARNING. (setEntityValues) 'noImage' has no transform to set \n"), std::string::npos);
    EXPECT_NE(log.find("WARNING. (centerEntityOrigin) 'noImage' has nothing to centre \n"), std::string::npos);
    // Tweens on it run to their end without touching anything, and say so once.
    bare->addTween(make(TweenType::POSITION, {0, 0}, {10, 10}, 100));
    bare->addTween(make(TweenType::COLOR, {0, 0, 0, 0}, {0, 0, 0, 255}, 100));
    // Five steps of 25 ms pass the end at 100 ms. The single warning counted below shows that it
    // is not repeated at every step.
    for (int i = 0; i < 5; ++i) {
        clock.advance(25ms);
        bare->execTweens(0);
    }
    EXPECT_FALSE(bare->hasTweens());
    EXPECT_EQ(countOf(scene.log(), "[NEntity::getColor] WARNING. trying to reference nullptr. name:noImage"), 1);
}

TEST_F(TweenScene, SetEntityValuesAtOnce) {
    setEntityValues(sprite.get(), TweenType::COLOR, {10.9f, 20, 30, 300});
    // 10.9 is cut to 10, and 300 keeps its low 8 bits, 300 - 256 = 44, as in a running tween.
    EXPECT_EQ(colour(), sf::Color(10, 20, 30, 44));
    setEntityValues(sprite.get(), TweenType::POSITION, {3, 4});
    setEntityValues(sprite.get(), TweenType::ROTATION, {30});
    setEntityValues(sprite.get(), TweenType::ZOOM, {150, 50});
    EXPECT_EQ(state().getPosition(), sf::Vector2f(3, 4));
    EXPECT_FLOAT_EQ(state().getRotation(), 30);
    EXPECT_EQ(state().getScale(), sf::Vector2f(1.5f, 0.5f));
    setEntityValues(sprite.get(), TweenType::SHADER_TIME, {});
    EXPECT_NE(scene.log().find("\nERROR. SHOULD NOT HAVE BEEN REACHED! \n\n"), std::string::npos);
}

TEST_F(TweenScene, EditorDropsTweensFiledAfterTheShownLine) {
    scene.state().m_gameMode = false;
    // A tween records the line being read when it is filed, here 30 and then 40.
    scene.main().m_readLineNo = 30;
    sprite->addTween(make(TweenType::ROTATION, {0}, {10}, 1000));
    scene.main().m_readLineNo = 40;
    sprite->addTween(make(TweenType::ROTATION, {0}, {10}, 1000));
    ASSERT_EQ(sprite->tweens().size(), 2u);
    sprite->execTweens(20);
    EXPECT_FALSE(sprite->hasTweens());
    EXPECT_NE(scene.log().find("[NEntity::execTweens] editorline:20 < tweenExecLine:30. name: cg1 \n"),
              std::string::npos);
}

// ---- entity lists -----------------------------------------------------------------------------------

struct ListRow {
    TokenList tokens;
    std::vector<std::wstring> names;  // "" for a null entry
    // How many tokens the list took up, not how many entities it named: cg alone gives 1 with
    // three entities. The first argument after the list is at index 1 + count, so for "move bg1,
    // cg2 500" it is 500 at index 3.
    int count;
};

TEST_F(TweenScene, EntityListsOfTheTweenCommands) {
    scene.addSprite(L"bg1", 0, L"white.png", ntype::BG);
    scene.addSprite(L"cg2", 3, L"white.png");
    // The dot separates literal names from patterns: cg.x as written finds just this sprite, and
    // the pattern ^cg\d leaves it out.
    scene.addSprite(L"cg.x", 4, L"white.png");
    const std::wstring camera = L"ov_sys_camera";
    const ListRow rows[] = {
        {{L"move", L"bg1,", L"cg2", L"500"}, {L"bg1", L"cg2"}, 2},
        {{L"move", L"bg1\u3001", L"cg2", L"500"}, {L"bg1", L"cg2"}, 2},
        {{L"move", L"camera,", L"bg1", L"10"}, {camera, L"bg1"}, 2},
        {{L"move", L"cg", L"10"}, {L"cg1", L"cg2", L"cg.x"}, 1},
        {{L"move", L"^cg.*", L"10"}, {L"cg1", L"cg2", L"cg.x"}, 1},
        {{L"move", L"^cg\\d", L"10"}, {L"cg1", L"cg2"}, 1},
        {{L"move", L"cg.x"}, {L"cg.x"}, 1},
        {{L"move", L"nobody,", L"cg2", L"1"}, {L"", L"cg2"}, 2},
        {{L"move", L"cg2,"}, {L"cg2"}, 1},  // a separator at the end of the line ends the list
        {{L"move", L"all", L"1"}, {L"bg1", L"cg1", L"cg2", L"cg.x"}, 1},
    };
    for (const ListRow& row : rows) {
        SCOPED_TRACE(NHelper::ws2s(NHelper::joinTokens(row.tokens)));
        // Starts at -1, which no row expects, so a call that fails to set it is noticed.
        int count = -1;
        const auto list = Tween::getTweenEntitiesFull(row.tokens, count);
        EXPECT_EQ(count, row.count);
        std::vector<std::wstring> names;
        // A missing name keeps its place as a null entry, so callers must test each pointer before
        // use.
        for (const auto& e : list) names.push_back(e ? e->getName() : L"");
        EXPECT_EQ(names, row.names);
    }
    EXPECT_NE(scene.log().find("\nWARNING. [Tween::getTweenEntitiesFull] entity:nobody does not exist \n"),
              std::string::npos);
}

TEST_F(TweenScene, EmptyEntityListsAndTheirWarnings) {
    int count = 0;
    // A kind without entities gives an empty list, while a missing name, as in the next call,
    // gives one null entry. Testing for an empty list is therefore not enough; countFoundEntities
    // counts what is really there.
    EXPECT_TRUE(Tween::getTweenEntitiesFull({L"move", L"bg", L"1"}, count).empty());
    const auto missing = Tween::getTweenEntitiesFull({L"move", L"ghost", L"1"}, count);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0], nullptr);
    EXPECT_EQ(countFoundEntities(missing), 0);
    std::string log = scene.log();
    EXPECT_NE(log.find("\nWARNING. [Tween::getTweenEntitiesFull] no entities of type:bg exist \n"), std::string::npos);
    EXPECT_NE(log.find("\nWARNING. [Tween::getTweenEntitiesFull] entity:ghost does not exist \n"), std::string::npos);

    // Every kind, in a scene without other entities, is quietly nothing.
    scene.registry().entityLayers.clear();
    scene.registry().touch();
    EXPECT_TRUE(Tween::getTweenEntitiesFull({L"fadeout", L"all", L"1"}, count).empty());
    // The log only grows, so silence is shown by comparing the count with the one taken before the
    // call.
    EXPECT_EQ(countOf(scene.log(), "[Tween::getTweenEntitiesFull]"), countOf(log, "[Tween::getTweenEntitiesFull]"));

    // The lookup without warnings (loopEnd).
    EXPECT_EQ(Tween::getTweenEntities({L"loopEnd", L"ghost2"}).size(), 1u);
    EXPECT_EQ(scene.log().find("ghost2"), std::string::npos);
}

TEST_F(TweenScene, TheCameraTweensThroughItsOwnState) {
    int count = 0;
    auto cams = Tween::getTweenEntitiesFull({L"zoom", L"camera", L"200%"}, count);
    ASSERT_EQ(cams.size(), 1u);
    NCamera& cam = *scene.registry().camera;
    EXPECT_EQ(cams[0].get(), &cam);
    const auto init = getInitVals(&cam, TweenType::ZOOM);
    ASSERT_EQ(init, (std::vector<float>{100, 100}));
    Tween t = make(TweenType::ZOOM, init, {200, 200}, 100);
    cam.addTween(t);
    clock.advance(100ms);
    // The camera's own Update runs its tweens here, in place of the execTweens call used for
    // sprites.
    cam.Update();
    EXPECT_EQ(cam.newestState()->getScale(), sf::Vector2f(2, 2));
    // Zooming leaves the origin where it was, so the picture scales about that point.
    EXPECT_EQ(cam.newestState()->getOrigin(), sf::Vector2f(320, 240));
}
