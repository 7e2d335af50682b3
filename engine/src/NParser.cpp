/*
 * Keeps the running scripts as a deque of shared parsers, in which a started script sits behind
 * the one that was current before it. A push is checked against the depth limit and the
 * m_unwinding flag; the first push refused for depth raises that flag, and the pops lower it again
 * once at most one parser is left. The main parser must be pushed before either reference getter
 * is called.
 */
#include "NParser.h"

#include "NHelper.h"
#include "Parser.h"

namespace orv {

NParser::NParser() { NHelper::echoToDebugger("WARNING: NParser CONSTRUCTOR CALLED WITH NO ARGUMENTS \n"); }

NParser::NParser(const std::wstring& initialScript, const std::wstring& scriptText) {
    pushParser(std::make_shared<Parser>(initialScript, scriptText, scripttype::MAIN));
}

Parser& NParser::getCurParserRef() {
    ORV_ASSERT(m_parserDeque.empty() == false);
    return *m_parserDeque.back();
}

Parser& NParser::getMainParserRef() {
    ORV_ASSERT(m_parserDeque.empty() == false);
    return *m_parserDeque.front();
}

bool NParser::canPush() const {
    return !m_unwinding && m_parserDeque.size() < static_cast<size_t>(MAX_PARSER_DEPTH);
}

bool NParser::pushParser(std::shared_ptr<Parser> parser) {
    if (!parser) return false;
    if (!canPush()) {
        const std::wstring& top = m_parserDeque.empty() ? EMPTY_WSTRING : m_parserDeque.back()->m_scriptName;
        if (!m_unwinding) {
            // Raised before the marking below, so later refusals take the short log branch and do
            // not mark the stack again.
            m_unwinding = true;
            NHelper::OutputDebugStringF(
                L"ERROR. [NParser::pushParser] parser stack full (%i scripts): '%s' (started by '%s' line %i) is not "
                L"started. A script that starts scripts without waiting never ends: every started script is "
                L"finished. \n",
                static_cast<int>(m_parserDeque.size()), parser->m_scriptName, top,
                m_parserDeque.empty() ? 0 : m_parserDeque.back()->m_readLineNo);
            // Only marks the parsers: the deque keeps its size here, and pushes stay refused until
            // pops have shrunk it.
            finishSubParsers();
        } else {
            NHelper::OutputDebugStringF(
                L"[NParser::pushParser] '%s' is not started: the started scripts are being finished \n",
                parser->m_scriptName);
        }
        return false;
    }
    m_parserDeque.push_back(std::move(parser));
    // The argument was moved from, so the parser is reached through the deque. The index equals
    // its position: the second parser pushed gets 1.
    m_parserDeque.back()->m_idx = static_cast<int>(m_parserDeque.size()) - 1;
    return true;
}

bool NParser::readPushedParser(const std::shared_ptr<Parser>& parser) {
    if (!parser || m_parserDeque.empty() || m_parserDeque.back() != parser) return false;
    parser->setParserState(PARSE_CONT);
    parser->ReadScript(-1);
    // Reading may itself push or pop parsers. If another one is now at the back, popParser would
    // remove the wrong script, so only this parser's presence is reported.
    if (m_parserDeque.empty() || m_parserDeque.back() != parser) return contains(parser.get());
    if (parser->getParserState() == PARSE_POP || !parser->m_infile.good()) {
        popParser();
        return false;
    }
    return true;
}

void NParser::endRunawayWhenUnwound() {
    if (m_parserDeque.size() <= 1) m_unwinding = false;
}

void NParser::popParser() {
    if (!m_parserDeque.empty()) m_parserDeque.pop_back();
    endRunawayWhenUnwound();
}

void NParser::popToMainParser() {
    if (m_parserDeque.size() >= 2) m_parserDeque.erase(m_parserDeque.begin() + 1, m_parserDeque.end());
    endRunawayWhenUnwound();
}

void NParser::finishSubParsers() {
    // Starts at 1 so that the main script keeps running.
    for (size_t i = 1; i < m_parserDeque.size(); ++i) m_parserDeque[i]->m_ParserState = PARSE_POP;
}

int NParser::findParser(const std::wstring& scriptName) const {
    // Searches from the front, so of several parsers with the same script name the one lowest in
    // the stack is found.
    for (size_t i = 0; i < m_parserDeque.size(); ++i)
        if (m_parserDeque[i]->m_scriptName == scriptName) return static_cast<int>(i);
    return -1;
}

bool NParser::contains(const Parser* parser) const {
    for (const auto& p : m_parserDeque)
        if (p.get() == parser) return true;
    return false;
}

}  // namespace orv
