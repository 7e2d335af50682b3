// Background workers: a task queue served by one thread, with an optional idle function.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include <chrono>

#include <blockingconcurrentqueue.h>

namespace orv::NHelper {

// The task queue's semaphore spins only briefly before it sleeps: an idle worker must cost
// nothing, and a task that arrives wakes it at once anyway.
struct WorkerQueueTraits : moodycamel::ConcurrentQueueDefaultTraits {
    static const int MAX_SEMA_SPINS = 64;
};

class concurrentFuncQueue {
public:
    using Task = std::function<void()>;

    // The worker thread is not started here: the owner calls start() once every member the
    // worker may touch exists (a derived class at the end of its own constructor). A derived
    // class whose tasks use its own members stops the worker first thing in its destructor.
    // idleWait: how long the worker waits for a task before it runs the idle function again.
    explicit concurrentFuncQueue(Task idle = {}, std::chrono::milliseconds idleWait = std::chrono::milliseconds(1));
    virtual ~concurrentFuncQueue();

    void start();
    // Starts the worker again after stop() or shutdown() (the engine started again in the same
    // process). Nothing while it runs. Not for a worker that stopped itself from inside a task.
    void restart();

    concurrentFuncQueue(const concurrentFuncQueue&) = delete;
    concurrentFuncQueue& operator=(const concurrentFuncQueue&) = delete;

    // Queues fn; the future reports its completion or the exception it threw.
    std::future<void> push(Task fn);
    // Queues fn without a future (the logger's path: one allocation less per message).
    void post(Task fn);
    bool isEmpty() const;
    // Drops every queued task that has not started.
    void clear();
    // Runs every task queued before this call, then ends the worker and waits for it.
    void stop();
    // clear(), then stop().
    void shutdown();
    bool running() const { return m_thread.joinable() && !m_stopped.load(); }

    static int liveQueues();

protected:
    // Runs the tasks still queued on the calling thread (after the worker has ended).
    void drainOnCaller();

private:
    void workerLoop();

    moodycamel::BlockingConcurrentQueue<Task, WorkerQueueTraits> m_queue;
    std::atomic<bool> m_stopFlag{false};
    std::atomic<bool> m_stopped{false};
    Task m_idle;
    std::chrono::milliseconds m_idleWait;
    std::thread m_thread;
};

}  // namespace orv::NHelper
