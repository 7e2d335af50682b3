// The colour tween commands from script lines, on a clock stepped by hand: fades in and out
// with removal, alpha with its relative form, rgb and hsl targets, sound volumes through the
// alpha channel, alpha masks, the backlog words, and what each returns to the line dispatch.
#include <gtest/gtest.h>

#include "CmdHandlerTween.h"
#include "HSL.h"
#include "PictureNovel.h"

using namespace orv;
using namespace std::chrono_literals;
using test::PictureNovel;

namespace {

// A sound effect stands in with its volume as alpha (the colour-as-volume rule of sounds).
struct SoundStandIn : test::StandIn {
    using StandIn::StandIn;
    sf::Color getColor() override { return sf::Color(0, 0, 0, volume); }
    void setColor(const sf::Color& c) override { volume = c.a; }
    sf::Uint8 volume = 0;
};

struct Colours : ::testing::Test {
    PictureNovel novel;
    void SetUp() override {
        ASSERT_TRUE(novel.play("cg a white.png 0 0 1\ncg b white.png 0 0 1\n"));
        novel.step(0ms);  // both opaque
    }
    sf::Color of(const wchar_t* name) { return novel.colour(name); }
    int result(const std::wstring& line, bool sync) {
        const TokenList t = NHelper::tokenize(line);
        if (t[0] == L"fadein") return ExecuteFadein(t, sync);
        if (t[0] == L"fadeout") return ExecuteFadeout(t, sync);
        if (t[0].starts_with(L"alpha")) return ExecuteAlpha(t, sync);
        if (t[0].starts_with(L"rgb")) return ExecuteRGB(t, sync);
        return ExecuteHSL(t, sync);
    }
};

}  // namespace

TEST_F(Colours, FadeOutRemovesAndFadeInStartsFromNearlyTransparent) {
    auto a = novel.sprite(L"a");
    novel.line(L"fadeout a 1000");
    EXPECT_TRUE(a->isRemovedOrRemoving());
    novel.step(500ms);
    EXPECT_EQ(of(L"a").a, 127);
    EXPECT_FALSE(a->isRemoved());
    novel.line(L"alpha a 255 100");  // a fading-out entity takes no other colour tween
    novel.step(500ms);
    EXPECT_TRUE(a->isRemoved());
    novel.settle();
    EXPECT_EQ(novel.sprite(L"a"), nullptr);

    novel.line(L"cg0 c white.png 0 0 1");
    novel.line(L"fadein c 1000");
    EXPECT_EQ(of(L"c").a, 1);
    novel.step(500ms);
    EXPECT_EQ(of(L"c").a, 128);
    novel.step(500ms);
    EXPECT_EQ(of(L"c").a, 255);
    EXPECT_FALSE(novel.sprite(L"c")->hasTweens());
}

TEST_F(Colours, AFadeOutOfZeroStopsARunningFadeAndRemovesAtOnce) {
    novel.line(L"fadein b 1000");
    novel.line(L"rotate b 90 1000");
    novel.step(300ms);
    auto b = novel.sprite(L"b");
    novel.line(L"fadeout b 0");
    EXPECT_TRUE(b->isRemoved());
    EXPECT_FALSE(b->hasTweens());
    EXPECT_EQ(of(L"b").a, 0);
}

TEST(ColourCommands, InTheEditorEveryFadeIsImmediate) {
    // Durations are read in play only.
    PictureNovel editor;
    ASSERT_TRUE(editor.edit("cg e white.png 0 0 1\nfadeout e 1000\ncg f white.png 0 0 1\nalpha f 10 1000\n"));
    EXPECT_TRUE(editor.sprite(L"e")->isRemoved());
    EXPECT_EQ(editor.colour(L"f").a, 10);
}

TEST_F(Colours, AlphaRgbAndHslTargets) {
    struct Case {
        const wchar_t* line;
        sf::Color half, end;  // at 500 ms and at 1000 ms, from white
    };
    const Case cases[] = {
        {L"alpha a 55 1000", {255, 255, 255, 155}, {255, 255, 255, 55}},
        {L"alpha2 a -100 1000", {255, 255, 255, 205}, {255, 255, 255, 155}},
        {L"alpha a 300 1000", {255, 255, 255, 255}, {255, 255, 255, 255}},  // held at 255, not wrapped
        {L"rgb a 255 0 55 1000", {255, 127, 155, 255}, {255, 0, 55, 255}},
        {L"rgb a #0000FF 1000 a2", {191, 191, 255, 255}, {0, 0, 255, 255}},  // quadratic in
        // White is hue 0, saturation 0, luminosity 100: half-way is 60, 50, 75.
        {L"hsl a 120 100 50 1000", HSL(60, 50, 75).toColor(), {0, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        novel.line(L"rgb a #FFFFFF");
        novel.line(L"alpha a 255");
        novel.line(c.line);
        novel.step(500ms);
        const sf::Color half = of(L"a");
        novel.step(500ms);
        EXPECT_EQ(half, c.half) << NHelper::ws2s(c.line);
        EXPECT_EQ(of(L"a"), c.end) << NHelper::ws2s(c.line);
    }

    // The relative forms: alpha stays within 0 to 255; rgb keeps alpha; hsl adds hue.
    novel.line(L"alpha a 80");
    novel.line(L"alpha2 a -100");
    EXPECT_EQ(of(L"a").a, 0);
    novel.line(L"alpha a 40");
    novel.line(L"rgb a 0 0 0");
    EXPECT_EQ(of(L"a"), sf::Color(0, 0, 0, 40));
    novel.line(L"rgb a #FF0000");
    novel.line(L"hsl2 a 120 0 0");
    EXPECT_EQ(of(L"a"), HSL(120, 100, 50).toColor());  // red turned by 120 degrees
}

TEST_F(Colours, WhatTheCommandsReturnToTheDispatch) {
    struct Case {
        const wchar_t* line;
        int sync, plain;  // the result of the line with and without "."
    };
    const Case cases[] = {
        {L"fadein a 500", 500, -1},
        {L"fadein a, b 500 a3", 500, -1},
        {L"fadein a", 0, -1},
        {L"fadein nobody 500", -1, -1},
        {L"fadein backlog 500", -1, -1},  // opens the backlog: nothing to wait for
        {L"fadein a soon", -1, -1},       // a malformed duration ends the line
        {L"fadeout backlog", -1, -1},
        {L"alpha a 10 250", 250, -1},
        {L"alpha a", -1, -1},
        {L"alpha a half 250", -1, -1},
        {L"alpha camera 10 250", -1, -1},  // the camera has no colour
        {L"rgb a #102030 250", 250, -1},
        {L"rgb a 10 20 30 250", 250, -1},
        {L"rgb a 10 20 30", 0, -1},
        {L"rgb a red green blue 250", -1, -1},
        {L"rgb a 10 250", -1, -1},  // one component is not a colour
        {L"rgb a #1020zz 250", -1, -1},
        {L"hsl a 10 20 30 250", 250, -1},
        {L"hsl a 10 20 30 250 a3", -1, -1},  // hsl takes no easing token
        {L"hsl a 10 20", -1, -1},
    };
    for (const Case& c : cases) {
        for (bool sync : {true, false}) {
            EXPECT_EQ(result(c.line, sync), sync ? c.sync : c.plain) << NHelper::ws2s(c.line) << (sync ? " (sync)" : "");
            novel.sprite(L"a")->tweens().clear();
            novel.sprite(L"b")->tweens().clear();
        }
    }
    // An entity already fading out takes no second fade, so a line of only that entity has
    // nothing to wait for (it would wait on every other tween of the scene, an endless loop too).
    EXPECT_EQ(result(L"fadeout a 1000", false), -1);
    EXPECT_EQ(result(L"fadeout a 1000", true), -1);
    EXPECT_EQ(result(L"alpha a 10 250", true), -1);
    EXPECT_EQ(result(L"fadeout a, b 500", true), 500);
}

TEST_F(Colours, ASoundsAlphaIsItsVolume) {
    auto sfx = std::make_shared<SoundStandIn>(ntype::SFX, L"chime");
    novel.registry().InsNovelEntity(sfx, 0, L"chime");
    sfx->volume = 0;
    novel.line(L"fadein chime 1000");
    EXPECT_EQ(sfx->volume, 1);
    novel.step(1000ms);
    EXPECT_EQ(sfx->volume, 100);  // full volume is 100
    novel.line(L"alpha chime 10");  // sound effects are left out of alpha
    EXPECT_EQ(sfx->volume, 100);
    novel.line(L"fadeout chime 1000");
    novel.step(500ms);
    EXPECT_EQ(sfx->volume, 50);
    novel.step(500ms);
    EXPECT_EQ(sfx->volume, 0);
    EXPECT_TRUE(sfx->isRemoved());
}

TEST_F(Colours, AMaskImageIsAShaderEffectButAnEasingTokenIsNot) {
    // The alpha-mask shader of a fade is the entity's shader effect, timed like the fade.
    novel.line(L"fadein a 1000 mask.png");
    novel.line(L"fadein b 1000 a3");
    novel.line(L"fadeout a 1000 a3");
    novel.line(L"fadeout b 1000 x mask.png here");
    auto effects = [&](const wchar_t* name) {
        std::wstring out;
        for (const auto& [line, effect] : novel.sprite(name)->getShaderHistory()) {
            out += effect.shaderName;
            for (const auto& v : effect.vars) out += L" " + v;
            out += L";";
        }
        return out;
    };
    EXPECT_EQ(effects(L"a"), L"ov_fadein_alpha mask.png;");
    EXPECT_EQ(effects(L"b"), L"ov_fadeout_alpha mask.png;");
    EXPECT_FLOAT_EQ(novel.sprite(L"a")->getShaderDuration(), 1000);
    // "here" changes nothing about which entities fade.
    EXPECT_TRUE(novel.sprite(L"b")->isRemovedOrRemoving());
}

TEST_F(Colours, TheBacklogWordsOpenAndCloseTheBacklog) {
    novel.line(L".fadein backlog 500");
    EXPECT_NE(novel.log().find("display backlog \n"), std::string::npos);
    EXPECT_NE(novel.main().getParserState(), WAIT_CMDFIN);
    novel.state().m_backlogShown.set(true, true);
    novel.line(L"fadeout backlog");
    EXPECT_NE(novel.log().find("dismiss backlog \n"), std::string::npos);
    EXPECT_TRUE(novel.state().m_backlogShown.empty());
    EXPECT_FALSE(novel.state().m_backlogShown.get());
    EXPECT_FALSE(novel.sprite(L"a")->hasTweens());  // no entity was touched
}
