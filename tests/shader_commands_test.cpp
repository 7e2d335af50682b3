// Shaders, blend modes and mirrored sprites from script lines, on a clock stepped by hand, with
// frames read back from the window: loading shaders (built-in, loose, broken), shaderEffect,
// image changes and transitions, screenIn and screenOut with and without a mask, blendMode and
// inverse.
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "CmdHandlers.h"
#include "NShader.h"
#include "PictureNovel.h"
#include "ResourcePool.h"

using namespace orv;
using namespace std::chrono_literals;
using test::countOf;
using test::PictureNovel;

namespace {

// The picture novel's words, with the two mirror words of inverse.
const std::string kAliases =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ScriptStrings><Keywords><Types>"
    "<t name=\"all\" custom=\"all\"/><t name=\"cg\" custom=\"cg\"/><t name=\"bg\" custom=\"bg\"/>"
    "<t name=\"textbox\" custom=\"textbox\"/></Types>"
    "<CmdOptions><o name=\"up.down\" custom=\"upDown\"/><o name=\"left.right\" custom=\"leftRight\"/>"
    "</CmdOptions></Keywords></ScriptStrings>\n";

// An image below the game folder whose pixels shade(x, y) gives.
void writePixels(const test::GameFolder& game, const std::string& relative, unsigned w, unsigned h,
                 const std::function<sf::Color(unsigned, unsigned)>& shade) {
    game.write(relative, "");
    sf::Image image;
    image.create(w, h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) image.setPixel(x, y, shade(x, y));
    image.saveToFile((game.path() / relative).string());
}

bool near(sf::Color a, sf::Color b, int tolerance = 4) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string str(sf::Color c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}

// The shader effects of a sprite, oldest first: "name var var;" each.
std::wstring effects(NEntity& e) {
    std::wstring out;
    for (const auto& [line, effect] : e.getShaderHistory()) {
        out += effect.shaderName;
        for (const auto& v : effect.vars) out += L" " + v;
        out += L";";
    }
    return out;
}

// A frame drawn as the frame loop draws it when it shows it: entities, then the screen
// transition, left in the back buffer.
sf::Image drawWithTransition(PictureNovel& novel) {
    ActivateRenderWindow();
    Services::pRenderWindow->clear(novel.state().m_clearColour.get(true));
    Services::DrawEntities();
    Services::DrawTransition();
    return test::readBackWindow();
}

bool hasVariable(PictureNovel& novel, const std::wstring& name) {
    return novel.state().m_variables.get().count(name) > 0;
}

// Engine steps with the clock moving on by step each time, until done() or at most frames drawing
// steps (the frame loop draws at most once every 14 ms of real time).
bool runUntil(PictureNovel& novel, const std::function<bool()>& done, std::chrono::milliseconds step = 50ms,
              int frames = 100) {
    for (int i = 0; i < frames && !done(); ++i) {
        std::this_thread::sleep_for(16ms);
        novel.clock.advance(step);
        UpdateRenderWindow();
    }
    return done();
}

struct Shaders : ::testing::Test {
    PictureNovel novel;
    void SetUp() override {
        novel.game.write("Config/aliases.xml", kAliases);
        novel.image("black.png", 8, 8, sf::Color::Black);
        novel.image("grey.png", 8, 8, sf::Color(128, 128, 128));
    }
    // The script runs in play; a is a red 8x8 sprite at the top-left corner.
    void start(const std::string& more = "") {
        ASSERT_TRUE(novel.play("cg a red.png 0 0 1\n" + more));
        novel.step(0ms);
    }
    sf::Color pixel(unsigned x = 4, unsigned y = 4) { return novel.drawFrame().getPixel(x, y); }
};

}  // namespace

// ---- loading shaders ----------------------------------------------------------------------------

struct LoadCase {
    const char* label;
    const wchar_t* shader;      // as named on the shaderEffect line
    const char* looseSource;    // written as Shaders/<shader>, or none
    bool loads;
    const char* drawn;          // at half time with a white mask: "built-in" (transparent), "loose", "plain"
    std::vector<const char*> logged, notLogged;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.label; }

constexpr const char* kMagenta = "#version 110\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n";
constexpr const char* kBroken = "#version 110\nvoid main() { gl_FragColor = not a colour; }\n";

struct ShaderLoading : Shaders, ::testing::WithParamInterface<LoadCase> {};

TEST_P(ShaderLoading, LooseFilesOverrideBuiltInsWhileBrokenOnesAreReported) {
    const LoadCase& c = GetParam();
    if (c.looseSource) novel.game.write("Shaders/" + NHelper::ws2s(c.shader), c.looseSource);
    novel.image("white.png", 8, 8, sf::Color::White);
    start();
    EXPECT_EQ(NShader::loadShader(c.shader), c.loads);
    // A fade-in mask that is white everywhere shows nothing until the very end.
    novel.line(std::wstring(L"shaderEffect a ") + c.shader + L" 1000 white.png");
    novel.step(500ms);
    const sf::Color drawn = pixel();
    const std::string kind = c.drawn;
    const sf::Color expected = kind == "built-in" ? sf::Color::Black : kind == "loose" ? sf::Color::Magenta : sf::Color::Red;
    EXPECT_TRUE(near(drawn, expected)) << kind << " " << str(drawn);
    // The effect is recorded and timed whether or not its shader loaded.
    EXPECT_EQ(novel.sprite(L"a")->newestShaderEffect()->shaderName, c.shader);
    EXPECT_TRUE(novel.sprite(L"a")->hasRunningTweens());
    const std::string log = novel.log();
    for (const char* line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << line;
    for (const char* line : c.notLogged) EXPECT_EQ(log.find(line), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShaderLoading,
    ::testing::Values(
        LoadCase{"BuiltInWithoutShadersFolder", L"ov_fadein_alpha", nullptr, true, "built-in", {},
                 {"[NShader::loadShader] LOAD METHOD SET", "[NShader::loadShader] ERROR"}},
        LoadCase{"LooseBuiltInWins", L"ov_fadein_alpha", kMagenta, true, "loose",
                 {"[NShader::loadShader] LOAD METHOD SET: LOAD_FROM_FILE"}, {"[NShader::loadShader] ERROR"}},
        LoadCase{"BrokenLooseBuiltInFallsBack", L"ov_fadein_alpha", kBroken, true, "built-in",
                 {"[NShader::loadShader] ERROR. loadFromFile FAILED"}, {"[NShader::loadShader] LOAD METHOD SET"}},
        LoadCase{"BrokenGameShaderDrawsWithout", L"wobble", kBroken, false, "plain",
                 {"[NShader::loadShader] ERROR. loadFromFile FAILED"}, {"NStream::open FAILED"}},
        LoadCase{"MissingGameShaderDrawsWithout", L"wobble", nullptr, false, "plain",
                 {"[NShader::loadShader] ERROR. NStream::open FAILED. filepath:Shaders/wobble"}, {}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.label); });

// ---- shaderEffect ----------------------------------------------------------------------------

TEST_F(Shaders, ShaderEffectRecordsNameVariablesAndTimeAndReloadsOnEveryLine) {
    start();
    const TokenList line = NHelper::tokenize(L"shaderEffect a ov_imageTransition_alpha 800 green.png black.png");
    EXPECT_EQ(ExecuteShaderEffect(line, true), 800);
    auto a = novel.sprite(L"a");
    EXPECT_EQ(effects(*a), L"ov_imageTransition_alpha green.png black.png;");
    EXPECT_FLOAT_EQ(a->getShaderDuration(), 800);
    EXPECT_EQ(ExecuteShaderEffect(line, false), -1);  // not synchronised
    EXPECT_EQ(countOf(novel.log(), "[ExecuteShaderEffect] reloading shader:ov_imageTransition_alpha"), 1);

    // At time 0 the black mask already shows the destination everywhere.
    EXPECT_TRUE(near(pixel(), sf::Color::Green)) << str(pixel());

    // "none" takes the effect off (even on a synchronised line) and waits for nothing.
    EXPECT_EQ(ExecuteShaderEffect(NHelper::tokenize(L"shaderEffect a none"), true), -1);
    ASSERT_NE(a->newestShaderEffect(), nullptr);
    EXPECT_TRUE(a->newestShaderEffect()->shaderName.empty());
    EXPECT_TRUE(near(pixel(), sf::Color::Red));

    // Durations: negative runs at once, a malformed one ends the line after the number warning.
    EXPECT_EQ(ExecuteShaderEffect(NHelper::tokenize(L"shaderEffect a ov_fadein_alpha -50 black.png"), true), 0);
    EXPECT_EQ(a->newestShaderEffect(), nullptr);  // a built-in effect ended at once
    EXPECT_EQ(ExecuteShaderEffect(NHelper::tokenize(L"shaderEffect a ov_fadein_alpha soon black.png"), true), -1);
    EXPECT_NE(novel.log().find("WARNING. TOKEN NOT A NUMBER"), std::string::npos);
    EXPECT_EQ(a->newestShaderEffect(), nullptr);
}

TEST_F(Shaders, AShaderVariableImageThatDoesNotLoadIsReportedOncePerEffect) {
    start();
    novel.line(L"shaderEffect a ov_fadein_alpha 10000 nothere.png");
    for (int i = 0; i < 5; ++i) novel.drawFrame();
    EXPECT_EQ(countOf(novel.log(), "(ApplyShaderVars) texture does not exist:nothere.png"), 1);
}

TEST(ShaderCommands, InTheEditorAnEffectLastsOneMillisecond) {
    PictureNovel editor;
    ASSERT_TRUE(editor.edit("cg a red.png 0 0 1\nshaderEffect a ov_imageTransition 5000 green.png\n"));
    auto a = editor.sprite(L"a");
    ASSERT_NE(a->newestShaderEffect(), nullptr);
    EXPECT_EQ(a->newestShaderEffect()->shaderName, L"ov_imageTransition");
    EXPECT_FLOAT_EQ(a->getShaderDuration(), 1);
}

// ---- image -------------------------------------------------------------------------------------

TEST_F(Shaders, ImageWithoutDurationChangesAtOnceCentredAndFilesNoTween) {
    start();
    novel.line(L"image a wide.png");
    EXPECT_EQ(novel.imageOf(L"a"), L"wide.png");
    EXPECT_EQ(novel.state(L"a")->getOrigin(), sf::Vector2f(32, 16));
    EXPECT_FALSE(novel.sprite(L"a")->hasTweens());
    EXPECT_EQ(novel.sprite(L"a")->newestShaderEffect(), nullptr);
    EXPECT_EQ(ExecuteImage(NHelper::tokenize(L"image a green.png"), true), -1);

    // A sprite that is not there, or an image that does not load, changes nothing.
    const TokenList bad[] = {NHelper::tokenize(L"image a missing.png"), NHelper::tokenize(L"image a missing.png 500"),
                             NHelper::tokenize(L"image a blue.png soon")};
    for (const TokenList& line : bad) {
        EXPECT_EQ(ExecuteImage(line, true), -1) << NHelper::ws2s(NHelper::joinTokens(line));
        EXPECT_EQ(novel.imageOf(L"a"), L"green.png");
        EXPECT_FALSE(novel.sprite(L"a")->hasTweens());
        EXPECT_EQ(novel.sprite(L"a")->newestShaderEffect(), nullptr);
    }
    EXPECT_NE(novel.log().find("WARNING. TOKEN NOT A NUMBER"), std::string::npos);

    // An image too large for a texture is a missing image.
    novel.image("huge.png", 20000, 1, sf::Color::Blue);
    EXPECT_EQ(ExecuteImage(NHelper::tokenize(L"image a huge.png 500"), true), -1);
    EXPECT_EQ(ExecuteImage(NHelper::tokenize(L"image a huge.png"), true), -1);
    EXPECT_EQ(novel.imageOf(L"a"), L"green.png");
}

TEST_F(Shaders, ImageWithDurationAndMaskWipesAndEndsOnTheNewImage) {
    start();
    writePixels(novel.game, "Images/mask.png", 8, 8, [](unsigned x, unsigned) { return x < 4 ? sf::Color::Black : sf::Color::White; });
    EXPECT_EQ(ExecuteImage(NHelper::tokenize(L"image a blue.png 500 mask.png"), true), 500);
    auto a = novel.sprite(L"a");
    EXPECT_EQ(effects(*a), L"ov_imageTransition_alpha blue.png mask.png;");
    EXPECT_EQ(novel.imageOf(L"a"), L"red.png");
    novel.step(250ms);
    // Half way the dark half of the mask shows the new image, the light half the old one.
    sf::Image frame = novel.drawFrame();
    EXPECT_TRUE(near(frame.getPixel(1, 4), sf::Color::Blue)) << str(frame.getPixel(1, 4));
    EXPECT_TRUE(near(frame.getPixel(6, 4), sf::Color::Red)) << str(frame.getPixel(6, 4));
    novel.step(250ms);
    EXPECT_EQ(novel.imageOf(L"a"), L"blue.png");
    EXPECT_EQ(a->newestShaderEffect(), nullptr);
    EXPECT_FALSE(a->hasTweens());
    EXPECT_TRUE(near(pixel(6, 4), sf::Color::Blue));
}

TEST_F(Shaders, ACrossFadeAtHalfTimeShowsTheAverage) {
    start();
    novel.line(L"image a blue.png 1000");
    EXPECT_EQ(effects(*novel.sprite(L"a")), L"ov_imageTransition blue.png;");
    novel.step(500ms);
    const sf::Color mid = pixel();
    EXPECT_TRUE(near(mid, sf::Color(128, 0, 128), 3)) << str(mid);
    // An image changed at once meanwhile is not put back by the transition's end.
    novel.line(L"image a green.png");
    novel.step(600ms);
    EXPECT_EQ(novel.imageOf(L"a"), L"green.png");
    EXPECT_TRUE(near(pixel(), sf::Color::Green));
}

TEST_F(Shaders, AMaskThatDoesNotLoadCrossFadesAndTheImageStillChanges) {
    start();
    novel.line(L"image a blue.png 400 nomask.png");
    EXPECT_EQ(effects(*novel.sprite(L"a")), L"ov_imageTransition blue.png;");
    EXPECT_EQ(countOf(novel.log(), "[ExecuteImage] mask image does not load:nomask.png"), 1);
    novel.step(400ms);
    EXPECT_EQ(novel.imageOf(L"a"), L"blue.png");
}

TEST_F(Shaders, InSkipModeAnImageChangesAtOnce) {
    start();
    novel.state().m_textReadMethod = 2;
    novel.line(L".image a blue.png 500");
    EXPECT_EQ(novel.imageOf(L"a"), L"blue.png");
    EXPECT_FALSE(novel.sprite(L"a")->hasTweens());
}

TEST_F(Shaders, InSkipModeAMaskedScreenTransitionIsOverAtOnce) {
    start();
    novel.image("mask.png", 8, 8, sf::Color::Black);
    novel.state().m_textReadMethod = 2;
    EXPECT_EQ(ExecuteScreenInOut(NHelper::tokenize(L"screenOut 1000 mask.png"), true, false), 1000);
    EXPECT_TRUE(novel.state().m_screenTransition.image.empty());
    EXPECT_NE(novel.main().getParserState(), PARSE_STOP);
    EXPECT_TRUE(novel.sprite(L"a")->isRemoved());
}

TEST_F(Shaders, FadeMasksOfTheColourCommandsTakeEffect) {
    // Dark on the left: a fade-in through it shows the left half first.
    writePixels(novel.game, "Images/mask.png", 8, 8, [](unsigned x, unsigned) { return x < 4 ? sf::Color::Black : sf::Color::White; });
    ASSERT_TRUE(novel.play("cg0 a red.png 0 0 1\nfadein a 1000 mask.png\n"));
    novel.step(500ms);
    const sf::Image half = novel.drawFrame();
    EXPECT_GT(half.getPixel(1, 4).r, 100) << str(half.getPixel(1, 4));
    EXPECT_TRUE(near(half.getPixel(6, 4), sf::Color::Black)) << str(half.getPixel(6, 4));
    novel.step(500ms);
    EXPECT_EQ(novel.sprite(L"a")->newestShaderEffect(), nullptr);
    EXPECT_TRUE(near(pixel(6, 4), sf::Color::Red));
}

TEST_F(Shaders, ImageOnATextAreaOnlyKeepsTheLinesTime) {
    start();
    novel.registry().InsNovelEntity(std::make_shared<test::StandIn>(ntype::TEXTBOX, L"t"), 3, L"t");
    auto t = novel.registry().getEntityWithName(L"t");
    novel.line(L"image t blue.png");
    EXPECT_FALSE(t->hasTweens());
    EXPECT_EQ(ExecuteImage(NHelper::tokenize(L"image t blue.png 300"), true), 300);
    EXPECT_TRUE(t->hasRunningTweens());
    EXPECT_EQ(t->newestShaderEffect(), nullptr);
}

// ---- screenIn, screenOut -------------------------------------------------------------------------

TEST_F(Shaders, MaskedScreenOutWipesInTheMasksOrderThenRemovesEverythingAndReadsOn) {
    novel.image("full.png", 640, 480, sf::Color::Red);
    // Dark at the top, light at the bottom.
    writePixels(novel.game, "Images/mask.png", 64, 48, [](unsigned, unsigned y) { return y < 24 ? sf::Color::Black : sf::Color::White; });
    ASSERT_TRUE(novel.play("cg a full.png 0 0 1\nscreenOut 1000 mask.png\nvar after = 1\n"));
    EXPECT_EQ(novel.state().m_screenTransition.image, L"mask.png");
    EXPECT_EQ(novel.main().getParserState(), PARSE_STOP);
    EXPECT_FALSE(hasVariable(novel, L"after"));

    novel.step(500ms);
    const sf::Image half = drawWithTransition(novel);
    EXPECT_TRUE(near(half.getPixel(320, 60), sf::Color::Black)) << str(half.getPixel(320, 60));
    // The scene fades as well: the light half still shows it, half faded.
    const sf::Color shown = half.getPixel(320, 420);
    EXPECT_GT(shown.r, 100) << str(shown);
    EXPECT_TRUE(novel.registry().getEntityWithName(L"a"));

    ASSERT_TRUE(runUntil(novel, [&] { return hasVariable(novel, L"after"); }));
    EXPECT_TRUE(novel.state().m_screenTransition.image.empty());
    EXPECT_EQ(novel.registry().getEntityWithName(L"a"), nullptr);
    EXPECT_TRUE(near(drawWithTransition(novel).getPixel(320, 420), sf::Color::Black));
}

TEST_F(Shaders, MaskedScreenInRevealsTheDarkHalfFirst) {
    novel.image("full.png", 640, 480, sf::Color::Red);
    writePixels(novel.game, "Images/mask.png", 64, 48, [](unsigned, unsigned y) { return y < 24 ? sf::Color::Black : sf::Color::White; });
    ASSERT_TRUE(novel.play("cg0 a full.png 0 0 1\nscreenIn 1000 mask.png\nvar after = 1\n"));
    EXPECT_EQ(novel.main().getParserState(), PARSE_STOP);
    novel.step(500ms);
    const sf::Image half = drawWithTransition(novel);
    EXPECT_GT(half.getPixel(320, 60).r, 100) << str(half.getPixel(320, 60));
    EXPECT_TRUE(near(half.getPixel(320, 420), sf::Color::Black)) << str(half.getPixel(320, 420));
    ASSERT_TRUE(runUntil(novel, [&] { return hasVariable(novel, L"after"); }));
    EXPECT_EQ(novel.colour(L"a").a, 255);
    EXPECT_TRUE(near(drawWithTransition(novel).getPixel(320, 420), sf::Color::Red));
}

struct ScreenCase {
    const char* label;
    bool allWord;       // the alias document has a word for every entity
    const char* line;
    bool fadeIn;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.label; }

struct UnmaskedScreen : ::testing::TestWithParam<ScreenCase> {};

// Without a mask (or with one that does not load) every entity fades and the line waits.
TEST_P(UnmaskedScreen, EveryEntityFadesAndTheLineWaits) {
    const ScreenCase& c = GetParam();
    PictureNovel novel;
    if (!c.allWord)
        novel.game.write("Config/aliases.xml",
                         "<?xml version=\"1.0\"?>\n<ScriptStrings><Keywords><Types><t name=\"cg\" custom=\"cg\"/>"
                         "</Types></Keywords></ScriptStrings>\n");
    const std::string first = c.fadeIn ? "cg0" : "cg";
    ASSERT_TRUE(novel.play(first + " a red.png 0 0 1\n" + first + " b blue.png 20 0 2\n" + c.line + "\nvar after = 1\n"));
    EXPECT_TRUE(novel.state().m_screenTransition.image.empty());
    EXPECT_EQ(novel.main().getParserState(), WAIT_CMDFIN);
    EXPECT_FALSE(hasVariable(novel, L"after"));
    novel.step(500ms);
    EXPECT_NEAR(novel.colour(L"b").a, 128, 2);
    ASSERT_TRUE(runUntil(novel, [&] { return hasVariable(novel, L"after"); }));
    if (c.fadeIn) {
        EXPECT_EQ(novel.colour(L"a").a, 255);
        EXPECT_EQ(novel.colour(L"b").a, 255);
    } else {
        EXPECT_EQ(novel.sprite(L"a"), nullptr);
        EXPECT_EQ(novel.sprite(L"b"), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnmaskedScreen,
                         ::testing::Values(ScreenCase{"ScreenIn", true, "screenIn 1000", true},
                                           ScreenCase{"ScreenOut", true, "screenOut 1000", false},
                                           ScreenCase{"ScreenInWithoutAllWord", false, "screenIn 1000", true},
                                           ScreenCase{"ScreenOutWithoutAllWord", false, "screenOut 1000", false},
                                           ScreenCase{"MissingMask", true, "screenOut 1000 missing.png", false}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.label); });

TEST_F(Shaders, APendingTransitionWithoutItsMaskEndsAfterItsDurationAndAsksForTheMaskOnce) {
    start("wait 100000\nvar after = 1\n");
    // A transition whose mask cannot be found (one made elsewhere than by the commands).
    NovelState& s = novel.state();
    s.m_screenTransition.image = L"gone.png";
    s.m_screenTransition.duration = 300;
    s.m_transitionFlags.restart = true;
    s.m_transitionFlags.fadeIn = true;
    novel.main().setParserState(PARSE_STOP);
    ASSERT_TRUE(runUntil(novel, [&] { return s.m_screenTransition.image.empty(); }, 20ms));
    EXPECT_TRUE(hasVariable(novel, L"after"));
    const std::string log = novel.log();
    EXPECT_EQ(countOf(log, "[DrawTransition] mask image does not load:gone.png"), 1);
    EXPECT_EQ(countOf(log, "open stream FAILED"), 1) << log;
}

// A transition the state holds with its restart flag (one set by other code than the two
// commands, which start it themselves) starts at its first pass, whatever start it kept; at the
// end of a fade-out nothing is left, also no entity made while it ran (the fade of the command
// would not reach it), and reading goes on.
TEST_F(Shaders, AHeldTransitionRestartsAtItsFirstPassAndAFadeOutEndsWithNothingLeft) {
    writePixels(novel.game, "Images/mask.png", 64, 48, [](unsigned, unsigned y) { return y < 24 ? sf::Color::Black : sf::Color::White; });
    start("wait 100000\nvar after = 1\n");
    novel.line(L"cg late green.png 100 100 2");
    NovelState& s = novel.state();
    s.m_screenTransition.image = L"mask.png";
    s.m_screenTransition.duration = 300;
    s.m_screenTransition.start = engineNow() - std::chrono::seconds(10);
    s.m_transitionFlags.restart = true;
    s.m_transitionFlags.fadeIn = false;
    novel.main().setParserState(PARSE_STOP);

    drawWithTransition(novel);
    EXPECT_FALSE(s.m_transitionFlags.restart);
    EXPECT_EQ(s.m_screenTransition.image, L"mask.png") << "the kept start was ten seconds old";
    novel.clock.advance(250ms);
    drawWithTransition(novel);
    EXPECT_EQ(s.m_screenTransition.image, L"mask.png");
    EXPECT_TRUE(novel.sprite(L"late"));
    EXPECT_EQ(novel.main().getParserState(), PARSE_STOP);

    novel.clock.advance(100ms);
    drawWithTransition(novel);
    EXPECT_TRUE(s.m_screenTransition.image.empty());
    EXPECT_EQ(novel.sprite(L"a"), nullptr);
    EXPECT_EQ(novel.sprite(L"late"), nullptr);
    EXPECT_EQ(novel.main().getParserState(), PARSE_CONT);
    ASSERT_TRUE(runUntil(novel, [&] { return hasVariable(novel, L"after"); }));
}

TEST_F(Shaders, ScreenDurationsOfBadLines) {
    start();
    // A malformed duration does nothing after the number warning.
    EXPECT_EQ(ExecuteScreenInOut(NHelper::tokenize(L"screenOut later mask.png"), true, false), -1);
    EXPECT_TRUE(novel.sprite(L"a"));
    EXPECT_FALSE(novel.sprite(L"a")->hasTweens());
    // A negative one runs at once, without the mask.
    EXPECT_EQ(ExecuteScreenInOut(NHelper::tokenize(L"screenOut -5 mask.png"), true, false), 0);
    EXPECT_TRUE(novel.state().m_screenTransition.image.empty());
    EXPECT_TRUE(novel.sprite(L"a")->isRemoved());
}

// ---- blendMode ---------------------------------------------------------------------------------

TEST_F(Shaders, BlendModeWordsGiveTheSixValues) {
    start();
    struct Case {
        const wchar_t* words;
        std::array<int, 6> values;
    };
    const Case cases[] = {
        {L"BlendAlpha", {6, 7, 0, 1, 7, 0}},
        {L"BlendAdd", {6, 1, 0, 1, 1, 0}},
        {L"BlendMultiply", {4, 0, 0, 4, 0, 0}},
        {L"BlendNone", {1, 0, 0, 1, 0, 0}},
        {L"SrcAlpha One", {6, 1, 0, 6, 1, 0}},
        {L"SrcAlpha One Add One One Subtract", {6, 1, 0, 1, 1, 1}},
        {L"DstColor OneMinusDstAlpha ReverseSubtract", {4, 9, 2, 4, 9, 2}},
        {L"SrcAlpha Bogus", {6, 0, 0, 6, 0, 0}},  // an unknown factor counts as 0
        {L"Glow", {6, 7, 0, 1, 7, 0}},            // not a mode: alpha blending
    };
    for (const Case& c : cases) {
        novel.line(L"blendMode a " + std::wstring(c.words));
        const sf::BlendMode& m = novel.state(L"a")->getBlendMode();
        const std::array<int, 6> got = {m.colorSrcFactor, m.colorDstFactor, m.colorEquation,
                                        m.alphaSrcFactor, m.alphaDstFactor, m.alphaEquation};
        EXPECT_EQ(got, c.values) << NHelper::ws2s(c.words);
    }
    const std::string log = novel.log();
    EXPECT_NE(log.find("unknown blend factor:'Bogus'"), std::string::npos);
    EXPECT_NE(log.find("unknown blend mode:'Glow'"), std::string::npos);
}

TEST_F(Shaders, BlendModesMixTheSpriteWithWhatIsBehindIt) {
    struct Case {
        const wchar_t* mode;
        sf::Color expected;
    };
    start("cg g green.png 0 0 0\n");
    for (const Case& c : {Case{L"BlendAdd", sf::Color::Yellow}, Case{L"BlendMultiply", sf::Color::Black},
                          Case{L"BlendAlpha", sf::Color::Red}}) {
        novel.line(std::wstring(L"blendMode a ") + c.mode);
        const sf::Color got = pixel();
        EXPECT_TRUE(near(got, c.expected)) << NHelper::ws2s(c.mode) << " " << str(got);
    }
}

// ---- inverse -----------------------------------------------------------------------------------

TEST_F(Shaders, InverseMirrorsThePixelsAndKeepsTheFlags) {
    // Red, green over blue, white.
    const sf::Color quad[4] = {sf::Color::Red, sf::Color::Green, sf::Color::Blue, sf::Color::White};
    writePixels(novel.game, "Images/quad.png", 2, 2, [&](unsigned x, unsigned y) { return quad[y * 2 + x]; });
    start("cg q quad.png 0 0 1\n");
    auto pixels = [&] {
        const sf::Image img = novel.state(L"q")->getTexture()->copyToImage();
        std::string out;
        for (unsigned y = 0; y < 2; ++y)
            for (unsigned x = 0; x < 2; ++x) {
                const sf::Color c = img.getPixel(x, y);
                out += c == sf::Color::Red ? 'R' : c == sf::Color::Green ? 'G' : c == sf::Color::Blue ? 'B' : 'W';
            }
        return out;
    };
    EXPECT_EQ(pixels(), "RGBW");
    novel.line(L"inverse q upDown");
    EXPECT_EQ(pixels(), "BWRG");
    EXPECT_TRUE(novel.state(L"q")->invertedVer);
    EXPECT_EQ(novel.imageOf(L"q"), L"quad.png");  // named after the image, for saved games
    novel.line(L"inverse q upDown");
    EXPECT_EQ(pixels(), "RGBW");
    EXPECT_FALSE(novel.state(L"q")->invertedVer);
    novel.line(L"inverse q leftRight");
    EXPECT_EQ(pixels(), "GRWB");
    EXPECT_TRUE(novel.state(L"q")->invertedHor);
    EXPECT_FALSE(novel.state(L"q")->invertedVer);
    novel.line(L"inverse q sideways");
    EXPECT_EQ(pixels(), "GRWB");
    EXPECT_TRUE(novel.state(L"q")->invertedHor);
    EXPECT_NE(novel.log().find("[ExecuteInverse] 'sideways' is neither"), std::string::npos);

    // The pooled image itself is not touched.
    std::shared_ptr<Texture> pooled;
    ASSERT_TRUE(Services::pTexturePool->getNewResource(pooled, L"Images/quad.png", false));
    EXPECT_EQ(pooled->m_texture.copyToImage().getPixel(0, 0), sf::Color::Red);
    // A new image is shown as it is, and the flags say so.
    novel.line(L"image q green.png");
    EXPECT_FALSE(novel.state(L"q")->invertedHor);
}

TEST_F(Shaders, InverseMirrorsEveryFrameOfAnAnimation) {
    writePixels(novel.game, "Images/f0.png", 2, 1, [](unsigned x, unsigned) { return x == 0 ? sf::Color::Red : sf::Color::Blue; });
    writePixels(novel.game, "Images/f1.png", 2, 1, [](unsigned x, unsigned) { return x == 0 ? sf::Color::Green : sf::Color::White; });
    start("animation blink 1 f0.png 100 f1.png 100\ncg k blink 0 0 1\ninverse k leftRight\n");
    auto left = [&] { return novel.state(L"k")->getTexture()->copyToImage().getPixel(0, 0); };
    EXPECT_EQ(left(), sf::Color::Blue);
    novel.step(120ms);
    novel.drawFrame();  // the animation steps as it is drawn
    EXPECT_EQ(left(), sf::Color::White);
    EXPECT_TRUE(novel.state(L"k")->invertedHor);
}
