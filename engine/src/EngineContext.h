// What low-level code (the log, the number test, line-keyed histories) needs to know about the
// running engine, without depending on the engine state classes themselves. The engine state
// installs its own answers once it exists; until then the "no engine" answers below hold.
// Tests install their own context to drive these pieces alone.
#pragma once

#include <string>

#include "Platform.h"

namespace orv {

class EngineContext {
public:
    virtual ~EngineContext() = default;

    // Novel state.
    virtual bool hasNovelState() const { return false; }
    virtual bool gameMode() const { return false; }
    virtual bool application() const { return false; }
    virtual bool debugOutput() const { return false; }
    virtual void setDebugOutput(bool) {}
    virtual int testPlayLine() const { return 0; }

    // Parser stack.
    virtual bool hasMainParser() const { return false; }
    virtual int mainParserLine() const { return -1; }
    virtual int currentParserLine() const { return -1; }
    virtual bool hasCurrentParser() const { return false; }
    virtual std::wstring dumpParserStack() const { return {}; }

    // Window.
    virtual platform::WindowHandle renderWindowHandle() const { return 0; }
    // Makes the render window's GL context current (graphics calls need one).
    virtual void activateRenderWindow() {}

    // The user answered "Yes" to ending editor test play in an error box.
    virtual void endTestPlayAfterError() {}

    // The installed context (a "no engine" context when none is installed).
    static EngineContext& get();
    // Installs ctx (not owned; nullptr restores the "no engine" context). The installing thread
    // becomes the host thread: only it asks the context directly from the log.
    static void install(EngineContext* ctx);
    static bool onHostThread();
};

}  // namespace orv
