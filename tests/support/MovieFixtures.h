// Movies for the tests, made by the ffmpeg tool in the test's own game folder: 64x48 pictures at
// 10 frames a second, red for the first second, green for the second, blue for the third (with a
// 22050 Hz sound track or without), a sound-only file, truncated copies and text that only has a
// movie's name.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Image.hpp>

namespace orv::test {

inline bool runFfmpeg(const std::string& args) {
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args;
    return std::system(command.c_str()) == 0;
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The three-colour movie (one colour per second, 3 s); its sound may run on past the pictures.
inline bool writeColourMovie(const std::filesystem::path& file, bool withSound, int soundSeconds = 3) {
    std::filesystem::create_directories(file.parent_path());
    std::string args =
        "-f lavfi -i color=c=red:s=64x48:r=10:d=1 -f lavfi -i color=c=lime:s=64x48:r=10:d=1 "
        "-f lavfi -i color=c=blue:s=64x48:r=10:d=1 ";
    if (withSound) args += "-f lavfi -i sine=f=440:r=22050:d=" + std::to_string(soundSeconds) + " ";
    args += "-filter_complex '[0][1][2]concat=n=3:v=1:a=0[v]' -map '[v]' ";
    if (withSound) args += "-map 3:a -c:a pcm_s16le ";
    args += "-c:v mpeg4 -q:v 2 -pix_fmt yuv420p " + quoted(file);
    return runFfmpeg(args);
}

// A sound-only file of the given length.
inline bool writeSoundOnlyMovie(const std::filesystem::path& file, double seconds) {
    std::filesystem::create_directories(file.parent_path());
    return runFfmpeg("-f lavfi -i sine=f=330:r=22050:d=" + std::to_string(seconds) + " -c:a pcm_s16le " +
                     quoted(file));
}

inline std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeAll(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// The colours of the three seconds, as the decoder gives them back (close, not exact).
inline const sf::Color kSecondColours[3] = {sf::Color(255, 0, 0), sf::Color(0, 255, 0), sf::Color(0, 0, 255)};

inline bool near(sf::Color a, sf::Color b, int tolerance = 40) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace orv::test
