// Timers and the mouse cursor.
//
// 1. The engine step with N running timers (none due) in a scene with a cursor image: its cost
//    above the same scene's step without timers, per timer, against a plain loop over N timer
//    records that reads the clock and compares each record's due time, in the same run. The
//    scenes take turns in blocks of steps; the figures are medians over the blocks. A step
//    costs tens of microseconds (it asks the X server where the pointer is), so the figure for
//    few timers is within that noise.
// 2. The player's idle CPU: the real player on a still scene with a cursor image and a repeating
//    1 s timer, against the same scene without them (the pointer does not move).
//
// Run under a display: xvfb-run -a ./bench/system_bench [--steps-only|--idle-only] [N ...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <SFML/Graphics/Image.hpp>

#include "BenchGame.h"
#include "Engine.h"
#include "EngineClock.h"
#include "NovelState.h"
#include "Services.h"

using namespace orv;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kBlocks = 300;
constexpr int kStepsPerBlock = 100;

void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

void writeCursorImage(const fs::path& game) {
    fs::create_directories(game / "Images");
    sf::Image image;
    image.create(24, 24, sf::Color(255, 200, 0));
    image.saveToFile((game / "Images/cursor.png").string());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One timer record as a plain program keeps it: its name and command line, when it last fired,
// its period, whether it repeats.
struct Record {
    std::wstring name;
    EngineTime last;
    std::chrono::milliseconds period;
    std::wstring command;
    bool repeat = true;
    bool fired = false;
};

// Nanoseconds per step of the engine, in the current scene.
double engineStepNs() {
    const auto start = Clock::now();
    for (int i = 0; i < kStepsPerBlock; ++i) UpdateRenderWindow();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kStepsPerBlock;
}

// Nanoseconds per pass of the plain loop over the records.
volatile int g_sink = 0;
double plainPassNs(std::vector<Record>& records) {
    const auto start = Clock::now();
    for (int i = 0; i < kStepsPerBlock; ++i) {
        const EngineTime now = engineNow();
        int due = 0;
        for (Record& r : records) {
            const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(now - r.last);
            if (passed >= r.period) {
                r.fired = true;
                r.last = now;
                ++due;
            }
        }
        g_sink = g_sink + due;
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kStepsPerBlock;
}

// The timers of n timer lines (none due for a long time), made by the timer command.
std::vector<Timer> timersOf(int n) {
    NovelState& state = *Services::SysVars();
    state.m_timers.clear();
    for (int i = 0; i < n; ++i)
        TriggerParseExec(L"timer t" + std::to_wstring(i) + L" 100000000 again var never = 1");
    std::vector<Timer> made;
    made.swap(state.m_timers);
    return made;
}

void stepFigures(const std::vector<int>& counts) {
    bench::TempGame game;
    writeFile(game.path / "Scripts/start.txt", "mouseCursor cursor.png\n");
    writeCursorImage(game.path);
    if (!CreateRenderWindow_Simple(nullptr, 0)) {
        std::fprintf(stderr, "no render window\n");
        std::exit(1);
    }
    for (int i = 0; i < 50; ++i) UpdateRenderWindow();
    std::vector<Timer>& running = Services::SysVars()->m_timers;
    std::printf("timers  engine step  empty scene  per timer  plain loop per record  ratio\n");
    for (int n : counts) {
        std::vector<Timer> timers = timersOf(n);
        std::vector<Record> records;
        for (int i = 0; i < n; ++i)
            records.push_back({L"t" + std::to_wstring(i), engineNow(), std::chrono::milliseconds(100000000),
                               L"var never = 1", true, false});
        // The timers go in and out of the scene between blocks of steps: the two scenes take turns.
        std::vector<double> withTimers, without, plain;
        for (int block = 0; block < kBlocks; ++block) {
            running.swap(timers);
            withTimers.push_back(engineStepNs());
            running.swap(timers);
            without.push_back(engineStepNs());
            plain.push_back(plainPassNs(records) / n);
        }
        const double perTimer = (median(withTimers) - median(without)) / n;
        std::printf("%6d  %9.0f ns  %9.0f ns  %6.2f ns  %18.2f ns  %5.2f\n", n, median(withTimers), median(without),
                    perTimer, median(plain), perTimer / median(plain));
    }
    DestroyRenderWindow();
}

// CPU seconds the real player spends in seconds of wall time on the game at path.
double playerCpu(const fs::path& path, double wallSeconds) {
    const fs::path player = fs::path(ORVANE_BUILD_DIR) / "Dlls/OrvaneRun";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(path.c_str()) != 0) _exit(99);
        if (!freopen("/dev/null", "w", stderr)) _exit(98);
        setenv("ORVANE_MESSAGEBOX", "stderr", 1);
        execl(player.c_str(), player.c_str(), static_cast<char*>(nullptr));
        _exit(97);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(wallSeconds));
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

void idleFigures() {
    const double wall = 8.0;
    auto makeGame = [](const fs::path& dir, bool cursorAndTimer) {
        fs::create_directories(dir / "Config");
        std::ofstream(dir / "Config/settings.xml")
            << "<?xml version=\"1.0\"?>\n<Quillwick><Settings NovelTitle=\"Idle\" InitialScript=\"start.txt\" "
               "Width=\"640\" Height=\"480\" ApplicationSize=\"Window\"/><GameSettings/></Quillwick>\n";
        std::string script = "clearRGB 20 40 60\n";
        if (cursorAndTimer) script += "mouseCursor cursor.png\ntimer tick 1000 again var ticks += 1\n";
        script += "wait 100000000\n";
        writeFile(dir / "Scripts/start.txt", script);
        writeCursorImage(dir);
    };
    bench::TempGame root;
    makeGame(root.path / "plain", false);
    makeGame(root.path / "cursor", true);
    std::vector<double> plain, withCursor;
    for (int round = 0; round < 3; ++round) {
        plain.push_back(playerCpu(root.path / "plain", wall));
        withCursor.push_back(playerCpu(root.path / "cursor", wall));
    }
    const double p = median(plain), c = median(withCursor);
    std::printf("\nplayer idle CPU over %.0f s (median of 3): still scene %.3f s, with a cursor image and a 1 s "
                "repeating timer %.3f s, ratio %.2f\n",
                wall, p, c, p > 0 ? c / p : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    bool steps = true, idle = true;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--steps-only"))
            idle = false;
        else if (!std::strcmp(argv[i], "--idle-only"))
            steps = false;
        else
            counts.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (counts.empty()) counts = {10, 100, 1000};
    if (steps) stepFigures(counts);
    if (idle) idleFigures();
    return 0;
}
