// The letter flow on the engine clock, read back from drawn frames: letters appear one by one at
// the area's speed, the player's speed or the auto speed, whole in skip mode and at speed 0; a
// continuation flows only its new letters; a click shows the rest after 200 ms; the wait icon
// sits after the last letter and blinks in one phase for every text area.
#include <gtest/gtest.h>

#include "TextNovel.h"

using namespace orv;
using namespace std::chrono_literals;
using test::TextNovel;

namespace {

// 16 px full blocks laid out 16 px apart (box glyphs) from (20, 100): letter k covers x from
// 20 + 16k, in red without outline.
constexpr int kX = 20, kY = 100, kStep = 16;
const std::wstring kBlock = L"\u2588";

std::wstring blocks(int n) {
    std::wstring s;
    for (int i = 0; i < n; ++i) s += kBlock;
    return s;
}

// How many letters of the row are drawn, counted from the first: a letter is drawn when its
// column holds red.
int litLetters(const sf::Image& frame, int count = 40) {
    int lit = 0;
    for (int k = 0; k < count; ++k) {
        const int red = test::countPixels(frame, {kX + kStep * k + 3, kY + 4, 6, 40}, sf::Color::Red, 80);
        if (red < 6) break;
        ++lit;
    }
    return lit;
}

struct FlowNovel {
    test::BoxedTextNovel novel;

    explicit FlowNovel(const std::string& settings = "") {
        if (!settings.empty()) novel.game.writeSettings("CommandFile=\"aliases.xml\" Width=\"640\" Height=\"480\"", settings);
        EXPECT_TRUE(novel.play("textbox box 20 100 5 0 0 sans.ttf 16\nuseTextbox box\ntextColour box 255 0 0\n"
                               "textShadow box 0\ntextAutoWait on\n"));
    }
    NTextbox& area() { return *novel.area(L"box"); }
    int frame() { return litLetters(novel.drawFrame()); }
    void wait(std::chrono::milliseconds ms) { novel.clock.advance(ms); }
};

}  // namespace

TEST(TextFlow, ThirtyLettersAtFiftyMilliseconds) {
    FlowNovel f;
    f.novel.line(L"textSpeed box 50");
    f.novel.line(L"\"" + blocks(30));
    EXPECT_EQ(f.novel.main().getParserState(), PARSE_FIN);  // the line stops reading
    EXPECT_TRUE(f.area().isFlowing());
    struct Step {
        std::chrono::milliseconds at;
        int lit;
        bool flowing;
    };
    // The flow starts at its first frame; the letters with index 0 to the flowed count are drawn.
    const Step steps[] = {{0ms, 1, true}, {499ms, 10, true}, {1450ms, 30, true}, {1500ms, 30, false}, {1600ms, 30, false}};
    std::chrono::milliseconds now{0};
    for (const Step& s : steps) {
        f.wait(s.at - now);
        now = s.at;
        EXPECT_EQ(f.frame(), s.lit) << s.at.count() << " ms";
        EXPECT_EQ(f.area().isFlowing(), s.flowing) << s.at.count() << " ms";
    }
    const std::string log = f.novel.log();
    EXPECT_EQ(test::countOf(log, "TEXT FLOW FINISHED. passedTime:1500.000000ms \n"), 1);
    EXPECT_EQ(test::countOf(log, "TEXT FLOW FINISHED"), 1);
    EXPECT_EQ(test::countOf(log, "[NTextbox::DrawFlowText] FLOW TIMER RESET \n"), 1);
}

TEST(TextFlow, AContinuationFlowsOnlyItsNewLetters) {
    FlowNovel f;
    f.novel.line(L"textSpeed box 50");
    f.novel.line(L"\"" + blocks(10));
    EXPECT_EQ(f.frame(), 1);
    f.wait(250ms);
    EXPECT_EQ(f.frame(), 6);
    // Pushed while 5 letters have flowed: those stay, the new ones flow from there.
    f.novel.line(L"-\"" + blocks(5));
    EXPECT_EQ(f.frame(), 6);
    f.wait(100ms);
    EXPECT_EQ(f.frame(), 8);
    f.wait(1000ms);
    EXPECT_EQ(f.frame(), 15);
    EXPECT_FALSE(f.area().isFlowing());
    // After the flow ended the old text stays whole and only the new letter flows in.
    f.novel.line(L"-\"" + blocks(3));
    EXPECT_EQ(f.frame(), 16);
    f.wait(50ms);
    EXPECT_EQ(f.frame(), 17);
}

TEST(TextFlow, SpeedsAndReadingModes) {
    struct Case {
        const char* what;
        std::string gameSettings;
        std::vector<std::wstring> setup;
        int atStart, after100ms;
    };
    const Case cases[] = {
        {"the player's speed", "sysTextSpeed=\"25\"", {}, 1, 5},
        {"the area's speed before the player's", "sysTextSpeed=\"25\"", {L"textSpeed box 50"}, 1, 3},
        {"auto mode takes the auto speed", "sysTextSpeed=\"50\" sysAutoSpeed=\"20\"", {L"textProgress *1"}, 1, 6},
        {"auto mode without an auto speed", "sysTextSpeed=\"50\" sysAutoSpeed=\"0\"", {L"textProgress *1"}, 1, 3},
        {"skip mode shows it whole", "sysTextSpeed=\"50\"", {L"textProgress *2"}, 12, 12},
        {"speed 0 shows it whole", "sysTextSpeed=\"50\"", {L"textSpeed box 0"}, 12, 12},
        {"no player's speed shows it whole", "sysTextSpeed=\"0\"", {}, 12, 12},
        {"a negative player's speed is never divided by", "sysTextSpeed=\"-5\"", {}, 12, 12},
        {"an invalid area speed draws no text", "sysTextSpeed=\"50\"", {L"textSpeed box -2"}, 0, 0},
    };
    for (const Case& c : cases) {
        FlowNovel f(c.gameSettings);
        for (const auto& l : c.setup) f.novel.line(l);
        f.novel.line(L"\"" + blocks(12));
        EXPECT_EQ(f.frame(), c.atStart) << c.what;
        f.wait(100ms);
        EXPECT_EQ(f.frame(), c.after100ms) << c.what;
    }
}

TEST(TextFlow, AnInvalidSpeedIsToldOnceAndAClickStillShowsTheText) {
    FlowNovel f;
    f.novel.line(L"textSpeed box -2");
    f.novel.line(L"\"" + blocks(12));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.frame(), 0);
    EXPECT_EQ(test::countOf(test::debuggerOutput(), "ERROR: INVALID MS_PER_LETTER"), 1);
    f.wait(250ms);
    EXPECT_TRUE(Services::StopCurTextboxTextFlow());
    EXPECT_EQ(f.frame(), 12);
}

TEST(TextFlow, AClickShowsTheWholeTextOnlyAfter200Milliseconds) {
    FlowNovel f;
    f.novel.line(L"textSpeed box 50");
    f.novel.line(L"\"" + blocks(20));
    EXPECT_EQ(f.frame(), 1);
    f.wait(150ms);
    // The click that started the text: used up, the flow goes on.
    EXPECT_TRUE(Services::StopCurTextboxTextFlow());
    EXPECT_TRUE(f.area().isFlowing());
    EXPECT_EQ(f.frame(), 4);
    f.wait(100ms);
    EXPECT_TRUE(Services::StopCurTextboxTextFlow());
    EXPECT_FALSE(f.area().isFlowing());
    EXPECT_EQ(f.frame(), 20);
    EXPECT_FALSE(Services::StopCurTextboxTextFlow());  // nothing flows: the click reads on
    EXPECT_NE(f.novel.log().find("TEXT CUR FLOWING: TRIGGER DISPLAY ENTIRE TEXT. passedTime:250.000000ms \n"),
              std::string::npos);
}

TEST(TextFlow, WhileTheScriptReadsTheLastPageStaysWhole) {
    FlowNovel f;
    f.novel.line(L"textSpeed box 50");
    f.novel.line(L"\"" + blocks(8));
    EXPECT_EQ(f.frame(), 1);
    // A click let the script go on: until it stops again the frame keeps what it showed, whole.
    f.novel.line(L"\"" + blocks(3));
    f.novel.main().setParserState(PARSE_CONT);
    EXPECT_EQ(f.frame(), 8);
    f.novel.main().setParserState(PARSE_FIN);
    EXPECT_EQ(f.frame(), 1);
}

TEST(TextFlow, TheAreaTellsWhenItNextChanges) {
    FlowNovel f;
    f.novel.line(L"textSpeed box 50");
    f.novel.line(L"\"" + blocks(3));
    EXPECT_EQ(f.area().nextDueTime(), kDueNow);  // pushed, not drawn yet
    EXPECT_EQ(f.frame(), 1);
    const EngineTime flowStart = engineNow();
    EXPECT_EQ(f.area().nextDueTime(), flowStart + 50ms);  // the next letter
    f.wait(120ms);
    EXPECT_EQ(f.frame(), 3);
    EXPECT_EQ(f.area().nextDueTime(), flowStart + 150ms);
    f.wait(30ms);
    f.frame();
    f.frame();
    EXPECT_EQ(f.area().nextDueTime(), kNeverDue);  // a still page without a wait icon
    // A new line after a click (read at the end of a frame): due at once, not when the page that
    // was planned would have changed.
    f.novel.line(L"\"" + blocks(2));
    EXPECT_EQ(f.area().nextDueTime(), kDueNow);
    f.frame();
    f.novel.line(L"~textColour box 0 255 0");
    EXPECT_EQ(f.area().nextDueTime(), kDueNow);
}

TEST(TextFlow, AHiddenAreaDoesNotFlowAndShowsItsTextWholeWhenShownAgain) {
    FlowNovel f;
    f.novel.line(L"textSpeed box 50");
    f.area().setTextboxShown(false);
    f.novel.line(L"\"" + blocks(10));
    EXPECT_EQ(f.frame(), 0);
    EXPECT_FALSE(f.area().isFlowing());
    EXPECT_FALSE(Services::StopCurTextboxTextFlow());  // a click reads on, not waiting for a flow
    f.area().setTextboxShown(true);
    EXPECT_EQ(f.frame(), 10);
}
