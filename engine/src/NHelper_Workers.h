// Background workers: a task queue served by one thread, with an optional idle function.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include <blockingconcurrentqueue.h>

namespace orv::NHelper {

class concurrentFuncQueue {
public:
    using Task = std::function<void()>;

    // The worker thread is not started here: the owner calls start() once every member the
    // worker may touch exists (a derived class at the end of its own constructor). A derived
    // class whose tasks use its own members stops the worker first thing in its destructor.
    explicit concurrentFuncQueue(Task idle = {});
    virtual ~concurrentFuncQueue();

    void start();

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

    moodycamel::BlockingConcurrentQueue<Task> m_queue;
    std::atomic<bool> m_stopFlag{false};
    std::atomic<bool> m_stopped{false};
    Task m_idle;
    std::thread m_thread;
};

}  // namespace orv::NHelper
