// Sound cost: the engine's per-frame update (Services::UpdateEntities) for N playing sounds, a
// mix of looping sound effects, voices (one of them taking its volume from a variable) and
// looping background voices (half of them silenced by the playing voices), against a bare loop
// over N sf::Sound that sets the same volumes and reads their status, in the same run. And the
// memory music takes: the peak resident size of a player process streaming a ten-minute OGG
// against one streaming a ten-second OGG.
//
// Run under a display with OpenAL's null device:
//   ALSOFT_DRIVERS=null xvfb-run -a ./bench/audio_bench [N ...] [--no-memory]
// Prints microseconds per frame for both loops (medians over chunks), their ratio (raw, and with
// the engine's empty-scene frame taken off), the engine's cost per sound above the empty frame,
// and the heap allocations the engine's update makes per frame.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include <SFML/Audio.hpp>

#include "Engine.h"
#include "EntityRegistry.h"
#include "NHelper.h"
#include "NParser.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "entities/NSound.h"

using namespace orv;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// ---- allocation counting ------------------------------------------------------------------------

namespace {
// Allocations of this thread (the host thread) while counting is on: the audio threads' own do
// not count.
thread_local bool t_counting = false;
thread_local long long t_allocations = 0;
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    if (t_counting) ++t_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kChunks = 9;
constexpr int kFramesPerChunk = 200;

void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A quiet tone of the given length, written in one-second pieces (no large buffer).
bool writeTone(const fs::path& p, double seconds, unsigned rate) {
    fs::create_directories(p.parent_path());
    sf::OutputSoundFile out;
    if (!out.openFromFile(p.string(), rate, 1)) return false;
    std::vector<sf::Int16> piece(rate);
    for (size_t done = 0, total = static_cast<size_t>(seconds * rate); done < total;) {
        const size_t n = std::min<size_t>(piece.size(), total - done);
        for (size_t i = 0; i < n; ++i)
            piece[i] = static_cast<sf::Int16>(
                8000 * std::sin(2 * std::numbers::pi * 330 * static_cast<double>(done + i) / rate));
        out.write(piece.data(), n);
        done += n;
    }
    return true;
}

void line(const std::wstring& text) {
    TokenList tokens = NHelper::tokenize(text);
    Services::NParser()->getMainParserRef().ParseTokens(text, tokens, false);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The engine's scene of n playing sounds, made by the commands.
void buildEngineScene(int n) {
    for (int i = 0; i < n; ++i) {
        const std::wstring id = std::to_wstring(i);
        switch (i % 3) {
            case 0:
                line(L"soundEffect fx" + id + L" loop.wav repeat");
                break;
            case 1:
                line(L"voice v_" + id + L" long.wav" + (i == 1 ? L" vol" : L""));
                break;
            default:
                line(L"bgvoice bg" + id + L" loop.wav none " + (i % 2 ? L"v_" : L"x_"));
                break;
        }
    }
}

void clearScene() {
    line(L"fadeout all 0");
    BuryEntities();
}

double engineFrameUs(int frames) {
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) Services::UpdateEntities();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
}

// The bare loop: the volumes the engine's update gave, set on n sounds whose status is read.
struct BareScene {
    std::vector<std::unique_ptr<sf::Sound>> sounds;
    std::vector<float> volumes;
    BareScene(const std::vector<float>& vols, const sf::SoundBuffer& buffer) : volumes(vols) {
        for (size_t i = 0; i < vols.size(); ++i) {
            sounds.push_back(std::make_unique<sf::Sound>(buffer));
            sounds.back()->setLoop(true);
            sounds.back()->play();
        }
    }
    double frameUs(int frames) {
        const auto start = Clock::now();
        for (int f = 0; f < frames; ++f)
            for (size_t i = 0; i < sounds.size(); ++i)
                if (sounds[i]->getStatus() == sf::SoundSource::Playing) sounds[i]->setVolume(volumes[i]);
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
    }
};

struct Figures {
    double engine = 0, bare = 0, ratio = 0, allocations = 0;
    int playing = 0;
};

Figures measure(int n, const sf::SoundBuffer& bareBuffer) {
    std::vector<double> e, b;
    Figures f;
    for (int round = 0; round < 2; ++round) {
        buildEngineScene(n);
        engineFrameUs(10);  // warm-up
        std::vector<float> volumes;
        f.playing = 0;
        Services::Entities()->forEach([&](const std::shared_ptr<NEntity>& entity) {
            if (auto s = std::dynamic_pointer_cast<NSound>(entity); s && s->getSound()) {
                volumes.push_back(s->getSound()->getVolume());
                f.playing += s->isPlaying() ? 1 : 0;
            }
        });
        t_allocations = 0;
        t_counting = true;
        for (int c = 0; c < kChunks; ++c) e.push_back(engineFrameUs(kFramesPerChunk));
        t_counting = false;
        f.allocations = static_cast<double>(t_allocations) / (kChunks * kFramesPerChunk);
        clearScene();
        BareScene bare(volumes, bareBuffer);
        bare.frameUs(10);
        for (int c = 0; c < kChunks; ++c) b.push_back(bare.frameUs(kFramesPerChunk));
    }
    f.engine = median(e);
    f.bare = median(b);
    f.ratio = f.engine / f.bare;
    return f;
}

// ---- memory of streamed music -----------------------------------------------------------------

// In a process of its own: the engine in game, playing music for three seconds; prints the
// peak resident size in KiB.
int musicChild(const fs::path& game, const std::string& file) {
    fs::current_path(game);
    if (!CreateRenderWindow_Simple(nullptr, 0)) return 1;
    Services::SysVars()->m_debugOutput = false;
    line(L"bgm " + NHelper::s2ws(file) + L" repeat");
    const auto end = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < end) {
        UpdateRenderWindow();
        sf::sleep(sf::milliseconds(5));
    }
    const bool playing = Services::Entities()->getEntityWithNType(ntype::BGM) &&
                         Services::Entities()->getEntityWithNType(ntype::BGM)->isPlaying();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld %d\n", usage.ru_maxrss, playing ? 1 : 0);
    std::fflush(stdout);
    DestroyRenderWindow();
    return 0;
}

// Peak resident KiB of a child process streaming file (-1 when it failed).
long peakWhilePlaying(const fs::path& game, const std::string& file, bool& played) {
    const std::string cmd = "'/proc/" + std::to_string(::getpid()) + "/exe' --music-child '" + game.string() +
                            "' '" + file + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    long kib = -1;
    int playing = 0;
    if (std::fscanf(p, "%ld %d", &kib, &playing) != 2) kib = -1;
    pclose(p);
    played = playing == 1;
    return kib;
}

void writeSettings(const fs::path& game) {
    writeFile(game / "Config/settings.xml",
              "<?xml version=\"1.0\"?>\n<Quillwick><Settings NovelTitle=\"Bench\" InitialScript=\"start.txt\" "
              "Width=\"320\" Height=\"240\" ApplicationSize=\"Window\" CommandFile=\"commands.xml\"/>"
              "<GameSettings sysWindowMode=\"1\" sysMasterVolume=\"80\" sysBgmVolume=\"70\" sysSfxVolume=\"60\" "
              "sysVoiceVolume=\"50\"/></Quillwick>\n");
    writeFile(game / "Config/commands.xml",
              "<?xml version=\"1.0\"?>\n<ScriptStrings><Keywords><Types><t name=\"all\" custom=\"all\"/></Types>"
              "<CmdOptions><o name=\"repeat\" custom=\"repeat\"/></CmdOptions></Keywords></ScriptStrings>\n");
    writeFile(game / "Scripts/start.txt", "// bench\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--music-child") return musicChild(argv[2], argv[3]);
    std::vector<int> sizes;
    bool memory = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-memory")
            memory = false;
        else if (std::atoi(argv[i]) > 0)
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) sizes = {16, 64, 240};

    const fs::path dir = fs::temp_directory_path() / ("orvane_audio_bench_" + std::to_string(::getpid()));
    writeSettings(dir);
    if (!writeTone(dir / "SFX/loop.wav", 1, 22050) || !writeTone(dir / "Voices/loop.wav", 1, 22050) ||
        !writeTone(dir / "Voices/long.wav", 30, 8000)) {
        std::fprintf(stderr, "the test tones could not be written\n");
        return 1;
    }
    fs::current_path(dir);
    if (!CreateRenderWindow_Simple(nullptr, 0)) {
        std::fprintf(stderr, "the engine did not start (no display?)\n");
        return 1;
    }
    NovelState& state = *Services::SysVars();
    state.m_debugOutput = false;
    line(L"var vol = 40");
    sf::SoundBuffer bareBuffer;
    bareBuffer.loadFromFile((dir / "SFX/loop.wav").string());

    // What every frame's update costs before its sounds (the pointer's hover test, the camera,
    // the line-keyed trims): the per-sound figures are taken above it.
    std::vector<double> emptyChunks;
    for (int c = 0; c < kChunks; ++c) emptyChunks.push_back(engineFrameUs(kFramesPerChunk));
    const double empty = median(emptyChunks);
    std::printf("empty scene: engine update %.2f us/frame\n", empty);
    std::printf("%8s %9s %15s %15s %8s %17s %16s %13s\n", "sounds", "playing", "engine us/fr", "bare us/fr", "ratio",
                "above empty", "engine us/sound", "allocs/frame");
    for (int n : sizes) {
        const Figures f = measure(n, bareBuffer);
        const double above = f.engine - empty;
        std::printf("%8d %9d %15.2f %15.2f %8.2f %17.2f %16.3f %13.2f\n", n, f.playing, f.engine, f.bare, f.ratio,
                    above / f.bare, above / n, f.allocations);
        std::fflush(stdout);
    }
    DestroyRenderWindow();

    if (memory) {
        // Music streams: the ten-minute file needs no more memory than the ten-second one.
        const fs::path game = dir / "music";
        writeSettings(game);
        if (!writeTone(game / "BGM/short.ogg", 10, 22050) || !writeTone(game / "BGM/long.ogg", 600, 22050)) {
            std::fprintf(stderr, "the music could not be written\n");
            return 1;
        }
        bool shortPlayed = false, longPlayed = false;
        const long shortKib = peakWhilePlaying(game, "short.ogg", shortPlayed);
        const long longKib = peakWhilePlaying(game, "long.ogg", longPlayed);
        std::printf("music (loose OGG files, %.1f KiB and %.1f KiB): peak RSS 10 s %ld KiB%s, 10 min %ld KiB%s, "
                    "difference %ld KiB\n",
                    fs::file_size(game / "BGM/short.ogg") / 1024.0, fs::file_size(game / "BGM/long.ogg") / 1024.0,
                    shortKib, shortPlayed ? "" : " (not playing!)", longKib, longPlayed ? "" : " (not playing!)",
                    longKib - shortKib);
    }
    fs::current_path(dir.parent_path());
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
