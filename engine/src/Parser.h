// One script being read: its text, the line being read, the tokens being dispatched, its state,
// timed waits, bookmarks, script variables, scenario mode and the record of lines already read.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LineStateHistory.h"
#include "NHelper.h"
#include "NovelTypes.h"

namespace orv {

// The whole text of a script with an index of where each line starts, so moving to a line
// costs nothing and reading a line copies only that line.
class ScriptText {
public:
    void assign(std::wstring text);
    const std::wstring& text() const { return m_text; }
    // Reads the next line (without its line feed; a carriage return before it stays).
    // False at the end of the text.
    bool readLine(std::wstring& out);
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Where the next read starts (a character offset into the text).
    size_t position() const { return m_pos; }
    bool good() const { return m_good; }
    void clearState() { m_good = true; }
    // Positions before line n (1-based; 0 and 1 both mean the start).
    void seekLine(int n);
    void rewind() {
        m_pos = 0;
        m_good = true;
    }
    size_t lineCount() const { return m_lineStarts.size(); }

private:
    std::wstring m_text;
    std::vector<size_t> m_lineStarts;
    size_t m_pos = 0;
    bool m_good = false;
};

class Parser : public std::enable_shared_from_this<Parser> {
public:
    // How often one read pass may move back to a line it has already passed (a jump to an
    // earlier bookmark, a jump to the script itself) before it ends: a loop without a wait must
    // not freeze the engine. In play reading goes on at the next frame; while editing (where
    // waits do nothing, so every looping script would spin for ever) the script is ended.
    static constexpr int MAX_BACKWARD_MOVES_PER_READ = 10000;
    // How deep lines handed on by other lines (if, loop, and the command lines of triggers,
    // buttons and Lua, which count as one level) may be nested, over all parsers: a line
    // nested deeper is not run (one ERROR).
    static constexpr int MAX_LINE_NESTING = 64;

    Parser(std::wstring scriptName, std::wstring scriptText, std::uint8_t scriptType);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    bool checkScriptLoaded();
    void setScriptText(const std::wstring& name, const std::wstring& text, bool reset);
    std::wstring getScriptText() const { return m_infile.text(); }
    int getIdx() const { return m_idx; }
    const std::wstring& getScriptName() const { return m_scriptName; }
    std::uint8_t getScriptType() const { return m_scriptType; }
    ParserState& getParserState() { return m_ParserState; }
    void setParserState(ParserState s) { m_ParserState = s; }
    void setScenario(bool on) { m_scenario.set(on, false); }

    // ---- reading ----
    // One read pass. Only a parser on the parser stack reads; any other returns at once.
    void ReadScript(int untilLine);
    // Queues ReadScript(untilLine) as a deferred function (continuing after a click). When it
    // runs, a parser that is no longer on the parser stack (popped, or the stack replaced by a
    // load) is skipped with a log line.
    void queueReadScript(int untilLine);
    // True once after a read pass ended at the limit of moves back without waiting: the frame
    // loop then runs the deferred functions although the parser still reads on.
    bool takeFrameYield();
    void AutoContScript_ifNeeded();
    bool ReadScriptBreak();
    bool isStackedOver() const;
    void setSyncExec(long long milliseconds);
    void ReadScriptJumpedToLine(int line);

    // ---- dispatch (one piece of a line; Parser_Parse.cpp, LineDispatch.h) ----
    // Runs one piece of a script line: the "~", "//" and "." prefixes, scenario (text) mode,
    // quote joining, then the first command in dispatch order that takes the tokens. tokens
    // are changed in place (the command word loses its prefix, quoted words are joined) and
    // kept as parseTokens. External lines (buttons, triggers, "if", Lua) are never text.
    // Returns the line reading goes on from: m_readLineNo, or the line a jump went to.
    int ParseTokens(std::wstring completeline, TokenList& tokens, bool external);
    // ParseTokens with parseTokens kept as they were.
    int ParseExternalTokens(const std::wstring& completeline, TokenList& tokens, bool external);

    // ---- moving ----
    void seekLine(int line);
    int GotoBookmark(const std::wstring& name);
    void GoToScript(const std::wstring& scriptName, const std::wstring& bookmark);
    void setScriptVarNames(const TokenList& names);
    void PushScriptVarNames(const TokenList& values);

    // ---- read tracker ----
    void updateReadTracker();
    bool SaveCurReadlineTracker();
    bool LoadCurReadlineTracker();

    int m_idx = -1;
    int m_readLineNo = 0;
    int m_readUntilLine = -1;
    TokenList parseTokens;
    int m_refLine = 0;
    std::wstring m_scriptName;
    ScriptText m_infile;
    std::map<int, int> m_readTracker;
    std::vector<std::pair<std::wstring, std::wstring>> m_scriptVars;
    LineStateHistory<bool> m_scenario{false};
    ParserState m_ParserState = PARSE_FIN;
    std::uint8_t m_scriptType = scripttype::MAIN;
    std::chrono::steady_clock::time_point m_syncStart{};
    long long m_syncDuration = 0;
    int m_syncLine = 0;

private:
    std::weak_ptr<char> m_queuedRead;  // a read asked for by queueReadScript waits in the deferred queue
    bool m_yieldedToFrame = false;     // see takeFrameYield

    void resetStateForRead();
    void readLines();
    std::wstring applyMacros(std::wstring line);

public:
    // This parser is on the parser stack.
    bool onStack() const;
};

// Moves text to line n (0 or 1: the start); a negative n is refused with a log line.
bool GotoLine(ScriptText& text, int n);

}  // namespace orv
