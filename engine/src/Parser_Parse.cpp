// Line dispatch: what one piece of a script line is, and which command runs it.
//
// In order: the "~" prefix (leave scenario mode), "//" comments, scenario (text) mode, joining
// quoted words into one token, the "." prefix (a synchronised command), then the commands in
// their fixed dispatch order (LineDispatch.h); a synchronised command that started something
// with a duration makes the parser wait for it.
#include <algorithm>
#include <chrono>

#include "LineDispatch.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"

namespace orv {

namespace {

bool startsWith(const std::wstring& s, std::wstring_view prefix) {
    return s.size() >= prefix.size() && std::wstring_view(s).substr(0, prefix.size()) == prefix;
}

bool isQuote(wchar_t c) { return c == L'\'' || c == L'"'; }

// The line log costs more than the rest of the dispatch: it is not even formatted when the debug
// log would drop it (closed, or the novel state's debug output switched off).
bool lineLogWanted() {
    if (NHelper::debugLogClosed()) return false;
    const NovelState* s = Services::SysVars();
    return !s || s->m_debugOutput;
}

// Joins words in quotes back into one token that keeps its quotes and the blanks that stood
// between the words in the line; in text mode every word goes into one token, and only a word
// that begins with a quote starts a new one. A word that opens a group closes it at once only
// when it is at least two characters long (so a lone quote starts a quoted text: ' world').
void joinQuotedWords(TokenList& tokens, const std::wstring& line, bool textMode) {
    // Most lines have nothing to join: they keep their list as it is.
    if (!textMode && std::none_of(tokens.begin(), tokens.end(),
                                  [](const std::wstring& t) { return !t.empty() && isQuote(t.front()); }))
        return;
    TokenList joined;
    joined.reserve(tokens.size());
    bool open = false;
    size_t search = 0;
    for (std::wstring& t : tokens) {
        bool opened = false;
        if (textMode && joined.empty()) joined.emplace_back();
        if (!open && !t.empty() && isQuote(t.front())) {
            open = opened = true;
            joined.emplace_back();
        }
        const size_t at = line.find(t, search);
        const size_t length = t.size();
        if (!textMode && !open) {
            joined.push_back(std::move(t));
        } else {
            std::wstring& last = joined.back();
            if (!last.empty()) {
                // The separator that stood in the line before the word (a blank when the word
                // cannot be found there, as with a token list that did not come from the line).
                if (at != std::wstring::npos)
                    last.append(line, search, at - search);
                else
                    last.push_back(L' ');
            }
            last += t;
        }
        const std::wstring& word = joined.back();  // t itself, or the group it was added to
        if (open && length > 0 && isQuote(word.back()) && (!opened || length >= 2)) {
            open = false;
            joined.back() = NHelper::trimSpaces(joined.back());
        }
        if (at != std::wstring::npos) search = at + length;
    }
    tokens = std::move(joined);
}

// How deep lines handed on by other lines (if, loop, triggers, buttons, Lua) are nested at the
// moment, over every parser.
int g_handedOnDepth = 0;

}  // namespace

int Parser::ParseTokens(std::wstring completeline, TokenList& tokens, bool external) {
    // A line handed on by another line runs only up to a fixed depth: "if x if x ... " nested
    // thousands of times would run the host thread out of stack.
    if (external && g_handedOnDepth >= MAX_LINE_NESTING) {
        NHelper::OutputDebugStringF(L"ERROR. [Parser::ParseTokens] the line hands on commands more than %i deep: "
                                    L"the rest of it is not run (script:%s, line:%i) \n",
                                    MAX_LINE_NESTING, m_scriptName, m_readLineNo);
        return m_readLineNo;
    }
    struct Depth {
        bool counted;
        explicit Depth(bool external) : counted(external) { g_handedOnDepth += counted ? 1 : 0; }
        ~Depth() { g_handedOnDepth -= counted ? 1 : 0; }
    } depth(external);
    // A handler may pop or replace this parser (a script that ends at once, a load): keep it
    // alive until the line is done.
    const std::shared_ptr<Parser> keepAlive = weak_from_this().lock();
    // What the handlers report names this line, and one failure of it opens one error box.
    const NHelper::LineInDispatch place(m_scriptName, m_readLineNo);
    const NHelper::ErrorBoxGroup boxes;
    const bool scenario = m_scenario.get(true);
    if (lineLogWanted()) {
        // The line as the author wrote it: a script with Windows line ends keeps a carriage return
        // at the end of each line, which the log does not echo.
        std::wstring_view shown(completeline);
        while (!shown.empty() && shown.back() == L'\r') shown.remove_suffix(1);
        NHelper::OutputDebugStringF(L"[PARSETOKENS] line:%s (scenario:%s) (script:%s, lineNo:%i) \n", shown,
                                    scenario ? L"T" : L"F", m_scriptName, m_readLineNo);
    }
    ORV_ASSERT(orv::Services::pNCommands != nullptr);
    const NovelCommands& commands = *Services::pNCommands;

    if (tokens.empty()) {
        NHelper::OutputDebugStringF(
            L"WARNING. [Parser::ParseTokens] parseTokens.size() == 0. reparsing Parser.completeline%s \n",
            NHelper::scriptPlace());
        tokens = NHelper::tokenize(completeline);
    }

    // "~": leaves scenario mode; the line is then read as a command.
    if (!completeline.empty() && completeline.front() == L'~') {
        m_scenario.set(false, false);
        if (!tokens.empty() && !tokens.front().empty()) tokens.front().erase(0, 1);
        completeline.erase(0, 1);
    }

    // Comments ("//"), outside scenario mode only. A "//" right after a ":" is part of an
    // address (http://...) and stays.
    if (!m_scenario.get()) {
        const size_t cut = completeline.find(L"//");
        if (cut != std::wstring::npos && cut >= 2 && completeline[cut - 1] != L':') {
            completeline.erase(cut);
            if (completeline.size() >= 2 && completeline.front() == L'~') completeline.erase(0, 1);
            tokens = NHelper::tokenize(completeline);
        }
        if (completeline.size() >= 2 && (startsWith(completeline, L"//") || startsWith(completeline, L"~//")))
            return m_readLineNo;
    }

    m_scenario.trim();
    const bool textMode = !external && !m_scenario.empty() && m_scenario.get(true);

    // Lua code keeps its quotes and separators.
    if (!tokens.empty() && tokens.front().find(L"lua") == std::wstring::npos)
        joinQuotedWords(tokens, completeline, textMode);

    bool sync = false;
    if (textMode) {
        // The text handlers read the line itself; the scenario flag stays as it is.
        LineDispatch::CommandCall call{tokens, completeline, sync, *this};
        if (startsWith(completeline, L"\"")) {
            call.newLine = true;
            LineDispatch::showTextLine(call);
        } else if (completeline.size() >= 2 && startsWith(completeline, L"-\"")) {
            LineDispatch::showTextLine(call);
        } else if (completeline.size() >= 2) {
            const std::wstring continued = L"-\"" + completeline;
            LineDispatch::CommandCall continuedCall{tokens, continued, sync, *this};
            LineDispatch::showTextLine(continuedCall);
        }
        return m_readLineNo;
    }

    if (tokens.empty()) return m_readLineNo;

    if (!tokens.front().empty() && tokens.front().front() == L'.') {
        NHelper::OutputDebugStringF(L"[ParseTokens] SYNC COMMAND wants to be executed \n");
        tokens.front().erase(0, 1);
        sync = true;
    }
    long long duration = 0;
    if (&tokens != &parseTokens) parseTokens = tokens;

    const int position = commands.dispatchPosition(tokens);
    if (position < 0) {
        if (tokens.front() != L"script_fin")
            NHelper::OutputDebugStringF(
                L"WARNING. [ParseTokens] UNKNOWN or INVALID COMMAND:'%s' script-name:%s curline:%i \n", tokens.front(),
                m_scriptName, m_readLineNo);
    } else {
        const auto slot = static_cast<std::size_t>(position);
        const LineDispatch::Entry& entry = LineDispatch::table()[slot];
        if (entry.flags & LineDispatch::SYNC_ALWAYS) sync = true;
        // A command that hands the rest of its line on (if, loop) works on parseTokens itself,
        // and the line's text is let go before it runs: each level of nesting holds no copy of
        // what it hands on. Any other handler gets its own copy, as a line it starts on this
        // parser (Lua) replaces parseTokens while it runs.
        const bool handsOn = entry.flags & LineDispatch::HANDS_ON;
        TokenList copy;
        if (handsOn)
            std::wstring().swap(completeline);
        else
            copy = tokens;
        LineDispatch::CommandCall call{handsOn ? parseTokens : copy, completeline, sync, *this};
        const int result = LineDispatch::run(slot, call);
        if (entry.flags & LineDispatch::SCENARIO_AFTER) setScenario(true);
        switch (entry.use) {
            case LineDispatch::ResultUse::DURATION: duration = result; break;
            case LineDispatch::ResultUse::JUMP:
                if (result != 0) return result;
                break;
            case LineDispatch::ResultUse::WAIT:
                if (result != -1) {
                    duration = result;
                    sync = true;
                }
                break;
            case LineDispatch::ResultUse::IGNORED: break;
        }
    }

    // A synchronised command waits for what it started (the tweens release the wait).
    NovelState* s = Services::SysVars();
    if (s && (s->m_gameMode || s->m_tweenAnimationDisplay) && sync && duration > 0 && s->m_textReadMethod != 2) {
        m_syncStart = std::chrono::steady_clock::now();
        m_syncDuration = duration;
        m_syncLine = m_readLineNo;
        if (s->m_gameMode) m_ParserState = WAIT_CMDFIN;
    }
    return m_readLineNo;
}

}  // namespace orv
