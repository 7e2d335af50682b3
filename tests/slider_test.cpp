// Sliders: the ball follows the setting, variable or backlog position it is bound to, and a drag
// (the pointer at the tests' shared spot, (100, 100) of the window) sets the value, in both
// engine states and settings.xml. The 8x8 ball's drag position is the pointer less half the
// ball: x (or y) 96.
#include <gtest/gtest.h>

#include "InputFixture.h"
#include "PictureNovel.h"
#include "SettingsDocument.h"
#include "entities/NTrackbar.h"

using namespace orv;
using namespace std::chrono_literals;

namespace {

const std::string kAliases =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ScriptStrings><Keywords><Types>"
    "<t name=\"all\" custom=\"all\"/><t name=\"bgm\" custom=\"music\"/><t name=\"sfx\" custom=\"se\"/>"
    "<t name=\"voice\" custom=\"voice\"/><t name=\"backlog\" custom=\"backlog\"/></Types>"
    "</Keywords></ScriptStrings>\n";

struct SliderNovel {
    test::PictureNovel novel;

    explicit SliderNovel(const std::string& gameSettings = "")
        : novel(640, 480, kAliases, gameSettings) {
        EXPECT_TRUE(novel.play("// sliders\n"));
    }
    // A horizontal slider on the track (start, end), its ball at y 96.
    std::shared_ptr<NTrackbar> slider(const std::wstring& boundTo, int start, int end, std::pair<int, int> range = {-1, -1}) {
        auto bar = std::make_shared<NTrackbar>(L"s_" + boundTo, 5);
        sSprite* ball = bar->pushNewState(0);
        ball->setImage(L"white.png");
        ball->setPosition(0, 96);
        bar->setHorizontalBallRange(start, end);
        bar->setVarName(boundTo);
        bar->setTrackRange(range);
        novel.registry().InsNovelEntity(bar, 5, bar->getName());
        return bar;
    }
    VariableMap& vars() { return novel.state().m_variables.get(); }
    std::string settingsFile() { return novel.game.read("Config/settings.xml"); }
    // Runs step with the pointer at the tests' spot, again when another test's window took the
    // pointer away meanwhile (programs run side by side on one display); false when it never
    // stayed.
    template <class Step>
    bool withPointer(Step step) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!test::placePointer()) continue;
            step();
            if (sf::Mouse::getPosition(*Services::pRenderWindow) == test::kPointerSpot) return true;
        }
        return false;
    }
    // A press on the ball, a move and the release, as the window reports them.
    bool drag() {
        return withPointer([] {
            // The player takes clicks with the focus, which another test's window may have taken.
            test::send(test::plainEvent(sf::Event::GainedFocus));
            test::send(test::mouseButton(sf::Mouse::Left, true, 100, 100));
            Services::UpdatePointer(test::mouseMoved(100, 100));  // the pump hands on its last move
            test::send(test::mouseButton(sf::Mouse::Left, false, 100, 100));
        });
    }
};

}  // namespace

TEST(SliderValue, TheBallStandsWhereTheValueIs) {
    SliderNovel s("sysAutoWait=\"2500\" sysMasterVolume=\"50\" sysBgmVolume=\"20\" sysVoiceVolume=\"0\"");
    s.vars()[L"five"] = L"5";
    s.vars()[L"word"] = L"abc";
    const struct Case {
        const wchar_t* bound;
        std::pair<int, int> range;
        float x;
    } cases[] = {
        {L"master_vol", {-1, -1}, 200},  // 50 of 0..100
        {L"autoWait", {-1, -1}, 200},    // 2500 of 0..5000
        {L"music", {-1, -1}, 140},       // the music volume, by the alias document's word
        {L"voice", {-1, -1}, 100},
        {L"five", {0, 10}, 200},
        {L"five", {-1, 20}, 150},
        {L"word", {-1, -1}, 100},  // text: the ball stays at the start
        {L"newone", {-1, -1}, 300},  // made with 100
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NHelper::ws2s(c.bound));
        auto bar = s.slider(c.bound, 100, 300, c.range);
        bar->setTrackVarName();
        EXPECT_FLOAT_EQ(bar->ball()->getPosition().x, c.x);
        EXPECT_FLOAT_EQ(bar->ball()->getPosition().y, 96);
        s.novel.registry().entityLayers[5].clear();
        s.novel.registry().touch();
    }
    EXPECT_EQ(s.vars()[L"newone"], L"100");
    EXPECT_EQ(s.novel.state().sysMasterVolume, 50);
    EXPECT_EQ(s.novel.state().sysAutoWait, 2500);
}

TEST(SliderValue, AValueOutOfRangeIsClampedAndToldOnce) {
    SliderNovel s("sysTextSpeed=\"150\"");
    auto bar = s.slider(L"textSpeed", 100, 300);
    for (int i = 0; i < 5; ++i) s.novel.drawFrame();
    EXPECT_FLOAT_EQ(bar->ball()->getPosition().x, 300);
    EXPECT_EQ(test::countOf(s.novel.log(), "scaleVal:1.500000 INVALID. trackVarName:textSpeed"), 1);
}

TEST(SliderValue, AnEmptyValueRangeLeavesTheBallAtTheStart) {
    SliderNovel s;
    s.vars()[L"v"] = L"7";
    auto bar = s.slider(L"v", 100, 300, {5, 5});
    s.novel.drawFrame();
    EXPECT_FLOAT_EQ(bar->ball()->getPosition().x, 100);
    EXPECT_EQ(test::countOf(s.novel.log(), "the value range of 'v' is empty"), 1);
}

TEST(SliderValue, TheBallFollowsSettingsChangedOnDiskAndIgnoresABrokenFile) {
    SliderNovel s("sysMasterVolume=\"50\"");
    auto bar = s.slider(L"master_vol", 100, 300);
    s.novel.drawFrame();
    EXPECT_FLOAT_EQ(bar->ball()->getPosition().x, 200);
    s.novel.game.writeSettings("", "sysMasterVolume=\"5\"");
    s.novel.drawFrame();
    EXPECT_FLOAT_EQ(bar->ball()->getPosition().x, 110);
    EXPECT_EQ(s.novel.state().sysMasterVolume, 5);
    const std::string broken = "<?xml version=\"1.0\"?>\n<Quillwick><GameSettings sysMasterVolume=\"90\"";
    s.novel.game.write("Config/settings.xml", broken);
    s.novel.drawFrame();
    EXPECT_FLOAT_EQ(bar->ball()->getPosition().x, 110);
    // A drag neither moves the ball nor writes the broken file.
    bar->setHorizontalBallRange(0, 128);
    ASSERT_TRUE(s.withPointer([&] {
        bar->updateFromMouse();
        bar->endDrag();
    }));
    s.novel.drawFrame();
    EXPECT_EQ(s.settingsFile(), broken);
    EXPECT_EQ(s.novel.state().sysMasterVolume, 5);
}

TEST(SliderDrag, ADragSetsTheValueEverywhere) {
    SliderNovel s("sysMasterVolume=\"76\"");
    auto bar = s.slider(L"master_vol", 0, 128);  // 76 puts the ball under the pointer
    // Another test's window may take the pointer from under the ball: tried again then.
    for (int attempt = 0; attempt < 5 && s.novel.state().sysMasterVolume != 75; ++attempt) {
        s.novel.drawFrame();
        ASSERT_TRUE(s.drag());
    }
    EXPECT_EQ(s.novel.state().sysMasterVolume, 75);
    EXPECT_EQ(Services::getBaseNovelState()->sysMasterVolume, 75);
    EXPECT_NE(s.settingsFile().find("sysMasterVolume=\"75\""), std::string::npos) << s.settingsFile();
    EXPECT_FLOAT_EQ(bar->ball()->getPosition().x, 96);
    s.novel.drawFrame();
    EXPECT_FLOAT_EQ(bar->ball()->getPosition().x, 96);
}

TEST(SliderDrag, DragStepsOnVariablesAndTracks) {
    SliderNovel s;
    const struct Case {
        const char* what;
        const wchar_t* value;  // of the bound variable, before the drag
        std::pair<int, int> track;
        std::pair<int, int> range;
        const wchar_t* after;
    } cases[] = {
        {"(0, 10) at 0.55 writes 5", L"0", {85, 105}, {0, 10}, L"5"},
        {"the default range at 0.75", L"0", {0, 128}, {-1, -1}, L"75"},
        {"a pointer before the track", L"3", {200, 300}, {-1, -1}, L"3"},
        {"a pointer past the track", L"3", {0, 50}, {-1, -1}, L"3"},
        {"a track of no length", L"3", {96, 96}, {-1, -1}, L"3"},
        {"an empty value range", L"3", {0, 128}, {4, 4}, L"3"},
        {"a variable holding text", L"abc", {0, 128}, {-1, -1}, L"abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.vars()[L"v"] = c.value;
        auto bar = s.slider(L"v", c.track.first, c.track.second, c.range);
        ASSERT_TRUE(s.withPointer([&] {
            s.vars()[L"v"] = c.value;
            bar->updateFromMouse();
        }));
        EXPECT_EQ(s.vars()[L"v"], c.after);
        s.novel.registry().entityLayers[5].clear();
        s.novel.registry().touch();
    }
}
