// The stream preloader: a background worker that opens archive entries ahead of use, and the
// entry points through which loaders take streams (preloaded ones first).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <concurrentqueue.h>

#include "NHelper_Workers.h"
#include "NStream.h"

namespace orv::NHelper {

class concurrentStreamLoader : public concurrentFuncQueue {
public:
    // The one preloader, created (and its thread started) on first use.
    static concurrentStreamLoader& instance();

    // Asks for path (a game path, gameFolder in front or not) to be opened on the preloader's
    // thread. Nothing without data archives. In play (or without a novel state) a path
    // already opened is not queued again. Host thread.
    void preload(const std::wstring& path);
    // The preloaded stream of path, or empty (whoever else may be holding it).
    std::shared_ptr<NStream> find(const std::wstring& path);
    // The preloaded stream of path when nobody else holds it (rewound to its start), else
    // empty: one stream is never read by two users at once.
    std::shared_ptr<NStream> takeUnused(const std::wstring& path);
    // Opens the next queued path (the worker's idle function).
    void preloadNext();
    // The engine's shutdown: ends the worker and forgets every stream and queued path (the next
    // start may be another game, whose files have the same names).
    void close();
    // A later start in the same process: the worker runs again (it is started on first use).
    void reopen();

    ~concurrentStreamLoader() override;

private:
    concurrentStreamLoader();
    static std::wstring keyOf(const std::wstring& path);

    moodycamel::ConcurrentQueue<std::wstring> m_paths;
    std::mutex m_mutex;
    std::unordered_map<std::wstring, std::shared_ptr<NStream>> m_streams;  // guarded by m_mutex
    bool m_enabled = true;
};

// The preloaded stream of path when nobody else holds it, else empty (the movie loader).
std::shared_ptr<NStream> getPreloadedStream(const std::wstring& path);
// A stream of path for the loaders of fonts, textures, sounds, music and shaders: the
// preloaded stream when nobody else holds it, else a new stream from the patch archive, then
// the content archive; empty when neither has the file (the caller logs). A path that leaves its
// content folder is refused with one line (NStream::acceptGamePath) and gives empty too.
std::shared_ptr<NStream> getStream(const std::wstring& path);

}  // namespace orv::NHelper
