// The Lua bridge on the Lua 5.3 C API.
//
// Lua's errors are long jumps (the library is C), which skip C++ destructors, and a C++
// exception thrown through a Lua frame ends the process. So the bridge keeps the two apart:
//   - everything the engine asks of Lua (opening the libraries, running a chunk, collecting)
//     happens inside a protected call, so nothing reaches the panic handler;
//   - each function offered to Lua first reads and checks its arguments (a bad argument raises
//     a Lua error while no C++ object exists), then does its engine work in a function that
//     catches everything, and raises a failure as a Lua error only once that function has
//     returned and its objects are gone.
// The one place where engine code runs inside Lua again is a command line of orvCmd that runs
// more Lua: that code runs in a protected call of its own.
#include "NScriptExtern.h"

#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "CmdHandlers.h"
#include "EngineContext.h"
#include "NHelper.h"
#include "NParser.h"
#include "NStream.h"
#include "Parser.h"
#include "Services.h"
#include "Variables.h"

namespace orv {

namespace {

int panicHandler(lua_State* L) {
    const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "(no message)";
    NHelper::OutputDebugStringF(L"ERROR! (NScriptExtern) Lua error outside a protected call, the engine ends: %S \n",
                                message);
    NHelper::flushDebugLog(std::chrono::seconds(2));
    std::abort();  // the crash handler writes its report
}

// Set while the state closes at library unload.
bool g_closing = false;

// The process's one Lua state. It is made at the first use, after the debug log (which it
// logs to), so that it is closed before the log when the library is unloaded; the functions
// offered to Lua do nothing while it closes.
class LuaState {
public:
    static LuaState& instance() {
        static LuaState state;
        return state;
    }
    lua_State* L = nullptr;
    bool registered = false;

private:
    LuaState() {
        NHelper::OutputDebugStringF(L"[NScriptExtern] %S state opened \n", LUA_RELEASE);
        L = luaL_newstate();
        if (L) lua_atpanic(L, panicHandler);
    }
    ~LuaState() {
        g_closing = true;
        if (L) lua_close(L);
        L = nullptr;
    }
};

// The thread of the Lua code that is running (a coroutine, say): Lua code that an orvCmd line
// runs runs on it.
lua_State* g_running = nullptr;

// The message of a failed engine call, raised once the call has returned; the result of
// orvGetVar; the words of the calls (their storage is kept from call to call). Kept here so that
// raising or pushing them leaves no C++ object behind.
char g_failure[512];
std::string g_result;
std::wstring g_name;
TokenList g_setTokens{L"var", L"", L"=", L""};

bool engineOpen() { return !g_closing && Services::SysVars() != nullptr; }

// Where the bridge runs Lua code: inside an orvCmd line, on the thread of the Lua code that
// runs the line.
lua_State* runningState(lua_State* main) { return g_running ? g_running : main; }

void setFailure(const char* function, const char* what) {
    std::snprintf(g_failure, sizeof g_failure, "%s: %s", function, what);
}

int raiseFailure(lua_State* L) { return luaL_error(L, "%s", g_failure); }

// Runs work, turning any exception into a failure of function (for raiseFailure).
template <class Work>
bool guarded(const char* function, Work&& work) noexcept {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        setFailure(function, e.what());
    } catch (...) {
        setFailure(function, "unknown exception");
    }
    return false;
}

bool blank(const std::wstring& line) {
    for (wchar_t c : line)
        if (!NHelper::isTokenSpace(c)) return false;
    return true;
}

// ---- the functions offered to Lua -------------------------------------------------------------

int orvCmd(lua_State* L) {
    size_t size = 0;
    const char* utf8 = luaL_checklstring(L, 1, &size);
    if (!engineOpen()) return 0;
    lua_State* const outer = g_running;
    g_running = L;
    const bool ok = guarded("orvCmd", [&] {
        if (!Services::pNParser) return;
        // Held for the call: a jump to another script or a loaded game may pop it.
        const std::shared_ptr<Parser> parser = Services::getCurParser();
        if (!parser) return;
        struct ScriptTypeForCall {
            Parser& parser;
            std::uint8_t saved;
            ~ScriptTypeForCall() { parser.m_scriptType = saved; }
        } scriptType{*parser, parser->m_scriptType};
        parser->m_scriptType = scripttype::PUSHED;
        const std::wstring line = NHelper::s2ws(std::string_view(utf8, size));
        TokenList tokens;
        parser->ParseExternalTokens(line, tokens, true);
        if (blank(line))
            NHelper::OutputDebugStringF(
                L"WARNING. [ParseTokens] UNKNOWN or INVALID COMMAND:'%s' script-name:%s curline:%i \n", line,
                parser->getScriptName(), parser->m_readLineNo);
    });
    g_running = outer;
    return ok ? 0 : raiseFailure(L);
}

int orvGetVar(lua_State* L) {
    size_t size = 0;
    const char* utf8 = luaL_checklstring(L, 1, &size);
    const bool open = engineOpen();
    const bool ok = guarded("orvGetVar", [&] {
        if (!open) {
            g_result = NHelper::ws2s(VALUE_DOES_NOT_EXIST);
            return;
        }
        NHelper::s2wsInto(std::string_view(utf8, size), g_name);
        NHelper::ws2sInto(getVariableValue(g_name), g_result);
    });
    if (!ok) return raiseFailure(L);
    lua_pushlstring(L, g_result.data(), g_result.size());
    return 1;
}

int orvSetVar(lua_State* L) {
    size_t nameSize = 0, valueSize = 0;
    const char* name = luaL_checklstring(L, 1, &nameSize);
    const char* value = luaL_checklstring(L, 2, &valueSize);
    if (!engineOpen()) return 0;
    const bool ok = guarded("orvSetVar", [&] {
        // var <name> = <value>: an unquoted value is a variable reference, as in a script.
        NHelper::s2wsInto(std::string_view(name, nameSize), g_setTokens[1]);
        NHelper::s2wsInto(std::string_view(value, valueSize), g_setTokens[3]);
        ExecuteVar(g_setTokens);
    });
    return ok ? 0 : raiseFailure(L);
}

int orvPrint(lua_State* L) {
    size_t size = 0;
    const char* utf8 = luaL_checklstring(L, 1, &size);
    if (!engineOpen()) return 0;
    const bool ok = guarded("orvPrint", [&] { NHelper::OutputDebugStringN(NHelper::s2ws(std::string_view(utf8, size))); });
    return ok ? 0 : raiseFailure(L);
}

// ---- protected work -------------------------------------------------------------------------

int openLibrariesAndFunctions(lua_State* L) {
    luaL_openlibs(L);
    lua_register(L, "orvCmd", orvCmd);
    lua_register(L, "orvGetVar", orvGetVar);
    lua_register(L, "orvSetVar", orvSetVar);
    lua_register(L, "orvPrint", orvPrint);
    return 0;
}

// The message handler of a run: the error as readable text (Lua's own text for strings and
// numbers, __tostring when the object has one, else its type).
int errorText(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING) return 1;
    if (lua_type(L, 1) == LUA_TNUMBER) {
        lua_tostring(L, 1);
        lua_settop(L, 1);
        return 1;
    }
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
    lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    return 1;
}

enum Outcome : lua_Integer { RAN = 0, NOT_VALID = 1, FAILED = 2 };

struct Chunk {
    const char* code;
    size_t size;
    const char* name;
};

// Loads the chunk (as text only: Lua does not check precompiled code) and calls it. Leaves the
// outcome and, unless it ran, the message.
int loadAndCall(lua_State* L) {
    const auto* chunk = static_cast<const Chunk*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_pushcfunction(L, errorText);
    if (luaL_loadbufferx(L, chunk->code, chunk->size, chunk->name, "t") != LUA_OK) {
        lua_pushinteger(L, NOT_VALID);
        lua_insert(L, -2);
        return 2;
    }
    if (lua_pcall(L, 0, 0, 1) != LUA_OK) {
        lua_pushinteger(L, FAILED);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushinteger(L, RAN);
    return 1;
}

int collectGarbage(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// Calls f in protected mode with one light argument. Without an error: true, and its results
// are left on the stack. With one: false, and the message (a string) is copied to message.
bool callProtected(lua_State* L, lua_CFunction f, void* argument, int results, std::wstring* message) {
    lua_pushcfunction(L, f);
    lua_pushlightuserdata(L, argument);
    if (lua_pcall(L, 1, results, 0) == LUA_OK) return true;
    if (message) {
        size_t size = 0;
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &size) : nullptr;
        *message = text ? NHelper::s2ws(std::string_view(text, size)) : L"(no message)";
    }
    lua_pop(L, 1);
    return false;
}

bool readyOnHostThread(const wchar_t* operation, lua_State* L) {
    if (!EngineContext::onHostThread()) {
        NHelper::OutputDebugStringF(L"ERROR! (NScriptExtern::%s) called outside the host thread: nothing was run \n",
                                    operation);
        return false;
    }
    if (!L) {
        NHelper::OutputDebugStringF(L"ERROR! (NScriptExtern::%s) there is no Lua state (out of memory) \n", operation);
        return false;
    }
    return true;
}

}  // namespace

void NScriptExtern::registerFunctions() {
    LuaState& lua = LuaState::instance();
    if (lua.registered || !readyOnHostThread(L"registerFunctions", lua.L)) return;
    lua_State* const L = runningState(lua.L);
    std::wstring message;
    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 2) || !callProtected(L, openLibrariesAndFunctions, nullptr, 0, &message)) {
        NHelper::OutputDebugStringF(L"ERROR! (NScriptExtern::registerFunctions) the Lua libraries could not be opened: "
                                    L"%s \n",
                                    message);
        lua_settop(L, top);
        return;
    }
    lua.registered = true;
}

void NScriptExtern::LoadFile(const std::wstring& scriptName) {
    registerFunctions();
    std::wstring text;
    if (!NStream::ReadScriptFile(scriptName, text)) {
        NHelper::OutputDebugStringF(L"ERROR [NScriptExtern::LoadFile] FAILED! dest-script:%s%s \n", scriptName,
                                    NHelper::scriptPlace());
        return;
    }
    // A byte-order mark is not Lua (Lua's own file loader skips it too).
    if (!text.empty() && text.front() == L'\uFEFF') text.erase(0, 1);
    Load(text, scriptName);
}

void NScriptExtern::Load(const std::wstring& code, const std::wstring& scriptName) {
    LuaState& lua = LuaState::instance();
    if (!readyOnHostThread(L"Load", lua.L)) return;
    lua_State* const L = runningState(lua.L);
    const std::wstring& shown = scriptName.empty() ? code : scriptName;
    const std::string utf8 = NHelper::ws2s(code);
    // Files are named as Lua names them ("init.lua:3:"); inline code by its text.
    const std::string chunkName = scriptName.empty() ? utf8 : "@" + NHelper::ws2s(scriptName);
    Chunk chunk{utf8.data(), utf8.size(), chunkName.c_str()};

    const int top = lua_gettop(L);
    if (!lua_checkstack(L, 4)) {
        NHelper::OutputDebugStringF(L"ERROR! (NScriptExtern::Load) script:'%s' was not run: the Lua stack is full \n",
                                    shown);
        return;
    }
    std::wstring message;
    lua_Integer outcome = FAILED;
    if (callProtected(L, loadAndCall, &chunk, LUA_MULTRET, &message)) {
        outcome = lua_tointeger(L, top + 1);
        if (outcome != RAN) {
            size_t size = 0;
            const char* text = lua_type(L, top + 2) == LUA_TSTRING ? lua_tolstring(L, top + 2, &size) : nullptr;
            message = text ? NHelper::s2ws(std::string_view(text, size)) : L"(no message)";
        }
    }
    lua_settop(L, top);
    if (outcome == NOT_VALID) {
        NHelper::OutputDebugStringF(L"ERROR! (NScriptExtern::Load) script:'%s' is not valid\n", shown);
        NHelper::OutputDebugStringF(L"[NScriptExtern::Load] %s \n", message);
    } else if (outcome == FAILED) {
        NHelper::OutputDebugStringF(L"ERROR! (NScriptExtern::Load) script:'%s' caused an error. error:%s\n", shown,
                                    message);
    }

    const long long used = static_cast<long long>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
    NHelper::OutputDebugStringF(L"Lua memory used:%i \n", used);
    // A __gc handler may fail while the collector runs it.
    if (!callProtected(L, collectGarbage, nullptr, 0, &message))
        NHelper::OutputDebugStringF(L"ERROR! (NScriptExtern::Load) script:'%s' caused an error. error:%s\n", shown,
                                    message);
    lua_settop(L, top);
}

}  // namespace orv
