// Backgrounds and CG images from script lines: the default background and named ones, the "0"
// forms that start transparent, the editor's step back to earlier images, the fit of a
// background to the view, names taken by other kinds, clear in play and in the editor.
#include <gtest/gtest.h>

#include "ArchiveFixture.h"
#include "PictureNovel.h"
#include "Tween.h"

using namespace orv;
using namespace std::chrono_literals;
using test::countOf;
using test::PictureNovel;
using test::StandIn;

namespace {

int backgroundsShown(PictureNovel& novel) {
    int n = 0;
    for (const auto& e : novel.registry().getEntitiesWithNType(ntype::BG)) n += !e->isRemoved();
    return n;
}

}  // namespace

TEST(PictureCommands, TheDefaultBackgroundIsOneEntityThatTakesEachNewImage) {
    PictureNovel novel;
    ASSERT_TRUE(novel.play("bg far red.png\nbg green.png\nbg blue.png\n"));
    auto far = novel.sprite(L"far");
    ASSERT_NE(far, nullptr);
    EXPECT_TRUE(far->isRemoved());  // the default form takes the others away
    novel.step(0ms);
    auto bg = novel.sprite(L"sys_BG");
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(novel.imageOf(L"sys_BG"), L"blue.png");
    EXPECT_EQ(novel.colour(L"sys_BG"), sf::Color::White);  // opaque once its first update ran
    EXPECT_EQ(bg->getLayer(), 0);
    EXPECT_EQ(backgroundsShown(novel), 1);
    novel.settle();
    EXPECT_EQ(novel.sprite(L"far"), nullptr);  // buried after the frame
    EXPECT_EQ(novel.registry().size(), 1u);

    // A named background leaves the others in place; the four-token form reads the option.
    novel.line(L"bg near green.png noCamera");
    novel.line(L"bg side red.png");
    EXPECT_EQ(backgroundsShown(novel), 3);
    EXPECT_FALSE(novel.sprite(L"near")->isInCamera());
    EXPECT_TRUE(novel.sprite(L"side")->isInCamera());
    novel.line(L"bg white.png noCamera");
    EXPECT_EQ(backgroundsShown(novel), 1);
    EXPECT_FALSE(bg->isInCamera());
}

TEST(PictureCommands, CgPlacesTheTopLeftCornerOnItsLayer) {
    PictureNovel novel;
    ASSERT_TRUE(novel.play("cg hero wide.png 100 50 3\ncg flat red.png 10 20 1 noCamera\n"
                           "cg eight red.png 5 6 2 noCamera extra\n"));
    novel.step(0ms);
    EXPECT_EQ(novel.topLeft(L"hero"), sf::Vector2f(100, 50));
    EXPECT_EQ(novel.state(L"hero")->getOrigin(), sf::Vector2f(32, 16));  // turns and zooms about its centre
    EXPECT_EQ(novel.sprite(L"hero")->getLayer(), 3);
    EXPECT_FALSE(novel.sprite(L"flat")->isInCamera());
    EXPECT_TRUE(novel.sprite(L"eight")->isInCamera());  // eight tokens: no option is read
    EXPECT_EQ(novel.walk(), L"1:flat 2:eight 3:hero ");

    // The same name again: a new state with the new image, moved to the new layer.
    novel.line(L"cg hero red.png 0 0 1");
    EXPECT_EQ(novel.imageOf(L"hero"), L"red.png");
    EXPECT_EQ(novel.topLeft(L"hero"), sf::Vector2f(0, 0));
    EXPECT_EQ(novel.walk(), L"1:flat 1:hero 2:eight ");
    EXPECT_EQ(novel.registry().size(), 3u);

    // Lines that do nothing: a position that is not a number, an image that does not exist.
    novel.line(L"cg bad red.png left 0 1");
    EXPECT_EQ(novel.sprite(L"bad"), nullptr);
    EXPECT_NE(novel.log().find("WARNING. TOKEN NOT A NUMBER"), std::string::npos);
    novel.line(L"cg hero missing.png 7 7 1");
    EXPECT_EQ(novel.imageOf(L"hero"), L"red.png");  // still the image it had
    EXPECT_EQ(novel.topLeft(L"hero"), sf::Vector2f(0, 0));
    novel.line(L"cg ghost missing.png 7 7 1");
    EXPECT_EQ(novel.sprite(L"ghost"), nullptr);
    EXPECT_NE(novel.log().find("ERROR. texture does not exist:missing.png"), std::string::npos);
}

TEST(PictureCommands, ZeroFormsStartTransparentWithoutTween) {
    PictureNovel novel;
    ASSERT_TRUE(novel.play("cg0 ghost red.png 0 0 1\nbg0 green.png\ncg shown red.png 0 0 1\n"));
    for (const wchar_t* name : {L"ghost", L"sys_BG"}) {
        auto s = novel.sprite(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->newestState()->getColor().a, 0) << name;
        EXPECT_FALSE(s->hasTweens()) << name;
    }
    EXPECT_TRUE(novel.sprite(L"shown")->hasTweens());
    novel.step(0ms);
    EXPECT_EQ(novel.colour(L"ghost").a, 0);
    EXPECT_EQ(novel.colour(L"shown").a, 255);

    // An existing image revived by cg0 is made transparent too, and its running fade goes.
    novel.line(L"fadeout shown 1000");
    novel.step(100ms);
    novel.line(L"cg0 shown green.png 0 0 1");
    EXPECT_FALSE(novel.sprite(L"shown")->isRemovedOrRemoving());
    EXPECT_EQ(novel.colour(L"shown").a, 0);
    novel.step(2000ms);
    EXPECT_FALSE(novel.sprite(L"shown")->isRemoved());
}

TEST(PictureCommands, ANameOfAnotherKindIsAnError) {
    PictureNovel novel;
    ASSERT_TRUE(novel.play("// start\n"));
    auto box = std::make_shared<StandIn>(ntype::TEXTBOX, L"box");
    novel.registry().InsNovelEntity(box, 4, L"box");
    novel.line(L"cg box red.png 0 0 1");
    novel.line(L"bg box red.png");
    EXPECT_EQ(countOf(novel.log(), "ERROR. (HandleCG_InsRm) name:'box' is being used by a non-scg or non-bg (script:"), 2)
        << novel.log();
    EXPECT_EQ(novel.registry().getEntityWithName(L"box"), box);
    EXPECT_EQ(box->getNType(), ntype::TEXTBOX);
    EXPECT_EQ(novel.walk(), L"4:box ");
}

TEST(PictureCommands, ABackgroundIsStretchedOverTheView) {
    struct Case {
        int width, height;
        float scale;
    };
    for (const Case c : {Case{1280, 720, 1.0f}, Case{1920, 1080, 1.5f}}) {
        PictureNovel novel(c.width, c.height);
        novel.image("street.png", 1280, 720, sf::Color(90, 90, 120));
        ASSERT_TRUE(novel.play("bg street.png\n"));
        const sSprite* s = novel.state(L"sys_BG");
        ASSERT_NE(s, nullptr);
        EXPECT_FLOAT_EQ(s->getScale().x, c.scale) << c.width;
        EXPECT_FLOAT_EQ(s->getScale().y, c.scale) << c.width;
        EXPECT_EQ(novel.topLeft(L"sys_BG"), sf::Vector2f(0, 0)) << c.width;
        const sf::FloatRect covered = s->getGlobalBounds();
        EXPECT_FLOAT_EQ(covered.width, static_cast<float>(c.width));
        EXPECT_FLOAT_EQ(covered.height, static_cast<float>(c.height));
    }
}

TEST(PictureCommands, TheEditorStepsBackToTheEarlierImage) {
    PictureNovel novel;
    ASSERT_TRUE(novel.edit("bg red.png\nbg green.png\ncg hero wide.png 10 10 2\n"));
    ASSERT_NE(novel.sprite(L"sys_BG"), nullptr);
    EXPECT_EQ(novel.imageOf(L"sys_BG"), L"green.png");
    EXPECT_EQ(novel.colour(L"hero").a, 255);  // opaque at once in the editor
    EXPECT_FALSE(novel.sprite(L"hero")->hasTweens());

    novel.main().seekLine(2);  // the editor shows line 1
    EXPECT_EQ(novel.main().m_readLineNo, 1);
    EXPECT_EQ(novel.sprite(L"hero"), nullptr);  // made at line 3
    ASSERT_NE(novel.sprite(L"sys_BG"), nullptr);
    EXPECT_EQ(novel.imageOf(L"sys_BG"), L"red.png");
    EXPECT_EQ(novel.registry().size(), 1u);
}

TEST(PictureCommands, ClearFadesEverythingOutInPlay) {
    PictureNovel novel;
    ASSERT_TRUE(novel.play("bg red.png\ncg a green.png 0 0 1\ncg b blue.png 0 0 2\nfadein b 1000\n"));
    novel.step(300ms);
    ASSERT_TRUE(novel.sprite(L"b")->hasTweens());
    novel.line(L"clear");
    for (const wchar_t* name : {L"sys_BG", L"a", L"b"}) {
        EXPECT_TRUE(novel.sprite(name)->isRemoved()) << name;
        EXPECT_EQ(novel.colour(name).a, 0) << name;
    }
    EXPECT_NE(novel.log().find("\n[ExecuteClear] RemoveEntities - START \n"), std::string::npos);
    novel.settle();
    EXPECT_EQ(novel.registry().size(), 0u);
    // remove is accepted and does nothing.
    const size_t logged = novel.log().size();
    novel.line(L"cg c red.png 0 0 1");
    novel.line(L"remove c and more");
    EXPECT_NE(novel.sprite(L"c"), nullptr);
    EXPECT_EQ(novel.log().find("UNKNOWN", logged), std::string::npos);
}

TEST(PictureCommands, ClearInTheEditorHidesEverythingFromItsLine) {
    PictureNovel novel;
    ASSERT_TRUE(novel.edit("bg red.png\ncg a green.png 0 0 1\nclear\n"));
    for (const wchar_t* name : {L"sys_BG", L"a"}) {
        ASSERT_NE(novel.sprite(name), nullptr) << name;
        EXPECT_EQ(novel.colour(name).a, 0) << name;
        EXPECT_FALSE(novel.sprite(name)->isRemoved()) << name;
    }
    novel.main().seekLine(3);  // back before the clear
    EXPECT_EQ(novel.colour(L"sys_BG").a, 255);
    EXPECT_EQ(novel.colour(L"a").a, 255);
}

TEST(PictureCommands, AnImageDeclaringMoreThanTheLargestTextureIsNeverDecoded) {
    // A few bytes that declare 40000x40000 pixels (6.4 GB once decoded), loose and in the image
    // archive: each is refused from its header with one line. The archived one claims 1 GiB: only
    // its head is read (reading it whole would report corrupt data).
    PictureNovel novel;
    novel.game.write("Images/huge.png", test::pngDeclaring(40000, 40000));
    test::writeBytes(novel.game.path() / "Data/data003.ovdat",
                     test::makeEncryptedZip({{"Images/packed.png", 0, test::pngDeclaring(40000, 40000), 0, 1u << 30, 0}},
                                            test::ENGINE_PASSWORD));
    ASSERT_TRUE(novel.play("cg big huge.png 0 0 1\ncg packed packed.png 0 0 1\ncg fine red.png 0 0 1\n"));
    const std::string log = novel.log();
    for (const char* name : {"Images/huge.png", "Images/packed.png"}) {
        EXPECT_EQ(countOf(log, std::string("WARNING. [Images] ") + name +
                                   " declares 40000x40000 pixels, more than the largest texture"),
                  1)
            << log;
    }
    EXPECT_EQ(log.find("corrupt entry data"), std::string::npos) << log;
    EXPECT_NE(novel.sprite(L"fine"), nullptr);
    EXPECT_EQ(novel.imageOf(L"fine"), L"red.png");
}
