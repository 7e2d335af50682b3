/*
 * Plays a movie by joining a decoder, an SFML sound stream and a texture. Opening drops the
 * streams that cannot be shown or heard, and only then starts the decoding thread. While playing,
 * update() asks position() for the time, which follows either the sound or the engine clock,
 * uploads the picture due then and detects the end. Jumps go through seekTo(), which halts the
 * sound and gives the seek a new number; startClock() then chooses the clock again.
 */
#include "Movie.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <SFML/Audio/SoundStream.hpp>
#include <SFML/Graphics/RenderTarget.hpp>

#include "EngineClock.h"
#include "MovieDecoder.h"
#include "NHelper.h"

namespace sfe {

namespace detail {

// The movie's sound: SFML's streaming thread asks for chunks, the decoder hands them over.
class MovieSound : public sf::SoundStream {
public:
    MovieSound(Decoder& decoder, unsigned sampleRate) : m_decoder(decoder), m_rate(sampleRate) {
        initialize(2, sampleRate);
    }
    // The streaming thread must be gone before this object is (it calls onGetData).
    ~MovieSound() override { halt(); }

    // Stops the sound; a wait for the next chunk is cut short first.
    void halt() {
        // stop() waits for the streaming thread, which may be blocked in takeSound(). Raising the
        // flag first makes that call return false; lowering it afterwards lets a later start() get
        // sound again.
        m_decoder.haltSound(true);
        stop();
        m_decoder.haltSound(false);
        m_delivered = 0;
    }
    // Starts from the first sample queued now (SFML's offset counts from here).
    void start() {
        m_delivered = 0;
        play();
    }
    // Seconds of sound handed to OpenAL since start (where the sound ends when it runs out).
    double delivered() const { return static_cast<double>(m_delivered.load()) / m_rate; }

private:
    bool onGetData(Chunk& data) override {
        if (!m_decoder.takeSound(m_chunk)) return false;
        // SFML gets a pointer and reads the samples after this returns, so the chunk is a member
        // and stays unchanged until the next call.
        data.samples = m_chunk.samples.data();
        data.sampleCount = m_chunk.samples.size();
        // Samples are interleaved left and right, so half their number is the count per channel:
        // 8820 values at 44100 Hz add 0.1 s to delivered().
        m_delivered += m_chunk.samples.size() / 2;
        return true;
    }
    // Seeking is the decoder's: the stream is always restarted from what is queued.
    void onSeek(sf::Time) override {}

    Decoder& m_decoder;
    unsigned m_rate;
    SoundChunk m_chunk;
    std::atomic<std::uint64_t> m_delivered{0};  // written by the streaming thread
};

}  // namespace detail

namespace {

bool (*g_soundCheck)() = nullptr;

double engineSeconds() {
    return std::chrono::duration<double>(orv::engineNow().time_since_epoch()).count();
}

}  // namespace

void Movie::setSoundCheck(bool (*check)()) { g_soundCheck = check; }

Movie::Movie() = default;

Movie::~Movie() { close(); }

void Movie::close() {
    // The sound goes first: its destructor still calls haltSound() on the decoder.
    m_sound.reset();
    m_decoder.reset();
    m_status = Stopped;
    m_atEnd = m_failed = m_hasPicture = m_videoOn = m_soundClock = false;
    m_basePos = m_soundBase = 0;
    m_lastPts = -1;
    m_shownFrames = m_passFrames = 0;
    m_passSound = false;
}

bool Movie::openFromFile(const std::string& filename) {
    close();
    m_decoder = std::make_unique<detail::Decoder>();
    std::string error;
    if (!m_decoder->openFile(filename, error)) {
        orv::NHelper::OutputDebugStringF(L"ERROR. [sfe::Movie] cannot open the movie '%s': %s \n",
                                         orv::NHelper::s2ws(filename), orv::NHelper::s2ws(error));
        m_decoder.reset();
        return false;
    }
    return finishOpen(filename);
}

bool Movie::openFromStream(sf::InputStream& stream) {
    close();
    m_decoder = std::make_unique<detail::Decoder>();
    std::string error;
    if (!m_decoder->openStream(stream, error)) {
        orv::NHelper::OutputDebugStringF(L"ERROR. [sfe::Movie] cannot open the movie stream: %s \n",
                                         orv::NHelper::s2ws(error));
        m_decoder.reset();
        return false;
    }
    return finishOpen("stream");
}

bool Movie::finishOpen(const std::string& name) {
    m_name = name;
    detail::Decoder& d = *m_decoder;
    if (d.hasVideo()) {
        // A stream that cannot be used is dropped here, while no decoding thread runs yet. The
        // movie still opens, with what is left of it.
        const unsigned limit = sf::Texture::getMaximumSize();
        if (static_cast<unsigned>(d.width()) > limit || static_cast<unsigned>(d.height()) > limit) {
            orv::NHelper::OutputDebugStringF(
                L"WARNING. [sfe::Movie] the picture of '%s' (%ix%i) is over the texture limit %u: only its sound plays \n",
                orv::NHelper::s2ws(name), d.width(), d.height(), limit);
            d.dropVideo();
        } else if (!m_texture.create(static_cast<unsigned>(d.width()), static_cast<unsigned>(d.height()))) {
            orv::NHelper::OutputDebugStringF(L"WARNING. [sfe::Movie] no texture for the picture of '%s': only its sound plays \n",
                                             orv::NHelper::s2ws(name));
            d.dropVideo();
        }
    }
    if (d.hasAudio() && g_soundCheck && !g_soundCheck()) d.dropAudio();
    if (d.hasVideo()) {
        m_texture.setSmooth(true);
        m_sprite.setTexture(m_texture, true);
        m_videoOn = true;
    }
    if (d.hasAudio()) {
        m_sound = std::make_unique<detail::MovieSound>(d, d.sampleRate());
        m_sound->setVolume(m_volume);
    }
    // Last, because from here on the decoding thread uses the codecs without a lock, so neither
    // dropVideo() nor dropAudio() may follow.
    d.start();
    return true;
}

bool Movie::hasVideo() const { return m_videoOn; }
bool Movie::hasAudio() const { return m_sound != nullptr; }

sf::Vector2i Movie::getSize() const {
    if (!m_videoOn) return {0, 0};
    return {m_decoder->width(), m_decoder->height()};
}

void Movie::fit(float x, float y, float width, float height, bool keepRatio) {
    const sf::Vector2i native = getSize();
    if (native.x <= 0 || native.y <= 0) {
        setScale(1.f, 1.f);
        setPosition(x, y);
        return;
    }
    sf::Vector2f scale(width / static_cast<float>(native.x), height / static_cast<float>(native.y));
    sf::Vector2f at(x, y);
    if (keepRatio) {
        // The smaller factor fits both ways, and the spare room is halved. A 640x480 picture in
        // 1920x1080 has factors 3 and 2.25; at 2.25 it is 1440 wide and moves right by 240.
        const float s = std::min(scale.x, scale.y);
        scale = {s, s};
        at.x += (width - static_cast<float>(native.x) * s) / 2.f;
        at.y += (height - static_cast<float>(native.y) * s) / 2.f;
    }
    setScale(scale);
    setPosition(at);
}

double Movie::position() const {
    if (m_status != Playing) return m_basePos;
    // The stream's offset counts from its first sample, not from the start of the movie, so the
    // position of that sample is added.
    if (m_soundClock) return m_soundBase + static_cast<double>(m_sound->getPlayingOffset().asSeconds());
    return m_basePos + (engineSeconds() - m_runStart);
}

void Movie::startClock() {
    m_runStart = engineSeconds();
    m_soundClock = false;
    if (!m_sound) return;
    // A paused stream goes on where it was and its offset with it, so m_soundBase must stay as it
    // is. A stopped one counts from zero again and needs the present position as its new base.
    // When the sound is already over, the engine clock set above remains.
    if (m_sound->getStatus() == sf::SoundSource::Paused) {
        m_sound->play();
        m_soundClock = true;
    } else if (!m_decoder->soundFinished()) {
        m_soundBase = m_basePos;
        m_sound->start();
        m_soundClock = true;
    }
}

void Movie::play() {
    if (!m_decoder || m_failed || m_status == Playing) return;
    // The rewind must come before startClock(): the seek resets the decoder's end marks, without
    // which soundFinished() would still be true and the movie would start silent.
    if (m_atEnd) seekTo(0);
    startClock();
    m_status = Playing;
}

void Movie::pause() {
    if (m_status != Playing) return;
    // Read while the status is still Playing; afterwards position() only returns m_basePos.
    m_basePos = position();
    if (m_sound) m_sound->pause();
    m_status = Paused;
}

void Movie::stop() {
    if (!m_decoder) return;
    if (m_sound) m_sound->halt();
    m_status = Stopped;
    seekTo(0);
}

void Movie::seekTo(double seconds) {
    if (m_sound) m_sound->halt();
    m_soundClock = false;
    // The new number marks what is queued from now on, so the decoder can tell it from pictures
    // and sound of an earlier position.
    m_decoder->seek(seconds, ++m_generation);
    m_basePos = m_soundBase = seconds;
    m_lastPts = -1;
    m_atEnd = false;
    // Only a return to the beginning starts a new pass; a jump into the middle keeps what the pass
    // has shown and played so far.
    if (seconds <= 0) {
        m_passFrames = 0;
        m_passSound = false;
    }
}

void Movie::setPlayingOffset(sf::Time offset) {
    if (!m_decoder || m_failed) return;
    double at = std::max(0.0, static_cast<double>(offset.asSeconds()));
    const double duration = m_decoder->duration();
    if (duration > 0) at = std::min(at, duration);
    const Status was = m_status;
    seekTo(at);
    // The seek has halted the sound, so a playing movie needs its clock started again. A paused
    // one stays so until play(), which finds the sound stopped and starts it from the new
    // position.
    if (was == Playing) startClock();
}

sf::Time Movie::getPlayingOffset() const { return sf::seconds(static_cast<float>(position())); }

sf::Time Movie::getDuration() const {
    return m_decoder ? sf::seconds(static_cast<float>(m_decoder->duration())) : sf::Time::Zero;
}

void Movie::setVolume(float volume) {
    m_volume = std::clamp(volume, 0.f, 100.f);
    if (m_sound) m_sound->setVolume(m_volume);
}

std::uint64_t Movie::getDroppedFrameCount() const { return m_decoder ? m_decoder->droppedFrames() : 0; }

bool Movie::passPlayedSomething() const { return m_passFrames > 0 || m_passSound; }

void Movie::reportFailure() {
    // Stays set until close(), and makes play() and setPlayingOffset() do nothing.
    m_failed = true;
    if (m_sound) m_sound->halt();
    m_basePos = position();
    m_status = Stopped;
    m_atEnd = true;
    orv::NHelper::OutputDebugStringF(L"ERROR. [sfe::Movie] decoding '%s' failed at %.2f s: %s; the movie ends \n",
                                     orv::NHelper::s2ws(m_name), m_basePos, orv::NHelper::s2ws(m_decoder->failure()));
}

bool Movie::showPictureBefore(double end, double back, std::chrono::steady_clock::time_point deadline) {
    seekTo(std::max(0.0, end - back));
    detail::VideoFrame frame;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !m_decoder->takeLastFrame(frame, left)) {
        // takeLastFrame() can run out of time with a picture already taken, so the buffer goes
        // back on this path too; an empty frame is ignored.
        m_decoder->recycle(frame);
        return false;
    }
    m_texture.update(frame.rgba.data());
    m_decoder->recycle(frame);
    m_hasPicture = true;
    m_lastPts = frame.pts;
    ++m_shownFrames;
    return true;
}

bool Movie::showEnd() {
    if (!m_decoder) return false;
    if (m_sound) m_sound->halt();
    m_status = Stopped;
    const double end = m_decoder->duration();
    // Without a picture to look for, or after a failure, the search is skipped.
    bool shown = !m_videoOn || m_failed;
    // Close to the end first; from further back when the pictures end earlier than the sound,
    // and from the start when the length is not known. Ten seconds in all for a stream that
    // stalls.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // For a movie of 8 s the tries start at 7 s and then at 0, where the loop ends because there
    // is nothing further back. With a length of 0 the first try already starts at 0 and is the
    // only one.
    for (double back : {1.0, 10.0, end}) {
        if (shown) break;
        shown = showPictureBefore(end, back, deadline);
        if (end - back <= 0) break;
    }
    if (m_decoder->failed() && !m_failed) {
        reportFailure();
        return false;
    }
    if (!shown)
        orv::NHelper::OutputDebugStringF(L"WARNING. [sfe::Movie] the last picture of '%s' could not be shown \n",
                                         orv::NHelper::s2ws(m_name));
    m_basePos = end;
    m_atEnd = true;
    return shown && !m_failed;
}

void Movie::update() {
    if (!m_decoder || m_status != Playing) return;
    if (m_decoder->failed()) {
        reportFailure();
        return;
    }
    // The sound ran out: what is left of the picture goes on by the engine clock.
    if (m_soundClock && m_sound->getStatus() == sf::SoundSource::Stopped) {
        // The sound ended where its last delivered sample did: started at 10 s with 2.5 s
        // delivered, the engine clock takes over at 12.5 s. Later pictures then follow without a
        // jump.
        m_basePos = m_soundBase + m_sound->delivered();
        m_runStart = engineSeconds();
        m_soundClock = false;
    }
    if (m_sound && !m_passSound && m_sound->delivered() > 0) m_passSound = true;
    const double now = position();
    if (m_videoOn) {
        detail::VideoFrame frame;
        if (m_decoder->takeDueFrame(now, frame)) {
            // The upload reads a whole texture of RGBA pixels; the decoder scales each picture to
            // the width and height the texture was created with.
            m_texture.update(frame.rgba.data());
            m_decoder->recycle(frame);
            m_hasPicture = true;
            m_lastPts = frame.pts;
            ++m_shownFrames;
            ++m_passFrames;
        }
    }
    // The last picture keeps its full time on screen: shown at 9.96 s with a duration of 0.04 s,
    // it is over at 10 s. The small allowance absorbs rounding in the sum.
    const bool pictureOver =
        !m_videoOn || (m_decoder->videoFinished() && now >= m_lastPts + m_decoder->frameDuration() - 1e-6);
    const bool soundOver = !m_soundClock;
    // Matters only for a movie left with neither picture nor sound, for instance when both were
    // dropped at opening: it runs silently for its length instead of ending at once.
    const bool timeOver = m_videoOn || m_sound || now >= m_decoder->duration();
    if (pictureOver && soundOver && timeOver) {
        m_basePos = now;
        m_status = Stopped;
        m_atEnd = true;
    }
}

void Movie::draw(sf::RenderTarget& target, sf::RenderStates states) const {
    if (!m_hasPicture) return;
    // The sprite itself is never moved; the position and scale set by fit() live in this object's
    // transform.
    states.transform *= getTransform();
    target.draw(m_sprite, states);
}

}  // namespace sfe
