// The engine's window onto the operating system. Everything the engine needs from the OS that
// is not covered by SFML lives behind these functions, so the rest of the code stays portable.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::platform {

// Native window handle (an X11 Window id on Linux, as sf::WindowHandle).
using WindowHandle = unsigned long;

// ---- debugger output ----------------------------------------------------------------------
// Writes UTF-8 text to the debugger channel (standard error). Thread-safe.
void debugOutput(std::string_view utf8);
// Tests may watch the channel; pass an empty function to restore plain stderr.
using DebugOutputSink = std::function<void(std::string_view)>;
void setDebugOutputSink(DebugOutputSink sink);

// ---- message boxes ------------------------------------------------------------------------
enum class MessageButtons { Ok, YesNo };
enum class MessageResult { Ok, Yes, No };
enum class MessageIcon { None, Info, Error };

struct MessageBoxRequest {
    WindowHandle owner = 0;      // 0: no owner window
    std::string text;            // UTF-8
    std::string title;           // UTF-8; empty gives the default title "Error"
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

// Shows a modal box and blocks until it is answered. The default answerer uses a desktop
// dialog (SDL2); with no display, or when ORVANE_MESSAGEBOX=stderr is set, the box is printed
// to standard error and answered with its default button (Ok, or Yes for a question).
MessageResult messageBox(const MessageBoxRequest& request);
using MessageBoxHandler = std::function<MessageResult(const MessageBoxRequest&)>;
// Replaces the answerer (tests install one that never blocks); empty restores the default.
void setMessageBoxHandler(MessageBoxHandler handler);

// ---- files, folders, processes ------------------------------------------------------------
// Full path of the module (shared library or program) that holds this code.
std::string modulePath();
// Full path of the running program's own file, links resolved (/proc/self/exe); "" when unknown.
std::string executablePath();
std::string currentDirectory();
bool setCurrentDirectory(const std::string& path);
// True when path names a regular file whose last path component matches exactly.
bool regularFileExists(const std::string& utf8Path);
// What tells one state of a file from another without reading it: a file replaced by a write
// (a new inode) or changed in place (size, modification time) has another stamp.
struct FileStamp {
    bool exists = false;
    unsigned long long device = 0, inode = 0, size = 0;
    long long modifiedNs = 0;
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modifiedNs == o.modifiedNs;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
FileStamp fileStamp(const std::string& utf8Path);
// Writes bytes to path through a temporary file in the same folder, flushed to disk and then
// renamed over the target, so the target is either the old or the new content, never a mix.
// Creates the folder and its parents; true when it exists afterwards.
bool makeDirectories(const std::string& utf8Path);
bool writeFileAtomic(const std::string& utf8Path, std::string_view bytes, std::string* error = nullptr);
// The same in two steps, for files that must change together: prepare writes and flushes the
// temporary file (the target is untouched), commit renames it over the target, abandon removes
// it. A prepared write that is neither committed nor abandoned leaves its temporary behind.
struct PreparedWrite {
    std::string target;
    std::string temporary;
};
bool prepareFileAtomic(const std::string& utf8Path, std::string_view bytes, PreparedWrite& out,
                       std::string* error = nullptr);
bool commitFileAtomic(PreparedWrite& prepared, std::string* error = nullptr);
void abandonFileAtomic(PreparedWrite& prepared);
// The temporary files of writeFileAtomic are named after the target: "settings.xml.tmp-" and six
// letters or digits. A write cut off by a kill leaves one behind; this removes the regular files
// of that pattern in folder (not below it) whose last change is at least minAgeSeconds old (a
// write in progress in another process is younger). Returns the names removed.
bool isAtomicWriteTempName(std::string_view fileName);
std::vector<std::string> removeStaleAtomicWriteTemps(const std::string& utf8Folder, int minAgeSeconds);
// Starts a program without a shell; argv[0] is the program path. Returns the pid, or -1 with
// the reason in error.
long spawnProcess(const std::string& program, const std::vector<std::string>& args,
                  std::string* error = nullptr);
// Opens a file or address with the desktop's default handler: xdg-open with target as its one
// argument, no shell. False, with the reason, when the opener cannot be started (not installed).
bool shellOpen(const std::string& target, std::string* error = nullptr);
// Replaces the start of the opener (tests record the argument vector, "xdg-open" and the
// target, instead of starting it); empty restores the real one.
using ShellOpenHandler = std::function<bool(const std::vector<std::string>& argv, std::string* error)>;
void setShellOpenHandler(ShellOpenHandler handler);
void sleepMs(int milliseconds);

// ---- keyboard -----------------------------------------------------------------------------
// Names of the keyboard layouts of the display (XKB group names), empty without a display.
std::vector<std::string> keyboardLayouts(const char* displayName = nullptr);
// The user's locale name from the environment (LC_ALL, LC_MESSAGES, LANG), "C" when unset.
std::string userLocaleName();
// Applies the user's locale for character classification only; numbers keep the "C" rules.
// Returns false (and changes nothing) when that locale is not installed.
bool applyUserCharacterLocale();

// ---- X11 ----------------------------------------------------------------------------------
// Installs an X error handler that logs instead of ending the process. Idempotent.
using XErrorReporter = std::function<void(const std::string&)>;
void installNonFatalXErrorHandler(XErrorReporter reporter);
// Creates a plain child window of parent with the given size, mapped; 0 on failure.
WindowHandle createChildWindow(WindowHandle parent, int width, int height, const char* name);
// Whether the X display DISPLAY names can be opened now; name gets that name ("" when DISPLAY is
// not set). Without one no window, and no box, can be shown.
bool displayCanBeOpened(std::string* name = nullptr);
void destroyChildWindow(WindowHandle window);
// A rectangle of the screen in root-window pixels.
struct ScreenRect {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
};
// The primary monitor (RandR monitors: the one marked primary, else the first; the whole screen
// when the server has no monitor list). False without a display.
bool primaryMonitor(ScreenRect& out);
// A top-level window of its own for the engine's drawing, mapped (raised) at rect and viewable
// when this returns: with a title bar and a close button, or borderless; not resizable. Its
// visual is one the graphics driver can draw into with depth and stencil buffers and, when
// asked, multisampling (antialiasing samples, 0 for none; fewer are taken when the driver has
// no such visual). Closing it through the window manager sends the close request. 0 on failure.
struct TopLevelWindowRequest {
    ScreenRect rect;
    bool decorated = true;
    unsigned antialiasing = 0;
    std::string title;  // UTF-8
};
WindowHandle createTopLevelWindow(const TopLevelWindowRequest& request);
void destroyTopLevelWindow(WindowHandle window);
// True when the window manager (or anyone) asked a window of createTopLevelWindow to close since
// the last call: those requests come to the connection that made the window. The window
// manager's pings of such a window are answered here too.
bool takeCloseRequest(WindowHandle window);
// Exposure of a window (a part of it was uncovered and has to be painted again), watched on a
// connection of our own so that it does not disturb the window's owner.
void watchExposure(WindowHandle window);
// True when window was exposed since the last call (false for a window not watched).
bool takeExposure(WindowHandle window);
// Waits until an event for window is waiting on display (the Xlib connection the window's owner
// reads its events from, a Display*), an exposure of the watched window is waiting, or timeout
// has passed; a signal ends the wait early. Events stay queued for their readers. True when an
// event is waiting.
bool waitForWindowEvent(void* display, WindowHandle window, std::chrono::microseconds timeout);

// ---- crash handling -----------------------------------------------------------------------
// Installs handlers for fatal signals that append the signal and a backtrace to logPath
// (async-signal-safe) and then re-raise the signal with its default action. The handlers are
// installed once per process; a later call only points them at a new logPath.
void installCrashHandler(const std::string& logPath, const std::string& appName);
bool crashHandlerInstalled();

}  // namespace orv::platform
