// A game folder for a benchmark: a temporary directory with a minimal settings.xml, the current
// directory while the benchmark runs, removed at the end.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace orv::bench {

struct TempGame {
    std::filesystem::path path;
    TempGame() {
        namespace fs = std::filesystem;
        std::string tmpl = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
        fs::create_directories(path / "Config");
        std::ofstream(path / "Config/settings.xml")
            << "<?xml version=\"1.0\"?>\n<Quillwick><Settings NovelTitle=\"Bench\" InitialScript=\"start.txt\" "
               "Width=\"640\" Height=\"480\" ApplicationSize=\"Window\"/><GameSettings/></Quillwick>\n";
        fs::current_path(path);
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
