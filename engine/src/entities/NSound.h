// Sound entities: sound effects (NSound, kind 6), voices (NVoice, 7) and background voices
// (NBGVoice, 8). Each plays one file from a memory buffer, and every frame sets its volume from
// the player's volume settings and its own volume (which the alpha channel of its colour also
// sets, so fades are colour tweens).
#pragma once

#include <memory>
#include <string>

#include <SFML/Audio/Sound.hpp>
#include <SFML/Audio/SoundBuffer.hpp>

#include "Entity.h"

namespace orv {

class NStream;

// The playing sound of a sound entity, with the entity's own volume.
class sSound : public sf::Sound {
public:
    int ownVolume = 100;

    // Sets the volume OpenAL plays at. A sound's update sets the same volume frame after frame:
    // only a change reaches OpenAL.
    void applyVolume(float volume) {
        if (volume == m_applied) return;
        setVolume(volume);
        m_applied = volume;
    }

private:
    float m_applied = 100.0f;  // what a new sf::Sound plays at
};

class NSound : public NEntity {
public:
    NSound(std::wstring name, NType type);
    // Sounds latch to archives or loose files at the first that loads; a shutdown forgets it,
    // and the next start's game decides anew.
    static void forgetLoadMethod();

    void Update() override;
    void Draw(int) override {}
    bool addFrameSignature(FrameSignature&) override { return true; }  // nothing to show
    bool isPlaying() override;
    void stopPlayback() override;
    // A playing sound changes by itself only when it ends (a looping one never); a finished
    // sound effect is due to go.
    EngineTime nextDueTime() override;
    // Colour as volume: alpha is the own volume; alpha 0 stops the sound.
    sf::Color getColor() override;
    void setColor(const sf::Color& c) override;

    // Loads path (below the game folder, beginning with SFX/ or Voices/) and starts it at
    // volume 0 (the next update gives it its volume); "none" as the file loads and plays
    // nothing. False after the loader's log line: nothing plays.
    bool loadSoundFromFile(const std::wstring& path, bool loop);
    // apply: the volume OpenAL plays at, held to 0..100; otherwise the own volume (unclamped).
    void setVolume(int volume, bool apply);
    // fromSource: the volume OpenAL plays at; otherwise the own volume. -1 without a sound.
    int getVolume(bool fromSource);
    // Null when no sound could be made (no sound device, or every OpenAL source in use).
    const std::shared_ptr<sSound>& getSound() const { return m_sound; }
    // The file below Voices/ or SFX/ that was loaded last.
    const std::wstring& getPlayFileName() const { return playFilename; }
    bool isLooping() const { return m_sound && m_sound->getLoop(); }

protected:
    // master x kindVolume / 100 x own volume / 100, in single precision.
    float settingsVolume(int kindVolume) const;
    // Skip mode while the current parser reads on: sounds are silent (and voices stop).
    static bool skipSilences();
    // The update of voices and background voices: silent while skip mode reads on (and stopped
    // with stopWhenSkipping); while playing, the volume the variable gives, else the voice
    // setting's, unless silencedNow.
    void updateVoiceKind(const std::wstring& volumeVariable, bool stopWhenSkipping);
    // Something silences the sound now (background voices: a voice plays).
    virtual bool silencedNow() { return false; }

    std::shared_ptr<NStream> m_stream;
    std::shared_ptr<sf::SoundBuffer> m_buffer;
    std::shared_ptr<sSound> m_sound;  // after the buffer: it goes first
    std::wstring playFilename;
};

class NVoice : public NSound {
public:
    explicit NVoice(std::wstring name);
    void Update() override;
    // A script variable whose value, while it is a number, is the voice's volume.
    void setVolumeVar(const std::wstring& name) { volumeVar = name; }
    const std::wstring& getVolumeVar() const { return volumeVar; }

private:
    std::wstring volumeVar;
};

class NBGVoice : public NSound {
public:
    explicit NBGVoice(std::wstring name);
    void Update() override;
    void setVolumeVar(const std::wstring& name) { volumeVar = name; }
    const std::wstring& getVolumeVar() const { return volumeVar; }
    // Voices whose name begins with prefix silence this one while they play; with an empty
    // prefix every playing voice does.
    void setTabooVoicePrefix(const std::wstring& prefix) { tabooVoicePrefix = prefix; }
    const std::wstring& getTabooVoicePrefix() const { return tabooVoicePrefix; }

protected:
    bool silencedNow() override;

private:
    std::wstring volumeVar;
    std::wstring tabooVoicePrefix;
};

}  // namespace orv
