// The wide message formatter renders the engine's message texts exactly as written.
#include <climits>

#include <gtest/gtest.h>

#include "NHelper.h"

using orv::NHelper::format;

// Both strings are complete before a test compares anything: each format call runs while its row
// is being built, so a call that throws ends the test before the first comparison. The name is
// only printed with a failed row.
struct FormatRow {
    const char* name;
    std::wstring got;
    std::wstring want;
};

// The string argument comes in three forms, a temporary wstring, a wide literal and the named
// wstring script, and %s has to take them all. Without arguments the text is still parsed, since
// %% shrinks to one percent sign.
TEST(Format, EngineMessageTexts) {
    const std::wstring script = L"start.txt";
    const FormatRow rows[] = {
        {"int pair", format(L"(Services::InitNovelState) sysBgmVolume:%i sysTextSpeed:%i \n", 80, 50),
         L"(Services::InitNovelState) sysBgmVolume:80 sysTextSpeed:50 \n"},
        {"wide string", format(L"file:%s exists. fine. \n", std::wstring(L"Config/settings.xml")),
         L"file:Config/settings.xml exists. fine. \n"},
        {"wide C string", format(L"ERROR. icon does not exist:%s \n", L"Images/icon.png"),
         L"ERROR. icon does not exist:Images/icon.png \n"},
        {"float as ms", format(L"CalcTimePassed: %f ms (%s)\n", 12.0, L"load"), L"CalcTimePassed: 12.000000 ms (load)\n"},
        {"four %d", format(L"entityLayers[]:%d, entityLines[]:%d, tex-pool:%d, font-pool:%d\n", 3, 0, 12, 2),
         L"entityLayers[]:3, entityLines[]:0, tex-pool:12, font-pool:2\n"},
        {"unsigned", format(L"OpenGL depth_bits:%u, stencil_bits:%u, antialiasing_level:%u \n", 24u, 8u, 0u),
         L"OpenGL depth_bits:24, stencil_bits:8, antialiasing_level:0 \n"},
        {"version", format(L"\nOpenGL VERSION: %i.%i\n", 4, 5), L"\nOpenGL VERSION: 4.5\n"},
        {"string then int", format(L"removed:'%s' (ntype:%i) \n", script, 16), L"removed:'start.txt' (ntype:16) \n"},
        {"japanese text", format(L"%s", std::wstring(L"テストプレイを終了しますか?")), L"テストプレイを終了しますか?"},
        {"no arguments keeps %%", format(L"100%% done"), L"100% done"},
        {"no directives", format(L"\nWARNING!!!! NPARSER NULLPTR!!! \n\n"), L"\nWARNING!!!! NPARSER NULLPTR!!! \n\n"},
    };
    // EXPECT lets the remaining rows run after a mismatch, so one run shows every differing text.
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
}

// The argument's own type decides how it is read, and the directive only how it is shown: 2 under
// %f gives 2.000000, 2.9 under %i is cut to 2, and 17 under %s becomes text. A star takes an
// argument of its own, so 4 and 7 under %*i give three blanks and a 7. A directive with no
// argument left stays in the text, surplus arguments are dropped, and %n yields nothing. The two
// bytes C3 A9 under %hs are decoded as UTF-8 into one wide character.
TEST(Format, FlagsWidthPrecisionAndConversions) {
    const FormatRow rows[] = {
        {"zero pad", format(L"%05i", 42), L"00042"},
        {"left", format(L"[%-6s]", L"ab"), L"[ab    ]"},
        {"right", format(L"[%6s]", L"ab"), L"[    ab]"},
        {"precision string", format(L"%.3s", L"abcdef"), L"abc"},
        {"float precision", format(L"%.2f", 3.14159), L"3.14"},
        {"width star", format(L"[%*i]", 4, 7), L"[   7]"},
        {"hex", format(L"%x %X %#x", 255, 255, 16), L"ff FF 0x10"},
        {"plus", format(L"%+d", 5), L"+5"},
        {"char", format(L"%c%c", L'O', L'k'), L"Ok"},
        {"narrow %S", format(L"%S", "narrow"), L"narrow"},
        {"narrow %hs utf8", format(L"%hs", "caf\xC3\xA9"), L"café"},
        {"wide %ls", format(L"%ls", L"wide"), L"wide"},
        {"64-bit", format(L"%lld %I64d", LLONG_MAX, -5LL), L"9223372036854775807 -5"},
        {"size_t", format(L"%zu", static_cast<size_t>(123456789012ULL)), L"123456789012"},
        {"u of -1", format(L"%u", -1), L"4294967295"},
        {"bool", format(L"%i %i", true, false), L"1 0"},
        {"exp", format(L"%e", 1234.5), L"1.234500e+03"},
        {"g", format(L"%g", 0.5), L"0.5"},
        {"int given to %f", format(L"%f", 2), L"2.000000"},
        {"double given to %i", format(L"%i", 2.9), L"2"},
        {"int given to %s", format(L"%s", 17), L"17"},
        {"null wide", format(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
        {"missing argument kept as written", format(L"a%sb%ic", L"x"), L"axb%ic"},
        {"extra arguments", format(L"only", 1, 2, L"x"), L"only"},
        {"%n is never honoured", format(L"a%nb", 5), L"ab"},
        {"lone percent at end", format(L"50%"), L"50%"},
        {"percent blank", format(L"% and"), L"% and"},
        {"unknown directive kept", format(L"%y %q"), L"%y %q"},
        {"long string", format(L"%s", std::wstring(5000, L'x')), std::wstring(5000, L'x')},
        {"huge float", format(L"%f", 1e300).size() > 300 ? std::wstring(L"ok") : std::wstring(L"short"), L"ok"},
    };
    // The name matters most for the huge float row, whose strings say only ok or short.
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
}
