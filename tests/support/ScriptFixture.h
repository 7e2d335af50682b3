// An engine state for driving the script reader and the line dispatch without a window: a game
// folder with settings (and an alias document when asked), the novel state, the command table
// and the parser stack with the start script; and recording stand-ins for the command handlers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LineDispatch.h"
#include "NHelper.h"
#include "NParser.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "TestSupport.h"

namespace orv::test {

inline const std::string kAliasHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ScriptStrings>\n";

struct ScriptNovel {
    GameFolder game;

    // aliases: the inside of ScriptStrings of Config/commands.xml ("" for no alias document).
    explicit ScriptNovel(const std::string& script, bool play = true, const std::string& aliases = "") {
        game.writeSettings(aliases.empty() ? "" : "CommandFile=\"commands.xml\"");
        if (!aliases.empty()) game.write("Config/commands.xml", kAliasHead + aliases + "\n</ScriptStrings>\n");
        game.write("Scripts/start.txt", script);
        Services::installEngineContext();
        // As at start-up: the parser stack first, then the novel state.
        Services::pNParser = std::make_unique<NParser>(L"start.txt", NHelper::s2ws(script));
        Services::InitNovelState(play);
        state().m_debugOutput = true;
    }
    ~ScriptNovel() {
        Services::m_deferredFunctions.clear();
        Services::pNParser.reset();
        Services::m_NovelStates.clear();
        Services::pNCommands.reset();
    }
    ScriptNovel(const ScriptNovel&) = delete;
    ScriptNovel& operator=(const ScriptNovel&) = delete;

    NovelState& state() { return *Services::SysVars(); }
    Parser& main() { return Services::NParser()->getMainParserRef(); }
    Parser& current() { return Services::NParser()->getCurParserRef(); }
    NParser& stack() { return *Services::NParser(); }
    // Pushes a parser for a sub-script (as the script command does) and gives it.
    std::shared_ptr<Parser> push(const std::wstring& name, const std::string& text,
                                 std::uint8_t type = scripttype::PUSHED) {
        auto p = std::make_shared<Parser>(name, NHelper::s2ws(text), type);
        return stack().pushParser(p) ? p : nullptr;
    }
    std::string log() const { return debugLog(game); }
};

// One handler call as a stand-in saw it.
struct RecordedCall {
    std::wstring command;  // built-in name, or LineDispatch::TEXT_LINE
    TokenList tokens;
    std::wstring line;
    bool sync = false;
    bool newLine = false;
    int parserIdx = -1;
};

// Stand-ins for every command handler and the text-line handler, recording each call. A
// command's result (the duration, the jump line) comes from results, or from an action.
class DispatchRecorder {
public:
    DispatchRecorder() {
        for (std::wstring_view name : kDispatchOrder) install(name);
        install(LineDispatch::TEXT_LINE);
    }
    // What the stand-in of a command does besides recording (replaces the result).
    void on(const std::wstring& command, std::function<int(LineDispatch::CommandCall&)> action) {
        m_actions[command] = std::move(action);
    }
    void returns(const std::wstring& command, int result) {
        on(command, [result](LineDispatch::CommandCall&) { return result; });
    }
    const std::vector<RecordedCall>& calls() const { return m_calls; }
    std::vector<std::wstring> commands() const {
        std::vector<std::wstring> out;
        for (const auto& c : m_calls) out.push_back(c.command);
        return out;
    }
    // "command arg" for each call (the arg only where the call had one): what ran, in order.
    std::vector<std::wstring> ran() const {
        std::vector<std::wstring> out;
        for (const auto& c : m_calls) out.push_back(c.command + (c.tokens.size() > 1 ? L" " + c.tokens[1] : L""));
        return out;
    }
    // The second token of each call of the command, in order (the name of what it acts on).
    std::vector<std::wstring> argsOf(const std::wstring& command) const {
        std::vector<std::wstring> out;
        for (const auto& c : m_calls)
            if (c.command == command) out.push_back(c.tokens.size() > 1 ? c.tokens[1] : std::wstring());
        return out;
    }
    void clear() { m_calls.clear(); }

private:
    void install(std::wstring_view name) {
        const std::wstring command(name);
        m_standIns.push_back(std::make_unique<LineDispatch::ScopedStandIn>(
            name, [this, command](LineDispatch::CommandCall& call) {
                m_calls.push_back({command, call.tokens, call.line, call.sync, call.newLine, call.parser.getIdx()});
                auto it = m_actions.find(command);
                return it == m_actions.end() ? 0 : it->second(call);
            }));
    }

    std::vector<RecordedCall> m_calls;
    std::map<std::wstring, std::function<int(LineDispatch::CommandCall&)>> m_actions;
    std::vector<std::unique_ptr<LineDispatch::ScopedStandIn>> m_standIns;
};

}  // namespace orv::test
