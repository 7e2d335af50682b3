// The text area commands and text lines from script lines: making and reusing text areas, the
// setters with and without a name, the text caption command, a button's caption, the text lines
// with their markers, text mode, and the reading-mode commands.
#include <gtest/gtest.h>

#include "ResourcePool.h"
#include "SettingsDocument.h"
#include "TextNovel.h"

using namespace orv;
using namespace std::chrono_literals;
using test::countOf;
using test::TextNovel;

namespace {

// Each test begins with the same set-up: a text area box at (100,50) on layer 5, 300 wide with no
// height, 30 px letters, chosen as the current area. The extra script is appended, so its commands
// run after box exists and can change it.
struct Commands {
    test::BoxedTextNovel novel;
    explicit Commands(const std::string& script = "") {
        // A fatal ASSERT_TRUE returns from its function and cannot be used in a constructor, so a
        // failed start is recorded here and the test body still runs.
        EXPECT_TRUE(novel.play("textbox box 100 50 5 300 0 sans.ttf 30\nuseTextbox box\n" + script));
    }
    // The area is looked up again at each call, so no pointer is held across a command that may
    // renew the text. The result is dereferenced without a check: box must exist.
    sTextbox& box() { return *novel.text(L"box"); }
};

// A button of the button commands to come, as far as the text commands see one: a sprite with a
// caption text area.
struct CaptionButton : NSprite, ButtonControl {
    CaptionButton() : NSprite(ntype::BUTTON, L"ok", 3) {}
    void showImage(int) override {}
    bool leftClick() override { return false; }
    bool rightClick() override { return false; }
    bool isSysButton() const override { return false; }
    bool ignoresTransparency() const override { return false; }
    std::shared_ptr<NEntity> captionTextArea() override { return caption; }
    // Null until a test assigns it. captionTextArea hands it out as a shared pointer, so button
    // and registry can hold the same text area.
    std::shared_ptr<NEntity> caption;
};

}  // namespace

// The set-up has already made box on layer 5, so the textbox line passed here meets an existing
// name. Its numbers are x, y, layer, width, height and then font and size: all are taken over
// except layer 9.
TEST(TextAreaCommands, TextboxMakesOrReusesAnAreaAndRefusesOtherNames) {
    Commands c("textbox box 10 20 9 200 100 gothic.ttf 24\n");
    auto area = c.novel.area(L"box");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->getLayer(), 5);  // a reused area keeps its layer
    EXPECT_EQ(c.box().getPosition(), sf::Vector2f(10, 20));
    EXPECT_EQ(c.box().getWidth(), 200);
    EXPECT_EQ(c.box().getHeight(), 100);
    EXPECT_EQ(c.box().getCharacterSize(), 24u);
    EXPECT_EQ(c.box().m_pFont->getName(), L"gothic.ttf");
    EXPECT_NE(c.novel.log().find("[ExecuteTextarea] textarea:box already exists. reusing \n"), std::string::npos);

    // The sprite takes the name first. The textbox line after it must be refused, and looking pic
    // up as a text area then gives null.
    c.novel.line(L"cg pic red.png 0 0 1");
    c.novel.line(L"textbox pic 0 0 1 10 10 sans.ttf 20");
    EXPECT_NE(c.novel.log().find("\nERROR. (ExecuteTextarea) name:'pic' is already used by a non textbox  (script:"),
              std::string::npos);
    EXPECT_EQ(c.novel.area(L"pic"), nullptr);

    // noCamera, a font that does not exist (the area stays, without the font), sizes held.
    c.novel.line(L"textbox far 0 0 2 0 0 sans.ttf 5000 noCamera");
    EXPECT_FALSE(c.novel.area(L"far")->isInCamera());
    // 5000 lies above the upper limit, so 1024 is used and the area is still made. The warning
    // names the value asked for as well as the one used.
    EXPECT_EQ(c.novel.text(L"far")->getCharacterSize(), 1024u);
    EXPECT_NE(c.novel.log().find("WARNING. [text] character size 5000 of textbox:far is outside 1 to 1024: 1024 is "
                                 "used (script:start.txt, line:"),
              std::string::npos);
    c.novel.line(L"textbox nofont 0 0 2 0 0 missing.ttf 20");
    ASSERT_NE(c.novel.area(L"nofont"), nullptr);
    EXPECT_EQ(c.novel.text(L"nofont")->m_pFont, nullptr);
    EXPECT_NE(c.novel.log().find("\nERROR: failed to load font:'missing.ttf' (script:start.txt, line:"),
              std::string::npos);
    // A file that is no font: the same, and the area keeps the font it had.
    c.novel.game.write("Fonts/broken.ttf", "this is not a font");
    c.novel.line(L"textFont box broken.ttf");
    // gothic.ttf came from the script given to Commands, so finding it here shows that the failed
    // load did not clear or replace it.
    EXPECT_EQ(c.box().m_pFont->getName(), L"gothic.ttf");
    EXPECT_NE(c.novel.log().find("\nERROR: failed to load font:'broken.ttf' (script:start.txt, line:"),
              std::string::npos);
    // The x position is no number, and here, unlike with a font that fails to load, no area is
    // made.
    c.novel.line(L"textbox bad x 0 2 0 0 sans.ttf 20");
    EXPECT_EQ(c.novel.area(L"bad"), nullptr);
}

// A setter with a name lays the existing letters out again, while one without a name changes the
// value of the current area for what comes later. The steps share one area and build on each
// other, so their order matters.
TEST(TextAreaCommands, SettersTakeANameOrWorkOnTheCurrentArea) {
    Commands c;
    // This text line switches text mode on. The next command therefore starts with a tilde;
    // without it, textSize would be added to the page as text. The commands after that need none,
    // as the tilde ended the mode.
    c.novel.line(L"\"ABCDEFGHIJ\\c");
    ASSERT_EQ(c.box().getString(), L"ABCDEFGHIJ");
    // Without a name: the current area, its letters as they were.
    c.novel.line(L"~textSize 15");
    EXPECT_EQ(c.box().getCharacterSize(), 15u);
    EXPECT_EQ(c.box().getLetterLines()[0][0].size, 30u);
    // With the name: laid out again at the new size (15 px boxes: one line of 300).
    c.novel.line(L"textSize box 15");
    // Ten letters of 15 px take 150 of the 300 px, so the string holds no line break.
    EXPECT_EQ(c.box().getLetterLines()[0][0].size, 15u);
    EXPECT_EQ(c.box().getString(), L"ABCDEFGHIJ");
    c.novel.line(L"textSize box 40");
    // Seven letters take 280 px. The eighth starts there, still inside 300, and stays on the line,
    // which ends at 320; the ninth letter goes to the next line.
    EXPECT_EQ(c.box().getString(), L"ABCDEFGH\nIJ");  // 40 px boxes wrap after 280

    struct Case {
        const wchar_t* line;
        sf::Color fill;
    };
    const Case colours[] = {
        {L"textColour box 255 0 0", sf::Color::Red},
        {L"textColour box #00ff00", sf::Color::Green},
        {L"textColour 9 0 0 255", sf::Color::Black},  // four values: only the first is read
        {L"textColour box 255 0", sf::Color::Black},      // two values: the first alone
        {L"textColour #0000ff", sf::Color::Blue},
    };
    for (const Case& k : colours) {
        c.novel.line(k.line);
        EXPECT_EQ(c.box().getFillColor(), k.fill) << NHelper::ws2s(k.line);
    }
    // The last colour line with a name, "box 255 0", gave black. The nameless #0000ff after it
    // turned the fill blue but left the laid out letters alone, so the two differ here on purpose.
    EXPECT_EQ(c.box().getLetterLines()[0][0].colour, sf::Color::Black) << "laid out with the named colour";

    struct Shadow {
        const wchar_t* line;
        int value;
        sf::Color colour;
    };
    // Rows run in order on the same area, and the third depends on the second: its refused line
    // must leave value 1 and red in place, so even the new value 3 is not taken.
    const Shadow shadows[] = {
        {L"textShadow box 2", 2, sf::Color::Black},
        {L"textShadow box 1 255 0 0", 1, sf::Color::Red},
        {L"textShadow box 3 0 255", 1, sf::Color::Red},  // two colour values change nothing
        {L"textShadow 0 1 2 3 4", 0, sf::Color::Black},  // more than three colour values: black
        {L"textShadow box x", 0, sf::Color::Black},
    };
    for (const Shadow& k : shadows) {
        c.novel.line(k.line);
        EXPECT_EQ(c.box().getShadow(), k.value) << NHelper::ws2s(k.line);
        EXPECT_EQ(c.box().getShadowColor(), k.colour) << NHelper::ws2s(k.line);
    }

    c.novel.lines({L"textSpeed box 35", L"textBold box true", L"textLineSize box 50", L"textWordWrap box true"});
    EXPECT_EQ(c.box().m_textSpeed, 35);
    EXPECT_TRUE(c.box().getStyle() & sf::Text::Bold);
    // The style flag alone would not show a new layout. The letter itself is asked, because the
    // named setter must carry bold into letters that are already on the page.
    EXPECT_TRUE(c.box().getLetterLines()[0][0].bold());
    EXPECT_EQ(c.box().getLineSize(), 50);
    EXPECT_EQ(c.box().m_wordWrap, 1);
    c.novel.lines({L"textBold box no", L"textFont box gothic.ttf", L"textDir box tate"});
    EXPECT_FALSE(c.box().getStyle() & sf::Text::Bold);
    EXPECT_EQ(c.box().m_pFont->getName(), L"gothic.ttf");
    EXPECT_TRUE(c.box().isVertical());
    EXPECT_EQ(c.box().getLetterLines().size(), 1u);  // laid out again in one column (no height)
    c.novel.line(L"textDir box across");
    EXPECT_FALSE(c.box().isVertical());

    // A setter on a name that is no text area falls back to the current area: its first value
    // token is then the name, which is no number.
    c.novel.line(L"cg pic red.png 0 0 1");
    c.novel.line(L"textSize pic 20");
    // The 40 comes from the last "textSize box" line. The token read as the size is pic, so the 20
    // behind it is never used and the current area keeps what it had.
    EXPECT_EQ(c.box().getCharacterSize(), 40u);
    const std::string log = c.novel.log();
    EXPECT_NE(log.find("entity:'pic' does not exist or not a textbox  \n"), std::string::npos);
    EXPECT_NE(log.find("\nWARNING. [pushAndGetSTextWithName] Textbox does not exist. name:pic \n"), std::string::npos);
}

// The expected places follow from two letters of 30 px, 60 together, in an area that reaches from
// x 100 to 400.
TEST(TextAreaCommands, AlignmentSkinsAndWaitIcons) {
    Commands c;
    c.novel.line(L"\"AB\\c");
    c.novel.line(L"~textAlignment box right");
    // Right: 400 - 60 = 340 for the first letter and 370 for the second. Alignment moves letters
    // sideways, so y stays at 60.
    EXPECT_EQ(c.novel.positions(L"box"), "340,60 370,60");
    c.novel.line(L"textAlignment box sideways");
    EXPECT_EQ(c.box().getAlignment(), 1);
    c.novel.line(L"textAlignment middle");
    // Middle: half of the free 240 px goes to the left, so the letters start at 100 + 120 = 220
    // and 250.
    EXPECT_EQ(c.novel.positions(L"box"), "220,60 250,60");

    struct Skin {
        const wchar_t* line;
        bool skin;
        sf::Vector2f scale, position;
    };
    c.novel.image("skin.png", 40, 20, sf::Color::Blue);
    // The numbers are x and y, then the scale: one percentage counts for both axes, two for x and
    // y apart. Rows build on each other, so the row with x alone expects the position and scale of
    // the row before.
    const Skin skins[] = {
        {L"textboxSkin box skin.png 5 6", true, {1, 1}, {5, 6}},
        {L"textboxSkin box skin.png 5 6 50%", true, {0.5f, 0.5f}, {5, 6}},
        {L"textboxSkin box skin.png 7 8 50% 25%", true, {0.5f, 0.25f}, {7, 8}},
        {L"textboxSkin box skin.png 9", true, {0.5f, 0.25f}, {7, 8}},  // only x: nothing
        {L"textboxSkin box none", false, {}, {}},
    };
    for (const Skin& k : skins) {
        c.novel.line(k.line);
        sSprite* skin = c.box().getSkin();
        // After "none" the area may have no skin sprite or one without a texture. Both count as no
        // skin, and the loop then moves on before it touches the pointer.
        const bool has = skin && skin->getTexture();
        EXPECT_EQ(has, k.skin) << NHelper::ws2s(k.line);
        if (!has) continue;
        EXPECT_EQ(skin->getScale(), k.scale) << NHelper::ws2s(k.line);
        EXPECT_EQ(skin->getPosition(), k.position) << NHelper::ws2s(k.line);
    }
    c.novel.line(L"textWaitIcon box missing.png");
    EXPECT_NE(c.novel.log().find("\nERROR. [loadTextWaitIconFromFile] texture does not exist:missing.png "
                                 "(script:start.txt, line:"),
              std::string::npos);
}

// The x given is the left edge of the caption, its middle or its right edge, depending on the word
// before the text. A number there limits the letters shown, and a negative one does not cut.
TEST(TextAreaCommands, TextPutsACaptionOnScreen) {
    struct Case {
        const wchar_t* line;
        std::wstring text;
        float x;
        bool inCamera;
    };
    // Box glyphs: 30 px a letter at size 30. The same name again renews the caption.
    const Case cases[] = {
        {L"text cap 200 40 3 sans.ttf 30 \"Hi there\"", L"Hi there", 200, true},
        {L"text cap 200 40 3 sans.ttf 30 middle \"Hi there\"", L"Hi there", 200 - 225.f / 2, true},
        {L"text cap 200 40 3 sans.ttf 30 right 'abc'", L"abc", 200 - 90, true},
        {L"text cap 200 40 3 sans.ttf 30 5 \"Hi there\"", L"Hi th", 200, true},
        {L"text cap 200 40 3 sans.ttf 30 -4 noCamera \"Hi\"", L"Hi", 200, false},
        {L"text cap 200 40 3 sans.ttf 30 Hi there", L"Hi there", 200, true},
    };
    Commands c;  // one engine: its log is the test's
    for (const Case& k : cases) {
        c.novel.line(k.line);
        // Fetched anew after each line, since the command renews the caption and a pointer from
        // the round before may no longer be valid.
        sTextbox* s = c.novel.text(L"cap");
        ASSERT_NE(s, nullptr) << NHelper::ws2s(k.line);
        EXPECT_EQ(s->getString(), k.text) << NHelper::ws2s(k.line);
        EXPECT_EQ(s->getPosition(), sf::Vector2f(k.x, 40)) << NHelper::ws2s(k.line);
        EXPECT_TRUE(s->getStyle() & sf::Text::Bold);
        // Bold, a black shadow of 1, no width and speed 0 are not in the script lines: the text
        // command sets them itself.
        EXPECT_EQ(s->getShadow(), 1);
        EXPECT_EQ(s->getShadowColor(), sf::Color::Black);
        EXPECT_EQ(s->getWidth(), 0);
        EXPECT_EQ(s->m_textSpeed, 0);
        EXPECT_EQ(c.novel.area(L"cap")->getLayer(), 3);
        EXPECT_EQ(c.novel.area(L"cap")->isInCamera(), k.inCamera) << NHelper::ws2s(k.line);
    }
    c.novel.line(L"text cap 0 0 3 sans.ttf 30 \"");
    EXPECT_EQ(c.novel.text(L"cap")->getString(), L"");
    EXPECT_NE(c.novel.log().find("WARNING. (ExecuteText) textbox:cap: the text is only a quotation mark (script:"),
              std::string::npos);
    // The same name again: the caption is renewed on its new layer.
    c.novel.line(L"text cap 0 0 7 sans.ttf 30 \"again\"");
    EXPECT_EQ(c.novel.text(L"cap")->getString(), L"again");
    // Unlike textbox, which keeps the layer of an area it reuses, text moves the caption to the
    // layer of the new line, here from 3 to 7.
    EXPECT_EQ(c.novel.area(L"cap")->getLayer(), 7);
    // These are box and cap. A renewal that left the old caption behind would raise the count.
    EXPECT_EQ(c.novel.registry().size(), 2u);
}

// Commands that are given a button's name must act on the caption it holds. The button is
// registered as ok and its caption as ok_text, so textSize ok can reach the text only through
// captionTextArea.
TEST(TextAreaCommands, AButtonCaptionIsReachedByItsButtonAndCentredAgain) {
    Commands c;
    auto button = std::make_shared<CaptionButton>();
    button->newestState()->setImage(L"wide.png");  // 64 x 32
    button->newestState()->setPosition(200, 300);
    c.novel.registry().InsNovelEntity(button, 3, L"ok");
    c.novel.line(L"text ok_text 0 0 4 sans.ttf 30 \"OK\"");
    // The link is made after the text command, because the caption area does not exist before it.
    button->caption = c.novel.area(L"ok_text");
    // Through the button's name, the caption changes size and is centred on the button again.
    c.novel.line(L"textSize ok 10");
    sTextbox* s = c.novel.text(L"ok_text");
    EXPECT_EQ(s->getCharacterSize(), 10u);
    // The letter bounds are relative to the text, so they go through its transform before they are
    // compared with the button. Its centre is (200 + 64 / 2, 300 + 32 / 2), which is (232, 316).
    const sf::FloatRect letters = s->getTransform().transformRect(s->letterBounds());
    EXPECT_FLOAT_EQ(letters.left + letters.width / 2, 200 + 32);
    EXPECT_FLOAT_EQ(letters.top + letters.height / 2, 300 + 16);
}

// Whether a line makes the script wait depends on its marker, on auto wait and on play or editor
// mode. The markers win over auto wait: \c goes on although it is on, \w stops although it is off.
TEST(TextLines, MarkersWaitsAndTextMode) {
    struct Case {
        const char* what;
        bool play;
        bool autoWait;
        std::wstring line;
        std::wstring text;
        bool stops;
    };
    // The strings are C++ literals, so "\\n" is the two-character marker of the script and "\\\\n"
    // the doubled backslash, which shows as one backslash and an n. Two full stops at the start
    // turn into two line breaks.
    const Case cases[] = {
        {"plain, no auto wait", true, false, L"\"plain", L"plain", false},
        {"plain, auto wait", true, true, L"\"plain", L"plain", true},
        {"continue marker, auto wait", true, true, L"\"go\\c on", L"go on", false},
        {"wait marker, no auto wait", true, false, L"\"stop\\w", L"stop", true},
        {"the editor never stops", false, true, L"\"stop\\w", L"stop", false},
        {"a line break", true, false, L"\"a\\nb", L"a\nb", false},
        {"a doubled backslash shows the marker", true, false, L"\"a\\\\nb", L"a\\nb", false},
        {"carriage returns go", true, false, L"\"crlf\r", L"crlf", false},
        {"two full stops", true, false, L"\"..x", L"\n\nx", false},
        {"a full stop inside stays", true, false, L"\"x.", L"x.", false},
    };
    for (const Case& k : cases) {
        // A new engine for each case keeps the text and the auto wait setting of one case out of
        // the next.
        test::BoxedTextNovel novel;
        const std::string script = std::string("textbox box 0 0 5 0 0 sans.ttf 30\nuseTextbox box\n") +
                                   (k.autoWait ? "textAutoWait on\n" : "textAutoWait off\n");
        ASSERT_TRUE(k.play ? novel.play(script) : novel.edit(script));
        // Set just before the line, so that PARSE_FIN afterwards comes from this line and not from
        // running the start script.
        novel.main().setParserState(PARSE_CONT);
        novel.line(k.line);
        EXPECT_EQ(novel.text(L"box")->getString(), k.text) << k.what;
        EXPECT_EQ(novel.main().getParserState() == PARSE_FIN, k.stops) << k.what;
        // Text mode is on after each of these lines, whether the line waits or not, and in the
        // editor as well.
        EXPECT_TRUE(novel.main().m_scenario.get()) << k.what;
    }
}

// While text mode is on, a line is added to the page even if its first word is a command. The
// tilde ends the mode and has its own line carried out.
TEST(TextLines, TextModeReadsCommandWordsAsTextUntilATilde) {
    Commands c;
    c.novel.line(L"\"Hello ");
    c.novel.line(L"bg red.png");  // text, not the background command
    EXPECT_EQ(c.box().getLetterText(true), L"Hello bg red.png");
    EXPECT_EQ(c.novel.registry().getEntitiesWithNType(ntype::BG).size(), 0u);
    c.novel.line(L"~bg red.png");
    EXPECT_EQ(c.novel.registry().getEntitiesWithNType(ntype::BG).size(), 1u);
    EXPECT_FALSE(c.novel.main().m_scenario.get());
    // The words taken as text must not have been tried as a command first, which would have left
    // this message in the log.
    EXPECT_EQ(countOf(c.novel.log(), "command not available"), 0);
    // A continued line on an empty page starts the page.
    c.novel.line(L"textClear");
    c.novel.line(L"-\"fresh");
    EXPECT_EQ(c.box().getString(), L"fresh");
    EXPECT_TRUE(c.novel.main().m_scenario.get());
}

TEST(TextLines, WithoutATextAreaALineSaysSoAndShowsNothing) {
    Commands c;
    c.novel.line(L"useTextbox nobody");
    EXPECT_NE(c.novel.log().find("\nERROR. (ExecuteUseTextbox) entity:'nobody' does not exist or not a textbox  "
                                 "(script:start.txt, line:"),
              std::string::npos);
    // The failed choice does not fall back to box: the current name becomes empty. That is why the
    // error of the next text line names entity ''.
    EXPECT_EQ(c.novel.state().getCurTextboxName(), L"");
    c.novel.line(L"\"lost");
    const std::string log = c.novel.log();
    EXPECT_NE(log.find("\nERROR. (ExecuteLine) entity:'' does not exist or not a textbox  (script:start.txt, line:"),
              std::string::npos);
    // box still exists, so an empty string shows that the line was not sent to an area that is
    // merely no longer the current one.
    EXPECT_EQ(c.box().getString(), L"");
    c.novel.line(L"~useTextbox box");
    EXPECT_EQ(c.novel.state().getCurTextboxName(), L"box");
    EXPECT_NE(c.novel.log().find("[ExecuteUseTextbox] assigning textbox:box \n"), std::string::npos);
}

TEST(ReadingModes, TextProgressSwitchesAndSkipModeIsWrittenAtOnce) {
    Commands c;
    NovelState& s = c.novel.state();
    struct Step {
        const wchar_t* line;
        int method;
    };
    // A plain number works as a switch: giving the mode that is already on returns to 0. With a
    // star the mode is set outright, so *2 twice stays at 2. The last two rows start from 0 and
    // must leave it, as 3 is out of range and x is no number.
    const Step steps[] = {
        {L"textProgress 2", 2}, {L"textProgress 2", 0}, {L"textProgress *2", 2}, {L"textProgress *2", 2},
        {L"textProgress 1", 1}, {L"textProgress *0", 0}, {L"textProgress 3", 0}, {L"textProgress x", 0},
    };
    for (const Step& k : steps) {
        c.novel.line(k.line);
        EXPECT_EQ(s.m_textReadMethod, k.method) << NHelper::ws2s(k.line);
    }
    EXPECT_NE(c.novel.log().find("WARNING. (ExecuteTextProgress) text read method 3 is not 0, 1 or 2: unchanged "
                                 "(script:start.txt"),
              std::string::npos);
    EXPECT_NE(c.novel.log().find("\n[ExecuteTextProgress] mode:'2' \n"), std::string::npos);

    c.novel.line(L"textSkipMode 0");
    EXPECT_EQ(s.sysTextSkipMethod, 0);
    SettingsDocument doc;
    ASSERT_TRUE(doc.load());
    // The settings are read back through a new document, so the value must already be in the file
    // and not just in memory. The entry itself is checked as well, since the number read is 0.
    EXPECT_TRUE(doc.has(SettingsDocument::Section::GameSettings, "sysTextSkipMethod"));
    EXPECT_EQ(doc.getInt(SettingsDocument::Section::GameSettings, "sysTextSkipMethod"), 0);

    c.novel.line(L"textAutoWait on");
    EXPECT_TRUE(s.textAutoWait.get());
    EXPECT_NE(c.novel.log().find("[ExecuteTextAutoWait] textAutoWait = on \n"), std::string::npos);
}

// The same commands that change state and settings in play run here from an editor script. The
// read method stays 0, and the settings file gets no entry for the skip mode.
TEST(ReadingModes, TheEditorLeavesTheReadingModesAlone) {
    TextNovel novel;
    ASSERT_TRUE(novel.edit("textProgress 2\ntextSkipMode 3\n"));
    EXPECT_EQ(novel.state().m_textReadMethod, 0);
    EXPECT_NE(novel.state().sysTextSkipMethod, 3);
    EXPECT_EQ(novel.game.read("Config/settings.xml").find("sysTextSkipMethod"), std::string::npos);
}

TEST(TextLines, WithoutABacklogALineStillShowsWithOneWarning) {
    Commands c;
    c.novel.registry().backlog.reset();
    // The second line starts with a minus sign and so continues the page, which gives "onetwo".
    // Two lines pass without a backlog, yet the warning is logged once, so a long script would not
    // fill the log with it.
    c.novel.lines({L"\"one\\c", L"-\"two"});
    EXPECT_EQ(c.box().getString(), L"onetwo");
    EXPECT_EQ(countOf(c.novel.log(), "WARNING. (ExecuteLine) there is no backlog: text lines are shown but not kept "
                                     "for it \n"),
              1);
}

TEST(TextLines, ACharacterIsOneLetterWhateverItsCode) {
    Commands c;
    // U+1F600 lies beyond the 16-bit range: still one letter, and ruby indexes count it as one.
    c.novel.line(L"\"a\U0001F600[b]<r>");
    EXPECT_EQ(c.box().letterCount(), 3u);
    ASSERT_EQ(c.box().rubyEntries().size(), 1u);
    // Indexes start at 0: a is 0, the wide character 1 and b 2. Counted in 16-bit units, the
    // middle one would take two places and the ruby would land on 3.
    EXPECT_EQ(c.box().rubyEntries()[0].key, 2);
    EXPECT_EQ(c.novel.positions(L"box"), "100,60 130,60 160,60");
}

// expandTextVariables is a free function that gets no engine, so the variables and the game mode
// must be set in the running engine's state before it is called.
TEST(TextVariables, MarkersAreReplacedInPlayOnceEachAndCutToTheLetterLimit) {
    Commands c;
    // A copy of the map is changed and then set as a whole, so variables already there are kept.
    VariableMap vars = c.novel.state().m_variables.get();
    vars[L"a"] = L"x";
    vars[L"self"] = L"{{self}}";
    vars[L"none"] = L"";
    c.novel.state().m_variables.set(vars, false);
    struct Case {
        std::wstring in, out;
    };
    // A replaced value is not searched again, or {{self}} would never end. The search must still
    // go on right where the value ends: after the empty value of none, the next marker begins at
    // that very place.
    const Case cases[] = {
        {L"{{a}}b", L"xb"},
        {L"{{ a\t}}", L"x"},              // blanks inside the braces
        {L"{{self}}!", L"{{self}}!"},     // a value holding its own marker ends
        {L"{{none}}{{a}}", L"x"},         // a marker right after a short value
        {L"{{a}}{{a}}{{a}}", L"xxx"},
        {L"{{a", L"{{a"},                 // unclosed: kept
    };
    for (const Case& k : cases) EXPECT_EQ(expandTextVariables(k.in, nullptr), k.out) << NHelper::ws2s(k.in);
    auto area = c.novel.area(L"box");
    area->getCurrentText()->m_letterLimit = 3;
    EXPECT_EQ(expandTextVariables(L"abcde", area.get()), L"abc");
    // The limit counts letters after replacement: four markers give xxxx, which is cut to xxx.
    // Cutting the raw line to three would leave "{{a".
    EXPECT_EQ(expandTextVariables(L"{{a}}{{a}}{{a}}{{a}}", area.get()), L"xxx");
    c.novel.state().m_gameMode = false;  // the editor keeps the markers
    EXPECT_EQ(expandTextVariables(L"{{a}}b", nullptr), L"{{a}}b");
    c.novel.state().m_gameMode = true;
}
