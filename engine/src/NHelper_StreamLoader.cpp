#include "NHelper_StreamLoader.h"

#include <exception>

#include "EngineContext.h"
#include "NHelper.h"

namespace orv::NHelper {

namespace {
const std::wstring PRELOAD_TAG = L"=CONCUR PRELOAD=";

// Opens path from the patch archive, else from its content archive.
std::shared_ptr<NStream> openStream(const std::wstring& path, const std::wstring& tag) {
    auto stream = std::make_shared<NStream>();
    if (stream->open(path, tag, true) || stream->open(path, tag, false)) return stream;
    return {};
}

void logPreloadFailure(const std::wstring& path) {
    OutputDebugStringF(L"\n[NHelper::concurrentStreamLoader] ERROR: open stream FAILED. filepath:%s \n\n", path);
}
}  // namespace

concurrentStreamLoader& concurrentStreamLoader::instance() {
    static concurrentStreamLoader loader;
    return loader;
}

// The worker sleeps until a path is queued (preload wakes it with a task); the idle function is
// only the fallback that drains what is left.
concurrentStreamLoader::concurrentStreamLoader()
    : concurrentFuncQueue([this] { preloadNext(); }, std::chrono::milliseconds(100)) {
    // The worker logs; make sure the logger exists before this object, so that it is
    // destroyed after it when the process ends.
    OutputDebugStringN(std::wstring());
    start();
}

concurrentStreamLoader::~concurrentStreamLoader() {
    // The worker uses the members below: end it before they go.
    shutdown();
}

std::wstring concurrentStreamLoader::keyOf(const std::wstring& path) { return NStream::relativePath(path); }

void concurrentStreamLoader::preload(const std::wstring& path) {
    // Only a hint: the load that follows reports a name that leaves its folder.
    if (!m_enabled || !NStream::staysInContentFolder(path) || !NStream::dataArchivesExist()) return;
    // After shutdown no thread serves the queue: a path queued now would only be kept for ever.
    if (!running()) return;
    std::wstring key = keyOf(path);
    const EngineContext& ctx = EngineContext::get();
    // While editing, a path is opened again (the editor may have changed the archive); in
    // play the first stream serves.
    if (!ctx.hasNovelState() || ctx.gameMode()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_streams.count(key)) return;
    }
    m_paths.enqueue(std::move(key));
    post([this] { preloadNext(); });
}

void concurrentStreamLoader::preloadNext() {
    std::wstring path;
    if (!m_paths.try_dequeue(path)) return;
    try {
        std::shared_ptr<NStream> stream = openStream(path, PRELOAD_TAG);
        if (!stream) {
            logPreloadFailure(path);
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // A stream already there stays (its users may hold it); the new one is dropped.
        m_streams.emplace(std::move(path), std::move(stream));
    } catch (const std::exception&) {
        logPreloadFailure(path);
    }
}

void concurrentStreamLoader::close() {
    shutdown();
    std::wstring path;
    while (m_paths.try_dequeue(path)) {
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streams.clear();
}

void concurrentStreamLoader::reopen() { restart(); }

std::shared_ptr<NStream> concurrentStreamLoader::find(const std::wstring& path) {
    const std::wstring key = keyOf(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_streams.find(key);
    return it == m_streams.end() ? nullptr : it->second;
}

std::shared_ptr<NStream> concurrentStreamLoader::takeUnused(const std::wstring& path) {
    const std::wstring key = keyOf(path);
    std::shared_ptr<NStream> stream;
    {
        // Test and hand-out under one lock, so that two callers never both get it.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_streams.find(key);
        if (it == m_streams.end() || it->second.use_count() != 1) return nullptr;
        stream = it->second;
    }
    // Nobody else holds it now, so nobody reads it while it is rewound.
    stream->seek(0);
    return stream;
}

std::shared_ptr<NStream> getPreloadedStream(const std::wstring& path) {
    return concurrentStreamLoader::instance().takeUnused(path);
}

std::shared_ptr<NStream> getStream(const std::wstring& path) {
    if (!NStream::acceptGamePath(path)) return nullptr;
    if (auto preloaded = getPreloadedStream(path)) return preloaded;
    return openStream(path, L"");
}

}  // namespace orv::NHelper
