/*
 * Streams one music and makes it follow the wanted status and volume of the newest line state.
 * Commands push a state and change it; Update then compares it with what the stream really does
 * and plays, pauses, stops or reopens it. Three serials tie this together: playbackChanged raises
 * m_playbackSerial, and m_openedSerial and m_playedSerial record which change was last opened and
 * started. A stopped stream with equal playback and played serials has therefore ended, while a
 * lagging played serial means it has still to start. A music that is stopped, with no tweens
 * running, is marked removed.
 */
#include "NMusic.h"

#include <algorithm>
#include <chrono>

#include "AudioOutput.h"
#include "NHelper.h"
#include "NHelper_StreamLoader.h"
#include "NStream.h"
#include "NovelState.h"
#include "ResourcePool.h"
#include "Services.h"

namespace orv {

namespace {

// Music has its own latch (sounds have another).
LoadMethod g_musicLoadMethod = LOAD_METHOD_UNSET;

// Without a NovelState this is false, so the music behaves as in play.
bool editMode() {
    const NovelState* s = Services::SysVars();
    return s && !s->m_gameMode;
}

}  // namespace

NMusic::NMusic(std::wstring name, int layer) : NEntity(ntype::BGM, std::move(name), layer) {
    m_BgmMap.set(sMusic(), false);
    // Without a free source m_pMusic stays null for the life of the object, so each use of it has
    // to be guarded.
    if (audio::sourceAvailable()) m_pMusic = std::make_unique<sf::Music>();
}

sMusic& NMusic::getCurActiveState() {
    if (!m_BgmMap.empty()) return m_BgmMap.get();
    NHelper::OutputDebugStringF(L"WARNING. (NMusic::getCurActiveState) m_BgmMap.empty() \n");
    // What is changed here goes nowhere: the default stays as it was.
    m_scratch = m_BgmMap.defaultValue();
    return m_scratch;
}

sSprite* NMusic::pushNewState(int line) {
    pushBgmState(line);
    return nullptr;
}

sMusic* NMusic::pushBgmState(int line) {
    if (editMode()) {
        if (m_BgmMap.trim()) playbackChanged();
        if (!m_BgmMap.empty() && m_BgmMap.lastKey() >= line && m_pMusic) {
            // The editor reads the line again: the music starts again.
            m_pMusic->stop();
            playbackChanged();
        }
        auto& entries = m_BgmMap.entries();
        entries.erase(entries.upper_bound(line), entries.end());
    }
    // In play the history keeps only the newest of the play's states (and with the older ones
    // the archive streams they hold go).
    sMusic copy = getCurActiveState();
    m_BgmMap.set(std::move(copy), true);
    if (m_BgmMap.empty()) return nullptr;
    return &m_BgmMap.get();
}

void NMusic::forgetLoadMethod() { g_musicLoadMethod = LOAD_METHOD_UNSET; }

// Like openStream, needs m_pMusic to exist; the callers check it.
bool NMusic::openFile(const std::wstring& path) {
    m_opened = m_pMusic->openFromFile(NHelper::ws2s(path));
    // The music no longer reads the stream it had (a failed open has let it go too).
    m_openStream.reset();
    return m_opened;
}

bool NMusic::openStream(const std::shared_ptr<NStream>& stream) {
    m_opened = m_pMusic->openFromStream(*stream);
    // Kept even when the open failed: the music may still hold a reader over it.
    m_openStream = stream;
    return m_opened;
}

bool NMusic::loadBgmStreamFromFile(const std::wstring& name) {
    const auto start = std::chrono::steady_clock::now();
    // Stopped before the name is even checked, so a load that fails leaves the earlier music
    // silent.
    if (m_pMusic) m_pMusic->stop();
    const std::wstring rel = L"BGM/" + name;
    const std::wstring file = NStream::normalisePath(gameFolder + rel);
    const std::wstring patch = NStream::normalisePath(gameFolder + PATCH_FOLDER + rel);
    // A name that climbs out of its content folder is never looked up, on disk or in archives.
    if (!NStream::acceptGamePath(rel)) return false;
    if (!m_pMusic) {
        NHelper::OutputDebugStringF(L"WARNING. [NMusic::loadBgmStreamFromFile] no music can play (no sound device, "
                                    L"or every OpenAL source in use). filepath:%s%s \n",
                                    name, NHelper::scriptPlace());
        return false;
    }
    bool fromFile = false;
    // The patch file wins over the plain one. If the chosen file does not open, fromFile stays
    // false and the stream is tried.
    if (g_musicLoadMethod != LOAD_FROM_STREAM) {
        if (NStream::looseFileExists(patch))
            fromFile = openFile(patch);
        else if (NStream::looseFileExists(file))
            fromFile = openFile(file);
    }
    std::shared_ptr<NStream> stream;
    if (!fromFile) {
        stream = NHelper::getStream(file);
        if (!stream) {
            NHelper::OutputDebugStringF(L"\n[NMusic::loadBgmStreamFromFile] ERROR. NStream::open FAILED. filepath:%s%s \n",
                                        name, NHelper::scriptPlace());
            return false;
        }
        if (!openStream(stream)) {
            NHelper::OutputDebugStringF(
                L"\n[NMusic::loadBgmStreamFromFile] ERROR. openFromStream FAILED. filepath:%s%s \n", name,
                NHelper::scriptPlace());
            return false;
        }
        latchLoadMethod(g_musicLoadMethod, LOAD_FROM_STREAM, L"[NMusic::loadBgmStreamFromFile]");
    } else {
        latchLoadMethod(g_musicLoadMethod, LOAD_FROM_FILE, L"[NMusic::loadBgmStreamFromFile]");
    }
    sMusic& state = getCurActiveState();
    // Null after a loose file was opened, which sends a later reloadStream back to the file by its
    // name.
    state.stream = std::move(stream);
    // A new string, not a change to the old one: copied states share the pointer, and earlier
    // lines must keep their own file name.
    state.fileName = std::make_shared<std::wstring>(name);
    // A newly opened music is to be played (once).
    playbackChanged();
    // Opened but not yet started: from serials 1, 0, 0 (playback, opened, played) this gives 2, 2,
    // 0. The next Update then plays it without opening it again, provided the state wants it
    // playing.
    m_openedSerial = m_playbackSerial;
    NHelper::CalcTimePassed(start, L"loadBgmStreamFromFile");
    return true;
}

void NMusic::reloadStream() {
    sMusic& state = getCurActiveState();
    // Copied out of the state, because loadBgmStreamFromFile replaces the state's file name.
    const std::wstring name = state.fileName ? *state.fileName : std::wstring();
    if (state.stream && state.stream->isOpen() && m_pMusic) {
        const std::shared_ptr<NStream> stream = state.stream;
        m_pMusic->stop();
        if (openStream(stream))
            NHelper::OutputDebugStringF(L"reloaded music stream:%s \n", name);
        else
            NHelper::OutputDebugStringF(L"ERROR. failed to reload music stream:%s \n", name);
    } else if (loadBgmStreamFromFile(name)) {
        NHelper::OutputDebugStringF(L"reloaded music file:%s \n", name);
    } else {
        NHelper::OutputDebugStringF(L"ERROR. failed to reload music file:%s \n", name);
    }
    // Set after a failure too, so that Update does not try the same open again for this change.
    m_openedSerial = m_playbackSerial;
}

void NMusic::setStatus(MusicStatus status) {
    // Without a music object the state keeps its old status as well.
    if (!m_pMusic) return;
    getCurActiveState().status = status;
    switch (status) {
        case MUSIC_PAUSED:
            m_pMusic->pause();
            break;
        case MUSIC_PLAYING:
            // Resumes a paused music (or starts a stopped one again); one that is not open is
            // opened by the next update.
            if (m_opened) {
                m_pMusic->play();
                // Marks this change as started, so that Update takes a later stop for the end of
                // the music and does not play it again.
                m_playedSerial = m_playbackSerial;
            } else {
                // Leaves both other serials behind, which makes the next Update reload the music
                // and then start it.
                playbackChanged();
            }
            break;
        default:
            m_pMusic->stop();
            break;
    }
}

void NMusic::setVolume(int volume, bool apply) {
    if (!apply) {
        getCurActiveState().volume = volume;
        return;
    }
    if (!m_pMusic) return;
    // Remembered because Update compares against it. While the music plays, Update replaces this
    // volume as soon as the one worked out from settings and state differs.
    m_appliedVolume = static_cast<float>(std::clamp(volume, 0, 100));
    m_pMusic->setVolume(m_appliedVolume);
}

int NMusic::getVolume(bool fromStream) {
    if (!m_pMusic) return -1;
    if (fromStream) return static_cast<int>(m_pMusic->getVolume());
    return m_BgmMap.empty() ? -1 : m_BgmMap.get().volume;
}

void NMusic::setLoop(bool loop) {
    if (m_pMusic) m_pMusic->setLoop(loop);
}

bool NMusic::isPlaying() { return m_pMusic && m_pMusic->getStatus() == sf::SoundSource::Playing; }

EngineTime NMusic::nextDueTime() {
    const EngineTime base = baseDueTime();
    if (base == kDueNow || !m_pMusic || m_BgmMap.empty()) return base;
    const MusicStatus wanted = m_BgmMap.get().status;
    const sf::SoundSource::Status status = m_pMusic->getStatus();
    if (wanted == MUSIC_PLAYING && status == sf::SoundSource::Playing) {
        if (m_pMusic->getLoop()) return base;
        // A music of 180 s standing at 175 s is due in 5 s. The maximum with 0 keeps an offset
        // past the duration from giving a time before now.
        const sf::Time left = m_pMusic->getDuration() - m_pMusic->getPlayingOffset();
        return std::min(base, engineNow() + std::chrono::microseconds(std::max<sf::Int64>(0, left.asMicroseconds())));
    }
    if (wanted == MUSIC_PAUSED && status == sf::SoundSource::Paused) return base;
    // Stopped for good: nothing more once it is marked removed.
    if (wanted == MUSIC_STOPPED && status == sf::SoundSource::Stopped && isRemoved()) return base;
    // The stream and its state disagree, or a stopped music is not marked removed yet: the next
    // Update has to act on it.
    return kDueNow;
}

void NMusic::stopPlayback() {
    if (m_pMusic) m_pMusic->stop();
}

sf::Color NMusic::getColor() {
    return sf::Color(0, 0, 0, static_cast<sf::Uint8>(std::clamp(getCurActiveState().volume, 0, 255)));
}

void NMusic::setColor(const sf::Color& c) {
    sMusic& state = getCurActiveState();
    if (c.a != 0) {
        // Stored as it is, so a volume may exceed 100: alpha 200 doubles what the player's
        // settings give.
        state.volume = c.a;
        return;
    }
    state.volume = 0;
    if (m_pMusic) m_pMusic->stop();
    state.status = MUSIC_STOPPED;
}

void NMusic::Update() {
    NovelState* novel = Services::SysVars();
    if (editMode()) {
        // The editor moved back to a line where another music plays: that music is opened.
        const std::shared_ptr<std::wstring> before = m_BgmMap.empty() ? nullptr : m_BgmMap.get().fileName;
        if (m_BgmMap.trim()) playbackChanged();
        if (!m_BgmMap.empty()) {
            const sMusic& now = m_BgmMap.get();
            // Compares the names, not the pointers: going back to a state with the same file lets
            // a playing music run on.
            if (now.fileName && before && !before->empty() && *now.fileName != *before) reloadStream();
        }
    }
    sf::SoundSource::Status playing = sf::SoundSource::Stopped;
    if (m_pMusic && !m_BgmMap.empty()) {
        sMusic& s = m_BgmMap.get();
        playing = m_pMusic->getStatus();
        if (s.status == MUSIC_PLAYING && playing == sf::SoundSource::Paused) {
            m_pMusic->play();
        } else if (s.status == MUSIC_PLAYING && playing == sf::SoundSource::Stopped) {
            if (m_playedSerial == m_playbackSerial) {
                // It was started and has ended by itself (or broke off): it is over.
                s.status = MUSIC_STOPPED;
                NHelper::OutputDebugStringF(L"[NMusic::Update] music ended:%s \n",
                                            s.fileName ? *s.fileName : std::wstring());
            } else {
                if (m_openedSerial != m_playbackSerial) reloadStream();
                if (m_opened) m_pMusic->play();
                // Counted as started even if the open failed. The next Update then finds it
                // stopped with equal serials and sets it to MUSIC_STOPPED, where it would
                // otherwise retry.
                m_playedSerial = m_playbackSerial;
            }
        } else if (s.status == MUSIC_STOPPED && playing != sf::SoundSource::Stopped) {
            m_pMusic->stop();
        } else if (s.status == MUSIC_PAUSED && playing == sf::SoundSource::Playing) {
            m_pMusic->pause();
        }
        // Read again, since the branches above may have changed it and the removal test below
        // relies on it.
        playing = m_pMusic->getStatus();
        if (s.status == MUSIC_PLAYING && novel) {
            const bool audible = novel->m_gameMode || novel->m_playMusicDuringEdit;
            // Master 80, music 50 and own volume 50 give 80 x 50 / 100 x 50 / 100 = 20. Outside
            // play, without m_playMusicDuringEdit, the music runs on at volume 0.
            const float volume = audible ? static_cast<float>(novel->sysMasterVolume) *
                                               static_cast<float>(novel->sysBgmVolume) / 100.0f *
                                               static_cast<float>(s.volume) / 100.0f
                                         : 0.0f;
            if (volume != m_appliedVolume) {
                m_pMusic->setVolume(volume);
                m_appliedVolume = volume;
            }
        }
    } else if (!m_reportedBroken) {
        // Said once: in play every ERROR opens a box.
        m_reportedBroken = true;
        if (!m_pMusic)
            NHelper::OutputDebugStringF(L"WARNING. [NMusic::Update] no music can play (no sound device, or every "
                                        L"OpenAL source in use). name:%s \n",
                                        m_name);
        else
            NHelper::OutputDebugStringF(L"[NMusic::Update] ERROR! m_pMusic == nullptr || m_BgmMap.size() < 1");
    }
    // Both the wanted and the real status must be stopped, and a running tween still keeps the
    // entity. Without a music object, playing stays Stopped, so the state and the tweens decide.
    if (!m_BgmMap.empty() && m_BgmMap.get().status == MUSIC_STOPPED && playing == sf::SoundSource::Stopped &&
        !hasRunningTweens())
        setRemoved(true);
    updateBase();
}

}  // namespace orv
