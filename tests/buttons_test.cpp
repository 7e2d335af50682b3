// Buttons: the button commands (token layout, options, default-type words, basic resources,
// captions, touch areas, touch and leave lines), what the pointer does to a button (its three
// images, its sounds, its scripts), slot buttons and the pixels a button draws.
//
// The hover and click tables place the engine's pointer with Services::setPointerOverride (the
// test programs share the display's one pointer); the pixel test moves the real pointer to the
// tests' shared spot.
#include <cmath>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "InputFixture.h"
#include "Pointer.h"
#include "SoundNovel.h"
#include "TextNovel.h"
#include "entities/NButton.h"

using namespace orv;
using namespace std::chrono_literals;

namespace {

// Every keyword stands for itself here (name and custom are equal), so the scripts in the tests
// can use these type and option words as they are.
const std::string kButtonAliases =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ScriptStrings><Keywords><Types>"
    "<t name=\"all\" custom=\"all\"/><t name=\"cg\" custom=\"cg\"/><t name=\"bg\" custom=\"bg\"/>"
    "<t name=\"textbox\" custom=\"textbox\"/><t name=\"button\" custom=\"button\"/>"
    "<t name=\"sysButton\" custom=\"sysButton\"/></Types>"
    "<CmdOptions><o name=\"noCamera\" custom=\"noCamera\"/><o name=\"ignoreTrans\" custom=\"ignoreTrans\"/>"
    "<o name=\"none\" custom=\"none\"/><o name=\"buttonSelect\" custom=\"buttonSelect\"/></CmdOptions>"
    "</Keywords></ScriptStrings>\n";

// A played novel with 40x20 button images (red untouched, green touched, blue clicked), the
// fonts of the text tests and two short sounds.
struct ButtonNovel : test::TextNovel {
    // Writes files and starts nothing: a test calls play() or edit() afterwards. That leaves room
    // to add further images or save files that have to be on disk before the engine starts.
    ButtonNovel() {
        game.write("Config/aliases.xml", kButtonAliases);
        image("up.png", 40, 20, sf::Color::Red);
        image("over.png", 40, 20, sf::Color::Green);
        image("down.png", 40, 20, sf::Color::Blue);
        test::writeTone(game, "SFX/touch.wav", 0.05);
        test::writeTone(game, "SFX/click.wav", 0.05);
    }
    // The override outlives the novel that set it, so it is dropped here; otherwise the next test
    // would begin with the pointer where this one left it.
    ~ButtonNovel() { Services::setPointerOverride(std::nullopt); }

    // Null has two meanings: no entity has this name, or the entity that has it is of another
    // kind.
    std::shared_ptr<NButton> button(const std::wstring& name) {
        return std::dynamic_pointer_cast<NButton>(registry().getEntityWithName(name));
    }
    // Joins the three image names, each followed by a space, then the touch and click sounds with
    // a space between. A null image shows as "-". Empty sound names leave only spaces, so
    // "down.png" with two empty sounds ends in two blanks, which the expected strings must
    // contain.
    std::wstring images(const std::wstring& name) {
        auto b = button(name);
        if (!b) return L"(none)";
        const sButton& s = b->currentState();
        std::wstring out;
        for (const auto& t : s.m_images) out += (t ? t->getName() : L"-") + L" ";
        return out + *s.m_sounds[0] + L" " + *s.m_sounds[1];
    }
    // The pointer at (x, y) of the window, and one hover test there.
    void hover(int x, int y) {
        // The override must be in place before the hover test reads the pointer, and the deferred
        // work is run before returning, so a caller can check script variables straight away.
        Services::setPointerOverride(sf::Vector2i(x, y));
        TestIfButtonTouchedOrClickExecuted(1, L"left.click");
        test::runDeferred();
    }
    // Sends a real left-button event through the pointer update instead of calling the hover test.
    // No hover is needed first: a click on an untouched button takes it straight to its clicked
    // image.
    void click(int x, int y) {
        Services::setPointerOverride(sf::Vector2i(x, y));
        Services::UpdatePointer(test::mouseButton(sf::Mouse::Left));
        test::runDeferred();
    }
    std::wstring var(const std::wstring& name) {
        const VariableMap& vars = state().m_variables.get();
        auto it = vars.find(name);
        return it == vars.end() ? L"<none>" : it->second;
    }
    // Counts over the whole log, so the expected figures add up within a test: a second save is
    // checked as 2, not as 1 more.
    int logCount(const std::string& text) { return test::countOf(log(), text); }
};

}  // namespace

TEST(Buttons, TheButtonLineMakesTheButtonItDescribes) {
    struct Case {
        const char* what;
        std::wstring basicRes;  // a btnBasicRes line before the button line, or empty
        std::wstring line;
        // When false, only this and the logged text are checked; the other expected values in such
        // a row are fillers.
        bool made;
        // In the form images() returns. A missing touched or clicked image falls back to the
        // untouched one: with "up.png over.png" alone the clicked image is up.png. Images on the
        // button line replace the basic ones from the left, so over.png on top of "up.png none
        // down.png" gives over, over (the basic touched image is "none") and down.
        std::wstring images;    // untouched touched clicked touchSound clickSound
        // The number of the default type: in this table 0 runs nothing, 1 is a save slot, 6 a
        // dialog answer, 7 a settings word, and 11 a first word that is no default type, whose
        // line goes to the parser.
        int type;
        // -1 means the slot is not compared for this row.
        int slot;
        // The whole rest of the line after layer and options, type word included. It stays empty
        // for type 0 and for a save button, whose slot number is kept apart.
        std::wstring clickLine;
        bool ignoreTrans;
        bool inCamera;
        std::string logged;     // a log line the case writes ("" for none)
    };
    // Options are read in a fixed order, ignoreTrans before noCamera. Turned round, noCamera is
    // taken and ignoreTrans becomes the click line, hence type 11. The x position follows the
    // image names, and at most three are allowed: with four, the tokens button, b and four names
    // fill 0 to 5, x lands on 6, and the line is refused.
    const Case cases[] = {
        {"basic resources only", L"btnBasicRes up.png over.png down.png touch.wav click.wav", L"button b 10 10 1", true,
         L"up.png over.png down.png touch.wav click.wav", 0, -1, L"", false, true, ""},
        {"no images and no basic resources", L"", L"button b 10 10 1", false, L"", 0, -1, L"", false, true,
         "loadImages FAILED"},
        {"one image over basic resources", L"btnBasicRes up.png none down.png", L"button b over.png 10 10 1", true,
         L"over.png over.png down.png  ", 0, -1, L"", false, true, ""},
        {"one image alone", L"", L"button b over.png 10 10 1", true, L"over.png over.png over.png none none", 0, -1, L"",
         false, true, ""},
        {"two images alone", L"", L"button b up.png over.png 10 10 1", true, L"up.png over.png up.png none none", 0, -1,
         L"", false, true, ""},
        {"three images", L"", L"button b up.png over.png down.png 10 10 1", true, L"up.png over.png down.png none none",
         0, -1, L"", false, true, ""},
        {"four images", L"", L"button b up.png over.png down.png up.png 10 10 1", false, L"", 0, -1, L"", false, true,
         "xPosIdx:6 invalid"},
        {"a numeric name", L"", L"button 7 up.png 10 10 1", false, L"", 0, -1, L"", false, true, "is a number"},
        {"no place", L"", L"button b up.png over.png down.png", false, L"", 0, -1, L"", false, true,
         "needs a name, x, y and layer"},
        {"options and a save slot", L"", L"button b up.png over.png down.png 10 10 1 ignoreTrans noCamera save 3", true,
         L"up.png over.png down.png none none", 1, 3, L"", true, false, ""},
        {"the options the other way round", L"", L"button b up.png over.png down.png 10 10 1 noCamera ignoreTrans", true,
         L"up.png over.png down.png none none", 11, -1, L"ignoreTrans", false, false, "is not a button default type"},
        {"save without a slot", L"", L"button b up.png over.png down.png 10 10 1 save", false, L"", 0, -1, L"", false,
         true, "needs a valid argument"},
        {"a script line", L"", L"button b up.png over.png down.png 10 10 1 jump chapter2", true,
         L"up.png over.png down.png none none", 11, -1, L"jump chapter2", false, true,
         "btn-type:jump is not a button default type. will use parser."},
        {"a dialog answer", L"", L"button b up.png over.png down.png 10 10 1 dialogResult yes", true,
         L"up.png over.png down.png none none", 6, -1, L"dialogResult yes", false, true, ""},
        {"a settings button", L"", L"button b up.png over.png down.png 10 10 1 textProgress 1", true,
         L"up.png over.png down.png none none", 7, -1, L"textProgress 1", false, true, ""},
        {"the none word", L"", L"button b up.png over.png down.png 10 10 1 none", true,
         L"up.png over.png down.png none none", 0, -1, L"", false, true, ""},
        {"a missing image", L"", L"button b up.png nothere.png down.png 10 10 1", false, L"", 0, -1, L"", false, true,
         "loadImages FAILED"},
    };
    // One engine for the whole table (the debug log is the process's): each case starts from an
    // empty scene without basic resources.
    ButtonNovel novel;
    // The script is a lone comment, so the scene starts empty and each button comes from a line
    // the test runs itself.
    ASSERT_TRUE(novel.play("// start\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        novel.registry().entityLayers.clear();
        novel.registry().touch();
        // Basic resources last from line to line. Left in place, those of the first case would
        // supply images to the second, which has to fail for want of them.
        novel.state().m_btnBasicRes.clear();
        // Remembers where the log ends now, so that a message from an earlier case cannot satisfy
        // this one; "loadImages FAILED", for one, is expected by two cases.
        const size_t logged = novel.log().size();
        if (!c.basicRes.empty()) novel.line(c.basicRes);
        novel.line(c.line);
        auto b = novel.button(L"b");
        EXPECT_EQ(b != nullptr, c.made);
        const std::string log = novel.log().substr(logged);
        // An empty text means nothing is looked for, not that the case has to be silent.
        if (!c.logged.empty()) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
        if (!b) continue;
        EXPECT_EQ(novel.images(L"b"), c.images);
        EXPECT_EQ(b->getDefaultType(), c.type);
        if (c.slot >= 0) {
            EXPECT_EQ(b->getSlotNumber(), c.slot);
        }
        EXPECT_EQ(b->currentState().getOnClickScript(), c.clickLine);
        EXPECT_EQ(b->ignoresTransparency(), c.ignoreTrans);
        EXPECT_EQ(b->isInCamera(), c.inCamera);
        EXPECT_EQ(b->getNType(), ntype::BUTTON);
        EXPECT_EQ(b->getSrcScriptName(), L"start.txt");
        // (x, y) is the top-left corner; the origin is the image's centre.
        const sf::FloatRect bounds = b->getCurActiveEntity()->getGlobalBounds();
        EXPECT_EQ(bounds.left, 10.f);
        EXPECT_EQ(bounds.top, 10.f);
        // With the origin at (20, 10), half of 40x20, a button whose corner is at (10, 10) has its
        // position at (30, 20).
        EXPECT_EQ(b->getCurActiveEntity()->getOrigin(), sf::Vector2f(20.f, 10.f));
    }
}

// Covers the variants of the line: the 0 suffix that makes a button transparent, system buttons, a
// name already taken by a picture, and a second line for an existing button.
TEST(Buttons, FormsOfTheButtonLine) {
    ButtonNovel novel;
    ASSERT_TRUE(novel.play("// start\n"));
    novel.line(L"button0 faded up.png 10 10 1");
    novel.line(L"sysButton0 sys up.png 10 40 2");
    novel.line(L"cg pic red.png 0 0 1");
    novel.line(L"button pic up.png 10 10 1");
    ASSERT_TRUE(novel.button(L"faded"));
    // The 0 at the end of the command word makes the button with alpha 0; without it the button is
    // opaque, as the later line for the same name shows.
    EXPECT_EQ(novel.button(L"faded")->getColor().a, 0);
    ASSERT_TRUE(novel.button(L"sys"));
    EXPECT_EQ(novel.button(L"sys")->getNType(), ntype::SYSBUTTON);
    EXPECT_TRUE(novel.button(L"sys")->isSysButton());
    EXPECT_EQ(novel.button(L"sys")->getColor().a, 0);
    // The name belongs to the cg made just before, so the button line is refused and the picture
    // keeps it.
    EXPECT_NE(novel.log().find("entity:'pic' is already assigned to an entity not a (sys)button"), std::string::npos);

    // A later line for the same name: a new look at a new place, opaque again, registered once.
    novel.line(L"button faded over.png 30 50 4");
    auto b = novel.button(L"faded");
    EXPECT_EQ(b->getColor().a, 255);
    EXPECT_EQ(b->getCurActiveEntity()->getGlobalBounds().left, 30.f);
    // The layer goes from 1 to 4, so the button has to leave its old layer as it enters the new
    // one; the count further down would be 2 if it stayed in both.
    EXPECT_EQ(b->getLayer(), 4);
    EXPECT_EQ(novel.images(L"faded"), L"over.png over.png over.png none none");
    // A failing line keeps the look the button had.
    novel.line(L"button faded nothere.png 200 200 4");
    EXPECT_EQ(novel.images(L"faded"), L"over.png over.png over.png none none");
    EXPECT_EQ(b->getCurActiveEntity()->getGlobalBounds().left, 30.f);
    int registered = 0;
    // Walks the whole registry rather than asking by name, since a lookup by name returns one
    // entity and would hide a duplicate. The comparison adds 1 for each match.
    novel.registry().forEach([&](const std::shared_ptr<NEntity>& e) { registered += e->getName() == L"faded"; });
    EXPECT_EQ(registered, 1);

    // Unknown names and names of another kind: errors, nothing changes.
    novel.line(L"btnTouchArea nobody 0 0 10 10");
    novel.line(L"onBtnTouch pic var x = 1");
    const std::string log = novel.log();
    EXPECT_NE(log.find("button:'nobody' does not exist or is not a button"), std::string::npos);
    EXPECT_NE(log.find("button:'pic' does not exist or is not a button"), std::string::npos);
    // A touch area of huge and negative numbers is stored as given, held to finite values.
    novel.line(L"btnTouchArea faded -99999999999999 0 999999999999999999999 5");
    const sf::FloatRect area = b->currentState().getTouchArea();
    // The width has 21 digits, more than a 64-bit integer can hold, so it tests the number reading
    // as well as the storing.
    EXPECT_TRUE(std::isfinite(area.left) && std::isfinite(area.width));
    // The limit is loose on purpose: any large negative value passes, whether kept in full or held
    // at the end of a smaller range. The height next to the huge width still has to be exactly 5.
    EXPECT_LT(area.left, -1e8f);
    EXPECT_EQ(area.height, 5.f);
}

// The button covers x 100 to 140 and y 100 to 120. Its three scripts each raise a counter of their
// own, so a script that runs twice or at the wrong moment shows up in the values.
TEST(Buttons, HoverAndClickDriveImagesScriptsAndSounds) {
    ButtonNovel novel;
    ASSERT_TRUE(novel.play("// start\n"));
    novel.lines({L"var touched = 0", L"var left = 0", L"var clicked = 0",
                 L"btnBasicRes up.png over.png down.png touch.wav click.wav",
                 L"button b 100 100 1 var clicked = clicked + 1", L"onBtnTouch b var touched = touched + 1",
                 L"onBtnNotTouch b var left = left + 1"});
    auto b = novel.button(L"b");
    ASSERT_TRUE(b);
    struct Step {
        const char* what;
        bool click;
        int x, y;
        // The image state: 0 untouched, 1 touched, 2 clicked.
        int image;
        // The three counters as they stand after the step, written as text because script
        // variables are strings.
        const wchar_t* touched;
        const wchar_t* left;
        const wchar_t* clicked;
    };
    // Each step starts from the state the one before left, so the order matters. The touch line
    // runs on entering and the leave line on leaving: staying inside or moving about outside adds
    // nothing, and the first step, already outside, does not count as leaving. A clicked button
    // keeps its clicked image until the pointer goes out.
    const Step steps[] = {
        {"away", false, 10, 10, 0, L"0", L"0", L"0"},
        {"in", false, 120, 110, 1, L"1", L"0", L"0"},
        {"stay", false, 125, 112, 1, L"1", L"0", L"0"},
        {"click", true, 125, 112, 2, L"1", L"0", L"1"},
        {"stay after the click: still clicked", false, 125, 112, 2, L"1", L"0", L"1"},
        {"out", false, 300, 300, 0, L"1", L"1", L"1"},
        {"out again", false, 310, 300, 0, L"1", L"1", L"1"},
        {"in again", false, 101, 101, 1, L"2", L"1", L"1"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.click)
            novel.click(s.x, s.y);
        else
            novel.hover(s.x, s.y);
        EXPECT_EQ(b->getImageState(), s.image);
        EXPECT_EQ(b->getCurActiveEntity()->getImageFileName(),
                  s.image == 0 ? L"up.png" : s.image == 1 ? L"over.png" : L"down.png");
        EXPECT_EQ(novel.var(L"touched"), s.touched);
        EXPECT_EQ(novel.var(L"left"), s.left);
        EXPECT_EQ(novel.var(L"clicked"), s.clicked);
    }
    // The sounds were asked for under the button's own names.
    EXPECT_TRUE(novel.registry().getEntityWithName(L"b_touchedSound"));
    EXPECT_TRUE(novel.registry().getEntityWithName(L"b_clickedSound"));
    // Two entries, "in" and "in again", one exit and one click: the log has to agree with the
    // counters.
    EXPECT_EQ(novel.logCount("NButton::TRIGGER_PARSE_EXEC (onTouch) \n"), 2);
    EXPECT_EQ(novel.logCount("NButton::TRIGGER_PARSE_EXEC (onNotTouch) \n"), 1);
    EXPECT_EQ(novel.logCount("NButton::TRIGGER_PARSE_EXEC (onClick) \n"), 1);
    // No sound is opened for a "none" name.
    EXPECT_EQ(novel.log().find("SFX/none"), std::string::npos);
}

TEST(Buttons, WhatAClickDoesByKind) {
    ButtonNovel novel;
    ASSERT_TRUE(novel.play("// start\n"));
    // "lower" and "upper" lie on the same spot in layers 1 and 3, and their scripts do not
    // commute, so the result tells the order. "moving" is still under way when it is clicked,
    // because no frame is stepped after its move.
    novel.lines({L"var clicked = 0", L"button plain up.png over.png down.png 100 100 1",
                 L"button lower up.png over.png down.png 300 100 1 var clicked = clicked + 1",
                 L"button upper up.png over.png down.png 300 100 3 var clicked = clicked * 10",
                 L"button moving up.png 100 300 1 var clicked = 99", L"move moving 500 300 1000"});
    // A type 0 click shows the clicked image and runs nothing.
    novel.click(110, 110);
    EXPECT_EQ(novel.button(L"plain")->getImageState(), 2);
    // The text stops before the bracket, so it covers the touch and leave scripts as well as the
    // click script.
    EXPECT_EQ(novel.logCount("TRIGGER_PARSE_EXEC"), 0);
    // Two buttons under the pointer both act, the lower layer first: (0 + 1) * 10.
    novel.click(310, 110);
    // In the opposite order the result would be 0 * 10 + 1 = 1.
    EXPECT_EQ(novel.var(L"clicked"), L"10");
    const std::string log = novel.log();
    EXPECT_LT(log.find("L.CLICK! (name:lower)"), log.find("L.CLICK! (name:upper)"));
    // A moving button swallows the click.
    novel.click(110, 310);
    EXPECT_EQ(novel.var(L"clicked"), L"10");
    EXPECT_EQ(novel.logCount("L.CLICK! (name:moving)"), 0);

    // A system button does not end a wait for a button; an ordinary one does.
    novel.lines({L"sysButton sys up.png 100 400 1", L"button pick up.png 300 400 1"});
    // Puts the parser straight into the wait for a button, without a script line that would do it.
    novel.main().setParserState(WAIT_BTNSEL);
    novel.click(110, 410);
    EXPECT_EQ(novel.main().getParserState(), WAIT_BTNSEL);
    novel.click(310, 410);
    EXPECT_EQ(novel.main().getParserState(), PARSE_CONT);
}

// A settings button shows its touched image while the number after its word equals the current
// setting. Here textProgress 1 and 2 are compared with m_textReadMethod.
TEST(Buttons, SettingsButtonsStayTouchedWhileTheirSettingHolds) {
    ButtonNovel novel;
    ASSERT_TRUE(novel.play("// start\n"));
    // Set before the button lines, because the auto button has to come up touched as soon as it is
    // made.
    novel.state().m_textReadMethod = 1;
    novel.lines({L"btnBasicRes up.png over.png down.png touch.wav click.wav",
                 L"button auto up.png over.png down.png 100 100 1 textProgress 1",
                 L"button skip up.png over.png down.png 300 100 1 textProgress 2",
                 L"button odd up.png over.png down.png 300 300 1 voicePlayType x"});
    auto a = novel.button(L"auto");
    EXPECT_EQ(a->getImageState(), 1) << "starts touched while auto reading is on";
    EXPECT_EQ(novel.button(L"skip")->getImageState(), 0);
    EXPECT_EQ(novel.button(L"odd")->getImageState(), 0) << "a second word that is no number never matches";
    novel.hover(120, 110);
    novel.hover(400, 400);  // out: still touched
    EXPECT_EQ(a->getImageState(), 1);
    novel.click(120, 110);
    // The click has just turned the mode off, but the pointer is still on the button, so the
    // touched image stays.
    EXPECT_EQ(a->getImageState(), 1) << "a click keeps the touched image";
    EXPECT_FALSE(novel.registry().getEntityWithName(L"auto_clickedSound")) << "and plays no click sound";
    EXPECT_EQ(novel.logCount("NButton::TRIGGER_PARSE_EXEC (onClick) \n"), 1) << "its line still runs";
    EXPECT_EQ(novel.state().m_textReadMethod, 0) << "(textProgress turns the mode it names off again)";
    novel.click(120, 110);
    // The same click line works as a switch: the first click took the mode from 1 to 0, this one
    // from 0 back to 1.
    EXPECT_EQ(novel.state().m_textReadMethod, 1);
    // The skip button takes over: the auto button goes back to untouched when left.
    novel.click(320, 110);
    EXPECT_EQ(novel.state().m_textReadMethod, 2);
    // The image follows the setting at a hover test, so the pointer is moved off both buttons
    // before they are compared. Skip stays touched because mode 2 is its own.
    novel.hover(500, 450);
    EXPECT_EQ(a->getImageState(), 0);
    EXPECT_EQ(novel.button(L"skip")->getImageState(), 1);
}

TEST(Buttons, TouchAreaAndTransparentPixels) {
    ButtonNovel novel;
    // A 40x20 image whose left half is clear.
    sf::Image half;
    // Columns 0 to 19 become transparent and 20 to 39 stay red, so the two halves differ in
    // nothing but their alpha.
    half.create(40, 20, sf::Color::Red);
    for (unsigned y = 0; y < 20; ++y)
        for (unsigned x = 0; x < 20; ++x) half.setPixel(x, y, sf::Color::Transparent);
    // An empty file is put in place first and then overwritten by saveToFile, which creates no
    // folders itself.
    novel.game.write("Images/half.png", "");
    ASSERT_TRUE(half.saveToFile((novel.game.path() / "Images/half.png").string()));
    ASSERT_TRUE(novel.play("// start\n"));
    // The touch area is relative to the button's corner: 30 0 10 20 on a button at (300, 100)
    // covers x 330 to 340, so 310 is on the image but outside the area and 335 is inside. On the
    // other button, 110 falls on clear column 10 and 130 on red column 30.
    novel.lines({L"button clear half.png 100 100 1 ignoreTrans", L"button narrow up.png 300 100 1",
                 L"btnTouchArea narrow 30 0 10 20"});
    novel.hover(110, 110);
    EXPECT_EQ(novel.button(L"clear")->getImageState(), 0) << "clear pixels are not the button";
    novel.hover(130, 110);
    EXPECT_EQ(novel.button(L"clear")->getImageState(), 1);
    novel.hover(310, 110);
    EXPECT_EQ(novel.button(L"narrow")->getImageState(), 0) << "outside its touch area";
    novel.hover(335, 110);
    EXPECT_EQ(novel.button(L"narrow")->getImageState(), 1);
}

TEST(Buttons, ACaptionIsCentredOnItsButton) {
    ButtonNovel novel;
    // At (100, 100) a 200x60 image has its centre at (200, 130), the point the caption is measured
    // against.
    novel.image("wide.png", 200, 60, sf::Color(40, 40, 40));
    ASSERT_TRUE(novel.play("// start\n"));
    novel.lines({L"button b wide.png 100 100 1", L"btnText b sans.ttf 24 \"Go on\""});
    auto b = novel.button(L"b");
    auto caption = std::dynamic_pointer_cast<NTextbox>(b->getBtnTextbox());
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->getName(), L"b_text");
    EXPECT_FALSE(novel.registry().getEntityWithName(L"b_text")) << "a caption is the button's own";
    sTextbox* s = caption->getCurrentText();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->getString(), L"Go on");
    // Bold and shadow come with a caption by default; the btnText line asks for neither.
    EXPECT_TRUE(s->getStyle() & sf::Text::Bold);
    EXPECT_EQ(s->getShadow(), 1);
    // Takes the bounds of the letters themselves through the text's transform into window
    // coordinates. One pixel of tolerance is left for rounding.
    const sf::FloatRect t = s->getTransform().transformRect(s->letterBounds());
    EXPECT_NEAR(t.left + t.width / 2, 200.f, 1.f);
    EXPECT_NEAR(t.top + t.height / 2, 130.f, 1.f);
    // The text commands reach the caption through the button's name.
    EXPECT_EQ(getTextboxEntity(L"b"), caption);

    // A size that is no number, or a text without its opening quote: nothing is attached.
    novel.lines({L"button c wide.png 100 300 1", L"btnText c sans.ttf big \"x\"", L"btnText c sans.ttf 24 x\""});
    EXPECT_FALSE(novel.button(L"c")->getBtnTextbox());
    novel.line(L"btnText c sans.ttf 24 \"");
    EXPECT_FALSE(novel.button(L"c")->getBtnTextbox()) << "a lone quote";

    // The caption is drawn: white letters inside the dark button.
    const sf::Image frame = novel.drawFrame();
    // The button is a dark grey of 40, so a red value above 200 inside its rectangle has to come
    // from the letters. Button c lies lower down and is not counted.
    int light = 0;
    for (unsigned y = 100; y < 160; ++y)
        for (unsigned x = 100; x < 300; ++x) light += frame.getPixel(x, y).r > 200;
    EXPECT_GT(light, 50);
}

TEST(Buttons, TheThreeImagesOnScreenWithTheRealPointer) {
    ButtonNovel novel;
    ASSERT_TRUE(novel.play("// start\n"));
    const sf::Vector2i spot = test::kPointerSpot;
    // The corner is set 20 left of and 10 above the spot, which puts the centre of the 40x20 image
    // under the pointer.
    novel.line(L"button b up.png over.png down.png " + std::to_wstring(spot.x - 20) + L" " +
               std::to_wstring(spot.y - 10) + L" 1");
    // Draws a fresh frame at each call and reads image pixel (5, 5), inside the button but away
    // from the pointer itself.
    auto colourAtSpot = [&] {
        const sf::Image frame = novel.drawFrame();
        return frame.getPixel(static_cast<unsigned>(spot.x - 15), static_cast<unsigned>(spot.y - 5));
    };
    // Sends the engine's pointer elsewhere first, since the real one may already rest on the spot
    // and the untouched image has to be seen.
    Services::setPointerOverride(sf::Vector2i(500, 400));
    EXPECT_EQ(colourAtSpot(), sf::Color::Red);
    // Without an override the engine reads the real pointer again, so the steps from here on
    // depend on placePointer having worked.
    Services::setPointerOverride(std::nullopt);
    ASSERT_TRUE(test::placePointer());
    TestIfButtonTouchedOrClickExecuted(1, L"left.click");
    EXPECT_EQ(colourAtSpot(), sf::Color::Green);
    Services::UpdatePointer(test::mouseButton(sf::Mouse::Left));
    EXPECT_EQ(colourAtSpot(), sf::Color::Blue);
}

TEST(Buttons, SlotButtonsLookAtTheirSlot) {
    struct Row {
        const char* what;
        int page;
        const wchar_t* perPage;  // ov_slotsPerPage (ov_slotPageMax is "3" unless perPage is empty)
        int slot;
        // The digits are the slot number N; then x writes the document, p a 64x48 yellow
        // screenshot, and d a .png that holds no image.
        const char* files;       // slot files written: saveslotN.xml / .png
        bool saved;
        bool screenshot;
    };
    // The slot on disk is page * slots per page + slot: 2 * 6 + 3 = 15. If the slots per page are
    // no number, the page is left out and slot 3 stays 3. The document alone decides whether a
    // slot counts as saved; a screenshot without one is not shown.
    const Row rows[] = {
        {"page 2 of 6: slot 3 is 15", 2, L"6", 3, "15xp", true, true},
        {"page 2 of 6: slot 3 is not 27", 2, L"6", 3, "27xp", false, false},
        {"slots per page no number: slot 3", 2, L"x", 3, "3xp", true, true},
        {"no document: not saved", 0, L"6", 1, "1p", false, false},
        {"no screenshot: saved, the image shows", 0, L"6", 1, "1x", true, false},
        {"a damaged screenshot: saved, the image shows", 0, L"6", 1, "1xd", true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ButtonNovel novel;
        std::string files = r.files;
        // Cuts off the leading digits: "15xp" gives "15".
        const std::string n = files.substr(0, files.find_first_not_of("0123456789"));
        if (files.find('x') != std::string::npos) novel.game.write("SaveData/saveslot" + n + ".xml", "<Info/>");
        if (files.find('p') != std::string::npos)
            test::writeSolidImage(novel.game, "SaveData/saveslot" + n + ".png", 64, 48, sf::Color::Yellow);
        if (files.find('d') != std::string::npos) novel.game.write("SaveData/saveslot" + n + ".png", "not a png");
        ASSERT_TRUE(novel.play("// start\n"));
        // Page and variables have to be set before the button line, since the button looks at its
        // slot as it is made: the checks follow without a step in between.
        novel.state().m_savePage = r.page;
        novel.lines({L"var ov_slotPageMax = 3", std::wstring(L"var ov_slotsPerPage = ") + r.perPage,
                     L"button s up.png over.png down.png 100 100 1 save " + std::to_wstring(r.slot)});
        auto b = novel.button(L"s");
        ASSERT_TRUE(b);
        EXPECT_EQ(b->hasSaveData(), r.saved);
        sSprite* shown = b->getCurActiveEntity();
        const sf::FloatRect bounds = shown->getGlobalBounds();
        // The texture size tells which picture is shown: 64x48 is the screenshot, 40x20 the
        // button's own image.
        EXPECT_EQ(shown->getTexture()->getSize() == sf::Vector2u(64, 48), r.screenshot);
        // The screenshot fills the button's own size, at its place.
        EXPECT_NEAR(bounds.width, 40.f, 0.01f);
        // The screenshot is stretched to fit, not kept in proportion: 64 to 40 across is a factor
        // of 0.625, 48 to 20 down about 0.417.
        EXPECT_NEAR(bounds.height, 20.f, 0.01f);
        EXPECT_NEAR(bounds.left, 100.f, 0.01f);
    }
}

TEST(Buttons, SavingOverASlotAsksFirstAndTheAnswerSaves) {
    ButtonNovel novel;
    ASSERT_TRUE(novel.play("// start\n"));
    // With four slots per page, slot 2 on page 1 is 1 * 4 + 2 = 6, hence saveslot6 below.
    novel.state().m_savePage = 1;
    novel.lines({L"var ov_slotPageMax = 3", L"var ov_slotsPerPage = 4",
                 L"button s up.png over.png down.png 100 100 1 save 2"});
    auto b = novel.button(L"s");
    ASSERT_FALSE(b->hasSaveData());
    // An empty slot saves at once: the handler gets the page-relative slot.
    novel.click(110, 110);
    EXPECT_EQ(novel.logCount("[Button] TRIGGER_SAVESLOT \n"), 1);
    EXPECT_EQ(novel.logCount("SAVE COMPLETE"), 1);
    EXPECT_TRUE(novel.game.exists("SaveData/saveslot6.xml"));
    // A save made by other means (saveslot6 is slot 2 on page 1): the next click asks.
    novel.game.write("SaveData/saveslot6.xml", "<Info/>");
    test::writeSolidImage(novel.game, "SaveData/saveslot6.png", 64, 48, sf::Color::Yellow);
    saveSlotsChanged();
    // The change is only announced by the call before; the button looks at its slot again during
    // the next frame.
    novel.step(16ms);
    EXPECT_TRUE(b->hasSaveData());
    novel.click(110, 110);
    // The variable carries the name of the button that asked, so a message-box script can tell
    // whose question it is.
    EXPECT_EQ(novel.var(L"ov_msg_triggerBtnName"), L"s");
    EXPECT_EQ(novel.state().m_msgboxInUse, Msg_saveOverwrite);
    EXPECT_EQ(novel.logCount("SAVE COMPLETE"), 1) << "not saved before the answer";
    // Without a message-box script the box answers yes: the button saves, drawing is normal again.
    for (int i = 0; i < 4; ++i) novel.step(16ms);
    EXPECT_EQ(novel.logCount("\nOVERWRITE SAVE DATA\n"), 1);
    EXPECT_EQ(novel.logCount("SAVE COMPLETE"), 2);
    EXPECT_NE(novel.game.read("SaveData/saveslot6.xml").find("<Parsers>"), std::string::npos);
    EXPECT_EQ(novel.state().m_renderMode, 0);
    EXPECT_TRUE(novel.state().m_msgboxInUse.empty());
}

TEST(Buttons, TestPlayGetsButtonsOfItsOwn) {
    ButtonNovel novel;
    ASSERT_TRUE(novel.play("// start\n"));
    novel.lines({L"button b wide.png 100 100 1", L"btnText b sans.ttf 24 \"Go\""});
    auto b = novel.button(L"b");
    auto copy = std::dynamic_pointer_cast<NButton>(b->cloneForTestPlay());
    ASSERT_TRUE(copy);
    copy->currentState().setPosition(300, 300);
    copy->showImage(2);
    // The origin is the image's centre, so the position is the corner plus half the size of
    // wide.png, 32 and 16. Had the copy shared its look with the original, this would read
    // 300-based values.
    EXPECT_EQ(b->getCurActiveEntity()->getPosition(), sf::Vector2f(100 + 32, 100 + 16));
    EXPECT_EQ(b->getImageState(), 0);
    EXPECT_EQ(b->nextDueTime(), kNeverDue) << "a still button does not wake the player";
}

TEST(Buttons, LoadAndDeleteAskFirstAndTheAnswerActs) {
    ButtonNovel novel;
    // Saved before play, so the load, save and delete buttons for slot 2 find a game from the
    // start.
    novel.game.write("SaveData/saveslot2.xml", "<Info/>");
    test::writeSolidImage(novel.game, "SaveData/saveslot2.png", 64, 48, sf::Color::Yellow);
    ASSERT_TRUE(novel.play("// start\n"));
    novel.lines({L"button l up.png 100 100 1 load 2", L"button s up.png 300 100 1 save 2",
                 L"button d up.png 500 100 1 savedelete 2", L"button e up.png 100 300 1 load 5",
                 L"button d9 up.png 300 300 1 savedelete 9"});
    // Gives the message box four frames to answer yes by itself, then runs the deferred work, so
    // the action has finished when the checks follow.
    auto answer = [&] {
        for (int i = 0; i < 4; ++i) novel.step(16ms);
        test::runDeferred();
    };
    // Slots without a saved game: a load button and a delete button do nothing.
    novel.click(110, 310);
    novel.click(310, 310);
    // Called although no question is expected: a box that opened late would have acted by now and
    // left its line in the log.
    answer();
    EXPECT_TRUE(novel.state().m_msgboxInUse.empty());
    EXPECT_EQ(novel.logCount("'load 5'"), 0);
    EXPECT_EQ(novel.logCount("'savedelete 9'"), 0);

    // Loading asks first; the answer loads the slot (whose document here holds no game: the
    // load handler says so and loads nothing).
    novel.click(110, 110);
    EXPECT_EQ(novel.state().m_msgboxInUse, Msg_loadConfirm);
    EXPECT_EQ(novel.var(L"ov_msg_triggerBtnName"), L"l");
    // The question alone must not start the load; the same text is expected once after the answer.
    EXPECT_EQ(novel.logCount("savefile:SaveData/saveslot2.xml"), 0);
    answer();
    EXPECT_EQ(novel.logCount("\nLOAD DATA\n"), 1);
    EXPECT_EQ(novel.logCount("savefile:SaveData/saveslot2.xml"), 1);
    EXPECT_TRUE(novel.state().m_msgboxInUse.empty());

    // Deleting asks first; the answer deletes the slot, and the slot's save button shows its
    // image again.
    novel.click(510, 110);
    EXPECT_EQ(novel.state().m_msgboxInUse, Msg_saveDelete);
    EXPECT_EQ(novel.var(L"ov_msg_triggerBtnName"), L"d");
    EXPECT_TRUE(novel.button(L"s")->hasSaveData());
    answer();
    EXPECT_EQ(novel.logCount("\nDELETE SAVE DATA\n"), 1);
    EXPECT_EQ(novel.logCount("saveslot 2 DELETE COMPLETE"), 1);
    EXPECT_FALSE(novel.game.exists("SaveData/saveslot2.xml"));
    EXPECT_TRUE(novel.state().m_msgboxInUse.empty());
    // One frame lets the buttons notice the deletion. All those on the slot must, not just the one
    // that was clicked, so the save and load buttons are both checked.
    novel.step(16ms);
    EXPECT_FALSE(novel.button(L"s")->hasSaveData());
    EXPECT_FALSE(novel.button(L"l")->hasSaveData());
    EXPECT_EQ(novel.button(L"s")->getCurActiveEntity()->getImageFileName(), L"up.png");

    // A slot written by other means: the buttons look again and show its picture.
    novel.game.write("SaveData/saveslot2.xml", "<Info/>");
    test::writeSolidImage(novel.game, "SaveData/saveslot2.png", 64, 48, sf::Color::Yellow);
    saveSlotsChanged();
    novel.step(16ms);
    EXPECT_TRUE(novel.button(L"s")->hasSaveData());
    // up.png is 40x20, so a 64x48 texture can only be the screenshot written just above.
    EXPECT_EQ(novel.button(L"s")->getCurActiveEntity()->getTexture()->getSize(), sf::Vector2u(64, 48));
}

TEST(Buttons, TheEditorShowsEachLinesLook) {
    ButtonNovel novel;
    const std::string script = "button b up.png 10 10 1\n// two\nbutton b over.png 30 10 1\nbtnText b sans.ttf 12 \"x\"\n";
    ASSERT_TRUE(novel.edit(script));
    auto b = novel.button(L"b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getCurActiveEntity()->getImageFileName(), L"over.png");
    EXPECT_TRUE(b->getBtnTextbox());
    // Back to line 2: the first line's look, without the caption.
    const std::u16string text = NHelper::ws2u16(NHelper::s2ws(script));
    setNovelScriptText(u"start.txt", text.c_str(), 2, false);
    UpdateRenderWindow();
    // The pointer was taken before the jump back, so the same object has to return to its earlier
    // look; a newly made button would leave this one showing over.png.
    EXPECT_EQ(b->getCurActiveEntity()->getImageFileName(), L"up.png");
    EXPECT_EQ(b->getCurActiveEntity()->getGlobalBounds().left, 10.f);
    EXPECT_FALSE(b->getBtnTextbox());
}
