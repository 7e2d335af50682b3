// The parser stack: the front is the main script's parser, the back the one that reads.
#pragma once

#include <deque>
#include <memory>
#include <string>

namespace orv {

class Parser;

class NParser {
public:
    NParser();
    NParser(const std::wstring& initialScript, const std::wstring& scriptText);

    Parser& getCurParserRef();
    Parser& getMainParserRef();
    // Puts parser on top of the stack (it becomes the current parser) and gives it its index.
    // Refused, with a log line and false, when the stack already holds MAX_PARSER_DEPTH parsers:
    // that is a script that starts scripts (itself, most often) without ever waiting. The first
    // refusal logs an ERROR and finishes every pushed parser, and until the stack is back to the
    // main parser every further push is refused too, so the runaway unwinds instead of growing
    // again. A refused parser never reads (Parser::ReadScript reads only parsers on the stack).
    bool pushParser(std::shared_ptr<Parser> parser);
    // Whether pushParser would take a parser now.
    bool canPush() const;
    // Runs a sub-script as the script command does once its parser is pushed (and moved to its
    // bookmark): reads it at once, and pops it again when it ended at once (PARSE_POP, or the
    // end of its text). Does nothing unless parser is the current parser. True when it stays on
    // the stack (it waits, and the frame loop pops it when it ends).
    bool readPushedParser(const std::shared_ptr<Parser>& parser);
    void popParser();
    void popToMainParser();
    void finishSubParsers();
    int findParser(const std::wstring& scriptName) const;
    bool hasParser(const std::wstring& scriptName) const { return findParser(scriptName) != -1; }
    int getParserCount() const { return static_cast<int>(m_parserDeque.size()); }
    bool contains(const Parser* parser) const;

    std::deque<std::shared_ptr<Parser>> m_parserDeque;

private:
    void endRunawayWhenUnwound();
    // Set by a refused push; cleared once only the main parser is left.
    bool m_unwinding = false;
};

// Deepest parser stack a script may build (a script that calls itself before it waits would
// otherwise grow it without end).
inline constexpr int MAX_PARSER_DEPTH = 64;

}  // namespace orv
