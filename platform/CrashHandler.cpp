// Fatal-signal handler: appends the signal and a backtrace to the debug log, then lets the
// signal take its default course (core dump or termination) so the exit status stays honest.
#include "Platform.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace orv::platform {

namespace {
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};
// What was installed before us (a sanitizer's handler, say); it gets the signal after our report.
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
// Two buffers for the log path: a later start (another game folder) writes the unused one and
// then points the handler at it, so a signal never sees a path half written.
char g_logPaths[2][4096];
std::atomic<const char*> g_logPath{g_logPaths[0]};
char g_appName[256];
std::atomic<bool> g_installed{false};
// An alternate stack so that a stack overflow can still be reported.
alignas(16) char g_altStack[64 * 1024];

void writeAll(int fd, const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}
void writeStr(int fd, const char* s) { writeAll(fd, s, strlen(s)); }

void writeInt(int fd, long v) {
    char buf[24];
    int i = sizeof buf;
    bool neg = v < 0;
    unsigned long u = neg ? static_cast<unsigned long>(-v) : static_cast<unsigned long>(v);
    do {
        buf[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u && i > 1);
    if (neg) buf[--i] = '-';
    writeAll(fd, buf + i, sizeof buf - i);
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
    int fd = open(g_logPath.load(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    for (int out : {fd, 2}) {
        if (out < 0) continue;
        writeStr(out, "\n\n==== ");
        writeStr(out, g_appName);
        writeStr(out, " ====\nCRASH: signal ");
        writeInt(out, sig);
        writeStr(out, " (");
        writeStr(out, sig == SIGSEGV   ? "segmentation fault"
                      : sig == SIGABRT ? "abort"
                      : sig == SIGFPE  ? "arithmetic error"
                      : sig == SIGILL  ? "illegal instruction"
                      : sig == SIGBUS  ? "bus error"
                                       : "fatal signal");
        writeStr(out, ")");
        if (info && (sig == SIGSEGV || sig == SIGBUS)) {
            writeStr(out, " at address ");
            writeInt(out, reinterpret_cast<long>(info->si_addr));
        }
        writeStr(out, "\nbacktrace:\n");
        void* frames[64];
        int n = backtrace(frames, 64);
        backtrace_symbols_fd(frames, n, out);
        writeStr(out, "==== end of crash report ====\n");
    }
    if (fd >= 0) close(fd);
    // Hand the signal on: to the handler that was there before us, else the default action.
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        if (kSignals[i] == sig) sigaction(sig, &g_previous[i], nullptr);
    raise(sig);
}
}  // namespace

void installCrashHandler(const std::string& logPath, const std::string& appName) {
    char* spare = g_logPath.load() == g_logPaths[0] ? g_logPaths[1] : g_logPaths[0];
    strncpy(spare, logPath.c_str(), sizeof g_logPaths[0] - 1);
    spare[sizeof g_logPaths[0] - 1] = '\0';
    g_logPath.store(spare);
    bool expected = false;
    if (!g_installed.compare_exchange_strong(expected, true)) return;
    strncpy(g_appName, appName.c_str(), sizeof g_appName - 1);
    // backtrace() loads its unwinder lazily; do that now, outside any signal handler.
    void* warm[4];
    backtrace(warm, 4);

    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = &onFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK | SA_NODEFER;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
}

bool crashHandlerInstalled() { return g_installed.load(); }

}  // namespace orv::platform
