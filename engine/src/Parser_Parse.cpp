// Line dispatch: what one piece of a script line is, and which command runs it.
#include "Parser.h"

namespace orv {

int Parser::ParseTokens(std::wstring completeline, TokenList& tokens, bool) {
    static bool told = false;
    if (!told && !tokens.empty()) {
        told = true;
        NHelper::OutputDebugStringF(L"WARNING. [Parser::ParseTokens] line dispatch is not available in this build; "
                                    L"'%s' (script:%s line:%i) and later lines are not run \n",
                                    completeline, m_scriptName, m_readLineNo);
    }
    return m_readLineNo;
}

}  // namespace orv
