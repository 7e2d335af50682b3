// The launcher and the player as real processes in a game folder made by the test.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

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
ProcessResult runProgram(const fs::path& program, const fs::path& cwd, std::chrono::milliseconds timeout,
               const std::function<void(pid_t)>& whileRunning = {}) {
    const fs::path errFile = cwd / "stderr.txt";
    std::error_code ec;
    const bool player = fs::equivalent(program, kBuild / "Dlls/OrvaneRun", ec);
    const std::string sanitizerOptions = sanitizerOptionsWithPreload();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(99);
        if (!freopen(errFile.c_str(), "w", stderr)) _exit(98);
        setenv("ORVANE_MESSAGEBOX", "stderr", 1);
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
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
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

bool waitForLog(const test::GameFolder& game, const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (game.read("debug.txt").find(text) != std::string::npos) return true;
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
        unsigned long w = 0;
        for (int i = 0; i < 100 && !w; ++i) {
            w = x.findByTitle("CloseMe -Orvane ");
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_NE(w, 0u);
        x.sendCloseRequest(w);
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = game.read("debug.txt");
    EXPECT_NE(log.find("\nGAME END\n"), std::string::npos) << log;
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

TEST(Launcher, StartsThePlayerWithoutAShell) {
    test::GameFolder game;
    game.write("Dlls/OrvaneRun", "#!/bin/sh\necho started > started.txt\n");
    fs::permissions(game.path() / "Dlls/OrvaneRun", fs::perms::owner_all);
    ProcessResult r = runProgram(kBuild / "Orvane", game.path(), 10s);
    EXPECT_EQ(r.exitCode, 0);
    // The shell makes the file before it writes the line: wait for the line.
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (game.read("started.txt") != "started\n" && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(game.read("started.txt"), "started\n");  // same working folder
}

TEST(Launcher, MissingOrUnusablePlayerExitsOneWithABox) {
    test::GameFolder game;
    ProcessResult missing = runProgram(kBuild / "Orvane", game.path(), 10s);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("Orvane ERROR\nDlls/OrvaneRun does not exist!"), std::string::npos) << missing.err;

    game.write("Dlls/OrvaneRun", "not a program");
    fs::permissions(game.path() / "Dlls/OrvaneRun", fs::perms::owner_read | fs::perms::owner_write);
    ProcessResult unusable = runProgram(kBuild / "Orvane", game.path(), 10s);
    EXPECT_EQ(unusable.exitCode, 1);
    EXPECT_NE(unusable.err.find("Dlls/OrvaneRun could not be started"), std::string::npos) << unusable.err;
}

TEST(Launcher, UnderThePlayersNameItDoesNothing) {
    test::GameFolder game;
    game.write("Dlls/OrvaneRun", "#!/bin/sh\necho started > started.txt\n");
    fs::permissions(game.path() / "Dlls/OrvaneRun", fs::perms::owner_all);
    fs::copy_file(kBuild / "Orvane", game.path() / "OrvaneRun");
    ProcessResult r = runProgram(game.path() / "OrvaneRun", game.path(), 10s);
    EXPECT_EQ(r.exitCode, 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(game.exists("started.txt"));
    EXPECT_EQ(r.err, "");
}
