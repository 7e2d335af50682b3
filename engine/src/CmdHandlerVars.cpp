// Variables and conditions: the var command (assignments, arithmetic, text joining, random
// numbers, global variables kept in SaveData/global0.xml) and the if command.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <vector>

#include "CmdHandlers.h"
#include "Entity.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "Platform.h"
#include "Services.h"
#include "Variables.h"

namespace orv {

namespace {
bool editingMainScript() {
    NovelState* state = Services::SysVars();
    auto cur = Services::pNParser ? Services::getCurParser() : nullptr;
    return state && !state->m_gameMode && cur && cur->getScriptType() == scripttype::MAIN;
}

bool isExpressionOperator(const std::wstring& t) {
    return t == L"+" || t == L"-" || t == L"*" || t == L"/" || t == L"%";
}

bool fitsInt32(long long v) { return v >= INT_MIN && v <= INT_MAX; }

// Integer arithmetic on the integer parts of two numbers, within 32 bits. A division or
// remainder by zero and anything outside the signed 32-bit range are refused with a log line
// (nullopt): the variable then keeps its value.
std::optional<std::wstring> calculate(wchar_t op, const std::wstring& a, const std::wstring& b, const std::wstring& name) {
    const auto x = NHelper::toInt64(a);
    const auto y = NHelper::toInt64(b);
    auto refuse = [&](const wchar_t* reason) {
        NHelper::OutputDebugStringF(
            L"[CmdHandlers::ExecuteVar] ERROR: calculation:'%s %c %s' REFUSED (%s). var:%s keeps its value%s \n", a, op,
            b, reason, name, NHelper::scriptPlace());
        return std::optional<std::wstring>();
    };
    if (!x || !y || !fitsInt32(*x) || !fitsInt32(*y)) return refuse(L"operand outside the 32-bit range");
    long long r = 0;
    switch (op) {
        case L'+': r = *x + *y; break;
        case L'-': r = *x - *y; break;
        case L'*': r = *x * *y; break;
        case L'/':
            if (*y == 0) return refuse(L"division by zero");
            r = *x / *y;
            break;
        case L'%':
            if (*y == 0) return refuse(L"remainder by zero");
            r = *x % *y;
            break;
        default: return refuse(L"unknown operator");
    }
    if (!fitsInt32(r)) return refuse(L"result outside the 32-bit range");
    return std::to_wstring(r);
}

// A whole number from 1 to bound, drawn from a freshly seeded Mersenne Twister. The C library's
// generator (used by the particle emitter) is reseeded with the time on each draw.
long long drawRandom(long long bound) {
    std::random_device device;
    std::mt19937 generator(device());
    std::uniform_int_distribution<long long> distribution(1, bound);
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return distribution(generator);
}

// The value of the operand at tokens[i]: "random N" or a word resolved by getVariableValue.
// nullopt ends the command.
std::optional<std::wstring> operandAt(const TokenList& tokens, size_t i, const std::wstring& name) {
    if (tokens[i] == L"random" && i + 1 < tokens.size()) {
        const std::wstring& boundWord = tokens[i + 1];
        if (!NHelper::isNumberQuiet(boundWord)) return std::nullopt;  // not a random draw: nothing happens
        const auto bound = NHelper::toInt64(boundWord);
        if (!bound || *bound < 1 || *bound > INT_MAX) {
            NHelper::OutputDebugStringF(L"[CmdHandlers::ExecuteVar] ERROR: random %s REFUSED (the bound must be 1 to "
                                        L"%i). var:%s keeps its value%s \n",
                                        boundWord, INT_MAX, name, NHelper::scriptPlace());
            return std::nullopt;
        }
        return std::to_wstring(drawRandom(*bound));
    }
    std::wstring value = getVariableValue(tokens[i]);
    if (value == VALUE_DOES_NOT_EXIST) {
        NHelper::OutputDebugStringF(L"ERROR: variable:'%s' does not exist%s \n", tokens[i], NHelper::scriptPlace());
        return std::nullopt;
    }
    return value;
}

// The tokens an operand takes from i on: two for "random N", else one.
size_t operandLength(const TokenList& tokens, size_t i) {
    return tokens[i] == L"random" && i + 1 < tokens.size() ? 2 : 1;
}

// A var line computes one operation: the first operand, the first expression operator after it
// and the operand after that. Every other token from the first operand on is not used, and the
// author hears of it once (var a = 1 + 2 + 3 is 3).
void warnIgnoredTokens(const TokenList& tokens, size_t opAt) {
    std::vector<bool> used(tokens.size(), false);
    const auto take = [&](size_t from, size_t count) {
        for (size_t i = from; i < from + count && i < tokens.size(); ++i) used[i] = true;
    };
    take(3, operandLength(tokens, 3));
    if (opAt != 0) {
        take(opAt, 1);
        if (opAt + 1 < tokens.size()) take(opAt + 1, operandLength(tokens, opAt + 1));
    }
    std::wstring ignored;
    for (size_t i = 3; i < tokens.size(); ++i)
        if (!used[i]) ignored += (ignored.empty() ? L"" : L" ") + tokens[i];
    if (ignored.empty()) return;
    NHelper::OutputDebugStringF(L"WARNING. [CmdHandlers::ExecuteVar] '%s' computes one operation: '%s' is ignored%s \n",
                                NHelper::joinTokens(tokens), ignored, NHelper::scriptPlace());
}

std::wstring global0Path() { return gameFolder + SAVEDATA_FOLDER + L"global0.xml"; }

// Writes every global variable (a name of two or more characters beginning with "*") of vars
// into the GlobalVars of global0.xml, keeping the rest of the document (the read record).
void saveGlobalVariables(const VariableMap& vars) {
    std::vector<const VariableMap::value_type*> globals;
    for (const auto& entry : vars)
        if (entry.first.size() > 1 && entry.first[0] == L'*') globals.push_back(&entry);
    std::sort(globals.begin(), globals.end(), [](auto* a, auto* b) { return a->first < b->first; });

    NHelper::XmlDocument doc;
    const std::wstring path = global0Path();
    NHelper::loadXml(doc, path, true);  // a missing document is logged; a new one is written
    pugi::xml_node node = NHelper::getOrAppendChild(doc, "GlobalVars");
    for (const auto* entry : globals) {
        const std::string name = NHelper::ws2s(entry->first);
        const std::string value = NHelper::ws2s(entry->second);
        pugi::xml_node var = NHelper::getOrAppendChildWithAttribute(node, "var", "var_name", name.c_str());
        NHelper::getOrAppendAttribute(var, "var_val").set_value(value.c_str());
        // A document with the name twice is read with the last entry winning: every entry of the
        // name gets the value, or the next game would start with the old one.
        for (pugi::xml_node other = var.next_sibling(); other; other = other.next_sibling())
            if (other.type() == pugi::node_element && name == other.attribute("var_name").value())
                NHelper::getOrAppendAttribute(other, "var_val").set_value(value.c_str());
    }
    platform::makeDirectories(NHelper::ws2s(gameFolder + SAVEDATA_FOLDER));
    if (!NHelper::saveXml(doc, path, true))
        NHelper::OutputDebugStringF(L"ERROR. [CmdHandlers::ExecuteVar] global variables could not be written to %s%s \n",
                                    path, NHelper::scriptPlace());
}
}  // namespace

// var name op operand [expression-operator operand]
int ExecuteVar(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 4) return 0;
    if (editingMainScript()) return 0;  // the editor only shows the main script
    const std::wstring& name = tokens[1];
    VariableMap vars = state->m_variables.get(true);
    if (vars.find(name) == vars.end()) {
        // A new name exists from here on, even when the command then fails.
        vars[name];
        state->m_variables.set(vars, false);
    }
    const std::wstring old = vars[name];

    size_t opAt = 0;
    for (size_t i = 3; i < tokens.size(); ++i)
        if (isExpressionOperator(tokens[i])) {
            opAt = i;
            break;
        }
    warnIgnoredTokens(tokens, opAt);
    const auto first = operandAt(tokens, 3, name);
    if (!first) return 0;
    std::wstring second;
    if (opAt != 0 && opAt + 1 < tokens.size()) {
        const auto value = operandAt(tokens, opAt + 1, name);
        if (!value) return 0;
        second = *value;
    }

    std::wstring result = *first;
    if (opAt != 0) {
        const std::wstring& op = tokens[opAt];
        if (NHelper::isNumberQuiet(*first) && NHelper::isNumberQuiet(second)) {
            const auto r = calculate(op[0], *first, second, name);
            if (!r) return 0;
            result = *r;
        } else if (op == L"+") {
            result = NHelper::stripSingleQuotes(*first) + NHelper::stripSingleQuotes(second);
        } else {
            NHelper::OutputDebugStringF(
                L"[CmdHandlers::ExecuteVar] ERROR: calculation:'%s' DOES NOT EXIST FOR STRINGS%s \n", op,
                NHelper::scriptPlace());
            return 0;
        }
    }

    const std::wstring& assign = tokens[2];
    std::wstring value;
    if (!NHelper::isNumberQuiet(result)) {
        const std::wstring text = NHelper::stripSingleQuotes(result);
        if (assign == L"=") {
            value = text;
        } else if (assign == L"+=") {
            value = old + text;
        } else {
            NHelper::OutputDebugStringF(
                L"[CmdHandlers::ExecuteVar] ERROR: calculation:'%s' DOES NOT EXIST FOR STRINGS%s \n", assign,
                NHelper::scriptPlace());
            return 0;
        }
    } else if (assign == L"=") {
        value = result;
    } else if (assign.size() == 2 && assign[1] == L'=' && isExpressionOperator(assign.substr(0, 1))) {
        if (!old.empty() && !NHelper::isNumberQuiet(old)) {
            NHelper::OutputDebugStringF(
                L"[CmdHandlers::ExecuteVar] ERROR: calculation:'%s' CANNOT BE DONE ON VAR:%s (val:%s)%s \n", assign, name,
                old, NHelper::scriptPlace());
            return 0;
        }
        const auto r = calculate(assign[0], old.empty() ? std::wstring(L"0") : old, result, name);
        if (!r) return 0;
        value = *r;
    } else {
        NHelper::OutputDebugStringF(L"[CmdHandlers::ExecuteVar] ERROR: calculation:'%s' DOES NOT EXIST%s \n", assign,
                                    NHelper::scriptPlace());
        return 0;
    }

    if (!value.empty() && value.front() == L'"' && value.back() == L'"') {
        if (value.size() < 2) {
            NHelper::OutputDebugStringF(L"[CmdHandlers::ExecuteVar] ERROR: value '\"' is an unclosed quotation. var:%s "
                                        L"keeps its value%s \n",
                                        name, NHelper::scriptPlace());
            return 0;
        }
        value = value.substr(1, value.size() - 2);
    }

    if (value.size() > MAX_VARIABLE_LENGTH) {
        NHelper::OutputDebugStringF(L"[CmdHandlers::ExecuteVar] ERROR: the value of %s would be %i characters, more than "
                                    L"1 MiB (%i): %s keeps its value%s \n",
                                    name, static_cast<long long>(value.size()),
                                    static_cast<long long>(MAX_VARIABLE_LENGTH), name, NHelper::scriptPlace());
        return 0;
    }
    vars[name] = std::move(value);
    state->m_variables.set(std::move(vars), false);
    if (name.size() > 1 && name[0] == L'*') saveGlobalVariables(state->m_variables.get());
    return 0;
}

// if name op value command... [else command...]   or   if name command... [else command...]
int ExecuteVarIf(const TokenList& tokens) {
    TokenList own = tokens;
    return handOnVarIf(own);
}

int handOnVarIf(TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 3) return 0;
    if (editingMainScript()) return 0;
    auto cur = Services::getCurParser();
    if (!cur) return 0;
    static const wchar_t* const kComparisons[] = {L"==", L"!=", L">=", L">", L"<=", L"<"};
    const std::wstring& op = tokens[2];
    const bool comparison = std::any_of(std::begin(kComparisons), std::end(kComparisons),
                                        [&](const wchar_t* c) { return op == c; });
    if (comparison && tokens.size() < 4) {
        NHelper::OutputDebugStringF(L"[CmdHandlers::ExecuteVarIf] ERROR: '%s' has nothing to compare with%s \n",
                                    NHelper::joinTokens(tokens), NHelper::scriptPlace());
        return 0;
    }
    const size_t start = comparison ? 4 : 2;
    size_t elseAt = tokens.size();
    for (size_t i = start; i < tokens.size(); ++i)
        if (Services::pNCommands && Services::pNCommands->matchesWord(tokens[i], WordKeys::CmdOptions_else)) {
            elseAt = i;
            break;
        }

    bool holds = false;
    if (!comparison) {
        auto entity = state->m_registry.getEntityWithName(tokens[1]);
        holds = (entity && !entity->isRemoved()) || getVariableValue(tokens[1]) != VALUE_DOES_NOT_EXIST;
    } else {
        const std::wstring left = getVariableValue(tokens[1]);
        const std::wstring& word = tokens[3];
        std::wstring right;
        if (NHelper::isNumberQuiet(word))
            right = word;
        else if (word.size() > 1 && word.front() == L'\'' && word.back() == L'\'')
            right = word.substr(1, word.size() - 2);
        else
            right = getVariableValue(word);

        if (left == VALUE_DOES_NOT_EXIST || right == VALUE_DOES_NOT_EXIST) {
            holds = op == L"!=";
        } else if (NHelper::isNumberQuiet(left) && NHelper::isNumberQuiet(right)) {
            // Integer parts; beyond 64 bits the truncated values are compared, and a number too
            // large even for that counts as infinite in its sign's direction (never as 0).
            const auto integerPart = [](const std::wstring& number) -> long double {
                if (const auto i = NHelper::toInt64(number)) return static_cast<long double>(*i);
                if (const auto d = NHelper::toDouble(number)) return std::trunc(static_cast<long double>(*d));
                const bool negative = number.find(L'-') < number.find_first_of(L"0123456789");
                return negative ? -HUGE_VALL : HUGE_VALL;
            };
            const long double x = integerPart(left), y = integerPart(right);
            holds = op == L"==" ? x == y : op == L"!=" ? x != y : op == L">=" ? x >= y : op == L">" ? x > y
                                                                                   : op == L"<=" ? x <= y : x < y;
        } else if (op == L"==" || op == L"!=") {
            holds = (left == right) == (op == L"==");
        } else {
            NHelper::OutputDebugStringF(L"[CmdHandlers::ExecuteVarIf] ERROR: variables are not numbers. string comparison "
                                        L"only valid for '==', '!=' ('%s' %s '%s')%s \n",
                                        left, op, right, NHelper::scriptPlace());
            return 0;
        }
    }

    // The command that runs is cut out of the list where it stands and handed on.
    size_t from = elseAt, to = elseAt;
    if (holds) {
        from = start;
    } else if (elseAt < tokens.size()) {
        from = elseAt + 1;
        to = tokens.size();
    }
    if (from >= to) return 0;
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(to), tokens.end());
    tokens.erase(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(from));
    if (&tokens != &cur->parseTokens) cur->parseTokens = std::move(tokens);
    cur->ParseTokens(NHelper::joinTokens(cur->parseTokens), cur->parseTokens, true);
    return 0;
}

}  // namespace orv
