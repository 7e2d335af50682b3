// Text conversion, tokens, the number test, colours and files.
#include <gtest/gtest.h>

#include "NHelper.h"
#include "TestSupport.h"

using namespace orv;
using namespace orv::NHelper;

// Holds the expected results of the text helpers: UTF-8, UTF-16 and wide conversion, token
// splitting, number reading, colours, replacement and file access. Most cases are rows of input
// and expected output run through one loop, with the input streamed into the failure message. The
// helpers report bad input through their result, as U+FFFD, an empty optional, a zero colour or
// false. The tests that touch files or the log first create a test::GameFolder and work with paths
// relative to it.
TEST(TextConversion, InvalidUtf8BecomesReplacementCharacter) {
    // A malformed sequence gives one U+FFFD as a whole: the three bytes ED A0 80 become one
    // character, not three, and an intact character after it is kept. The literal "a\xFF" "b" is
    // split because b is a hex digit and would otherwise be read as part of the escape.
    struct Row {
        std::string in;
        std::wstring out;
    } rows[] = {
        {"plain", L"plain"},
        {"caf\xC3\xA9", L"café"},
        {"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", L"テスト"},
        {"\xF0\x9F\x8E\xAE", std::wstring(1, static_cast<wchar_t>(0x1F3AE))},
        {"a\xFF" "b", L"a\uFFFDb"},                // stray byte
        {"a\xC3", L"a\uFFFD"},                     // truncated at the end
        {"\xE3\x83" "x", L"\uFFFDx"},              // interrupted sequence
        {"\xC0\xAF", L"\uFFFD"},                   // overlong
        {"\xED\xA0\x80", L"\uFFFD"},               // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD"},           // beyond U+10FFFF
        {"", L""},
    };
    for (const auto& r : rows) EXPECT_EQ(s2ws(r.in), r.out) << r.in;
}

TEST(TextConversion, RoundTripsAndUtf16) {
    std::wstring text = L"Orvane テスト \U0001F3AE end";
    EXPECT_EQ(s2ws(ws2s(text)), text);
    std::u16string u16 = ws2u16(text);
    // Holds only where wchar_t is 32 bits wide, as on Linux: the emoji is then one unit in text
    // and two in u16.
    EXPECT_EQ(u16.size(), text.size() + 1);  // the emoji takes a surrogate pair
    EXPECT_EQ(u16ToWs(u16.c_str()), text);
    EXPECT_EQ(u16ToWs(static_cast<const char16_t*>(nullptr)), L"");
    // The closing 0 is needed, since u16ToWs gets only a pointer. The unpaired D800 is replaced
    // alone, without swallowing the b behind it.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(u16ToWs(lone), L"a\uFFFDb");
    EXPECT_EQ(ws2s(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(Tokens, TokenizeJoinTrimQuotes) {
    EXPECT_EQ(tokenize(L" \ta \n b\r\n"), (TokenList{L"a", L"b"}));
    EXPECT_TRUE(tokenize(L"").empty());
    EXPECT_TRUE(tokenize(L"  \t ").empty());
    // The ideographic space is text, not a separator.
    EXPECT_EQ(tokenize(L"こんにちは\u3000世界 x"), (TokenList{L"こんにちは\u3000世界", L"x"}));
    // Quotes do not group words: 'a b' comes out as two tokens, each keeping its own quote.
    EXPECT_EQ(tokenize(L"bg 'a b' c"), (TokenList{L"bg", L"'a", L"b'", L"c"}));

    // An empty first token brings no separator with it, so the result has no leading space.
    EXPECT_EQ(joinTokens({L"", L"a"}), L"a");
    EXPECT_EQ(joinTokens({L"a", L"b", L"c"}), L"a b c");
    EXPECT_EQ(joinTokens({}), L"");

    EXPECT_EQ(trimSpaces(L"  a b  "), L"a b");
    // Only the space character is trimmed. A tab at the front stays, and any spaces behind it
    // would be kept too.
    EXPECT_EQ(trimSpaces(L"\ta "), L"\ta");
    EXPECT_EQ(trimSpaces(L"    "), L"");

    EXPECT_EQ(stripSingleQuotes(L"'hello'"), L"hello");
    // One lone quote is both the first and the last character and must be taken off only once.
    EXPECT_EQ(stripSingleQuotes(L"'"), L"");
    EXPECT_EQ(stripSingleQuotes(L""), L"");
    EXPECT_EQ(stripSingleQuotes(L"it's"), L"it's");
    EXPECT_EQ(stripSingleQuotes(L"'a"), L"a");
}

TEST(Tokens, NumberTestTable) {
    struct Row {
        const wchar_t* token;
        bool number;
    } rows[] = {
        {L"12", true},   {L"+3", true},  {L"-4.", true},  {L"5.25", true}, {L"0", true},
        {L".5", false},  {L"1e3", false}, {L"0x10", false}, {L"", false},   {L"-", false},
        {L"1.2.3", false}, {L" 1", false}, {L"1 ", false}, {L"١", false}, {L"99999999999", true},
    };
    // A token needs an ASCII digit first, after an optional sign; a point may follow without
    // decimals. Size is not checked: 99999999999 passes here although toInt cannot hold it.
    for (const auto& r : rows) EXPECT_EQ(isNumberQuiet(r.token), r.number) << std::string(ws2s(r.token));
    // With no tokens there is nothing to fail, so the list passes, while a single empty token does
    // not.
    EXPECT_TRUE(isNumber(TokenList{}));
}

TEST(Tokens, NumberWarningOncePerScriptLine) {
    test::GameFolder game;
    test::FakeContext ctx;
    test::ScopedContext scope(ctx);
    ctx.line = -1;  // no script read yet: still warned, once
    EXPECT_FALSE(isNumber(TokenList{L"z"}));
    EXPECT_FALSE(isNumber(TokenList{L"z"}));
    ctx.line = 7;
    EXPECT_FALSE(isNumber(TokenList{L"1", L"x"}));
    EXPECT_FALSE(isNumber(TokenList{L"1", L"x"}));
    ctx.line = 8;
    EXPECT_FALSE(isNumber(TokenList{L"y"}));
    EXPECT_FALSE(isNumber(TokenList{L""}));  // an empty token fails without a warning
    const std::string log = test::debugLog(game);
    EXPECT_EQ(test::countOf(log, "WARNING. TOKEN NOT A NUMBER '"), 3) << log;
    // The token at fault is named (outside a script line there is no place to name).
    EXPECT_NE(log.find("WARNING. TOKEN NOT A NUMBER 'x' \n"), std::string::npos) << log;
}

TEST(Numbers, ConversionsNeverThrow) {
    EXPECT_EQ(toInt(L"42"), 42);
    // Reading skips leading spaces and stops at the first character that does not fit, so -7xyz
    // gives -7 and 12.7 gives 12.
    EXPECT_EQ(toInt(L"  -7xyz"), -7);
    EXPECT_EQ(toInt(L"+5"), 5);
    EXPECT_EQ(toInt(L"12.7"), 12);
    // Out of range gives no value instead of the nearest limit; the same digits fit toInt64 below.
    EXPECT_EQ(toInt(L"99999999999"), std::nullopt);
    EXPECT_EQ(toInt(L"-2147483648"), INT_MIN);
    EXPECT_EQ(toInt(L""), std::nullopt);
    EXPECT_EQ(toInt(L"abc"), std::nullopt);
    EXPECT_EQ(toInt(L"-"), std::nullopt);
    EXPECT_EQ(toInt64(L"99999999999"), 99999999999LL);
    EXPECT_EQ(toDouble(L"1e400"), std::nullopt);
    EXPECT_EQ(toDouble(L"2.5"), 2.5);
    EXPECT_EQ(toDouble(L"-.5"), -0.5);
    EXPECT_EQ(toDouble(L"3e2"), 300.0);
    // 1e39 fits a double but is above the largest float, about 3.4e38.
    EXPECT_EQ(toFloat(L"1e39"), std::nullopt);
    EXPECT_EQ(toIntOr(L"x", -1), -1);
    EXPECT_FLOAT_EQ(toFloatOr(L"0.25", 0), 0.25f);
}

TEST(Colours, ParseColourTable) {
    struct Row {
        TokenList tokens;
        RGB rgb;
    } rows[] = {
        {{L"#FF8000"}, {255, 128, 0}},
        {{L"#ff8000"}, {255, 128, 0}},
        {{L"#12"}, {0, 0, 0}},
        {{L"10", L"20"}, {0, 0, 0}},
        {{L"10", L"20", L"300"}, {10, 20, 300}},
        {{L"12.7", L"0", L"1"}, {12, 0, 1}},
        {{L"10", L"x", L"1"}, {0, 0, 0}},
        {{L"#GG0000"}, {0, 0, 0}},
        {{L"#12GG00"}, {0, 0, 0x12}},  // hex reading stops at the first non-hex character
        {{L"99999999999", L"1", L"1"}, {0, 0, 0}},
        {{}, {0, 0, 0}},
    };
    // Components are not held to 255: 300 comes back as 300. One bad component makes the whole
    // colour 0, 0, 0, not just its own channel.
    for (const auto& r : rows) EXPECT_EQ(parseColour(r.tokens), r.rgb) << ws2s(joinTokens(r.tokens));
}

TEST(Text, ReplaceAllAndLocalTime) {
    const struct {
        std::wstring text, search, replacement, result;
    } rows[] = {
        {L"aaa", L"a", L"aa", L"aaaaaa"},  // replacements are never searched again
        {L"abc", L"", L"x", L"abc"},
        {L"% a %", L"% ", L"%% ", L"%% a %"},
        {L"%%x%%%%", L"%%", L"%", L"%x%%"},
        {L"no hit", L"xyz", L"", L"no hit"},
    };
    // An empty search text changes nothing. In the fourth row each pair of percent signs is used
    // once, so four become two and not one.
    for (const auto& r : rows) {
        std::wstring text = r.text;
        replaceAll(text, r.search, r.replacement);
        EXPECT_EQ(text, r.result) << ws2s(r.text);
    }

    std::wstring year = formatLocalTime(L"%Y");
    ASSERT_EQ(year.size(), 4u);
    EXPECT_TRUE(isNumberQuiet(year));
    EXPECT_EQ(formatLocalTime(std::wstring(100, L'x')), L"");  // does not fit in 80 characters
}

TEST(Files, CaseExactTestAndUtf8Reading) {
    test::GameFolder game;
    game.write("Images/bg.png", "png");
    EXPECT_TRUE(fileExists(std::wstring(L"Images/bg.png")));
    EXPECT_FALSE(fileExists(std::wstring(L"Images/BG.png")));
    EXPECT_FALSE(fileExists(std::string("images/bg.png")));
    EXPECT_FALSE(fileExists(std::string("Images")));  // a folder is not a file
    EXPECT_FALSE(fileExists(std::string("")));
    // One file under two names that differ only in case: each name exists as written.
    std::filesystem::create_hard_link(game.path() / "Images/bg.png", game.path() / "Images/BG.PNG");
    EXPECT_TRUE(fileExists(std::wstring(L"Images/bg.png")));
    EXPECT_TRUE(fileExists(std::wstring(L"Images/BG.PNG")));
    // BG.png matches neither of the two names on disk. The link itself needs a file system that
    // tells case apart.
    EXPECT_FALSE(fileExists(std::wstring(L"Images/BG.png")));

    game.write("Scripts/a.txt", "\xEF\xBB\xBFline1\r\nline2 \xFF\n");
    std::wstring text;
    ASSERT_TRUE(readUtf8TextFile(L"Scripts/a.txt", text));
    // The byte order mark and the carriage returns reach the caller unchanged, so code that splits
    // the text into lines has to deal with both.
    EXPECT_EQ(text, L"\uFEFFline1\r\nline2 \uFFFD\n");
    EXPECT_FALSE(readUtf8TextFile(L"Scripts/missing.txt", text));
    EXPECT_NE(getModulePath().find(L"/"), std::wstring::npos);
}
