// Reference-counted pools of textures and fonts: each file is decoded once and shared by
// every user. A pool loads loose files (the patch folder first) or archive content through
// NStream, and latches which of the two served its first load.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>
#include <unordered_map>

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Texture.hpp>

#include "EngineContext.h"
#include "NHelper.h"
#include "NHelper_StreamLoader.h"
#include "NStream.h"

namespace orv {

enum LoadMethod : unsigned char {
    LOAD_METHOD_UNSET = 0,
    LOAD_FROM_STREAM = 1,  // the resource came through an NStream (archives)
    LOAD_FROM_FILE = 2,    // the resource came from a loose file
};

// Latches a loader's load method at its first successful load, saying so under the loader's
// label ("[loadSoundFromFile]" ...); later loads leave it as it is.
inline void latchLoadMethod(LoadMethod& latch, LoadMethod method, const wchar_t* label) {
    if (latch != LOAD_METHOD_UNSET) return;
    latch = method;
    NHelper::OutputDebugStringF(L"\n%s LOAD METHOD SET: %s \n\n", label,
                                method == LOAD_FROM_STREAM ? L"LOAD_FROM_STREAM" : L"LOAD_FROM_FILE");
}

// A pooled texture with the stream it was loaded from (empty for a loose file) and its name,
// the path below its content folder (bg/room.png for Images/bg/room.png).
struct Texture {
    sf::Texture m_texture;
    std::shared_ptr<NStream> m_stream;
    std::wstring m_name;

    void setName(const std::wstring& name) { m_name = name; }
    const std::wstring& getName() const { return m_name; }
    // An image whose header declares a size beyond the largest texture is refused before it is
    // decoded (its pixels alone could take gigabytes).
    bool loadFromFile(const std::string& utf8Path);
    bool loadFromStream(NStream& stream);
    void finishLoad() { m_texture.setSmooth(true); }
    // Whether the pixel (x, y) of the image is not fully transparent; false outside it. The
    // image's alpha is read back once, at the first question, and kept with the texture.
    bool opaqueAt(long x, long y) const;

private:
    mutable std::vector<bool> m_opaque;
    mutable sf::Vector2u m_maskSize{0, 0};
    mutable bool m_maskRead = false;
};

// A pooled font. SFML reads glyphs from the stream for as long as the font lives, so the
// stream stays with it.
struct Font {
    sf::Font m_font;
    std::shared_ptr<NStream> m_stream;
    std::wstring m_name;

    void setName(const std::wstring& name) { m_name = name; }
    const std::wstring& getName() const { return m_name; }
    bool loadFromFile(const std::string& utf8Path) { return m_font.loadFromFile(utf8Path); }
    bool loadFromStream(NStream& stream) { return m_font.loadFromStream(stream); }
    void finishLoad() {}
};

namespace poolDetail {
// glFlush, so that a texture made here is usable at once by the drawing code.
void flushGraphics();
}  // namespace poolDetail

// Entries are keyed by the normalised full path (gameFolder + name), so that files with the
// same path below different content folders (Images/x/a.png, Particles/x/a.png) stay apart;
// each resource is named by its path below the content folder (x/a.png), as the log, saved
// games and the editor know it. Host thread only.
template <class T>
class ResourcePool {
public:
    ResourcePool() = default;
    ~ResourcePool() {
        NHelper::OutputDebugStringF(L"[~ResourcePool] DESTRUCTION COMPLETE\n");
    }
    ResourcePool(const ResourcePool&) = delete;
    ResourcePool& operator=(const ResourcePool&) = delete;

    // The pooled resource of name (a path below the game folder, e.g. Images/bg/room.png), or
    // a newly loaded and pooled one. forceFile tries loose files even after the pool latched
    // LOAD_FROM_STREAM (save-slot thumbnails exist only as files).
    bool getNewResource(std::shared_ptr<T>& out, const std::wstring& name, bool forceFile = false);
    // The pooled resource of the full path (key is its name for the log).
    bool getExistingResource(std::shared_ptr<T>& out, const std::wstring& key, const std::wstring& full);
    // Gives a resource back: empties the caller's pointer and drops its pool entry (with
    // eraseFromPool false the entry's pointer is emptied first). Other holders keep it alive.
    void rel(std::shared_ptr<T>& resource, bool eraseFromPool);
    void releaseAllResources();
    void printPool() const;
    size_t size() const { return m_pool.size(); }
    // Latches the load method once.
    void setLoadMethod(LoadMethod method);
    LoadMethod loadMethod() const { return m_loadMethod; }
    // The failure path of a load: empties out, flushes the graphics pipeline, returns false.
    bool discard(std::shared_ptr<T>& out);

    // Normalised gameFolder + name: the pool's map key.
    static std::wstring fullPath(const std::wstring& name) { return NStream::normalisePath(gameFolder + name); }
    // The resource name of a full path: the part below its content folder.
    static std::wstring keyOf(const std::wstring& full);

private:
    static int mainLine() {
        const EngineContext& ctx = EngineContext::get();
        return ctx.hasMainParser() ? ctx.mainParserLine() : -1;
    }
    static int currentLine() {
        const EngineContext& ctx = EngineContext::get();
        return ctx.hasMainParser() ? ctx.currentParserLine() : -1;
    }
    static bool tryLooseFile(T& resource, const std::wstring& path) {
        return NStream::looseFileExists(path) && resource.loadFromFile(NHelper::ws2s(path));
    }

    std::unordered_map<std::wstring, std::shared_ptr<T>> m_pool;
    LoadMethod m_loadMethod = LOAD_METHOD_UNSET;
};

template <class T>
std::wstring ResourcePool<T>::keyOf(const std::wstring& full) {
    // Skip a leading "../" of the game folder before looking for the content folder's "/".
    const size_t from = NStream::normalisePath(gameFolder) == L"../" ? 3 : 0;
    const size_t slash = full.find(L'/', from);
    if (slash == std::wstring::npos) return full;
    return full.substr(slash + 1);
}

template <class T>
bool ResourcePool<T>::getNewResource(std::shared_ptr<T>& out, const std::wstring& name, bool forceFile) {
    const auto start = std::chrono::steady_clock::now();
    // A name that climbs out of its content folder is never looked up, on disk or in archives.
    if (!NStream::acceptGamePath(name)) {
        out.reset();
        return false;
    }
    EngineContext::get().activateRenderWindow();
    const std::wstring full = fullPath(name);
    const std::wstring key = keyOf(full);
    if (getExistingResource(out, key, full)) return true;

    out = std::make_shared<T>();
    bool fromFile = false;
    if (m_loadMethod != LOAD_FROM_STREAM || forceFile) {
        fromFile = tryLooseFile(*out, NStream::normalisePath(gameFolder + PATCH_FOLDER + name)) ||
                   tryLooseFile(*out, full);
    }
    if (!fromFile) {
        std::shared_ptr<NStream> stream = NHelper::getStream(full);
        if (!stream) {
            NHelper::OutputDebugStringF(L"\n[ResourcePool::getNewResource] ERROR: open stream FAILED. filepath:%s%s \n\n",
                                        full, NHelper::scriptPlace());
            return discard(out);
        }
        out->m_stream = stream;
        if (!out->loadFromStream(*stream)) {
            NHelper::OutputDebugStringF(
                L"\n[ResourcePool::getNewResource] ERROR: loadFromStream FAILED. filepath:%s%s \n\n", full,
                NHelper::scriptPlace());
            return discard(out);
        }
        setLoadMethod(LOAD_FROM_STREAM);
    } else {
        setLoadMethod(LOAD_FROM_FILE);
    }

    out->setName(key);
    out->finishLoad();
    poolDetail::flushGraphics();
    m_pool.emplace(full, out);
    NHelper::OutputDebugStringF(
        L"[ResourcePool::getNewResource] filename:%s, filepath:%s refs:%i, pool_size:%i, line(m:%i,c:%i) \n", key,
        full, static_cast<long>(out.use_count()), m_pool.size(), mainLine(), currentLine());
    NHelper::CalcTimePassed(start, L"");
    return true;
}

template <class T>
bool ResourcePool<T>::getExistingResource(std::shared_ptr<T>& out, const std::wstring& key,
                                          const std::wstring& full) {
    const auto start = std::chrono::steady_clock::now();
    auto it = m_pool.find(full);
    if (it == m_pool.end()) return false;
    EngineContext::get().activateRenderWindow();
    out = it->second;
    const long refs = out.use_count();
    const EngineContext& ctx = EngineContext::get();
    if (ctx.hasNovelState() && ctx.gameMode()) {
        NHelper::OutputDebugStringF(L"[ResourcePool::getExistingResource] filename:%s, refs:%i, pool_size:%i \n", key,
                                    refs, m_pool.size());
        NHelper::CalcTimePassed(start, L"");
        return true;
    }
    if (refs >= 2) return true;
    // An entry without a resource: drop it so that the caller loads anew.
    NHelper::OutputDebugStringF(
        L"WARNING. (ResourcePool::getExistingResource) filename:%s, refs:0. RELEASING. WILL RELOAD. \n", key);
    out.reset();
    m_pool.erase(it);
    return false;
}

template <class T>
void ResourcePool<T>::rel(std::shared_ptr<T>& resource, bool eraseFromPool) {
    EngineContext::get().activateRenderWindow();
    if (!resource) {
        NHelper::OutputDebugStringF(L"[ResourcePool::rel] image is nullptr \n");
        return;
    }
    const std::wstring key = resource->getName();
    // The entry that holds this very resource (two content folders may share a name).
    auto it = m_pool.begin();
    while (it != m_pool.end() && it->second != resource) ++it;
    resource.reset();
    if (it == m_pool.end()) {
        NHelper::OutputDebugStringF(L"[ResourcePool::rel] search texture not found. filename:%s \n", key);
        return;
    }
    NHelper::OutputDebugStringF(L"[ResourcePool::rel] filename:%s refs:%i, pool_size:%i, eraseFromPool:%s \n", key,
                                static_cast<long>(it->second.use_count()), m_pool.size(),
                                eraseFromPool ? L"true" : L"false");
    if (!eraseFromPool) it->second.reset();
    m_pool.erase(it);
}

template <class T>
void ResourcePool<T>::releaseAllResources() {
    EngineContext::get().activateRenderWindow();
    for (const auto& [full, resource] : m_pool) {
        if (resource.use_count() > 1)
            NHelper::OutputDebugStringF(L"[releaseAllResources] WARNING. name:%s use_count:%i \n",
                                        resource->getName(), static_cast<long>(resource.use_count()));
    }
    m_pool.clear();
    printPool();
    NHelper::OutputDebugStringF(L"[releaseAllResources] COMPLETE \n\n");
}

template <class T>
void ResourcePool<T>::printPool() const {
    if (m_pool.empty()) {
        NHelper::OutputDebugStringF(L"[ResourcePool::printPool] pool empty \n");
        return;
    }
    for (const auto& [full, resource] : m_pool)
        NHelper::OutputDebugStringF(L"[ResourcePool::printPool] pool contents. name:\"%s\" use_count:%i \n",
                                    resource->getName(), static_cast<long>(resource.use_count()));
}

template <class T>
void ResourcePool<T>::setLoadMethod(LoadMethod method) {
    if (m_loadMethod != LOAD_METHOD_UNSET) return;
    NHelper::OutputDebugStringF(method == LOAD_FROM_FILE
                                    ? L"\n[ResourcePool::getNewResource] LOAD METHOD SET: LOAD_FROM_FILE \n\n"
                                    : L"\n[ResourcePool::getNewResource] LOAD METHOD SET: LOAD_FROM_STREAM \n\n");
    m_loadMethod = method;
}

template <class T>
bool ResourcePool<T>::discard(std::shared_ptr<T>& out) {
    out.reset();
    poolDetail::flushGraphics();
    return false;
}

extern template class ResourcePool<Texture>;
extern template class ResourcePool<Font>;
using TexturePool = ResourcePool<Texture>;
using FontPool = ResourcePool<Font>;

}  // namespace orv
