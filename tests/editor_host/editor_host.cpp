// editor_host: an editor host for the Orvane engine, driven by a session file.
//
// It is what an editor does with the engine, and nothing more: it loads the engine library with
// dlopen, finds each function of engine/include/Engine.h by its plain name, makes X11 top-level
// windows of its own and lets the engine render into a child of one of them. A session file
// says what to do, one step a line (see usage()); every step is printed, and the program ends
// with 0 when every comparison of the session held, else with 1 after naming the failed steps.
// No step waits for long: message boxes are printed to standard error and answered at once.
//
// On a desktop a person can watch the session (the windows open at the top left of the screen).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The leak checker's own check, present when the program is built with the address sanitizer.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace {

// This text is the reference for the session language that Host::run carries out, so a step added
// or changed there has to be changed here too.
void usage() {
    std::puts(
        "usage: editor_host [--engine LIB] [--verbose] [-D NAME=VALUE]... SESSION\n"
        "\n"
        "  --engine LIB   the engine library (default: Dlls/libEngine.so in the game folder)\n"
        "  --verbose      also show what the engine writes to standard error\n"
        "  -D NAME=VALUE  ${NAME} in the session stands for VALUE\n"
        "\n"
        "Session steps (one a line; # starts a remark; \"...\" quotes a word):\n"
        "  folder new | folder PATH      work in a new empty game folder, or in PATH (first step)\n"
        "  write PATH ... end            write the lines up to \"end\" into PATH below the folder\n"
        "  image PATH W H R G B [A]      write a PNG of one colour\n"
        "  text NAME ... end             keep the lines up to \"end\" as the text @NAME\n"
        "  host W H                      make the editor's top-level window\n"
        "  start SCRIPT W H [@TEXT]      start the engine in the window (editor usage)\n"
        "  push SCRIPT @TEXT|PATH|null LINE reset|keep   setNovelScriptText\n"
        "  frames N                      N engine steps at the player's pace (1 ms apart)\n"
        "  until TEXT [SECONDS]          steps at the player's pace until debug.txt has TEXT since the\n"
        "                                mark (fails after SECONDS, 30 by default)\n"
        "  testplay on|off               setGameMode\n"
        "  gamemode N                    getGameMode returns N\n"
        "  move X Y                      put the pointer at (X, Y) of the engine's window\n"
        "  click X Y [left|right|middle] move there and click\n"
        "  wheel up|down N               N notches of the wheel\n"
        "  key KEYSYM                    press and release a key (Return, space, a, ...)\n"
        "  addcg IMAGE                   AddCG\n"
        "  resolution W H                setEngineResolution\n"
        "  info FIELD=VALUE...           getDLLInformation: mouse=X,Y state kind width height zoom\n"
        "                                type name; ups>=N dps>=N\n"
        "  pixel X Y [not] R G B [TOL]   the engine's window shows (not) that colour at (X, Y)\n"
        "  mark                          later log steps look only at what debug.txt gains from here\n"
        "  log [no|count N] TEXT         debug.txt has (not, N times) TEXT since the mark\n"
        "  boxes N [TEXT]                N message boxes (with TEXT) were shown so far\n"
        "  preview open W H [parent=bogus|dead] [expect=0]   a second top-level window and the preview\n"
        "  preview particle IMAGE COUNT EXTRA LIFEMIN LIFEMAX PX PY SX SY EX EY\n"
        "  preview frames N | preview pixel X Y [not] R G B [TOL] | preview close\n"
        "  functional yes|no             isEngineFunctional\n"
        "  stop                          DestroyRenderWindow");
}

// ---- the engine's functions, found by name ------------------------------------------------------

struct EngineApi {
// The single list of engine functions. It is expanded twice, once to declare the pointers and once
// to look them up, so a new function needs its name here and its declaration in Engine.h.
#define ORVANE_HOST_FUNCTIONS(X)                                                                            \
    X(SetupBugTrapExceptionHandler)                                                                         \
    X(CreateRenderWindow) X(InitNovelSettings) X(UpdateRenderWindow) X(DestroyRenderWindow) X(getGameOver)  \
    X(setNovelScriptText) X(setGameMode) X(getGameMode) X(AddCG) X(getDLLInformation) X(setEngineResolution) \
    X(isEngineFunctional) X(OutputDebugStringN) X(CreateRenderWindow_ParticleSys)                          \
    X(UpdateRenderWindow_ParticleSys) X(DestroyRenderWindow_ParticleSys) X(SetParticleInfo) X(getDLLVersion)
// decltype takes the type from the declaration in Engine.h without using the function, so the
// program need not be linked with the engine. The leading :: picks the global function, because
// the member being declared has the same name.
#define ORVANE_HOST_POINTER(name) decltype(&::name) name = nullptr;
    ORVANE_HOST_FUNCTIONS(ORVANE_HOST_POINTER)
#undef ORVANE_HOST_POINTER
    void* library = nullptr;

    // Either all the functions are found or the result is false, with the first missing name in
    // error. No other code may call through these pointers before this has returned true.
    bool load(const std::string& path, std::string& error) {
        // RTLD_NOW makes a symbol the library cannot resolve fail here, with a message, and not in
        // the middle of a later step. RTLD_LOCAL keeps the library's own symbols from serving
        // other libraries loaded later.
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            // dlerror hands its message out once and then forgets it, so it is fetched a single
            // time and may be null.
            const char* e = dlerror();
            error = e ? e : "dlopen failed";
            return false;
        }
#define ORVANE_HOST_RESOLVE(name)                                                           \
    name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                      \
    if (!name) {                                                                            \
        error = std::string("the engine library has no function ") + #name;                 \
        return false;                                                                       \
    }
        ORVANE_HOST_FUNCTIONS(ORVANE_HOST_RESOLVE)
#undef ORVANE_HOST_RESOLVE
        return true;
    }
};

// ---- text helpers -------------------------------------------------------------------------------

std::u16string toU16(const std::string& utf8) {
    // Decodes UTF-8 by its lead byte: the top bits tell how many bytes follow, and each of those
    // adds six bits. E2 82 AC starts with 2, becomes 0x82 and then 0x20AC.
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0;
        int extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            extra = 2;
        } else {
            cp = c & 0x07;
            extra = 3;
        }
        ++i;
        // The check against size() ends a sequence that is cut off by the end of the text, so
        // nothing is read past it.
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = (cp << 6) | (utf8[i] & 0x3F);
        if (cp >= 0x10000) {
            // A code point above 0xFFFF needs two units. 0x1F600 less 0x10000 is 0xF600: its upper
            // ten bits are 0x3D, its lower ten 0x200, which gives D83D DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string toUtf8(const char16_t* s) {
    // A null pointer gives an empty string, so a result of the engine can be passed in directly.
    std::string out;
    for (; s && *s; ++s) {
        char32_t cp = *s;
        // Reading s[1] is allowed because *s is not the terminator, so at worst s[1] is. D83D DE00
        // joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra ++s skips the second
        // half.
        if (cp >= 0xD800 && cp <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[1] - 0xDC00);
            ++s;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Splits a step into words; "..." makes one word (with \" and \\ inside).
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string w;
        // A quote counts only at the start of a word. To put a space into a FIELD=VALUE word the
        // whole word is quoted, as in "name=a b.png", because in name="a b.png" the space would
        // still split it.
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                w.push_back(line[i]);
            }
            // Skips the closing quote. When the quote is never closed, i ends up past the end, and
            // the loop conditions, which compare with size(), simply stop. An empty pair of quotes
            // still makes a word, an empty one.
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') w.push_back(line[i++]);
        }
        out.push_back(w);
    }
    return out;
}

bool toInt(const std::string& s, long& out) {
    // Without this test an empty word would pass as 0, because strtol leaves end on the terminator
    // when it finds no digits.
    if (s.empty()) return false;
    char* end = nullptr;
    // Base 0 accepts 0x10 as 16, but also reads a leading zero as octal, so 010 is 8. Any text
    // left after the number makes the word invalid.
    out = std::strtol(s.c_str(), &end, 0);
    return end && *end == '\0';
}

bool toFloat(const std::string& s, float& out) {
    // As in toInt, an empty word would otherwise be taken for 0.
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtof(s.c_str(), &end);
    return end && *end == '\0';
}

std::string readFile(const fs::path& p) {
    // A file that does not exist reads as empty text. The loops that wait for debug.txt rely on
    // this while the engine has not created it yet. Binary mode keeps the length equal to the byte
    // count, which the log mark is measured in.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int countOf(const std::string& haystack, const std::string& needle) {
    // An empty needle is found at every position and moves the search on by nothing, so the loop
    // below would not end.
    if (needle.empty()) return 0;
    int n = 0;
    // Matches do not overlap: "aaaa" contains "aa" twice, since the search goes on behind each
    // match.
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

// ---- a PNG of one colour (stored, uncompressed deflate blocks) --------------------------------------

unsigned long crc32Of(const unsigned char* data, size_t n, unsigned long crc = 0) {
    // The table holds the CRC-32 that PNG prescribes, worked out for each byte value on the first
    // call. Flipping the bits before and after lets a caller pass an earlier result as crc to
    // continue over more data.
    static unsigned long table[256];
    static bool made = false;
    if (!made) {
        for (unsigned long k = 0; k < 256; ++k) {
            unsigned long c = k;
            for (int j = 0; j < 8; ++j) c = (c & 1) ? 0xEDB88320UL ^ (c >> 1) : c >> 1;
            table[k] = c;
        }
        made = true;
    }
    crc = crc ^ 0xFFFFFFFFUL;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFUL;
}

void putBig32(std::string& out, unsigned long v) {
    // PNG stores numbers with the highest byte first: 1000, which is 0x3E8, is written as 00 00 03
    // E8.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void chunk(std::string& png, const char* type, const std::string& data) {
    // The length counts the data alone, while the checksum covers the type and the data. An IEND
    // chunk therefore has length 0 but still carries a checksum over its four letters. type must
    // have at least four characters.
    putBig32(png, data.size());
    std::string body = std::string(type, 4) + data;
    png += body;
    putBig32(png, crc32Of(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}

// The picture is built from the inside out: rows of pixels, a zlib stream around them, then the
// PNG chunks. Storing the data uncompressed avoids the need for a compression library.
bool writePng(const fs::path& path, unsigned w, unsigned h, const unsigned char rgba[4]) {
    std::string raw;
    raw.reserve((w * 4 + 1) * h);
    for (unsigned y = 0; y < h; ++y) {
        // Each row starts with its filter number, and 0 means that the pixels follow unchanged. A
        // 40 by 40 image thus takes (40 * 4 + 1) * 40 = 6440 bytes.
        raw.push_back(0);
        for (unsigned x = 0; x < w; ++x) raw.append(reinterpret_cast<const char*>(rgba), 4);
    }
    // The two bytes of the zlib header. Read as one number they must be divisible by 31, and
    // 0x7801 is 31 * 991.
    std::string z = "\x78\x01";
    // The Adler-32 checksum that ends a zlib stream. It is taken over the raw rows, not over the
    // blocks that carry them.
    unsigned long a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block has a 16-bit length, so longer data is split: 160200 bytes, an image of 200
    // by 200, become blocks of 65535, 65535 and 29130. The test for at == 0 gives even empty data
    // its one final block, which the format demands.
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        const bool last = at + n >= raw.size();
        z.push_back(last ? 1 : 0);
        // The length is written low byte first and then repeated with its bits flipped, by which a
        // reader recognises a damaged block. 6440 is 0x1928 and becomes 28 19 D7 E6.
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, at, n);
        at += n;
        if (last) break;
    }
    // Unlike the block lengths, the checksum goes highest byte first.
    putBig32(z, (b << 16) | a);
    std::string ihdr;
    putBig32(ihdr, w);
    putBig32(ihdr, h);
    // 8 bits a channel, colour type 6 (red, green, blue, alpha), then three zeros for the standard
    // compression, the standard filters and no interlacing. The explicit length 5 is needed
    // because the string would otherwise end at the first zero.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << png;
    return static_cast<bool>(out);
}

// ---- standard error, kept to count message boxes ------------------------------------------------------

class StderrCapture {
public:
    // Puts a pipe in place of file descriptor 2, so whatever the process writes there is caught,
    // including output of the engine library. A thread empties the pipe all the time, since a full
    // pipe would block the writer. If no pipe can be made, nothing is redirected and text() stays
    // empty.
    void start(bool echo) {
        m_echo = echo;
        int fds[2];
        if (pipe(fds) != 0) return;
        m_saved = dup(STDERR_FILENO);
        dup2(fds[1], STDERR_FILENO);
        // Descriptor 2 is now the one write end this function leaves open. The thread ends when
        // that is closed, so a second one kept here would make stop() wait for ever.
        close(fds[1]);
        m_read = fds[0];
        m_thread = std::thread([this] {
            char buf[4096];
            for (;;) {
                const ssize_t n = read(m_read, buf, sizeof buf);
                if (n <= 0) break;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_text.append(buf, static_cast<size_t>(n));
                }
                // The echo goes to the saved descriptor, because writing to standard error would
                // feed the text back into the pipe. It happens outside the lock, so a slow
                // terminal does not hold up text().
                if (m_echo && m_saved >= 0) (void)!write(m_saved, buf, static_cast<size_t>(n));
            }
        });
    }
    // The order matters: restoring descriptor 2 closes the write end of the pipe, the thread then
    // reads the rest and ends, and the descriptors it uses are closed after the join. The early
    // return makes a second call harmless.
    void stop() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        if (m_thread.joinable()) m_thread.join();
        close(m_read);
        close(m_saved);
        m_saved = -1;
    }
    std::string text() {
        std::fflush(stderr);
        // The text travels through the pipe to the thread, so what was written just now needs a
        // moment to reach m_text.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }

private:
    bool m_echo = false;
    int m_saved = -1;
    int m_read = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_text;
};

// ---- the session --------------------------------------------------------------------------------

struct Step {
    // The line of the session file on which the step begins. For write and text that is the line
    // before the block.
    int line = 0;
    std::string text;
    // readSession drops a step without words, so words[0], the name of the step, can be read
    // without a check.
    std::vector<std::string> words;
    std::string block;  // the lines of write and text steps
};

// Xlib reports most errors later than the call that caused them, through the handler below.
// readPixel compares this count before and after its request to learn whether that request failed.
int g_xErrors = 0;
int countXError(Display*, XErrorEvent*) {
    ++g_xErrors;
    // Returning lets the program go on, whereas Xlib's own handler would end it at the first
    // error.
    return 0;
}

// Holds what lasts from one step to the next: the folder, the loaded engine, the windows and the
// log mark. The engine is loaded by the first step that needs it. finish() takes everything down
// again and may be called more than once, which the destructor relies on.
class Host {
public:
    Host(std::string engineOption, bool verbose) : m_engineOption(std::move(engineOption)), m_verbose(verbose) {}
    ~Host() { finish(); }

    // Runs one step; false (with why) when a comparison did not hold or the step could not be done.
    bool run(const Step& s, std::string& why);
    void finish();
    // To be set before finish(), which otherwise deletes a folder that the session made.
    bool keepFolder = false;
    const fs::path& folder() const { return m_folder; }
    std::string capturedTail(size_t lines);

private:
    bool needEngine(std::string& why);
    bool needWindow(std::string& why);
    Window makeTopLevel(int x, int w, int h, const char* title);
    void drainHostEvents();
    bool readPixel(Window w, long x, long y, unsigned char rgb[3]);
    bool comparePixel(Window w, std::vector<std::string> v, size_t at, std::string& why);
    bool waitForLog(std::string& why);
    void sendButton(unsigned button, long x, long y);
    bool stepInfo(const Step& s, std::string& why);
    bool stepLog(const Step& s, std::string& why);
    bool stepPreview(const Step& s, std::string& why);
    std::u16string textOf(const std::string& source, bool& ok);

    std::string m_engineOption;
    bool m_verbose = false;
    fs::path m_folder;
    // True just for a folder made by "folder new", so that a folder named by its path is never
    // deleted.
    bool m_madeFolder = false;
    EngineApi m_api;
    bool m_loaded = false;
    Display* m_dpy = nullptr;
    Window m_host = 0;
    // Made by the first preview that needs a real parent and used again by later ones, whatever
    // size they ask for.
    Window m_previewHost = 0;
    // The engine's window inside m_host. Clicks and keys are sent to it, and its pixels are the
    // ones compared.
    OrvaneWindow m_child = 0;
    OrvaneWindow m_preview = 0;
    int m_hostWidth = 0;
    bool m_engineRunning = false;
    // Set by the stop step. From then on waitForLog must not send its line, which a closed log
    // would not take.
    bool m_logClosed = false;
    std::map<std::string, std::string> m_texts;
    // A position in bytes in debug.txt, set by the mark step. log and until search from here on.
    size_t m_logMark = 0;
    int m_sentinel = 0;
    // Made-up time stamps that rise with every event sent. They start at 1 because 0 means the
    // current time to X.
    unsigned long m_fakeTime = 1;
    StderrCapture m_stderr;
    bool m_capturing = false;
};

std::string Host::capturedTail(size_t lines) {
    // After finish() nothing is captured any more, so main has to ask for the tail before it.
    if (!m_capturing) return {};
    const std::string t = m_stderr.text();
    size_t at = t.size();
    // Walks back from the end until it has met lines + 1 line feeds. The first of them normally
    // ends the last line, so for 2 lines of "a\nb\nc\n" the result is "\nb\nc\n", with the feed
    // before the wanted lines still in it.
    for (size_t n = 0; n <= lines && at > 0;) {
        --at;
        if (t[at] == '\n') ++n;
    }
    return t.substr(at);
}

bool Host::needEngine(std::string& why) {
    // Later calls end here, so any step can ask for the engine at no cost.
    if (m_loaded) return true;
    if (m_folder.empty()) {
        why = "no game folder yet (the first step is folder)";
        return false;
    }
    std::string path = m_engineOption.empty() ? (m_folder / "Dlls/libEngine.so").string() : m_engineOption;
    // Boxes are printed and answered at once: nobody has to click for a session to go on.
    setenv("ORVANE_MESSAGEBOX", "stderr", 1);
    // Without a choice made from outside, OpenAL Soft gets its silent output, so a session needs
    // no sound device. Both variables are set before the library is loaded, so that it finds them
    // from the start.
    if (!getenv("ALSOFT_DRIVERS")) setenv("ALSOFT_DRIVERS", "null", 1);
    // The capture begins before loading, so that messages written during loading are in the text
    // as well.
    m_stderr.start(m_verbose);
    m_capturing = true;
    if (!m_api.load(path, why)) {
        // main looks for "cannot load" at the start of this message to end the session, so the
        // wording here and the test there must change together.
        why = "cannot load the engine " + path + ": " + why;
        return false;
    }
    m_loaded = true;
    std::printf("         engine %s, version %s\n", path.c_str(), toUtf8(m_api.getDLLVersion()).c_str());
    return true;
}

bool Host::needWindow(std::string& why) {
    if (!needEngine(why)) return false;
    // After a stop step m_child still holds the old window number, so it is m_engineRunning that
    // turns the later steps away.
    if (!m_engineRunning || !m_child) {
        why = "the engine is not started (start)";
        return false;
    }
    return true;
}

Window Host::makeTopLevel(int x, int w, int h, const char* title) {
    Window win = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), x, 0, static_cast<unsigned>(w),
                                     static_cast<unsigned>(h), 0, 0, 0x202020);
    XStoreName(m_dpy, win, title);
    // The events are chosen before the window is mapped, or the MapNotify waited for below could
    // be missed.
    XSelectInput(m_dpy, win, StructureNotifyMask | ExposureMask);
    XMapRaised(m_dpy, win);
    // Wait (a little) until it is on the screen.
    const auto until = Clock::now() + std::chrono::seconds(3);
    XEvent ev;
    for (bool mapped = false; !mapped && Clock::now() < until;) {
        // XCheckWindowEvent returns at once when there is no event and takes none that belong to
        // other windows. If no MapNotify comes within the 3 seconds the window is returned all the
        // same, and a later pixel step tells that it cannot be read.
        while (XCheckWindowEvent(m_dpy, win, StructureNotifyMask, &ev))
            if (ev.type == MapNotify) mapped = true;
        if (!mapped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Waits until the server has handled all requests, so the window exists there before its
    // number is given to the engine.
    XSync(m_dpy, False);
    return win;
}

void Host::drainHostEvents() {
    // The preview can run without a host step, and then there is no display to read from.
    // Otherwise the host's own events are thrown away here after each frame, which keeps their
    // queue from growing.
    if (!m_dpy) return;
    XEvent ev;
    while (XPending(m_dpy)) XNextEvent(m_dpy, &ev);
}

bool Host::readPixel(Window w, long x, long y, unsigned char rgb[3]) {
    // Brings in the errors of earlier requests first, so that they are already part of
    // errorsBefore and are not blamed on the read.
    XSync(m_dpy, False);
    const int errorsBefore = g_xErrors;
    // The server refuses to read from a window that is not shown or at a point outside it. That
    // gives a null image and an error, which the handler counts.
    XImage* img = XGetImage(m_dpy, w, static_cast<int>(x), static_cast<int>(y), 1, 1, AllPlanes, ZPixmap);
    XSync(m_dpy, False);
    if (!img || g_xErrors != errorsBefore) {
        if (img) XDestroyImage(img);
        return false;
    }
    const unsigned long p = XGetPixel(img, 0, 0);
    // Takes one colour out of the pixel by its mask and stretches it to 0 to 255. With the 16-bit
    // green mask 0x07E0 the shift is 5 and the maximum 63, so 32 becomes 32 * 255 / 63 = 129. A
    // mask of zero has no lowest bit to look for and gives 0.
    auto channel = [p](unsigned long mask) {
        if (!mask) return 0u;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        const unsigned long max = mask >> shift;
        return static_cast<unsigned>(((p & mask) >> shift) * 255 / max);
    };
    rgb[0] = static_cast<unsigned char>(channel(img->red_mask));
    rgb[1] = static_cast<unsigned char>(channel(img->green_mask));
    rgb[2] = static_cast<unsigned char>(channel(img->blue_mask));
    XDestroyImage(img);
    return true;
}

// at is the index of X in the words: 1 for pixel, 2 for preview pixel. v is a copy because the
// word "not" is taken out of it, after which both forms have their numbers in the same places.
bool Host::comparePixel(Window w, std::vector<std::string> v, size_t at, std::string& why) {
    long x, y, r, g, b, tol = 8;
    // "pixel X Y not R G B": any other colour.
    const bool other = v.size() > at + 2 && v[at + 2] == "not";
    if (other) v.erase(v.begin() + static_cast<long>(at) + 2);
    if (v.size() < at + 5 || !toInt(v[at], x) || !toInt(v[at + 1], y) || !toInt(v[at + 2], r) ||
        !toInt(v[at + 3], g) || !toInt(v[at + 4], b) || (v.size() > at + 5 && !toInt(v[at + 5], tol))) {
        why = "pixel X Y [not] R G B [TOL]";
        return false;
    }
    unsigned char rgb[3] = {0, 0, 0};
    bool got = false;
    // The window system may still be putting the last frame up: look again for a moment.
    const auto until = Clock::now() + std::chrono::milliseconds(800);
    do {
        got = readPixel(w, x, y, rgb);
        const bool same = std::abs(rgb[0] - r) <= tol && std::abs(rgb[1] - g) <= tol && std::abs(rgb[2] - b) <= tol;
        // other turns the comparison round. For "not 255 0 0" and a window showing (250, 4, 0),
        // each channel is within 8, so the colour counts as the same and the loop looks again
        // until another one appears or the time is up.
        if (got && same != other) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < until);
    why = got ? "the window shows (" + std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " +
                    std::to_string(rgb[2]) + ") there"
              : "the pixel cannot be read (the window is not on the screen)";
    return false;
}

// A source that starts with @ names a text kept by a text step, and anything else is a path below
// the game folder. ok tells an unknown source apart from one that exists but is empty.
std::u16string Host::textOf(const std::string& source, bool& ok) {
    ok = true;
    if (!source.empty() && source[0] == '@') {
        auto it = m_texts.find(source.substr(1));
        if (it == m_texts.end()) ok = false;
        return it == m_texts.end() ? std::u16string() : toU16(it->second);
    }
    const fs::path p = m_folder / source;
    if (!fs::exists(p)) ok = false;
    return toU16(readFile(p));
}

// The debug log is written by the engine's logger thread: a line of the host's own, written last,
// tells when everything before it is in the file.
bool Host::waitForLog(std::string& why) {
    // Once the engine has been stopped its log is closed, and all of it was written then.
    if (!m_loaded || m_logClosed) return true;
    // The number makes each line unique, so a line from an earlier wait cannot end this one. The
    // space and line feed behind it keep "read 1" from being found in "read 10".
    const std::string sentinel = "[editor_host] log read " + std::to_string(++m_sentinel) + " \n";
    m_api.OutputDebugStringN(toU16(sentinel).c_str());
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < until) {
        if (readFile(m_folder / "debug.txt").find(sentinel) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    why = "debug.txt did not take the host's line within 3 s";
    return false;
}

// Sends a press and a release straight to the engine's window, whatever window has the focus. The
// wheel comes through here too, since X reports its notches as buttons 4 and 5.
void Host::sendButton(unsigned button, long x, long y) {
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent ev{};
        ev.xbutton.type = type;
        ev.xbutton.display = m_dpy;
        ev.xbutton.window = m_child;
        ev.xbutton.root = DefaultRootWindow(m_dpy);
        ev.xbutton.subwindow = None;
        ev.xbutton.time = m_fakeTime++;
        ev.xbutton.button = button;
        ev.xbutton.x = static_cast<int>(x);
        ev.xbutton.y = static_cast<int>(y);
        ev.xbutton.same_screen = True;
        // The mask decides which clients get the event: those that chose this kind on the window.
        // It therefore has to match the type being sent.
        XSendEvent(m_dpy, m_child, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    }
    XSync(m_dpy, False);
}

bool Host::stepInfo(const Step& s, std::string& why) {
    // The -1 values show in the printed line which fields the engine left unwritten.
    int parserState = -1;
    int block[5] = {-1, -1, -1, -1, -1};
    char16_t name[260];
    name[0] = 0;
    // Asking with a block can use the report up: the editor function tests expect kind 0 when the
    // same entity is asked for again. All the fields of one entity are therefore best checked in a
    // single info step.
    const OrvaneDllInformation info = m_api.getDLLInformation(&parserState, name, block, true);
    std::map<std::string, long> values = {{"state", parserState}, {"kind", block[0]}, {"width", block[1]},
                                          {"height", block[2]},    {"zoom", block[3]},  {"type", block[4]},
                                          {"ups", info.updatesPerSecond}, {"dps", info.drawsPerSecond},
                                          {"mousex", info.mouseX}, {"mousey", info.mouseY}};
    std::printf("         mouse=%d,%d state=%d kind=%d width=%d height=%d zoom=%d type=%d name=%s ups=%d dps=%d\n",
                info.mouseX, info.mouseY, parserState, block[0], block[1], block[2], block[3], block[4],
                toUtf8(name).c_str(), info.updatesPerSecond, info.drawsPerSecond);
    for (size_t i = 1; i < s.words.size(); ++i) {
        const std::string& w = s.words[i];
        // ">=" is looked for first because it contains "=" as well. "ups>=50" splits at 3 and
        // skips two characters, "width=30" splits at 5 and skips one.
        const bool atLeast = w.find(">=") != std::string::npos;
        const size_t eq = w.find(atLeast ? ">=" : "=");
        if (eq == std::string::npos) {
            why = "info takes FIELD=VALUE words, not '" + w + "'";
            return false;
        }
        const std::string field = w.substr(0, eq), want = w.substr(eq + (atLeast ? 2 : 1));
        // name and mouse are handled apart, as their values are not single numbers and do not fit
        // the table of values.
        if (field == "name") {
            if (toUtf8(name) != want) {
                why = "name is '" + toUtf8(name) + "', not '" + want + "'";
                return false;
            }
            continue;
        }
        if (field == "mouse") {
            const size_t comma = want.find(',');
            long x, y;
            if (comma == std::string::npos || !toInt(want.substr(0, comma), x) || !toInt(want.substr(comma + 1), y)) {
                why = "mouse=X,Y";
                return false;
            }
            if (info.mouseX != x || info.mouseY != y) {
                why = "the mouse is at " + std::to_string(info.mouseX) + "," + std::to_string(info.mouseY);
                return false;
            }
            continue;
        }
        long v;
        auto it = values.find(field);
        if (it == values.end() || !toInt(want, v)) {
            why = "unknown field or value in '" + w + "'";
            return false;
        }
        // The lower bound serves the two rates, which depend on the speed of the machine.
        if (atLeast ? it->second < v : it->second != v) {
            why = field + " is " + std::to_string(it->second);
            return false;
        }
    }
    return true;
}

bool Host::stepLog(const Step& s, std::string& why) {
    // Waiting matters most for "no" and "count": a text can be called absent only after everything
    // logged so far has reached the file.
    if (!waitForLog(why)) return false;
    const std::string all = readFile(m_folder / "debug.txt");
    const std::string since = m_logMark < all.size() ? all.substr(m_logMark) : std::string();
    const auto& v = s.words;
    // The number of words chooses the form, so a TEXT with spaces has to be quoted. "log no" by
    // itself looks for the text "no".
    if (v.size() == 2) {
        if (since.find(v[1]) == std::string::npos) {
            why = "debug.txt does not have it";
            return false;
        }
        return true;
    }
    if (v.size() == 3 && v[1] == "no") {
        if (since.find(v[2]) != std::string::npos) {
            why = "debug.txt has it";
            return false;
        }
        return true;
    }
    long n;
    if (v.size() == 4 && v[1] == "count" && toInt(v[2], n)) {
        const int found = countOf(since, v[3]);
        if (found != n) {
            why = "debug.txt has it " + std::to_string(found) + " times";
            return false;
        }
        return true;
    }
    why = "log TEXT | log no TEXT | log count N TEXT";
    return false;
}

bool Host::stepPreview(const Step& s, std::string& why) {
    const auto& v = s.words;
    if (v.size() < 2) {
        why = "preview open|particle|frames|pixel|close";
        return false;
    }
    // The preview needs the library but no start step, which is why run() sends preview steps here
    // before it asks for the engine's window.
    if (!needEngine(why)) return false;
    const std::string& what = v[1];
    if (what == "open") {
        long w, h;
        if (v.size() < 4 || !toInt(v[2], w) || !toInt(v[3], h)) {
            why = "preview open W H [parent=bogus|dead] [expect=0]";
            return false;
        }
        std::string parentKind;
        // With expect=0 the step holds when the engine refuses the window, and fails when it opens
        // one.
        bool expectFailure = false;
        for (size_t i = 4; i < v.size(); ++i) {
            if (v[i].rfind("parent=", 0) == 0) parentKind = v[i].substr(7);
            if (v[i] == "expect=0") expectFailure = true;
        }
        Window parent = 0;
        if (parentKind == "bogus") {
            parent = 0x3fffff0;  // an id no client of the display holds
        } else if (parentKind == "dead") {
            // A window is made and destroyed to get a number that was valid a moment ago. The
            // XSync makes sure that the server has removed it before the engine is given the
            // number. The display comes from the host step, which has to run first.
            parent = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, 10, 10, 0, 0, 0);
            XDestroyWindow(m_dpy, parent);
            XSync(m_dpy, False);
        } else {
            if (!m_previewHost)
                m_previewHost = makeTopLevel(m_hostWidth + 20, static_cast<int>(w), static_cast<int>(h),
                                             "editor_host: particle preview");
            parent = m_previewHost;
        }
        const OrvaneWindow got = m_api.CreateRenderWindow_ParticleSys(nullptr, parent, static_cast<int>(w),
                                                                      static_cast<int>(h));
        if (expectFailure) {
            if (got != 0) {
                why = "the preview opened in a window that is not there";
                return false;
            }
            return true;
        }
        if (!got) {
            why = "CreateRenderWindow_ParticleSys returned 0";
            return false;
        }
        m_preview = got;
        return true;
    }
    if (what == "particle") {
        long n[4];
        float f[6];
        // 13 words are the two of the step name, the image and ten numbers: whole ones at 3 to 6
        // and fractions at 7 to 12.
        if (v.size() != 13) {
            why = "preview particle IMAGE COUNT EXTRA LIFEMIN LIFEMAX PX PY SX SY EX EY";
            return false;
        }
        for (int i = 0; i < 4; ++i)
            if (!toInt(v[3 + i], n[i])) {
                why = "'" + v[3 + i] + "' is not a whole number";
                return false;
            }
        for (int i = 0; i < 6; ++i)
            if (!toFloat(v[7 + i], f[i])) {
                why = "'" + v[7 + i] + "' is not a number";
                return false;
            }
        const std::u16string image = toU16(v[2]);
        // The word null stands for a null pointer here, as in push and addcg, so a session can try
        // how the engine takes one.
        m_api.SetParticleInfo(v[2] == "null" ? nullptr : image.c_str(), static_cast<int>(n[0]), static_cast<int>(n[1]),
                              static_cast<int>(n[2]), static_cast<int>(n[3]), f[0], f[1], f[2], f[3], f[4], f[5]);
        return true;
    }
    if (what == "frames") {
        long n;
        if (v.size() != 3 || !toInt(v[2], n)) {
            why = "preview frames N";
            return false;
        }
        for (long i = 0; i < n; ++i) {
            m_api.UpdateRenderWindow_ParticleSys();
            drainHostEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    if (what == "pixel") {
        if (!m_preview) {
            why = "no preview is open";
            return false;
        }
        return comparePixel(m_preview, v, 2, why);
    }
    if (what == "close") {
        m_api.DestroyRenderWindow_ParticleSys();
        m_preview = 0;
        return true;
    }
    why = "preview open|particle|frames|pixel|close";
    return false;
}

// The steps stand in the order of what they need: first those that need just the folder, then
// after needEngine those that need the library, and after needWindow those that need the running
// engine. A new step belongs in the group whose needs it shares.
bool Host::run(const Step& s, std::string& why) {
    const auto& v = s.words;
    const std::string& op = v[0];
    long a, b;
    if (op == "folder") {
        // The folder is fixed once the engine is loaded, because the engine path, the current
        // directory and debug.txt all depend on it.
        if (v.size() != 2 || m_loaded) {
            why = "folder new | folder PATH, before anything else";
            return false;
        }
        if (v[1] == "new") {
            std::string tmpl = (fs::temp_directory_path() / "orvane-editor-XXXXXX").string();
            // mkdtemp writes the name it chose over the X characters, hence the writable buffer.
            if (!mkdtemp(tmpl.data())) {
                why = "cannot make a folder in " + fs::temp_directory_path().string();
                return false;
            }
            m_folder = tmpl;
            m_madeFolder = true;
        } else {
            std::error_code ec;
            m_folder = fs::canonical(v[1], ec);
            if (ec) {
                why = "no folder " + v[1];
                return false;
            }
        }
        // Has to come before chdir, or a relative engine path would be looked up inside the game
        // folder.
        if (!m_engineOption.empty()) m_engineOption = fs::absolute(m_engineOption).string();
        // None of the engine calls made here passes the folder, so the current directory is what
        // tells the engine where the game is.
        if (chdir(m_folder.c_str()) != 0) {
            why = "cannot enter " + m_folder.string();
            return false;
        }
        std::printf("         game folder %s\n", m_folder.c_str());
        return true;
    }
    if (m_folder.empty()) {
        why = "the first step is folder";
        return false;
    }
    if (op == "write") {
        const fs::path p = m_folder / v.at(1);
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so the file is closed at the end of this statement and
        // complete before the next step.
        std::ofstream(p, std::ios::binary) << s.block;
        return true;
    }
    if (op == "text") {
        m_texts[v.at(1)] = s.block;
        return true;
    }
    if (op == "image") {
        long w, h, rgba[4] = {0, 0, 0, 255};
        // The length is tested twice so that no word is read before it is known to exist: 6 words
        // cover v[5], 7 cover v[6]. Without an eighth word the alpha stays at 255, fully opaque.
        if (v.size() < 6 || !toInt(v[2], w) || !toInt(v[3], h) || !toInt(v[4], rgba[0]) || !toInt(v[5], rgba[1]) ||
            v.size() < 7 || !toInt(v[6], rgba[2]) || (v.size() > 7 && !toInt(v[7], rgba[3]))) {
            why = "image PATH W H R G B [A]";
            return false;
        }
        const unsigned char c[4] = {static_cast<unsigned char>(rgba[0]), static_cast<unsigned char>(rgba[1]),
                                    static_cast<unsigned char>(rgba[2]), static_cast<unsigned char>(rgba[3])};
        return writePng(m_folder / v[1], static_cast<unsigned>(w), static_cast<unsigned>(h), c);
    }
    if (op == "host") {
        if (v.size() != 3 || !toInt(v[1], a) || !toInt(v[2], b)) {
            why = "host W H";
            return false;
        }
        if (!m_dpy) {
            // The display is opened once and shared by later host steps and the preview's parent
            // window.
            m_dpy = XOpenDisplay(nullptr);
            if (!m_dpy) {
                why = "no X display";
                return false;
            }
            XSetErrorHandler(&countXError);
        }
        m_host = makeTopLevel(0, static_cast<int>(a), static_cast<int>(b), "editor_host");
        m_hostWidth = static_cast<int>(a);
        return true;
    }
    if (op == "start") {
        if (v.size() < 4 || !toInt(v[2], a) || !toInt(v[3], b)) {
            why = "start SCRIPT W H [@TEXT]";
            return false;
        }
        if (!m_host) {
            why = "no host window (host W H)";
            return false;
        }
        if (!needEngine(why)) return false;
        bool ok = true;
        const std::u16string text = v.size() > 4 ? textOf(v[4], ok) : std::u16string();
        if (!ok) {
            why = "no text " + v[4];
            return false;
        }
        const std::u16string script = toU16(v[1]);
        m_api.SetupBugTrapExceptionHandler();
        // The window comes first and is then initialised with the same script, text and usage. The
        // two calls have to agree, so both take the same variables.
        m_child = m_api.CreateRenderWindow(nullptr, m_host, static_cast<int>(a), static_cast<int>(b), u"editor_host",
                                           script.c_str(), text.c_str(), u"editor", 1);
        if (!m_child) {
            why = "CreateRenderWindow returned 0";
            return false;
        }
        m_api.InitNovelSettings(nullptr, m_host, u"editor_host", script.c_str(), text.c_str(), u"editor", 1);
        // No result of InitNovelSettings is looked at, so this question decides whether the start
        // worked.
        m_engineRunning = m_api.isEngineFunctional();
        if (!m_engineRunning) why = "the engine did not start (InitNovelSettings)";
        return m_engineRunning;
    }
    if (op == "preview") return stepPreview(s, why);
    if (!needEngine(why)) return false;
    if (op == "mark") {
        if (!waitForLog(why)) return false;
        // waitForLog has just put everything logged so far into the file, so its size is a true
        // border between before and after.
        m_logMark = readFile(m_folder / "debug.txt").size();
        return true;
    }
    if (op == "log") return stepLog(s, why);
    if (op == "boxes") {
        long n;
        if (v.size() < 2 || !toInt(v[1], n)) {
            why = "boxes N [TEXT]";
            return false;
        }
        const std::string err = m_stderr.text();
        int found = 0;
        // A box reaches from "[message box]" to the next "[answered:", and TEXT has to be within
        // that stretch. The count runs from the loading of the engine and not from the last mark.
        for (size_t at = err.find("[message box]"); at != std::string::npos; at = err.find("[message box]", at + 1)) {
            const size_t end = err.find("[answered:", at);
            if (v.size() < 3 || err.substr(at, end == std::string::npos ? std::string::npos : end - at).find(v[2]) !=
                                    std::string::npos)
                ++found;
        }
        if (found != n) {
            why = std::to_string(found) + " boxes were shown";
            return false;
        }
        return true;
    }
    if (op == "functional") {
        // Any word but yes asks for no. The step needs the library alone, so it also works after
        // stop.
        const bool want = v.size() == 2 && v[1] == "yes";
        if (m_api.isEngineFunctional() != want) {
            why = std::string("isEngineFunctional is ") + (want ? "false" : "true");
            return false;
        }
        return true;
    }
    if (!needWindow(why)) return false;
    if (op == "push") {
        if (v.size() != 5 || !toInt(v[3], a) || (v[4] != "reset" && v[4] != "keep")) {
            why = "push SCRIPT @TEXT|PATH|null LINE reset|keep";
            return false;
        }
        const std::u16string name = toU16(v[1]);
        bool ok = true;
        const std::u16string text = v[2] == "null" ? std::u16string() : textOf(v[2], ok);
        if (!ok) {
            why = "no text " + v[2];
            return false;
        }
        m_api.setNovelScriptText(v[1] == "null" ? nullptr : name.c_str(), v[2] == "null" ? nullptr : text.c_str(),
                                 static_cast<int>(a), v[4] == "reset");
        return true;
    }
    if (op == "frames") {
        if (v.size() != 2 || !toInt(v[1], a)) {
            why = "frames N";
            return false;
        }
        // The player's pace: one step, then 1 ms.
        for (long i = 0; i < a; ++i) {
            m_api.UpdateRenderWindow();
            // The host's events are taken in between the engine's steps, as an editor with its own
            // event loop would do.
            drainHostEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    if (op == "until") {
        // For what takes its own time (timed waits, fades): a state of the engine, not a number
        // of steps, which a busy machine makes longer or shorter than the script's times.
        long seconds = 30;
        if (v.size() < 2 || v.size() > 3 || (v.size() == 3 && (!toInt(v[2], seconds) || seconds <= 0))) {
            why = "until TEXT [SECONDS]";
            return false;
        }
        const auto giveUp = Clock::now() + std::chrono::seconds(seconds);
        // There is no end condition here: the loop is left through the text being found or the
        // time running out. No line of the host's own is needed, as the file is simply read again.
        for (long i = 0;; ++i) {
            m_api.UpdateRenderWindow();
            drainHostEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The log is written by a thread of its own: looked at every 20 steps.
            if (i % 20 != 19) continue;
            const std::string all = readFile(m_folder / "debug.txt");
            if (m_logMark < all.size() && all.find(v[1], m_logMark) != std::string::npos) return true;
            // Looked at after the search, so a text that arrives in the very last round still
            // counts.
            if (Clock::now() > giveUp) {
                why = "debug.txt did not have it within " + std::to_string(seconds) + " s";
                return false;
            }
        }
    }
    if (op == "testplay") {
        if (v.size() != 2 || (v[1] != "on" && v[1] != "off")) {
            why = "testplay on|off";
            return false;
        }
        m_api.setGameMode(v[1] == "on" ? 1 : 0);
        return true;
    }
    if (op == "gamemode") {
        if (v.size() != 2 || !toInt(v[1], a)) {
            why = "gamemode N";
            return false;
        }
        if (m_api.getGameMode() != a) {
            why = "getGameMode returns " + std::to_string(m_api.getGameMode());
            return false;
        }
        return true;
    }
    if (op == "move" || op == "click") {
        if (v.size() < 3 || !toInt(v[1], a) || !toInt(v[2], b)) {
            why = op + " X Y";
            return false;
        }
        // Moves the real pointer, with the coordinates counted from the corner of the engine's
        // window because that window is the destination.
        XWarpPointer(m_dpy, None, m_child, 0, 0, 0, 0, static_cast<int>(a), static_cast<int>(b));
        XSync(m_dpy, False);
        if (op == "click") {
            const std::string which = v.size() > 3 ? v[3] : "left";
            // Turns the names into X button numbers. Any other word is taken as left.
            sendButton(which == "right" ? 3 : which == "middle" ? 2 : 1, a, b);
        }
        return true;
    }
    if (op == "wheel") {
        if (v.size() != 3 || (v[1] != "up" && v[1] != "down") || !toInt(v[2], a)) {
            why = "wheel up|down N";
            return false;
        }
        // One notch is one press and release of button 4 or 5, sent at the fixed point (10, 10).
        for (long i = 0; i < a; ++i) sendButton(v[1] == "up" ? 4 : 5, 10, 10);
        return true;
    }
    if (op == "key") {
        if (v.size() != 2) {
            why = "key KEYSYM";
            return false;
        }
        const KeySym sym = XStringToKeysym(v[1].c_str());
        // X never uses key code 0, so it can stand both for an unknown name and for a key this
        // keyboard lacks.
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(m_dpy, sym);
        if (!code) {
            why = "no key " + v[1];
            return false;
        }
        for (int type : {KeyPress, KeyRelease}) {
            // The zeroed event has no modifier keys set, so a symbol that needs Shift arrives as
            // its bare key.
            XEvent ev{};
            ev.xkey.type = type;
            ev.xkey.display = m_dpy;
            ev.xkey.window = m_child;
            ev.xkey.root = DefaultRootWindow(m_dpy);
            ev.xkey.time = m_fakeTime++;
            ev.xkey.keycode = code;
            ev.xkey.same_screen = True;
            XSendEvent(m_dpy, m_child, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
        }
        XSync(m_dpy, False);
        return true;
    }
    if (op == "addcg") {
        if (v.size() != 2) {
            why = "addcg IMAGE";
            return false;
        }
        // The converted name is a temporary that lives until AddCG has returned.
        m_api.AddCG(v[1] == "null" ? nullptr : toU16(v[1]).c_str());
        return true;
    }
    if (op == "resolution") {
        if (v.size() != 3 || !toInt(v[1], a) || !toInt(v[2], b)) {
            why = "resolution W H";
            return false;
        }
        m_api.setEngineResolution(static_cast<int>(a), static_cast<int>(b));
        return true;
    }
    if (op == "info") return stepInfo(s, why);
    if (op == "pixel") return comparePixel(m_child, v, 1, why);
    if (op == "stop") {
        m_api.DestroyRenderWindow();
        // The library itself stays loaded, so log, boxes and functional steps can still follow.
        m_engineRunning = false;
        m_logClosed = true;
        return true;
    }
    why = "unknown step '" + op + "'";
    return false;
}

// Takes things down from the inside out: the engine's windows before the host windows that hold
// them, then the capture, so that messages of the shutdown are still caught, and the folder last.
// Every flag is cleared on the way, which makes a second call do nothing.
void Host::finish() {
    if (m_loaded) {
        if (m_preview) m_api.DestroyRenderWindow_ParticleSys();
        m_preview = 0;
        if (m_engineRunning) m_api.DestroyRenderWindow();
        m_engineRunning = false;
    }
    if (m_dpy) {
        if (m_previewHost) XDestroyWindow(m_dpy, m_previewHost);
        if (m_host) XDestroyWindow(m_dpy, m_host);
        m_previewHost = m_host = 0;
        XSync(m_dpy, False);
    }
    if (m_capturing) m_stderr.stop();
    m_capturing = false;
    if (m_madeFolder && !keepFolder && !getenv("ORVANE_KEEP_TEST_DIRS")) {
        std::error_code ec;
        // Leaves the folder before deleting it, since it is the current directory of the program.
        if (chdir("/") == 0) fs::remove_all(m_folder, ec);
    }
    m_madeFolder = false;
}

// Reads the session: steps with their line numbers, ${NAME} replaced, write and text blocks taken
// in whole.
bool readSession(const std::string& path, const std::map<std::string, std::string>& defines, std::vector<Step>& out) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "editor_host: cannot read %s\n", path.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    // A name without a definition becomes empty text, and a "${" without its brace stays as it is.
    // The search goes on behind the inserted value, so a value that contains ${NAME} itself is not
    // replaced again and cannot loop.
    auto expand = [&defines](std::string s) {
        for (size_t at = s.find("${"); at != std::string::npos; at = s.find("${", at)) {
            const size_t end = s.find('}', at);
            if (end == std::string::npos) break;
            auto it = defines.find(s.substr(at + 2, end - at - 2));
            const std::string value = it == defines.end() ? std::string() : it->second;
            s.replace(at, end - at + 1, value);
            at += value.size();
        }
        return s;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        // A # starts a remark only as the first character of a step. Further along the line it is
        // part of a word.
        if (first == std::string::npos || line[first] == '#') continue;
        Step s;
        s.line = number;
        // Names are replaced before the line is split, so a value with spaces becomes several
        // words unless the step puts it in quotes.
        s.text = expand(line.substr(first));
        s.words = words(s.text);
        if (s.words.empty()) continue;
        if (s.words[0] == "write" || s.words[0] == "text") {
            if (s.words.size() != 2) {
                std::fprintf(stderr, "editor_host: %s:%d: %s takes one name and a block ended by \"end\"\n",
                             path.c_str(), number, s.words[0].c_str());
                return false;
            }
            bool ended = false;
            while (std::getline(in, line)) {
                ++number;
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // Only a line that is exactly "end", without spaces around it, closes the block.
                // Empty lines, indentation and lines starting with # belong to its content.
                if (line == "end") {
                    ended = true;
                    break;
                }
                // Every line gets a line feed, the last one too, so a block that is not empty ends
                // with one.
                s.block += expand(line) + "\n";
            }
            if (!ended) {
                // Names the line where the block began, because number has reached the end of the
                // file by now.
                std::fprintf(stderr, "editor_host: %s:%d: the block has no \"end\"\n", path.c_str(), s.line);
                return false;
            }
        }
        out.push_back(std::move(s));
    }
    return true;
}

}  // namespace

// The exit code is 0 when every step held or help was asked for, 1 when a step failed, and 2 when
// the arguments or the session file could not be used.
int main(int argc, char** argv) {
    std::string engine, session;
    bool verbose = false;
    std::map<std::string, std::string> defines;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--engine" && i + 1 < argc) {
            engine = argv[++i];
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "-D" && i + 1 < argc) {
            const std::string d = argv[++i];
            // The first = divides the two, so a value may contain more of them. A later -D with
            // the same name replaces an earlier one.
            const size_t eq = d.find('=');
            if (eq == std::string::npos) {
                usage();
                return 2;
            }
            defines[d.substr(0, eq)] = d.substr(eq + 1);
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (session.empty()) {
            session = a;
        } else {
            usage();
            return 2;
        }
    }
    if (session.empty()) {
        usage();
        return 2;
    }
    std::vector<Step> steps;
    // The whole session is read before its first step runs. A badly formed block is therefore
    // reported before anything has happened, and a relative session path is used before the folder
    // step changes the directory.
    if (!readSession(session, defines, steps)) return 2;
    // Line buffering gets each step out as it begins, even into a pipe, so the last line printed
    // names the step during which the program died or hung.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("session %s: %zu steps\n", session.c_str(), steps.size());

    Host host(engine, verbose);
    std::vector<std::string> failed;
    const char* const blockSteps[] = {"write", "text"};
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const bool block = s.words[0] == blockSteps[0] || s.words[0] == blockSteps[1];
        std::printf("[%3zu] %s%s\n", i + 1, s.text.c_str(), block ? " ... end" : "");
        std::string why;
        // A failed comparison does not stop the session: later steps still run, and all failures
        // are listed together at the end.
        if (!host.run(s, why)) {
            const std::string name = "step " + std::to_string(i + 1) + " (line " + std::to_string(s.line) + ") '" +
                                     s.text + "': " + why;
            std::printf("      FAILED: %s\n", why.c_str());
            failed.push_back(name);
            // Without a folder, an engine or a window nothing later can be done.
            const std::string& op = s.words[0];
            if (op == "folder" || op == "host" || op == "start" || why.rfind("cannot load", 0) == 0) break;
        }
    }
    if (!failed.empty()) {
        // Both lines have to come before finish(), which would delete the folder and end the
        // capture.
        host.keepFolder = true;
        const std::string tail = host.capturedTail(30);
        if (!tail.empty()) std::printf("--- the last lines on standard error ---\n%s\n---\n", tail.c_str());
    }
    // A copy for the last message. finish() is called by hand so that the engine is shut down
    // before leaks are counted.
    const fs::path folder = host.folder();
    host.finish();
    // Leaks are looked for now, while the graphics driver the engine loaded is still there: at exit
    // it is unloaded before the check, and what it holds could not be told from the engine's own.
    if (__lsan_do_leak_check) __lsan_do_leak_check();
    if (failed.empty()) {
        std::printf("session %s: every step held\n", session.c_str());
        return 0;
    }
    std::printf("session %s: %zu step(s) failed:\n", session.c_str(), failed.size());
    for (const auto& f : failed) std::printf("  %s\n", f.c_str());
    if (!folder.empty()) std::printf("the game folder is kept: %s\n", folder.c_str());
    return 1;
}
