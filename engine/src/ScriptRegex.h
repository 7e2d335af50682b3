// Regular expressions written in scripts (macro patterns, "^" entity-name patterns), matched
// with a bound on the work one use may take, so that no pattern can freeze the engine.
//
// Patterns have the ECMAScript syntax and results the engine always had (one line is the whole
// subject: "^" and "$" are its start and end, "." matches anything but a line feed or a carriage
// return, \d \w \s are ASCII classes; a backreference to a group that did not take part fails).
// The matcher keeps its backtracking on the heap, so long lines cannot run it out of stack.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace orv {

class ScriptRegex {
public:
    enum class Result {
        NoMatch,
        Matched,    // (replaceAll: at least one match was replaced)
        OverLimit,  // the use needed more work or memory than a pattern may take
    };
    // Work (matcher steps) one use of a pattern may take on a subject of the given length: a
    // fixed allowance plus a little per character, so that ordinary patterns on long lines pass
    // while a pattern that backtracks without end is stopped within a few tens of milliseconds.
    static std::size_t workLimit(std::size_t subjectLength);
    // Longest pattern accepted (longer ones are refused as over the limit).
    static constexpr std::size_t MAX_PATTERN_LENGTH = 65536;

    // Compiles the pattern; wholeMatch anchors it at both ends of the subject (a name pattern).
    ScriptRegex(const std::wstring& pattern, bool wholeMatch);
    ~ScriptRegex();
    ScriptRegex(const ScriptRegex&) = delete;
    ScriptRegex& operator=(const ScriptRegex&) = delete;

    bool ok() const { return m_code != nullptr; }
    // Why the pattern did not compile (empty when it did).
    const std::wstring& error() const { return m_error; }
    // The pattern did not compile because it is beyond a limit (too long, nested too deep, too
    // large), not because it is malformed.
    bool refusedAtCompile() const { return m_compileOverLimit; }

    // Replaces every match in subject as ECMAScript's replace-all does: empty matches count, and
    // after an empty match the next one starts a character further on. The replacement may use
    // $& (the match), $1 to $99 (groups; a group number beyond the pattern's is dropped), $$ (a
    // dollar sign), $` (the text since the previous match) and $' (the text after the match).
    // On OverLimit, out holds the subject unchanged.
    Result replaceAll(const std::wstring& subject, const std::wstring& replacement, std::wstring& out) const;
    // The whole subject matches (for a pattern compiled with wholeMatch), or some part does.
    Result matches(const std::wstring& subject) const;

private:
    struct Code;
    Code* m_code = nullptr;
    std::wstring m_error;
    bool m_compileOverLimit = false;
};

// A compiled pattern kept for the life of the process (bounded: the oldest are let go when many
// patterns have been seen), with the flags that let each problem of a pattern be logged once.
struct CachedScriptRegex {
    ScriptRegex regex;
    bool warned = false;   // a problem of this pattern has been logged
    bool refused = false;  // it went over the work limit once: it is not tried again
    CachedScriptRegex(const std::wstring& pattern, bool wholeMatch) : regex(pattern, wholeMatch) {}
};
// The compiled pattern (shared: a caller may keep it while the cache lets it go).
std::shared_ptr<CachedScriptRegex> cachedScriptRegex(const std::wstring& pattern, bool wholeMatch);

}  // namespace orv
