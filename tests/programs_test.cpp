// The launcher and the player as real processes in a game folder made by the test.
#include <elf.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include <SFML/Audio/SoundBuffer.hpp>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "ArchiveFixture.h"
#include "Platform.h"
#include "TestSupport.h"

using namespace orv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {
const fs::path kBuild = ORVANE_BUILD_DIR;

struct ProcessResult {
    int exitCode = -1;
    int signal = 0;
    std::string err;
    long peakRssKiB = 0;  // the program's peak resident memory
};

// Options of the player's sanitizer runtime when the library that maps its windows on top is
// loaded ahead of it.
std::string sanitizerOptionsWithPreload() {
    const char* given = std::getenv("ASAN_OPTIONS");
    return std::string("verify_asan_link_order=0") + (given && *given ? ":" + std::string(given) : "");
}

// Runs program in cwd with stderr captured; waits up to timeout, then sends SIGTERM. The real
// player shares the display with the other test programs: its windows are mapped on top like
// theirs (support/MapRaised.h).
// env: variables set for the program on top of the test's own.
ProcessResult runProgram(const fs::path& program, const fs::path& cwd, std::chrono::milliseconds timeout,
                         const std::function<void(pid_t)>& whileRunning = {},
                         const std::vector<std::pair<std::string, std::string>>& env = {}) {
    const fs::path errFile = cwd / "stderr.txt";
    std::error_code ec;
    const bool player = fs::equivalent(program, kBuild / "Dlls/OrvaneRun", ec);
    const std::string sanitizerOptions = sanitizerOptionsWithPreload();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(99);
        if (!freopen(errFile.c_str(), "w", stderr)) _exit(98);
        setenv("ORVANE_MESSAGEBOX", "stderr", 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        if (player) {
            setenv("LD_PRELOAD", ORVANE_MAP_RAISED_LIBRARY, 1);
            setenv("ASAN_OPTIONS", sanitizerOptions.c_str(), 1);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(97);
    }
    ProcessResult r;
    if (whileRunning) whileRunning(pid);
    int status = 0;
    struct rusage usage {};
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGTERM);
            wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    r.peakRssKiB = usage.ru_maxrss;
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    std::ifstream in(errFile);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

// A game folder whose Dlls/ holds the real player and engine library.
void linkPlayer(const test::GameFolder& game) {
    fs::create_directories(game.path() / "Dlls");
    fs::create_symlink(kBuild / "Dlls/OrvaneRun", game.path() / "Dlls/OrvaneRun");
    fs::create_symlink(kBuild / "Dlls/libEngine.so", game.path() / "Dlls/libEngine.so");
}

// Waits for text in debug.txt, reading only what was added since the last look (a runaway
// script's log grows by megabytes a second).
bool waitForLog(const test::GameFolder& game, const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::ifstream in;
    std::string window;
    while (std::chrono::steady_clock::now() < end) {
        if (!in.is_open()) in.open(game.path() / "debug.txt", std::ios::binary);
        if (in.is_open()) {
            char buffer[1 << 16];
            for (;;) {
                in.read(buffer, sizeof buffer);
                const std::streamsize n = in.gcount();
                if (n <= 0) break;
                window.append(buffer, static_cast<size_t>(n));
                if (window.find(text) != std::string::npos) return true;
                if (window.size() > text.size()) window.erase(0, window.size() - text.size());
            }
            in.clear();
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}
}  // namespace

TEST(Player, WithoutSettingsExitsOneAfterBothBoxes) {
    test::GameFolder game;
    linkPlayer(game);
    ProcessResult r = runProgram(game.path() / "Dlls/OrvaneRun", game.path(), 20s);
    EXPECT_EQ(r.exitCode, 1);
    const size_t engineBox = r.err.find("Xml file (settings.xml) not found.");
    const size_t playerBox = r.err.find("Error creating render window!");
    EXPECT_NE(engineBox, std::string::npos) << r.err;
    ASSERT_NE(playerBox, std::string::npos) << r.err;
    EXPECT_LT(engineBox, playerBox);
}

TEST(Player, ClosingTheWindowEndsTheGameAndExitsZero) {
    test::GameFolder game;
    game.writeSettings("NovelTitle=\"CloseMe\"");
    game.write("Scripts/start.txt", "// a script\n");
    linkPlayer(game);
    test::HostWindow x(1, 1);
    ProcessResult r = runProgram(game.path() / "Dlls/OrvaneRun", game.path() / "Dlls", 30s, [&](pid_t) {
        ASSERT_TRUE(waitForLog(game, "[DLL::CreateRenderWindow] COMPLETE", 20s)) << game.read("debug.txt");
        const unsigned long w = x.waitForTitle("CloseMe -Orvane ");
        ASSERT_NE(w, 0u);
        x.sendCloseRequest(w);
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = game.read("debug.txt");
    EXPECT_NE(log.find("\nGAME END\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nCloseEngine \n"), std::string::npos);
}

namespace {
// How often the thread has given up the processor of its own accord (each sleep counts).
long voluntarySwitches(pid_t pid, pid_t thread) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

std::string mappedFiles(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

// On a still page the player sleeps until something happens (a step every millisecond would wake
// it about a thousand times a second), and it has not loaded what the page does not use: the
// message boxes' SDL2, the archives' libzip, the movies' FFmpeg and the cryptography library
// both bring.
TEST(Player, OnAStillPageItSleepsAndHasLoadedOnlyWhatThePageUses) {
    test::GameFolder game;
    game.writeSettings();
    game.write("Scripts/start.txt", "// a still page\nwait\n");
    linkPlayer(game);
    long wakes = -1;
    std::string maps;
    ProcessResult r = runProgram(game.path() / "Dlls/OrvaneRun", game.path(), 30s, [&](pid_t pid) {
        ASSERT_TRUE(waitForLog(game, "[DLL::CreateRenderWindow] COMPLETE", 20s));
        std::this_thread::sleep_for(500ms);
        const long before = voluntarySwitches(pid, pid);
        std::this_thread::sleep_for(1s);
        wakes = voluntarySwitches(pid, pid) - before;
        maps = mappedFiles(pid);
        kill(pid, SIGTERM);
    });
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_GE(wakes, 0);
    EXPECT_LT(wakes, 100) << "the player's thread woke " << wakes << " times in one second of a still page";
    for (const char* library : {"libSDL2", "libzip", "libavformat", "libavcodec", "libcrypto"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded";
}

TEST(Player, EndGameEndsThePlayerWithZero) {
    test::GameFolder game;
    game.writeSettings();
    game.write("Scripts/start.txt", "// the last line ends the game\nendGame\n");
    linkPlayer(game);
    ProcessResult r = runProgram(game.path() / "Dlls/OrvaneRun", game.path(), 30s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = game.read("debug.txt");
    EXPECT_NE(log.find("[ExecuteEndGame] APPLICATION MODE) endGame. \n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nCloseEngine \n"), std::string::npos);
}

TEST(Player, TerminationShutsDownCleanly) {
    test::GameFolder game;
    game.writeSettings();
    game.write("Scripts/start.txt", "// a script\n");
    linkPlayer(game);
    ProcessResult r = runProgram(game.path() / "Dlls/OrvaneRun", game.path(), 30s, [&](pid_t pid) {
        ASSERT_TRUE(waitForLog(game, "[DLL::CreateRenderWindow] COMPLETE", 20s));
        kill(pid, SIGTERM);
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(game.read("debug.txt").find("\nCloseEngine \n"), std::string::npos);
}

// A game folder's launcher: a copy of the built one in its root, as a game ships it.
fs::path installLauncher(const test::GameFolder& game) {
    fs::copy_file(kBuild / "Orvane", game.path() / "Orvane");
    return game.path() / "Orvane";
}

// A stand-in player that writes where it runs into started.txt.
void writeScriptPlayer(const fs::path& at, const std::string& what) {
    fs::create_directories(at.parent_path());
    std::ofstream(at) << "#!/bin/sh\necho " << what << " \"$(pwd)\" > \"$(pwd)/started.txt\"\n";
    fs::permissions(at, fs::perms::owner_all);
}

std::string waitForFile(const fs::path& file) {
    // The shell makes the file before it writes the line: wait for the line.
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    std::string text;
    while (std::chrono::steady_clock::now() < giveUp) {
        std::ifstream in(file);
        text.assign(std::istreambuf_iterator<char>(in), {});
        if (!text.empty() && text.back() == '\n') break;
        std::this_thread::sleep_for(10ms);
    }
    return text;
}

TEST(Launcher, StartsThePlayerWithoutAShell) {
    test::GameFolder game;
    writeScriptPlayer(game.path() / "Dlls/OrvaneRun", "started");
    ProcessResult r = runProgram(installLauncher(game), game.path(), 10s);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(waitForFile(game.path() / "started.txt"), "started " + fs::canonical(game.path()).string() + "\n");
}

// Started from another folder (a desktop shortcut, a shell elsewhere), the launcher starts the
// player beside its own file, in the game's folder; a program planted as Dlls/OrvaneRun in the
// current folder is never run.
TEST(Launcher, StartedFromElsewhereRunsTheGamesOwnPlayer) {
    test::GameFolder game;
    writeScriptPlayer(game.path() / "Dlls/OrvaneRun", "game");
    const fs::path launcher = installLauncher(game);
    const fs::path elsewhere = game.path() / "elsewhere";
    writeScriptPlayer(elsewhere / "Dlls/OrvaneRun", "planted");
    // Through a link too (a link to the launcher in a folder of programs): its own file counts.
    fs::create_symlink(launcher, elsewhere / "Orvane");
    for (const fs::path& how : {launcher, elsewhere / "Orvane"}) {
        fs::remove(game.path() / "started.txt");
        ProcessResult r = runProgram(how, elsewhere, 10s);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(waitForFile(game.path() / "started.txt"), "game " + fs::canonical(game.path()).string() + "\n");
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(fs::exists(elsewhere / "started.txt")) << how;
    }
}

TEST(Launcher, MissingOrUnusablePlayerExitsOneWithABox) {
    test::GameFolder game;
    const fs::path launcher = installLauncher(game);
    const std::string player = fs::canonical(game.path()).string() + "/Dlls/OrvaneRun";
    ProcessResult missing = runProgram(launcher, game.path(), 10s);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("Orvane ERROR\n" + player + " does not exist!"), std::string::npos) << missing.err;

    game.write("Dlls/OrvaneRun", "not a program");
    fs::permissions(game.path() / "Dlls/OrvaneRun", fs::perms::owner_read | fs::perms::owner_write);
    ProcessResult unusable = runProgram(launcher, game.path(), 10s);
    EXPECT_EQ(unusable.exitCode, 1);
    EXPECT_NE(unusable.err.find(player + " could not be started"), std::string::npos) << unusable.err;
}

TEST(Launcher, UnderThePlayersNameItDoesNothing) {
    test::GameFolder game;
    writeScriptPlayer(game.path() / "Dlls/OrvaneRun", "started");
    fs::copy_file(kBuild / "Orvane", game.path() / "OrvaneRun");
    ProcessResult r = runProgram(game.path() / "OrvaneRun", game.path(), 10s);
    EXPECT_EQ(r.exitCode, 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(game.exists("started.txt"));
    EXPECT_EQ(r.err, "");
}

namespace {
// The first channel of a WAV file, as samples from -1 to 1: 16-bit or float data, plain or
// extensible format. Read to the end of the file (a writer that was not closed leaves the
// sizes unset).
std::vector<float> wavChannel(const std::string& bytes, unsigned& rate) {
    std::vector<float> out;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return out;
    auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
                                       static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    unsigned format = 0, channels = 0, bits = 0;
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const std::string id = bytes.substr(pos, 4);
        const size_t size = u32(pos + 4);
        if (id == "fmt ") {
            format = u16(pos + 8);
            channels = u16(pos + 10);
            rate = u32(pos + 12);
            bits = u16(pos + 22);
            if (format == 0xFFFE) format = u16(pos + 32);  // the sub-format of an extensible one
        } else if (id == "data") {
            const size_t frame = channels * bits / 8;
            if (frame == 0) return out;
            for (size_t at = pos + 8; at + frame <= bytes.size(); at += frame) {
                if (format == 3 && bits == 32) {
                    float v;
                    std::memcpy(&v, bytes.data() + at, 4);
                    out.push_back(v);
                } else if (format == 1 && bits == 16) {
                    out.push_back(static_cast<float>(static_cast<std::int16_t>(u16(at))) / 32768.0f);
                }
            }
            return out;
        }
        pos += 8 + size + (size & 1);
    }
    return out;
}

// The root mean square of samples from second from to second to.
double level(const std::vector<float>& samples, unsigned rate, double from, double to) {
    const size_t a = std::min(samples.size(), static_cast<size_t>(std::max(0.0, from) * rate));
    const size_t b = std::min(samples.size(), static_cast<size_t>(std::max(0.0, to) * rate));
    if (b <= a) return -1;
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(b - a));
}

}  // namespace

TEST(Player, WhatTheMusicPlaysReachesTheSoundDevice) {
    // The wave writer of OpenAL Soft stands for the sound card: the mix lands in a file.
    test::GameFolder game;
    game.writeSettings("CommandFile=\"commands.xml\"",
                       "sysMasterVolume=\"100\" sysBgmVolume=\"100\" sysSfxVolume=\"100\" sysVoiceVolume=\"100\"");
    game.write("Config/commands.xml",
               "<?xml version=\"1.0\"?>\n<ScriptStrings><Keywords><CmdOptions><o name=\"repeat\" custom=\"repeat\"/>"
               "</CmdOptions></Keywords></ScriptStrings>\n");
    // Two seconds of a 440 Hz tone, played once; at one second it drops to a quarter.
    {
        const unsigned rate = 22050;
        std::vector<sf::Int16> samples(2 * rate);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<sf::Int16>(16000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / rate));
        sf::SoundBuffer tone;
        ASSERT_TRUE(tone.loadFromSamples(samples.data(), samples.size(), 1, rate));
        game.write("BGM/tone.ogg", "");
        ASSERT_TRUE(tone.saveToFile((game.path() / "BGM/tone.ogg").string()));
    }
    game.write("Scripts/start.txt", "bgm tone.ogg\nwait 1000\nvolume sysBGM 25% 0\nwait 60000\n");
    const fs::path wav = game.path() / "mix.wav";
    game.write("alsoft.conf", "[general]\ndrivers=wave\n[wave]\nfile=" + wav.string() + "\n");
    linkPlayer(game);
    ProcessResult r = runProgram(
        game.path() / "Dlls/OrvaneRun", game.path(), 40s,
        [&](pid_t pid) {
            EXPECT_TRUE(waitForLog(game, "[NMusic::Update] music ended:tone.ogg", 30s)) << game.read("debug.txt");
            std::this_thread::sleep_for(1s);  // silence after the end
            kill(pid, SIGTERM);
        },
        {{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", (game.path() / "alsoft.conf").string()}});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    unsigned rate = 0;
    const std::vector<float> mix = wavChannel(game.read("mix.wav"), rate);
    ASSERT_GT(rate, 0u);
    ASSERT_GT(mix.size(), 3u * rate) << "the mix holds " << mix.size() << " samples";
    // The tone starts where the mix first gets loud (the device opens with the music).
    size_t onset = 0;
    while (onset < mix.size() && std::fabs(mix[onset]) < 0.05f) ++onset;
    ASSERT_LT(onset, mix.size());
    const double start = static_cast<double>(onset) / rate;
    const double full = level(mix, rate, start + 0.2, start + 0.8);
    EXPECT_GT(full, 0.1);
    // The drop comes with the script's wait (about a second in); the tone ends two seconds in,
    // by the sound's own clock.
    double drop = start + 0.85;
    while (drop < start + 1.7 && level(mix, rate, drop, drop + 0.05) > full * 0.6) drop += 0.05;
    EXPECT_LT(drop, start + 1.7) << "the level did not drop";
    const double quarter = level(mix, rate, drop + 0.1, start + 1.9);
    const double after = level(mix, rate, start + 2.2, start + 2.8);
    EXPECT_NEAR(quarter / full, 0.25, 0.03) << "full " << full << " quarter " << quarter;
    EXPECT_LT(after, full * 0.01) << "after the end " << after;
}

namespace {
// The RUNPATH (or the older RPATH) of a 64-bit ELF program, "" when it has none.
std::string runPathOf(const fs::path& program) {
    std::ifstream in(program, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof(Elf64_Ehdr)) return "?";
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNAMIC) continue;
        const char* strings = bytes.data() + sections[sections[i].sh_link].sh_offset;
        const auto* dyn = reinterpret_cast<const Elf64_Dyn*>(bytes.data() + sections[i].sh_offset);
        for (size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Dyn); ++k)
            if (dyn[k].d_tag == DT_RUNPATH || dyn[k].d_tag == DT_RPATH) return strings + dyn[k].d_un.d_val;
    }
    return "";
}
}  // namespace

// The player looks for the engine library only beside itself: no folder of the build machine is
// written into it, neither in the build nor in the demo the build assembles as a game, whose
// programs are its own files (not links into the build).
TEST(Programs, ThePlayerFindsTheLibraryOnlyBesideItself) {
    for (const fs::path& player : {kBuild / "Dlls/OrvaneRun", kBuild / "demo/Dlls/OrvaneRun"})
        EXPECT_EQ(runPathOf(player), "$ORIGIN") << player;
    for (const char* file : {"demo/Dlls/OrvaneRun", "demo/Dlls/libEngine.so", "demo/Orvane"})
        EXPECT_FALSE(fs::is_symlink(kBuild / file)) << file;
}

// A loop without a wait still hears the keyboard: the key's trigger ends it.
TEST(Player, ALoopWithoutAWaitEndsByAKeyPressToTheWindow) {
    test::GameFolder game;
    game.writeSettings("NovelTitle=\"Keyed\"");
    game.write("Scripts/start.txt",
               "keyTrigger h var stop = 1\nbookmark top\nif stop == 1 jump out\njump top\nbookmark out\n"
               "// the loop is over\n");
    linkPlayer(game);
    test::HostWindow x(1, 1);
    ProcessResult r = runProgram(game.path() / "Dlls/OrvaneRun", game.path(), 60s, [&](pid_t pid) {
        ASSERT_TRUE(waitForLog(game, "went back 10000 times in one read without waiting", 30s));
        const unsigned long w = x.waitForTitle("Keyed -Orvane ");
        ASSERT_NE(w, 0u);
        x.sendFocusIn(w);
        x.sendKey(w, XK_h);
        EXPECT_TRUE(waitForLog(game, "[PARSETOKENS] line:// the loop is over", 20s));
        kill(pid, SIGTERM);
    });
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
}

// ---- hostile game folders ----------------------------------------------------------------------
//
// Each row is a game folder made to hurt the player: it must write its one line about what it
// refuses, stay within a bounded memory, and end within 2 s of SIGTERM (a frozen step could not).

namespace {

// A content archive with one stored entry that claims size bytes: its header is all that is
// read before the entry is refused.
std::string archiveClaiming(const std::string& name, uint32_t size, const std::string& data = "x") {
    return test::makeEncryptedZip({{name, 0, data, 0, size, 0}}, test::ENGINE_PASSWORD);
}

std::string nested(const std::string& open, const std::string& close, int levels) {
    std::string out;
    for (int i = 0; i < levels; ++i) out += open;
    for (int i = 0; i < levels; ++i) out += close;
    return out;
}

struct HostileGame {
    const char* name;
    std::map<std::string, std::string> files;  // besides Config/settings.xml, unless given
    std::string line;                          // the line the player writes about it
    bool lineOnce = true;                      // the line is written once (not once per read pass)
    const char* display = nullptr;             // DISPLAY for the player ("" is none), null as the tests have it
    int exitCode = 0;                          // after SIGTERM, or on its own when it cannot start
    std::chrono::milliseconds runsOn = 500ms;  // how long it runs on after the line before SIGTERM
};

const HostileGame kHostileGames[] = {
    {"NoDisplayAtAll", {{"Scripts/start.txt", "// nothing\n"}},
     "ERROR. [DLL::CreateRenderWindow] no X display can be opened (DISPLAY is not set): no window can be shown",
     true, "", 1},
    {"DisplayWithoutServer", {{"Scripts/start.txt", "// nothing\n"}},
     "ERROR. [DLL::CreateRenderWindow] the X display \":1999\" cannot be opened: no window can be shown", true,
     ":1999", 1},
    {"LoopWithoutAWait", {{"Scripts/start.txt", "bookmark a\njump a\n"}},
     "went back 10000 times in one read without waiting", false, nullptr, 0, 3000ms},
    {"LineNestedTenThousandDeep", {{"Scripts/start.txt", "var x = 1\n" + nested("if x ", "", 10000) + "var done = 1\n"}},
     "ERROR. [Parser::ParseTokens] the line hands on commands more than 64 deep"},
    {"PatternThatBacktracksWithoutEnd",
     {{"Scripts/start.txt", "macro (a+)+$ x\n// " + std::string(40, 'a') + "!\n// " + std::string(40, 'a') + "!\n"}},
     "ERROR. [Parser] macro pattern '(a+)+$' needs more work than a pattern may take"},
    {"VariableThatDoublesItself",
     {{"Scripts/start.txt", "var s = 'ab'\nbookmark a\nvar n += 1\nvar s += '{{s}}'\nif n < 20 jump a\n"}},
     "ERROR: the value of s would be 2097152 characters, more than 1 MiB"},
    {"HugeScriptInAnArchive", {{"Data/data006.ovdat", archiveClaiming("Scripts/start.txt", 256u << 20)}},
     "Scripts/start.txt holds more than 64 MiB: it is not read"},
    {"ImageDeclaringFortyThousandPixelsSquare",
     {{"Scripts/start.txt", "bg huge.png\n"}, {"Images/huge.png", test::pngDeclaring(40000, 40000)}},
     "Images/huge.png declares 40000x40000 pixels"},
    {"ArchivedImageDeclaringFortyThousandPixelsSquare",
     {{"Scripts/start.txt", "bg huge.png\n"},
      {"Data/data003.ovdat", test::makeEncryptedZip({{"Images/huge.png", 0, test::pngDeclaring(40000, 40000), 0, 1u << 30, 0}},
                                                    test::ENGINE_PASSWORD)}},
     "Images/huge.png declares 40000x40000 pixels"},
    {"SettingsNestedTwentyThousandDeep",
     {{"Scripts/start.txt", "// nothing\n"},
      {"Config/settings.xml", "<?xml version=\"1.0\"?>\n<Quillwick><Settings NovelTitle=\"Deep\" "
                              "InitialScript=\"start.txt\" Width=\"640\" Height=\"480\" ApplicationSize=\"Window\"/>"
                              "<GameSettings sysWindowMode=\"1\"/>" + nested("<u>", "</u>", 20000) + "</Quillwick>\n"}},
     "has elements nested deeper than 64 levels: it is damaged"},
};

// The peak memory a player under test may reach: what the plain player takes (80 MiB; 400 MiB
// under the address sanitizer) with room to spare, far below what the hostile folders once took
// (gigabytes; the runaway loop grew by 150 MiB a second).
constexpr long kPeakRssLimitKiB = 700 * 1024;

// ctest lists each row by its name.
void PrintTo(const HostileGame& g, std::ostream* out) { *out << g.name; }

class HostileGames : public ::testing::TestWithParam<HostileGame> {};

}  // namespace

TEST_P(HostileGames, OneLineBoundedMemoryAndTermination) {
    const HostileGame& c = GetParam();
    test::GameFolder game;
    if (!c.files.count("Config/settings.xml")) game.writeSettings();
    for (const auto& [name, content] : c.files) game.write(name, content);
    linkPlayer(game);
    std::vector<std::pair<std::string, std::string>> env;
    if (c.display) env.emplace_back("DISPLAY", c.display);
    std::chrono::steady_clock::duration termination{};
    ProcessResult r = runProgram(
        game.path() / "Dlls/OrvaneRun", game.path(), 60s,
        [&](pid_t pid) {
            if (c.exitCode != 0) return;  // it ends by itself
            ASSERT_TRUE(waitForLog(game, c.line, 40s)) << game.read("debug.txt").substr(0, 4000);
            std::this_thread::sleep_for(c.runsOn);
            const auto asked = std::chrono::steady_clock::now();
            kill(pid, SIGTERM);
            // (Seen without reaping it: runProgram collects its status and memory.)
            for (;;) {
                siginfo_t info{};
                if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid)
                    break;
                if (std::chrono::steady_clock::now() - asked > 10s) break;
                std::this_thread::sleep_for(5ms);
            }
            termination = std::chrono::steady_clock::now() - asked;
        },
        env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.substr(0, 2000);
    EXPECT_EQ(r.signal, 0);
    if (c.exitCode == 0) {
        EXPECT_LT(termination, 2s) << "SIGTERM ends the player within 2 s";
    }
    const std::string log = game.read("debug.txt");
    if (c.lineOnce) {
        EXPECT_EQ(test::countOf(log, c.line), 1) << log.substr(0, 4000);
    } else {
        EXPECT_GE(test::countOf(log, c.line), 1);
    }
    EXPECT_GT(r.peakRssKiB, 0);
    EXPECT_LT(r.peakRssKiB, kPeakRssLimitKiB);
    if (c.exitCode != 0) {
        // Nobody can see a box without a display: none is tried.
        EXPECT_EQ(r.err.find("[message box]"), std::string::npos) << r.err;
        EXPECT_EQ(test::countOf(r.err, c.line), 1) << r.err;
    }
    if (c.files.count("Config/settings.xml")) {
        EXPECT_EQ(game.read("Config/settings.xml"), c.files.at("Config/settings.xml")) << "never written back";
    }
}

INSTANTIATE_TEST_SUITE_P(Player, HostileGames, ::testing::ValuesIn(kHostileGames),
                         [](const ::testing::TestParamInfo<HostileGame>& info) { return std::string(info.param.name); });
