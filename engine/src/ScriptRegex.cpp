// Script regular expressions on PCRE2 (32-bit code units: one wchar_t each), with a work limit.
#include "ScriptRegex.h"

#include <cstdint>
#include <unordered_map>

#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

namespace orv {

static_assert(sizeof(wchar_t) == sizeof(PCRE2_UCHAR), "script text is matched one wchar_t per code unit");

namespace {

// Memory the matcher may take for its backtracking, in KiB.
constexpr std::uint32_t kHeapLimitKiB = 32 * 1024;
constexpr std::uint32_t kParenthesesNestLimit = 100;

PCRE2_SPTR units(const std::wstring& s) { return reinterpret_cast<PCRE2_SPTR>(s.data()); }

std::wstring errorText(int code) {
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
    if (n < 0) return L"error " + std::to_wstring(code);
    return std::wstring(reinterpret_cast<const wchar_t*>(buffer), static_cast<size_t>(n));
}

// The matcher knows more escapes than ECMAScript; in ECMAScript an escaped letter without a meaning
// of its own stands for the letter (\z is z, \Q is Q), and \v is the vertical tab alone.
std::wstring ecmaEscapes(const std::wstring& pattern) {
    static const std::wstring kMeaningful = L"bBdDsSwWfnrtcxu";
    std::wstring out;
    out.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        const wchar_t c = pattern[i];
        if (c != L'\\' || i + 1 == pattern.size()) {
            out.push_back(c);
            continue;
        }
        const wchar_t e = pattern[++i];
        const bool letter = (e >= L'a' && e <= L'z') || (e >= L'A' && e <= L'Z');
        if (e == L'v')
            out += L"\\x0b";
        else if (letter && kMeaningful.find(e) == std::wstring::npos)
            out.push_back(e);
        else {
            out.push_back(L'\\');
            out.push_back(e);
        }
    }
    return out;
}

bool isLimitError(int code) {
    switch (code) {
        case PCRE2_ERROR_PARENTHESES_NEST_TOO_DEEP:
        case PCRE2_ERROR_PATTERN_TOO_LARGE:
        case PCRE2_ERROR_HEAP_FAILED:
        case PCRE2_ERROR_PATTERN_TOO_COMPLICATED:
        case PCRE2_ERROR_PATTERN_STRING_TOO_LONG:
        case PCRE2_ERROR_TOO_MANY_CAPTURES: return true;
        default: return false;
    }
}

// Every pattern is compiled with automatic callouts: the matcher calls back before each item it
// tries, and each call spends one unit of the use's work. (The matcher's own match limit counts
// per starting position only, so a pattern that costs a little at every position of a long line
// would pass it.)
struct Work {
    std::size_t left = 0;
    bool exhausted = false;
};

int spendWork(pcre2_callout_block*, void* data) {
    Work& work = *static_cast<Work*>(data);
    if (work.left == 0) {
        work.exhausted = true;
        return PCRE2_ERROR_CALLOUT;
    }
    --work.left;
    return 0;
}

// The matching state of the host thread: one match context, and one match block whose
// backtracking memory is reused from match to match (let go after a use that hit a limit).
struct Matcher {
    pcre2_match_context* context = nullptr;
    pcre2_match_data* data = nullptr;
    std::uint32_t pairs = 0;
    Work work;

    Matcher() {
        context = pcre2_match_context_create(nullptr);
        pcre2_set_heap_limit(context, kHeapLimitKiB);
        pcre2_set_callout(context, spendWork, &work);
    }
    ~Matcher() {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
    }
    pcre2_match_data* dataFor(std::uint32_t groups) {
        if (!data || pairs < groups + 1) {
            pcre2_match_data_free(data);
            pairs = groups + 1 < 16 ? 16 : groups + 1;
            data = pcre2_match_data_create(pairs, nullptr);
        }
        return data;
    }
    void releaseMemory() {
        pcre2_match_data_free(data);
        data = nullptr;
        pairs = 0;
    }
    void budget(std::size_t subjectLength) {
        work.left = ScriptRegex::workLimit(subjectLength);
        work.exhausted = false;
        const std::size_t limit = work.left > UINT32_MAX ? UINT32_MAX : work.left;
        pcre2_set_match_limit(context, static_cast<std::uint32_t>(limit));
    }
};

Matcher& matcher() {
    thread_local Matcher m;
    return m;
}

}  // namespace

struct ScriptRegex::Code {
    pcre2_code* code = nullptr;
    std::uint32_t groups = 0;
};

std::size_t ScriptRegex::workLimit(std::size_t subjectLength) { return 1000000 + 64 * subjectLength; }

ScriptRegex::ScriptRegex(const std::wstring& pattern, bool wholeMatch) {
    if (pattern.size() > MAX_PATTERN_LENGTH) {
        m_error = L"the pattern is longer than " + std::to_wstring(MAX_PATTERN_LENGTH) + L" characters";
        m_compileOverLimit = true;
        return;
    }
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    pcre2_set_parens_nest_limit(context, kParenthesesNestLimit);
    std::uint32_t options = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY | PCRE2_AUTO_CALLOUT |
                            PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C;
    if (wholeMatch) options |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    const std::wstring translated = ecmaEscapes(pattern);
    pcre2_code* code =
        pcre2_compile(units(translated), translated.size(), options, &errorCode, &errorOffset, context);
    pcre2_compile_context_free(context);
    if (!code) {
        m_error = errorText(errorCode) + L" at offset " + std::to_wstring(errorOffset);
        m_compileOverLimit = isLimitError(errorCode);
        return;
    }
    m_code = new Code;
    m_code->code = code;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &m_code->groups);
}

ScriptRegex::~ScriptRegex() {
    if (!m_code) return;
    pcre2_code_free(m_code->code);
    delete m_code;
}

ScriptRegex::Result ScriptRegex::matches(const std::wstring& subject) const {
    if (!m_code) return Result::NoMatch;
    Matcher& m = matcher();
    m.budget(subject.size());
    const int rc = pcre2_match(m_code->code, units(subject), subject.size(), 0, 0, m.dataFor(m_code->groups),
                               m.context);
    if (rc >= 0) return Result::Matched;
    if (rc == PCRE2_ERROR_NOMATCH) return Result::NoMatch;
    m.releaseMemory();
    return Result::OverLimit;
}

namespace {
// One match as the replacement sees it.
struct Found {
    const std::wstring& subject;
    const PCRE2_SIZE* offsets;
    std::uint32_t groups;    // groups the pattern has (0 = the whole match only)
    std::uint32_t captured;  // groups the match set (ovector pairs in use, minus one)
    size_t prefixStart;      // end of the previous match

    void appendGroup(std::wstring& out, std::uint32_t n) const {
        if (n > captured) return;
        const PCRE2_SIZE from = offsets[2 * n], to = offsets[2 * n + 1];
        if (from == PCRE2_UNSET || to < from) return;
        out.append(subject, from, to - from);
    }
};

// ECMAScript's replacement references, with the meaning of the engine's earlier matcher.
void appendReplacement(std::wstring& out, const std::wstring& format, const Found& f) {
    size_t i = 0;
    const size_t n = format.size();
    while (i < n) {
        const size_t dollar = format.find(L'$', i);
        if (dollar == std::wstring::npos) {
            out.append(format, i, std::wstring::npos);
            return;
        }
        out.append(format, i, dollar - i);
        i = dollar + 1;
        if (i == n) {
            out.push_back(L'$');
            return;
        }
        const wchar_t c = format[i];
        if (c == L'$') {
            out.push_back(L'$');
            ++i;
        } else if (c == L'&') {
            f.appendGroup(out, 0);
            ++i;
        } else if (c == L'`') {
            const size_t start = f.offsets[0];
            if (start > f.prefixStart) out.append(f.subject, f.prefixStart, start - f.prefixStart);
            ++i;
        } else if (c == L'\'') {
            const size_t end = f.offsets[1];
            out.append(f.subject, end, std::wstring::npos);
            ++i;
        } else if (c >= L'0' && c <= L'9') {
            std::uint32_t number = static_cast<std::uint32_t>(c - L'0');
            ++i;
            if (i < n && format[i] >= L'0' && format[i] <= L'9') {
                number = number * 10 + static_cast<std::uint32_t>(format[i] - L'0');
                ++i;
            }
            if (number <= f.groups) f.appendGroup(out, number);
        } else {
            out.push_back(L'$');  // the character after it is read as plain text
        }
    }
}
}  // namespace

ScriptRegex::Result ScriptRegex::replaceAll(const std::wstring& subject, const std::wstring& replacement,
                                            std::wstring& out) const {
    out.clear();
    if (!m_code) {
        out = subject;
        return Result::NoMatch;
    }
    Matcher& m = matcher();
    m.budget(subject.size());
    pcre2_match_data* data = m.dataFor(m_code->groups);
    const size_t length = subject.size();
    size_t searchFrom = 0;  // where the next search starts
    size_t copied = 0;      // the text before this has been written (the previous match's end)
    std::uint32_t options = 0;
    bool any = false;
    for (;;) {
        const int rc = pcre2_match(m_code->code, units(subject), length, searchFrom, options, data, m.context);
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (options == 0) break;
            // No longer match where an empty one was found: go on a character further.
            options = 0;
            ++searchFrom;
            continue;
        }
        if (rc < 0) {
            m.releaseMemory();
            out = subject;
            return Result::OverLimit;
        }
        const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data);
        const size_t start = offsets[0], end = offsets[1];
        if (end < start || start < copied) {
            // (\K can move a match's start; never before text already written.)
            options = 0;
            if (++searchFrom > length) break;
            continue;
        }
        out.append(subject, copied, start - copied);
        const std::uint32_t captured = rc == 0 ? pcre2_get_ovector_count(data) - 1 : static_cast<std::uint32_t>(rc - 1);
        appendReplacement(out, replacement, Found{subject, offsets, m_code->groups, captured, copied});
        copied = end;
        any = true;
        searchFrom = end;
        if (start == end) {
            if (end >= length) break;
            options = PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
        } else {
            options = 0;
        }
    }
    if (!any) {
        out = subject;
        return Result::NoMatch;
    }
    out.append(subject, copied, std::wstring::npos);
    return Result::Matched;
}

// ---- the cache ------------------------------------------------------------------------------------

std::shared_ptr<CachedScriptRegex> cachedScriptRegex(const std::wstring& pattern, bool wholeMatch) {
    // Patterns may be made from variables, so a script can produce any number of them: past
    // kKept the cache starts again (a pattern compiled anew may log its problem once more).
    constexpr size_t kKept = 4096;
    struct Key {
        std::wstring pattern;
        bool whole;
        bool operator==(const Key& o) const { return whole == o.whole && pattern == o.pattern; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return std::hash<std::wstring>()(k.pattern) ^ (k.whole ? 1 : 0); }
    };
    thread_local std::unordered_map<Key, std::shared_ptr<CachedScriptRegex>, KeyHash> cache;
    Key key{pattern, wholeMatch};
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    if (cache.size() >= kKept) cache.clear();
    auto entry = std::make_shared<CachedScriptRegex>(pattern, wholeMatch);
    cache.emplace(std::move(key), entry);
    return entry;
}

}  // namespace orv
