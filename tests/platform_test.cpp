// The platform layer: message boxes, processes, files, crash reports, locale.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "NHelper.h"
#include "Platform.h"
#include "TestSupport.h"

using namespace orv;

// With nothing queued, a YesNo box answers Yes; an answer put in with queueBoxAnswer is used for
// the next box instead. Both calls are recorded, so the final count of two needs the list of shown
// boxes to be empty when the test begins.
TEST(MessageBoxes, TestAnswererNeverBlocks) {
    platform::MessageBoxRequest r;
    r.text = "question";
    r.buttons = platform::MessageButtons::YesNo;
    EXPECT_EQ(platform::messageBox(r), platform::MessageResult::Yes);
    test::queueBoxAnswer(platform::MessageResult::No);
    EXPECT_EQ(platform::messageBox(r), platform::MessageResult::No);
    EXPECT_EQ(test::shownBoxes().size(), 2u);
}

TEST(MessageBoxes, HeadlessBoxesPrintAndTakeTheirDefault) {
    // What the real player does under ORVANE_MESSAGEBOX=stderr: nobody can click.
    test::GameFolder game;  // box.txt in a folder of its own, not where other test programs run
    // The work is done in a child so that the removed handler, the environment variable and the
    // redirected stderr end with it, and the parent keeps its own.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platform::setMessageBoxHandler({});
        setenv("ORVANE_MESSAGEBOX", "stderr", 1);
        // The relative name lands in the game folder because GameFolder makes that the current
        // directory. Exit code 3 tells a failed redirect from a wrong answer, which gives 2.
        if (!freopen("box.txt", "w", stderr)) _exit(3);
        platform::MessageBoxRequest r;
        r.title = "Orvane ERROR";
        r.text = "end test play?";
        r.buttons = platform::MessageButtons::YesNo;
        bool yes = platform::messageBox(r) == platform::MessageResult::Yes;
        r.buttons = platform::MessageButtons::Ok;
        bool ok = platform::messageBox(r) == platform::MessageResult::Ok;
        _exit(yes && ok ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in("box.txt");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Orvane ERROR\nend test play?"), std::string::npos) << text;
}

TEST(Processes, SpawnPassesArgumentsWithoutAShell) {
    test::GameFolder game;
    std::string err;
    // After -c and its script, sh takes the next argument as $0. The text comes back unchanged
    // only if it travelled as one argument: a command line joined for a shell would split it at
    // the space and the semicolon.
    long pid = platform::spawnProcess("/bin/sh", {"-c", "printf '%s' \"$0\" > out.txt", "a b; rm -rf x"}, &err);
    ASSERT_GT(pid, 0) << err;
    int status = 0;
    // Waiting here also guarantees that out.txt is complete before it is read.
    waitpid(static_cast<pid_t>(pid), &status, 0);
    EXPECT_EQ(game.read("out.txt"), "a b; rm -rf x");

    // A program that cannot be started must be reported to the caller as a negative result with a
    // message, not as a child that fails later.
    EXPECT_LT(platform::spawnProcess(game.path().string() + "/missing", {}, &err), 0);
    EXPECT_FALSE(err.empty());
}

TEST(Processes, StartedProgramsDoNotInheritTheEnginesFiles) {
    test::GameFolder game;
    const int held = open((game.path() / "held.txt").c_str(), O_WRONLY | O_CREAT, 0644);  // no O_CLOEXEC
    // Descriptors 0 to 2 are the standard streams, which a child may rightly have open, so the
    // probe needs a higher one.
    ASSERT_GE(held, 3);
    std::string err;
    // An inherited descriptor keeps its number, so the shell looks for that number among its own.
    // One word is written in either case, which keeps a probe that never ran from passing as
    // "closed".
    const std::string probe = "[ -e /proc/self/fd/" + std::to_string(held) + " ] && echo open > out.txt || echo closed > out.txt";
    long pid = platform::spawnProcess("/bin/sh", {"-c", probe}, &err);
    ASSERT_GT(pid, 0) << err;
    int status = 0;
    waitpid(static_cast<pid_t>(pid), &status, 0);
    close(held);
    EXPECT_EQ(game.read("out.txt"), "closed\n");
}

TEST(Files, AtomicWriteReplacesWholeFiles) {
    test::GameFolder game;
    game.write("a.txt", "old");
    std::string err;
    ASSERT_TRUE(platform::writeFileAtomic("a.txt", "new content", &err)) << err;
    EXPECT_EQ(game.read("a.txt"), "new content");
    // A replaced file keeps its permissions; a new one gets 0644 less the process's umask, which
    // the write leaves as it was.
    namespace fs = std::filesystem;
    // 0640 differs from the 0644 a new file starts from, so a replacement that lost the old mode
    // would show.
    fs::permissions(game.path() / "a.txt", fs::perms(0640));
    ASSERT_TRUE(platform::writeFileAtomic("a.txt", "again", &err)) << err;
    EXPECT_EQ(fs::status(game.path() / "a.txt").permissions(), fs::perms(0640));
    // 0644 without the bits of 027 is 0640. Since umask returns the mask it replaces, the call
    // after the write both checks that 027 is still set and restores the earlier one.
    const mode_t was = umask(027);
    ASSERT_TRUE(platform::writeFileAtomic("b.txt", "new", &err)) << err;
    EXPECT_EQ(umask(was), 027u);
    EXPECT_EQ(fs::status(game.path() / "b.txt").permissions(), fs::perms(0640));
    EXPECT_FALSE(platform::writeFileAtomic("no-such-folder/a.txt", "x", &err));
    EXPECT_FALSE(game.exists("no-such-folder"));
}

TEST(Files, CurrentDirectoryAndModulePath) {
    test::GameFolder game;
    // The folder's path may run through a symbolic link, while the current directory is reported
    // resolved; canonical makes the two comparable.
    EXPECT_EQ(platform::currentDirectory(), std::filesystem::canonical(game.path()).string());
    EXPECT_FALSE(platform::modulePath().empty());
}

TEST(CrashHandler, AppendsSignalAndBacktraceToTheLog) {
    test::GameFolder game;
    game.write("debug.txt", "LOG START\n");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::signal(SIGSEGV, SIG_DFL);  // no sanitizer handler behind ours in this child
        platform::installCrashHandler((game.path() / "debug.txt").string(), "Orvane has encountered an error");
        std::raise(SIGSEGV);
        // Reached only if the signal did not end the child; the exit is then a normal one and
        // WIFSIGNALED fails in the parent.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);  // the signal still ends the process
    std::string log = game.read("debug.txt");
    // A match at position 0 shows that the report was appended and the existing log kept.
    EXPECT_EQ(log.rfind("LOG START\n", 0), 0u);
    EXPECT_NE(log.find("CRASH: signal 11 (segmentation fault)"), std::string::npos) << log;
    EXPECT_NE(log.find("backtrace:"), std::string::npos);
    EXPECT_NE(log.find("end of crash report"), std::string::npos);
}

TEST(Locale, UserLocaleNeverChangesNumbers) {
    // German writes a decimal comma: if the number category followed this locale, "2.5" could be
    // read as 2 and printed as "2,5".
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    platform::applyUserCharacterLocale();  // may fail when the locale is not installed
    EXPECT_EQ(NHelper::toDouble(L"2.5"), 2.5);
    EXPECT_EQ(NHelper::format(L"%.1f", 2.5), L"2.5");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    setenv("LC_ALL", "xx_NOPE.UTF-8", 1);
    EXPECT_FALSE(platform::applyUserCharacterLocale());
    unsetenv("LC_ALL");
}

TEST(Keyboard, LayoutsWithAndWithoutDisplay) {
    EXPECT_TRUE(platform::keyboardLayouts(":12345").empty());  // no such display
    if (std::getenv("DISPLAY")) {
        auto layouts = platform::keyboardLayouts();
        EXPECT_FALSE(layouts.empty());
    }
}

namespace {
// Children of this process that have ended but were never waited for.
int zombieChildren() {
    int count = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string pid, comm, state, ppid;
        // Entries of /proc that are not processes, or processes that have just gone, give no four
        // fields and are skipped.
        if (!(in >> pid >> comm >> state >> ppid)) continue;
        if (ppid == self && state == "Z") ++count;
    }
    return count;
}
}  // namespace

TEST(Processes, ShellOpenPassesOneArgumentAndLeavesNoZombie) {
    test::GameFolder game;
    game.write("bin/xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$OUT\"\n");
    std::filesystem::permissions(game.path() / "bin/xdg-open", std::filesystem::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((game.path() / "bin").string() + ":" + oldPath).c_str(), 1);
    setenv("OUT", (game.path() / "opened.txt").c_str(), 1);
    std::string err;
    const bool started = platform::shellOpen("https://example.org/a b;c $(x)", &err);
    // PATH is restored before the assertion, which would leave the test on failure with the
    // changed value still set.
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(started) << err;
    // The opened program runs on its own, so its output is polled for up to 500 times 10 ms, about
    // 5 s.
    for (int i = 0; i < 500 && game.read("opened.txt").empty(); ++i) usleep(10000);
    EXPECT_EQ(game.read("opened.txt"), "1|https://example.org/a b;c $(x)");
    int zombies = 1;
    // An ended child stays in state Z until it is waited for, so a short delay is allowed, about 2
    // s. The count covers every child of this process, including any left by earlier tests.
    for (int i = 0; i < 200 && (zombies = zombieChildren()) != 0; ++i) usleep(10000);
    EXPECT_EQ(zombies, 0);
}
