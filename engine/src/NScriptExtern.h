// The Lua bridge: Lua files of the Scripts folder and inline Lua code written on script lines.
// Lua talks back through orvCmd, orvGetVar, orvSetVar and orvPrint.
#pragma once

#include <string>

namespace orv {

class NScriptExtern {
public:
    // Opens the standard Lua libraries and registers the engine's four functions (once, at the
    // first Lua file).
    static void registerFunctions();
    // Runs Scripts/<scriptName>; a file that cannot be read is logged.
    static void LoadFile(const std::wstring& scriptName);
    // Runs Lua code; scriptName names it in log lines (empty: the code itself is shown).
    static void Load(const std::wstring& code, const std::wstring& scriptName);
};

}  // namespace orv
