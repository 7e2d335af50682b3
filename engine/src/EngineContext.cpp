/*
 * Holds the installed context in an atomic pointer that is never null, so get() can hand out a
 * reference without a check.
 */
#include "EngineContext.h"

#include <atomic>
#include <thread>

namespace orv {

namespace {
EngineContext g_noEngine;
std::atomic<EngineContext*> g_context{&g_noEngine};
std::atomic<std::thread::id> g_hostThread{};
}  // namespace

EngineContext& EngineContext::get() { return *g_context.load(std::memory_order_acquire); }

void EngineContext::install(EngineContext* ctx) {
    g_hostThread.store(std::this_thread::get_id());
    g_context.store(ctx ? ctx : &g_noEngine, std::memory_order_release);
}

// Before the first install the stored id matches no running thread, so any caller counts as the
// host.
bool EngineContext::onHostThread() {
    auto host = g_hostThread.load();
    return host == std::thread::id{} || host == std::this_thread::get_id();
}

}  // namespace orv
