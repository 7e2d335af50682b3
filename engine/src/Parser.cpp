// The script reader: reading line by line, stopping, moving to lines, bookmarks and scripts, and
// the record of lines already read (SaveData/global0.xml).
#include "Parser.h"

#include <cwchar>
#include <unordered_map>

#include "NParser.h"
#include "NStream.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "ScriptRegex.h"
#include "Services.h"
#include "Variables.h"
#include "entities/NBacklog.h"
#include "entities/NCamera.h"

namespace orv {

// ---- ScriptText ---------------------------------------------------------------------------------

void ScriptText::assign(std::wstring text) {
    m_text = std::move(text);
    m_lineStarts.clear();
    m_lineStarts.push_back(0);
    // Entry k holds the offset of line k + 1: "a\nbc" gives 0 and 2. A text that ends with a line
    // feed gets one more start, equal to its size; seekLine can go there, but readLine then fails.
    for (size_t i = 0; i < m_text.size(); ++i)
        if (m_text[i] == L'\n') m_lineStarts.push_back(i + 1);
    m_pos = 0;
    // An empty text is not good from the start, and this is how checkScriptLoaded tells that a
    // script did not open.
    m_good = !m_text.empty();
}

// Go by the return value, not by good(), to know whether a line was read: for "a\nb" the second
// call returns true with "b" and already leaves m_good false. The line feed is dropped, but a
// carriage return before it stays in the line.
bool ScriptText::readLine(std::wstring& out) {
    out.clear();
    if (!m_good || m_pos >= m_text.size()) {
        // Nothing left: like a stream at its end, the read fails and the end is reached.
        m_good = false;
        m_pos = m_text.size();
        return false;
    }
    size_t nl = m_text.find(L'\n', m_pos);
    if (nl == std::wstring::npos) {
        out.assign(m_text, m_pos, std::wstring::npos);
        m_pos = m_text.size();
        m_good = false;  // the last line had no line feed: the end is reached with it
        return true;
    }
    out.assign(m_text, m_pos, nl - m_pos);
    m_pos = nl + 1;
    return true;
}

// Lines count from 1, and any n of 1 or less means the start. A number past the last line puts the
// reader in the end state, where the next read fails.
void ScriptText::seekLine(int n) {
    m_good = true;
    const size_t skip = n <= 1 ? 0 : static_cast<size_t>(n - 1);
    if (skip < m_lineStarts.size()) {
        m_pos = m_lineStarts[skip];
        if (m_text.empty()) m_good = false;
    } else {
        m_pos = m_text.size();
        m_good = false;
    }
}

// A negative number is refused and the position stays as it was; 0 and 1 both go to the first
// line.
bool GotoLine(ScriptText& text, int n) {
    if (n < 0) {
        NHelper::OutputDebugStringF(L"[GotoLine] incorrect line no: %d \n", n);
        return false;
    }
    text.clearState();
    text.seekLine(n);
    return true;
}

// ---- construction ---------------------------------------------------------------------------------

namespace {
const std::wstring kSlashes(55, L'/');

NovelState* state() { return Services::SysVars(); }
bool inPlay() {
    NovelState* s = state();
    return s && s->m_gameMode;
}
// Without a command table the built-in name itself is the keyword. With one, the result may be
// empty, so callers that search for the keyword test for that first.
std::wstring keywordOf(const wchar_t* builtin) {
    return Services::pNCommands ? Services::pNCommands->currentKeyword(builtin) : std::wstring(builtin);
}
std::wstring global0Path() { return gameFolder + SAVEDATA_FOLDER + L"global0.xml"; }
}  // namespace

Parser::Parser(std::wstring scriptName, std::wstring scriptText, std::uint8_t scriptType)
    : m_scriptName(std::move(scriptName)), m_scriptType(scriptType) {
    m_infile.assign(std::move(scriptText));
    const bool opened = checkScriptLoaded();
    if (m_scriptType == scripttype::MAIN) NHelper::OutputDebugStringF(L"[Parser] CREATING MAIN PARSER... \n");
    // A script that did not open has been reported as such, not as opened.
    if (opened)
        NHelper::OutputDebugStringF(L"\n%s\n[Parser] CONSTRUCTOR: script opened. filename: \"%s\" \n%s\n", kSlashes,
                                    m_scriptName, kSlashes);
}

Parser::~Parser() {
    m_infile.assign(std::wstring());
    NHelper::OutputDebugStringF(L"[~Parser] DESTRUCTION complete. final_script:\"%s\" \n%s", m_scriptName, kSlashes);
}

bool Parser::checkScriptLoaded() {
    if (m_infile.good()) return true;
    NHelper::OutputDebugStringF(L"\n[Parser] WARNING: SCRIPT CORRUPTED OR NOT LOADED!!! \"%s\" \n", m_scriptName);
    return false;
}

bool Parser::onStack() const {
    const orv::NParser* stack = Services::pNParser.get();
    return stack && stack->contains(this);
}

// A parser is covered when another one has a higher index: of three parsers, index 1 is covered (2
// < 3) and index 2 is on top (3 < 3 fails). An index of -1 counts as not covered.
bool Parser::isStackedOver() const {
    const orv::NParser* stack = Services::pNParser.get();
    return m_idx != -1 && stack && m_idx + 1 < stack->getParserCount();
}

void Parser::setScriptText(const std::wstring& name, const std::wstring& text, bool reset) {
    NovelState* s = state();
    // The same name means an edited text of the same script, so the reading position and all
    // line-keyed values are kept. Another name makes the values recorded by line meaningless,
    // because they refer to lines of the old script.
    if (name != m_scriptName) {
        if (s && (!s->m_application || reset)) {
            RemoveEntities();
            if (s->m_registry.backlog) s->m_registry.backlog->reset();
            s->m_backlogShown = LineStateHistory<bool>(false);
            s->m_backlogTextbox = LineStateHistory<std::wstring>();
            s->curUseTextareaName = LineStateHistory<std::wstring>();
            s->m_macros = LineStateHistory<MacroMap>();
            s->m_animations = LineStateHistory<AnimationMap>();
            s->m_btnBasicRes = LineStateHistory<std::array<std::wstring, 5>>();
            s->textAutoWait = LineStateHistory<bool>(false);
            s->m_variables = LineStateHistory<VariableMap>();
            s->m_keyTriggers.clear();
            s->m_mouseTriggers.clear();
            // Has to follow the two clears, which also removed the default bindings.
            s->setDefaultTriggers();
            NHelper::OutputDebugStringF(L"[Parser::setScriptText] script rest. EDITOR MODE: RESETTING SYSVARS \n");
        }
        m_scenario.clear();
        m_scriptName = name;
        m_readLineNo = 1;
        NHelper::OutputDebugStringF(L"[Parser::setScriptText] script reset. filename: \"%s\" \n", m_scriptName);
    }
    if (m_readLineNo == 0) m_readLineNo = 1;
    m_infile.assign(text);
    m_infile.clearState();
    seekLine(reset ? 1 : m_readLineNo);
    NHelper::OutputDebugStringF(L"[Parser::setScriptText] script update. filename: \"%s\" \n", m_scriptName);
}

// ---- reading ----------------------------------------------------------------------------------------

void Parser::ReadScript(int untilLine) {
    NovelState* s = state();
    // A stopped parser or a finished game reads nothing, and the state and line number are left
    // alone.
    if ((s && s->m_gameOver) || m_ParserState == PARSE_STOP) return;
    if (!onStack()) {
        NHelper::OutputDebugStringF(L"[Parser::ReadScript] '%s' is not on the parser stack: it is not read \n",
                                    m_scriptName);
        return;
    }
    // A handler may pop or replace this parser while it reads; keep it alive for the pass.
    const std::shared_ptr<Parser> self = weak_from_this().lock();
    const auto start = std::chrono::steady_clock::now();
    m_readUntilLine = untilLine;
    ++m_readLineNo;
    // Otherwise ReadScriptBreak would find the script_fin that ended an earlier pass and stop this
    // one before its first line.
    parseTokens.clear();
    resetStateForRead();
    readLines();
    --m_readLineNo;
    s = state();
    if (!(s && s->m_gameOver)) {
        auto main = Services::getMainParser();
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        NHelper::OutputDebugStringF(
            L"[Parser::ReadScript] duration:%ims. script:'%s'(idx:%i) read until line:%i (mainscriptline:%i) \n\n", ms,
            m_scriptName, m_idx, m_readLineNo, main ? main->m_readLineNo : -1);
    }
}

void Parser::queueReadScript(int untilLine) {
    // One read waiting is enough: a script that asks again and again before the frame loop gets
    // to it (a continueRead inside a loop without a wait) would pile up reads without end.
    // The token lives as long as the queued function: the read no longer waits once it has run
    // or when the queue was emptied without running it.
    if (!m_queuedRead.expired()) return;
    auto token = std::make_shared<char>(0);
    m_queuedRead = token;
    // The queue holds a weak pointer so that a waiting read does not keep an ended parser alive;
    // the name is copied for the log line in that case.
    std::weak_ptr<Parser> weak = weak_from_this();
    Services::pushDeferredFunction([weak, untilLine, name = m_scriptName, token] {
        const std::shared_ptr<Parser> parser = weak.lock();
        // Released before reading, because the token lives as long as this function runs: a
        // request to read on made during ReadScript would otherwise be dropped as already waiting.
        if (parser) parser->m_queuedRead.reset();
        if (!parser || !parser->onStack()) {
            NHelper::OutputDebugStringF(
                L"[Parser::queueReadScript] script '%s' has ended since it asked to read on: nothing is read \n", name);
            return;
        }
        parser->ReadScript(untilLine);
    });
}

// Reports a yield once: asking also clears the mark.
bool Parser::takeFrameYield() { return std::exchange(m_yieldedToFrame, false); }

void Parser::resetStateForRead() {
    if (m_ParserState == WAIT_CMDFIN && m_readLineNo <= m_syncLine) {
        m_ParserState = PARSE_CONT;
        return;
    }
    // Outside play these waits are lifted, so that a pass can run on to the line the caller asked
    // for. States not listed here keep their hold.
    if (m_ParserState != PARSE_FIN && !inPlay()) {
        switch (m_ParserState) {
            case PARSE_POP:
            case WAIT_CMDFIN:
            case WAIT_BTNSEL:
            case WAIT_MSGBOXSEL:
            case WAIT_MOVIEFIN: m_ParserState = PARSE_CONT; return;
            default: break;
        }
    }
    // A pass that reached its end or its line limit left PARSE_FIN behind; a new request to read
    // makes the script readable again.
    if (m_ParserState == PARSE_FIN) m_ParserState = PARSE_CONT;
}

std::wstring Parser::applyMacros(std::wstring line) {
    // The macro keyword is fixed by the first line the engine ever reads.
    static const std::wstring macroKeyword = keywordOf(L"macro");
    NovelState* s = state();
    if (!s) return line;
    // An empty keyword would be found at position 0 of every line, and no macro would ever apply.
    // Position 1 allows for one character in front of the keyword.
    if (!macroKeyword.empty()) {
        const size_t at = line.find(macroKeyword);
        if (at == 0 || at == 1) return line;  // a macro definition is never rewritten
    }
    const MacroMap& rules = s->m_macros.get(true);
    if (rules.empty()) return line;
    // Rules apply in the order they were first defined; a pattern that does not compile is
    // logged once and skipped, and the rules after it still apply.
    std::wstring replaced;
    for (size_t i = 0; i < rules.size(); ++i) {
        const MacroMap::Rule& rule = rules.at(i);
        // "blankline" stands for an empty line; on any other line it is a pattern like the rest.
        if (rule.pattern == L"blankline" && (line.empty() || line[0] == L'\r')) {
            // A blank line in a text with carriage returns arrives as "\r", hence the second half
            // of the test. The rules after this one work on the replacement.
            line = rule.replacement;
            continue;
        }
        // Compiled at the first line that needs it and kept in the rule, so later lines go
        // straight to the expression.
        if (!rule.compiled) rule.compiled = cachedScriptRegex(rule.pattern, false);
        CachedScriptRegex& macro = *rule.compiled;
        if (macro.refused) continue;
        if (!macro.regex.ok()) {
            // Both cases are logged once, by different means: a refused pattern leaves at the test
            // above from the next line on, while an invalid one comes here again and is silenced
            // by warned.
            if (macro.regex.refusedAtCompile()) {
                macro.refused = true;
                NHelper::OutputDebugStringF(L"ERROR. [Parser] macro pattern '%s' is refused: %s (script:%s, line:%i) \n",
                                            rule.pattern, macro.regex.error(), m_scriptName, m_readLineNo);
            } else if (!macro.warned) {
                macro.warned = true;
                NHelper::OutputDebugStringF(L"WARNING. [Parser] macro pattern '%s' is not a valid expression (%s); "
                                            L"it is skipped \n",
                                            rule.pattern, macro.regex.error());
            }
            continue;
        }
        switch (macro.regex.replaceAll(line, rule.replacement, replaced)) {
            // The next rule sees the new text, so rules build on each other: with a to b and then
            // b to c, an "a" ends up as "c".
            case ScriptRegex::Result::Matched: line.swap(replaced); break;
            case ScriptRegex::Result::NoMatch: break;
            case ScriptRegex::Result::OverLimit:
                // Once is enough: a pattern that backtracks without end on one line would cost
                // as much again on every line like it.
                macro.refused = true;
                NHelper::OutputDebugStringF(
                    L"ERROR. [Parser] macro pattern '%s' needs more work than a pattern may take on a line of %i "
                    L"characters: the line keeps its text and the pattern is not used again (script:%s, line:%i) \n",
                    rule.pattern, static_cast<long long>(line.size()), m_scriptName, m_readLineNo);
                break;
        }
    }
    return line;
}

void Parser::readLines() {
    if (m_ParserState == PARSE_FIN) m_ParserState = PARSE_CONT;
    std::wstring line;
    int backwardMoves = 0;
    // The tokens of each piece go into parseTokens in place: its strings keep their storage
    // from one line to the next.
    while (!ReadScriptBreak()) {
        // Comes before the line is dispatched because it may end skipping at the first unread
        // line, and that line must already run in the normal way.
        updateReadTracker();
        const size_t lineStart = m_infile.position();
        const int lineNo = m_readLineNo;
        // What the macros and the {{name}} markers of this line report names it too.
        const NHelper::LineInDispatch place(m_scriptName, lineNo);
        // A failed read leaves line empty and is handled like a blank line; this happens once at
        // the end of a text that closes with a line feed.
        m_infile.readLine(line);
        m_scenario.trim();
        // A byte order mark would become part of the first word, and the command there would not
        // be recognised.
        if (!line.empty() && line[0] == L'\uFEFF') line.erase(0, 1);
        // Macros run before the split at '|', so one replacement can turn a line into several
        // commands.
        line = applyMacros(std::move(line));

        int result = m_readLineNo;
        size_t pieceStart = 0;
        bool stopped = false;
        for (;;) {
            // "a | b" gives the pieces "a" and "b"; "a||b" also gives an empty one between them,
            // which is dispatched too. Just spaces are trimmed from a piece.
            const size_t bar = line.find(L'|', pieceStart);
            // The piece without its blanks at either end (trimmed as a view: one copy).
            std::wstring_view view = std::wstring_view(line).substr(
                pieceStart, bar == std::wstring::npos ? std::wstring_view::npos : bar - pieceStart);
            const size_t first = view.find_first_not_of(L' ');
            view = first == std::wstring_view::npos ? std::wstring_view()
                                                    : view.substr(first, view.find_last_not_of(L' ') - first + 1);
            std::wstring piece(view);
            // Markers are filled in piece by piece, after the split: a piece sees variables set by
            // the piece before it on the same line, and a '|' inside a value does not split the
            // line.
            if (piece.find(L"{{") != std::wstring::npos) piece = replaceVariableMarkers(piece);
            NHelper::tokenizeInto(piece, parseTokens);
            result = ParseTokens(std::move(piece), parseTokens, false);
            Services::CheckEntitiesAreSane();
            if (!onStack()) {  // popped or replaced by what the line did: stop reading it
                stopped = true;
                break;
            }
            if (bar == std::wstring::npos) break;
            pieceStart = bar + 1;
        }
        if (stopped) return;
        if (result != m_readLineNo) ReadScriptJumpedToLine(result);
        // The line moved reading back to it or before it: one more turn of a loop.
        const bool movedBack = m_infile.position() <= lineStart && !m_infile.atEnd();
        ++m_readLineNo;
        // The count begins at 0 in each pass and matters just while this parser would read on at
        // once. A loop that waits or starts another script leaves the pass by itself.
        if (movedBack && ++backwardMoves >= MAX_BACKWARD_MOVES_PER_READ && m_ParserState == PARSE_CONT &&
            !isStackedOver()) {
            if (inPlay()) {
                // The frame loop runs what waits for it (key triggers, clicks, button scripts)
                // before it reads on, so that something from outside can still end the loop.
                m_yieldedToFrame = true;
                NHelper::OutputDebugStringF(
                    L"WARNING. [Parser::ReadScript] script '%s' went back %i times in one read without waiting "
                    L"(line %i): reading goes on at the next frame \n",
                    m_scriptName, backwardMoves, lineNo);
            } else {
                // While editing nothing waits: the loop would never end.
                m_ParserState = m_scriptType == scripttype::MAIN ? PARSE_FIN : PARSE_POP;
                NHelper::OutputDebugStringF(
                    L"ERROR. [Parser::ReadScript] script '%s' went back %i times in one read (line %i): it loops "
                    L"without end while editing and is ended \n",
                    m_scriptName, backwardMoves, lineNo);
            }
            return;  // in play the parser stays PARSE_CONT: the frame loop reads on
        }
    }
    // Waiting, popping and covered parsers keep their state so that they can go on later. A pass
    // that stopped at m_readUntilLine also ends as PARSE_FIN, which the next ReadScript turns
    // back.
    if (m_ParserState == PARSE_CONT && !isStackedOver()) m_ParserState = PARSE_FIN;
}

bool Parser::ReadScriptBreak() {
    if (isStackedOver()) return true;
    // The good() test is what ends a pass whose last line had no line feed: that line has been
    // dispatched by now, and nothing follows it.
    if (!m_infile.good() || m_ParserState != PARSE_CONT) {
        NHelper::OutputDebugStringF(L"[Parser::ReadScriptBreak] curline:'%s' \n", NHelper::joinTokens(parseTokens));
        if (m_ParserState == PARSE_FIN)
            NHelper::OutputDebugStringF(L"[Parser::ReadScriptBreak] PARSE_FIN \n");
        else
            NHelper::OutputDebugStringF(
                L"[Parser::ReadScriptBreak] m_infile.eof() || m_ParserState != PARSE_CONT. m_ParserState:%i ",
                static_cast<int>(m_ParserState));
        return true;
    }
    NovelState* s = state();
    if (s && s->m_gameOver) return true;
    // parseTokens still holds the last piece of the previous line, so a script_fin takes effect
    // here, after its line was dispatched. The test accepts one character in front and anything
    // behind, so script_fin_complete passes as well.
    if (!parseTokens.empty()) {
        const size_t at = parseTokens[0].find(L"script_fin");
        if (at == 0 || at == 1) {
            if (m_scriptType != scripttype::MAIN)
                m_ParserState = PARSE_POP;
            else if (inPlay())
                m_ParserState = PARSE_FIN;
            else
                return false;  // the editor shows the whole main script
            if (parseTokens[0] == L"script_fin_complete" && Services::pNParser) Services::pNParser->finishSubParsers();
            return true;
        }
    }
    if (m_idx == 0 && m_readUntilLine != -1 && m_readLineNo > m_readUntilLine) return true;
    return false;
}

// Carries a script on during play. A wait that is over sets PARSE_CONT and falls through to the
// read at the end, so no further call is needed. It ends WAIT_CMDFIN and SYNC_EXEC; the other
// waits are left to whatever ends them.
void Parser::AutoContScript_ifNeeded() {
    if (!inPlay()) return;
    if (m_ParserState == WAIT_CMDFIN) {
        bool tweening = false;
        if (EntityRegistry* reg = Services::Entities()) {
            // Inert tweens never finish, so they must not hold the script for ever.
            reg->forEach([&](const std::shared_ptr<NEntity>& e) { tweening = tweening || e->hasRunningTweens(); });
            if (reg->camera && reg->camera->hasRunningTweens()) tweening = true;
        }
        if (tweening) return;
        NHelper::OutputDebugStringF(L"[AutoContScript_ifNeeded] WARNING. ParserState::WAIT_CMDFIN but no tweens running. \n");
        m_ParserState = PARSE_CONT;
    }
    if (m_ParserState == SYNC_EXEC) {
        const auto now = std::chrono::steady_clock::now();
        const long long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_syncStart).count();
        // The wait ends at the first call at or past its duration: with 500 ms, a call at 480 ms
        // leaves it and one at 516 ms ends it.
        if (elapsed >= m_syncDuration) {
            NHelper::OutputDebugStringF(L"[AutoContScript_ifNeeded] SYNC_EXEC COMPLETE. duration:%ims \n", elapsed);
            m_ParserState = PARSE_CONT;
            m_syncStart = now;
            m_syncDuration = 0;
        }
    }
    if (m_ParserState == PARSE_CONT) {
        NHelper::OutputDebugStringF(L"[AutoContScript_ifNeeded] PARSE_CONT: AUTO CONTINUE SCRIPT. start_readlineno:%i \n",
                                    m_readLineNo);
        ReadScript(-1);
    }
}

void Parser::setSyncExec(long long ms) {
    NovelState* s = state();
    if (!s) return;
    // In these cases the command has no wait and reading goes straight on: outside play with tween
    // display off, no duration, or read method 2, the one updateReadTracker treats as skipping.
    if (!(s->m_gameMode || s->m_tweenAnimationDisplay) || ms <= 0 || s->m_textReadMethod == 2) return;
    m_syncStart = std::chrono::steady_clock::now();
    m_syncDuration = ms;
    m_syncLine = m_readLineNo;
    // Leaving PARSE_CONT is what halts the reading loop, at its next ReadScriptBreak;
    // AutoContScript_ifNeeded measures the time from m_syncStart.
    m_ParserState = SYNC_EXEC;
}

void Parser::ReadScriptJumpedToLine(int line) {
    NHelper::OutputDebugStringF(L"[Parser::ReadScriptJumpedToLine] jump occured from:%i to line:%i (+refline:%i) \n",
                                m_readLineNo, line, line + m_refLine);
    m_readLineNo = line;
}

// Runs a command that does not come from the line being read. The parser's own tokens are put back
// afterwards because ReadScriptBreak still examines them for a script_fin.
int Parser::ParseExternalTokens(const std::wstring& completeline, TokenList& tokens, bool external) {
    // Put back on every way out (a handler's exception, which the Lua bridge turns into a Lua error).
    struct Restore {
        TokenList& tokens;
        TokenList saved;
        ~Restore() { tokens = std::move(saved); }
    } restore{parseTokens, parseTokens};
    return ParseTokens(completeline, tokens, external);
}

// ---- moving -----------------------------------------------------------------------------------------

void Parser::seekLine(int n) {
    NovelState* s = state();
    // Outside play, the main script will run line n and those after it again, so what they created
    // is removed first; otherwise it would exist alongside its second copy.
    if (m_scriptType == scripttype::MAIN && m_idx == 0 && s && !s->m_gameMode) Services::RemoveEntitiesFromLine(n);
    m_infile.clearState();
    GotoLine(m_infile, n);
    // n is the line to read next, while m_readLineNo names the last one read; ReadScript adds the
    // 1 back.
    m_readLineNo = n - 1;
    m_scenario.trim();
    if (s) {
        s->m_btnBasicRes.trim();
        s->textAutoWait.trim();
    }
}

namespace {
void resetButtonBasicRes() {
    if (NovelState* s = Services::SysVars()) s->m_btnBasicRes.set({L"none", L"none", L"none", L"", L""}, false);
}
}  // namespace

int Parser::GotoBookmark(const std::wstring& name) {
    checkScriptLoaded();
    m_infile.clearState();
    // The search covers the whole script from its top, so bookmarks before the current line are
    // found too, and the first of two equal names wins.
    m_infile.rewind();
    int lineNo = 1;
    m_scenario.set(false, false);
    resetButtonBasicRes();
    const std::wstring keyword = keywordOf(L"bookmark");
    std::wstring line;
    while (m_infile.readLine(line)) {
        // The raw line is searched, without macros or the split at '|', so the bookmark keyword
        // has to come first on its line.
        TokenList words = NHelper::tokenize(line);
        if (!words.empty()) {
            // The scan replays where quoted text opens and where a "~" closes it, so that
            // m_scenario fits the place of the bookmark on arrival. The "~" is cut off so that a
            // bookmark written right behind it still matches.
            if (words[0].rfind(L"\"", 0) == 0) m_scenario.set(true, false);
            if (words[0].rfind(L"~", 0) == 0) {
                m_scenario.set(false, false);
                words[0].erase(0, 1);
            }
        }
        if (words.size() >= 2 && !keyword.empty() && words[0].rfind(keyword, 0) == 0 && words[1] == name) {
            NHelper::OutputDebugStringF(
                L"\n[GotoBookmark] jumping from line:%i to found bookmark:%s (line:%i)(+refline:%i) \n", m_readLineNo,
                name, lineNo, lineNo + m_refLine);
            m_readLineNo = lineNo;
            // Further words declare variables: "bookmark shop item price" names item and price,
            // which PushScriptVarNames fills in.
            if (words.size() >= 3) setScriptVarNames(TokenList(words.begin() + 2, words.end()));
            return lineNo;
        }
        ++lineNo;
    }
    NHelper::OutputDebugStringF(
        L"[GotoBookmark] ERROR. BOOKMARK:%s DOES NOT EXIST. restoring script to previous state%s \n", name,
        NHelper::scriptPlace());
    seekLine(m_readLineNo + 1);
    return -1;
}

void Parser::GoToScript(const std::wstring& scriptName, const std::wstring& bookmark) {
    // Has to run while m_scriptName and m_readTracker still belong to the script being left.
    SaveCurReadlineTracker();
    std::wstring text;
    // Nothing of the parser has changed up to here, so after a failed read the old script simply
    // goes on.
    if (!NStream::ReadScriptFile(scriptName, text)) {
        NHelper::OutputDebugStringF(
            L"ERROR [Parser::GoToScript] FAILED! dest-script:%s, dest-bookmark:%s (COULD NOT READ TXT FILE)%s \n",
            scriptName, bookmark, NHelper::scriptPlace());
        return;
    }
    m_scriptName = scriptName;
    m_infile.assign(std::move(text));
    m_readLineNo = 0;
    m_scenario.set(false, false);
    resetButtonBasicRes();
    int line = 0;
    if (!bookmark.empty()) {
        line = GotoBookmark(bookmark);
        if (line != -1)
            NHelper::OutputDebugStringF(L"[GoToScript] script jump complete. current_script:%s, bookmark:%s \n",
                                        m_scriptName, bookmark);
    } else {
        NHelper::OutputDebugStringF(L"[GoToScript] script jump complete. current_script:%s \n", m_scriptName);
    }
    // A missing bookmark gives -1, which becomes 0 here, so the new script is read from its first
    // line.
    m_readLineNo = line > 0 ? line : 0;
    LoadCurReadlineTracker();
}

void Parser::setScriptVarNames(const TokenList& names) {
    for (const auto& n : names) m_scriptVars.emplace_back(n, L"");
}

// Values go to names by position. With the names a and b and the single value 5, a becomes 5 and b
// is emptied, so no value from an earlier call remains; surplus values are ignored.
void Parser::PushScriptVarNames(const TokenList& values) {
    for (size_t i = 0; i < m_scriptVars.size(); ++i) {
        if (i >= values.size()) {
            m_scriptVars[i].second.clear();
            NHelper::OutputDebugStringF(L"\nWARNING. [PushScriptVarNames] user did not provide sufficient variables. "
                                        L"%s gets no value%s \n",
                                        m_scriptVars[i].first, NHelper::scriptPlace());
            continue;
        }
        const std::wstring& v = values[i];
        // A leading quote means the first and last characters are cut off: 'abc' has 5 characters
        // and substr(1, 3) leaves abc. A lone quote is kept as it is.
        if (v.size() >= 2 && v[0] == L'\'')
            m_scriptVars[i].second = v.substr(1, v.size() - 2);
        else
            m_scriptVars[i].second = v;
    }
}

// ---- read tracker -----------------------------------------------------------------------------------

void Parser::updateReadTracker() {
    NovelState* s = state();
    if (!s || !s->m_gameMode || m_idx != 0) return;
    if (m_readTracker.empty()) {
        LoadCurReadlineTracker();
        // A script without a record starts with a range of just the current line, so the map is
        // not empty below and the iterator is valid.
        if (m_readTracker.empty()) m_readTracker.emplace(m_readLineNo, m_readLineNo);
    }
    auto it = m_readTracker.upper_bound(m_readLineNo);
    if (it != m_readTracker.begin())
        --it;
    else
        it = m_readTracker.begin();
    // Worked out before the line is recorded below; afterwards every line would count as already
    // read, and skipping would not stop.
    const bool outside = m_readLineNo < it->first || m_readLineNo > it->second;
    if (s->m_textReadMethod == 2 && s->sysTextSkipMethod == 1) {
        if (outside) {
            s->m_textReadMethod = 0;
            NHelper::OutputDebugStringF(L"\n...skip fin. out of range (skipmode:%i, s:%s, l:%i) (skiprange:%i~%i) \n",
                                        s->sysTextSkipMethod, m_scriptName, m_readLineNo, it->first, it->second);
        } else {
            NHelper::OutputDebugStringF(L"\n...skipping (skipmode:%i, s:%s, l:%i) (skiprange:%i~%i) \n",
                                        s->sysTextSkipMethod, m_scriptName, m_readLineNo, it->first, it->second);
        }
    }
    // (Compared this way round: a stored end may be the largest int.)
    if (it->second == m_readLineNo - 1)
        it->second = m_readLineNo;
    else if (outside)
        m_readTracker.emplace(m_readLineNo, m_readLineNo);
}

bool Parser::SaveCurReadlineTracker() {
    NovelState* s = state();
    if (!s || !s->m_application || m_idx != 0) return false;
    NHelper::XmlDocument doc;
    const std::wstring path = global0Path();
    // The file holds the records of other scripts too, so it is loaded and just this script's
    // entry is replaced. When nothing can be loaded, the entry goes into a new document.
    NHelper::loadXml(doc, path, true);
    pugi::xml_node tracker = NHelper::getOrAppendChild(doc, "ReadTracker");
    const std::string name = NHelper::ws2s(m_scriptName);
    for (pugi::xml_node script = tracker.child("Script"); script;) {
        // Fetched before the removal, since a removed node no longer leads to its sibling.
        pugi::xml_node next = script.next_sibling("Script");
        if (name == script.attribute("name").value()) tracker.remove_child(script);
        script = next;
    }
    pugi::xml_node script = tracker.append_child("Script");
    script.append_attribute("name").set_value(name.c_str());
    for (const auto& [start, end] : m_readTracker) {
        pugi::xml_node range = script.append_child("start-end");
        range.append_attribute("start").set_value(start);
        range.append_attribute("end").set_value(end);
    }
    platform::makeDirectories(NHelper::ws2s(gameFolder + SAVEDATA_FOLDER));
    if (!NHelper::saveXml(doc, path, true)) return false;
    NHelper::OutputDebugStringF(L"\n\n[Parser::SaveCurReadlineTracker] SAVED. filename: \"%s\" \n\n", m_scriptName);
    return true;
}

bool Parser::LoadCurReadlineTracker() {
    // Emptied first, so that a failed load does not leave another script's ranges behind;
    // updateReadTracker then begins a new record.
    m_readTracker.clear();
    NHelper::XmlDocument doc;
    if (!NHelper::loadXml(doc, global0Path(), true)) return false;
    pugi::xml_node tracker = doc.child("ReadTracker");
    const std::string name = NHelper::ws2s(m_scriptName);
    pugi::xml_node found;
    for (pugi::xml_node script : tracker.children("Script"))
        if (name == script.attribute("name").value()) {
            found = script;
            break;
        }
    // With pugixml a missing ReadTracker element is a null node without children, so that case
    // ends here as well.
    if (!found) return false;
    // If two ranges share a start, the first is kept, because emplace does not overwrite.
    for (pugi::xml_node range : found.children())
        m_readTracker.emplace(range.attribute("start").as_int(), range.attribute("end").as_int());
    NHelper::OutputDebugStringF(L"\n\n[Parser::LoadCurReadlineTracker] LOADED. filename: \"%s\" \n\n", m_scriptName);
    return true;
}

}  // namespace orv
