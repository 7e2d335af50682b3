// Sprites on a running engine: frame animations step by step on a clock stepped by hand, image
// changes, parents, the editor's background rescale, and the once-per-state texture error.
#include <map>

#include <gtest/gtest.h>

#include "EngineScene.h"
#include "ResourcePool.h"

using namespace orv;
using namespace std::chrono_literals;
using test::countOf;

namespace {

// Fixture for tests that drive sprites inside a running engine while time moves only when a test
// advances the clock. A test puts a token list into the state's animation map, names it in
// setImage, advances the clock, calls stepAnimation and then asks shown() which image is up. Each
// test gets a new scene, with the four small images written before its body runs.
struct SpriteScene : ::testing::Test {
    test::EngineScene scene;
    test::ManualClock clock;

    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests need not check the
        // handle again.
        ASSERT_NE(scene.handle, 0u);
        const sf::Color colours[] = {sf::Color::Red, sf::Color::Green, sf::Color::Blue, sf::Color::Yellow};
        const char* names[] = {"a.png", "b.png", "c.png", "d.png"};
        for (int i = 0; i < 4; ++i) scene.writeImage(std::string("Images/") + names[i], 4, 4, colours[i]);
    }

    // Works on a copy of the whole map and stores it back, so other animations stay. A name
    // already there is overwritten, which lets FrameSequences reuse "anim" for each row.
    void defineAnimation(const std::wstring& name, TokenList tokens) {
        AnimationMap map = scene.state().m_animations.get();
        map[name] = std::move(tokens);
        scene.state().m_animations.set(std::move(map), false);
    }
    // Steps an animation count times, each after ms.
    void play(sSprite& s, int count, std::chrono::milliseconds ms) {
        for (int i = 0; i < count; ++i) {
            clock.advance(ms);
            s.stepAnimation();
        }
    }
    // The image a sprite shows, by the pooled texture it draws.
    std::wstring shown(const sSprite& s) {
        // Compares texture addresses, not pixels: it relies on the pool handing out the same
        // texture object for the same path. An image outside these four, or no texture, gives "?".
        for (const wchar_t* name : {L"a.png", L"b.png", L"c.png", L"d.png"}) {
            std::shared_ptr<Texture> tex;
            Services::pTexturePool->getNewResource(tex, std::wstring(L"Images/") + name, false);
            if (tex && s.getTexture() == &tex->m_texture) return name;
        }
        return L"?";
    }
};

// advanceMs counts from the previous step, not from the start of the animation; image is what
// shows after the single stepAnimation call that follows.
struct Step {
    int advanceMs;
    std::wstring image;
};
// tokens begin with the loop mode ("0" once, "1" restart, "2" ping-pong), then an optional "x"
// count, then images, each with an optional duration in milliseconds.
struct AnimationRow {
    const char* what;
    TokenList tokens;
    std::vector<Step> steps;
};

}  // namespace

TEST_F(SpriteScene, FrameSequences) {
    // In the first row c.png has no duration and takes over b.png's 200: 99 ms still shows a, 1
    // more makes 100 and shows b, then 199 and 1 lead to c, and again 199 and 1 back to a.
    // Ping-pong shows the end frames once per turn: a b c b a. A limit counts whole passes, so
    // "x2" there ends on a, while restart with "x3" runs a b a b a b and stays on b.
    const AnimationRow rows[] = {
        {"restart, durations carry over",
         {L"1", L"a.png", L"100", L"b.png", L"200", L"c.png"},
         {{0, L"a.png"}, {99, L"a.png"}, {1, L"b.png"}, {199, L"b.png"}, {1, L"c.png"}, {199, L"c.png"},
          {1, L"a.png"}, {100, L"b.png"}}},
        {"once ends on the first frame",
         {L"0", L"a.png", L"50", L"b.png", L"c.png"},
         {{50, L"b.png"}, {50, L"c.png"}, {50, L"a.png"}, {50, L"a.png"}, {5000, L"a.png"}}},
        {"ping-pong",
         {L"2", L"a.png", L"10", L"b.png", L"c.png"},
         {{10, L"b.png"}, {10, L"c.png"}, {10, L"b.png"}, {10, L"a.png"}, {10, L"b.png"}, {10, L"c.png"}}},
        {"ping-pong twice stops back at the start",
         {L"2", L"x2", L"a.png", L"10", L"b.png", L"c.png"},
         {{10, L"b.png"}, {10, L"c.png"}, {10, L"b.png"}, {10, L"a.png"}, {10, L"b.png"}, {10, L"c.png"},
          {10, L"b.png"}, {10, L"a.png"}, {10, L"a.png"}, {1000, L"a.png"}}},
        {"restart three times stops on the last frame",
         {L"1", L"x3", L"a.png", L"10", L"b.png"},
         {{10, L"b.png"}, {10, L"a.png"}, {10, L"b.png"}, {10, L"a.png"}, {10, L"b.png"}, {10, L"b.png"},
          {1000, L"b.png"}}},
        {"a duration below 1 keeps the running one",
         {L"1", L"a.png", L"30", L"b.png", L"0", L"c.png"},
         {{29, L"a.png"}, {1, L"b.png"}, {29, L"b.png"}, {1, L"c.png"}, {30, L"a.png"}}},
        {"a number before the first image is ignored",
         {L"1", L"500", L"a.png", L"20", L"b.png"},
         {{20, L"b.png"}, {20, L"a.png"}}},
        {"one frame does not animate", {L"1", L"d.png", L"10"}, {{10, L"d.png"}, {1000, L"d.png"}}},
    };
    for (const AnimationRow& row : rows) {
        SCOPED_TRACE(row.what);
        defineAnimation(L"anim", row.tokens);
        // A new sprite per row, so no frame position or loop count is carried over from the row
        // before.
        sSprite s;
        ASSERT_TRUE(s.setImage(L"anim"));
        // Holds for the one-frame row too: isAnimating tells that an animation was set, not that
        // its picture will change.
        EXPECT_TRUE(s.isAnimating());
        EXPECT_EQ(s.getImageFileName(), L"anim");
        for (size_t i = 0; i < row.steps.size(); ++i) {
            clock.advance(std::chrono::milliseconds(row.steps[i].advanceMs));
            // One call per advance, however long: the 5000 ms and 1000 ms steps check that a
            // finished animation stays where it stopped.
            s.stepAnimation();
            EXPECT_EQ(shown(s), row.steps[i].image) << "step " << i;
        }
        // The sprite keeps reporting the animation's name rather than the frame's file, even after
        // the animation has ended.
        EXPECT_EQ(s.getImageFileName(), L"anim");
    }
}

TEST_F(SpriteScene, NothingAnimatesInTheEditor) {
    defineAnimation(L"anim", {L"1", L"a.png", L"10", L"b.png"});
    // Set before setImage, so the animation is both loaded and stepped in editor mode. Loading
    // still succeeds and shows the first frame; 100 ms is ten times that frame's duration.
    scene.state().m_gameMode = false;
    sSprite s;
    ASSERT_TRUE(s.setImage(L"anim"));
    clock.advance(100ms);
    s.stepAnimation();
    EXPECT_EQ(shown(s), L"a.png");
}

TEST_F(SpriteScene, EverySetImageStartsTheLoopAfresh) {
    defineAnimation(L"pp", {L"2", L"x1", L"a.png", L"10", L"b.png", L"c.png"});
    defineAnimation(L"loop", {L"1", L"a.png", L"10", L"b.png"});
    sSprite s;
    ASSERT_TRUE(s.setImage(L"pp"));
    // Three steps show b, c and b again, so the sprite has turned round at c when the next image
    // is set.
    play(s, 3, 10ms);
    EXPECT_FALSE(s.m_forward);  // on its way back
    EXPECT_EQ(s.m_loopLimit, 1);
    ASSERT_TRUE(s.setImage(L"loop"));
    EXPECT_TRUE(s.m_forward);
    // Without an "x" token the limit is -1, and the count of finished loops is -1 as well. With a
    // limit the count starts at 0, as the second use of "pp" shows below.
    EXPECT_EQ(s.m_loopLimit, -1);
    EXPECT_EQ(s.m_loopsDone, -1);
    play(s, 1, 10ms);
    EXPECT_EQ(shown(s), L"b.png");

    ASSERT_TRUE(s.setImage(L"pp"));
    EXPECT_EQ(s.m_loopsDone, 0);
    ASSERT_TRUE(s.setImage(L"c.png"));  // a plain image after an animation
    EXPECT_FALSE(s.isAnimating());
    EXPECT_EQ(s.getImageFileName(), L"c.png");
    EXPECT_EQ(s.m_loopLimit, -1);
    clock.advance(100ms);
    s.stepAnimation();
    EXPECT_EQ(shown(s), L"c.png");
}

TEST_F(SpriteScene, RestartingAFinishedOnceAnimationPlaysItAgain) {
    defineAnimation(L"once", {L"0", L"a.png", L"10", L"b.png"});
    sSprite s;
    ASSERT_TRUE(s.setImage(L"once"));
    // The first step shows b, the second returns to a and ends the animation, which empties the
    // frame list.
    play(s, 2, 10ms);
    EXPECT_TRUE(s.m_frames.empty());  // ended on its first frame
    EXPECT_EQ(shown(s), L"a.png");
    // Has to load the frames again from the animation's name, because the list was emptied at the
    // end. Play then starts at a.png with its full 10 ms.
    s.restartAnimation();
    ASSERT_EQ(s.m_frames.size(), 2u);
    clock.advance(10ms);
    s.stepAnimation();
    EXPECT_EQ(shown(s), L"b.png");

    sSprite plain;
    plain.restartAnimation();  // nothing to restart, nothing to index
    EXPECT_TRUE(plain.m_frames.empty());
}

TEST_F(SpriteScene, MissingImagesAndAnimationsWithoutImagesFail) {
    // Both numbers come before any image and are ignored, so no frame results and setImage fails.
    defineAnimation(L"noImage", {L"1", L"x2", L"100", L"200"});
    defineAnimation(L"broken", {L"1", L"a.png", L"10", L"missing.png"});
    sSprite s;
    ASSERT_TRUE(s.setImage(L"d.png"));
    EXPECT_FALSE(s.setImage(L""));
    EXPECT_FALSE(s.setImage(L"nothing.png"));
    EXPECT_EQ(shown(s), L"d.png");  // keeps what it showed
    EXPECT_FALSE(s.setImage(L"noImage"));
    EXPECT_FALSE(s.setImage(L"broken"));
    // a.png was read before missing.png stopped the loading, and it is not rolled back.
    EXPECT_EQ(s.m_frames.size(), 1u);  // the frames read so far
    clock.advance(100ms);
    // Nothing is asserted about the picture here; the step has to get through with the single
    // frame that the failed load left.
    s.stepAnimation();
    const std::string log = scene.log();
    EXPECT_NE(log.find("ERROR. texture does not exist:nothing.png \n"), std::string::npos);
    EXPECT_NE(log.find("ERROR. animation 'noImage' has no image \n"), std::string::npos);
    EXPECT_NE(log.find("ERROR. animation texture does not exist:Images/missing.png \n"), std::string::npos);
}

TEST_F(SpriteScene, ASpriteWithoutTextureReportsItOncePerState) {
    auto bare = scene.addSprite(L"bare", 1);
    // Both the direct query and the drawing of a frame run into the missing texture, ten chances
    // in all for one message.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bare->getCurActiveEntity(), nullptr);
        UpdateRenderWindow();
    }
    const std::string message = "\n ERROR. (NSprite::getCurrentSprite) sprite:bare has no texture loaded. \n";
    EXPECT_EQ(countOf(scene.log(), message), 1);
    // The report is remembered by the state, not by the sprite, so a new state without texture
    // reports again. The count covers the whole log, hence 2.
    bare->pushNewState(0);
    EXPECT_EQ(bare->getCurActiveEntity(), nullptr);
    EXPECT_EQ(countOf(scene.log(), message), 2);
}

TEST_F(SpriteScene, AChildGoesWithItsParent) {
    auto parent = scene.addSprite(L"p", 1, L"a.png");
    auto child = scene.addSprite(L"c", 2, L"b.png");
    auto orphan = scene.addSprite(L"o", 2, L"b.png");
    child->newestState()->setParentName(L"p");
    orphan->newestState()->setParentName(L"nobody");
    // Update looks the parent up by name and removes the sprite when there is none, so the orphan
    // goes at its first update.
    child->Update();
    orphan->Update();
    EXPECT_FALSE(child->isRemoved());
    EXPECT_TRUE(orphan->isRemoved());

    // The flag alone is enough: the parent has not been buried yet when the child's update follows
    // it.
    parent->setRemoved(true);
    child->Update();
    EXPECT_TRUE(child->isRemoved());

    // A parent buried and made again under its name is found again.
    BuryEntities();
    // The state holds the parent's name and searches at each call, so the result changes from null
    // to the new sprite without the state being touched.
    const sSprite& state = *child->newestState();
    EXPECT_EQ(state.findParent(scene.registry()), nullptr);
    auto again = scene.addSprite(L"p", 1, L"a.png");
    EXPECT_EQ(state.findParent(scene.registry()), again);
}

TEST_F(SpriteScene, TheEditorFitsABackgroundToTheView) {
    scene.writeImage("Images/bg.png", 64, 48, sf::Color::White);
    scene.state().m_gameMode = false;
    auto bg = scene.addSprite(L"bg", 0, L"bg.png", ntype::BG);
    bg->Update();
    const sSprite& s = *bg->newestState();
    // 640 / 64 and 480 / 48 both give 10. The origin is the image's centre (32, 24), so the
    // position must be 32 * 10 and 24 * 10 to keep the top left corner at 0, 0.
    EXPECT_EQ(s.getScale(), sf::Vector2f(10, 10));
    EXPECT_EQ(s.getOrigin(), sf::Vector2f(32, 24));
    EXPECT_EQ(s.getPosition(), sf::Vector2f(320, 240));  // still covers the view from its corner

    auto kept = scene.addSprite(L"kept", 0, L"bg.png", ntype::BG);
    kept->newestState()->setScale(10, 2);  // only one factor differs: left as it is
    kept->Update();
    EXPECT_EQ(kept->newestState()->getScale(), sf::Vector2f(10, 2));
}
