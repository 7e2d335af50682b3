// The demo novel's picture scene, headless, to a fixed point: the dawn background has faded in
// and Aki has walked in. A few pixels of the frame are compared with the demo's own images (which
// the build draws), with a small tolerance: software renderers differ in their last bits.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "PictureNovel.h"

using namespace orv;
using namespace std::chrono_literals;
using test::PictureNovel;

namespace fs = std::filesystem;

namespace {

const fs::path kDemoSource = fs::path(ORVANE_SOURCE_DIR) / "demo/game";
const fs::path kDemoImages = fs::path(ORVANE_BUILD_DIR) / "demo/Images";

sf::Image load(const fs::path& p) {
    sf::Image img;
    EXPECT_TRUE(img.loadFromFile(p.string())) << p;
    return img;
}

bool near(sf::Color a, sf::Color b, int tolerance = 6) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string describe(sf::Color c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

}  // namespace

TEST(DemoPictures, TheFirstPictureSceneShowsDawnAndAki) {
    ASSERT_TRUE(fs::exists(kDemoImages / "bg/dawn.png")) << "the build draws the demo's images";
    PictureNovel novel(1280, 720);
    // The demo's own files; its start script runs only the picture scene.
    fs::copy(kDemoSource, novel.game.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(kDemoImages, novel.game.path() / "Images",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_TRUE(novel.play("script pictures.txt scene\n"));

    // Each step of the clock ends one synchronised line of the scene.
    novel.settle();
    ASSERT_NE(novel.sprite(L"sys_BG"), nullptr);
    novel.step(1000ms);  // the background's fade-in
    novel.settle();
    ASSERT_NE(novel.sprite(L"aki"), nullptr);
    novel.step(1000ms);  // Aki's walk (and her fade-in)
    novel.settle();
    EXPECT_EQ(novel.topLeft(L"aki"), sf::Vector2f(180, 150));
    EXPECT_EQ(novel.colour(L"aki").a, 255);

    const sf::Image frame = novel.drawFrame();
    const sf::Image dawn = load(kDemoImages / "bg/dawn.png");
    const sf::Image aki = load(kDemoImages / "chara/aki.png");
    ASSERT_EQ(frame.getSize(), sf::Vector2u(1280, 720));
    struct Sample {
        unsigned x, y;
        sf::Color expected;
        const char* what;
    };
    const Sample samples[] = {
        {40, 40, dawn.getPixel(40, 40), "sky"},
        {620, 300, dawn.getPixel(620, 300), "sky right of Aki"},
        {600, 650, dawn.getPixel(600, 650), "hills"},
        {190, 160, dawn.getPixel(190, 160), "sky through Aki's transparent corner"},
        {180 + 160, 150 + 300, aki.getPixel(160, 300), "Aki's coat"},
        {180 + 160, 150 + 60, aki.getPixel(160, 60), "Aki's hair"},
    };
    for (const Sample& s : samples) {
        const sf::Color got = frame.getPixel(s.x, s.y);
        EXPECT_TRUE(near(got, s.expected)) << s.what << " at " << s.x << "," << s.y << ": " << describe(got)
                                           << " expected " << describe(s.expected);
    }
    EXPECT_GT(aki.getPixel(160, 300).a, 250);  // the coat is opaque, so it must hide the sky there
    EXPECT_FALSE(near(aki.getPixel(160, 300), dawn.getPixel(340, 450), 20));
}
