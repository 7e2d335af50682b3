// Writes the demo novel's sounds at build time (nothing is downloaded): a short theme that
// loops (BGM/theme.ogg, eight bars of soft chords with a melody) and a bell-like chime
// (SFX/chime.wav). Usage: demo_sounds <game folder>. Exit code 0 when both were written.
// The files are written sample by sample with SFML's sound file writer: no sound device is
// needed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include <SFML/Audio/OutputSoundFile.hpp>

namespace fs = std::filesystem;

namespace {

constexpr unsigned RATE = 44100;
constexpr double PI = std::numbers::pi;

double noteHz(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// Adds a note with a soft attack and an exponential decay to a mono mix.
void addNote(std::vector<double>& mix, double startS, double lengthS, double hz, double gain, double decay) {
    const size_t from = static_cast<size_t>(startS * RATE);
    const size_t count = static_cast<size_t>(lengthS * RATE);
    for (size_t i = 0; i < count && from + i < mix.size(); ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double attack = std::min(1.0, t / 0.02);
        const double release = std::min(1.0, (lengthS - t) / 0.05);
        const double envelope = attack * std::max(0.0, release) * std::exp(-decay * t);
        // A little of the second and third harmonic makes it less bare than a sine.
        const double wave = std::sin(2 * PI * hz * t) + 0.3 * std::sin(4 * PI * hz * t) + 0.1 * std::sin(6 * PI * hz * t);
        mix[from + i] += gain * envelope * wave;
    }
}

bool write(const fs::path& path, const std::vector<double>& mix) {
    fs::create_directories(path.parent_path());
    std::vector<sf::Int16> samples(mix.size());
    for (size_t i = 0; i < mix.size(); ++i)
        samples[i] = static_cast<sf::Int16>(std::clamp(mix[i], -1.0, 1.0) * 32767.0);
    sf::OutputSoundFile file;
    if (!file.openFromFile(path.string(), RATE, 1)) return false;
    file.write(samples.data(), samples.size());
    return true;
}

// Eight bars at 100 beats a minute, four beats a bar: a chord per bar and a melody in
// quarter notes; the last bar leads back to the first, so the loop has no seam.
std::vector<double> theme() {
    const double beat = 0.6;
    std::vector<double> mix(static_cast<size_t>(8 * 4 * beat * RATE), 0.0);
    // Chord roots (semitones from A4): C, A minor, F, G, C, E minor, F, G.
    const int roots[8] = {-9, -12, -16, -14, -9, -5, -16, -14};
    const bool minor[8] = {false, true, false, false, false, true, false, false};
    const int melody[32] = {3, 7, 10, 7, 3, 0, 3, 7, 0, 3, 7, 3, 5, 3, 0, -2,
                            3, 7, 10, 15, 14, 10, 7, 10, 8, 7, 5, 3, 2, 5, 7, 2};
    for (int bar = 0; bar < 8; ++bar) {
        const double at = bar * 4 * beat;
        const int root = roots[bar] - 12;
        for (int step : {0, minor[bar] ? 3 : 4, 7})
            addNote(mix, at, 4 * beat, noteHz(root + step), 0.12, 0.5);
        for (int b = 0; b < 4; ++b) addNote(mix, at + b * beat, beat, noteHz(melody[bar * 4 + b]), 0.18, 2.5);
    }
    return mix;
}

std::vector<double> chime() {
    std::vector<double> mix(static_cast<size_t>(1.2 * RATE), 0.0);
    addNote(mix, 0.0, 1.2, noteHz(15), 0.35, 4.0);
    addNote(mix, 0.0, 1.2, noteHz(22), 0.2, 5.0);
    addNote(mix, 0.08, 1.1, noteHz(27), 0.15, 6.0);
    return mix;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_sounds <game folder>\n");
        return 2;
    }
    const fs::path game = argv[1];
    bool ok = write(game / "BGM/theme.ogg", theme());
    ok = write(game / "SFX/chime.wav", chime()) && ok;
    if (!ok) std::fprintf(stderr, "demo_sounds: a sound could not be written\n");
    return ok ? 0 : 1;
}
