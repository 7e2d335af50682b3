// The line dispatch table: for each built-in command, in dispatch order (kDispatchOrder), the
// handler that runs a line the command takes, and what the dispatch does with its result.
// Parser::ParseTokens asks the command table which command takes a line
// (NovelCommands::dispatchPosition) and runs the entry at that position.
//
// A handler's family file provides the function the entry calls (CmdHandlers.h); families not
// built yet answer from CmdHandlerSeams.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "CommandDispatchOrder.h"
#include "NHelper.h"

namespace orv {

class Parser;

namespace LineDispatch {

// What the dispatch does with a handler's result.
enum class ResultUse : std::uint8_t {
    IGNORED,   // nothing
    DURATION,  // the duration (ms) of a synchronised command; waits only for a positive one
    JUMP,      // a line to continue reading from; 0 for none
    WAIT,      // wait: a result other than -1 becomes the duration and makes the line synchronised
};

// One dispatched line as its handler sees it.
struct CommandCall {
    // Token 0 is the command word, without a "." prefix. A handler that hands the rest of its
    // line on (HANDS_ON) gets the parser's own list and may take from it.
    TokenList& tokens;
    const std::wstring& line;  // the piece of the script line (after the prefixes were handled)
    bool& sync;                // the line began with "."; screenIn and screenOut set it
    Parser& parser;            // the parser that dispatches (the current parser)
    bool newLine = false;      // text lines only: the text starts a new line ("text line" entry)
};

using Handler = int (*)(CommandCall&);

// What the dispatch itself does around a command's handler.
enum EntryFlags : std::uint8_t {
    NO_FLAGS = 0,
    SYNC_ALWAYS = 1,     // the line is synchronised even without "." (screenIn, screenOut)
    SCENARIO_AFTER = 2,  // scenario mode is switched on after the handler (text line commands)
    HANDS_ON = 4,        // hands the rest of its line on to the dispatch (if, loop); no line text
};

struct Entry {
    std::wstring_view builtinName;
    ResultUse use;
    std::uint8_t flags;
    Handler handler;
};

inline constexpr std::size_t COMMAND_COUNT = BUILTIN_COMMAND_COUNT;

// The entries in dispatch order: entry i belongs to kDispatchOrder[i].
const std::array<Entry, COMMAND_COUNT>& table();

// Runs the handler of the command at dispatch position (a stand-in when one is installed);
// the entry's flags are the caller's to apply.
int run(std::size_t position, CommandCall& call);
// Shows a line of scenario (text) mode: ExecuteLine(tokens, line, newLine) unless a stand-in is
// installed under TEXT_LINE.
int showTextLine(CommandCall& call);

// The name under which the handler of scenario-mode text lines can be replaced.
inline constexpr std::wstring_view TEXT_LINE = L"(text line)";

// Replaces the handler of one command (by built-in name, or TEXT_LINE) for as long as it lives;
// the previous handler comes back when it ends. For tests, benchmarks and the fuzz target, which
// watch the dispatch without running the real handlers.
class ScopedStandIn {
public:
    ScopedStandIn(std::wstring_view builtinName, std::function<int(CommandCall&)> handler);
    ~ScopedStandIn();
    ScopedStandIn(const ScopedStandIn&) = delete;
    ScopedStandIn& operator=(const ScopedStandIn&) = delete;

private:
    std::size_t m_slot;
    std::function<int(CommandCall&)> m_previous;
};

}  // namespace LineDispatch
}  // namespace orv
