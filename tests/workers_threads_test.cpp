// The background task queue: futures, exceptions, ordering, stop and shutdown.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "NHelper_Workers.h"

using orv::NHelper::concurrentFuncQueue;
using namespace std::chrono_literals;

TEST(TaskQueue, FuturesReportCompletionAndExceptions) {
    concurrentFuncQueue q;
    q.start();
    std::atomic<int> ran{0};
    auto ok = q.push([&] { ++ran; });
    auto bad = q.push([] { throw std::runtime_error("task failed"); });
    auto after = q.push([&] { ++ran; });
    // The bounded wait makes a stuck queue fail the test here instead of hanging it in get().
    ASSERT_EQ(ok.wait_for(5s), std::future_status::ready);
    ok.get();
    EXPECT_THROW(bad.get(), std::runtime_error);
    after.get();  // the worker went on after the exception
    EXPECT_EQ(ran.load(), 2);
}

TEST(TaskQueue, StopRunsEverythingQueuedBeforeIt) {
    concurrentFuncQueue q;
    q.start();
    // A plain vector without a lock: this relies on tasks running one at a time and on stop()
    // returning only after the last has finished.
    std::vector<int> order;
    for (int i = 0; i < 1000; ++i) q.post([&order, i] { order.push_back(i); });
    q.stop();
    ASSERT_EQ(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(order[i], i);
    q.stop();  // a second stop does nothing
    EXPECT_FALSE(q.running());
}

TEST(TaskQueue, ShutdownDropsWhatHasNotStarted) {
    concurrentFuncQueue q;
    q.start();
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    // Holds the worker so that the 100 tasks posted next stay queued behind this one.
    q.post([&] {
        while (!release) std::this_thread::sleep_for(1ms);
        ++ran;
    });
    for (int i = 0; i < 100; ++i) q.post([&] { ++ran; });
    std::this_thread::sleep_for(20ms);
    // The release comes from another thread because this one may be blocked in shutdown() until
    // the running task ends.
    std::jthread releaser([&] {
        std::this_thread::sleep_for(20ms);
        release = true;
    });
    q.shutdown();
    releaser.join();
    // 1 if the holding task had started before the shutdown, 0 if it was dropped too; one counter
    // task running after it would give 2.
    EXPECT_LE(ran.load(), 1);
}

TEST(TaskQueue, IdleFunctionRunsWhileNothingIsQueued) {
    // Declared outside the block so that it outlives the queue whose idle function increments it.
    std::atomic<int> idle{0};
    {
        concurrentFuncQueue q([&] { ++idle; });
        q.start();
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (idle < 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    }
    EXPECT_GE(idle.load(), 5);
}

TEST(TaskQueue, ManyProducersLoseNothing) {
    concurrentFuncQueue q;
    q.start();
    std::atomic<int> sum{0};
    std::vector<std::jthread> producers;
    for (int t = 0; t < 8; ++t)
        producers.emplace_back([&] {
            for (int i = 0; i < 500; ++i) q.post([&] { sum.fetch_add(1); });
        });
    // Every post must be made before stop(), so that all 8 * 500 = 4000 increments are queued
    // ahead of it.
    for (auto& p : producers) p.join();
    q.stop();
    EXPECT_EQ(sum.load(), 4000);
}

TEST(TaskQueue, LiveQueueCount) {
    // Compared relatively, as other queues may already be alive in the process.
    int before = concurrentFuncQueue::liveQueues();
    {
        concurrentFuncQueue a, b;
        EXPECT_EQ(concurrentFuncQueue::liveQueues(), before + 2);
    }
    EXPECT_EQ(concurrentFuncQueue::liveQueues(), before);
}
