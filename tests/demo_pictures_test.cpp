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

// The demo's scripts, settings and images into the novel's game folder.
void copyDemo(PictureNovel& novel) {
    const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::copy(kDemoSource, novel.game.path(), options);
    fs::copy(kDemoImages, novel.game.path() / "Images", options);
}

std::string describe(sf::Color c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

}  // namespace

TEST(DemoPictures, TheFirstPictureSceneShowsDawnAndAki) {
    ASSERT_TRUE(fs::exists(kDemoImages / "bg/dawn.png")) << "the build draws the demo's images";
    PictureNovel novel(1280, 720);
    // The demo's own files; its start script runs only the picture scene.
    copyDemo(novel);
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

TEST(DemoPictures, TheKeepsakeSceneCountsTheGamesAndShowsTheNextKeepsake) {
    ASSERT_TRUE(fs::exists(kDemoImages / "cg/keepsake_sun.png")) << "the build draws the demo's images";
    PictureNovel novel(1280, 720);
    copyDemo(novel);
    // The first game: no count yet.
    ASSERT_TRUE(novel.play("script keepsake.lua\n"));
    novel.settle();
    EXPECT_EQ(novel.imageOf(L"keepsake"), L"cg/keepsake_sun.png");
    EXPECT_NE(novel.game.read("SaveData/global0.xml").find("keepsakeGames"), std::string::npos);
    novel.step(std::chrono::milliseconds(600));  // the fade-in
    novel.settle();
    EXPECT_EQ(novel.colour(L"keepsake").a, 255);
    const sf::Image frame = novel.drawFrame();
    const sf::Image sun = load(kDemoImages / "cg/keepsake_sun.png");
    EXPECT_TRUE(near(frame.getPixel(520 + 120, 240 + 120), sun.getPixel(120, 120)))
        << describe(frame.getPixel(640, 360)) << " expected " << describe(sun.getPixel(120, 120));

    // The next games, as the count kept in global0.xml has them.
    novel.line(L"script keepsake.lua");
    EXPECT_EQ(novel.imageOf(L"keepsake"), L"cg/keepsake_moon.png");
    novel.line(L"script keepsake.lua");
    EXPECT_EQ(novel.imageOf(L"keepsake"), L"cg/keepsake_leaf.png");
    EXPECT_TRUE(novel.log().find("[keepsake.lua] game 3: the keepsake is cg/keepsake_leaf.png\n") != std::string::npos)
        << novel.log();
    EXPECT_EQ(novel.log().find("NScriptExtern::Load) script:"), std::string::npos) << "no Lua error";
}
