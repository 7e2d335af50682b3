#include "NHelper_Workers.h"

#include <chrono>
#include <string>

#include "NHelper.h"

namespace orv::NHelper {

namespace {
std::atomic<int> g_liveQueues{0};
}

concurrentFuncQueue::concurrentFuncQueue(Task idle, std::chrono::milliseconds idleWait)
    : m_idle(std::move(idle)), m_idleWait(idleWait) {
    ++g_liveQueues;
}

concurrentFuncQueue::~concurrentFuncQueue() {
    shutdown();
    int remaining = --g_liveQueues;
    echoToDebugger("\n~concurrentFuncQueue) rem threads:" + std::to_string(remaining) + "\n");
}

int concurrentFuncQueue::liveQueues() { return g_liveQueues.load(); }

void concurrentFuncQueue::start() {
    if (m_thread.joinable()) return;
    m_thread = std::thread([this] { workerLoop(); });
}

void concurrentFuncQueue::restart() {
    if (running()) return;
    if (m_thread.joinable()) m_thread.join();
    m_stopFlag.store(false, std::memory_order_release);
    m_stopped.store(false);
    m_thread = std::thread([this] { workerLoop(); });
}

void concurrentFuncQueue::workerLoop() {
    using namespace std::chrono_literals;
    Task task;
    // A worker with an idle function looks for idle work about once per millisecond; one
    // without simply sleeps until a task arrives. Tasks are taken as soon as they are queued.
    const auto wait = m_idle ? std::chrono::microseconds(m_idleWait) : std::chrono::microseconds(200ms);
    while (!m_stopFlag.load(std::memory_order_acquire)) {
        if (m_queue.wait_dequeue_timed(task, wait)) {
            task();
            task = nullptr;
        } else if (m_idle) {
            m_idle();
        }
    }
    // The queue keeps each producer's order but not one order across producers, so tasks that
    // other threads queued before the stop may still wait behind it: run them too.
    while (m_queue.try_dequeue(task)) {
        task();
        task = nullptr;
    }
}

std::future<void> concurrentFuncQueue::push(Task fn) {
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> future = promise->get_future();
    m_queue.enqueue([fn = std::move(fn), promise]() mutable {
        try {
            fn();
            promise->set_value();
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return future;
}

void concurrentFuncQueue::post(Task fn) {
    m_queue.enqueue([fn = std::move(fn)] {
        try {
            fn();
        } catch (...) {
            // A failing task never ends the worker.
        }
    });
}

bool concurrentFuncQueue::isEmpty() const { return m_queue.size_approx() == 0; }

void concurrentFuncQueue::clear() {
    Task t;
    while (m_queue.try_dequeue(t)) {
    }
}

void concurrentFuncQueue::stop() {
    if (m_stopped.exchange(true)) return;
    if (!m_thread.joinable()) return;
    if (std::this_thread::get_id() == m_thread.get_id()) {
        // Stopping from inside a task: let the loop end after this task; nobody can join here.
        m_stopFlag.store(true, std::memory_order_release);
        m_thread.detach();
        return;
    }
    m_queue.enqueue([this] { m_stopFlag.store(true, std::memory_order_release); });
    m_thread.join();
}

void concurrentFuncQueue::shutdown() {
    clear();
    stop();
}

void concurrentFuncQueue::drainOnCaller() {
    Task t;
    while (m_queue.try_dequeue(t)) {
        try {
            t();
        } catch (...) {
        }
    }
}

}  // namespace orv::NHelper
