// A small, type-safe printf for the engine's wide message texts.
//
// Message texts follow the wide-printf conventions the engine has always used: "%s" takes a
// wide string, "%S" or "%hs" a narrow (UTF-8) one, "%c" a wide character, "%i"/"%d"/"%u"/"%x"
// integers of any width, "%f"/"%e"/"%g" floating-point values, "%p" a pointer and "%%" a
// percent sign; flags, width and precision work as in C. Arguments carry their own type, so a
// mismatch never reads the wrong thing: a number given for "%s" is printed as a number, a
// directive without an argument is written as it stands, extra arguments are ignored and "%n" is never honoured.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace orv::NHelper {

class FormatArg {
public:
    enum class Kind : std::uint8_t { Signed, Unsigned, Float, Wide, Narrow, Pointer };

    template <class T>
        requires(std::is_integral_v<T> && std::is_signed_v<T>)
    FormatArg(T v) : m_kind(Kind::Signed) { m_i = static_cast<long long>(v); }
    template <class T>
        requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
    FormatArg(T v) : m_kind(Kind::Unsigned) { m_u = static_cast<unsigned long long>(v); }
    FormatArg(bool v) : m_kind(Kind::Signed) { m_i = v ? 1 : 0; }
    FormatArg(wchar_t v) : m_kind(Kind::Unsigned) { m_u = static_cast<unsigned long long>(v); }
    FormatArg(char16_t v) : m_kind(Kind::Unsigned) { m_u = v; }
    FormatArg(char32_t v) : m_kind(Kind::Unsigned) { m_u = v; }
    template <class T>
        requires std::is_enum_v<T>
    FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    FormatArg(double v) : m_kind(Kind::Float) { m_d = v; }
    FormatArg(float v) : m_kind(Kind::Float) { m_d = v; }
    FormatArg(long double v) : m_kind(Kind::Float) { m_d = static_cast<double>(v); }
    FormatArg(const wchar_t* s) : m_kind(Kind::Wide), m_isNull(s == nullptr) { m_w = s ? s : L""; }
    FormatArg(const std::wstring& s) : m_kind(Kind::Wide) { m_w = s; }
    FormatArg(std::wstring_view s) : m_kind(Kind::Wide) { m_w = s; }
    FormatArg(const char* s) : m_kind(Kind::Narrow), m_isNull(s == nullptr) { m_n = s ? s : ""; }
    FormatArg(const std::string& s) : m_kind(Kind::Narrow) { m_n = s; }
    FormatArg(std::string_view s) : m_kind(Kind::Narrow) { m_n = s; }
    template <class T>
    FormatArg(T* p)
        requires(!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_same_v<std::remove_cv_t<T>, wchar_t>)
        : m_kind(Kind::Pointer) {
        m_u = reinterpret_cast<std::uintptr_t>(p);
    }

    Kind kind() const { return m_kind; }
    long long asSigned() const;
    unsigned long long asUnsigned() const;
    double asFloat() const;
    bool isNull() const { return m_isNull; }
    std::wstring_view wide() const { return m_w; }
    std::string_view narrow() const { return m_n; }

private:
    Kind m_kind;
    bool m_isNull = false;
    union {
        long long m_i;
        unsigned long long m_u;
        double m_d;
    };
    std::wstring_view m_w;
    std::string_view m_n;
};

// Formats fmt with args into a new string.
std::wstring formatWide(std::wstring_view fmt, std::span<const FormatArg> args);

template <class... Args>
std::wstring format(std::wstring_view fmt, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return formatWide(fmt, {});
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        return formatWide(fmt, list);
    }
}

}  // namespace orv::NHelper
