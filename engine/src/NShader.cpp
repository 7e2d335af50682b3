// Loading fragment shaders by name into the engine's shader table.
#include "NShader.h"

#include "NHelper.h"
#include "NHelper_StreamLoader.h"
#include "NStream.h"
#include "ResourcePool.h"
#include "Services.h"

namespace orv {

namespace {
LoadMethod g_shaderLoadMethod = LOAD_METHOD_UNSET;
const wchar_t* const kBuiltIn[] = {L"ov_fadein_alpha", L"ov_fadeout_alpha", L"ov_imageTransition",
                                   L"ov_imageTransition_alpha"};
}  // namespace

bool NShader::isBuiltInShader(const std::wstring& name) {
    for (const wchar_t* b : kBuiltIn)
        if (name == b) return true;
    return false;
}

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
    if (g_shaderLoadMethod != LOAD_FROM_STREAM) {
        if (NStream::looseFileExists(patch) && shader->loadFromFile(NHelper::ws2s(patch), sf::Shader::Fragment))
            fromFile = true;
        else if (NStream::looseFileExists(file) && shader->loadFromFile(NHelper::ws2s(file), sf::Shader::Fragment))
            fromFile = true;
    }
    if (!fromFile) {
        std::shared_ptr<NStream> stream = NHelper::getStream(file);
        if (!stream) {
            NHelper::OutputDebugStringF(L"\n[NShader::loadShader] ERROR. NStream::open FAILED. filepath:%s \n", rel);
            return false;
        }
        if (!shader->loadFromStream(*stream, sf::Shader::Fragment)) {
            NHelper::OutputDebugStringF(L"\n[NShader::loadShader] ERROR. loadFromStream FAILED. filepath:%s \n", rel);
            return false;
        }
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
    return true;
}

sf::Shader* NShader::getShader(const std::wstring& name) {
    auto it = Services::m_shaders.find(name);
    if (it == Services::m_shaders.end()) {
        if (!loadShader(name)) return nullptr;
        it = Services::m_shaders.find(name);
    }
    return it == Services::m_shaders.end() ? nullptr : it->second.get();
}

}  // namespace orv
