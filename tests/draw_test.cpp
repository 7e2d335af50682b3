// What the frame loop draws, read back from the window under Xvfb: the camera's zoom around the
// view centre, entities outside the camera, blend modes, parents, bounding boxes, and particles.
#include <cmath>

#include <SFML/Window/Mouse.hpp>
#include <gtest/gtest.h>

#include "EngineScene.h"
#include "Tween.h"
#include "entities/NCamera.h"
#include "entities/NParticle.h"

using namespace orv;
using namespace std::chrono_literals;

namespace {

sf::Color rgb(const sf::Image& image, unsigned x, unsigned y) {
    sf::Color c = image.getPixel(x, y);
    c.a = 255;
    return c;
}

struct DrawScene : ::testing::Test {
    test::EngineScene scene;
    test::ManualClock clock;

    void SetUp() override {
        ASSERT_NE(scene.handle, 0u);
        scene.writeImage("Images/red20.png", 20, 20, sf::Color::Red);
        scene.writeImage("Images/green20.png", 20, 20, sf::Color::Green);
        scene.writeImage("Images/white40.png", 40, 40, sf::Color::White);
        scene.writeImage("Images/white10.png", 10, 10, sf::Color::White);
        scene.writeImage("Images/blue40.png", 40, 40, sf::Color(0, 0, 200));
        scene.writeImage("Particles/dot.png", 2, 2, sf::Color::Yellow);
    }
};

const sf::Color kBlack(0, 0, 0);

}  // namespace

TEST_F(DrawScene, CameraZoomDoublesInCameraEntitiesAroundTheViewCentre) {
    auto inCamera = scene.addSprite(L"in", 1, L"red20.png");
    inCamera->newestState()->setPosition(300, 220);  // 300..320 x 220..240: up to the centre
    auto outside = scene.addSprite(L"out", 1, L"green20.png");
    outside->setInCamera(false);
    outside->newestState()->setPosition(100, 100);

    sf::Image before = scene.drawFrame();
    EXPECT_EQ(rgb(before, 310, 230), sf::Color::Red);
    EXPECT_EQ(rgb(before, 290, 210), kBlack);
    EXPECT_EQ(rgb(before, 110, 110), sf::Color::Green);

    NCamera& camera = *scene.registry().camera;
    Tween zoom(TweenType::ZOOM, TweenMethod::LINEAR, engineNow(), 200, false, false);
    zoom.setInitVals(getInitVals(&camera, TweenType::ZOOM), true);
    zoom.setDestVals({200, 200});
    camera.addTween(zoom);
    clock.advance(200ms);
    sf::Image after = scene.drawFrame();  // the step updates the camera, then draws
    EXPECT_EQ(camera.newestState()->getScale(), sf::Vector2f(2, 2));
    EXPECT_EQ(rgb(after, 290, 210), sf::Color::Red);  // now 280..320 x 200..240
    EXPECT_EQ(rgb(after, 282, 202), sf::Color::Red);
    EXPECT_EQ(rgb(after, 278, 198), kBlack);
    EXPECT_EQ(rgb(after, 322, 242), kBlack);
    EXPECT_EQ(rgb(after, 110, 110), sf::Color::Green);  // made without the camera: unchanged
    EXPECT_EQ(rgb(after, 121, 121), kBlack);
}

TEST_F(DrawScene, WithoutACameraEverythingDrawsWhereItIs) {
    auto s = scene.addSprite(L"s", 1, L"red20.png");
    s->newestState()->setPosition(50, 60);
    scene.registry().camera->newestState()->setScale(3, 3);
    scene.registry().camera = nullptr;
    sf::Image frame = scene.drawFrame();
    EXPECT_EQ(rgb(frame, 55, 65), sf::Color::Red);
    EXPECT_EQ(rgb(frame, 75, 85), kBlack);
}

TEST_F(DrawScene, ChildFollowsItsParentTakesItsColourAndBlendsAdditively) {
    auto under = scene.addSprite(L"under", 1, L"blue40.png");
    under->newestState()->setPosition(290, 90);  // 290..330 x 90..130
    auto parent = scene.addSprite(L"parent", 2, L"white40.png");
    sSprite& p = *parent->newestState();
    p.setPosition(200, 100);
    p.setScale(2, 2);
    p.setColor(sf::Color(255, 128, 0));
    auto child = scene.addSprite(L"child", 3, L"white10.png");
    sSprite& c = *child->newestState();
    c.setPosition(50, 0);  // in the parent's frame: (300, 100), 20 x 20 after the parent's zoom
    c.setParentName(L"parent");
    c.setBlendMode(sf::BlendAdd);

    sf::Image frame = scene.drawFrame();
    EXPECT_EQ(rgb(frame, 250, 150), sf::Color(255, 128, 0));  // the parent itself
    EXPECT_EQ(rgb(frame, 310, 110), sf::Color(255, 128, 200));  // orange added to the blue under it
    EXPECT_EQ(rgb(frame, 325, 125), sf::Color(0, 0, 200));      // beyond the zoomed child
    EXPECT_EQ(rgb(frame, 55, 5), kBlack);                         // not where it would be alone
    EXPECT_EQ(c.getColor(), sf::Color::White);                    // the child's own colour stays

    // With alpha blending the child covers what lies under it.
    c.setBlendMode(sf::BlendAlpha);
    frame = scene.drawFrame();
    EXPECT_EQ(rgb(frame, 310, 110), sf::Color(255, 128, 0));
}

TEST_F(DrawScene, BoundingBoxesOutlineSpritesFromInsideUnderTheSprite) {
    scene.writeImage("Images/clear20.png", 20, 20, sf::Color::Transparent);
    auto s = scene.addSprite(L"s", 1, L"clear20.png");
    s->newestState()->setPosition(100, 300);
    s->newestState()->setScale(2, 1);
    auto opaque = scene.addSprite(L"o", 1, L"green20.png");
    opaque->newestState()->setPosition(200, 300);
    scene.state().m_boundingBoxDisplay = true;
    sf::Image frame = scene.drawFrame();
    EXPECT_EQ(rgb(frame, 101, 301), sf::Color::Red);
    EXPECT_EQ(rgb(frame, 138, 310), sf::Color::Red);  // the box has the sprite's scale
    EXPECT_EQ(rgb(frame, 120, 310), kBlack);
    EXPECT_EQ(rgb(frame, 99, 299), kBlack);
    EXPECT_EQ(rgb(frame, 201, 301), sf::Color::Green);  // drawn first, the box is under the sprite
}

TEST_F(DrawScene, ParticlesLiveTheirTimeAndComeBackWhereTheySpawn) {
    NParticle emitter(L"", 0);
    emitter.setParticleInfo(3, 0, 1000, 1000, {400, 300}, {0, 0}, {0, 0});
    EXPECT_NE(scene.log().find("[NParticle::setParticleInfo] ERROR: no texture loaded!"), std::string::npos);
    EXPECT_EQ(emitter.count(), 0);
    EXPECT_FALSE(emitter.loadTexture(L"none.png"));
    EXPECT_NE(scene.log().find("ERROR. texture does not exist:none.png \n"), std::string::npos);

    ASSERT_TRUE(emitter.loadTexture(L"dot.png"));
    emitter.setParticleInfo(3, 7, 1000, 1000, {400, 300}, {0, 0}, {8, 9});
    emitter.Update();
    ASSERT_EQ(emitter.particles().size(), 3u);
    for (const sParticle& p : emitter.particles()) EXPECT_EQ(p.getPosition(), sf::Vector2f(400, 300));
    const EngineTime born = emitter.particles()[0].birth;
    clock.advance(1000ms);
    emitter.Update();
    EXPECT_EQ(emitter.particles()[0].birth, born);  // not yet past its lifetime
    clock.advance(1ms);
    emitter.Update();  // expired and dropped
    EXPECT_TRUE(emitter.particles().empty());
    emitter.Update();  // replaced
    ASSERT_EQ(emitter.particles().size(), 3u);
    EXPECT_EQ(emitter.particles()[0].getPosition(), sf::Vector2f(400, 300));
    EXPECT_EQ(emitter.extraInt(), 7);
    EXPECT_EQ(emitter.extraPair(), sf::Vector2i(8, 9));

    scene.state().m_renderMode = 2;
    Services::pRenderWindow->clear();
    emitter.Draw(0);
    scene.state().m_renderMode = 0;
    sf::Image frame = scene.readBack();
    EXPECT_EQ(rgb(frame, 401, 301), sf::Color::Yellow);
    EXPECT_EQ(rgb(frame, 403, 303), kBlack);
}

TEST_F(DrawScene, ParticlesSpreadAndLifetimesOutOfOrder) {
    NParticle emitter(L"", 0);
    ASSERT_TRUE(emitter.loadTexture(L"dot.png"));
    emitter.setParticleInfo(200, 0, 500, 100, {400, 300}, {100, 50}, {0, 0});  // max below min
    emitter.Update();
    ASSERT_EQ(emitter.particles().size(), 200u);
    for (const sParticle& p : emitter.particles()) {
        EXPECT_GE(p.getPosition().x, 300);
        EXPECT_LE(p.getPosition().x, 500);
        EXPECT_GE(p.getPosition().y, 250);
        EXPECT_LE(p.getPosition().y, 350);
        EXPECT_EQ(p.lifetime, 500);
    }
    emitter.setParticleInfo(5, 0, 10, 20, {0, 0}, {-4, 0}, {0, 0});  // new settings empty the list
    EXPECT_TRUE(emitter.particles().empty());
    emitter.Update();
    for (const sParticle& p : emitter.particles()) {
        EXPECT_GE(p.getPosition().x, -4);
        EXPECT_LE(p.getPosition().x, 4);
        EXPECT_GE(p.lifetime, 10);
        EXPECT_LE(p.lifetime, 20);
    }
}

TEST_F(DrawScene, TheMouseCursorIsDrawnAtThePointerWhateverTheCamera) {
    NSprite& cursor = *scene.registry().mouseCursor;
    ASSERT_TRUE(cursor.setAnimation(L"red20.png"));
    scene.state().m_mouseCursorImage.set(L"red20.png", false);
    // The camera zoomed and moved: the scene changes, the cursor stays on the pointer.
    sSprite& camera = *scene.registry().camera->newestState();
    camera.setScale(2, 2);
    camera.move(150, 100);
    // The cursor is drawn where the pointer is when the frame is drawn. Other test programs on the
    // same display may move the one pointer at any time, so the frame is checked against the
    // position the cursor was drawn at, and drawn again until the whole cursor is on it. The
    // pointer goes to the tests' shared spot, so that this test never moves it away from under
    // another one (the pointer tests).
    for (int attempt = 0; attempt < 10; ++attempt) {
        sf::Mouse::setPosition(test::kPointerSpot, *Services::pRenderWindow);
        sf::Image frame = scene.drawFrame();
        const sf::Vector2f drawnAt = cursor.getCurActiveEntity()->getPosition();
        const sf::IntRect cursorRect(static_cast<int>(std::lround(drawnAt.x)), static_cast<int>(std::lround(drawnAt.y)),
                                     20, 20);
        const sf::Vector2u size = frame.getSize();
        sf::IntRect onScreen;
        if (!cursorRect.intersects(sf::IntRect(0, 0, static_cast<int>(size.x), static_cast<int>(size.y)), onScreen) ||
            onScreen.width * onScreen.height != 20 * 20)
            continue;  // the pointer was elsewhere: try again
        int inside = 0, outside = 0;
        for (unsigned y = 0; y < size.y; ++y)
            for (unsigned x = 0; x < size.x; ++x) {
                if (rgb(frame, x, y) != sf::Color::Red) continue;
                (cursorRect.contains(static_cast<int>(x), static_cast<int>(y)) ? inside : outside) += 1;
            }
        EXPECT_EQ(inside, 20 * 20);  // its own size, where the pointer is
        EXPECT_EQ(outside, 0);       // not the camera's zoom of it, nor moved with the camera
        return;
    }
    GTEST_SKIP() << "the pointer could not be kept over the window";
}
