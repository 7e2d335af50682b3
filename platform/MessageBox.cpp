// Modal message boxes: a desktop dialog through SDL2, or standard error where nobody can click.
// SDL2 and the libraries it needs (audio servers, Wayland, input) are loaded when the first box
// is shown, not with the program: most runs show no box, and a program that links them pays for
// their loading and memory before its first frame.
#include "Platform.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <SDL2/SDL.h>

namespace orv::platform {

namespace {
std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}
MessageBoxHandler& customHandler() {
    static MessageBoxHandler h;
    return h;
}

MessageResult defaultAnswer(const MessageBoxRequest& r) {
    return r.buttons == MessageButtons::YesNo ? MessageResult::Yes : MessageResult::Ok;
}

MessageResult printToStderr(const MessageBoxRequest& r) {
    MessageResult answer = defaultAnswer(r);
    std::string title = r.title.empty() ? "Error" : r.title;
    fprintf(stderr, "[message box] %s\n%s\n[answered: %s]\n", title.c_str(), r.text.c_str(),
            answer == MessageResult::Yes ? "Yes" : "OK");
    fflush(stderr);
    return answer;
}

bool wantsStderr() {
    const char* mode = getenv("ORVANE_MESSAGEBOX");
    if (mode && strcmp(mode, "stderr") == 0) return true;
    const char* display = getenv("DISPLAY");
    return !display || !*display;
}

using ShowMessageBoxFunction = int (*)(const SDL_MessageBoxData*, int*);

// SDL_ShowMessageBox of the system's SDL2, loaded once; null when SDL2 is not there.
ShowMessageBoxFunction sdlShowMessageBox() {
    static const ShowMessageBoxFunction show = [] {
        void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return ShowMessageBoxFunction(nullptr);
        return reinterpret_cast<ShowMessageBoxFunction>(dlsym(lib, "SDL_ShowMessageBox"));
    }();
    return show;
}

MessageResult showDesktopDialog(const MessageBoxRequest& r) {
    const ShowMessageBoxFunction show = sdlShowMessageBox();
    if (!show) return printToStderr(r);
    SDL_MessageBoxButtonData buttons[2]{};
    int count = 0;
    if (r.buttons == MessageButtons::YesNo) {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 2, "No"};
        count = 2;
    } else {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0,
                      "OK"};
        count = 1;
    }
    std::string title = r.title.empty() ? "Error" : r.title;
    SDL_MessageBoxData data{};
    data.flags = r.icon == MessageIcon::Error  ? SDL_MESSAGEBOX_ERROR
                 : r.icon == MessageIcon::Info ? SDL_MESSAGEBOX_INFORMATION
                                               : 0;
    data.window = nullptr;  // SDL cannot own a box by a foreign X11 window; the box stays on top
    data.title = title.c_str();
    data.message = r.text.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int pressed = -1;
    if (show(&data, &pressed) != 0) return printToStderr(r);
    if (r.buttons == MessageButtons::YesNo) return pressed == 1 ? MessageResult::Yes : MessageResult::No;
    return MessageResult::Ok;
}
}  // namespace

MessageResult messageBox(const MessageBoxRequest& request) {
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex());
        handler = customHandler();
    }
    if (handler) return handler(request);
    // One box at a time, whichever thread asks.
    static std::mutex boxMutex;
    std::lock_guard<std::mutex> lock(boxMutex);
    if (wantsStderr()) return printToStderr(request);
    return showDesktopDialog(request);
}

void setMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(handlerMutex());
    customHandler() = std::move(handler);
}

}  // namespace orv::platform
