/*
 * Turns a wide printf-style text and a list of typed arguments into a wide string. formatWide
 * walks the text once, gathers each directive into a Spec, and uses the conversion letter to pick
 * a helper, which then goes by the kind the argument carries. Numbers are rendered by snprintf
 * from a rebuilt narrow format, while strings, characters and pointers are padded here. Arguments
 * are used strictly from left to right: a star width first, then a star precision, then the value
 * itself.
 */
#include "NHelper_Format.h"

#include <cmath>
#include <cstdio>

#include "NHelper.h"

namespace orv::NHelper {

// Reads only the union member that m_kind says is set; text arguments give 0. Unsigned values keep
// their bits, so 18446744073709551615 comes back as -1, and floats lose their fraction toward
// zero.
long long FormatArg::asSigned() const {
    switch (m_kind) {
        case Kind::Signed: return m_i;
        case Kind::Unsigned:
        case Kind::Pointer: return static_cast<long long>(m_u);
        case Kind::Float:
            // NaN fails both range tests below and would reach the cast, which is undefined for
            // it, so it has to be caught first.
            if (std::isnan(m_d)) return 0;
            // The constant is 2^63, one more than INT64_MAX, so a value equal to it must already
            // be clamped.
            if (m_d >= 9.2233720368547758e18) return INT64_MAX;
            if (m_d <= -9.2233720368547758e18) return INT64_MIN;
            return static_cast<long long>(m_d);
        default: return 0;
    }
}

unsigned long long FormatArg::asUnsigned() const {
    switch (m_kind) {
        case Kind::Signed: return static_cast<unsigned long long>(m_i);
        case Kind::Unsigned:
        case Kind::Pointer: return m_u;
        // Going through the signed form gives negative floats a defined result: -1.5 becomes -1,
        // then 18446744073709551615.
        case Kind::Float: return static_cast<unsigned long long>(asSigned());
        default: return 0;
    }
}

// Integers beyond 2^53 may be rounded, since a double cannot hold each of them exactly.
double FormatArg::asFloat() const {
    switch (m_kind) {
        case Kind::Signed: return static_cast<double>(m_i);
        case Kind::Unsigned:
        case Kind::Pointer: return static_cast<double>(m_u);
        case Kind::Float: return m_d;
        default: return 0.0;
    }
}

namespace {

struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = -1;      // -1: none
    // Zero is a real precision and differs from none: "%.0f" of 3.2 gives "3", "%f" gives
    // "3.200000".
    int precision = -1;  // -1: none
    enum class Len { None, Short, Long, LongLong, Size } len = Len::None;
    bool narrowLen = false;  // 'h' on s/c: narrow
    bool wideLen = false;    // 'l' or 'w' on s/c: wide
    wchar_t conv = 0;
};

// Pads with spaces only and never shortens: "ab" in width 5 gets three spaces, in front or, with
// the left flag, behind. Width counts wchar_t units.
void appendPadded(std::wstring& out, std::wstring_view body, const Spec& s) {
    size_t len = body.size();
    size_t width = s.width > 0 ? static_cast<size_t>(s.width) : 0;
    if (len >= width) {
        out.append(body);
        return;
    }
    size_t pad = width - len;
    if (s.left) {
        out.append(body);
        out.append(pad, L' ');
    } else {
        out.append(pad, L' ');
        out.append(body);
    }
}

// Numeric directives are rendered by the C library's snprintf (the numeric locale is always "C").
std::string numericSpec(const Spec& s, const char* tail) {
    // The tail brings its own length prefix and letter, so the length written in the message never
    // reaches snprintf: "%-8.3hd" becomes "%-8.3lld".
    std::string f = "%";
    if (s.left) f += '-';
    if (s.plus) f += '+';
    if (s.space) f += ' ';
    if (s.alt) f += '#';
    if (s.zero) f += '0';
    if (s.width >= 0) f += std::to_string(s.width);
    if (s.precision >= 0) {
        f += '.';
        f += std::to_string(s.precision);
    }
    f += tail;
    return f;
}

// V must be exactly the type cfmt names (long long for "lld", double for "f"), because snprintf
// takes it as a variadic argument and cannot convert it.
template <class V>
void appendNumber(std::wstring& out, const std::string& cfmt, V value) {
    char stackBuf[128];
    int n = snprintf(stackBuf, sizeof stackBuf, cfmt.c_str(), value);
    if (n < 0) return;
    // snprintf returns the full length without the terminator, so 127 characters still fit the
    // stack buffer, while 128 need the second pass.
    if (static_cast<size_t>(n) < sizeof stackBuf) {
        out.append(stackBuf, stackBuf + n);  // ASCII only
        return;
    }
    // One extra place for the terminator, which is not copied to the output.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    snprintf(big.data(), big.size(), cfmt.c_str(), value);
    out.append(big.begin(), big.begin() + n);
}

void formatInteger(std::wstring& out, const Spec& s, const FormatArg& a) {
    const bool fromUnsigned = a.kind() == FormatArg::Kind::Unsigned || a.kind() == FormatArg::Kind::Pointer;
    if (s.conv == L'd' || s.conv == L'i') {
        // The argument's own type decides the sign, so a large unsigned value under "%d" is not
        // shown as negative. With 'h' it does fall through and is cut to a short: 65535 prints as
        // -1.
        if (fromUnsigned && s.len != Spec::Len::Short) {
            appendNumber(out, numericSpec(s, "llu"), a.asUnsigned());
            return;
        }
        long long v = a.asSigned();
        if (s.len == Spec::Len::Short) v = static_cast<short>(v);
        appendNumber(out, numericSpec(s, "lld"), v);
        return;
    }
    // A negative value that fits 32 bits is narrowed unless the directive asks for a 64-bit or
    // size length; -5000000000 does not fit and keeps all 64 bits, giving 18446744068709551616.
    unsigned long long v = a.asUnsigned();
    if (s.len == Spec::Len::Short) {
        v = static_cast<unsigned short>(v);
    } else if (!fromUnsigned && a.asSigned() < 0 && s.len != Spec::Len::LongLong && s.len != Spec::Len::Size &&
               a.asSigned() >= INT32_MIN) {
        v = static_cast<unsigned int>(a.asSigned());  // "%u" of -1 is 4294967295, as on a 32-bit int
    }
    char tail[4] = {'l', 'l', static_cast<char>(s.conv), 0};
    appendNumber(out, numericSpec(s, tail), v);
}

// The value is passed as a double whatever length was written, so "%Lf" is rendered as "%f".
// Integers are converted: "%.1f" of 3 gives "3.0".
void formatFloat(std::wstring& out, const Spec& s, const FormatArg& a) {
    char tail[2] = {static_cast<char>(s.conv), 0};
    appendNumber(out, numericSpec(s, tail), a.asFloat());
}

void formatString(std::wstring& out, const Spec& s, const FormatArg& a, bool narrowByDefault) {
    // Backs the view in text for converted arguments, so it must live until the final append.
    std::wstring converted;
    std::wstring_view text;
    switch (a.kind()) {
        case FormatArg::Kind::Wide:
            text = a.isNull() ? std::wstring_view(L"(null)") : a.wide();
            break;
        case FormatArg::Kind::Narrow:
            if (a.isNull()) {
                text = L"(null)";
            } else {
                converted = s2ws(std::string(a.narrow()));
                text = converted;
            }
            break;
        case FormatArg::Kind::Float: {
            Spec fs = s;
            fs.conv = L'g';
            fs.precision = -1;
            formatFloat(converted, fs, a);
            text = converted;
            break;
        }
        default: {
            Spec is = s;
            is.conv = a.kind() == FormatArg::Kind::Signed ? L'd' : L'u';
            // For "%s" the precision is a limit on characters, not digits, so both it and the
            // width wait until the number is text: "%5.3s" of 12345 gives two spaces and "123".
            is.precision = -1;
            is.width = -1;
            formatInteger(converted, is, a);
            text = converted;
            break;
        }
    }
    (void)narrowByDefault;  // both forms carry their own encoding here
    // Cutting comes before padding, so the width applies to what is left: "%5.2s" of "abc" gives
    // three spaces and "ab".
    if (s.precision >= 0 && text.size() > static_cast<size_t>(s.precision)) text = text.substr(0, s.precision);
    appendPadded(out, text, s);
}

void formatChar(std::wstring& out, const Spec& s, const FormatArg& a) {
    wchar_t c;
    if (a.kind() == FormatArg::Kind::Wide) {
        c = a.wide().empty() ? L'\0' : a.wide()[0];
    } else if (a.kind() == FormatArg::Kind::Narrow) {
        // The step through unsigned char keeps bytes from 0x80 up from being sign-extended where
        // char is signed: 0xE9 becomes U+00E9.
        c = a.narrow().empty() ? L'\0' : static_cast<wchar_t>(static_cast<unsigned char>(a.narrow()[0]));
    } else {
        c = static_cast<wchar_t>(a.asUnsigned());
    }
    // A zero character adds nothing but its padding, which keeps an embedded terminator out of the
    // result.
    if (c == L'\0') {
        appendPadded(out, {}, s);
        return;
    }
    appendPadded(out, std::wstring_view(&c, 1), s);
}

void formatPointer(std::wstring& out, const Spec& s, const FormatArg& a) {
    char buf[32];
    // A 64-bit value fills exactly 16 digits, which the fixed copy below relies on: 255 gives
    // "00000000000000FF".
    snprintf(buf, sizeof buf, "%016llX", a.asUnsigned());
    std::wstring body(buf, buf + 16);
    appendPadded(out, body, s);
}

}  // namespace

std::wstring formatWide(std::wstring_view fmt, std::span<const FormatArg> args) {
    std::wstring out;
    out.reserve(fmt.size() + 16 * args.size());
    size_t next = 0;  // next argument
    auto takeArg = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };
    auto hasArg = [&] { return next < args.size(); };

    const size_t n = fmt.size();
    size_t i = 0;
    while (i < n) {
        wchar_t c = fmt[i];
        if (c != L'%') {
            size_t j = fmt.find(L'%', i);
            if (j == std::wstring_view::npos) j = n;
            out.append(fmt.substr(i, j - i));
            i = j;
            continue;
        }
        // Remembers the '%' so that a directive that cannot be carried out can be copied out
        // unchanged.
        size_t start = i++;
        if (i >= n) {  // a lone '%' at the end stays as written
            out.push_back(L'%');
            break;
        }
        if (fmt[i] == L'%') {
            out.push_back(L'%');
            ++i;
            continue;
        }
        Spec s;
        // flags
        for (; i < n; ++i) {
            wchar_t f = fmt[i];
            if (f == L'-') s.left = true;
            else if (f == L'+') s.plus = true;
            else if (f == L' ') s.space = true;
            else if (f == L'#') s.alt = true;
            else if (f == L'0') s.zero = true;
            else break;
        }
        // width
        if (i < n && fmt[i] == L'*') {
            ++i;
            const FormatArg* w = takeArg();
            // As in C, a negative star width means left-aligned: -6 acts like "%-6". A missing
            // argument counts as width 0.
            long long wv = w ? w->asSigned() : 0;
            if (wv < 0) {
                s.left = true;
                wv = -wv;
            }
            s.width = static_cast<int>(std::min<long long>(wv, 4096));
        } else {
            int w = -1;
            while (i < n && fmt[i] >= L'0' && fmt[i] <= L'9') {
                w = (w < 0 ? 0 : w) * 10 + (fmt[i] - L'0');
                // Capping inside the loop keeps the next multiplication within int, however many
                // digits follow.
                if (w > 4096) w = 4096;
                ++i;
            }
            s.width = w;
        }
        // precision
        if (i < n && fmt[i] == L'.') {
            ++i;
            if (i < n && fmt[i] == L'*') {
                ++i;
                const FormatArg* p = takeArg();
                long long pv = p ? p->asSigned() : -1;
                // A negative or missing star precision counts as none given.
                s.precision = pv < 0 ? -1 : static_cast<int>(std::min<long long>(pv, 4096));
            } else {
                // A dot without digits means precision 0, as in C.
                int p = 0;
                while (i < n && fmt[i] >= L'0' && fmt[i] <= L'9') {
                    p = p * 10 + (fmt[i] - L'0');
                    if (p > 4096) p = 4096;
                    ++i;
                }
                s.precision = p;
            }
        }
        // length
        while (i < n) {
            wchar_t l = fmt[i];
            if (l == L'h') {
                s.len = Spec::Len::Short;
                s.narrowLen = true;
                ++i;
                if (i < n && fmt[i] == L'h') ++i;
            } else if (l == L'l') {
                s.len = Spec::Len::Long;
                s.wideLen = true;
                ++i;
                if (i < n && fmt[i] == L'l') {
                    s.len = Spec::Len::LongLong;
                    ++i;
                }
            } else if (l == L'w') {
                s.wideLen = true;
                ++i;
            } else if (l == L'L' || l == L'q' || l == L'j' || l == L't') {
                s.len = Spec::Len::LongLong;
                ++i;
            } else if (l == L'z') {
                s.len = Spec::Len::Size;
                ++i;
            } else if (l == L'I') {
                // I, I32, I64
                ++i;
                // Both digits must match before they are skipped; otherwise the 'I' stands alone
                // as a size length, as in "%Id".
                if (i + 1 < n && fmt[i] == L'6' && fmt[i + 1] == L'4') {
                    s.len = Spec::Len::LongLong;
                    i += 2;
                } else if (i + 1 < n && fmt[i] == L'3' && fmt[i + 1] == L'2') {
                    s.len = Spec::Len::None;
                    i += 2;
                } else {
                    s.len = Spec::Len::Size;
                }
            } else {
                break;
            }
        }
        if (i >= n) {  // an unfinished directive is written as it stands
            out.append(fmt.substr(start));
            break;
        }
        s.conv = fmt[i++];
        const bool isDirective = std::wstring_view(L"diuxXofFeEgGaAsSZcCpn").find(s.conv) != std::wstring_view::npos;
        // Checked after the stars have taken theirs: "%*d" with a single argument uses it up as
        // the width and is then written out as text.
        if (isDirective && !hasArg()) {
            // No argument for it: the text is written as it stands (a host's "% a" stays).
            out.append(fmt.substr(start, i - start));
            continue;
        }
        switch (s.conv) {
            case L'd':
            case L'i':
            case L'u':
            case L'x':
            case L'X':
            case L'o':
                if (const FormatArg* a = takeArg()) formatInteger(out, s, *a);
                break;
            case L'f':
            case L'F':
            case L'e':
            case L'E':
            case L'g':
            case L'G':
            case L'a':
            case L'A':
                if (const FormatArg* a = takeArg()) formatFloat(out, s, *a);
                break;
            case L's':
            case L'S':
            case L'Z':
                if (const FormatArg* a = takeArg()) formatString(out, s, *a, s.conv == L'S' || s.narrowLen);
                break;
            case L'c':
            case L'C':
                if (const FormatArg* a = takeArg()) formatChar(out, s, *a);
                break;
            case L'p':
                if (const FormatArg* a = takeArg()) formatPointer(out, s, *a);
                break;
            case L'n':
                // The argument is still used up so that later directives stay in step: "%n%d" with
                // a pointer and 7 prints 7.
                takeArg();  // never written through
                break;
            default:
                // Not a directive: keep the text as written.
                out.append(fmt.substr(start, i - start));
                break;
        }
    }
    return out;
}

}  // namespace orv::NHelper
