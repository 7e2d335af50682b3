/*
 * Loads a sound's file into memory, starts it silent, and has each update give it its volume. An
 * ended sound effect is removed by its own update, while voices and background voices share one
 * update that differs only in how it treats skip mode and in what may silence them. Background
 * voices ask a list of playing voices that is shared by them all and gathered again when the frame
 * or the registry changes. The choice between archives and loose files is shared by all sounds
 * too. An entity without an audio object still runs its base update.
 */
#include "NSound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "AudioOutput.h"
#include "NHelper.h"
#include "NHelper_StreamLoader.h"
#include "NParser.h"
#include "NStream.h"
#include "NovelState.h"
#include "Parser.h"
#include "ResourcePool.h"
#include "Services.h"
#include "Variables.h"

namespace orv {

namespace {

// Sounds have their own latch (music has another).
LoadMethod g_soundLoadMethod = LOAD_METHOD_UNSET;

// The part of path after the first "Voices/", else after the first "SFX/", else "".
std::wstring fileBelowFolder(const std::wstring& path) {
    // The order of the folders decides, not their place in the path: "SFX/Voices/a.ogg" gives
    // "a.ogg".
    for (const wchar_t* folder : {L"Voices/", L"SFX/"}) {
        const size_t at = path.find(folder);
        if (at != std::wstring::npos) return path.substr(at + std::wcslen(folder));
    }
    return {};
}

// The volume a volume variable gives: its number read as a whole number and held to 0..100;
// none while the variable holds no number (or is not set).
std::optional<float> variableVolume(const std::wstring& variable) {
    if (variable.empty()) return std::nullopt;
    NovelState* state = Services::SysVars();
    // A variable that is not set yet would be reported at every frame.
    const bool logging = state && state->m_debugOutput;
    if (state) state->m_debugOutput = false;
    const std::wstring value = getVariableValue(variable);
    // The earlier value goes back, not true, so debug output that was off stays off.
    if (state) state->m_debugOutput = logging;
    if (!NHelper::isNumberQuiet(value)) return std::nullopt;
    const std::optional<double> number = NHelper::toDouble(value);
    // A number too long for a double is beyond either end.
    const double v = number ? std::trunc(*number) : (value[0] == L'-' ? 0.0 : 100.0);
    return static_cast<float>(std::clamp(v, 0.0, 100.0));
}

// The voices that are playing, gathered once per frame for every background voice (no list is
// built per background voice), with the answer for each taboo prefix asked in that frame.
struct PlayingVoices {
    std::uint64_t pass = 0;
    std::uint64_t generation = 0;
    const EntityRegistry* registry = nullptr;
    std::vector<std::weak_ptr<NEntity>> voices;
    std::vector<std::pair<std::wstring, bool>> answers;  // prefix, a voice with it plays

    void refresh(const EntityRegistry& reg) {
        const std::uint64_t now = Services::entityUpdatePass();
        // Later background voices in the same frame return here, so the registry is walked once
        // for them all. The registry's address is compared too, because another registry could
        // carry the same generation; it starts null, so the first call always gathers.
        if (pass == now && generation == reg.generation() && registry == &reg) return;
        pass = now;
        generation = reg.generation();
        registry = &reg;
        voices.clear();
        answers.clear();
        reg.forEach([this](const std::shared_ptr<NEntity>& e) {
            // Only the VOICE kind is listed, so background voices never silence each other. The
            // list holds weak pointers and keeps no voice alive.
            if (e->getNType() == ntype::VOICE && e->isPlaying()) voices.push_back(e);
        });
    }

    // Prefix "an" matches a voice named "anna" but not "a", since a name shorter than the prefix
    // compares unequal. Whether a voice plays was settled in refresh, so refresh must run first.
    bool silences(const std::wstring& prefix) {
        for (const auto& [p, answer] : answers)
            if (p == prefix) return answer;
        bool found = false;
        for (const auto& weak : voices) {
            const std::shared_ptr<NEntity> v = weak.lock();
            if (v && (prefix.empty() || v->getName().compare(0, prefix.size(), prefix) == 0)) {
                found = true;
                break;
            }
        }
        answers.emplace_back(prefix, found);
        return found;
    }
};

PlayingVoices& playingVoices() {
    static PlayingVoices p;
    return p;
}

}  // namespace

// ---- NSound ----------------------------------------------------------------------------------

void NSound::forgetLoadMethod() { g_soundLoadMethod = LOAD_METHOD_UNSET; }

NSound::NSound(std::wstring name, NType type) : NEntity(type, std::move(name), -1) {
    // Without a source (or a device) no audio object is made: SFML would report every call.
    if (!audio::sourceAvailable()) return;
    // Buffer and sound are made together or not at all, so the other methods test m_sound alone.
    m_buffer = std::make_shared<sf::SoundBuffer>();
    m_sound = std::make_shared<sSound>();
}

bool NSound::loadSoundFromFile(const std::wstring& path, bool loop) {
    const auto start = std::chrono::steady_clock::now();
    const std::wstring file = NStream::normalisePath(gameFolder + path);
    const std::wstring patch = NStream::normalisePath(gameFolder + PATCH_FOLDER + path);

    // The old sound is stopped and detached before anything can fail, so after a failed load
    // nothing plays.
    if (m_sound) {
        m_sound->stop();
        m_sound->resetBuffer();
    }
    m_stream.reset();
    playFilename = fileBelowFolder(NStream::normalisePath(path));
    // "Voices/none" ends here, with the old sound already stopped. It counts as success even
    // without a sound device, which is why this test comes before the one for m_sound.
    if (playFilename == L"none") {
        NHelper::CalcTimePassed(start, L"loadSoundFromFile");
        return true;
    }
    // A name that climbs out of its content folder is never looked up, on disk or in archives.
    if (!NStream::acceptGamePath(path)) return false;
    if (!m_sound) {
        NHelper::OutputDebugStringF(L"WARNING. [loadSoundFromFile] no sound can play (no sound device, or every "
                                    L"OpenAL source in use). filepath:%s%s \n",
                                    file, NHelper::scriptPlace());
        return false;
    }
    // The file is read into a new buffer, and m_buffer changes only once that has worked.
    auto buffer = std::make_shared<sf::SoundBuffer>();
    bool fromFile = false;
    // Once sounds are latched to archives, the disk is not tried. Before that a patch file wins
    // over the game's own; if the patch exists but does not load, the stream is tried next, not
    // the other loose file.
    if (g_soundLoadMethod != LOAD_FROM_STREAM) {
        if (NStream::looseFileExists(patch))
            fromFile = buffer->loadFromFile(NHelper::ws2s(patch));
        else if (NStream::looseFileExists(file))
            fromFile = buffer->loadFromFile(NHelper::ws2s(file));
    }
    if (!fromFile) {
        std::shared_ptr<NStream> stream = NHelper::getStream(file);
        if (!stream) {
            NHelper::OutputDebugStringF(L"[loadSoundFromFile] NStream::open FAILED. filepath:%s%s \n", file,
                                        NHelper::scriptPlace());
            return false;
        }
        if (!buffer->loadFromStream(*stream)) {
            NHelper::OutputDebugStringF(L"[loadSoundFromFile] loadFromStream FAILED. filepath:%s%s \n", file,
                                        NHelper::scriptPlace());
            return false;
        }
        m_stream = std::move(stream);
        latchLoadMethod(g_soundLoadMethod, LOAD_FROM_STREAM, L"[loadSoundFromFile]");
    } else {
        latchLoadMethod(g_soundLoadMethod, LOAD_FROM_FILE, L"[loadSoundFromFile]");
    }
    m_buffer = std::move(buffer);
    // sf::Sound keeps only a pointer to its buffer, so m_buffer must own the samples for as long
    // as they are attached. The volume goes to 0 before play, so nothing is heard at a stale
    // volume.
    m_sound->setBuffer(*m_buffer);
    m_sound->applyVolume(0);
    m_sound->setLoop(loop);
    m_sound->play();
    NHelper::CalcTimePassed(start, L"loadSoundFromFile");
    return true;
}

// An applied volume lasts only until the next update of a playing sound sets it afresh; the own
// volume stays and enters that calculation.
void NSound::setVolume(int volume, bool apply) {
    if (!m_sound) return;
    if (apply)
        m_sound->applyVolume(static_cast<float>(std::clamp(volume, 0, 100)));
    else
        m_sound->ownVolume = volume;
}

int NSound::getVolume(bool fromSource) {
    if (!m_sound) return -1;
    return fromSource ? static_cast<int>(m_sound->getVolume()) : m_sound->ownVolume;
}

bool NSound::isPlaying() { return m_sound && m_sound->getStatus() == sf::SoundSource::Playing; }

EngineTime NSound::nextDueTime() {
    const EngineTime base = baseDueTime();
    if (base == kDueNow || !m_sound) return base;
    // In skip mode the sound has to be muted at once, so it is due without delay.
    if (skipSilences()) return kDueNow;
    switch (m_sound->getStatus()) {
        case sf::SoundSource::Playing: {
            if (m_sound->getLoop() || !m_sound->getBuffer()) return base;
            // A buffer of 3 s played up to 2.2 s makes the entity due in 0.8 s, when the update
            // can find it ended. The time left is held at 0 or above.
            const sf::Time left = m_sound->getBuffer()->getDuration() - m_sound->getPlayingOffset();
            return std::min(base, engineNow() + std::chrono::microseconds(std::max<sf::Int64>(0, left.asMicroseconds())));
        }
        case sf::SoundSource::Stopped:
            // A sound effect that has ended goes at the next update.
            return getNType() == ntype::SFX && !isRemoved() ? kDueNow : base;
        default:
            return base;
    }
}

void NSound::stopPlayback() {
    if (m_sound) m_sound->stop();
}

// Alpha is the own volume one to one: the default of 100 reads as alpha 100, not 255.
sf::Color NSound::getColor() {
    const int own = m_sound ? m_sound->ownVolume : 0;
    return sf::Color(0, 0, 0, static_cast<sf::Uint8>(std::clamp(own, 0, 255)));
}

void NSound::setColor(const sf::Color& c) {
    if (!m_sound) return;
    // Alpha 0 leaves ownVolume at its last value, so getColor does not read 0 afterwards.
    if (c.a == 0)
        m_sound->stop();
    else
        m_sound->ownVolume = c.a;
}

float NSound::settingsVolume(int kindVolume) const {
    const NovelState* state = Services::SysVars();
    if (!state || !m_sound) return 0;
    // Master 80, kind 50 and own volume 100 give 80 x 50 / 100 x 100 / 100 = 40.
    return static_cast<float>(state->sysMasterVolume) * static_cast<float>(kindVolume) / 100.0f *
           static_cast<float>(m_sound->ownVolume) / 100.0f;
}

bool NSound::skipSilences() {
    const NovelState* state = Services::SysVars();
    if (!state || state->m_textReadMethod != 2 || !Services::pNParser) return false;
    const auto& parsers = Services::pNParser->m_parserDeque;
    if (parsers.empty()) return false;
    // Only the newest parser counts; in a state other than these three it is not reading on, and
    // sounds are heard even in skip mode.
    const ParserState s = parsers.back()->getParserState();
    return s == PARSE_CONT || s == PARSE_FIN || s == PARSE_POP;
}

void NSound::Update() {
    if (!m_sound) {
        updateBase();
        return;
    }
    if (skipSilences()) {
        m_sound->applyVolume(0);
        // Returning here leaves out the removal below and updateBase, so an effect that ends
        // during skipping is removed by the first update after it.
        return;
    }
    const sf::SoundSource::Status status = m_sound->getStatus();
    if (status == sf::SoundSource::Playing) {
        // The settings are read again at each update, so a change by the player is heard in sounds
        // already playing.
        const NovelState* state = Services::SysVars();
        m_sound->applyVolume(settingsVolume(state ? state->sysSfxVolume : 0));
    } else if (status == sf::SoundSource::Stopped && !hasRunningTweens()) {
        // A finished sound effect goes (a paused one stays).
        setRemoved(true);
    }
    updateBase();
}

void NSound::updateVoiceKind(const std::wstring& volumeVariable, bool stopWhenSkipping) {
    if (!m_sound) {
        updateBase();
        return;
    }
    if (skipSilences()) {
        m_sound->applyVolume(0);
        // Voices stop for good, while a background voice runs on muted and is heard again further
        // along when skipping ends.
        if (stopWhenSkipping) m_sound->stop();
        return;
    }
    if (m_sound->getStatus() == sf::SoundSource::Playing) {
        // Silencing only mutes: the sound keeps its place and comes back once no matching voice
        // plays.
        if (silencedNow()) {
            m_sound->applyVolume(0);
        } else {
            const NovelState* state = Services::SysVars();
            const std::optional<float> fromVariable = variableVolume(volumeVariable);
            // A volume from the variable replaces the whole product: at 70 the sound plays at 70
            // whatever the master, voice and own volumes are, so a colour fade is not heard
            // meanwhile.
            m_sound->applyVolume(fromVariable ? *fromVariable : settingsVolume(state ? state->sysVoiceVolume : 0));
        }
    }
    // A stopped voice stays until a command removes it.
    updateBase();
}

// ---- NVoice ----------------------------------------------------------------------------------

NVoice::NVoice(std::wstring name) : NSound(std::move(name), ntype::VOICE) {}

void NVoice::Update() { updateVoiceKind(volumeVar, true); }

// ---- NBGVoice --------------------------------------------------------------------------------

NBGVoice::NBGVoice(std::wstring name) : NSound(std::move(name), ntype::BGVOICE) {}

void NBGVoice::Update() { updateVoiceKind(volumeVar, false); }

bool NBGVoice::silencedNow() {
    NovelState* state = Services::SysVars();
    if (!state) return false;
    PlayingVoices& voices = playingVoices();
    voices.refresh(state->m_registry);
    return voices.silences(tabooVoicePrefix);
}

}  // namespace orv
