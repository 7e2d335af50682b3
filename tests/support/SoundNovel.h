// A novel for the sound tests: the sound type words and the repeat word in its alias document,
// every volume setting at 100, tones written by SFML, and the volumes OpenAL plays at read back.
// Header-only.
#pragma once

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <SFML/Audio/SoundBuffer.hpp>
#include <gtest/gtest.h>

#include "PictureNovel.h"
#include "entities/NMusic.h"
#include "entities/NSound.h"

namespace orv::test {

inline const std::string kSoundAliases =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ScriptStrings><Keywords><Types>"
    "<t name=\"all\" custom=\"all\"/><t name=\"cg\" custom=\"cg\"/><t name=\"bgm\" custom=\"bgm\"/>"
    "<t name=\"sfx\" custom=\"sfx\"/><t name=\"voice\" custom=\"voice\"/></Types>"
    "<CmdOptions><o name=\"repeat\" custom=\"repeat\"/></CmdOptions></Keywords></ScriptStrings>\n";
inline const std::string kFullVolumes =
    "sysMasterVolume=\"100\" sysBgmVolume=\"100\" sysSfxVolume=\"100\" sysVoiceVolume=\"100\"";

// A sine tone of the given length (mono, 22050 Hz).
inline sf::SoundBuffer tone(double seconds, double amplitude = 0.5, double hz = 440) {
    const unsigned rate = 22050;
    std::vector<sf::Int16> samples(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<sf::Int16>(amplitude * 32767 *
                                            std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    sf::SoundBuffer b;
    b.loadFromSamples(samples.data(), samples.size(), 1, rate);
    return b;
}

// A tone file below the game folder (the extension picks the format).
inline void writeTone(const GameFolder& game, const std::string& relative, double seconds) {
    game.write(relative, "");
    ASSERT_TRUE(tone(seconds).saveToFile((game.path() / relative).string())) << relative;
}

// The bytes of a tone file.
inline std::string toneBytes(const GameFolder& game, const std::string& extension, double seconds) {
    const std::string scratch = "scratch-tone." + extension;
    writeTone(game, scratch, seconds);
    const std::string bytes = game.read(scratch);
    std::filesystem::remove(game.path() / scratch);
    return bytes;
}

struct SoundNovel : PictureNovel {
    explicit SoundNovel(const std::string& gameSettings = kFullVolumes)
        : PictureNovel(640, 480, kSoundAliases, gameSettings) {}

    template <class T = NSound>
    std::shared_ptr<T> get(const std::wstring& name) {
        return std::dynamic_pointer_cast<T>(registry().getEntityWithName(name));
    }
    std::shared_ptr<NMusic> music() {
        return std::dynamic_pointer_cast<NMusic>(registry().getEntityWithNType(ntype::BGM));
    }
    // The volume OpenAL plays the named sound at.
    float played(const std::wstring& name) {
        auto s = get(name);
        return s && s->getSound() ? s->getSound()->getVolume() : -1.0f;
    }
    float musicPlayed() {
        auto m = music();
        return m && m->music() ? m->music()->getVolume() : -1.0f;
    }
    // Real time passes (the null device plays in real time) while the frame loop runs.
    void playFor(std::chrono::milliseconds ms) {
        const auto end = std::chrono::steady_clock::now() + ms;
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            UpdateRenderWindow();
        }
    }
};

}  // namespace orv::test
