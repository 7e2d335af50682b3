// Loading fragment shaders by name into the engine's shader table.
#include "NShader.h"

#include "NHelper.h"
#include "NHelper_StreamLoader.h"
#include "NStream.h"
#include "ResourcePool.h"
#include "Services.h"

namespace orv {

namespace {
// Settled by the first load that counts. LOAD_FROM_STREAM makes later loads skip the loose files,
// while LOAD_FROM_FILE still lets them fall back to the stream.
LoadMethod g_shaderLoadMethod = LOAD_METHOD_UNSET;
// Grows with each stored shader and each release, so code that kept a pointer from getShader can
// compare numbers to learn that it may be stale.
unsigned g_generation = 1;
const std::wstring* const kBuiltIn[] = {&kFadeInShader, &kFadeOutShader, &kImageTransitionShader,
                                        &kImageTransitionMaskShader};
}  // namespace

bool NShader::isBuiltInShader(const std::wstring& name) {
    for (const std::wstring* b : kBuiltIn)
        if (name == *b) return true;
    return false;
}

// Compiles into a local object and stores it only on success, so a failed reload leaves an earlier
// shader of that name in place.
bool NShader::loadShader(const std::wstring& name) {
    if (!sf::Shader::isAvailable()) {
        NHelper::OutputDebugStringF(L"\n[NShader::loadShader] WARNING. shaders are not supported here (%s) \n", name);
        return false;
    }
    auto shader = std::make_shared<sf::Shader>();
    const std::wstring rel = NStream::normalisePath(L"Shaders/" + name);
    const std::wstring file = NStream::normalisePath(gameFolder + rel);
    const std::wstring patch = NStream::normalisePath(gameFolder + L"Patch/" + rel);
    bool fromFile = false;
    bool looseFailed = false;  // a loose file is there but did not compile
    if (g_shaderLoadMethod != LOAD_FROM_STREAM) {
        // The patch copy comes first and wins. For "a.frag" the order is Patch/Shaders/a.frag,
        // then Shaders/a.frag, then the stream; a copy that does not compile is logged and the
        // next one is tried.
        const std::pair<const std::wstring*, std::wstring> loose[] = {{&patch, L"Patch/" + rel}, {&file, rel}};
        for (const auto& [path, shown] : loose) {
            if (!NStream::looseFileExists(*path)) continue;
            if (shader->loadFromFile(NHelper::ws2s(*path), sf::Shader::Fragment)) {
                fromFile = true;
                break;
            }
            looseFailed = true;
            NHelper::OutputDebugStringF(L"\n[NShader::loadShader] ERROR. loadFromFile FAILED. filepath:%s \n", shown);
        }
    }
    if (!fromFile) {
        std::shared_ptr<NStream> stream = NHelper::getStream(file);
        if (!stream) {
            // A loose file that did not compile has been reported: it is not missing.
            if (!looseFailed)
                NHelper::OutputDebugStringF(L"\n[NShader::loadShader] ERROR. NStream::open FAILED. filepath:%s \n", rel);
            return false;
        }
        if (!shader->loadFromStream(*stream, sf::Shader::Fragment)) {
            NHelper::OutputDebugStringF(L"\n[NShader::loadShader] ERROR. loadFromStream FAILED. filepath:%s \n", rel);
            return false;
        }
        // rfind with position 0 tests for a prefix. A name starting with "ov_" that comes from the
        // stream leaves the method unset, so the next shader still looks for loose files first.
        if (g_shaderLoadMethod == LOAD_METHOD_UNSET && name.rfind(L"ov_", 0) != 0) {
            NHelper::OutputDebugStringF(L"\n[NShader::loadShader] LOAD METHOD SET: LOAD_FROM_STREAM (%s) \n\n", name);
            g_shaderLoadMethod = LOAD_FROM_STREAM;
        }
        Services::m_shaderStreams[name] = stream;
    } else if (g_shaderLoadMethod == LOAD_METHOD_UNSET) {
        NHelper::OutputDebugStringF(L"\n[NShader::loadShader] LOAD METHOD SET: LOAD_FROM_FILE \n\n");
        g_shaderLoadMethod = LOAD_FROM_FILE;
    }
    Services::m_shaders[name] = std::move(shader);
    ++g_generation;
    return true;
}

unsigned NShader::generation() { return g_generation; }

// Pointers handed out by getShader must not be used after this. The load method is forgotten too,
// so the next load chooses between file and stream afresh.
void NShader::releaseAll() {
    Services::m_shaders.clear();
    Services::m_shaderStreams.clear();
    g_shaderLoadMethod = LOAD_METHOD_UNSET;
    ++g_generation;
}

// Loads on first use; the table keeps ownership of the returned shader. A failure is not
// remembered, so each further request for that name tries, and logs, again.
sf::Shader* NShader::getShader(const std::wstring& name) {
    auto it = Services::m_shaders.find(name);
    if (it == Services::m_shaders.end()) {
        if (!loadShader(name)) return nullptr;
        it = Services::m_shaders.find(name);
    }
    return it == Services::m_shaders.end() ? nullptr : it->second.get();
}

}  // namespace orv
