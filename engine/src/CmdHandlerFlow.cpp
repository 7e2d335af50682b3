// Flow commands: continuing after a pause, waits, sub-scripts and Lua, jumps, key triggers,
// macros and the main script's scenario mode.
#include "CmdHandlers.h"
#include "EntityControls.h"
#include "NParser.h"
#include "NScriptExtern.h"
#include "NStream.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "entities/NMovie.h"

namespace orv {

namespace {
bool contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

bool isWord(const std::wstring& token, std::wstring_view key) {
    return Services::pNCommands && Services::pNCommands->matchesWord(token, key);
}

// Drops one leading quotation mark (double or single) and then, if anything is left, one
// trailing one.
std::wstring stripOneQuotePair(std::wstring text) {
    if (!text.empty() && (text.front() == L'"' || text.front() == L'\'')) text.erase(0, 1);
    if (!text.empty() && (text.back() == L'"' || text.back() == L'\'')) text.pop_back();
    return text;
}
}  // namespace

// ---- continueRead ------------------------------------------------------------------------------

int ExecuteContinueGame(const TokenList&) {
    NovelState* state = Services::SysVars();
    if (!state || !state->m_gameMode) return 0;
    // A click on text that is still flowing only completes the text.
    if (Services::StopCurTextboxTextFlow()) return 1;
    auto cur = Services::getCurParser();
    if (cur && cur->getParserState() == WAIT_MOVIEFIN_USERCANEND) {
        NHelper::OutputDebugStringF(L"UpdateKeyboard::END MOVIE \n");
        cur->setParserState(PARSE_CONT);
    }
    if (!state->m_backlogShown.get(true)) {
        const std::wstring name = state->getCurTextboxName();
        auto box = state->m_registry.getEntityWithName(name);
        if (!box || box->getNType() != ntype::TEXTBOX)
            NHelper::OutputDebugStringF(
                L"\nWARNING. (ExecuteContinueGame) entity:'%s' does not exist or not a textarea  \n", name);
        if (box && box->getColor().a == 0) {
            NHelper::OutputDebugStringF(
                L"(ExecuteContinueGame) main-textbox:'%s' currently transparent. preventing continue  \n", name);
            return 0;
        }
    }
    NHelper::OutputDebugStringF(L"ExecuteContinueGame::TRIGGER READSCRIPT:-1 \n");
    if (state->sysVoicePlayType == 0)
        for (auto& voice : state->m_registry.getEntitiesWithNType(ntype::VOICE)) voice->stopPlayback();
    // The read runs from the frame loop, on the parser that is current now (skipped when that
    // script has ended by then).
    if (cur) cur->queueReadScript(-1);
    return 1;
}

// ---- wait ----------------------------------------------------------------------------------------

int ExecuteWait(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || state->m_renderMode == 3 || !state->m_gameMode) return -1;
    auto cur = Services::getCurParser();
    if (!cur) return -1;
    const size_t n = tokens.size();
    const std::wstring word = n > 1 ? tokens[1] : std::wstring();
    auto waitFor = [&](ParserState s) {
        cur->setParserState(s);
        NHelper::OutputDebugStringF(L"[ExecuteWait] WAIT for: %s \n", word);
    };
    if (n == 2 && isWord(word, WordKeys::CmdOptions_buttonSelect)) {
        waitFor(WAIT_BTNSEL);
    } else if (n == 2 && isWord(word, WordKeys::CmdOptions_msgboxSelect)) {
        waitFor(WAIT_MSGBOXSEL);
    } else if ((n == 2 || n == 3) && isWord(word, WordKeys::CmdOptions_movieFin)) {
        // Only a movie still in its first pass can end the wait (an old movie that ended, or one
        // repeating after its first pass, would release it at once).
        if (NMovie::moviesInFirstPass() > 0)
            waitFor(n == 3 && isWord(tokens[2], WordKeys::CmdOptions_userCanEnd) ? WAIT_MOVIEFIN_USERCANEND
                                                                                 : WAIT_MOVIEFIN);
    } else if (n == 2 && word == L"textInput") {
        NHelper::openIme();
        waitFor(WAIT_TEXTINPUT);
    } else if (n == 2 && NHelper::isNumber(word)) {
        // The integer part in milliseconds; nothing for 0 or less (and nothing in skip mode).
        if (auto ms = NHelper::toInt64(word))
            cur->setSyncExec(*ms);
        else
            NHelper::OutputDebugStringF(L"ERROR. [ExecuteWait] wait of %s ms is out of range%s \n", word,
                                        NHelper::scriptPlace());
    } else if (n == 2 && isWord(word, WordKeys::CmdOptions_nodirectpass)) {
        waitFor(WAIT_NODIRECTPASS);
    } else {
        cur->setParserState(PARSE_FIN);
    }
    return -1;
}

// ---- script and lua ---------------------------------------------------------------------------------

int ExecuteScript(const TokenList& tokens, std::uint8_t scriptType) {
    if (tokens.size() < 2) return 0;
    const std::wstring& target = tokens[1];
    const bool lua = contains(target, L".lua");
    if (!lua && !contains(target, L".txt")) {
        NScriptExtern::Load(target, L"");
        return 0;
    }
    if (lua) {
        NScriptExtern::LoadFile(target);
        return 0;
    }
    orv::NParser* stack = Services::NParser();
    if (!stack) return 0;
    std::wstring text;
    if (!NStream::ReadScriptFile(target, text)) {
        NHelper::OutputDebugStringF(L"ERROR [Parser::ExecuteScript] FAILED! dest-script:%s%s \n", target,
                                    NHelper::scriptPlace());
        text.clear();
    }
    auto sub = std::make_shared<Parser>(target, std::move(text), scriptType);
    auto main = Services::getMainParser();
    sub->m_refLine = main ? main->m_readLineNo : 0;
    if (!stack->pushParser(sub)) return 0;  // a full stack refuses it (and says so)
    NHelper::OutputDebugStringF(L"[ExecuteScript] LOADING NEW SCRIPT:%s \n", target);
    if (tokens.size() > 2 && !tokens[2].empty()) {
        if (sub->GotoBookmark(tokens[2]) == -1) {
            NHelper::OutputDebugStringF(L"\nERROR: (ExecuteScript) TRIED TO JUMP TO INVALID BOOKMARK %s%s \n", tokens[2],
                                        NHelper::scriptPlace());
            if (!stack->m_parserDeque.empty() && stack->m_parserDeque.back() == sub) stack->popParser();
            return 0;
        }
        if (tokens.size() > 3) sub->PushScriptVarNames(TokenList(tokens.begin() + 3, tokens.end()));
    }
    // Read at once; a script that ended at once is popped again (only while it is still the last
    // one: a sub-script that started a deeper, waiting script stays) and its caller reads on in
    // the same pass.
    stack->readPushedParser(sub);
    return 0;
}

int ExecuteLuaCommand(const TokenList& tokens, const std::wstring& line) {
    if (tokens.size() < 2) return 0;
    const std::wstring& first = tokens[1];
    const bool lua = contains(first, L".lua");
    if (!lua && !contains(first, L".txt")) {
        // The code is the rest of the line as written, quotes and blanks included, from the first
        // word after the command word.
        size_t from = line.find(tokens[0]);
        from = from == std::wstring::npos ? 0 : from + tokens[0].size();
        const size_t at = line.find(first, from);
        NScriptExtern::Load(at == std::wstring::npos ? NHelper::joinTokens(TokenList(tokens.begin() + 1, tokens.end()))
                                                     : line.substr(at),
                            L"");
        return 0;
    }
    if (lua) NScriptExtern::LoadFile(first);
    return 0;
}

// ---- jump ----------------------------------------------------------------------------------------

int ExecuteJump(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || state->m_renderMode == 3 || tokens.size() < 2) return 0;
    auto cur = Services::getCurParser();
    if (!cur) return 0;
    if (cur->getScriptType() == scripttype::MAIN && !state->m_gameMode) {
        // The editor shows the main script as one straight text.
        NHelper::OutputDebugStringF(L"[ExecuteJump] (gameplaymode: %s) PROHIBIT SCRIPT JUMP IN MAIN SCRIPT \n",
                                    state->m_gameMode ? L"true" : L"false");
        return 0;
    }
    std::wstring target = tokens[1];
    if (contains(target, L".txt")) {
        std::shared_ptr<Parser> parser = cur;
        if (!target.empty() && target[0] == L'*') {
            target.erase(0, 1);
            Services::pNParser->finishSubParsers();
            parser = Services::getMainParser();
        }
        if (!parser) return 0;
        parser->GoToScript(target, tokens.size() == 3 ? tokens[2] : std::wstring());
        parser->setParserState(PARSE_CONT);
        return 0;
    }
    const int line = cur->GotoBookmark(target);
    if (line == -1) {
        NHelper::OutputDebugStringF(L"[ExecuteJump] searched bookmark: '%s' does not exist. restored script. \n", target);
        return 0;
    }
    NHelper::OutputDebugStringF(L"[ExecuteJump] searched bookmark: '%s' found at line: %i \n", target, line);
    cur->setParserState(PARSE_CONT);
    return line;
}

// ---- key triggers ------------------------------------------------------------------------------------

int ExecuteKeyTrigger(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 2) return 0;
    auto main = Services::getMainParser();
    Trigger trigger;
    trigger.triggerLine = main ? main->m_readLineNo : 0;
    trigger.trigger_function = NHelper::joinTokens(TokenList(tokens.begin() + 2, tokens.end()));
    const std::wstring& key = tokens[1];
    std::map<int, Trigger>* table = nullptr;
    int code = -1;
    if (auto it = state->m_keyNames.find(key); it != state->m_keyNames.end()) {
        table = &state->m_keyTriggers;
        code = it->second;
    } else if (auto m = state->m_mouseNames.find(key); m != state->m_mouseNames.end()) {
        table = &state->m_mouseTriggers;
        code = m->second;
    } else {
        NHelper::OutputDebugStringF(L"\nERROR: (ExecuteKeyTrigger) INVALID TRIGGER KEY:%s%s \n", key, NHelper::scriptPlace());
        return 0;
    }
    if (trigger.trigger_function.empty())
        table->erase(code);
    else
        (*table)[code] = trigger;
    NHelper::OutputDebugStringF(L"[ExecuteKeyTrigger] TRIGGER SAVED. key:%s trigger_func:%s \n", key,
                                trigger.trigger_function);
    return 0;
}

int ExecuteKeyTriggerReset(const TokenList&) {
    NovelState* state = Services::SysVars();
    if (!state || !state->m_gameMode) return 0;
    state->m_keyTriggers.clear();
    state->m_mouseTriggers.clear();
    return 0;
}

// ---- macro and parser state -------------------------------------------------------------------------

int ExecuteMacro(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 3) return 0;
    // The rules are changed where they are kept: a definition costs the same however many
    // rules there are.
    state->m_macros.trim();
    if (MacroMap* rules = state->m_macros.valueForSet(false))
        rules->set(stripOneQuotePair(tokens[1]), stripOneQuotePair(tokens[2]));
    return 0;
}

int ExecuteParserState(const TokenList& tokens) {
    if (tokens.size() != 3 || tokens[1] != L"main" || tokens[2] != L"scenario") return 0;
    if (auto main = Services::getMainParser()) main->setScenario(true);
    return 0;
}

}  // namespace orv
