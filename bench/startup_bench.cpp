// Start-up and idle cost of the player on a 640x480 scene (one background): time from process
// start until the background's pixel is on screen, CPU used over 10 s of idling, and peak RSS.
// Five runs, medians. Run it under an X server (xvfb-run -a build/bench/startup_bench).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SFML/Graphics/Image.hpp>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
const sf::Color kBackground(40, 120, 200);

void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

fs::path makeGame() {
    fs::path dir = fs::temp_directory_path() / ("orvane-startup-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    writeFile(dir / "Config/settings.xml",
              "<Quillwick><Settings NovelTitle=\"Bench\" InitialScript=\"start.txt\" Width=\"640\" Height=\"480\" "
              "ApplicationSize=\"Window\"/><GameSettings sysWindowMode=\"1\" sysMasterVolume=\"100\"/></Quillwick>");
    writeFile(dir / "Scripts/start.txt", "bg room.png\n");
    sf::Image img;
    img.create(640, 480, kBackground);
    fs::create_directories(dir / "Images");
    img.saveToFile((dir / "Images/room.png").string());
    fs::create_directories(dir / "Dlls");
    fs::create_symlink(fs::path(ORVANE_BUILD_DIR) / "Dlls/OrvaneRun", dir / "Dlls/OrvaneRun");
    fs::create_symlink(fs::path(ORVANE_BUILD_DIR) / "Dlls/libEngine.so", dir / "Dlls/libEngine.so");
    return dir;
}

// The window titled title, 0 when there is none yet.
Window findWindow(Display* dpy, const char* title) {
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            if (std::string(name) == title) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

bool centreShowsBackground(Display* dpy, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return false;
    XImage* img = XGetImage(dpy, w, a.width / 2, a.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!img) return false;
    unsigned long px = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    const int r = static_cast<int>((px >> 16) & 0xFF), g = static_cast<int>((px >> 8) & 0xFF),
              b = static_cast<int>(px & 0xFF);
    return std::abs(r - kBackground.r) < 4 && std::abs(g - kBackground.g) < 4 && std::abs(b - kBackground.b) < 4;
}

double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    const size_t close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (rest >> field) f.push_back(field);
    if (f.size() < 13) return 0;
    return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long peakRssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct RunResult {
    double firstFrameMs = -1, idleCpuPercent = -1, peakMiB = -1;
};

RunResult runOnce(const fs::path& game, Display* dpy, int idleSeconds) {
    RunResult r;
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(game.c_str()) != 0) _exit(99);
        if (!freopen("/dev/null", "w", stderr)) _exit(98);
        setenv("ORVANE_MESSAGEBOX", "stderr", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        execl("Dlls/OrvaneRun", "Dlls/OrvaneRun", static_cast<char*>(nullptr));
        _exit(97);
    }
    const auto deadline = start + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        Window w = findWindow(dpy, "Bench -Orvane ");
        if (w && centreShowsBackground(dpy, w)) {
            r.firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (r.firstFrameMs >= 0) {
        const double cpu0 = cpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        r.idleCpuPercent = (cpuSeconds(pid) - cpu0) * 100.0 / idleSeconds;
    }
    r.peakMiB = static_cast<double>(peakRssKiB(pid)) / 1024.0;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}
}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int idle = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "startup_bench: no X display (run it under xvfb-run -a)\n");
        return 2;
    }
    const fs::path game = makeGame();
    std::vector<double> first, cpu, rss;
    for (int i = 0; i < runs; ++i) {
        RunResult r = runOnce(game, dpy, idle);
        std::printf("run %d: first frame %.0f ms, idle CPU %.1f %%, peak RSS %.1f MiB\n", i + 1, r.firstFrameMs,
                    r.idleCpuPercent, r.peakMiB);
        if (r.firstFrameMs >= 0) first.push_back(r.firstFrameMs);
        if (r.idleCpuPercent >= 0) cpu.push_back(r.idleCpuPercent);
        if (r.peakMiB >= 0) rss.push_back(r.peakMiB);
    }
    std::printf("\nmedians over %d runs (targets: first frame < 180 ms, idle CPU < 12.6 %%, peak RSS < 45 MiB)\n", runs);
    std::printf("first frame with the background: %.0f ms%s\n", median(first), first.empty() ? " (never seen)" : "");
    std::printf("idle CPU over %d s: %.1f %% of one core\n", idle, median(cpu));
    std::printf("peak RSS: %.1f MiB\n", median(rss));
    fs::remove_all(game);
    XCloseDisplay(dpy);
    return first.empty() ? 1 : 0;
}
