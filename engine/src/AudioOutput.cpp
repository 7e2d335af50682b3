#include "AudioOutput.h"

#include <memory>

#include <AL/al.h>
#include <AL/alc.h>
#include <SFML/Audio/SoundBuffer.hpp>

#include "NHelper.h"

namespace orv::audio {

namespace {

struct Device {
    // An SFML audio object alive for the process: SFML keeps its device open while one exists.
    // Destroyed at exit before SFML's own state (the engine's objects go before the libraries
    // it was linked against).
    std::unique_ptr<sf::SoundBuffer> keeper;
    bool tried = false;
    bool open = false;
};

Device& device() {
    static Device d;
    return d;
}

}  // namespace

bool deviceOpen() {
    Device& d = device();
    if (d.tried) return d.open;
    d.tried = true;
    d.keeper = std::make_unique<sf::SoundBuffer>();
    ALCcontext* context = alcGetCurrentContext();
    ALCdevice* dev = context ? alcGetContextsDevice(context) : nullptr;
    d.open = dev != nullptr;
    if (!d.open) {
        d.keeper.reset();
        NHelper::OutputDebugStringF(
            L"WARNING. [audio] no sound device: sound effects, voices and music stay silent \n");
        return false;
    }
    const ALCchar* name = alcGetString(dev, ALC_DEVICE_SPECIFIER);
    NHelper::OutputDebugStringF(L"[audio] sound device:'%s' \n", NHelper::s2ws(name ? name : ""));
    return true;
}

bool sourceAvailable() {
    if (!deviceOpen()) return false;
    // SFML logs nothing for these: they are ours.
    alGetError();
    ALuint id = 0;
    alGenSources(1, &id);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR || id == 0 || !alIsSource(id)) return false;
    alDeleteSources(1, &id);
    alGetError();
    return true;
}

}  // namespace orv::audio
