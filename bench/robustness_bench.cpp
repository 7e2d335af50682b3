// What hostile or careless scripts cost the engine, against baselines measured in the same run:
//
//   macro rules   defining N rules (real handler, in play and while editing): the cost per rule
//                 at the largest N against the smallest (1.00 = linear)
//   nesting       one line of nested "if" handing on a long rest: time and peak memory against
//                 the same rest run without nesting
//   global0.xml   a script that jumps to its own file for a while: writes of global0.xml per
//                 second against the turns per second (bounded by changes, not by turns)
//   runaway loop  the player running "bookmark a / jump a" (needs a display): resident memory
//                 sampled every second and debug.txt's size
//
//   robustness_bench [--runaway SECONDS]   (default 60; 0 leaves the runaway loop out)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LineDispatch.h"
#include "NHelper.h"
#include "NParser.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "BenchGame.h"

using namespace orv;
namespace fs = std::filesystem;
using namespace orv::bench;
using Clock = std::chrono::steady_clock;

namespace {

// The resident set of this process now, and its peak, in KiB (from /proc/self/status).
long statusKiB(const char* field, pid_t pid = 0) {
    const std::string path = pid ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status";
    std::ifstream in(path);
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}


// A fresh engine state (no window) reading text as its main script.
void startState(const std::wstring& text, bool play) {
    Services::m_deferredFunctions.clear();
    Services::m_NovelStates.clear();
    Services::pNParser = std::make_unique<NParser>(L"start.txt", text);
    Services::InitNovelState(play);
    Services::SysVars()->m_debugOutput = false;
}

void macroRules() {
    std::printf("\nmacro rules: N lines \"macro pattern<i> replacement<i>\" read by the real handler\n");
    std::printf("%8s %10s %14s %14s %10s %14s\n", "rules", "mode", "s", "us/rule", "per-rule", "plain us/line");
    for (const bool play : {true, false}) {
        double first = 0;
        for (const int n : {25000, 50000, 100000}) {
            std::wstring text;
            for (int i = 0; i < n; ++i)
                text += L"macro pattern" + std::to_wstring(i) + L" replacement" + std::to_wstring(i) + L"\n";
            // Baseline: the same lines only split into tokens.
            const double plain = timed([&] {
                size_t tokens = 0;
                size_t from = 0;
                while (from < text.size()) {
                    const size_t end = text.find(L'\n', from);
                    tokens += NHelper::tokenize(text.substr(from, end - from)).size();
                    from = end + 1;
                }
                if (tokens == 0) std::abort();
            });
            startState(text, play);
            const double t = timed([] { Services::getMainParser()->ReadScript(-1); });
            const size_t defined = Services::SysVars()->m_macros.get().size();
            if (defined != static_cast<size_t>(n)) std::printf("(only %zu rules were defined)\n", defined);
            const double perRule = t / n * 1e6;
            if (first == 0) first = perRule;
            std::printf("%8d %10s %14.3f %14.3f %9.2fx %14.3f\n", n, play ? "play" : "editing", t, perRule,
                        perRule / first, plain / n * 1e6);
        }
    }
}

void nesting() {
    std::printf("\nnesting: %i nested \"if x\" handing on a command of R tokens, against the command alone\n",
                Parser::MAX_LINE_NESTING);
    std::printf("%10s %12s %12s %8s %16s %14s\n", "R", "alone s", "nested s", "ratio", "peak growth MiB",
                "one copy MiB");
    for (const int rest : {100000, 400000}) {
        std::wstring tail = L"remove";
        for (int i = 0; i < rest; ++i) tail += L" a";
        std::wstring nested = L"var x = 1\n";
        for (int i = 0; i < Parser::MAX_LINE_NESTING; ++i) nested += L"if x ";
        nested += tail + L"\n";
        startState(nested, true);
        const long before = statusKiB("VmHWM:");
        const double deep = timed([] { Services::getMainParser()->ReadScript(-1); });
        const long after = statusKiB("VmHWM:");
        startState(L"var x = 1\n" + tail + L"\n", true);
        const double alone = timed([] { Services::getMainParser()->ReadScript(-1); });
        // One copy of the rest: its tokens and its text.
        const double copyMiB = (rest * (sizeof(std::wstring) + 2 * sizeof(wchar_t))) / 1048576.0;
        std::printf("%10d %12.3f %12.3f %7.2fx %16.1f %14.1f\n", rest, alone, deep, deep / alone,
                    (after - before) / 1024.0, copyMiB);
    }
}

// global0.xml writes, counted as the changes of the file's inode (each atomic write renames a
// new file over it; a write takes far longer than the watcher's poll).
void globalWrites() {
    constexpr int kTurns = 2000;
    std::printf("\nglobal0.xml: a script that sets a global variable and jumps to its own file, %i turns (in play)\n",
                kTurns);
    const std::wstring self =
        L"var *seen = 1\nvar n += 1\nif n < " + std::to_wstring(kTurns) + L" jump start.txt\n";
    std::ofstream("Scripts/start.txt") << NHelper::ws2s(self);
    startState(self, true);
    Services::SysVars()->m_application = true;
    std::atomic<bool> done{false};
    std::atomic<long long> writes{0};
    std::thread watcher([&] {
        long long last = -1;
        while (!done.load()) {
            struct stat st {};
            const long long inode = ::stat("SaveData/global0.xml", &st) == 0 ? static_cast<long long>(st.st_ino) : -1;
            if (inode != last && inode != -1) ++writes;
            last = inode;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    const double t = timed([] { Services::getMainParser()->ReadScript(-1); });
    done = true;
    watcher.join();
    std::printf("%10s %12s %12s %14s %12s\n", "s", "turns/s", "writes", "writes/turn", "writes/s");
    std::printf("%10.3f %12.0f %12lld %14.4f %12.1f\n", t, kTurns / t, writes.load(),
                static_cast<double>(writes.load()) / kTurns, writes.load() / t);
}

void runawayLoop(int secondsToRun) {
    if (secondsToRun <= 0) return;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::printf("\nrunaway loop: no display, left out\n");
        return;
    }
    std::printf("\nrunaway loop: the player running \"bookmark a / jump a\" for %i s (debug log on)\n",
                secondsToRun);
    fs::create_directories("Dlls");
    std::error_code ec;
    fs::create_symlink(fs::path(ORVANE_BUILD_DIR) / "Dlls/OrvaneRun", "Dlls/OrvaneRun", ec);
    fs::create_symlink(fs::path(ORVANE_BUILD_DIR) / "Dlls/libEngine.so", "Dlls/libEngine.so", ec);
    std::ofstream("Scripts/start.txt") << "bookmark a\njump a\n";
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stderr)) _exit(98);
        setenv("ORVANE_MESSAGEBOX", "stderr", 1);
        execl("Dlls/OrvaneRun", "Dlls/OrvaneRun", static_cast<char*>(nullptr));
        _exit(97);
    }
    std::printf("%6s %12s %12s %14s\n", "s", "RSS MiB", "peak MiB", "debug.txt MiB");
    long first = -1, lastRss = 0, peak = 0;
    for (int s = 1; s <= secondsToRun; ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long rss = statusKiB("VmRSS:", pid), hwm = statusKiB("VmHWM:", pid);
        std::error_code sizeError;
        const auto logSize = fs::file_size("debug.txt", sizeError);
        if (s == 1 || s % 5 == 0)
            std::printf("%6d %12.1f %12.1f %14.1f\n", s, rss / 1024.0, hwm / 1024.0,
                        sizeError ? 0.0 : logSize / 1048576.0);
        if (s == 5) first = rss;
        lastRss = rss;
        peak = hwm;
    }
    const auto stopAsked = Clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::printf("RSS at the end against 5 s in: %.2fx; peak %.1f MiB; SIGTERM ended the player in %.2f s (exit %i)\n",
                first > 0 ? static_cast<double>(lastRss) / first : 0.0, peak / 1024.0,
                seconds(Clock::now() - stopAsked), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

}  // namespace

int main(int argc, char** argv) {
    int runaway = 60;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runaway") == 0) runaway = std::atoi(argv[i + 1]);
    TempGame game;
    fs::create_directories("Scripts");
    std::ofstream("Config/settings.xml")
        << "<?xml version=\"1.0\"?>\n<Quillwick><Settings NovelTitle=\"Bench\" InitialScript=\"start.txt\" "
           "Width=\"640\" Height=\"480\" ApplicationSize=\"Window\"/><GameSettings sysWindowMode=\"1\"/>"
           "</Quillwick>\n";
    Services::installEngineContext();
    startState(L"", true);
    // The handlers that make things on screen do nothing here: only the reader's own work counts.
    std::vector<std::unique_ptr<LineDispatch::ScopedStandIn>> standIns;
    for (const wchar_t* name : {L"remove", L"bg", L"cg"})
        standIns.push_back(
            std::make_unique<LineDispatch::ScopedStandIn>(name, [](LineDispatch::CommandCall&) { return 0; }));
    nesting();  // first: its peak memory is measured from the start
    macroRules();
    globalWrites();
    standIns.clear();
    Services::pNParser.reset();
    Services::m_NovelStates.clear();
    Services::pNCommands.reset();
    runawayLoop(runaway);
    return 0;
}
