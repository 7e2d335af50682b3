// Start-up and idle cost of the player, beside a bare SFML program (bench/bare_window) and the
// player's former loop, a step then 1 ms of sleep (bench/player_1ms), on the bench scene: a
// 640x480 window showing one background, then a wait. For each program: when its window is
// mapped, when the background's pixel is on screen, the CPU it uses over 10 s of idling after 2 s
// of settling, its peak RSS, and the time from a synthetic Enter key to the frame that shows the
// next picture. Then both players' idle CPU while a tween runs and on a page of text with a
// blinking wait icon, and the player's start-up profile (its phases up to the first frame, from
// the engine's own marks). Medians, with ratios against the baseline measured in the same run.
// Run it under an X server: xvfb-run -a build/bench/startup_bench [runs] [idle seconds]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SFML/Graphics/Image.hpp>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
// The two colours differ by far more than the tolerance in centreShows (red is 40 against 200), so
// the old picture cannot be taken for the next one while Enter is being timed.
const sf::Color kBackground(40, 120, 200);
const sf::Color kNextPicture(200, 80, 40);
const char* kTitle = "Bench -Orvane ";
const fs::path kBuild = ORVANE_BUILD_DIR;

// Creates missing folders and replaces an existing file. The temporary stream closes at the end of
// its statement, so the text is written out before main starts the next program on it.
void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

void writeImage(const fs::path& p, unsigned w, unsigned h, sf::Color c) {
    sf::Image img;
    img.create(w, h, c);
    fs::create_directories(p.parent_path());
    img.saveToFile(p.string());
}

// Builds the game folder the programs run in. The process id in its name keeps two benches running
// at once apart, and a leftover folder of the same name is removed first. main deletes the folder
// at the end.
fs::path makeGame() {
    fs::path dir = fs::temp_directory_path() / ("orvane-startup-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    writeFile(dir / "Config/settings.xml",
              "<Quillwick><Settings NovelTitle=\"Bench\" InitialScript=\"start.txt\" Width=\"640\" Height=\"480\" "
              "ApplicationSize=\"Window\"/><GameSettings sysWindowMode=\"1\" sysMasterVolume=\"100\"/></Quillwick>");
    writeImage(dir / "Images/room.png", 640, 480, kBackground);
    writeImage(dir / "Images/room2.png", 640, 480, kNextPicture);
    writeImage(dir / "Images/box.png", 64, 64, sf::Color::Red);
    writeImage(dir / "Images/icon.png", 16, 16, sf::Color::Green);
    const fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // With ec given, a missing font does not throw. Of the three scenes, just kIconScene names
    // sans.ttf, so the other measurements do not depend on it.
    std::error_code ec;
    fs::create_directories(dir / "Fonts");
    fs::copy_file(font, dir / "Fonts/sans.ttf", ec);
    return dir;
}

// The scenes: a still page (Enter shows the next picture), a tween that runs for ever, and a
// page of text whose wait icon blinks.
const char* kStillScene = "bg room.png\nwait\nbg room2.png\nwait\n";
// Like the other scenes it opens with room.png: runOnce waits for that background at the window's
// centre before it measures idling, and a scene that never showed it would run to the 30 s
// deadline with no figures.
const char* kTweenScene = "bg room.png\ncg box box.png 0 0 5\nloop 2 move box 400 200 1000\nwait\n";
const char* kIconScene =
    "bg room.png\ntextbox box 20 380 5 600 80 sans.ttf 24\nuseTextbox box\ntextSpeed box 0\n"
    "textWaitIcon box icon.png\ntextAutoWait on\n\"A page that waits for a click.\n";

// One program to measure. args follow the path in its argument list. The result maps in main use
// the address of a Program as key, so these objects must stay in place until the tables are
// printed.
struct Program {
    const char* name;
    fs::path path;
    std::vector<std::string> args;
    bool engine;
};

// The direct children of the root window, copied out so that Xlib's own list can be freed here.
// Empty when the query fails.
std::vector<Window> topLevelWindows(Display* dpy) {
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return out;
    out.assign(children, children + n);
    if (children) XFree(children);
    return out;
}

// The program's window: a top-level window made since the program started (not in before) that is
// mapped at the bench scene's size, whatever its title is yet. 0 when there is none yet.
Window findWindow(Display* dpy, const std::vector<Window>& before) {
    for (Window w : topLevelWindows(dpy)) {
        if (std::find(before.begin(), before.end(), w) != before.end()) continue;
        XWindowAttributes a{};
        // IsViewable leaves out windows that are created but not yet mapped. The size must match
        // Width and Height in makeGame's settings; changing one without the other means no window
        // is ever found.
        if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable && a.width == 640 && a.height == 480)
            return w;
    }
    return 0;
}

// Reads a single pixel from the middle of the window. False covers both a different colour and a
// window that cannot be read yet, so callers just poll again.
bool centreShows(Display* dpy, Window w, sf::Color c) {
    XWindowAttributes a{};
    // XGetImage raises an X error on a window that is not viewable, so the map state is checked
    // first.
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return false;
    XImage* img = XGetImage(dpy, w, a.width / 2, a.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!img) return false;
    unsigned long px = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    // Takes the pixel as 8 bits per channel with red highest: 0x2878C8 gives 40, 120, 200, which
    // is kBackground. A visual with another layout would need its own masks.
    const int r = static_cast<int>((px >> 16) & 0xFF), g = static_cast<int>((px >> 8) & 0xFF),
              b = static_cast<int>(px & 0xFF);
    // Each channel may be off by up to 3, which leaves room for small rounding differences in
    // drawing.
    return std::abs(r - c.r) < 4 && std::abs(g - c.g) < 4 && std::abs(b - c.b) < 4;
}

// Gives the window the focus, as a window manager would (keys count only with it), and presses Enter.
void pressEnter(Display* dpy, Window w) {
    XEvent focus{};
    focus.xfocus.type = FocusIn;
    focus.xfocus.window = w;
    focus.xfocus.mode = NotifyNormal;
    focus.xfocus.detail = NotifyNonlinear;
    XSendEvent(dpy, w, False, FocusChangeMask, &focus);
    // Both halves of the key stroke are sent, so the program does not go on seeing the key as held
    // down.
    for (int type : {KeyPress, KeyRelease}) {
        XEvent ev{};
        ev.xkey.type = type;
        ev.xkey.window = w;
        ev.xkey.root = DefaultRootWindow(dpy);
        // X key events carry a keycode, which depends on the server's keyboard map, so it is
        // looked up from the keysym.
        ev.xkey.keycode = XKeysymToKeycode(dpy, XK_Return);
        ev.xkey.same_screen = True;
        XSendEvent(dpy, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
    }
    // Sends the buffered events out and waits until the server has processed them, before the
    // caller begins to poll for the picture.
    XSync(dpy, False);
}

// User plus system time the process has used so far, over all its threads; the difference of two
// calls gives the use in between. 0 when the entry cannot be read.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    // The program name stands in parentheses and may itself contain spaces or a closing one, so
    // fields are counted from the last parenthesis.
    const size_t close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (rest >> field) f.push_back(field);
    if (f.size() < 13) return 0;
    // f[0] is the state, the third field of the line, so f[11] and f[12] are fields 14 and 15,
    // user and system time in clock ticks. With 100 ticks per second, 150 and 50 ticks make 2 s.
    return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// VmHWM is the kernel's high-water mark of resident memory, so one reading at the end covers the
// whole run. The process must still be running: once it has exited the line is gone and the result
// is -1.
long peakRssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Works on a copy, so the caller's samples keep their order. An even count gives the upper of the
// middle two (1, 2, 3, 4 gives 3), and no samples give -1, which fmt prints as a dash.
double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A figure stays at -1 when it was not measured or its wait timed out; Figures::add leaves such
// values out.
struct RunResult {
    double mappedMs = -1, firstFrameMs = -1, idleCpuPercent = -1, peakMiB = -1, enterMs = -1;
    std::vector<std::pair<std::string, double>> profile;  // phase, ms from the process's start
};

struct RunOptions {
    int settleSeconds = 2;
    int idleSeconds = 10;
    bool idle = true;
    bool pressEnter = false;
};

// Starts the program, polls the screen for its window and first frame, then optionally measures
// idling and the Enter key, and ends it. Idling comes before Enter so that loading the next
// picture does not count as idle CPU. Without a first frame both are skipped.
RunResult runOnce(const Program& program, const fs::path& game, Display* dpy, const RunOptions& o) {
    RunResult r;
    const fs::path errFile = game / "stderr.txt";
    // Must be taken before the fork, or a window opened quickly would count as an old one and be
    // ignored.
    const std::vector<Window> before = topLevelWindows(dpy);
    // Taken before the fork, so process creation and library loading are part of every start-up
    // time.
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // The child moves into the game folder before execv, so a relative program path would be
        // looked up from there; kBuild has to be absolute.
        if (chdir(game.c_str()) != 0) _exit(99);
        // The file is emptied for each run, so the profile read below holds this run's marks
        // alone.
        if (!freopen(errFile.c_str(), "w", stderr)) _exit(98);
        setenv("ORVANE_MESSAGEBOX", "stderr", 1);
        // Selects OpenAL Soft's null output, so the run needs no sound device.
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("ORVANE_STARTUP_PROFILE", "1", 1);
        std::vector<char*> argv{const_cast<char*>(program.path.c_str())};
        for (const std::string& a : program.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.path.c_str(), argv.data());
        // Reached when execv fails. _exit skips the exit handlers and stdio buffers inherited from
        // the parent, which would otherwise print pending output twice. The parent does not read
        // the code; a failed start shows up as missing figures.
        _exit(97);
    }
    const auto deadline = start + std::chrono::seconds(30);
    Window w = 0;
    while (Clock::now() < deadline) {
        if (!w) {
            w = findWindow(dpy, before);
            if (w) r.mappedMs = msSince(start);
        }
        // Tested in the same pass that finds the window, so a frame already drawn is not charged
        // an extra sleep. The 1 ms sleep below sets the resolution of both times.
        if (w && centreShows(dpy, w, kBackground)) {
            r.firstFrameMs = msSince(start);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (r.firstFrameMs >= 0 && o.idle) {
        std::this_thread::sleep_for(std::chrono::seconds(o.settleSeconds));
        const double cpu0 = cpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(o.idleSeconds));
        // Percent of one core: 0.2 s of CPU in 10 s is 2 %, and several busy threads can exceed
        // 100. At 100 ticks per second, one tick over 10 s is 0.1 %, so short idle times give
        // coarse figures.
        r.idleCpuPercent = (cpuSeconds(pid) - cpu0) * 100.0 / o.idleSeconds;
    }
    if (r.firstFrameMs >= 0 && o.pressEnter) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The clock starts before the events are sent, so the trip through the X server is part of
        // the latency, as is up to one polling pause of 0.5 ms.
        const auto pressed = Clock::now();
        pressEnter(dpy, w);
        while (msSince(pressed) < 3000) {
            if (centreShows(dpy, w, kNextPicture)) {
                r.enterMs = msSince(pressed);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    // Read while the process is alive and after Enter, so the next picture's memory is included. A
    // failed reading of -1 stays negative after the division and is dropped later.
    r.peakMiB = static_cast<double>(peakRssKiB(pid)) / 1024.0;
    kill(pid, SIGTERM);
    int status = 0;
    // Blocks until the process has ended, so runs do not overlap and its stderr file is complete
    // before it is parsed.
    waitpid(pid, &status, 0);
    // The engine's start-up marks: "startup-profile <steady clock in ns> <phase>".
    std::ifstream err(errFile);
    std::string line;
    // The steady clock on Linux counts from one origin for all processes, so the engine's marks
    // can be subtracted from a start taken here.
    const long long startNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
    while (std::getline(err, line)) {
        if (line.rfind("startup-profile ", 0) != 0) continue;
        // 16 is the length of the prefix with its space. The phase may contain spaces, so it is
        // read as the rest of the line.
        std::istringstream in(line.substr(16));
        long long ns = 0;
        std::string phase;
        in >> ns;
        std::getline(in >> std::ws, phase);
        r.profile.emplace_back(phase, static_cast<double>(ns - startNs) / 1e6);
    }
    return r;
}

// The samples of one program over its runs. Each list takes just the valid values, so the lists
// can differ in length and a median may rest on fewer runs than were made.
struct Figures {
    std::vector<double> mapped, first, cpu, rss, enter;
    std::vector<std::vector<std::pair<std::string, double>>> profiles;
    void add(const RunResult& r) {
        if (r.mappedMs >= 0) mapped.push_back(r.mappedMs);
        if (r.firstFrameMs >= 0) first.push_back(r.firstFrameMs);
        if (r.idleCpuPercent >= 0) cpu.push_back(r.idleCpuPercent);
        if (r.peakMiB >= 0) rss.push_back(r.peakMiB);
        if (r.enterMs >= 0) enter.push_back(r.enterMs);
        if (!r.profile.empty()) profiles.push_back(r.profile);
    }
};

// Formats one measurement; a negative value stands for one that is missing. f must take exactly
// one double.
std::string fmt(const char* f, double v) {
    if (v < 0) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}
}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, which is raised to 1. For the idle time this also
    // keeps runOnce from dividing by zero.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int idle = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "startup_bench: no X display (run it under xvfb-run -a)\n");
        return 2;
    }
    const fs::path game = makeGame();
    const Program bare{"bare SFML, 60 frames/s", kBuild / "bench/bare_window", {kTitle}, false};
    const Program everyMs{"Orvane, a step every 1 ms", kBuild / "bench/player_1ms", {}, true};
    const Program player{"Orvane", kBuild / "Dlls/OrvaneRun", {}, true};
    const std::vector<const Program*> programs{&bare, &everyMs, &player};

    // One unmeasured start of each first (the libraries come from disk once).
    writeFile(game / "Scripts/start.txt", kStillScene);
    RunOptions warm;
    warm.idle = false;
    for (const Program* p : programs) runOnce(*p, game, dpy, warm);

    // These runs use the still scene written for the warm-up. The programs take turns within each
    // run, so a slow change in the machine's load touches all of them alike.
    RunOptions still;
    still.idleSeconds = idle;
    still.pressEnter = true;
    std::map<const Program*, Figures> figures;
    for (int i = 0; i < runs; ++i)
        for (const Program* p : programs) {
            const RunResult r = runOnce(*p, game, dpy, still);
            std::printf("run %d, %-26s mapped %s, first frame %s, idle CPU %s, peak RSS %s, Enter %s\n", i + 1,
                        p->name, fmt("%.0f ms", r.mappedMs).c_str(), fmt("%.0f ms", r.firstFrameMs).c_str(),
                        fmt("%.2f %%", r.idleCpuPercent).c_str(), fmt("%.1f MiB", r.peakMiB).c_str(),
                        fmt("%.1f ms", r.enterMs).c_str());
            std::fflush(stdout);
            figures[p].add(r);
        }

    // Idle CPU while something changes by itself, for both players.
    const int changeRuns = std::max(1, (runs + 1) / 2);
    // About half the runs, rounded up and at least one: 5 gives 3, 1 gives 1. Enter is left off,
    // since these scenes have no next picture to wait for.
    RunOptions changing;
    changing.idleSeconds = idle;
    std::map<const Program*, std::vector<double>> tweenCpu, iconCpu;
    // Pairs each scene with the map that receives its figures. The script is rewritten before the
    // scene's runs, since the programs read it when they start.
    for (auto [scene, into] : {std::pair{kTweenScene, &tweenCpu}, std::pair{kIconScene, &iconCpu}}) {
        writeFile(game / "Scripts/start.txt", scene);
        for (int i = 0; i < changeRuns; ++i)
            for (const Program* p : {&everyMs, &player}) {
                const RunResult r = runOnce(*p, game, dpy, changing);
                if (r.idleCpuPercent >= 0) (*into)[p].push_back(r.idleCpuPercent);
            }
    }

    std::printf("\nThe bench scene, medians of %d runs (idle CPU over %d s after 2 s, in %% of one core)\n", runs,
                idle);
    std::printf("%-28s %14s %12s %10s %10s %22s\n", "", "window mapped", "first frame", "idle CPU", "peak RSS",
                "Enter to next picture");
    for (const Program* p : programs) {
        const Figures& f = figures[p];
        std::printf("%-28s %14s %12s %10s %10s %22s\n", p->name, fmt("%.0f ms", median(f.mapped)).c_str(),
                    fmt("%.0f ms", median(f.first)).c_str(), fmt("%.2f %%", median(f.cpu)).c_str(),
                    fmt("%.1f MiB", median(f.rss)).c_str(), fmt("%.1f ms", median(f.enter)).c_str());
    }
    const Figures &b = figures[&bare], &o = figures[&player], &m = figures[&everyMs];
    // -1, printed as a dash, when either side is missing or the base is 0. A base of 0 can occur
    // for idle CPU that stays below one clock tick.
    auto ratio = [](double a, double base) { return a >= 0 && base > 0 ? a / base : -1; };
    std::printf("%-28s %14s %12s %10s %10s %22s\n", "Orvane against bare SFML",
                fmt("%.2fx", ratio(median(o.mapped), median(b.mapped))).c_str(),
                fmt("%.2fx", ratio(median(o.first), median(b.first))).c_str(),
                fmt("%.3fx", ratio(median(o.cpu), median(b.cpu))).c_str(),
                fmt("%+.1f MiB", median(o.rss) - median(b.rss)).c_str(),
                fmt("%+.1f ms", median(o.enter) - median(b.enter)).c_str());
    std::printf("%-28s %14s %12s %10s %10s %22s\n", "Orvane against 1 ms steps",
                fmt("%.2fx", ratio(median(o.mapped), median(m.mapped))).c_str(),
                fmt("%.2fx", ratio(median(o.first), median(m.first))).c_str(),
                fmt("%.3fx", ratio(median(o.cpu), median(m.cpu))).c_str(),
                fmt("%+.1f MiB", median(o.rss) - median(m.rss)).c_str(),
                fmt("%+.1f ms", median(o.enter) - median(m.enter)).c_str());
    // Printed for comparison by eye; the exit code does not depend on these targets.
    std::printf("targets: first frame within 1.1x of bare SFML; idle CPU at most 1 %% of one core; peak RSS within "
                "8 MiB of bare SFML; Enter at most 14 ms later than with 1 ms steps\n");

    std::printf("\nIdle CPU while something changes by itself, medians of %d runs\n", changeRuns);
    std::printf("%-28s %14s %22s\n", "", "a tween runs", "a blinking wait icon");
    for (const Program* p : {&everyMs, &player})
        std::printf("%-28s %14s %22s\n", p->name, fmt("%.2f %%", median(tweenCpu[p])).c_str(),
                    fmt("%.2f %%", median(iconCpu[p])).c_str());

    // The player's phases: each from the end of the one before (the first from the process's start).
    std::printf("\nStart-up profile of the player, medians of %d runs (each phase from the end of the one before)\n",
                static_cast<int>(o.profiles.size()));
    if (!o.profiles.empty()) {
        // The first profiled run supplies the phase names and their order. Another run counts
        // towards a phase only if it has the same name at the same position.
        const auto& names = o.profiles.front();
        double before = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            std::vector<double> at, took;
            for (const auto& p : o.profiles)
                if (i < p.size() && p[i].first == names[i].first) {
                    at.push_back(p[i].second);
                    // Marks at 30 and 75 ms give phases of 30 and 45 ms. Durations are taken
                    // within each run before the median, so the printed durations need not add up
                    // to the printed times.
                    took.push_back(p[i].second - (i ? p[i - 1].second : 0.0));
                }
            std::printf("  %-44s %8.1f ms   (at %6.1f ms)\n", names[i].first.c_str(), median(took), median(at));
            before = median(at);
        }
        (void)before;
    }
    std::printf("the bare SFML program's window is mapped at %s and its first frame is at %s\n",
                fmt("%.1f ms", median(b.mapped)).c_str(), fmt("%.1f ms", median(b.first)).c_str());
    fs::remove_all(game);
    XCloseDisplay(dpy);
    // Fails when no measured run of the player reached its first frame; a missing display has
    // already returned 2.
    return o.first.empty() ? 1 : 0;
}
