// The debug log as the user finds it in debug.txt. Each test runs in a process of its own, so
// each one starts the logger afresh in its own game folder.
#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

#include <SFML/System/Err.hpp>
#include <gtest/gtest.h>

#include "Engine.h"
#include "NHelper.h"
#include "TestSupport.h"

using namespace orv;
using namespace orv::NHelper;
using test::countOf;
using test::debugLog;

TEST(DebugLog, FirstLineThenMessagesInOrder) {
    test::GameFolder game;
    game.write("debug.txt", "an earlier run's log\n");
    OutputDebugStringF(L"first %i\n", 1);
    OutputDebugStringF(L"second %s\n", L"two");
    std::string log = debugLog(game);
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(^LOG START TIME \(d-m-y\): \d{2}-\d{2}-\d{4} \d{2}:\d{2}:\d{2}\n\n)")))
        << log;
    EXPECT_EQ(log.find("an earlier run"), std::string::npos);
    EXPECT_NE(log.find("\n\nfirst 1\nsecond two\n"), std::string::npos) << log;
    // Each message is also sent to the debugger channel.
    EXPECT_NE(test::debuggerOutput().find("second two\n"), std::string::npos);
}

TEST(DebugLog, FiltersByNovelStateFlags) {
    test::GameFolder game;
    test::FakeContext ctx;
    ctx.state = false;
    test::ScopedContext scope(ctx);
    OutputDebugStringF(L"before any state\n");
    ctx.state = true;
    ctx.debug = false;
    OutputDebugStringF(L"dropped while debug output is off\n");
    OutputDebugStringF(L"ERROR. dropped too, and no box\n");
    ctx.debug = true;
    OutputDebugStringF(L"written again\n");
    std::string log = debugLog(game);
    EXPECT_NE(log.find("before any state\n"), std::string::npos);
    EXPECT_EQ(log.find("dropped"), std::string::npos);
    EXPECT_NE(log.find("written again\n"), std::string::npos);
    EXPECT_TRUE(test::shownBoxes().empty());
}

TEST(DebugLog, ErrorBoxesFollowTheMode) {
    test::GameFolder game;
    test::FakeContext ctx;
    test::ScopedContext scope(ctx);

    // Editing: written, no box.
    ctx.game = false;
    OutputDebugStringF(L"ERROR. while editing\n");
    EXPECT_TRUE(test::shownBoxes().empty());

    // The player: a box with the parser stack, titled "Orvane ERROR" once a window exists.
    ctx.game = true;
    ctx.app = true;
    ctx.window = 42;
    ctx.curParser = true;
    ctx.stack = L"[Stack]\nScript1: start.txt line: 3\ncmd: bg x\n\n";
    OutputDebugStringF(L"ERROR. in play %i\n", 7);
    auto boxes = test::shownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.title, "Orvane ERROR");
    EXPECT_EQ(boxes[0].request.owner, 42u);
    EXPECT_EQ(boxes[0].request.text, "[Orvane] ERROR. in play 7\n\n\n[Stack]\nScript1: start.txt line: 3\ncmd: bg x\n\n");
    EXPECT_EQ(boxes[0].request.buttons, platform::MessageButtons::Ok);

    // "ERROR" is case-sensitive.
    OutputDebugStringF(L"error in lower case\n");
    EXPECT_EQ(test::shownBoxes().size(), 1u);

    // Editor test play asks whether to end it; Yes ends it, No does not.
    ctx.app = false;
    test::queueBoxAnswer(platform::MessageResult::No);
    OutputDebugStringF(L"ERROR. test play one\n");
    EXPECT_EQ(ctx.endTestPlayCalls, 0);
    OutputDebugStringF(L"ERROR. test play two\n");
    EXPECT_EQ(ctx.endTestPlayCalls, 1);
    boxes = test::shownBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].request.buttons, platform::MessageButtons::YesNo);
    EXPECT_NE(boxes[2].request.text.find("\n\nテストプレイを終了しますか?"), std::string::npos);

    // Without a window the box has no owner and the default title.
    ctx.window = 0;
    ctx.app = true;
    OutputDebugStringF(L"ERROR. no window\n");
    boxes = test::shownBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[3].request.owner, 0u);
    EXPECT_EQ(boxes[3].request.title, "");

    std::string log = debugLog(game);
    EXPECT_NE(log.find("ERROR. while editing\n"), std::string::npos);
    EXPECT_NE(log.find("ERROR. in play 7\n"), std::string::npos);
}

TEST(DebugLog, CloseAsFirstMessageLeavesOnlyTheStartLine) {
    test::GameFolder game;
    OutputDebugStringN(std::wstring(CLOSE_DEBUG_LOG));
    OutputDebugStringF(L"after close\n");
    std::string log = game.read("debug.txt");
    EXPECT_TRUE(std::regex_match(log, std::regex(R"(LOG START TIME \(d-m-y\): [0-9: -]+\n\n)"))) << log;
    EXPECT_TRUE(debugLogClosed());
}

TEST(DebugLog, MessagesQueuedBeforeTheCloseAreWritten) {
    test::GameFolder game;
    for (int i = 0; i < 500; ++i) OutputDebugStringF(L"message %i\n", i);
    OutputDebugStringN(std::wstring(CLOSE_DEBUG_LOG));
    OutputDebugStringF(L"after close\n");
    std::string log = game.read("debug.txt");
    EXPECT_NE(log.find("message 0\n"), std::string::npos);
    EXPECT_NE(log.find("message 499\n"), std::string::npos);
    EXPECT_EQ(countOf(log, "message "), 500);
    EXPECT_EQ(log.find("after close"), std::string::npos);
    EXPECT_EQ(log.find("__CLOSE_DEBUG_LOG__"), std::string::npos);
}

TEST(DebugLog, SfmlErrorsFollowTheNextMessage) {
    test::GameFolder game;
    OutputDebugStringF(L"start\n");
    flushDebugLog();
    sf::err() << "Failed to load image \"x.png\"";
    sf::err().flush();
    OutputDebugStringF(L"next\n");
    std::string log = debugLog(game);
    EXPECT_NE(log.find("next\n\n<<SFML>>Failed to load image \"x.png\"\n"), std::string::npos) << log;
    // Output that no message follows stays in the capture.
    sf::err() << "unreported";
    EXPECT_EQ(debugLog(game).find("unreported"), std::string::npos);
}

namespace {
long residentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
}  // namespace

// With the log closed (the settings switch it off at start-up), SFML's error output has no
// reader any more: a game that makes SFML complain every frame must not pile it up.
TEST(DebugLog, SfmlErrorsAfterTheCloseAreNotKept) {
    test::GameFolder game;
    OutputDebugStringF(L"start\n");
    OutputDebugStringN(std::wstring(CLOSE_DEBUG_LOG));
    const std::string complaint(1024 * 1024, 'x');
    const long before = residentKiB();
    for (int i = 0; i < 64; ++i) sf::err() << complaint;
    const long grown = residentKiB() - before;
    EXPECT_LT(grown, 16 * 1024) << grown << " KiB";
    OutputDebugStringF(L"after close\n");
    EXPECT_EQ(game.read("debug.txt").find("xxx"), std::string::npos);
}

TEST(DebugLog, HostTextIsWrittenAsGiven) {
    test::GameFolder game;
    const struct {
        std::u16string in;
        std::string out;
    } rows[] = {
        {u"50% done\n", "50% done\n"},
        {u"ends with %", "ends with %"},
        {u"%s %i %n %x\n", "%s %i %n %x\n"},
        {u"doubled %% sign\n", "doubled % sign\n"},
        {u"テスト\n", "テスト\n"},
    };
    for (const auto& r : rows) ::OutputDebugStringN(r.in.c_str());
    ::OutputDebugStringN(nullptr);
    std::string log = debugLog(game);
    for (const auto& r : rows) EXPECT_NE(log.find(r.out), std::string::npos) << r.out;
}

TEST(DebugLog, ManyThreadsKeepTheirOwnOrder) {
    test::GameFolder game;
    constexpr int kThreads = 6, kEach = 300;
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) OutputDebugStringF(L"t%i:%i\n", t, i);
        });
    for (auto& th : threads) th.join();
    std::string log = debugLog(game);
    for (int t = 0; t < kThreads; ++t) {
        size_t last = 0;
        for (int i = 0; i < kEach; ++i) {
            std::string needle = "t" + std::to_string(t) + ":" + std::to_string(i) + "\n";
            size_t at = log.find(needle);
            ASSERT_NE(at, std::string::npos) << needle;
            ASSERT_GE(at, last) << needle;
            last = at;
        }
    }
}

TEST(DebugLog, AFullQueueMakesLoggersWaitAndNothingIsLost) {
    // A queue limit of a few messages: four threads that log as fast as they can keep waiting
    // for the writer, and every message still reaches the file in its thread's order.
    setDebugLogLimits(DEBUG_FILE_LIMIT, 2048);
    test::GameFolder game;
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) OutputDebugStringF(L"w%i:%i %s\n", t, i, std::wstring(40, L'.'));
        });
    for (auto& th : threads) th.join();
    const std::string log = debugLog(game);
    for (int t = 0; t < kThreads; ++t) {
        size_t last = 0;
        for (int i = 0; i < kEach; ++i) {
            const std::string needle = "w" + std::to_string(t) + ":" + std::to_string(i) + " ";
            const size_t at = log.find(needle, last);
            ASSERT_NE(at, std::string::npos) << needle;
            last = at;
        }
    }
}

TEST(DebugLog, TheFileIsCutAtItsLimitWithOneLine) {
    setDebugLogLimits(64 * 1024, DEBUG_QUEUE_LIMIT);
    test::GameFolder game;
    for (int i = 0; i < 2000; ++i) OutputDebugStringF(L"message %i %s\n", i, std::wstring(60, L'x'));
    OutputDebugStringF(L"the last message\n");
    const std::string log = debugLog(game);
    const std::string cut = "\n[debug.txt] the log reached its limit of 64 KiB and is cut here: later messages "
                            "are not written to this file \n";
    EXPECT_EQ(countOf(log, cut), 1);
    ASSERT_GE(log.size(), cut.size());
    EXPECT_EQ(log.substr(log.size() - cut.size()), cut) << "the cut ends the file";
    // Whole messages only, and the file stays within the limit (its first line aside).
    const std::string before = log.substr(0, log.size() - cut.size());
    EXPECT_EQ(before.back(), '\n');
    EXPECT_LE(before.size(), 64u * 1024 + 64);
    EXPECT_NE(before.find("message 0 "), std::string::npos);
    EXPECT_EQ(log.find("the last message"), std::string::npos);
    // The debugger channel still hears every message.
    EXPECT_NE(test::debuggerOutput().find("the last message\n"), std::string::npos);
}

// A second start in the same process: the log closed by the first shutdown opens again in the
// next game's folder, and a log still open elsewhere moves there. Threads log throughout: each
// message lands in one file or none (while closed), never in both, and each file keeps every
// thread's order. The file limit counts afresh for the new file.
TEST(DebugLog, OpensAgainInTheNextGameFolderWhileThreadsLog) {
    setDebugLogLimits(256 * 1024, DEBUG_QUEUE_LIMIT);
    constexpr int kThreads = 3;
    std::atomic<int> made{0};
    // Joined also when the test ends early (a std::thread left running would abort the test
    // program): a jthread asks its logger to stop, then waits for it.
    std::vector<std::jthread> threads;
    auto startLoggers = [&] {
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t, &made](std::stop_token stop) {
                for (int i = 0; !stop.stop_requested(); ++i) {
                    OutputDebugStringF(L"t%i:%i\n", t, i);
                    made.fetch_add(1);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
    };
    auto waitForMore = [&] {
        const int at = made.load();
        while (made.load() < at + 300) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    test::GameFolder first;
    for (int i = 0; i < 4000; ++i) OutputDebugStringF(L"filler %i %s\n", i, std::wstring(60, L'x'));
    startLoggers();
    waitForMore();
    OutputDebugStringN(std::wstring(CLOSE_DEBUG_LOG));
    waitForMore();
    test::GameFolder second;  // the current folder now: the game folder "" names it
    openDebugLog();
    EXPECT_FALSE(debugLogClosed());
    waitForMore();
    test::GameFolder third;  // a start here while the log is still open in the second folder
    openDebugLog();
    waitForMore();
    for (auto& th : threads) th.request_stop();
    for (auto& th : threads) th.join();
    flushDebugLog();
    sf::err() << "after the move";
    sf::err().flush();
    OutputDebugStringF(L"the last message\n");
    flushDebugLog();

    const std::string logs[] = {first.read("debug.txt"), second.read("debug.txt"), third.read("debug.txt")};
    EXPECT_NE(logs[0].find("[debug.txt] the log reached its limit of 256 KiB"), std::string::npos);
    for (int f = 1; f < 3; ++f) {
        EXPECT_EQ(logs[f].rfind("LOG START TIME", 0), 0u) << logs[f];
        EXPECT_EQ(logs[f].find("[debug.txt] the log reached"), std::string::npos) << "the limit counted on";
    }
    EXPECT_NE(logs[2].find("the last message\n\n<<SFML>>after the move\n"), std::string::npos) << logs[2];
    for (int t = 0; t < kThreads; ++t) {
        int last = -1;
        for (int f = 1; f < 3; ++f) {
            const std::regex line("t" + std::to_string(t) + ":(\\d+)\n");
            int inFile = 0;
            for (std::sregex_iterator m(logs[f].begin(), logs[f].end(), line), end; m != end; ++m, ++inFile) {
                const int i = std::stoi((*m)[1]);
                ASSERT_GT(i, last) << "thread " << t << " in file " << f;
                last = i;
            }
            EXPECT_GT(inFile, 0) << "thread " << t << " in file " << f;
        }
    }
}

TEST(DebugLog, UnwritableFolderStillEchoes) {
    test::GameFolder game;
    std::filesystem::create_directory(game.path() / "debug.txt");  // the log file cannot be opened
    OutputDebugStringF(L"nowhere to go\n");
    flushDebugLog();
    std::string out = test::debuggerOutput();
    EXPECT_NE(out.find("nowhere to go\n"), std::string::npos);
    EXPECT_NE(out.find("DEBUG FILE NOT OPEN"), std::string::npos);
}

TEST(DebugLog, CalcTimePassedPrintsWholeMilliseconds) {
    test::GameFolder game;
    CalcTimePassed(std::chrono::steady_clock::now() - std::chrono::milliseconds(25), L"100% label");
    std::string log = debugLog(game);
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(CalcTimePassed: \d+\.000000 ms \(100% label\)\n)"))) << log;
}

// A failure inside the sink (here: the parser-stack dump of an error box) never leaves it and
// never takes the process down, even when reporting the failure fails the same way again.
TEST(DebugLog, FailureInsideTheSinkIsReportedOnce) {
    struct ThrowingDump : test::FakeContext {
        mutable int throwsLeft = 0;
        std::wstring dumpParserStack() const override {
            if (throwsLeft != 0) {
                if (throwsLeft > 0) --throwsLeft;
                throw std::runtime_error("ERROR while dumping the parser stack");
            }
            return L"[Stack]\n";
        }
    };
    test::GameFolder game;
    ThrowingDump ctx;
    ctx.game = true;
    ctx.app = true;
    ctx.curParser = true;
    test::ScopedContext scope(ctx);

    ctx.throwsLeft = -1;  // every dump fails, also the one for the report's own "ERROR"
    OutputDebugStringF(L"ERROR. first\n");
    ctx.throwsLeft = 0;
    OutputDebugStringF(L"after the failure\n");
    std::string log = debugLog(game);
    EXPECT_NE(log.find("after the failure\n"), std::string::npos) << log;
    EXPECT_NE(test::debuggerOutput().find("[OutputDebugStringN] Something went wrong\n"), std::string::npos);

    // A failure that does not repeat is logged with its description.
    ctx.throwsLeft = 1;
    OutputDebugStringF(L"ERROR. second\n");
    log = debugLog(game);
    EXPECT_NE(log.find("[Caught Exception] ERROR while dumping the parser stack"), std::string::npos) << log;
}
