// The demo novel's page of saved games, headless: six slot buttons and Back. A slot that holds a
// game shows its picture on both its buttons; a click on an empty save slot saves to it at once
// and the page waits for the next click; Back leaves the page. With nobody there the demo saves
// to slot 2 by itself.
#include <gtest/gtest.h>

#include "DemoNovel.h"
#include "entities/NButton.h"

using namespace orv;
using test::kDemoImages;

namespace {

struct DemoSlots : test::DemoNovelTest {
    // Slot 1 saved before the page opens, as the demo's saved-games scene does.
    void start(bool autoplay) {
        ASSERT_TRUE(novel.play("textbox msg 150 545 20 980 140 DejaVuSans.ttf 28\n"
                               "cg aki chara/aki.png 180 150 5\nsave 1\nfadeout aki 0\n"
                               "var autoplay = " +
                               std::string(autoplay ? "1" : "0") + "\nscript slots.txt scene\nbookmark after\n"));
        ASSERT_TRUE(until([&] { return button(L"slotsBack") != nullptr; }));
    }
    std::shared_ptr<NButton> button(const wchar_t* name) {
        return std::dynamic_pointer_cast<NButton>(novel.registry().getEntityWithName(name));
    }
    bool waitsForAButton() { return Services::getCurParser()->getParserState() == WAIT_BTNSEL; }
};

}  // namespace

TEST_F(DemoSlots, AClickSavesToAnEmptySlotAndBackLeavesThePage) {
    start(false);
    EXPECT_TRUE(button(L"saveSlot1")->hasSaveData());
    EXPECT_TRUE(button(L"loadSlot1")->hasSaveData());
    EXPECT_FALSE(button(L"saveSlot3")->hasSaveData());
    // Slot 1's picture, not the button's own image, where the slot button stands.
    const sf::Image frame = novel.drawFrame();
    sf::Image own;
    ASSERT_TRUE(own.loadFromFile((kDemoImages / "ui/slot.png").string()));
    const sf::Color mine = own.getPixel(128, 72), shown = frame.getPixel(200 + 128, 130 + 72);
    EXPECT_GT(std::abs(int(mine.r) - int(shown.r)) + std::abs(int(mine.g) - int(shown.g)) +
                  std::abs(int(mine.b) - int(shown.b)),
              24);

    click(640, 650);  // on the text: read on, to the wait for a button
    ASSERT_TRUE(until([&] { return waitsForAButton(); }));
    click(824 + 128, 130 + 72);  // the empty third save slot
    EXPECT_TRUE(novel.game.exists("SaveData/saveslot3.xml"));
    EXPECT_TRUE(until([&] { return button(L"saveSlot3")->hasSaveData() && button(L"loadSlot3")->hasSaveData(); }));
    EXPECT_TRUE(until([&] { return waitsForAButton(); })) << "the page waits for the next click";

    click(984 + 48, 505 + 17);  // Back
    EXPECT_TRUE(until([&] { return button(L"slotsBack")->isRemovedOrRemoving(); }));
    EXPECT_TRUE(until([&] { return Services::getCurParser()->getScriptName() == L"start.txt"; }));
}

TEST_F(DemoSlots, WithNobodyThereTheDemoSavesToSlotTwo) {
    start(true);
    novel.state().m_textReadMethod = 1;
    EXPECT_TRUE(until([&] { return text() == L"Saved to slot 2: its buttons show this page now."; })) << NHelper::ws2s(text());
    EXPECT_TRUE(novel.game.exists("SaveData/saveslot2.xml"));
    EXPECT_TRUE(until([&] { return button(L"loadSlot2")->hasSaveData(); }));
    EXPECT_TRUE(until([&] { return button(L"slotsBack")->isRemovedOrRemoving(); }));
}
