/*
 * Plays a video through sfe::Movie and lets a waiting script go on once no movie is left in its
 * first pass. Loading tries a loose file or a stream, fits the picture, starts it and adds it to a
 * count shared by all movies; Update, a stop or the destructor takes it off again. Update also
 * restarts a repeating movie unless m_stoppedForGood is set. Loading and showEnded activate the
 * render window before they touch the picture.
 */
#include "NMovie.h"

#include <chrono>

#include <SFML/Graphics/RenderTarget.hpp>

#include "AudioOutput.h"
#include "EngineContext.h"
#include "Movie.h"
#include "NHelper.h"
#include "NHelper_StreamLoader.h"
#include "NStream.h"
#include "Parser.h"
#include "Services.h"
#include "Transformations.h"

namespace orv {

namespace {

const std::wstring MOVIES_FOLDER = L"Movies/";

// Host thread only.
LoadMethod g_loadMethod = LOAD_METHOD_UNSET;
// Equals the number of movies whose m_inFirstPass is true. Flag and count have to change together,
// or a waiting script is released too early or not at all.
int g_inFirstPass = 0;

}  // namespace

LoadMethod NMovie::loadMethod() { return g_loadMethod; }
void NMovie::setLoadMethod(LoadMethod method) { g_loadMethod = method; }
int NMovie::moviesInFirstPass() { return g_inFirstPass; }

NMovie::NMovie() { setNType(ntype::MOVIE); }

NMovie::NMovie(std::wstring name, int layer) : NEntity(ntype::MOVIE, std::move(name), layer) {}

NMovie::~NMovie() {
    // The count only: a script waiting for movies is released by the next update or burial.
    if (m_inFirstPass) --g_inFirstPass;
}

bool NMovie::loadMovieFromFile(const std::wstring& name, int x, int y, int width, int height, bool repeat) {
    const auto start = std::chrono::steady_clock::now();
    // A movie loaded over an earlier one gives up its old place in the count first, since a
    // successful load adds one again.
    if (m_inFirstPass) endFirstPass();
    m_movie.reset();
    m_stream.reset();
    const std::wstring path = NStream::normalisePath(gameFolder + MOVIES_FOLDER + name);
    if (!NStream::acceptGamePath(path)) return false;
    EngineContext::get().activateRenderWindow();  // the picture's texture
    // A movie's sound plays when the sound device can take one more source; without, the
    // picture runs on the engine clock.
    sfe::Movie::setSoundCheck(&audio::sourceAvailable);
    m_movie = std::make_shared<sfe::Movie>();

    bool fromFile = false;
    // Only a latch on streams rules the loose file out. When the file is absent or does not open,
    // the stream is tried, even with the latch on files.
    if (g_loadMethod != LOAD_FROM_STREAM && NStream::looseFileExists(path))
        fromFile = m_movie->openFromFile(NHelper::ws2s(path));
    if (!fromFile) {
        std::shared_ptr<NStream> stream = NHelper::getPreloadedStream(path);
        if (!stream) {
            stream = std::make_shared<NStream>();
            if (!stream->open(path, L"", false)) {
                NHelper::OutputDebugStringF(L"\n[NMovie::loadMovieFromFile] ERROR. NStream::open FAILED. filepath:%s%s \n",
                                            name, NHelper::scriptPlace());
                m_movie.reset();
                return false;
            }
        }
        if (!m_movie->openFromStream(*stream)) {
            NHelper::OutputDebugStringF(L"\n[NMovie::loadMovieFromFile] ERROR. openFromStream FAILED. filepath:%s%s \n",
                                        name, NHelper::scriptPlace());
            // The movie goes before the local stream it was opened on.
            m_movie.reset();
            return false;
        }
        m_stream = std::move(stream);
        if (g_loadMethod == LOAD_METHOD_UNSET) {
            NHelper::OutputDebugStringF(L"\n[NMovie::loadMovieFromFile] LOAD METHOD SET: LOAD_FROM_STREAM \n\n");
            g_loadMethod = LOAD_FROM_STREAM;
        }
    } else if (g_loadMethod == LOAD_METHOD_UNSET) {
        NHelper::OutputDebugStringF(L"\n[NMovie::loadMovieFromFile] LOAD METHOD SET: LOAD_FROM_FILE \n\n");
        g_loadMethod = LOAD_FROM_FILE;
    }
    m_fileName = name;
    m_repeat = repeat;
    m_stoppedForGood = false;

    const sf::Vector2i native = m_movie->getSize();
    // Each side is chosen by itself: width 320 and height 0 for a 640 x 480 movie give 320 x 480.
    m_size = {static_cast<float>(width > 0 ? width : native.x), static_cast<float>(height > 0 ? height : native.y)};
    m_movie->fit(static_cast<float>(x), static_cast<float>(y), m_size.x, m_size.y, false);
    m_movie->play();
    m_inFirstPass = true;
    ++g_inFirstPass;
    NHelper::CalcTimePassed(start, L"NMovie::loadMovieFromFile");
    return true;
}

bool NMovie::isEnded() const {
    // A repeating movie is also stopped between two passes, so it counts as ended only with
    // m_stoppedForGood.
    return m_movie && !m_inFirstPass && m_movie->getStatus() == sfe::Stopped && (!m_repeat || m_stoppedForGood);
}

bool NMovie::showEnded() {
    if (!m_movie) return false;
    EngineContext::get().activateRenderWindow();  // the picture's texture
    const bool shown = m_movie->showEnd();
    m_stoppedForGood = true;
    if (m_inFirstPass) endFirstPass();
    releaseMovieWait();
    return shown;
}

sf::Vector2f NMovie::getSize() const { return m_movie ? m_size : sf::Vector2f(0, 0); }

void NMovie::setVolumeFromAlpha(float alpha) {
    if (!m_movie) return;
    if (alpha <= 0) {
        if (m_movie->getStatus() != sfe::Stopped) {
            m_movie->stop();
            m_stoppedForGood = true;
            // No script is released here; the next Update does that.
            if (m_inFirstPass) endFirstPass();
        }
        return;
    }
    // Alpha 51 gives volume 20, and getVolumeAsAlpha turns 20 back into 51.
    m_movie->setVolume(alpha * 100.f / 255.f);
}

float NMovie::getVolumeAsAlpha() const { return m_movie ? m_movie->getVolume() / 100.f * 255.f : 0.f; }

sf::Color NMovie::getColor() {
    // Held to 0..255 before the cast, because converting a float outside the range of Uint8 is
    // undefined.
    return sf::Color(255, 255, 255, static_cast<sf::Uint8>(std::min(255.f, std::max(0.f, getVolumeAsAlpha()))));
}

void NMovie::setColor(const sf::Color& c) { setVolumeFromAlpha(c.a); }

void NMovie::endFirstPass() {
    m_inFirstPass = false;
    --g_inFirstPass;
}

void NMovie::releaseMovieWait() {
    // The count covers all movies, so one that ends leaves the script waiting while another is
    // still in its first pass.
    if (g_inFirstPass > 0 || !Services::pNParser) return;
    auto cur = Services::getCurParser();
    if (!cur) return;
    const ParserState s = cur->getParserState();
    if (s == WAIT_MOVIEFIN || s == WAIT_MOVIEFIN_USERCANEND) cur->setParserState(PARSE_CONT);
}

void NMovie::Update() {
    if (m_movie) {
        m_movie->update();
        const bool stopped = m_movie->getStatus() == sfe::Stopped;
        // The pass ends and the script is released before the restart below, so a repeating movie
        // holds a script for its first pass only.
        if (stopped && m_inFirstPass) endFirstPass();
        releaseMovieWait();
        if (stopped && m_repeat && !m_stoppedForGood) {
            if (m_movie->hasFailed() || !m_movie->passPlayedSomething()) {
                // It would end again at once, every frame.
                m_repeat = false;
                NHelper::OutputDebugStringF(
                    L"WARNING. [NMovie] '%s' (%s) played nothing in its pass: it does not repeat \n", m_name,
                    m_fileName);
            } else {
                m_movie->setPlayingOffset(sf::Time::Zero);
                m_movie->play();
            }
        }
    }
    updateBase();
}

void NMovie::Draw(int) {
    if (m_movie) Services::getRenderTarget().draw(*m_movie);
}

EngineTime NMovie::nextDueTime() {
    if (m_movie && m_movie->getStatus() == sfe::Playing) return kDueNow;
    return baseDueTime();
}

sf::Transformable* NMovie::getTransformable() { return m_movie.get(); }

sf::Transformable* NMovie::pushTransformableState(int) { return m_movie.get(); }

bool NMovie::centerOrigins() {
    if (!m_movie) return false;
    const sf::Vector2i native = m_movie->getSize();
    // The origin is in local coordinates, before scaling: a 1280 x 720 movie gets (640, 360)
    // whatever size it is shown at.
    setOriginKeepPosition(*m_movie, {native.x * 0.5f, native.y * 0.5f});
    return true;
}

void NMovie::stopPlayback() {
    // The count has to drop before releaseMovieWait reads it, or this movie would keep the script
    // waiting.
    if (m_inFirstPass) endFirstPass();
    m_movie.reset();
    m_stream.reset();
    releaseMovieWait();
}

}  // namespace orv
