// Window creation, engine start-up and the editor's switch between editing and test play.
#pragma once

#include <string>

#include "NovelTypes.h"
#include "Platform.h"

namespace orv::DLL {

// Decides the game folder of this start from the current folder (its parent inside Dlls/) and
// points the crash reporter (installed once per process) at that game's debug.txt. The first
// call of a start decides; later calls while the engine runs change nothing. Shutdown forgets
// it, so a later start in another folder decides anew.
void SetupBugTrapExceptionHandler();
// Application start-up from settings.xml; the render window handle or 0.
platform::WindowHandle CreateRenderWindow_Simple(void* instance, int unused);
platform::WindowHandle CreateRenderWindow(void* instance, platform::WindowHandle parent, int width, int height,
                                          const std::wstring& title, const std::wstring& initialScript,
                                          const std::wstring& scriptText, const std::wstring& usage,
                                          WindowMode windowMode);
bool createEditorWindow(void* instance, platform::WindowHandle parent, int width, int height);
bool checkOpenGL();
void InitNovelSettings(void* instance, platform::WindowHandle parent, const std::wstring& title,
                       const std::wstring& initialScript, const std::wstring& scriptText, const std::wstring& usage,
                       WindowMode windowMode);
void loadNovelSettings();
// Gives the render window the game's icon again (a new window of the screen command has none).
void applyWindowIcon();
// The editor's switch: true enters test play on a copy of the state, false leaves it.
void setGameMode(bool gameplay);
// What every start-up of a window for a host does first: the crash reporter (which decides the
// game folder, and so the place of debug.txt), the engine's answers to low-level code and the
// logging of X errors (a bad host window must not end the host).
void beginHostStartup();
// Writes why a host's call was refused (a "WARNING." line): into debug.txt while it is open and
// a start-up has placed it, else to the debugger only.
void refuseHostCall(const std::wstring& line);

// Largest window side the engine accepts.
inline constexpr int MAX_WINDOW_SIDE = 16384;

}  // namespace orv::DLL
