// The demo novel as a test's game folder: its scripts and settings from the source tree, the
// pictures and fonts the build drew, a 1280x720 window, and the clicks and clock steps a player's
// time would bring.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "InputFixture.h"
#include "PictureNovel.h"
#include "Pointer.h"
#include "entities/NTextbox.h"

namespace orv::test {

inline const std::filesystem::path kDemoSource = std::filesystem::path(ORVANE_SOURCE_DIR) / "demo/game";
inline const std::filesystem::path kDemoImages = std::filesystem::path(ORVANE_BUILD_DIR) / "demo/Images";
inline const std::filesystem::path kDemoFonts = std::filesystem::path(ORVANE_BUILD_DIR) / "demo/Fonts";

struct DemoNovelTest : ::testing::Test {
    PictureNovel novel{1280, 720};

    void SetUp() override {
        namespace fs = std::filesystem;
        ASSERT_TRUE(fs::exists(kDemoImages / "ui")) << "the build draws the demo's images";
        const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(kDemoSource, novel.game.path(), options);
        fs::copy(kDemoImages, novel.game.path() / "Images", options);
        fs::copy(kDemoFonts, novel.game.path() / "Fonts", options);
    }
    void TearDown() override { Services::setPointerOverride(std::nullopt); }

    // Steps of the clock (and frames) until done holds; false after 40 of them.
    template <class Done>
    bool until(Done done) {
        for (int i = 0; i < 40 && !done(); ++i) {
            novel.step(std::chrono::milliseconds(200));
            novel.settle();
        }
        return done();
    }
    void click(int x, int y) {
        Services::setPointerOverride(sf::Vector2i(x, y));
        Services::UpdatePointer(mouseButton(sf::Mouse::Left));
        novel.settle();
    }
    // What the demo's text area "msg" shows.
    std::wstring text() {
        auto box = std::dynamic_pointer_cast<NTextbox>(novel.registry().getEntityWithName(L"msg"));
        return box && box->getCurrentText() ? box->getCurrentText()->getString() : L"(none)";
    }
};

}  // namespace orv::test
