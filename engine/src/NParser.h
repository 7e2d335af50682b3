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
    void pushParser(std::shared_ptr<Parser> parser);
    void popParser();
    void popToMainParser();
    void finishSubParsers();
    int findParser(const std::wstring& scriptName) const;
    bool hasParser(const std::wstring& scriptName) const { return findParser(scriptName) != -1; }
    int getParserCount() const { return static_cast<int>(m_parserDeque.size()); }
    bool contains(const Parser* parser) const;

    std::deque<std::shared_ptr<Parser>> m_parserDeque;
};

// Deepest parser stack a script may build (a script that calls itself before it waits would
// otherwise grow it without end).
inline constexpr int MAX_PARSER_DEPTH = 64;

}  // namespace orv
