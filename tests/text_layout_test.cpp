// Text layout: letters placed from script lines, wrapped at the area's width or height,
// aligned, vertical columns with their turned and shifted characters, ruby text. Glyphs are
// fixed boxes here (30 px wide at size 30, blanks 15, line spacing size + 10), so every
// position is exact; the real fonts are checked in text_draw_test.
#include <gtest/gtest.h>

#include "TextNovel.h"

using namespace orv;
using test::TextNovel;

namespace {

struct Layout {
    const char* what;
    std::vector<std::wstring> script;  // after "textbox box 100 50 5 W H sans.ttf 30 | useTextbox box"
    int width, height;
    std::string positions;  // on screen, line by line
    std::wstring text;      // the state's string
};

void runLayouts(const std::vector<Layout>& cases) {
    for (const Layout& c : cases) {
        test::BoxedTextNovel novel;
        ASSERT_TRUE(novel.play("textbox box 100 50 5 " + std::to_string(c.width) + " " + std::to_string(c.height) +
                               " sans.ttf 30\nuseTextbox box\n"));
        for (const auto& l : c.script) novel.line(l);
        EXPECT_EQ(novel.positions(L"box"), c.positions) << c.what;
        EXPECT_EQ(novel.text(L"box")->getString(), c.text) << c.what;
    }
}

}  // namespace

TEST(HorizontalLayout, WrapsBreaksTabsAndContinuations) {
    runLayouts({
        // The letter that crosses the edge still stands on its line: 90 is not over 100.
        {"wrap at the width", {L"\"ABCDEFG"}, 100, 0, "100,60 130,60 160,60 190,60|100,100 130,100 160,100",
         L"ABCD\nEFG"},
        {"no width: one line", {L"\"ABCDEF"}, 0, 0, "100,60 130,60 160,60 190,60 220,60 250,60", L"ABCDEF"},
        {"a tab is four blanks", {L"\"a\tb"}, 0, 0, "100,60 130,60 190,60", L"a\tb"},
        {"a line break is the last letter of its line", {L"\"a\\nb"}, 0, 0, "100,60 130,60|100,100", L"a\nb"},
        {"a continued line goes on after the last letter", {L"\"ab", L"-\"cd"}, 0, 0,
         "100,60 130,60 160,60 190,60", L"abcd"},
        {"a continuation after a line break starts the next line", {L"\"x\\n", L"-\"y"}, 0, 0,
         "100,60 130,60|100,100", L"x\ny"},
        {"a continuation wraps as the line would", {L"\"ABC", L"-\"DEF"}, 100, 0,
         "100,60 130,60 160,60 190,60|100,100 130,100", L"ABCD\nEF"},
        {"leading full stops are empty lines above", {L"\"..ab"}, 0, 0, "100,60|100,100|100,140 130,140",
         L"\n\nab"},
        {"a continued line on an empty area is a new line", {L"textClear box", L"-\"ab"}, 0, 0,
         "100,60 130,60", L"ab"},
    });
}

TEST(HorizontalLayout, TheHeightLimitDropsTheRest) {
    runLayouts({
        // Lines are kept while (lines - 1) x 40 <= the height.
        {"three lines fit in 80", {L"\"ABCDEFGHIJKLMN"}, 100, 80,
         "100,60 130,60 160,60 190,60|100,100 130,100 160,100 190,100|100,140 130,140 160,140 190,140",
         L"ABCD\nEFGH\nIJKL"},
        {"two lines fit in 60", {L"\"ABCDEFGHIJKLMN"}, 100, 60,
         "100,60 130,60 160,60 190,60|100,100 130,100 160,100 190,100", L"ABCD\nEFGH"},
        // A full page keeps what it shows when more text arrives.
        {"a continuation that does not fit", {L"\"ABCDEFGH", L"-\"IJ"}, 100, 30,
         "100,60 130,60 160,60 190,60", L"ABCD"},
    });
    // The backlog's text area has no height limit.
    test::BoxedTextNovel novel;
    ASSERT_TRUE(novel.play("textbox box 100 50 5 100 30 sans.ttf 30\n"));
    novel.area(L"box")->setNType(ntype::BACKLOG_TEXTBOX);
    novel.area(L"box")->pushNewText(L"ABCDEFGHI", 0, true);
    EXPECT_EQ(novel.positions(L"box"), "100,60 130,60 160,60 190,60|100,100 130,100 160,100 190,100|100,140");
    EXPECT_EQ(novel.text(L"box")->getString(), L"ABCD\nEFGH\nI");
}

TEST(HorizontalLayout, AlignmentMovesEachLineAndItsRuby) {
    struct Case {
        const wchar_t* word;
        std::string positions;
        sf::Vector2f ruby;  // where the ruby's first letter stands on screen
    };
    // "AB" and "C[DE]<xy>" in an area 200 wide at x 100: the ruby (half size, two letters 15 wide)
    // is centred over DE, 15 px above it.
    const Case cases[] = {
        {L"left", "100,60 130,60 160,60|100,100 130,100 160,100", {145, 85}},
        {L"right", "240,60 270,60 300,60|210,100 240,100 270,100", {255, 85}},
        {L"middle", "170,60 200,60 230,60|155,100 185,100 215,100", {200, 85}},
    };
    for (const Case& c : cases) {
        test::BoxedTextNovel novel;
        ASSERT_TRUE(novel.play("textbox box 100 50 5 200 0 sans.ttf 30\nuseTextbox box\n"));
        novel.line(std::wstring(L"textAlignment box ") + c.word);
        novel.line(L"\"AB\\nC[DE]<xy>");
        EXPECT_EQ(novel.positions(L"box"), c.positions) << c.word;
        sTextbox* s = novel.text(L"box");
        ASSERT_EQ(s->rubyEntries().size(), 1u) << c.word;
        const RubyEntry& e = s->rubyEntries()[0];
        EXPECT_EQ(e.key, 5) << c.word;
        const auto letters = s->rubyLetters(e);
        ASSERT_EQ(letters.size(), 2u) << c.word;
        EXPECT_EQ(letters[0].size, 15u);
        EXPECT_EQ(s->getTransform().transformPoint(letters[0].position + s->lineShift(1)), c.ruby) << c.word;
        EXPECT_EQ(s->getLetterText(false), L"AB\n\nCDE") << c.word;
    }
}

TEST(RubyMarkup, PairsAndWhatIsNotMarkup) {
    struct Case {
        std::wstring in;
        int prevLen;
        std::wstring out;
        std::vector<std::tuple<int, int, std::wstring, std::wstring>> pairs;
    };
    const Case cases[] = {
        {L"[ab]<xyz>cd", 5, L"abcd", {{5, 6, L"ab", L"xyz"}}},
        {L"[a]<x>[b]<y>", 0, L"ab", {{0, 0, L"a", L"x"}, {1, 1, L"b", L"y"}}},
        {L"[ab]<>", 0, L"[ab]<>", {}},              // a ruby needs a character
        {L"[]<x>", 0, L"[]<x>", {}},                // so does a base
        {L"[ab]<x", 0, L"[ab]<x", {}},              // unclosed: kept as text
        {L"[ab]<x> [c", 0, L"ab [c", {{0, 1, L"ab", L"x"}}},
        {L"東[京]<きょう>", 2, L"東京", {{3, 3, L"京", L"きょう"}}},
    };
    for (const Case& c : cases) {
        std::wstring text = c.in;
        const auto pairs = parseRubyMarkup(text, c.prevLen);
        EXPECT_EQ(text, c.out) << NHelper::ws2s(c.in);
        ASSERT_EQ(pairs.size(), c.pairs.size()) << NHelper::ws2s(c.in);
        for (size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_EQ(pairs[i].first, std::get<0>(c.pairs[i]));
            EXPECT_EQ(pairs[i].last, std::get<1>(c.pairs[i]));
            EXPECT_EQ(pairs[i].base, std::get<2>(c.pairs[i]));
            EXPECT_EQ(pairs[i].ruby, std::get<3>(c.pairs[i]));
        }
    }
}

TEST(RubyMarkup, ABaseBeyondTheHeightIsDroppedWithOneWarningAndAWrappedBaseStandsLeft) {
    test::BoxedTextNovel novel;
    ASSERT_TRUE(novel.play("textbox box 100 50 5 60 30 sans.ttf 30\nuseTextbox box\n"));
    novel.line(L"\"AB[CD]<r>EF[GH]<s>[IJ]<t>");
    sTextbox* s = novel.text(L"box");
    EXPECT_EQ(s->getString(), L"ABC");
    EXPECT_EQ(s->rubyEntries().size(), 0u);
    EXPECT_EQ(test::countOf(novel.log(), "WARNING. [formatRubyText] textbox:box: 3 ruby text(s) dropped"), 1);

    // A base that wraps onto the next line: the ruby stands at the left of the text, above the
    // line of the base's last letter.
    novel.line(L"~textbox box 100 50 5 60 0 sans.ttf 30");
    novel.line(L"\"AB[CD]<r>");
    s = novel.text(L"box");
    EXPECT_EQ(s->getString(), L"ABC\nD");
    ASSERT_EQ(s->rubyEntries().size(), 1u);
    const Letter r = s->rubyLetters(s->rubyEntries()[0])[0];
    EXPECT_EQ(r.position, sf::Vector2f(0, 50 - 30 + 7));  // D's y - size + (15 >> 1)
}

TEST(VerticalLayout, ColumnsRunRightToLeftWithTurnedAndShiftedCharacters) {
    test::BoxedTextNovel novel;
    ASSERT_TRUE(novel.play("textbox v 400 0 1 200 0 gothic.ttf 30\nuseTextbox v\ntextDir v tate\n"));
    // Size 30: half 15, line spacing 40, every character 16.5 down (the ideographic space x 1.1).
    // The first column stands at 200 - 40 + 30 = 190 in the area. The column is moved up so that
    // its first letter (the turned bracket, moved by (20, 22.5)) starts at the top.
    novel.line(L"\"「あ」、。．!");
    sTextbox* s = novel.text(L"v");
    ASSERT_EQ(s->lineCount(), 1u);
    const auto col = s->getLetterLines()[0];
    struct Want {
        wchar_t ch;
        sf::Vector2f at;
        float rotation;
        sf::Vector2f origin;
    };
    const Want want[] = {
        {L'「', {610, 0}, 90, {15, 15}},  {L'あ', {590, -6}, 0, {0, 0}},   {L'」', {610, 33}, 90, {15, 15}},
        {L'、', {605, 12}, 0, {0, 0}},    {L'。', {605, 28.5f}, 0, {0, 0}}, {L'．', {590, 60}, 0, {0, 0}},
        {L'!', {590, 76.5f}, 0, {0, 0}},
    };
    ASSERT_EQ(col.size(), std::size(want));
    for (size_t i = 0; i < col.size(); ++i) {
        EXPECT_EQ(col[i].ch, want[i].ch) << i;
        EXPECT_FLOAT_EQ(s->getTransform().transformPoint(col[i].position).x, want[i].at.x) << i;
        EXPECT_FLOAT_EQ(s->getTransform().transformPoint(col[i].position).y, want[i].at.y) << i;
        EXPECT_EQ(col[i].rotation, want[i].rotation) << i;
        EXPECT_EQ(col[i].origin, want[i].origin) << i;
    }

    // A continued line goes on below the last letter (by that letter's glyph advance), from
    // where its pen stood, not where the character's shift put it: after a turned bracket it
    // stays in the column.
    novel.line(L"-\"い");
    s = novel.text(L"v");
    ASSERT_EQ(s->getLetterLines()[0].size(), 8u);
    EXPECT_EQ(s->getTransform().transformPoint(s->getLetterLines()[0][7].position), sf::Vector2f(590, 76.5f + 30));
    novel.line(L"\"あ「");
    novel.line(L"-\"い");
    s = novel.text(L"v");
    EXPECT_EQ(novel.positions(L"v"), "590,0 610,39 590,47");
}

TEST(VerticalLayout, HeightLimitNewLinesAndRuby) {
    test::BoxedTextNovel novel;
    ASSERT_TRUE(novel.play("textbox v 400 0 1 200 40 gothic.ttf 30\nuseTextbox v\ntextDir v tate\n"));
    // Over 40 px the next character begins a column one line spacing to the left, at the top.
    novel.line(L"\"あいうえ");
    EXPECT_EQ(novel.positions(L"v"), "590,0 590,17 590,33|550,0");
    EXPECT_EQ(novel.text(L"v")->getString(), L"あいう\nえ");
    // A new line replaces the page, string and all.
    novel.line(L"\"か\\nき");
    EXPECT_EQ(novel.positions(L"v"), "590,0 590,17|550,0");
    EXPECT_EQ(novel.text(L"v")->getString(), L"か\nき");

    // Ruby stands right of its base column, centred along it, one letter below the other.
    novel.line(L"\"[漢字]<かんじ>");
    sTextbox* s = novel.text(L"v");
    ASSERT_EQ(s->rubyEntries().size(), 1u);
    const auto ruby = s->rubyLetters(s->rubyEntries()[0]);
    ASSERT_EQ(ruby.size(), 3u);
    // Base from y 0 to 16.5 + 30: centre 23.25; three letters of 15 from 23.25 - 22.5.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(ruby[i].position.x, 190 + 30) << i;
        EXPECT_FLOAT_EQ(ruby[i].position.y, 0.75f + 15.f * static_cast<float>(i)) << i;
    }
}

TEST(VerticalLayout, AMarkerColumnShowsItsValueAndIsLaidOutAgainOnlyWhenItChanges) {
    test::BoxedTextNovel novel;
    novel.boxes.perChar[L'\u3000'] = 40;  // a column letter every 44 px: blocks do not overlap
    ASSERT_TRUE(novel.play("textbox v 300 20 5 200 0 sans.ttf 30\nuseTextbox v\ntextDir v tate\ntextSpeed v 0\n"
                           "textShadow v 0\n"));
    VariableMap vars = novel.state().m_variables.get();
    vars[L"b"] = L"\u2588\u2588";
    novel.state().m_variables.set(vars, false);
    // A marker left in the text (as a value that holds one leaves it: the reader does not read
    // values again): at draw time the column shows the value of b in place of the marker.
    novel.line(L"\"\u2588{{b}}\u2588");
    ASSERT_EQ(novel.text(L"v")->getString(), L"\u2588{{b}}\u2588");
    const int layouts = test::countOf(novel.log(), "([formatVerticalLetterWrap:v])");
    // The column stands at 300 + 200 - 40 + 30.
    auto blocks = [&] {
        const sf::Image frame = novel.drawFrame();
        int n = 0;
        for (int k = 0; k < 8; ++k)
            n += test::countPixels(frame, {495, 20 + 44 * k + 14, 10, 10}, sf::Color::White, 40) == 100;
        return n;
    };
    EXPECT_EQ(blocks(), 4);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(blocks(), 4);
    vars[L"b"] = L"\u2588";
    novel.state().m_variables.set(vars, false);
    EXPECT_EQ(blocks(), 3);
    EXPECT_EQ(blocks(), 3);
    // The page itself is as it was laid out; it was laid out again once per value.
    EXPECT_EQ(novel.text(L"v")->letterCount(), 7u);
    EXPECT_EQ(test::countOf(novel.log(), "([formatVerticalLetterWrap:v])") - layouts, 2);
}
