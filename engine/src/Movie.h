// The movie player: a video file (or any sf::InputStream) decoded by FFmpeg on a thread of its
// own, its picture uploaded into a texture on the host thread and its sound played through
// OpenAL. Drawable and transformable like an SFML sprite.
//
// Threads: one decoding thread per movie reads the stream (and nothing else does once the movie
// is open) and fills two bounded queues, at most 8 pictures and 1 s of sound; SFML's sound thread
// takes the sound; the host thread takes the picture that is due in update(). The clock is the
// sound played so far, or, without a sound (or a sound device), the engine clock (orv::engineNow,
// which tests step by hand). Pictures that are late when update() runs are skipped.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <SFML/Graphics/Drawable.hpp>
#include <SFML/Graphics/Sprite.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <SFML/Graphics/Transformable.hpp>
#include <SFML/System/InputStream.hpp>
#include <SFML/System/Time.hpp>
#include <SFML/System/Vector2.hpp>

namespace sfe {

namespace detail {
class Decoder;
class MovieSound;
}  // namespace detail

enum Status {
    Stopped,  // never started, stopped, at its natural end, or after a decoding error
    Paused,
    Playing,
};

class Movie : public sf::Drawable, public sf::Transformable {
public:
    Movie();
    // Stops the sound and joins the decoding thread before anything it reads is released; a
    // stream given to openFromStream may be released right after.
    ~Movie() override;
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    // Opens a movie file (UTF-8 path). A movie opened before is closed first. False (with one
    // log line naming the file and the reason) when it is not a movie FFmpeg can play.
    bool openFromFile(const std::string& filename);
    // Opens a movie read from stream, which must outlive the movie (or the next open).
    bool openFromStream(sf::InputStream& stream);

    // The native size of the picture: (0, 0) for a movie without one (sound only).
    sf::Vector2i getSize() const;
    // Places and scales the picture into the rectangle (x, y, width, height); with keepRatio the
    // picture keeps its proportions and is centred in the rectangle.
    void fit(float x, float y, float width, float height, bool keepRatio = true);

    // Starts or resumes; at the natural end (or after stop) it starts from the beginning.
    void play();
    void pause();
    // Stops and rewinds; the last picture shown stays drawn.
    void stop();
    // Moves to the end without playing, as if the movie had played to it: its last picture is
    // shown, nothing is heard, the status is Stopped and play starts from the beginning. Waits
    // for the decoder to reach the last picture (what a restored game needs before its first
    // frame). False, with one line, when no picture could be shown (a movie without one is just
    // at its end).
    bool showEnd();
    // Host thread, once per frame: ends the movie at its end, reports a decoding error, and
    // uploads the picture due now.
    void update();
    Status getStatus() const { return m_status; }

    // Moves to offset (clamped to the movie; 0 rewinds), keeping the status.
    void setPlayingOffset(sf::Time offset);
    sf::Time getPlayingOffset() const;
    sf::Time getDuration() const;

    // 0 to 100; what is set is read back exactly.
    void setVolume(float volume);
    float getVolume() const { return m_volume; }

    // The sound of a movie plays only when this says a sound device can take it (asked at each
    // open; by default always). The engine installs its own device check.
    static void setSoundCheck(bool (*check)());

    // ---- what happened --------------------------------------------------------------------------
    bool hasVideo() const;
    bool hasAudio() const;
    // Pictures shown, and pictures skipped because a later one was already due (both since open).
    std::uint64_t getShownFrameCount() const { return m_shownFrames; }
    std::uint64_t getDroppedFrameCount() const;
    // Something was seen or heard since the last start from the beginning (a pass that showed no
    // picture and played no sound produced nothing).
    bool passPlayedSomething() const;
    // A decoding error ended the movie; it does not play again.
    bool hasFailed() const { return m_failed; }

protected:
    void draw(sf::RenderTarget& target, sf::RenderStates states) const override;

private:
    bool finishOpen(const std::string& name);
    void close();
    double position() const;
    void startClock();
    void seekTo(double seconds);
    void reportFailure();
    bool showPictureBefore(double end, double back, std::chrono::steady_clock::time_point deadline);

    // Destroyed in reverse: the sound goes before the decoder it takes its samples from.
    std::unique_ptr<detail::Decoder> m_decoder;
    std::unique_ptr<detail::MovieSound> m_sound;
    sf::Texture m_texture;
    sf::Sprite m_sprite;
    std::string m_name;
    Status m_status = Stopped;
    bool m_atEnd = false;
    bool m_failed = false;
    bool m_hasPicture = false;
    bool m_videoOn = false;
    bool m_soundClock = false;  // the clock is the sound
    double m_basePos = 0;       // engine clock: the position when the clock last started
    double m_runStart = 0;      // engine clock: engineNow() in seconds then
    double m_soundBase = 0;     // sound clock: the position of the first sample the sound plays
    double m_lastPts = -1;      // the picture shown last
    std::uint64_t m_generation = 0;
    std::uint64_t m_shownFrames = 0;
    std::uint64_t m_passFrames = 0;
    bool m_passSound = false;
    float m_volume = 100.f;
};

}  // namespace sfe
