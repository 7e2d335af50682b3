// libFuzzer target: arbitrary bytes read as a script through the script reader and the line
// dispatch, with a command alias document that renames commands and defines option and type
// words. No window is made: the engine state is built as start-up builds it, without one.
//
// The first byte chooses the run: play or edit, scenario mode at the start, skip mode, the
// tween display, which macro rules are defined. The rest is the script (UTF-8, decoded
// leniently). The command handlers are stand-ins that do what the flow commands do to the
// reader (bookmark jumps, sub-scripts, waits) within fixed budgets, so that every input runs a
// bounded time; "if" and "loop" are the real handlers (their nesting is the engine's to bound),
// "macro" defines rules from the pool or, for a few, the script's own pattern (the matcher's
// work limit bounds them); the other handlers only return a duration from the line, which
// drives the synchronised-command wait.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "LineDispatch.h"
#include "NHelper.h"
#include "NParser.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "FuzzSupport.h"
#include "Platform.h"
#include "Services.h"

using namespace orv;

namespace {

constexpr size_t MAX_INPUT_BYTES = 16 * 1024;
constexpr int MAX_LINES = 400;
constexpr int MAX_JUMPS = 32;
constexpr int MAX_PUSHES = 200;
constexpr int MAX_SCRIPT_PATTERNS = 8;
constexpr int FRAMES = 12;

const char* const kAliasDocument = R"(<?xml version="1.0" encoding="utf-8"?>
<ScriptStrings>
  <DisplayStrings><s name="Msg_endGame" custom="End the game?"/></DisplayStrings>
  <Commands>
    <c cmd="jump" name="goto here"/>
    <c cmd="bg" name="haikei"/>
    <c cmd="voicePlayType" name="voiceType"/>
    <c cmd="continueRead" name="next"/>
    <c cmd="textbox" name="window"/>
    <c cmd="if" name="when"/>
    <c cmd="nosuch" name="x"/>
    <c cmd="cg" name=""/>
  </Commands>
  <Keywords>
    <Types><t name="all" custom="all"/><t name="cg" custom="pic"/><t name="bg" custom="back"/></Types>
    <CmdOptions>
      <o name="buttonSelect" custom="choice"/><o name="msgboxSelect" custom="box"/>
      <o name="movieFin" custom="movie"/><o name="userCanEnd" custom="skippable"/>
      <o name="nodirectpass" custom="hold"/><o name="repeat" custom="loop"/>
      <o name="else" custom="else"/><o name="noCamera" custom="fixed"/>
    </CmdOptions>
  </Keywords>
</ScriptStrings>
)";

// Macro rules the first byte picks from, with patterns that backtrack without end on the right
// line (the matcher refuses them at its work limit).
const std::array<std::pair<const wchar_t*, const wchar_t*>, 12> kMacroPool = {{
    {L"^rest ([0-9]{1,4})$", L"wait $1"},
    {L"blankline", L"wait"},
    {L"\\bhero\\b", L"Alice"},
    {L"(", L"broken"},
    {L"^~?>> ?", L"\""},
    {L"pick", L"$& $' $` $$"},
    {L"\\Bend", L"END"},
    {L"[", L"also broken"},
    {L"(a+)+$", L"x"},
    {L"(\\w*)*!", L"$1"},
    {L"(x|xx)+y", L"if a != b $&"},
    {L"a\\w*z", L"loop 1 $&"},
}};

struct Budget {
    int jumps = 0;
    int pushes = 0;
    int scriptPatterns = 0;
};
Budget g_budget;

int lastNumber(const TokenList& tokens) {
    if (tokens.size() < 2) return -1;
    const int n = NHelper::toIntOr(tokens.back(), -1);
    return n > 100000 ? 100000 : n;
}

int jumpStandIn(LineDispatch::CommandCall& c) {
    if (c.tokens.size() < 2 || c.tokens[1].find(L".txt") != std::wstring::npos) return 0;
    if (++g_budget.jumps > MAX_JUMPS) return 0;
    const int line = c.parser.GotoBookmark(c.tokens[1]);
    if (line < 0) return 0;
    c.parser.setParserState(PARSE_CONT);
    return line;
}

// A sub-script: "script self" reads the whole input again (a script that starts itself); any
// other gets the line's other words as its text, one line.
std::wstring g_script;

int scriptStandIn(LineDispatch::CommandCall& c) {
    if (++g_budget.pushes > MAX_PUSHES) return 0;
    std::wstring text;
    if (c.tokens.size() > 1 && c.tokens[1] == L"self")
        text = g_script;
    else
        for (size_t i = 2; i < c.tokens.size(); ++i) text += c.tokens[i] + L" ";
    auto sub = std::make_shared<Parser>(c.tokens.size() > 1 ? c.tokens[1] : L"sub.txt", text, scripttype::PUSHED);
    sub->m_refLine = Services::getMainParser() ? Services::getMainParser()->m_readLineNo : 0;
    if (Services::NParser()->pushParser(sub)) Services::NParser()->readPushedParser(sub);
    return 0;
}

int waitStandIn(LineDispatch::CommandCall& c) {
    NovelState* s = Services::SysVars();
    if (!s || !s->m_gameMode) return -1;
    if (c.tokens.size() == 2 && NHelper::isNumberQuiet(c.tokens[1]))
        c.parser.setSyncExec(NHelper::toIntOr(c.tokens[1], 0));
    else if (c.tokens.size() == 2 && Services::pNCommands->matchesWord(c.tokens[1], WordKeys::CmdOptions_buttonSelect))
        c.parser.setParserState(WAIT_BTNSEL);
    else
        c.parser.setParserState(PARSE_FIN);
    return -1;
}

// macro pattern replacement: a pattern of the pool (by the pattern word's length), or for an
// odd length the script's own pattern, a few times per input.
int macroStandIn(LineDispatch::CommandCall& c) {
    NovelState* s = Services::SysVars();
    if (!s || c.tokens.size() < 3) return 0;
    std::wstring pattern = kMacroPool[c.tokens[1].size() % kMacroPool.size()].first;
    if ((c.tokens[1].size() & 1) && ++g_budget.scriptPatterns <= MAX_SCRIPT_PATTERNS) pattern = c.tokens[1];
    s->m_macros.trim();
    if (MacroMap* rules = s->m_macros.valueForSet(false)) rules->set(pattern, NHelper::stripSingleQuotes(c.tokens[2]));
    return 0;
}

int defaultStandIn(LineDispatch::CommandCall& c) { return lastNumber(c.tokens); }

std::vector<std::unique_ptr<LineDispatch::ScopedStandIn>>& standIns() {
    static std::vector<std::unique_ptr<LineDispatch::ScopedStandIn>> all;
    return all;
}

void installStandIns() {
    for (std::wstring_view name : kDispatchOrder) {
        if (name == L"if" || name == L"loop") continue;  // the real handlers
        LineDispatch::Handler h = defaultStandIn;
        if (name == L"jump") h = jumpStandIn;
        if (name == L"script") h = scriptStandIn;
        if (name == L"wait") h = waitStandIn;
        if (name == L"macro") h = macroStandIn;
        if (name == L"continueRead")
            h = [](LineDispatch::CommandCall& c) {
                c.parser.queueReadScript(-1);
                return 0;
            };
        if (name == L"parserState")
            h = [](LineDispatch::CommandCall& c) {
                if (c.tokens.size() == 3 && c.tokens[1] == L"main" && c.tokens[2] == L"scenario")
                    Services::getMainParser()->setScenario(true);
                return 0;
            };
        standIns().push_back(std::make_unique<LineDispatch::ScopedStandIn>(name, h));
    }
    standIns().push_back(std::make_unique<LineDispatch::ScopedStandIn>(
        LineDispatch::TEXT_LINE, [](LineDispatch::CommandCall& c) { return static_cast<int>(c.line.size()); }));
}

std::wstring capLines(std::wstring text) {
    int lines = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == L'\n' && ++lines >= MAX_LINES) {
            text.resize(i + 1);
            break;
        }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterGameFolder({{"Config/settings.xml", fuzz::settingsDocument("CommandFile=\"commands.xml\"")},
                           {"Config/commands.xml", kAliasDocument}});
    Services::installEngineContext();
    Services::pNParser = std::make_unique<NParser>(L"start.txt", L"");
    Services::InitNovelState(true);
    installStandIns();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > MAX_INPUT_BYTES) return 0;
    const uint8_t flags = data[0];
    const std::wstring script =
        capLines(NHelper::s2ws(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)));
    g_script = script;

    // A fresh engine state for each input (the command table stays).
    g_budget = {};
    Services::m_deferredFunctions.clear();
    Services::m_NovelStates.clear();
    Services::pNParser = std::make_unique<NParser>(L"start.txt", script);
    Services::m_NovelStates.push_back(std::make_shared<NovelState>());
    NovelState& state = *Services::SysVars();
    state.m_gameMode = flags & 1;
    state.m_textReadMethod = (flags & 4) ? 2 : 0;
    state.m_tweenAnimationDisplay = flags & 8;
    MacroMap rules;
    for (size_t i = 0; i < 4; ++i)
        if (flags & (16u << i)) {
            const auto& rule = kMacroPool[i * 2 + (size & 1)];
            rules.set(rule.first, rule.second);
        }
    state.m_macros.set(rules, false);

    auto main = Services::getMainParser();
    main->setScenario(flags & 2);
    main->ReadScript(-1);

    // A few frames: timed waits are over at once, finished sub-scripts are popped, and a click
    // continues a script that waits.
    for (int frame = 0; frame < FRAMES && Services::pNParser; ++frame) {
        auto cur = Services::getCurParser();
        if (!cur) break;
        if (cur->getParserState() == SYNC_EXEC) cur->m_syncDuration = 0;
        if (cur->getParserState() == WAIT_BTNSEL) cur->setParserState(PARSE_CONT);
        Services::runDeferredFunctions();
        Services::AutoContScript_ifNeeded();
        cur = Services::getCurParser();
        if (cur && cur->getParserState() == PARSE_FIN && state.m_gameMode) cur->ReadScript(-1);
        if (!state.m_gameMode) break;
    }

    // Lines from outside the script (buttons, triggers) through the same dispatch.
    if (Services::pNParser && Services::getCurParser()) {
        auto cur = Services::getCurParser();
        size_t start = 0;
        for (int i = 0; i < 4 && start < script.size(); ++i) {
            const size_t end = script.find(L'\n', start);
            const std::wstring line = script.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            TokenList tokens = (i % 2) ? TokenList{} : NHelper::tokenize(line);
            cur->ParseExternalTokens(line, tokens, true);
            if (end == std::wstring::npos) break;
            start = end + 1;
        }
    }

    // The editor pushing new text for the same script.
    if (!state.m_gameMode && Services::pNParser && Services::getMainParser()) {
        auto main2 = Services::getMainParser();
        main2->setScriptText(L"start.txt", script.substr(script.size() / 2), flags & 64);
        main2->ReadScript(-1);
    }

    Services::m_deferredFunctions.clear();
    return 0;
}
