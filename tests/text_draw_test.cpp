// Text areas on screen, read back from drawn frames: a line in DejaVu Sans inside its area with
// its outline, a vertical column in VL Gothic with its ruby, the skin behind the text, the wait
// icon after the last letter (its blink shared by every area, its animation restarted by new
// text), the editor stepping back to a line's text, and frames that are not rendered again while
// a page stands still.
#include <thread>

#include <gtest/gtest.h>

#include "TextNovel.h"

using namespace orv;
using namespace std::chrono_literals;
using test::countPixels;
using test::TextNovel;

namespace {

// The letters' extent on screen, line shifts included.
sf::IntRect screenBounds(const sTextbox& s) {
    const sf::FloatRect b = s.getTransform().transformRect(s.letterBounds());
    return {static_cast<int>(b.left), static_cast<int>(b.top), static_cast<int>(b.width + 1), static_cast<int>(b.height + 1)};
}

sf::IntRect grow(sf::IntRect r, int by) { return {r.left - by, r.top - by, r.width + 2 * by, r.height + 2 * by}; }

int pixelsOutside(const sf::Image& image, sf::IntRect inside, sf::Color c) {
    const sf::Vector2u size = image.getSize();
    return countPixels(image, {0, 0, static_cast<int>(size.x), static_cast<int>(size.y)}, c) - countPixels(image, inside, c);
}

}  // namespace

TEST(TextDraw, ALineStandsInsideItsAreaWithItsOutline) {
    TextNovel novel;
    novel.image("grey.png", 8, 8, sf::Color(128, 128, 128));
    ASSERT_TRUE(novel.play("bg grey.png\ntextbox box 100 100 5 400 0 sans.ttf 32\nuseTextbox box\n"
                           "textSpeed box 0\ntextAutoWait on\n\"Hello, world\n"));
    sTextbox* s = novel.text(L"box");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getString(), L"Hello, world");
    const sf::IntRect letters = screenBounds(*s);
    EXPECT_GT(letters.width, 150);
    EXPECT_LT(letters.left + letters.width, 500);
    sf::Image frame = novel.drawFrame();
    EXPECT_GT(countPixels(frame, letters, sf::Color::White, 30), 300);
    EXPECT_EQ(pixelsOutside(frame, letters, sf::Color::White), 0);
    // The outline: black copies two pixels around each letter, and none beyond.
    const int outline = countPixels(frame, grow(letters, 3), sf::Color::Black, 30);
    EXPECT_GT(outline, 200);
    EXPECT_EQ(pixelsOutside(frame, grow(letters, 3), sf::Color::Black), 0);

    // Without the shadow value 1 only the letters are drawn; a colour and a fade reach them.
    novel.lines({L"~textShadow box 0", L"textColour box 255 0 0", L"alpha box 128"});
    novel.step(10ms);
    s = novel.text(L"box");
    frame = novel.drawFrame();
    EXPECT_EQ(countPixels(frame, grow(letters, 3), sf::Color::Black, 30), 0);
    EXPECT_EQ(countPixels(frame, letters, sf::Color::White, 30), 0);
    EXPECT_GT(countPixels(frame, letters, sf::Color(191, 64, 64), 12), 150);  // red over grey at half alpha
}

TEST(TextDraw, AVerticalColumnWithItsRuby) {
    TextNovel novel;
    ASSERT_TRUE(novel.play("textbox v 300 40 5 200 0 gothic.ttf 40\nuseTextbox v\ntextDir v tate\n"
                           "textSpeed v 0\ntextShadow v 0\ntextAutoWait on\n\"[漢字]<かんじ>です\n"));
    sTextbox* s = novel.text(L"v");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getString(), L"漢字です");
    ASSERT_EQ(s->lineCount(), 1u);
    ASSERT_EQ(s->rubyEntries().size(), 1u);
    const sf::Image frame = novel.drawFrame();
    // The column: one glyph's width, from the top down; the ruby right of its base.
    const sf::IntRect column = screenBounds(*s);
    EXPECT_GT(column.height, 3 * 40);
    EXPECT_LT(column.width, 50);
    EXPECT_GT(countPixels(frame, column, sf::Color::White, 40), 600);
    const Letter first = s->getLetterLines()[0][0];
    const sf::Vector2f at = s->getTransform().transformPoint(first.position);
    const sf::IntRect ruby{static_cast<int>(at.x) + 40, static_cast<int>(at.y), 24, 90};
    EXPECT_GT(countPixels(frame, ruby, sf::Color::White, 40), 60);
    // Nothing left of the column.
    EXPECT_EQ(countPixels(frame, {0, 0, column.left - 2, 480}, sf::Color::White, 40), 0);
}

TEST(TextDraw, TheSkinStandsBehindTheTextAndFadesWithIt) {
    TextNovel novel;
    novel.image("skin.png", 200, 60, sf::Color(0, 0, 200));
    ASSERT_TRUE(novel.play("textbox box 100 300 5 400 0 sans.ttf 24\nuseTextbox box\ntextboxSkin box skin.png 90 290 "
                           "50% 100%\ntextSpeed box 0\ntextAutoWait on\n\"Skin\n"));
    sf::Image frame = novel.drawFrame();
    EXPECT_EQ(countPixels(frame, {90, 290, 100, 8}, sf::Color(0, 0, 200), 10), 100 * 8);  // above the text
    EXPECT_EQ(countPixels(frame, {191, 290, 20, 60}, sf::Color(0, 0, 200), 10), 0);  // half as wide
    EXPECT_GT(countPixels(frame, screenBounds(*novel.text(L"box")), sf::Color::White, 40), 50);
    novel.lines({L"~alpha box 0"});
    novel.step(10ms);
    frame = novel.drawFrame();
    EXPECT_EQ(countPixels(frame, {90, 290, 100, 60}, sf::Color(0, 0, 200), 60), 0);
    // "none" takes it away; a skin that does not exist shows nothing and says so.
    novel.lines({L"alpha box 255", L"textboxSkin box none"});
    novel.step(10ms);
    EXPECT_EQ(countPixels(novel.drawFrame(), {90, 290, 100, 60}, sf::Color(0, 0, 200), 10), 0);
    novel.line(L"textboxSkin box nothing.png 0 0");
    EXPECT_NE(novel.log().find("\nERROR. NText. texture does not exist:nothing.png (script:start.txt, line:"),
              std::string::npos);
    EXPECT_EQ(countPixels(novel.drawFrame(), {0, 0, 640, 480}, sf::Color(0, 0, 200), 10), 0);
}

TEST(TextDraw, TheEditorSteppingBackShowsTheTextOfThatLine) {
    TextNovel novel;
    ASSERT_TRUE(novel.edit("textbox box 20 100 5 0 0 sans.ttf 24\nuseTextbox box\ntextSpeed box 0\n"
                           "textShadow box 0\n\"One\n-\" two\n-\" three\n"));
    sTextbox* s = novel.text(L"box");
    EXPECT_EQ(s->getString(), L"One two three");
    const int whole = countPixels(novel.drawFrame(), {0, 0, 640, 480}, sf::Color::White, 40);
    novel.main().seekLine(6);  // the editor shows line 5
    EXPECT_EQ(novel.text(L"box")->getString(), L"One");
    const int first = countPixels(novel.drawFrame(), {0, 0, 640, 480}, sf::Color::White, 40);
    EXPECT_GT(first, 50);
    EXPECT_LT(first * 2, whole);
    // Reading on lays the later lines out again after the text of line 5.
    novel.main().ReadScript(-1);
    EXPECT_EQ(novel.text(L"box")->getString(), L"One two three");
    EXPECT_EQ(countPixels(novel.drawFrame(), {0, 0, 640, 480}, sf::Color::White, 40), whole);
}

namespace {

// A wait icon of 8 x 8 green pixels after two 16 px letters laid out 16 apart from (20, 100).
struct IconNovel {
    test::BoxedTextNovel novel;
    explicit IconNovel(const std::string& more = "") {
        EXPECT_TRUE(novel.play("animation spin 1 green.png 100 blue.png 100\n"
                               "textbox box 20 100 5 0 0 sans.ttf 16\nuseTextbox box\ntextSpeed box 0\n"
                               "textWaitIcon box green.png\ntextAutoWait on\n" +
                               more));
    }
    int green(sf::IntRect r) { return countPixels(novel.drawFrame(), r, sf::Color::Green, 30); }
};

}  // namespace

TEST(WaitIcon, StandsAfterTheLastLetterWhileTheScriptWaits) {
    IconNovel n;
    n.novel.line(L"\"AB");
    // Last letter at (36, 110): x + 16 + 8 - 4, y + 8 - 4.
    EXPECT_EQ(n.green({56, 114, 8, 8}), 64);
    // Not while the script reads on, nor in auto mode, nor while the area has a tween.
    n.novel.main().setParserState(WAIT_CMDFIN);
    EXPECT_EQ(n.green({0, 0, 640, 480}), 0);
    n.novel.main().setParserState(PARSE_FIN);
    n.novel.state().m_textReadMethod = 1;
    EXPECT_EQ(n.green({0, 0, 640, 480}), 0);
    n.novel.state().m_textReadMethod = 0;
    EXPECT_EQ(n.green({56, 114, 8, 8}), 64);
    // After the last letter of the last line that has letters (the line break), when the text
    // ends with one.
    n.novel.line(L"\"ABC\\n");
    EXPECT_EQ(n.green({88, 114, 8, 8}), 64);
    // Vertical text: below the last letter.
    n.novel.line(L"~textDir box tate");
    n.novel.line(L"\"AB");
    sTextbox* s = n.novel.text(L"box");
    const sf::Vector2f last = s->getTransform().transformPoint(s->getLetterLines()[0][1].position);
    EXPECT_EQ(n.green({static_cast<int>(std::lround(last.x)), static_cast<int>(std::lround(last.y + 16 + 8 - 4)), 8, 8}),
              64);
}

TEST(WaitIcon, BlinksInOnePhaseForEveryTextArea) {
    IconNovel n("textbox two 20 300 5 0 0 sans.ttf 16\ntextSpeed two 0\ntextWaitIcon two green.png\n");
    n.novel.line(L"\"AB");
    const sf::IntRect first{56, 114, 8, 8}, second{56, 314, 8, 8};
    EXPECT_EQ(n.green(first), 64);
    n.novel.clock.advance(300ms);
    EXPECT_EQ(n.green(first), 64);
    // The other area's new text shows its icon at once, in the same blink.
    n.novel.lines({L"~useTextbox two", L"\"AB"});
    EXPECT_EQ(n.green(second), 64);
    n.novel.clock.advance(200ms);  // 500 ms since the blink began
    EXPECT_EQ(n.green(second), 0);
    n.novel.clock.advance(500ms);
    EXPECT_EQ(n.green(second), 64);
    EXPECT_EQ(n.green(first), 0);  // only the current text area shows it
}

TEST(WaitIcon, AnAnimatedIconRestartsWithNewText) {
    IconNovel n("textWaitIcon box spin\n");
    n.novel.line(L"\"AB");
    const sf::IntRect icon{56, 114, 8, 8};
    EXPECT_EQ(n.green(icon), 64);
    n.novel.clock.advance(120ms);
    EXPECT_EQ(countPixels(n.novel.drawFrame(), icon, sf::Color::Blue, 30), 64);
    n.novel.line(L"\"AB");
    EXPECT_EQ(n.green(icon), 64);  // frame 0 again
}

// A blink changes the icon's place alone: the frame is drawn again only there, and the window
// then holds what a whole frame holds, the icon shown or not, over a picture under the text.
TEST(WaitIcon, ABlinkIsDrawnAgainOnlyWhereTheIconStands) {
    IconNovel n;
    n.novel.image("grey.png", 8, 8, sf::Color(128, 128, 128));
    n.novel.line(L"bg grey.png");
    n.novel.line(L"\"AB");
    const sf::IntRect icon{56, 114, 8, 8};
    // A drawing step with the real clock (the blink is on the test's clock); what it drew.
    auto drawnFrame = [&] {
        const long long frames = Services::renderedFrames();
        EXPECT_TRUE(test::stepUntil([&] { return Services::renderedFrames() > frames; }));
        return test::readBackWindow();
    };
    auto differing = [](const sf::Image& a, const sf::Image& b) {
        int n = 0;
        for (unsigned y = 0; y < a.getSize().y; ++y)
            for (unsigned x = 0; x < a.getSize().x; ++x) n += a.getPixel(x, y) != b.getPixel(x, y);
        return n;
    };
    const sf::Image shown = n.novel.drawFrame();
    n.novel.clock.advance(500ms);
    const sf::Image hidden = n.novel.drawFrame();
    ASSERT_EQ(countPixels(shown, icon, sf::Color::Green, 30), 64);
    ASSERT_EQ(countPixels(hidden, icon, sf::Color::Green, 30), 0);
    ASSERT_GT(differing(shown, hidden), 0);
    // A window of another test program passing over this one makes the next frame whole: a few
    // blinks, each checked, until two in a row were drawn in the icon's place alone.
    const long long patches = Services::patchFrames();
    n.novel.clock.advance(500ms);
    drawnFrame();  // whole: the one before was drawn off screen
    for (int blink = 0; blink < 10 && Services::patchFrames() < patches + 2; ++blink) {
        n.novel.clock.advance(500ms);
        EXPECT_EQ(differing(drawnFrame(), hidden), 0) << "blink " << blink;
        n.novel.clock.advance(500ms);
        EXPECT_EQ(differing(drawnFrame(), shown), 0) << "blink " << blink;
    }
    EXPECT_GE(Services::patchFrames(), patches + 2);
}

// Other test programs' windows may cover this one and uncover it again, which renders once each
// time: a still page is held to a fraction of the drawing steps, not to none.
TEST(TextFrames, AStillPageIsNotRenderedAgainButEveryNewLetterIs) {
    test::BoxedTextNovel novel;
    ASSERT_TRUE(novel.play("textbox box 20 100 5 0 0 sans.ttf 16\nuseTextbox box\ntextSpeed box 50\n"
                           "textAutoWait on\n\"ABCD\n"));
    auto drawingSteps = [&](int n) {
        const long long target = Services::drawingSteps() + n;
        for (int i = 0; i < 200 * n && Services::drawingSteps() < target; ++i) {
            std::this_thread::sleep_for(2ms);
            UpdateRenderWindow();
        }
    };
    drawingSteps(1);  // the flow begins
    for (int letter = 1; letter < 4; ++letter) {
        const long long rendered = Services::renderedFrames();
        novel.clock.advance(50ms);
        drawingSteps(1);
        EXPECT_EQ(Services::renderedFrames(), rendered + 1) << letter;
    }
    novel.clock.advance(1000ms);
    drawingSteps(1);
    EXPECT_FALSE(novel.area(L"box")->isFlowing());
    const long long still = Services::renderedFrames();
    drawingSteps(20);
    EXPECT_LT(3 * (Services::renderedFrames() - still), 20) << "a still page was rendered again and again";
}
