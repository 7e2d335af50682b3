// Shared pieces of the command handlers.
#include "CmdHandlers.h"
#include "Parser.h"
#include "Services.h"

namespace orv {

// Both functions place a message in the script being read, taking its name and line from the
// current parser and falling back to fixed values when there is none.
int commandNotAvailable(const wchar_t* handler, const TokenList& tokens) {
    auto cur = Services::getCurParser();
    NHelper::OutputDebugStringF(L"WARNING. [%s] command not available in this build: '%s' (script:%s, line:%i) \n",
                                handler, NHelper::joinTokens(tokens), cur ? cur->getScriptName() : std::wstring(),
                                cur ? cur->m_readLineNo : -1);
    return 0;
}

std::wstring currentScriptPlace() {
    // Without a parser stack, getCurParser is not called at all.
    auto cur = Services::pNParser ? Services::getCurParser() : nullptr;
    if (!cur) return L"(no script)";
    return NHelper::format(L"(script:%s, line:%i)", cur->getScriptName(), cur->m_readLineNo);
}

}  // namespace orv
