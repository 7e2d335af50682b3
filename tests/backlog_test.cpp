// The backlog: the rows it keeps of the text lines (wraps where its text area wraps, an empty
// row between lines, the speaker's name, voices per row), its window and how the wheel, the
// fade-in of the backlog word and the scroll bar move it, when closing it lets the script go on,
// backlogConfig and backlogReset, and what the open backlog draws.
#include <gtest/gtest.h>

#include "InputFixture.h"
#include "SoundNovel.h"
#include "TextNovel.h"
#include "entities/NBacklog.h"
#include "entities/NTrackbar.h"

using namespace orv;
using namespace std::chrono_literals;

namespace {

// Box glyphs at size 30: 30 px a letter, 40 px a row. The backlog's text area is 100 px wide
// (four letters a row) and 160 px high (four rows a window); its scroll bar's track runs down
// 160 px from y 20.
const std::string kSetUp =
    "textbox box 0 300 5 600 100 sans.ttf 30\n"
    "textbox log 20 20 10 100 160 sans.ttf 30\n"
    "backlogConfig log bar.png 600 20 160\n"
    "useTextbox box\n";

struct BacklogNovel {
    test::BoxedTextNovel novel;

    explicit BacklogNovel(const std::string& setUp = kSetUp, bool play = true) {
        novel.image("bar.png", 8, 8, sf::Color::Yellow);
        EXPECT_TRUE(play ? novel.play(setUp) : novel.edit(setUp));
    }
    NBacklog& backlog() { return *novel.registry().backlog; }
    std::vector<std::wstring> rows() {
        std::vector<std::wstring> out;
        if (backlog().getLineCount() < 0) return out;
        for (int i = 0; i < backlog().rowCount(); ++i) out.push_back(backlog().row(i));
        return out;
    }
    bool shown() { return novel.state().m_backlogShown.get(true); }
    // One text line holding rows first..last-1 (their numbers), one row each.
    void numberedRows(int count) {
        std::wstring text = L"\"";
        for (int i = 0; i < count; ++i) text += (i ? L"\\n" : L"") + std::to_wstring(i);
        novel.line(text);
    }
};

using Rows = std::vector<std::wstring>;

}  // namespace

// ---- rows ------------------------------------------------------------------------------------------

TEST(BacklogRows, LinesBecomeRowsAsTheBacklogAreaLaysThemOut) {
    struct Case {
        const char* what;
        std::vector<std::wstring> lines;
        Rows rows;
    } cases[] = {
        {"a new line after a line: an empty row between", {L"\"a", L"\"b"}, {L"a", L"", L"b"}},
        {"a continuation joins the row", {L"\"a", L"-\"c"}, {L"ac"}},
        {"a long line wraps at the area's width", {L"\"abcdefghij"}, {L"abcd", L"efgh", L"ij"}},
        {"a continuation wraps where the area would", {L"\"abcdef", L"-\"ghij"}, {L"abcd", L"efgh", L"ij"}},
        {"a line ending in a break, then a continuation", {L"\"ab\\n", L"-\"cd"}, {L"ab", L"cd"}},
        {"a continuation on an empty area starts a line", {L"\"a", L"~textClear box", L"-\"b"}, {L"a", L"", L"b"}},
        {"ruby keeps its base", {L"\"[kan]<ka>ji"}, {L"kanj", L"i"}},
        {"leading full stops are empty rows", {L"\"..a"}, {L"", L"", L"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BacklogNovel b;
        for (const auto& l : c.lines) b.novel.line(l);
        EXPECT_EQ(b.rows(), c.rows);
    }
}

TEST(BacklogRows, TheSpeakersNameIsARowAboveTheLine) {
    BacklogNovel b;
    b.novel.line(L"\"a");
    b.novel.state().m_variables.get()[L"who"] = L"Ann";  // three letters: the name row does not wrap
    b.novel.state().m_variables.get()[L"backlogName"] = L"{{who}}";
    b.novel.line(L"\"b");
    EXPECT_EQ(b.rows(), (Rows{L"a", L"", L"Ann", L"b"}));
    b.novel.state().m_variables.get()[L"backlogName"] = L"";
    b.novel.line(L"\"c");
    EXPECT_EQ(b.rows(), (Rows{L"a", L"", L"Ann", L"b", L"", L"c"}));
}

TEST(BacklogRows, AVoiceBelongsToTheRowItsLineStartsOn) {
    BacklogNovel b;
    b.backlog().pushVoice(L"one.ogg");  // before the first line: row 0
    b.novel.line(L"\"a");
    b.backlog().pushVoice(L"two.ogg");
    b.backlog().pushVoice(L"again.ogg");  // the same row: the first voice stays
    b.novel.line(L"\"b");
    b.novel.line(L"-\"c");
    b.backlog().pushVoice(L"three.ogg");
    b.novel.line(L"\"d");
    EXPECT_EQ(b.rows(), (Rows{L"a", L"", L"bc", L"", L"d"}));
    EXPECT_EQ(b.backlog().voices(), (std::map<int, std::wstring>{{0, L"one.ogg"}, {2, L"two.ogg"}, {4, L"three.ogg"}}));
    // A voice for a row that never came goes when the backlog is opened.
    b.backlog().pushVoice(L"lost.ogg");
    b.backlog().scroll("up", false);
    EXPECT_EQ(b.backlog().voices().count(6), 0u);
}

TEST(BacklogRows, TheEditorKeepsNothingAndBacklogResetEmptiesIt) {
    {
        BacklogNovel b(kSetUp, false);
        b.novel.line(L"\"a");
        EXPECT_EQ(b.backlog().getLineCount(), -1);
    }
    BacklogNovel b;
    b.novel.line(L"\"a");
    b.backlog().pushVoice(L"v.ogg");
    b.novel.line(L"\"b");
    b.novel.line(L"~backlogReset");
    EXPECT_EQ(b.backlog().getLineCount(), -1);
    EXPECT_TRUE(b.backlog().voices().empty());
}

TEST(BacklogRows, WithoutABacklogAreaLinesAreShownButNotKept) {
    BacklogNovel b("textbox box 0 300 5 600 100 sans.ttf 30\nuseTextbox box\n");
    b.novel.line(L"\"a");
    b.novel.line(L"\"b");
    EXPECT_EQ(b.backlog().getLineCount(), -1);
    EXPECT_EQ(test::countOf(b.novel.log(), "backlog textarea not assigned and not in sysvars"), 1);
    EXPECT_EQ(b.novel.text(L"box")->getString(), L"b");
}

// ---- the window ------------------------------------------------------------------------------------

TEST(BacklogWindow, StepsMoveTheWindowARowAtATime) {
    struct Step {
        const char* direction;
        bool closeAtEnd;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int end;
        const wchar_t* shows;
        bool shown;
    } cases[] = {
        {"opening shows the last rows", {{"up", false}}, 10, L"6\n7\n8\n9", true},
        {"three more up", {{"up", false}, {"up", false}, {"up", false}, {"up", false}}, 7, L"3\n4\n5\n6", true},
        {"up stops at the first rows",
         {{"up", false}, {"up", false}, {"up", false}, {"up", false}, {"up", false}, {"up", false}, {"up", false},
          {"up", false}, {"up", false}},
         4, L"0\n1\n2\n3", true},
        {"down comes back", {{"up", false}, {"up", false}, {"up", false}, {"down", true}}, 9, L"5\n6\n7\n8", true},
        {"down at the end stays open without closeAtEnd", {{"up", false}, {"down", false}}, 10, L"6\n7\n8\n9", true},
        {"down at the end closes with closeAtEnd", {{"up", false}, {"down", true}}, 10, L"6\n7\n8\n9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BacklogNovel b;
        b.numberedRows(10);
        for (const Step& s : c.steps) b.backlog().scroll(s.direction, s.closeAtEnd);
        EXPECT_EQ(b.backlog().windowRows(), 4);
        EXPECT_EQ(b.backlog().windowEnd(), c.end);
        EXPECT_EQ(b.backlog().windowText(), c.shows);
        EXPECT_EQ(b.shown(), c.shown);
    }
}

TEST(BacklogWindow, ClosingPastTheLastRowEndsOnlyAWaitWithoutDirectPass) {
    const std::pair<ParserState, ParserState> cases[] = {
        {WAIT_NODIRECTPASS, PARSE_CONT}, {PARSE_FIN, PARSE_FIN},         {WAIT_BTNSEL, WAIT_BTNSEL},
        {WAIT_MSGBOXSEL, WAIT_MSGBOXSEL}, {WAIT_TEXTINPUT, WAIT_TEXTINPUT}, {WAIT_MOVIEFIN, WAIT_MOVIEFIN},
        {SYNC_EXEC, SYNC_EXEC},           {WAIT_CMDFIN, WAIT_CMDFIN},       {PARSE_STOP, PARSE_STOP},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(static_cast<int>(before));
        BacklogNovel b;
        b.numberedRows(3);
        b.backlog().scroll("up", false);
        b.novel.main().setParserState(before);
        b.backlog().scroll("down", true);
        EXPECT_FALSE(b.shown());
        EXPECT_EQ(b.novel.main().getParserState(), after);
    }
}

namespace {
// A backlog area without room for a row of its font: the window holds one row (the debug log is
// the process's, so each such area is a test of its own).
void expectOneRowWindow(const std::string& area) {
    BacklogNovel b("textbox box 0 300 5 600 100 sans.ttf 30\n" + area +
                   "backlogConfig log bar.png 600 20 160\nuseTextbox box\n");
    b.numberedRows(3);
    b.backlog().scroll("up", false);
    b.backlog().scroll("up", false);
    EXPECT_EQ(b.backlog().windowRows(), 1);
    EXPECT_EQ(b.backlog().windowEnd(), 2);
    EXPECT_EQ(b.backlog().windowText(), L"1");
    b.backlog().scroll("down", false);
    EXPECT_EQ(b.backlog().windowText(), L"2");
    EXPECT_EQ(test::countOf(b.novel.log(), "the backlog shows one row at a time"), 1);
}
}  // namespace

TEST(BacklogWindow, ALineSpacingOfZeroShowsOneRow) {
    expectOneRowWindow("textbox log 20 20 10 100 160 sans.ttf 30\ntextLineSize log 0\n");
}

TEST(BacklogWindow, AnAreaLowerThanARowShowsOneRow) { expectOneRowWindow("textbox log 20 20 10 100 20 sans.ttf 30\n"); }

TEST(BacklogWindow, ResetWhileOpenKeepsTheWindowWithinTheRows) {
    BacklogNovel b;
    b.numberedRows(10);
    b.backlog().scroll("up", false);
    b.novel.line(L"~backlogReset");
    EXPECT_LE(b.backlog().windowEnd(), 1);
    EXPECT_EQ(b.backlog().windowText(), L"");
    EXPECT_EQ(b.backlog().getScrollFraction(), 1.f);
    b.backlog().scroll("up", false);
    b.backlog().scroll("down", false);
    EXPECT_EQ(b.backlog().getVisibleVoiceEntry(0).first, -1);
    b.novel.line(L"\"new");
    b.backlog().scroll("down", false);
    EXPECT_EQ(b.backlog().windowText(), L"new");
}

TEST(BacklogWindow, FadeInOpensAndFadeOutClosesTheBacklog) {
    BacklogNovel b;
    b.numberedRows(10);
    b.novel.line(L"~fadein backlog 0");
    EXPECT_TRUE(b.shown());
    EXPECT_EQ(b.backlog().windowEnd(), 10);
    b.novel.line(L"~fadein backlog 0");  // a shown backlog moves up a row
    EXPECT_EQ(b.backlog().windowEnd(), 9);
    b.novel.line(L"~fadeout backlog 0");
    EXPECT_FALSE(b.shown());
}

// ---- the scroll bar's fractions ----------------------------------------------------------------

namespace {
// 40 rows, ten a window (the area is 400 px high).
const std::string kTall =
    "textbox box 0 300 5 600 100 sans.ttf 30\n"
    "textbox log 20 20 10 100 400 sans.ttf 30\n"
    "backlogConfig log bar.png 600 20 400\n"
    "useTextbox box\n";
}  // namespace

TEST(BacklogFractions, TheScrollBarMovesTheWindowInOneStep) {
    struct Move {
        float fraction;
        const char* direction;
    };
    struct Case {
        const char* what;
        std::vector<Move> moves;
        int end;
    } cases[] = {
        {"half way up from the end", {{0.5f, "up"}}, 25},
        {"0.98 down reaches the end", {{0.5f, "up"}, {0.98f, "down"}}, 40},
        {"0.98 up moves nothing", {{0.5f, "up"}, {0.98f, "up"}}, 25},
        {"a move of less than 0.03 does nothing", {{0.5f, "up"}, {0.52f, "up"}}, 25},
        {"a move of more does", {{0.5f, "up"}, {0.4f, "up"}}, 22},
        {"a drag straight to the top right after opening", {{0.f, "up"}}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BacklogNovel b(kTall);
        b.numberedRows(40);
        b.backlog().scroll("up", false);
        ASSERT_EQ(b.backlog().windowEnd(), 40);
        ASSERT_EQ(b.backlog().windowRows(), 10);
        for (const Move& m : c.moves) b.backlog().scrollToFraction(m.fraction, m.direction);
        EXPECT_EQ(b.backlog().windowEnd(), c.end);
    }
}

TEST(BacklogFractions, TheFractionFollowsTheWindow) {
    BacklogNovel b(kTall);
    b.numberedRows(40);
    EXPECT_EQ(b.backlog().getScrollFraction(), 0.f);  // closed
    b.backlog().scroll("up", false);
    EXPECT_EQ(b.backlog().getScrollFraction(), 1.f);
    for (int i = 0; i < 15; ++i) b.backlog().scroll("up", false);
    EXPECT_FLOAT_EQ(b.backlog().getScrollFraction(), 0.5f);
    for (int i = 0; i < 20; ++i) b.backlog().scroll("up", false);
    EXPECT_EQ(b.backlog().getScrollFraction(), 0.f);
}

TEST(BacklogFractions, AWholeTextThatFitsIsAtTheEnd) {
    BacklogNovel b(kTall);
    b.numberedRows(3);
    b.backlog().scroll("up", false);
    EXPECT_EQ(b.backlog().getScrollFraction(), 1.f);
    b.backlog().scroll("up", false);
    EXPECT_EQ(b.backlog().getScrollFraction(), 1.f);
}

TEST(BacklogFractions, VisibleVoicesAreCountedWithinTheWindow) {
    BacklogNovel b;
    for (int i = 0; i < 5; ++i) {
        if (i != 2) b.backlog().pushVoice(L"v" + std::to_wstring(i) + L".ogg");
        b.novel.line(L"\"" + std::to_wstring(i));
    }
    // Rows 0 to 8: lines at 0, 2, 4, 6, 8 with voices at rows 0, 2, 6, 8.
    b.backlog().scroll("up", false);  // rows 5 to 8
    EXPECT_EQ(b.backlog().getVisibleVoiceEntry(0), (std::pair<int, std::wstring>{1, L"v3.ogg"}));
    EXPECT_EQ(b.backlog().getVisibleVoiceEntry(1), (std::pair<int, std::wstring>{3, L"v4.ogg"}));
    EXPECT_EQ(b.backlog().getVisibleVoiceEntry(2).first, -1);
    for (int i = 0; i < 5; ++i) b.backlog().scroll("up", false);  // rows 0 to 3
    EXPECT_EQ(b.backlog().getVisibleVoiceEntry(0), (std::pair<int, std::wstring>{0, L"v0.ogg"}));
    EXPECT_EQ(b.backlog().getVisibleVoiceEntry(1), (std::pair<int, std::wstring>{2, L"v1.ogg"}));
    EXPECT_EQ(b.backlog().getVisibleVoiceEntry(2).first, -1);
}

// ---- backlogConfig -------------------------------------------------------------------------------

TEST(BacklogConfig, TheAreaBecomesTheBacklogsAndTheScrollBarIsMadeOnce) {
    BacklogNovel b("textbox log 20 20 10 100 160 sans.ttf 30\nuseTextbox log\n"
                   "backlogConfig log bar.png 600 20 160\nbacklogConfig log bar.png 610 30 100\n");
    auto area = b.novel.area(L"log");
    EXPECT_EQ(area->getNType(), ntype::BACKLOG_TEXTBOX);
    EXPECT_EQ(area->getCurrentText()->m_shown, 0);
    EXPECT_EQ(b.novel.state().getBacklogTextboxName(), L"log");
    EXPECT_EQ(b.novel.state().getCurTextboxName(), L"");  // it was the current one
    EXPECT_EQ(b.backlog().getTextarea(), area);
    auto bars = b.novel.registry().getEntitiesWithNType(ntype::SLIDER);
    ASSERT_EQ(bars.size(), 1u);
    auto bar = std::dynamic_pointer_cast<NTrackbar>(bars[0]);
    EXPECT_EQ(bar, b.backlog().getScrollbar());
    EXPECT_EQ(bar->getName(), BACKLOG_SCROLLBAR_BALL);
    EXPECT_EQ(b.novel.registry().getEntityLayerWithName(BACKLOG_SCROLLBAR_BALL), 11);
    EXPECT_FALSE(bar->isHorizontal());
    EXPECT_EQ(bar->getBallRange(), (std::pair<int, int>{30, 130}));
    EXPECT_EQ(bar->ball()->getPosition(), sf::Vector2f(610, 30));
    // Text lines no longer reach a text area until one is named.
    b.novel.line(L"\"lost");
    EXPECT_NE(b.novel.log().find("entity:'' does not exist or not a textbox"), std::string::npos);
}

TEST(BacklogConfig, BadInputSkipsTheScrollBarAndSetsUpTheRest) {
    BacklogNovel b("textbox box 0 300 5 600 100 sans.ttf 30\ntextbox log 20 20 10 100 160 sans.ttf 30\n"
                   "useTextbox box\n");
    b.novel.game.write("Images/broken.png", "not a picture");
    b.novel.line(L"backlogConfig nobody bar.png 600 20 160");
    EXPECT_EQ(b.backlog().getTextarea(), nullptr);
    const struct Case {
        const wchar_t* line;
        const char* logged;
    } cases[] = {
        {L"backlogConfig log missing.png 600 20 160", "the scroll-bar image 'missing.png'"},
        {L"backlogConfig log broken.png 600 20 160", "the scroll-bar image 'broken.png'"},
        {L"backlogConfig log bar.png left 20 160", "'left' is not a number"},
        {L"backlogConfig log bar.png 600 20 tall", "'tall' is not a number"},
    };
    for (const Case& c : cases) b.novel.line(c.line);
    const std::string log = b.novel.log();
    EXPECT_NE(log.find("'nobody' is no text area: the backlog is not set up (script:start.txt, line:"), std::string::npos)
        << log;
    for (const Case& c : cases) EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged;
    EXPECT_EQ(test::countOf(log, "the backlog has no scroll bar (script:start.txt, line:"), 4);
    EXPECT_TRUE(b.novel.registry().getEntitiesWithNType(ntype::SLIDER).empty());
    // The rest is set up: the backlog keeps and shows its rows.
    EXPECT_EQ(b.backlog().getTextarea(), b.novel.area(L"log"));
    b.numberedRows(6);
    b.backlog().scroll("up", false);
    EXPECT_EQ(b.backlog().windowText(), L"2\n3\n4\n5");
}

TEST(BacklogConfig, AnAreaWithoutFontKeepsUnwrappedRowsAndShowsNone) {
    BacklogNovel b("textbox box 0 300 5 600 100 sans.ttf 30\ntextbox log 20 20 10 100 160 missing.ttf 30\n"
                   "backlogConfig log bar.png 600 20 160\nuseTextbox box\n");
    EXPECT_NE(b.novel.log().find("the backlog text area 'log' has no font"), std::string::npos);
    EXPECT_TRUE(b.novel.registry().getEntitiesWithNType(ntype::SLIDER).empty());
    b.novel.line(L"\"abcdefgh");
    EXPECT_EQ(b.rows(), (Rows{L"abcdefgh"}));
    b.backlog().scroll("up", false);
    EXPECT_FALSE(b.shown());
}

// ---- the frame ------------------------------------------------------------------------------------

TEST(BacklogFrame, ARemovedScrollBarComesBackAndARemovedAreaIsLetGo) {
    BacklogNovel b;
    b.numberedRows(10);
    b.backlog().scroll("up", false);
    auto& reg = b.novel.registry();
    // The scroll bar taken out of the registry: the open backlog files it again.
    for (auto& [layer, list] : reg.entityLayers) list.remove_if([](auto& e) { return e->getName() == BACKLOG_SCROLLBAR_BALL; });
    reg.touch();
    b.novel.settle();
    EXPECT_EQ(reg.getEntityLayerWithName(BACKLOG_SCROLLBAR_BALL), 11);
    // The text area gone from the registry (as the editor drops what a line it went back before
    // made; scripts cannot remove it): nothing is drawn, and the scroll bar is not filed again.
    for (auto& [layer, list] : reg.entityLayers)
        list.remove_if([](auto& e) { return e->getName() == BACKLOG_SCROLLBAR_BALL || e->getName() == L"log"; });
    reg.touch();
    b.novel.settle();
    b.novel.settle();
    EXPECT_EQ(reg.getEntityWithName(L"log"), nullptr);
    EXPECT_EQ(reg.getEntityLayerWithName(BACKLOG_SCROLLBAR_BALL), -1);
    EXPECT_EQ(b.backlog().getTextarea(), nullptr);
}

// ---- what the open backlog draws --------------------------------------------------------------

namespace {
// 16 px red blocks, 16 px apart and 26 px a row (box glyphs at size 16), from (20, 20): row k of
// the backlog holds k + 1 blocks, and the window four rows.
const std::wstring kBlock = L"\u2588";
constexpr int kLeft = 20, kTop = 20, kStep = 16, kRow = 26;

struct DrawnBacklog : BacklogNovel {
    DrawnBacklog()
        : BacklogNovel("textbox box 0 400 5 600 60 sans.ttf 16\n"
                       "textbox log 20 20 10 600 104 sans.ttf 16\ntextColour log 255 0 0\ntextShadow log 0\n"
                       "backlogConfig log bar.png 96 96 20\nuseTextbox box\n") {
        std::wstring text = L"\"";
        for (int k = 0; k < 8; ++k) {
            if (k) text += L"\\n";
            for (int i = 0; i <= k; ++i) text += kBlock;
        }
        novel.line(text);
    }
    // The scene as the frame loop draws it in play (a saved game's screenshot leaves the backlog
    // out, so the test draws the pass itself and reads it back before it is shown).
    sf::Image frame() {
        UpdateRenderWindow();
        ActivateRenderWindow();
        Services::pRenderWindow->clear(sf::Color::Black);
        Services::DrawEntities();
        return test::readBackWindow();
    }
    // The blocks drawn in each of the window's four rows.
    std::vector<int> rowLengths(const sf::Image& frame) {
        std::vector<int> out;
        for (int r = 0; r < 4; ++r) {
            int n = 0;
            while (n < 12 && test::countPixels(frame, {kLeft + kStep * n + 4, kTop + kRow * r + 12, 8, 6},
                                               sf::Color::Red, 80) >= 24)
                ++n;
            out.push_back(n);
        }
        return out;
    }
};
}  // namespace

TEST(BacklogPixels, TheOpenBacklogDrawsItsWindowAndTheWheelScrollsIt) {
    DrawnBacklog b;
    EXPECT_EQ(b.rowLengths(b.frame()), (std::vector<int>{0, 0, 0, 0}));  // closed: nothing
    b.novel.line(L"~fadein backlog");
    const sf::Image open = b.frame();
    EXPECT_EQ(b.rowLengths(open), (std::vector<int>{5, 6, 7, 8}));
    // One notch of the real wheel over the window (button 4 is the wheel up). The player takes
    // input with the keyboard focus, which other tests' windows may take meanwhile: told again.
    test::HostWindow x(8, 8);
    const auto window = static_cast<unsigned long>(Services::pRenderWindow->getSystemHandle());
    for (int attempt = 0; attempt < 5 && b.backlog().windowEnd() != 7; ++attempt) {
        x.sendFocusIn(window);
        x.sendPointerButton(window, 4);
        test::stepUntil([&] { return b.backlog().windowEnd() == 7; }, 500ms);
    }
    ASSERT_EQ(b.backlog().windowEnd(), 7);
    EXPECT_EQ(b.rowLengths(b.frame()), (std::vector<int>{4, 5, 6, 7}));
}

TEST(BacklogPixels, DraggingTheScrollBarMovesTheWindow) {
    DrawnBacklog b;
    b.novel.line(L"~fadein backlog");
    b.frame();
    auto bar = b.backlog().getScrollbar();
    ASSERT_TRUE(bar);
    // The ball stands at the end of its track (y 116) while the window shows the last rows; a
    // press on it and a move put it where the pointer is, y 96: the first rows.
    EXPECT_FLOAT_EQ(bar->ball()->getPosition().y, 116);
    // (Another test's window may take the pointer meanwhile: tried again then.)
    for (int attempt = 0; attempt < 5 && b.backlog().windowEnd() != 4; ++attempt) {
        bar->ball()->setPosition(96, 96);
        ASSERT_TRUE(test::placePointer());
        test::send(test::plainEvent(sf::Event::GainedFocus));  // the player takes clicks with the focus
        test::send(test::mouseButton(sf::Mouse::Left, true, 100, 100));
        Services::UpdatePointer(test::mouseMoved(100, 100));
        test::send(test::mouseButton(sf::Mouse::Left, false, 100, 100));
    }
    EXPECT_EQ(b.backlog().windowEnd(), 4);
    EXPECT_EQ(b.rowLengths(b.frame()), (std::vector<int>{1, 2, 3, 4}));
}

// ---- voice replay buttons ---------------------------------------------------------------------------

namespace {
// The window of four rows has two replay buttons (green 8x8), left of the rows with a voice.
struct ReplayBacklog : DrawnBacklog {
    ReplayBacklog() {
        novel.image("replay.png", 8, 8, sf::Color::Green);
        test::writeTone(novel.game, "Voices/first.wav", 0.5);
        novel.line(L"~backlogConfig log bar.png 96 96 20 replay.png");
    }
    int greenPixels(const sf::Image& frame) {
        return test::countPixels(frame, {0, 0, 640, 480}, sf::Color::Green, 60);
    }
    ButtonControl* button(int i) {
        return controlOf<ButtonControl>(novel.registry().getEntityWithName(L"backlog_btn" + std::to_wstring(i)));
    }
};
}  // namespace

TEST(BacklogReplay, TwoButtonsShowOnlyOnOpenRowsWithAVoice) {
    ReplayBacklog b;
    auto& reg = b.novel.registry();
    for (int i = 0; i < 2; ++i) {
        auto e = reg.getEntityWithName(L"backlog_btn" + std::to_wstring(i));
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(e->buttonDefaultType(), 9);
        EXPECT_EQ(reg.getEntityLayerWithName(e->getName()), 11);
    }
    EXPECT_FALSE(reg.getEntityWithName(L"backlog_btn2"));
    // Rows 0 to 7 hold no voice yet: nothing shows, closed or open.
    EXPECT_EQ(b.greenPixels(b.frame()), 0);
    b.novel.line(L"~fadein backlog");
    EXPECT_EQ(b.greenPixels(b.frame()), 0);
    b.novel.line(L"~fadeout backlog");
    // A voice for the next line: its row (9) comes into the window at the end.
    b.backlog().pushVoice(L"first.wav");
    b.novel.line(L"\"" + kBlock);
    EXPECT_EQ(b.greenPixels(b.frame()), 0) << "closed";
    b.novel.line(L"~fadein backlog");  // rows 6 to 9
    const sf::Image open = b.frame();
    EXPECT_EQ(b.greenPixels(open), 64);
    // It stands left of its row (the window's fourth), its bottom on the row's bottom (its centre
    // 1.5 widths left of the text).
    EXPECT_EQ(test::countPixels(open, {kLeft - 16, kTop + 4 * kRow - 8, 8, 8}, sf::Color::Green, 60), 64);
    for (int i = 0; i < 4; ++i) b.novel.line(L"~fadein backlog");  // rows 2 to 5: no voice
    EXPECT_EQ(b.greenPixels(b.frame()), 0);
}

TEST(BacklogReplay, AClickReplaysTheRowsVoiceOnlyWhileOpen) {
    ReplayBacklog b;
    b.backlog().pushVoice(L"first.wav");
    b.novel.line(L"\"" + kBlock);
    ASSERT_TRUE(b.button(0));
    b.button(0)->leftClick();  // closed: nothing
    test::runDeferred();
    EXPECT_FALSE(b.novel.registry().getEntityWithName(L"_sysVoice_backlogReplay"));
    b.novel.line(L"~fadein backlog");
    b.button(1)->leftClick();  // the window's second voice: there is none
    test::runDeferred();
    EXPECT_FALSE(b.novel.registry().getEntityWithName(L"_sysVoice_backlogReplay"));
    b.button(0)->leftClick();
    test::runDeferred();
    auto voice = std::dynamic_pointer_cast<NVoice>(b.novel.registry().getEntityWithName(L"_sysVoice_backlogReplay"));
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->getPlayFileName(), L"first.wav");
    EXPECT_EQ(b.backlog().voices().size(), 1u) << "a replay is not recorded again";
}
