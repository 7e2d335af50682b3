// A scene that loops for an hour in the player: ten alpha lines (and a move, a rotate and a zoom)
// on two pictures, a wait, a jump back: one pass per frame. The engine's clock (tweens) is stepped
// by hand one frame (1/72 s) at a time and the wait lasts 1 ms, so an hour of play takes about
// five minutes; the frame loop's reading on is run at every step (the real loop lets the script
// go on only on drawn frames, which would take the hour).
//
// Run under a display (xvfb-run -a ./bench/long_play_bench [minutes of play, default 60]).
// Prints the resident memory and the states the pictures keep at each tenth of the run, and the
// ratio of the last sample to the first (the baseline): 1.00 is flat.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include <SFML/Graphics/Image.hpp>

#include "EngineClock.h"
#include "Engine.h"
#include "EntityRegistry.h"
#include "NParser.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "Variables.h"
#include "entities/NSprite.h"

using namespace orv;

namespace {
constexpr int kFramesPerSecond = 72;
EngineTime g_now = std::chrono::steady_clock::now();
EngineTime manualClock() { return g_now; }

void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

size_t statesOf(const wchar_t* name) {
    auto s = std::dynamic_pointer_cast<NSprite>(Services::Entities()->getEntityWithName(name));
    return s ? s->states().size() : 0;
}
}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 60;
    const long long frames = static_cast<long long>(minutes) * 60 * kFramesPerSecond;

    const auto dir = std::filesystem::temp_directory_path() / ("orvane_long_play_bench_" + std::to_string(::getpid()));
    writeFile(dir / "Config/settings.xml",
              "<?xml version=\"1.0\"?>\n<Quillwick><Settings NovelTitle=\"Bench\" InitialScript=\"start.txt\" "
              "Width=\"640\" Height=\"480\" ApplicationSize=\"Window\" disableDebugLog=\"true\"/>"
              "<GameSettings sysWindowMode=\"1\"/></Quillwick>\n");
    std::string script = "cg a pic.png 0 0 1\ncg b pic.png 50 50 2\nbookmark top\nvar passes += 1\n";
    for (int i = 0; i < 10; ++i) script += "alpha " + std::string(i % 2 ? "b " : "a ") + std::to_string(100 + 10 * i) + " 10\n";
    script += "move b 20 20 10 | rotate a 10 10 | zoom a 150% 10\nwait 1\njump top\n";
    writeFile(dir / "Scripts/start.txt", script);
    sf::Image image;
    image.create(16, 16, sf::Color::White);
    std::filesystem::create_directories(dir / "Images");
    image.saveToFile((dir / "Images/pic.png").string());
    std::filesystem::current_path(dir);

    setEngineClock(manualClock);
    if (!CreateRenderWindow_Simple(nullptr, 0)) {
        std::fprintf(stderr, "the engine did not start (no display?)\n");
        return 1;
    }
    std::printf("%d minutes of play, %lld frames\n", minutes, frames);
    std::printf("%10s %10s %10s %12s %10s\n", "frame", "passes", "RSS kB", "states a+b", "ms/frame");
    long baseline = -1, last = -1;
    auto chunkStart = std::chrono::steady_clock::now();
    for (long long f = 1; f <= frames; ++f) {
        // The wait is on the real clock: one millisecond of it passes between two frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        g_now += std::chrono::microseconds(1000000 / kFramesPerSecond);
        UpdateRenderWindow();
        Services::AutoContScript_ifNeeded();
        if (auto cur = Services::getCurParser(); cur && cur->getParserState() == PARSE_CONT) cur->ReadScript(-1);
        if (f % (frames / 10) == 0 || f == frames) {
            const auto now = std::chrono::steady_clock::now();
            const double ms = std::chrono::duration<double, std::milli>(now - chunkStart).count() / (frames / 10);
            chunkStart = now;
            last = residentKb();
            if (baseline < 0) baseline = last;
            std::printf("%10lld %10ls %10ld %12zu %10.3f\n", f, getVariableValue(L"passes").c_str(), last, statesOf(L"a") + statesOf(L"b"), ms);
            std::fflush(stdout);
        }
    }
    std::printf("RSS last / first sample: %.2f\n", baseline > 0 ? static_cast<double>(last) / baseline : 0.0);
    DestroyRenderWindow();
    setEngineClock(nullptr);
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(dir, ec);
    return 0;
}
