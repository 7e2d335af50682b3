// X servers of a test's own, for engines whose windows must not meet those of the tests beside
// them on the shared display.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"

// Last: Xlib's macros (None, Bool, ...) clash with names in the headers above.
#include <X11/Xlib.h>

namespace orv::test {

PrivateDisplay::PrivateDisplay(const char* screen, bool endsWithItsLastClient) : m_ownsServer(!endsWithItsLastClient) {
    int fds[2];
    if (pipe(fds) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
        close(fds[0]);
        // The server's own complaints (fonts, keyboard) are no part of the test's output.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        const std::string fd = std::to_string(fds[1]);
        if (endsWithItsLastClient)
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-terminate",
                   static_cast<char*>(nullptr));
        else
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        return;
    }
    // The server writes its number once it takes clients; nothing (end of file) when it failed.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) m_name = ":" + number;
}

PrivateDisplay::~PrivateDisplay() {
    if (m_pid <= 0 || !m_ownsServer) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
}

bool moveProgramToPrivateDisplay() {
    static const bool moved = [] {
        // Never stopped: the server lives as long as this program's connections to it (the
        // engine's window lives until the program ends) and ends by itself with the last of them.
        static const PrivateDisplay display("1920x1080x24", true);
        if (display.name().empty()) return false;
        // Held open to the end, so the server cannot reset or end between two engines the
        // program starts.
        static Display* const keepAlive = XOpenDisplay(display.name().c_str());
        if (!keepAlive) return false;
        setenv("DISPLAY", display.name().c_str(), 1);
        return true;
    }();
    return moved;
}

}  // namespace orv::test
