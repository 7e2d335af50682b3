// Text conversion, tokens, numbers, colours, time and files.
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "EngineContext.h"
#include "NHelper.h"
#include "Platform.h"

namespace orv {

// loadSettingsXml puts this straight in front of its folder and file names without adding a
// separator, so a value that is not empty has to end with one.
std::wstring gameFolder;

namespace NHelper {

// ---- UTF-8 / UTF-16 / UTF-32 ------------------------------------------------------------------

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Excludes the surrogate range D800 to DFFF, whose values are halves of UTF-16 pairs and not
// characters, and everything above 10FFFF. All the converters below use this test, so they agree
// on what becomes the replacement character.
bool validScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Picks the length by value and spreads the bits from the top, six to each continuation byte.
// U+20AC takes the three-byte branch: E0|2, 80|02, 80|2C, giving E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (!validScalar(c)) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}
}  // namespace

std::string ws2s(std::wstring_view text) {
    std::string out;
    ws2sInto(text, out);
    return out;
}

// Clears out first but keeps its capacity, so a caller that converts often can reuse one buffer.
// The reserve is only a lower bound, since a character takes one to four bytes.
void ws2sInto(std::wstring_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (wchar_t w : text) appendUtf8(out, static_cast<char32_t>(w));
}

std::wstring s2ws(std::string_view s) {
    std::wstring out;
    s2wsInto(s, out);
    return out;
}

// Decodes without ever failing: malformed input becomes U+FFFD and reading goes on. Each round
// consumes at least one byte and emits one character, so the loop ends and the reserve is an upper
// bound.
void s2wsInto(std::string_view s, std::wstring& out) {
    out.clear();
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        int len;
        char32_t c;
        // The smallest value that needs this length. A smaller result means the sequence was
        // overlong, such as C0 80 for zero.
        char32_t min;
        if ((b & 0xE0) == 0xC0) {
            len = 2;
            c = b & 0x1F;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            c = b & 0x0F;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            c = b & 0x07;
            min = 0x10000;
        } else {
            // A continuation byte with no lead, or a byte from F8 up, cannot start a sequence.
            // Only this byte is skipped, so decoding picks up again at the next one.
            out.push_back(static_cast<wchar_t>(kReplacement));
            ++i;
            continue;
        }
        int k = 1;
        for (; k < len && i + k < n; ++k) {
            unsigned char cb = p[i + k];
            // The interrupting byte is not consumed, because it may start a character of its own:
            // E2 82 41 gives one replacement and then 'A'.
            if ((cb & 0xC0) != 0x80) break;
            c = (c << 6) | (cb & 0x3F);
        }
        if (k < len) {  // truncated or interrupted sequence: one replacement for the maximal prefix
            out.push_back(static_cast<wchar_t>(kReplacement));
            i += k;
            continue;
        }
        // The sequence has the right shape here, so it is consumed whole and gives a single
        // replacement. ED A0 80, for example, decodes to D800 and is refused as a surrogate.
        if (c < min || !validScalar(c)) c = kReplacement;  // overlong, surrogate or out of range
        out.push_back(static_cast<wchar_t>(c));
        i += len;
    }
}

std::u16string ws2u16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        char32_t c = static_cast<char32_t>(w);
        if (!validScalar(c)) c = kReplacement;
        if (c >= 0x10000) {
            // What remains is a 20-bit number, ten bits for each half. 1F600 leaves F600, whose
            // upper bits 3D give D83D and whose lower bits 200 give DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::wstring u16ToWs(std::u16string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                // The reverse of the split in ws2u16: D83D DE00 gives 10000 + (3D << 10) + 200 =
                // 1F600.
                char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                out.push_back(static_cast<wchar_t>(c));
                // The low half was used up with the high one; without this step it would come
                // round again as an unpaired surrogate.
                ++i;
            } else {
                // Only the high half is replaced. The unit after it is looked at in the next
                // round, so an ordinary character there is kept.
                out.push_back(static_cast<wchar_t>(kReplacement));
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            out.push_back(static_cast<wchar_t>(kReplacement));
        } else {
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    return out;
}

std::wstring u16ToWs(const char16_t* text) {
    // A null pointer counts as empty text, since building a view from it would read through it.
    if (!text) return {};
    return u16ToWs(std::u16string_view(text));
}

// ---- tokens -------------------------------------------------------------------------------

bool isTokenSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f';
}

// Overwrites the strings already in out before adding new ones, so a list used again and again
// keeps its allocations. For that reason text must not point into out's own strings.
void tokenizeInto(std::wstring_view text, TokenList& out) {
    size_t count = 0;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        while (i < n && isTokenSpace(text[i])) ++i;
        if (i >= n) break;
        size_t j = i;
        while (j < n && !isTokenSpace(text[j])) ++j;
        if (count < out.size())
            out[count].assign(text.substr(i, j - i));
        else
            out.emplace_back(text.substr(i, j - i));
        ++count;
        i = j;
    }
    // Drops the tokens left from a longer earlier use; empty or blank text leaves an empty list.
    out.resize(count);
}

TokenList tokenize(std::wstring_view text) {
    TokenList tokens;
    tokenizeInto(text, tokens);
    return tokens;
}

bool isNumberQuiet(std::wstring_view t) {
    // ((\+|-)?[[:digit:]]+)(\.(([[:digit:]]+)?))?
    size_t i = 0;
    const size_t n = t.size();
    if (i < n && (t[i] == L'+' || t[i] == L'-')) ++i;
    size_t digits = i;
    while (i < n && t[i] >= L'0' && t[i] <= L'9') ++i;
    if (i == digits) return false;
    if (i < n && t[i] == L'.') {
        ++i;
        while (i < n && t[i] >= L'0' && t[i] <= L'9') ++i;
    }
    return i == n;
}

namespace {
// The main script line of the last warning: one warning per line. Before any script is read
// (line -1) the first call still warns.
int g_lastWarnedLine = INT_MIN;
}

// INT_MIN matches neither a script line nor the -1 used before one is read, so the next bad token
// warns again even on the line that warned last.
void resetNumberWarnings() { g_lastWarnedLine = INT_MIN; }

// An empty token is refused without a warning; any other bad token is logged unless the same main
// script line has just warned.
bool isNumber(const std::wstring& token) {
    if (token.empty()) return false;
    if (isNumberQuiet(token)) return true;
    int line = EngineContext::get().mainParserLine();
    if (line != g_lastWarnedLine) {
        OutputDebugStringF(L"WARNING. TOKEN NOT A NUMBER '%s'%s \n", token, scriptPlace());
        g_lastWarnedLine = line;
    }
    return false;
}

// Stops at the first token that fails. An empty list gives true, so callers that need values must
// check the count themselves.
bool isNumber(const TokenList& tokens) {
    for (const auto& t : tokens)
        if (!isNumber(t)) return false;
    return true;
}

std::wstring joinTokens(const TokenList& tokens) {
    std::wstring out;
    for (const auto& t : tokens) {
        if (!out.empty()) out.push_back(L' ');
        out += t;
    }
    return out;
}

// Trims L' ' only; tabs and line ends stay, unlike in tokenize, which splits at them.
std::wstring trimSpaces(const std::wstring& text) {
    size_t b = text.find_first_not_of(L' ');
    if (b == std::wstring::npos) return {};
    size_t e = text.find_last_not_of(L' ');
    return text.substr(b, e - b + 1);
}

std::wstring stripSingleQuotes(const std::wstring& text) {
    std::wstring s = text;
    if (!s.empty() && s.front() == L'\'') s.erase(0, 1);
    // Tested afresh because the first step may have emptied the string: a lone quote is gone by
    // now. Each end loses at most one quote, whether or not the other end has one.
    if (!s.empty() && s.back() == L'\'') s.pop_back();
    return s;
}

// ---- numbers ------------------------------------------------------------------------------

namespace {
// Narrows the numeric prefix of text (after leading white space) for std::from_chars.
std::string numericPrefix(std::wstring_view text, bool allowFloat) {
    size_t i = 0;
    while (i < text.size() && isTokenSpace(text[i])) ++i;
    std::string s;
    for (; i < text.size() && s.size() < 400; ++i) {
        wchar_t c = text[i];
        // A sign counts only as the first character or, for floats, right after the exponent
        // letter. "1e-5" is taken whole, while "1-2" stops at "1".
        bool ok = (c >= L'0' && c <= L'9') || ((c == L'+' || c == L'-') && (s.empty() || (allowFloat && (s.back() == 'e' || s.back() == 'E')))) ||
                  (allowFloat && (c == L'.' || c == L'e' || c == L'E'));
        if (!ok) break;
        s.push_back(static_cast<char>(c));
    }
    // std::from_chars accepts a leading minus but no plus.
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    return s;
}
}  // namespace

// Reads the number at the start and ignores what follows: "12abc" and "12.7" both give 12. Text
// without leading digits and values beyond 64 bits give nothing.
std::optional<long long> toInt64(std::wstring_view text) {
    std::string s = numericPrefix(text, false);
    long long v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr == s.data()) return std::nullopt;
    return v;
}

std::optional<int> toInt(std::wstring_view text) {
    auto v = toInt64(text);
    // Checked while still 64 bits wide, because narrowing first would turn a value that is too
    // large into a wrong but plausible one.
    if (!v || *v > INT_MAX || *v < INT_MIN) return std::nullopt;
    return static_cast<int>(*v);
}

// Since numericPrefix lets no letter but e through, words such as "inf" and "nan" give nothing.
std::optional<double> toDouble(std::wstring_view text) {
    std::string s = numericPrefix(text, true);
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc() || ptr == s.data() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<float> toFloat(std::wstring_view text) {
    auto d = toDouble(text);
    // The limit is the largest finite float; converting a double beyond it would have no defined
    // result.
    if (!d || std::fabs(*d) > 3.4028234663852886e38) return std::nullopt;
    return static_cast<float>(*d);
}

// The fallback stands in for a number out of range as well as for text that is not a number.
int toIntOr(std::wstring_view text, int fallback) { return toInt(text).value_or(fallback); }
float toFloatOr(std::wstring_view text, float fallback) { return toFloat(text).value_or(fallback); }

// ---- colours and time ---------------------------------------------------------------------

RGB parseColour(const TokenList& tokens) {
    // Returned unchanged for every form that is not recognised, so the caller gets RGB's default
    // colour and not an error.
    RGB c;
    if (tokens.empty()) return c;
    const std::wstring& first = tokens[0];
    if (first.size() == 7 && first[0] == L'#') {
        unsigned long value = 0;
        size_t digits = 0;
        for (size_t i = 1; i < first.size(); ++i) {
            wchar_t h = first[i];
            int d = (h >= L'0' && h <= L'9')   ? h - L'0'
                    : (h >= L'a' && h <= L'f') ? h - L'a' + 10
                    : (h >= L'A' && h <= L'F') ? h - L'A' + 10
                                               : -1;
            // Reading stops at the first character that is not a hex digit, and the digits before
            // it form the value: "#12zzzz" gives 0x12, which is 0, 0, 18.
            if (d < 0) break;
            value = value * 16 + static_cast<unsigned long>(d);
            ++digits;
        }
        if (digits == 0) return c;
        // Splits the value into bytes from the top: "#FF8000" is 16744448, giving 255, 128 and 0.
        c.r = static_cast<int>(value / 65536);
        c.g = static_cast<int>((value / 256) % 256);
        c.b = static_cast<int>(value % 256);
        return c;
    }
    if (!first.empty() && first[0] != L'#' && tokens.size() == 3) {
        if (!isNumber(tokens)) return c;
        auto r = toInt(tokens[0]), g = toInt(tokens[1]), b = toInt(tokens[2]);
        // All three are converted before any is stored, so a component out of int's range never
        // leaves a half-filled colour.
        if (!r || !g || !b) return c;
        c.r = *r;
        c.g = *g;
        c.b = *b;
    }
    return c;
}

std::wstring formatLocalTime(const std::wstring& fmt) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[80];
    std::string f = ws2s(fmt);
    size_t n = std::strftime(buf, sizeof buf, f.c_str(), &local);
    // strftime returns 0 when the text and its terminator do not fit the buffer, whose contents
    // are then unspecified. An empty format ends here too.
    if (n == 0) return {};
    return s2ws(std::string_view(buf, n));
}

// ---- files --------------------------------------------------------------------------------

bool fileExists(const std::string& utf8Path) { return platform::regularFileExists(utf8Path); }
bool fileExists(const std::wstring& path) { return fileExists(ws2s(path)); }

// If the file cannot be opened, out keeps its old contents; after a read error it holds what was
// read so far, so use it only on true.
bool readBinaryFile(const std::string& utf8Path, std::string& out) {
    FILE* f = std::fopen(utf8Path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart,
    // and it has to be asked before the file is closed.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool readFileHead(const std::string& utf8Path, std::size_t n, std::string& out) {
    out.clear();
    FILE* f = std::fopen(utf8Path.c_str(), "rb");
    if (!f) return false;
    out.resize(n);
    const size_t got = std::fread(out.data(), 1, n, f);
    // A file shorter than n is no failure: out shrinks to the bytes really read, so callers must
    // check its size.
    out.resize(got);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool readUtf8TextFile(const std::wstring& path, std::wstring& out) {
    std::string bytes;
    if (!readBinaryFile(ws2s(path), bytes)) return false;
    out = s2ws(bytes);
    return true;
}

std::wstring getModulePath() { return s2ws(platform::modulePath()); }

}  // namespace NHelper

void replaceAll(std::wstring& text, const std::wstring& search, const std::wstring& replacement) {
    // An empty search string is found at every position without moving from forward, so the loop
    // below would never end.
    if (search.empty()) return;
    size_t pos = text.find(search);
    if (pos == std::wstring::npos) return;
    // Built anew in one pass: replacing in place moves the rest of the text at every hit.
    std::wstring out;
    out.reserve(text.size());
    size_t from = 0;
    for (; pos != std::wstring::npos; pos = text.find(search, from)) {
        out.append(text, from, pos - from);
        out += replacement;
        // Searching goes on behind the hit in the old text, so inserted text is never searched
        // again: replacing "aa" with "a" in "aaa" gives "aa".
        from = pos + search.size();
    }
    out.append(text, from, std::wstring::npos);
    // Assigned only at the end, since the loop reads text until then.
    text = std::move(out);
}

}  // namespace orv
