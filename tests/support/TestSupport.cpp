/*
 * Gives a test its own temporary working directory and keeps message boxes and debugger text away
 * from the desktop by recording them. A GameFolder changes the current directory of the whole
 * process, so two of them may be nested but must not overlap otherwise. The handlers set by
 * installTestHooks fill g_boxes and g_debugger and take from g_answers, with g_mutex held, and the
 * free functions use the same lock to hand out copies or queue answers. These records belong to
 * the process, not to a test, and last until cleared.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include "NHelper.h"

namespace orv::test {

namespace fs = std::filesystem;

GameFolder::GameFolder() {
    m_previous = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "orvane-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer, and tmpl holds the
    // real path only afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
    fs::current_path(m_path);
}

GameFolder::~GameFolder() {
    // The error_code overloads keep the destructor from throwing. Going back comes first, so that
    // the folder being removed is no longer the current one.
    std::error_code ec;
    fs::current_path(m_previous, ec);
    const char* keep = std::getenv("ORVANE_KEEP_TEST_DIRS");
    if (!(keep && *keep == '1')) fs::remove_all(m_path, ec);
}

void GameFolder::write(const std::string& relative, const std::string& content) const {
    fs::path p = m_path / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string GameFolder::read(const std::string& relative) const {
    std::ifstream in(m_path / relative, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool GameFolder::exists(const std::string& relative) const { return fs::exists(m_path / relative); }

namespace {
// Default attributes, with each "name=..." in extra replacing the default of that name.
std::string attributes(std::vector<std::pair<std::string, std::string>> defaults, const std::string& extra) {
    std::string out;
    // A name followed by '=' in extra drops the default: Width="800" replaces 640 and leaves
    // Height at 480. Writing both would repeat an attribute, which XML forbids.
    for (auto& [name, value] : defaults)
        if (extra.find(name + "=") == std::string::npos) out += name + "=\"" + value + "\" ";
    return out + extra;
}
}  // namespace

void GameFolder::writeSettings(const std::string& settingsAttributes, const std::string& gameSettingsAttributes,
                               bool inRoot) const {
    std::string s = "<?xml version=\"1.0\"?>\n<Quillwick>\n\t<Settings " +
                    attributes({{"NovelTitle", "Test"},
                                {"InitialScript", "start.txt"},
                                {"Width", "640"},
                                {"Height", "480"},
                                {"ApplicationSize", "Window"}},
                               settingsAttributes) +
                    "/>\n\t<GameSettings " +
                    attributes({{"sysWindowMode", "1"}, {"sysMasterVolume", "100"}}, gameSettingsAttributes) +
                    "/>\n</Quillwick>\n";
    write(inRoot ? "settings.xml" : "Config/settings.xml", s);
}

std::string debugLog(const GameFolder& game) {
    NHelper::flushDebugLog();
    return game.read("debug.txt");
}

int countOf(const std::string& haystack, const std::string& needle) {
    // An empty needle is found at every position and would not move pos on, so the loop below
    // would not end.
    if (needle.empty()) return 0;
    int n = 0;
    for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + needle.size()))
        ++n;
    return n;
}

namespace {
std::mutex g_mutex;
std::vector<ShownBox> g_boxes;
// Taken from the front, one for each box. clearShownBoxes leaves this queue alone, so an unused
// answer goes to the next box, even in a later test.
std::deque<platform::MessageResult> g_answers;
std::string g_debugger;
}  // namespace

std::vector<ShownBox> shownBoxes() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_boxes;
}

void clearShownBoxes() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_boxes.clear();
}

void queueBoxAnswer(platform::MessageResult answer) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answers.push_back(answer);
}

std::string debuggerOutput() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_debugger;
}

// Called by the test main before any test runs.
void installTestHooks() {
    platform::setMessageBoxHandler([](const platform::MessageBoxRequest& r) {
        std::lock_guard<std::mutex> lock(g_mutex);
        platform::MessageResult answer =
            r.buttons == platform::MessageButtons::YesNo ? platform::MessageResult::Yes : platform::MessageResult::Ok;
        if (!g_answers.empty()) {
            answer = g_answers.front();
            g_answers.pop_front();
        }
        g_boxes.push_back({r, answer});
        return answer;
    });
    platform::setDebugOutputSink([](std::string_view text) {
        {
            // The inner block releases the lock before the text is echoed, so a slow stderr does
            // not hold up the readers.
            std::lock_guard<std::mutex> lock(g_mutex);
            g_debugger.append(text);
        }
        if (const char* quiet = std::getenv("ORVANE_TEST_QUIET"); !(quiet && *quiet == '1'))
            fwrite(text.data(), 1, text.size(), stderr);
    });
}

}  // namespace orv::test
