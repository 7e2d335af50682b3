// The demo novel's choice, headless: its two captioned buttons fade in, the text asks, a click
// on the text reads on to the wait for a button, and a click on the second button jumps to its
// answer (the buttons fade out). With nobody there (auto reading, as the demo starts) the demo
// chooses by itself.
#include <gtest/gtest.h>

#include "DemoNovel.h"
#include "entities/NButton.h"

using namespace orv;
using test::kDemoImages;

namespace {

struct DemoChoice : test::DemoNovelTest {
    void start(bool autoplay) {
        ASSERT_TRUE(novel.play("textbox msg 150 545 20 980 140 DejaVuSans.ttf 28\n"
                               "var autoplay = " +
                               std::string(autoplay ? "1" : "0") + "\nscript choice.txt scene\nbookmark after\n"));
        // The background's and the buttons' fades, and the question.
        ASSERT_TRUE(until([&, autoplay] {
            auto go = novel.registry().getEntityWithName(L"choiceGo");
            return go && (autoplay || (go->getColor().a == 255 && text() == L"Where to now?"));
        }));
    }
};

}  // namespace

TEST_F(DemoChoice, AClickOnAButtonTakesItsAnswer) {
    start(false);
    auto stay = std::dynamic_pointer_cast<NButton>(novel.registry().getEntityWithName(L"choiceStay"));
    auto go = std::dynamic_pointer_cast<NButton>(novel.registry().getEntityWithName(L"choiceGo"));
    ASSERT_TRUE(stay && go);
    EXPECT_EQ(go->getColor().a, 255);
    ASSERT_TRUE(go->getBtnTextbox());
    EXPECT_EQ(text(), L"Where to now?");

    // The pointer over the second button shows its touched image on screen (the hover test the
    // frame loop runs while the window has the input focus).
    Services::setPointerOverride(sf::Vector2i(640, 322));
    TestIfButtonTouchedOrClickExecuted(1, L"left.click");
    EXPECT_EQ(go->getImageState(), 1);
    const sf::Image frame = novel.drawFrame();
    sf::Image touched;
    ASSERT_TRUE(touched.loadFromFile((kDemoImages / "ui/choice_on.png").string()));
    const sf::Color want = touched.getPixel(20, 32), got = frame.getPixel(450, 322);
    EXPECT_NEAR(got.r, want.r, 8);
    EXPECT_NEAR(got.b, want.b, 8);

    click(640, 650);  // on the text: read on, to the wait for a button
    EXPECT_TRUE(until([] { return Services::getCurParser()->getParserState() == WAIT_BTNSEL; }));
    click(640, 322);
    EXPECT_TRUE(until([&] { return text() == L"The gate creaks open onto the road."; })) << text();
    EXPECT_NE(novel.log().find("searched bookmark: 'go' found"), std::string::npos);
    EXPECT_TRUE(go->isRemovedOrRemoving());
    EXPECT_TRUE(stay->isRemovedOrRemoving());
}

TEST_F(DemoChoice, WithNobodyThereTheDemoChooses) {
    start(true);
    novel.state().m_textReadMethod = 1;
    EXPECT_TRUE(until([&] { return text() == L"The garden stays quiet a while longer, and so do you."; })) << text();
}
