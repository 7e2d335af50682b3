// The Lua bridge: Lua files of the Scripts folder and inline Lua code written on script lines,
// run in the one Lua 5.3 state of the process (its globals live as long as the process). Lua
// talks back through orvCmd (an engine command line on the current parser), orvGetVar,
// orvSetVar and orvPrint. Host thread only; Lua code runs inside the command that started it.
#pragma once

#include <string>

namespace orv {

class NScriptExtern {
public:
    // Opens the standard Lua libraries and registers the engine's four functions (once, at the
    // first Lua file).
    static void registerFunctions();
    // Runs Scripts/<scriptName>, registering first; a file that cannot be read is logged.
    static void LoadFile(const std::wstring& scriptName);
    // Runs Lua code (text only, never precompiled chunks); scriptName names it in log lines
    // (empty: the code itself is shown). Registers nothing: before the first Lua file the code
    // finds neither the standard libraries nor the engine's functions. A chunk that does not
    // compile and a Lua error are logged; after each run the state's memory use is logged and a
    // full collection runs.
    static void Load(const std::wstring& code, const std::wstring& scriptName);
};

}  // namespace orv
