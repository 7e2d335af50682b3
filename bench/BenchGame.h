// What the benchmarks share: a game folder of their own (a temporary directory with a minimal
// settings.xml, the current directory while the benchmark runs, removed at the end) and a stopwatch.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace orv::bench {

inline double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seconds f takes.
template <class F>
double timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return seconds(std::chrono::steady_clock::now() - start);
}

// A game folder in a temporary directory, the current directory while the benchmark runs.
struct TempGame {
    std::filesystem::path path;
    // settingsAttributes: more attributes of the Settings element (a 640x480 window otherwise);
    // gameSettingsAttributes: those of the GameSettings element (none otherwise).
    explicit TempGame(const std::string& settingsAttributes = "Width=\"640\" Height=\"480\"",
                      const std::string& gameSettingsAttributes = "") {
        namespace fs = std::filesystem;
        std::string tmpl = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
        fs::create_directories(path / "Config");
        std::ofstream(path / "Config/settings.xml")
            << "<?xml version=\"1.0\"?>\n<Quillwick><Settings NovelTitle=\"Bench\" InitialScript=\"start.txt\" "
            << settingsAttributes << " ApplicationSize=\"Window\"/><GameSettings"
            << (gameSettingsAttributes.empty() ? "" : " " + gameSettingsAttributes) << "/></Quillwick>\n";
        fs::current_path(path);
    }
    // Writes text to the file at rel (a path below the game folder), making its folders.
    void write(const std::string& rel, const std::string& text) const {
        std::filesystem::create_directories((path / rel).parent_path());
        std::ofstream(path / rel, std::ios::binary) << text;
    }
    ~TempGame() {
        std::error_code ec;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
        std::filesystem::remove_all(path, ec);
    }
    TempGame(const TempGame&) = delete;
    TempGame& operator=(const TempGame&) = delete;
};

}  // namespace orv::bench
