// Media commands: bgm, soundEffect, voice, voiceReplay, bgvoice, volume, pause, play and movie.
// Sound effects, voices and background voices are registered once per name and reloaded by
// later lines of that name; there is one music entity, and each bgm line gives it a new
// line-keyed state. The volume of a sound entity is the alpha channel of its colour, so volume
// fades are colour tweens.
#include <algorithm>
#include <climits>

#include "CmdHandlerTween.h"
#include "CmdHandlers.h"
#include "Entity.h"
#include "EntityRegistry.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "entities/NBacklog.h"
#include "entities/NMovie.h"
#include "entities/NMusic.h"
#include "entities/NSound.h"

namespace orv {

using namespace tweencmd;

namespace {

const std::wstring SYS_BGM_NAME = L"sysBGM";
const std::wstring BACKLOG_REPLAY_VOICE = L"_sysVoice_backlogReplay";

// A command word ending in "0" (bgm0, soundEffect0, voice0, bgvoice0) starts the sound silent,
// for a later fade-in.
int startVolume(const TokenList& tokens) {
    return !tokens.empty() && !tokens[0].empty() && tokens[0].back() == L'0' ? 0 : 100;
}

bool isSoundKind(NType t) {
    return t == ntype::SFX || t == ntype::VOICE || t == ntype::BGVOICE || t == ntype::BGM;
}

// The kinds whose colour carries a volume (the sounds, and movies).
bool carriesVolume(NType t) { return isSoundKind(t) || t == ntype::MOVIE; }

// The sound entity of kind named name: the registered one (its removal and its fades called
// off, since it plays anew), or a new one (made is set; the caller registers it once it
// loaded). Null after wrongKind's line when the name belongs to an entity of another kind.
template <class T>
std::shared_ptr<T> soundNamed(EntityRegistry& reg, const std::wstring& name, NType kind, const wchar_t* wrongKind,
                              bool& made) {
    made = false;
    if (std::shared_ptr<NEntity> existing = reg.getEntityWithName(name)) {
        auto sound = std::dynamic_pointer_cast<T>(existing);
        if (existing->getNType() != kind || !sound) {
            NHelper::OutputDebugStringF(wrongKind, name, NHelper::scriptPlace());
            return nullptr;
        }
        sound->tweens().clear();
        sound->setRemoved(false);
        return sound;
    }
    made = true;
    if constexpr (std::is_same_v<T, NSound>)
        return std::make_shared<NSound>(name, kind);
    else
        return std::make_shared<T>(name);
}

// A line that names a sound but no file: said with the script and line, and nothing else.
void warnNoFile(const wchar_t* handler, const TokenList& tokens) {
    NHelper::OutputDebugStringF(L"WARNING. (%s) no file given:'%s'%s \n", handler, NHelper::joinTokens(tokens),
                                NHelper::scriptPlace());
}

int pauseOrPlay(const TokenList& tokens, bool play) {
    int count = 0;
    const int line = mainScriptLine();
    for (const auto& e : Tween::getTweenEntitiesFull(tokens, count)) {
        if (!e || !isSoundKind(e->getNType())) continue;
        e->pushNewState(line);
        if (auto music = std::dynamic_pointer_cast<NMusic>(e)) {
            music->setStatus(play ? MUSIC_PLAYING : MUSIC_PAUSED);
        } else if (auto sound = std::dynamic_pointer_cast<NSound>(e); sound && sound->getSound()) {
            if (play)
                sound->getSound()->play();
            else
                sound->getSound()->pause();
        }
    }
    return 0;
}

}  // namespace

int ExecuteBGM(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 2) return 0;
    const bool repeat = tokens.size() == 3 && isWord(tokens[2], WordKeys::CmdOptions_repeat);
    const int line = mainScriptLine();
    EntityRegistry& reg = state->m_registry;
    const std::shared_ptr<NEntity> existing = reg.getEntityWithNType(ntype::BGM);
    std::shared_ptr<NMusic> music = std::dynamic_pointer_cast<NMusic>(existing);
    if (existing && !music) return 0;
    const bool made = !music;
    if (made) music = std::make_shared<NMusic>(SYS_BGM_NAME, 0);

    music->tweens().clear();
    if (!music->pushBgmState(line)) return 0;
    if (!music->loadBgmStreamFromFile(tokens[1])) {
        // Silent from here: the music of the line before does not start again.
        sMusic& failed = music->getCurActiveState();
        failed.status = MUSIC_STOPPED;
        failed.stream.reset();
        failed.fileName = std::make_shared<std::wstring>(tokens[1]);
        return 0;
    }
    music->setLoop(repeat);
    music->setVolume(state->sysBgmVolume, true);
    sMusic& s = music->getCurActiveState();
    s.status = MUSIC_PLAYING;
    s.volume = startVolume(tokens);
    music->setRemoved(false);
    if (made) reg.InsNovelEntity(music, 0, SYS_BGM_NAME);
    return 0;
}

int ExecuteSoundEffect(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || !state->m_gameMode) return 0;
    if (tokens.size() < 3 || tokens[2].empty()) return 0;
    const std::wstring& name = tokens[1];
    bool made = false;
    auto sfx = soundNamed<NSound>(state->m_registry, name, ntype::SFX,
                                  L"ERROR. name:%s already exists but not a sfx file%s \n", made);
    if (!sfx) return 0;
    const bool repeat = tokens.size() == 4 && isWord(tokens[3], WordKeys::CmdOptions_repeat);
    if (!sfx->loadSoundFromFile(L"SFX/" + tokens[2], repeat)) return 0;
    sfx->setVolume(startVolume(tokens), false);
    if (made) state->m_registry.InsNovelEntity(sfx, 0, name);
    return 0;
}

int ExecuteVoice(const TokenList& tokens, bool fromScript) {
    NovelState* state = Services::SysVars();
    if (!state || !state->m_gameMode) return 0;
    if (tokens.size() < 3) {
        warnNoFile(L"ExecuteVoice", tokens);
        return 0;
    }
    EntityRegistry& reg = state->m_registry;
    const std::wstring& name = tokens[1];
    bool made = false;
    auto voice = soundNamed<NVoice>(reg, name, ntype::VOICE, L"ERROR. name:%s already exists but not a voice file%s \n",
                                    made);
    if (!voice) return 0;
    if (name != BACKLOG_REPLAY_VOICE)
        if (auto replay = std::dynamic_pointer_cast<NSound>(reg.getEntityWithName(BACKLOG_REPLAY_VOICE)))
            replay->stopPlayback();
    std::wstring file = tokens[2];
    if (file.starts_with(L'*') || name == BACKLOG_REPLAY_VOICE) {
        if (file.starts_with(L'*')) file.erase(0, 1);
        for (const auto& other : reg.getEntitiesWithNType(ntype::VOICE)) other->stopPlayback();
    }
    if (!voice->loadSoundFromFile(L"Voices/" + file, false)) return 0;
    if (tokens.size() == 4) voice->setVolumeVar(tokens[3]);
    voice->setVolume(startVolume(tokens), false);
    if (fromScript) {
        if (reg.backlog) reg.backlog->pushVoice(file);
        state->m_lastVoiceFile = name;
    }
    if (made) reg.InsNovelEntity(voice, 0, name);
    return 0;
}

int execVoiceReplay(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || state->m_lastVoiceFile.empty()) return 0;
    const std::wstring last = state->m_lastVoiceFile;
    const std::shared_ptr<NEntity> entity = state->m_registry.getEntityWithName(last, true);
    if (!entity) return 0;
    auto voice = std::dynamic_pointer_cast<NVoice>(entity);
    if (entity->getNType() != ntype::VOICE || !voice) {
        NHelper::OutputDebugStringF(L"ERROR. (execVoiceReplay) most recent voice file name:%s isn't a voice file%s \n",
                                    last, NHelper::scriptPlace());
        return 0;
    }
    if (voice->getPlayFileName().empty()) return 0;
    return ExecuteVoice({L"voice", voice->getName(), voice->getPlayFileName()}, false);
}

int ExecuteBGVoice(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || !state->m_gameMode) return 0;
    if (tokens.size() < 3) {
        warnNoFile(L"ExecuteBGVoice", tokens);
        return 0;
    }
    const std::wstring& name = tokens[1];
    bool made = false;
    auto voice = soundNamed<NBGVoice>(state->m_registry, name, ntype::BGVOICE,
                                      L"ERROR. name:%s already exists but not a bgVoice file%s \n", made);
    if (!voice) return 0;
    if (!voice->loadSoundFromFile(L"Voices/" + tokens[2], true)) return 0;
    if (made) state->m_registry.InsNovelEntity(voice, 0, name);
    if (tokens.size() > 3 && tokens[3] != L"none") voice->setVolumeVar(tokens[3]);
    if (tokens.size() > 4) voice->setTabooVoicePrefix(tokens[4]);
    voice->setVolume(startVolume(tokens), false);
    return 0;
}

int ExecuteVolume(const TokenList& tokens, bool sync) {
    int count = 0;
    const Entities entities = Tween::getTweenEntitiesFull(tokens, count);
    const size_t n = static_cast<size_t>(count);
    if (tokens.size() < n + 2) return -1;
    const std::wstring& valueToken = tokens[n + 1];
    if (valueToken.size() < 2 || valueToken.back() != L'%') {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteVolume) not a volume:'%s' (a number and %%, as in 50%%)%s \n",
                                    valueToken, NHelper::scriptPlace());
        return -1;
    }
    const std::wstring number = valueToken.substr(0, valueToken.size() - 1);
    if (!NHelper::isNumber(number)) return -1;
    double ms = 0;
    if (tokens.size() > n + 2 && NHelper::isNumber(tokens[n + 2]))
        ms = std::clamp(clampedReal(tokens[n + 2], INT_MAX), 0.0, static_cast<double>(INT_MAX));
    const float value = static_cast<float>(clampedReal(number, 1.0e6));
    const bool relative = isRelativeForm(tokens);
    const int line = mainScriptLine();
    int filed = 0;
    for (const auto& e : entities) {
        if (!e || e->isRemovedOrRemoving() || !carriesVolume(e->getNType())) continue;
        e->pushNewState(line);
        std::vector<float> init = getInitVals(e.get(), TweenType::COLOR);
        if (init.size() != 4) {
            NHelper::OutputDebugStringF(L"WARNING. (ExecuteVolume) no volume to change. name:%s%s \n", e->getName(),
                                        NHelper::scriptPlace());
            continue;
        }
        // A channel holds 0 to 255: beyond, the volume would wrap round (through 0, which stops
        // the sound).
        const float dest = std::clamp(relative ? init[3] + value : value, 0.0f, 255.0f);
        // Alpha 0 stops a sound: a fade up from silence starts just above it.
        if (dest > 0 && init[3] < 1) init[3] = 1;
        fileTween(*e, TweenType::COLOR, TweenMethod::LINEAR, ms, sync, false, std::move(init), {0, 0, 0, dest});
        ++filed;
    }
    return tweenResult(sync, filed, ms);
}

int ExecutePause(const TokenList& tokens) { return pauseOrPlay(tokens, false); }
int ExecutePlay(const TokenList& tokens) { return pauseOrPlay(tokens, true); }

namespace {
// The largest width or height a movie line may ask for (larger ones are held there).
constexpr int kMaxMovieSide = 16384;
constexpr int kMovieCoordinateLimit = 1000000000;
}  // namespace

// movie name file x y layer width height [repeat]
int ExecuteMovie(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || tokens.size() < 8) return 0;
    if (!NHelper::isNumber(TokenList(tokens.begin() + 3, tokens.begin() + 8))) return 0;
    if (!state->m_gameMode) return 0;
    bool repeat = false;
    if (tokens.size() == 9) {
        if (!isWord(tokens[8], WordKeys::CmdOptions_repeat)) {
            NHelper::OutputDebugStringF(L"\nERROR. (ExecuteMovie) INVALID PARAMETER:'%s'%s \n", tokens[8],
                                        NHelper::scriptPlace());
            return 0;
        }
        repeat = true;
    }
    const std::wstring& name = tokens[1];
    if (state->m_textReadMethod == 2 && !repeat) {
        NHelper::OutputDebugStringF(L"[ExecuteMovie] skip mode: movie '%s' is not started%s \n", name,
                                    NHelper::scriptPlace());
        return 0;
    }
    const int x = std::clamp(clampedInt(tokens[3]), -kMovieCoordinateLimit, kMovieCoordinateLimit);
    const int y = std::clamp(clampedInt(tokens[4]), -kMovieCoordinateLimit, kMovieCoordinateLimit);
    const int layer = clampedInt(tokens[5]);
    const int width = std::min(clampedInt(tokens[6]), kMaxMovieSide);
    const int height = std::min(clampedInt(tokens[7]), kMaxMovieSide);

    auto movie = std::make_shared<NMovie>(name, layer);
    EntityRegistry& reg = state->m_registry;
    if (!name.empty() && reg.getEntityWithName(name)) {
        // The registry refuses the name and says so; nothing is loaded, nothing plays.
        reg.InsNovelEntity(movie, layer, name);
        return 0;
    }
    if (!movie->loadMovieFromFile(tokens[2], x, y, width, height, repeat)) return 0;
    reg.InsNovelEntity(movie, layer, name);
    return 0;
}

}  // namespace orv
