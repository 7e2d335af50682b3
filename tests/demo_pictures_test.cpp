// The demo novel's picture scene, headless, to a fixed point: the dawn background has faded in
// and Aki has walked in; its story scene, with the first page whole in its text box and later the
// vertical Japanese page; its system scene and message box. A few pixels of the frame are compared with the demo's own images (which
// the build draws), with a small tolerance: software renderers differ in their last bits.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "PictureNovel.h"
#include "entities/NTextbox.h"

using namespace orv;
using namespace std::chrono_literals;
using test::PictureNovel;

namespace fs = std::filesystem;

namespace {

const fs::path kDemoSource = fs::path(ORVANE_SOURCE_DIR) / "demo/game";
const fs::path kDemoImages = fs::path(ORVANE_BUILD_DIR) / "demo/Images";
const fs::path kDemoFonts = fs::path(ORVANE_BUILD_DIR) / "demo/Fonts";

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
    fs::copy(kDemoFonts, novel.game.path() / "Fonts", options);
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

TEST(DemoText, TheStorySceneShowsItsTextBoxAndTheVerticalPage) {
    ASSERT_TRUE(fs::exists(kDemoImages / "ui/textbox.png")) << "the build draws the demo's images";
    ASSERT_TRUE(fs::exists(kDemoFonts / "VL-Gothic-Regular.ttf")) << "the build copies the demo's fonts";
    PictureNovel novel(1280, 720);
    copyDemo(novel);
    ASSERT_TRUE(novel.play("script story.txt scene\n"));
    novel.settle();
    novel.step(700ms);  // the garden's fade-in
    novel.settle();
    auto* box = dynamic_cast<NTextbox*>(novel.registry().getEntityWithName(L"msg").get());
    ASSERT_NE(box, nullptr);
    novel.step(3000ms);  // the first page flows in at 20 ms a letter
    EXPECT_FALSE(box->isFlowing());
    EXPECT_EQ(box->currentText().substr(0, 13), L"Morning light");

    const sf::Image frame = novel.drawFrame();
    const sf::Image skin = load(kDemoImages / "ui/textbox.png");
    const sf::Image garden = load(kDemoImages / "bg/garden.png");
    // Below the text, the skin over the garden.
    for (unsigned x : {300u, 640u, 1000u}) {
        const sf::Color s = skin.getPixel(x - 110, 700 - 520), g = garden.getPixel(x, 700);
        const double a = s.a / 255.0;
        auto blend = [a](int over, int under) { return static_cast<sf::Uint8>(over * a + under * (1 - a) + 0.5); };
        const sf::Color want(blend(s.r, g.r), blend(s.g, g.g), blend(s.b, g.b));
        EXPECT_TRUE(near(frame.getPixel(x, 700), want)) << x << ": " << describe(frame.getPixel(x, 700)) << " expected "
                                                        << describe(want);
    }
    // The letters, in the text colour, on the first line of the box.
    int letters = 0, outside = 0;
    for (unsigned y = 540; y < 600; ++y)
        for (unsigned x = 150; x < 1130; ++x) letters += near(frame.getPixel(x, y), sf::Color(255, 248, 236), 10);
    for (unsigned y = 0; y < 500; ++y)
        for (unsigned x = 0; x < 1280; x += 2) outside += near(frame.getPixel(x, y), sf::Color(255, 248, 236), 10);
    EXPECT_GT(letters, 1500);
    EXPECT_LT(outside, 50);

    // Auto mode reads on a moment after each page (real time): on to the vertical page.
    NTextbox* tate = nullptr;
    for (int i = 0; i < 12 && !(tate && !tate->isFlowing()); ++i) {
        std::this_thread::sleep_for(900ms);
        novel.settle();
        novel.step(3000ms);
        tate = dynamic_cast<NTextbox*>(novel.registry().getEntityWithName(L"tate").get());
    }
    ASSERT_NE(tate, nullptr);
    EXPECT_FALSE(tate->isFlowing());
    sTextbox* page = tate->getCurrentText();
    EXPECT_TRUE(page->isVertical());
    EXPECT_EQ(page->rubyEntries().size(), 7u);
    EXPECT_GE(page->lineCount(), 3u);
    // Columns from the right edge (850 + 380) to the left: its letters in the text colour.
    const sf::Image tateFrame = novel.drawFrame();
    int right = 0, left = 0;
    for (unsigned y = 30; y < 450; ++y) {
        for (unsigned x = 1150; x < 1280; ++x) right += near(tateFrame.getPixel(x, y), sf::Color(255, 248, 236), 10);
        for (unsigned x = 700; x < 840; ++x) left += near(tateFrame.getPixel(x, y), sf::Color(255, 248, 236), 10);
    }
    EXPECT_GT(right, 1000);
    EXPECT_EQ(left, 0);
}

// The demo's system scene and its message box: the clear colour shows where no picture is, the
// cursor image is drawn on the pointer and the timer ticks on the engine clock. The box script
// shows a dialog's question on its panel, holds the timers while it reads, and with nobody at
// the controls answers yes by itself after five seconds: the dialog's command runs once and the
// box's own pictures go. (Timed waits take real time; timers and fades the stepped clock's.)
TEST(DemoSystem, TheSceneAndAMessageBoxThatAnswersByItself) {
    ASSERT_TRUE(fs::exists(kDemoImages / "ui/msgbox.png")) << "the build draws the demo's images";
    PictureNovel novel(1280, 720);
    copyDemo(novel);
    ASSERT_TRUE(novel.play("textbox msg 150 545 20 980 140 DejaVuSans.ttf 28\nuseTextbox msg\n"
                           "script system.txt scene\n"));
    auto var = [&](const std::wstring& name) {
        const VariableMap& vars = novel.state().m_variables.get();
        auto it = vars.find(name);
        return it == vars.end() ? std::wstring(L"<none>") : it->second;
    };
    // Engine steps, each moving the clock by step, until done holds (false after about limit).
    auto until = [&](const std::function<bool()>& done, std::chrono::milliseconds step, std::chrono::seconds limit) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (done()) return true;
            novel.step(step);
            std::this_thread::sleep_for(10ms);
        }
        return done();
    };
    novel.settle();
    EXPECT_TRUE(near(novel.drawFrame().getPixel(5, 5), sf::Color(0x1E, 0x2A, 0x44), 0));
    ASSERT_TRUE(until([&] { return !novel.state().m_mouseCursorImage.get().empty(); }, 0ms, 3s)) << novel.log();
    EXPECT_EQ(novel.state().m_mouseCursorImage.get(), L"ui/cursor.png");
    ASSERT_TRUE(test::placePointer());
    sf::Image frame = novel.drawFrame();
    EXPECT_TRUE(near(frame.getPixel(5, 5), sf::Color(44, 30, 68), 0)) << describe(frame.getPixel(5, 5));
    // The arrow's tip is the image's centre, on the pointer; below and right of it, the arrow.
    const sf::Vector2i p = test::kPointerSpot;
    EXPECT_TRUE(near(frame.getPixel(p.x + 4, p.y + 10), sf::Color(255, 245, 220), 10))
        << describe(frame.getPixel(p.x + 4, p.y + 10));
    EXPECT_TRUE(near(frame.getPixel(p.x - 6, p.y + 10), sf::Color(44, 30, 68), 0));
    for (int i = 0; i < 3; ++i) novel.step(600ms);
    novel.settle();
    EXPECT_EQ(var(L"ticks"), L"3");

    novel.line(L"dialog 'End the demo?' var ended += 1");
    novel.settle();
    ASSERT_EQ(Services::getCurParser()->getScriptType(), scripttype::MSGBOX) << novel.log();
    auto* question = dynamic_cast<NTextbox*>(novel.registry().getEntityWithName(L"boxText").get());
    ASSERT_NE(question, nullptr) << novel.log();
    EXPECT_EQ(question->currentText(), L"End the demo?");
    auto panel = novel.sprite(L"boxPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getScriptType(), scripttype::MSGBOX);
    // (Frames read back in tests are drawn as for a saved game's screenshot, which leaves the
    // box's entities out: their places are looked at instead.)
    EXPECT_EQ(novel.topLeft(L"boxPanel"), sf::Vector2f(360, 220));
    EXPECT_EQ(novel.colour(L"boxPanel").a, 255);
    // About five seconds of the box, the clock going on meanwhile: the timer waits, then the box
    // answers yes.
    ASSERT_TRUE(until([&] { return var(L"ended") != L"<none>"; }, 100ms, 12s)) << novel.log();
    novel.settle();
    EXPECT_EQ(var(L"ended"), L"1");
    EXPECT_EQ(var(L"boxAnswer"), L"yes");
    const int ticks = std::stoi(var(L"ticks"));
    EXPECT_LE(ticks, 4);  // at most the one due when the box closed
    EXPECT_TRUE(novel.state().m_msgboxInUse.empty());
    EXPECT_EQ(Services::getCurParser()->getScriptName(), L"system.txt");  // the box script has ended
    for (const wchar_t* name : {L"boxPanel", L"boxText"}) {
        auto e = novel.registry().getEntityWithName(name);
        EXPECT_TRUE(!e || e->getColor().a == 0) << NHelper::ws2s(name);
    }
    novel.step(600ms);  // the timer goes on once the box is closed
    novel.settle();
    EXPECT_EQ(var(L"ticks"), std::to_wstring(ticks + 1));
    EXPECT_EQ(var(L"ended"), L"1");
}
