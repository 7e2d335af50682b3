// Background music (NMusic, kind 16): one streamed file, with its wanted play state kept per
// script line, so that the editor plays the music of the line it shows. Every frame the stream
// follows the newest state and takes its volume from the player's settings and the state's own
// volume (which the alpha channel of its colour also sets, so fades are colour tweens).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <SFML/Audio/Music.hpp>

#include "Entity.h"

namespace orv {

class NStream;

enum MusicStatus : std::uint8_t {
    MUSIC_STOPPED = 0,
    MUSIC_PAUSED = 1,
    MUSIC_PLAYING = 2,
};

// The music state of one line.
struct sMusic {
    std::shared_ptr<NStream> stream;          // the archive stream it is read from (null: a loose file)
    std::shared_ptr<std::wstring> fileName;   // below BGM/
    MusicStatus status = MUSIC_STOPPED;       // the wanted status
    int volume = 100;                         // own volume (not clamped)
};

class NMusic : public NEntity {
public:
    NMusic(std::wstring name, int layer);
    // Music latches at the first that loads; a shutdown forgets it, and the next start's game
    // decides anew.
    static void forgetLoadMethod();

    void Update() override;
    void Draw(int) override {}
    bool addFrameSignature(FrameSignature&) override { return true; }  // nothing to show
    // In the editor states after line go (the stream stops when the newest is at or after it);
    // then a copy of the newest state is appended. Returns null (music has no drawable).
    sSprite* pushNewState(int line) override;
    bool isPlaying() override;
    void stopPlayback() override;
    // Playing as its state wants, it changes by itself only when it ends (a looping one never);
    // a stream that does not follow its state yet is due now.
    EngineTime nextDueTime() override;
    // Colour as volume: alpha is the newest state's own volume; alpha 0 stops the music.
    sf::Color getColor() override;
    void setColor(const sf::Color& c) override;

    // pushNewState, giving the new state (null when none could be stored).
    sMusic* pushBgmState(int line);
    // Opens name (below BGM/): the patch folder, the loose file, then the archives. False after
    // the loader's log line.
    bool loadBgmStreamFromFile(const std::wstring& name);
    // Opens the newest state's music again (from its stream, else from its file).
    void reloadStream();
    // The newest state's status, and the stream paused, played or stopped to match.
    void setStatus(MusicStatus status);
    // apply: the volume the stream plays at, held to 0..100; otherwise the newest state's own
    // volume.
    void setVolume(int volume, bool apply);
    // fromStream: the volume the stream plays at; otherwise the newest state's own volume.
    int getVolume(bool fromStream);
    // The newest state (the default state, with a warning, when there is none).
    sMusic& getCurActiveState();
    LineStateHistory<sMusic>& states() { return m_BgmMap; }

    void setLoop(bool loop);
    bool getLoop() const { return m_pMusic && m_pMusic->getLoop(); }
    // Null when no music could be made (no sound device, or every OpenAL source in use).
    sf::Music* music() { return m_pMusic.get(); }

private:
    // Opens the stream from a loose file or from stream; the stream is kept while the music
    // may read it.
    bool openFile(const std::wstring& path);
    bool openStream(const std::shared_ptr<NStream>& stream);
    // The music is to be opened (when it is not) and played anew for the newest state: a new
    // file, the editor at another line or reading a line again.
    void playbackChanged() { ++m_playbackSerial; }

    LineStateHistory<sMusic> m_BgmMap;
    sMusic m_scratch;  // what getCurActiveState gives without a state
    // What the music reads from: kept until the music is opened anew or goes (a stopped music
    // still reads it when it is played again), whatever happens to the states.
    std::shared_ptr<NStream> m_openStream;
    // Each playback change counts; the stream is opened and started at most once per change,
    // so a music that ended by itself is not started again (a state pushed by volume, pause or
    // play goes on with the playback it finds).
    std::uint64_t m_playbackSerial = 1;
    std::uint64_t m_openedSerial = 0;
    std::uint64_t m_playedSerial = 0;
    bool m_opened = false;  // the last open succeeded
    float m_appliedVolume = 100.0f;
    bool m_reportedBroken = false;
    // Last: it goes first, stopping its thread before the stream it reads is released.
    std::unique_ptr<sf::Music> m_pMusic;
};

}  // namespace orv
