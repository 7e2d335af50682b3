// The stream preloader: paths opened ahead on its own thread, handed to one user at a time,
// the play/edit rule for paths asked for twice, and shutdown. Also runs under the thread
// sanitizer.
#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "ArchiveFixture.h"
#include "NHelper.h"
#include "NHelper_StreamLoader.h"
#include "TestSupport.h"

using namespace orv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using NHelper::concurrentStreamLoader;
using test::countOf;
using test::debugLog;

namespace {

const std::string A = test::semiCompressibleBytes(200 * 1024, 11);
const std::string B = test::semiCompressibleBytes(1000, 12);

concurrentStreamLoader& loader() { return concurrentStreamLoader::instance(); }

template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool preloaded(const std::wstring& path) { return loader().find(path) != nullptr; }

void makeImagesArchive() {
    test::make7zArchive("Data/data003.ovdat", "LZMA", test::ENGINE_PASSWORD,
                        {{"Images/a.png", A}, {"Images/b.png", B}, {"Images/c.png", "c"}, {"Images/d.png", "d"}});
}

}  // namespace

TEST(StreamPreloader, OpensAheadAndHandsOutToOneUserAtATime) {
    test::GameFolder game;
    makeImagesArchive();
    loader().preload(L"Images/a.png");
    ASSERT_TRUE(waitFor([] { return preloaded(L"Images/a.png"); }));
    NStream* ahead = loader().find(L"Images/a.png").get();

    std::shared_ptr<NStream> first = NHelper::getStream(L"Images/a.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), ahead);
    EXPECT_TRUE(first->bytes() == A);
    char buf[100];
    first->read(buf, sizeof buf);

    // Still held: never handed out a second time; a second user gets a stream of its own.
    EXPECT_FALSE(NHelper::getPreloadedStream(L"Images/a.png"));
    std::shared_ptr<NStream> second = NHelper::getStream(L"Images/a.png");
    ASSERT_TRUE(second);
    EXPECT_NE(second.get(), ahead);
    EXPECT_TRUE(second->bytes() == A);

    // Given back, it is handed out again, from its start.
    first.reset();
    std::shared_ptr<NStream> again = NHelper::getPreloadedStream(L"Images/a.png");
    ASSERT_EQ(again.get(), ahead);
    EXPECT_EQ(again->tell(), 0);

    const std::string log = debugLog(game);
    EXPECT_EQ(countOf(log, "ms =CONCUR PRELOAD=\n"), 1) << log;
    EXPECT_NE(log.find("\n[NStream::open] filename:Images/a.png duration:"), std::string::npos);
}

TEST(StreamPreloader, WithoutArchivesNothingIsQueued) {
    test::GameFolder game;
    loader().preload(L"Images/a.png");
    // Had the path been queued, the worker would now open it (or log its failure).
    makeImagesArchive();
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(preloaded(L"Images/a.png"));
    std::shared_ptr<NStream> own = NHelper::getStream(L"Images/a.png");
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->bytes() == A);
    EXPECT_FALSE(preloaded(L"Images/a.png"));
    const std::string log = debugLog(game);
    EXPECT_EQ(log.find("PRELOAD"), std::string::npos) << log;
    EXPECT_EQ(log.find("concurrentStreamLoader"), std::string::npos) << log;
}

TEST(StreamPreloader, InPlayQueuedOnceWhileEditingOpenedAgain) {
    test::GameFolder game;
    makeImagesArchive();
    test::FakeContext ctx;
    test::ScopedContext scope(ctx);

    ctx.game = true;
    loader().preload(L"Images/a.png");
    ASSERT_TRUE(waitFor([] { return preloaded(L"Images/a.png"); }));
    std::shared_ptr<NStream> kept = loader().find(L"Images/a.png");
    loader().preload(L"Images/a.png");
    loader().preload(L"Images/b.png");  // served after anything queued before it
    ASSERT_TRUE(waitFor([] { return preloaded(L"Images/b.png"); }));
    EXPECT_EQ(countOf(debugLog(game), "filename:Images/a.png duration:"), 1);

    ctx.game = false;
    loader().preload(L"Images/a.png");
    loader().preload(L"Images/c.png");
    ASSERT_TRUE(waitFor([] { return preloaded(L"Images/c.png"); }));
    EXPECT_EQ(countOf(debugLog(game), "filename:Images/a.png duration:"), 2);
    // The map keeps the first stream.
    EXPECT_EQ(loader().find(L"Images/a.png"), kept);
}

TEST(StreamPreloader, MissingFileLogsOnceAndLeavesNoEntry) {
    test::GameFolder game;
    makeImagesArchive();
    test::make7zArchive("Patch.ovdat", "Deflate", test::ENGINE_PASSWORD, {{"Images/b.png", "patched"}});
    loader().preload(L"Images/missing.png");
    loader().preload(L"Images/b.png");
    ASSERT_TRUE(waitFor([] { return preloaded(L"Images/b.png"); }));
    EXPECT_FALSE(preloaded(L"Images/missing.png"));
    EXPECT_EQ(loader().find(L"Images/b.png")->bytes(), "patched");  // the patch archive first
    const std::string log = debugLog(game);
    EXPECT_EQ(countOf(log, "\n[NHelper::concurrentStreamLoader] ERROR: open stream FAILED. filepath:Images/missing.png "
                           "\n\n"),
              1)
        << log;
    EXPECT_FALSE(NHelper::getStream(L"Images/missing.png"));
}

TEST(StreamPreloader, GameFolderPrefixAndBackslashesNameOnePath) {
    test::GameFolder game;
    makeImagesArchive();
    fs::create_directories("Dlls");
    fs::current_path("Dlls");
    gameFolder = L"../";
    loader().preload(L"../Images/a.png");
    ASSERT_TRUE(waitFor([] { return preloaded(L"Images/a.png"); }));
    EXPECT_EQ(loader().find(L"..\\Images\\a.png"), loader().find(L"Images/a.png"));
    std::shared_ptr<NStream> s = NHelper::getStream(L"../Images/a.png");
    EXPECT_EQ(s, loader().find(L"Images/a.png"));
    EXPECT_TRUE(s->bytes() == A);
    fs::current_path(game.path());
}

TEST(StreamPreloader, StreamsOutliveShutdown) {
    test::GameFolder game;
    makeImagesArchive();
    loader().preload(L"Images/a.png");
    ASSERT_TRUE(waitFor([] { return preloaded(L"Images/a.png"); }));
    NStream* ahead = loader().find(L"Images/a.png").get();
    loader().shutdown();
    EXPECT_FALSE(loader().running());
    EXPECT_EQ(NHelper::getStream(L"Images/a.png").get(), ahead);
    loader().preload(L"Images/b.png");  // queued, but no thread serves it any more
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(preloaded(L"Images/b.png"));
    std::shared_ptr<NStream> b = NHelper::getStream(L"Images/b.png");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->bytes() == B);
}

// Several threads taking and giving back the same preloaded stream while the preloader keeps
// opening entries of the same archive: a stream never has two users at once, and every read
// gives the right bytes.
TEST(StreamPreloader, ConcurrentUsersNeverShareAStream) {
    test::GameFolder game;
    makeImagesArchive();
    loader().preload(L"Images/a.png");
    ASSERT_TRUE(waitFor([] { return preloaded(L"Images/a.png"); }));

    std::atomic<int> holders{0};
    std::atomic<bool> shared{false}, wrongBytes{false};
    std::atomic<int> handedOut{0};
    auto user = [&] {
        for (int i = 0; i < 300; ++i) {
            std::shared_ptr<NStream> s = NHelper::getPreloadedStream(L"Images/a.png");
            if (!s) continue;
            ++handedOut;
            if (holders.fetch_add(1) != 0) shared = true;
            char buf[64];
            if (s->read(buf, sizeof buf) != sizeof buf || std::string(buf, sizeof buf) != A.substr(0, sizeof buf))
                wrongBytes = true;
            holders.fetch_sub(1);
        }
    };
    // Joined on every way out of the test: a std::thread left running would abort the program.
    std::jthread t1(user), t2(user), t3(user);
    // Meanwhile the host thread reads other entries of the same archive while the preloader
    // opens them.
    for (int i = 0; i < 20; ++i) {
        loader().preload(i % 2 ? L"Images/c.png" : L"Images/d.png");
        std::shared_ptr<NStream> own = std::make_shared<NStream>();
        if (!own->open(L"Images/b.png", L"", false)) {
            ADD_FAILURE() << "Images/b.png did not open while the preloader opened other entries";
            break;
        }
        EXPECT_TRUE(own->bytes() == B);
    }
    t1.join();
    t2.join();
    t3.join();
    EXPECT_FALSE(shared);
    EXPECT_FALSE(wrongBytes);
    EXPECT_GT(handedOut.load(), 0);
}
