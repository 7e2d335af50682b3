// The editor functions through the C interface, against baselines measured in the same run.
//
// 1. Text push: a script of N lines read to its end in the editor, then an edit at 90% of it
//    pushed (setNovelScriptText with reset). Baseline: a fresh parser reading only the lines from
//    the edit to the end into the same scene, plus a plain line-by-line comparison of the two
//    texts. The cost per line should stay flat as N grows.
// 2. Stepping back and forth over a 10,000-line script 100 times: the memory at the end against
//    the memory after the first pass.
// 3. Particle preview: a preview frame of N particles against a plain SFML loop drawing N sprites
//    of one texture in a window of the same size.
//
// Run under a display: xvfb-run -a ./bench/editor_bench [--quick]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <SFML/Graphics.hpp>

#include "Engine.h"
#include "NHelper.h"
#include "NParser.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "BenchGame.h"

// Last: its macros (None, Status...) would clash with the names of the headers above.
#include <X11/Xlib.h>

using namespace orv;
using bench::seconds;
using bench::timed;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {


double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long residentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// The images the benchmark shows.
void writeImages() {
    sf::Image img;
    img.create(8, 8, sf::Color(250, 250, 250));
    fs::create_directories("Images");
    fs::create_directories("Particles");
    img.saveToFile("Images/pic.png");
    img.saveToFile("Particles/spark.png");
}

// An editor's script: remarks, variables, bookmarks and now and then an image.
std::wstring scriptLine(int i, int variant) {
    const std::wstring n = std::to_wstring(i);
    switch (i % 8) {
        case 0: return L"var count = " + n;
        case 1: return L"// a remark about line " + n + (variant ? L" (edited)" : L"");
        case 2: return L"var name = 'line " + n + L"'";
        case 3: return i % 200 == 3 ? L"cg pic" + n + L" pic.png 10 20 1" : L"// nothing here";
        case 4: return L"bookmark mark" + n;
        case 5: return L"var count += 1";
        case 6: return L"// and another remark";
        default: return L"";
    }
}

std::wstring script(int lines, int editAt) {
    std::wstring out;
    for (int i = 1; i <= lines; ++i) out += scriptLine(i, i == editAt) + L"\n";
    return out;
}

// The edited script's lines from the edit to the end.
std::wstring tailOf(int lines, int editAt) {
    std::wstring out;
    for (int i = editAt; i <= lines; ++i) out += scriptLine(i, i == editAt) + L"\n";
    return out;
}

// The plain comparison an edit needs at least: the two texts line by line to the first difference.
size_t plainCompare(const std::wstring& a, const std::wstring& b) {
    std::wistringstream x(a), y(b);
    std::wstring la, lb;
    size_t same = 0;
    while (std::getline(x, la) && std::getline(y, lb) && la == lb) ++same;
    return same;
}

struct HostWindows {
    Display* dpy = XOpenDisplay(nullptr);
    Window make(int x, int w, int h) {
        Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, 0, w, h, 0, 0, 0);
        XMapRaised(dpy, win);
        XSync(dpy, False);
        usleep(100000);
        return win;
    }
};

void textPush(const std::vector<int>& sizes, int scale) {
    std::printf("text push: script of N lines at its end, an edit at 90%% pushed (medians; the debug log is off)\n");
    std::printf("%8s %12s %12s %8s %14s\n", "lines", "push ms", "baseline ms", "ratio", "push us/line");
    std::vector<double> perLine;
    for (int n : sizes) {
        const int editAt = n * 9 / 10;
        const std::wstring before = script(n, 0), after = script(n, editAt);
        const std::u16string u16before = NHelper::ws2u16(before), u16after = NHelper::ws2u16(after);
        std::vector<double> pushes, baselines;
        // Enough rounds for a steady median (small scripts are quick and noisy).
        const int rounds = std::max(5, 100000 / n / scale);
        for (int r = -1; r < rounds; ++r) {  // round -1 warms up and is not counted
            setNovelScriptText(u"start.txt", u16before.c_str(), -1, true);
            const double push = timed([&] { setNovelScriptText(u"start.txt", u16after.c_str(), -1, true); });
            // The baseline: the scene of the lines before the edit, and a fresh parser reading the rest.
            setNovelScriptText(u"start.txt", u16before.c_str(), editAt - 1, false);
            const std::wstring tail = tailOf(n, editAt);
            const double baseline = timed([&] {
                volatile size_t same = plainCompare(before, after);
                (void)same;
                auto saved = std::move(Services::pNParser);
                Services::pNParser = std::make_unique<NParser>(L"start.txt", tail);
                // Its lines count from the edit, so its entities and values land where the push's do.
                Services::getMainParser()->m_readLineNo = editAt - 1;
                Services::getMainParser()->ReadScript(-1);
                Services::pNParser = std::move(saved);
            });
            if (r < 0) continue;
            pushes.push_back(push);
            baselines.push_back(baseline);
        }
        const double push = median(pushes), base = median(baselines);
        perLine.push_back(push / n * 1e6);
        std::printf("%8d %12.2f %12.2f %7.2fx %14.3f\n", n, push * 1e3, base * 1e3, push / base, perLine.back());
    }
    if (perLine.size() > 1)
        std::printf("growth: the cost per line of the largest script is %.2fx that of the smallest (1.00 = linear)\n",
                    perLine.back() / perLine.front());
}

void steppingMemory(int lines, int passes) {
    const std::u16string text = NHelper::ws2u16(script(lines, 0));
    setNovelScriptText(u"start.txt", text.c_str(), -1, true);
    // Frames drawn first: the graphics driver's buffers for the window are made once, at the first
    // frames, and are not what stepping costs.
    for (int i = 0; i < 60; ++i) {
        UpdateRenderWindow();
        usleep(2000);
    }
    long first = 0;
    for (int pass = 1; pass <= passes; ++pass) {
        setNovelScriptText(u"start.txt", text.c_str(), 1, false);
        setNovelScriptText(u"start.txt", text.c_str(), -1, false);
        UpdateRenderWindow();
        if (pass == 1) first = residentKiB();
    }
    const long last = residentKiB();
    std::printf("stepping: %d passes back and forth over %d lines: resident %ld KiB after the first, %ld KiB after "
                "the last (%.3fx)\n",
                passes, lines, first, last, static_cast<double>(last) / first);
}

void preview(HostWindows& hosts, const std::vector<int>& counts, int frames) {
    constexpr int W = 480, H = 360;
    const Window previewHost = hosts.make(700, W, H);
    const Window plainHost = hosts.make(700, W, H);
    const OrvaneWindow previewWindow = CreateRenderWindow_ParticleSys(nullptr, previewHost, W, H);
    if (!previewWindow) {
        std::printf("preview: no window\n");
        return;
    }
    sf::RenderWindow plain(static_cast<sf::WindowHandle>(plainHost));
    sf::Texture texture;
    texture.loadFromFile("Particles/spark.png");
    std::printf("particle preview: one frame of N particles against a plain SFML loop of N sprites (median of %d "
                "chunks)\n",
                9);
    std::printf("%8s %12s %12s %8s %16s\n", "particles", "preview ms", "plain ms", "ratio", "preview us/part.");
    std::vector<double> perParticle;
    for (int n : counts) {
        SetParticleInfo(u"spark.png", n, 0, 1000000, 1000000, W / 2.0f, H / 2.0f, W / 2.0f, H / 2.0f, 0, 0);
        std::vector<sf::Sprite> sprites(static_cast<size_t>(n), sf::Sprite(texture));
        for (int i = 0; i < n; ++i) sprites[static_cast<size_t>(i)].setPosition(std::rand() % W, std::rand() % H);
        UpdateRenderWindow_ParticleSys();
        std::vector<double> p, q, ratios;
        for (int chunk = 0; chunk < 9; ++chunk) {
            const double a = timed([&] {
                                 for (int f = 0; f < frames; ++f) UpdateRenderWindow_ParticleSys();
                             }) / frames;
            const double b = timed([&] {
                                 for (int f = 0; f < frames; ++f) {
                                     plain.clear(sf::Color::Black);
                                     for (const auto& s : sprites) plain.draw(s);
                                     plain.display();
                                 }
                             }) / frames;
            p.push_back(a);
            q.push_back(b);
            ratios.push_back(a / b);
        }
        perParticle.push_back(median(p) / n * 1e6);
        std::printf("%8d %12.3f %12.3f %7.2fx %16.3f\n", n, median(p) * 1e3, median(q) * 1e3, median(ratios),
                    perParticle.back());
    }
    if (perParticle.size() > 1)
        std::printf("growth: the cost per particle of the largest emitter is %.2fx that of the smallest\n",
                    perParticle.back() / perParticle.front());
    DestroyRenderWindow_ParticleSys();
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    // The debug log is closed at start-up: the figures are the engine's work, not the log's.
    bench::TempGame game("Width=\"640\" Height=\"360\" disableDebugLog=\"true\"");
    writeImages();
    HostWindows hosts;
    if (!hosts.dpy) {
        std::printf("editor_bench needs a display (xvfb-run -a ./bench/editor_bench)\n");
        return 1;
    }
    const Window editorHost = hosts.make(0, 640, 360);
    if (!CreateRenderWindow(nullptr, editorHost, 640, 360, u"Bench", u"start.txt", u"// a\n", u"editor", 1)) {
        std::printf("the editor engine did not start\n");
        return 1;
    }
    InitNovelSettings(nullptr, editorHost, u"Bench", u"start.txt", u"// a\n", u"editor", 1);
    textPush(quick ? std::vector<int>{1000, 10000} : std::vector<int>{1000, 10000, 100000}, quick ? 5 : 1);
    steppingMemory(10000, quick ? 20 : 100);
    preview(hosts, quick ? std::vector<int>{100, 1000} : std::vector<int>{100, 1000, 10000}, quick ? 5 : 10);
    DestroyRenderWindow();
    return 0;
}
