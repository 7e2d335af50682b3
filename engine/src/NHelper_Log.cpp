// The debug log: one sink for every engine message, a logger thread that writes debug.txt,
// and the capture of SFML's error stream.
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <streambuf>
#include <thread>

#include <SFML/System/Err.hpp>

#include "EngineContext.h"
#include "NHelper.h"
#include "NHelper_Workers.h"
#include "Platform.h"

namespace orv::NHelper {

namespace {

// SFML's error stream is pointed here; SFML writes from whatever thread fails (also its audio
// streaming thread) while the logger thread takes the text, so both sides take the lock.
class CaptureBuffer : public std::streambuf {
public:
    std::string take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string out;
        out.swap(m_text);
        return out;
    }
    // Once the log is closed nothing takes the text any more: it is dropped as it comes,
    // instead of piling up for the rest of the run.
    void discard() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_discard = true;
        std::string().swap(m_text);
    }
    // The log opened again (a later start): text is taken again, from now on.
    void resume() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_discard = false;
        std::string().swap(m_text);
    }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_discard) m_text.push_back(static_cast<char>(c));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_discard) m_text.append(s, static_cast<size_t>(n));
        return n;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
    bool m_discard = false;
};

// Set while the log is closed: by a shutdown or a game that switches its log off (until the next
// start opens it again), and for good once the logger itself has been destroyed (g_destroyed).
std::atomic<bool> g_closed{false};
std::atomic<bool> g_destroyed{false};
// Held shared while a message is being queued and exclusively while the log is being closed,
// so that every message accepted before the close is written before the file closes.
std::shared_mutex g_gate;

// Messages handed to the logger thread, and messages it has written (or failed to write).
// The queue keeps each producer's order but not a global one, so a flush waits for the count.
std::atomic<unsigned long long> g_accepted{0};
std::atomic<unsigned long long> g_written{0};

// What the queued messages hold (bytes of text plus a little for each task), and the limits.
std::atomic<std::size_t> g_queuedBytes{0};
std::atomic<std::size_t> g_queueLimit{DEBUG_QUEUE_LIMIT};
std::atomic<std::size_t> g_fileLimit{DEBUG_FILE_LIMIT};
constexpr std::size_t kTaskBytes = 96;

// Flags of the current novel state as last seen on the host thread, for other threads.
constexpr unsigned kHasState = 1, kDebugOutput = 2, kGameMode = 4;
std::atomic<unsigned> g_flagSnapshot{0};

unsigned currentFlags() {
    if (!EngineContext::onHostThread()) return g_flagSnapshot.load(std::memory_order_relaxed);
    const EngineContext& ctx = EngineContext::get();
    unsigned f = 0;
    if (ctx.hasNovelState()) {
        f |= kHasState;
        if (ctx.debugOutput()) f |= kDebugOutput;
        if (ctx.gameMode()) f |= kGameMode;
    }
    g_flagSnapshot.store(f, std::memory_order_relaxed);
    return f;
}

// Where debug.txt of a game folder lies, as one spelling for every way to name that folder.
std::string logFolderOf(const std::wstring& folder) {
    std::error_code ec;
    const std::filesystem::path p =
        std::filesystem::weakly_canonical(std::filesystem::absolute(ws2s(folder.empty() ? L"." : folder), ec), ec);
    return ec ? std::string() : p.string();
}

}  // namespace

class concurrentLogger : public concurrentFuncQueue {
public:
    static concurrentLogger& instance() {
        static concurrentLogger logger;
        return logger;
    }

    void push(std::wstring message) {
        const std::size_t cost = message.size() * sizeof(wchar_t) + kTaskBytes;
        waitForRoom(cost);
        g_queuedBytes.fetch_add(cost, std::memory_order_relaxed);
        g_accepted.fetch_add(1, std::memory_order_relaxed);
        post([this, m = std::move(message), cost] {
            writeMessage(m);
            g_queuedBytes.fetch_sub(cost, std::memory_order_release);
            g_written.fetch_add(1, std::memory_order_release);
        });
    }

    // Writes what is queued, ends the worker and closes the file.
    void close() {
        stop();
        drainOnCaller();
        m_capture.discard();
        std::lock_guard<std::mutex> lock(m_fileMutex);
        openFileOnce();  // a log closed before its first message still has its start line
        if (m_file) {
            std::fclose(m_file);
            m_file = nullptr;
        }
    }

    // After close(): a new debug.txt in the game folder decided now, and the worker again.
    void reopen() {
        openFile();
        m_capture.resume();
        restart();
    }

    // The folder debug.txt was opened in, links resolved (empty when it could not be told).
    const std::string& folder() const { return m_folder; }

private:
    concurrentLogger() {
        openFile();
        m_capture.take();
        m_previousErr = sf::err().rdbuf(&m_capture);
        start();
    }

    ~concurrentLogger() override {
        g_destroyed.store(true);
        g_closed.store(true);
        stop();
        drainOnCaller();
        sf::err().rdbuf(m_previousErr);
        std::lock_guard<std::mutex> lock(m_fileMutex);
        if (m_file) std::fclose(m_file);
        m_file = nullptr;
    }

    // A new debug.txt (emptied) in the game folder decided now, with the time it was started.
    // The file is made by the writer, with the first message it writes: emptying the debug.txt
    // of an earlier run may wait on the disk, and the host thread has a window to open. Its
    // place is fixed here, when the working folder may still change before then.
    void openFile() {
        const std::filesystem::path relative(ws2s(gameFolder + L"debug.txt"));
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(relative, error);
        m_folder = logFolderOf(gameFolder);
        std::lock_guard<std::mutex> lock(m_fileMutex);
        m_path = error ? relative.string() : absolute.string();
        m_started = std::time(nullptr);
        m_openTried = false;
        m_fileBytes = 0;
        m_cut = false;
    }

    // Makes the file decided by openFile, once. Called with m_fileMutex held.
    void openFileOnce() {
        if (m_openTried) return;
        m_openTried = true;
        m_file = std::fopen(m_path.c_str(), "w");
        if (!m_file) return;
        std::tm local{};
        localtime_r(&m_started, &local);
        char stamp[64];
        std::strftime(stamp, sizeof stamp, "%d-%m-%Y %H:%M:%S", &local);
        std::fprintf(m_file, "LOG START TIME (d-m-y): %s\n\n", stamp);
        std::fflush(m_file);
    }

    // A message waits while the queue holds more than its limit (a single message larger than
    // the limit goes when the queue is empty): the writer keeps up, and nothing is dropped.
    void waitForRoom(std::size_t cost) {
        const std::size_t limit = g_queueLimit.load(std::memory_order_relaxed);
        for (;;) {
            const std::size_t queued = g_queuedBytes.load(std::memory_order_acquire);
            if (queued == 0 || queued + cost <= limit || g_closed.load()) return;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    void writeMessage(const std::wstring& message) {
        const std::string utf8 = ws2s(message);
        platform::debugOutput(utf8);
        std::lock_guard<std::mutex> lock(m_fileMutex);
        openFileOnce();
        if (!m_file) {
            platform::debugOutput("\nERROR. (NHelper::concurrentLogger) DEBUG FILE NOT OPEN \n");
            return;
        }
        if (m_cut) return;
        writeToFile(utf8);
        std::string captured = m_capture.take();
        if (!captured.empty()) {
            // Decoded and re-encoded so that broken bytes from the library become U+FFFD.
            std::string s = ws2s(s2ws("\n<<SFML>>" + captured + "\n"));
            writeToFile(s);
            platform::debugOutput(s);
        }
    }

    // Writes whole messages while the file stays within its limit; the first that would pass it
    // is replaced by the line that says the log was cut.
    void writeToFile(const std::string& utf8) {
        if (m_cut) return;
        const std::size_t limit = g_fileLimit.load(std::memory_order_relaxed);
        if (m_fileBytes + utf8.size() > limit) {
            m_cut = true;
            const std::string size =
                limit >= (1u << 20) ? std::to_string(limit >> 20) + " MiB" : std::to_string(limit >> 10) + " KiB";
            const std::string line = "\n[debug.txt] the log reached its limit of " + size +
                                     " and is cut here: later messages are not written to this file \n";
            std::fwrite(line.data(), 1, line.size(), m_file);
            std::fflush(m_file);
            platform::debugOutput(line);
            return;
        }
        std::fwrite(utf8.data(), 1, utf8.size(), m_file);
        std::fflush(m_file);
        m_fileBytes += utf8.size();
    }

    std::mutex m_fileMutex;
    std::string m_path;
    std::time_t m_started = 0;
    bool m_openTried = false;
    std::FILE* m_file = nullptr;
    std::string m_folder;
    std::size_t m_fileBytes = 0;  // written so far (after the first line)
    bool m_cut = false;           // the file reached its limit
    CaptureBuffer m_capture;
    std::streambuf* m_previousErr = nullptr;
};

namespace {
void closeDebugLog(concurrentLogger& logger) {
    {
        std::unique_lock<std::shared_mutex> lock(g_gate);
        if (g_closed.exchange(true)) return;
    }
    logger.close();
}
}  // namespace

void openDebugLog() {
    if (g_destroyed.load()) return;
    concurrentLogger& logger = concurrentLogger::instance();  // the first call opens it here
    const std::string folder = logFolderOf(gameFolder);
    {
        std::unique_lock<std::shared_mutex> lock(g_gate);
        if (!g_closed.load() && !folder.empty() && logger.folder() == folder) return;
    }
    // Open in another game's folder (a start that failed there): that file is finished first.
    closeDebugLog(logger);
    std::unique_lock<std::shared_mutex> lock(g_gate);
    logger.reopen();
    g_closed.store(false);
}

namespace {
// The line being dispatched on this thread (innermost first).
thread_local const LineInDispatch* t_line = nullptr;

// The innermost open error-box group of this thread.
thread_local ErrorBoxGroup* t_group = nullptr;

// The box of one error message, or of several collected by a group.
void showEngineErrorBox(const std::wstring& messages, const std::wstring& stack) {
    showErrorBox(ws2s(L"[Orvane] " + messages + L"\n\n" + stack));
}
}  // namespace

LineInDispatch::LineInDispatch(const std::wstring& script, int line) : m_script(script), m_line(line), m_outer(t_line) {
    t_line = this;
}

LineInDispatch::~LineInDispatch() { t_line = m_outer; }

std::wstring scriptPlace() {
    if (!t_line) return {};
    return format(L" (script:%s, line:%i)", t_line->m_script, t_line->m_line);
}

ErrorBoxGroup::ErrorBoxGroup() : m_outer(t_group) { t_group = this; }

ErrorBoxGroup::~ErrorBoxGroup() {
    t_group = m_outer;
    if (m_text.empty()) return;
    try {
        showEngineErrorBox(m_text, m_stack);
    } catch (...) {
        platform::debugOutput("[ErrorBoxGroup] the error box could not be shown\n");
    }
}

void OutputDebugStringN(const std::wstring& text) {
    try {
        concurrentLogger& logger = concurrentLogger::instance();
        if (g_closed.load()) return;
        if (text == CLOSE_DEBUG_LOG) {
            closeDebugLog(logger);
            return;
        }
        const unsigned flags = currentFlags();
        if ((flags & kHasState) && !text.empty()) {
            if (!(flags & kDebugOutput)) return;
            if ((flags & kGameMode) && text.find(L"ERROR") != std::wstring::npos) {
                const bool host = EngineContext::onHostThread();
                std::wstring stack;
                if (host && EngineContext::get().hasCurrentParser()) stack = EngineContext::get().dumpParserStack();
                if (host && t_group) {
                    // One failure, one box: the group shows every message of it when it closes.
                    if (t_group->m_text.empty()) t_group->m_stack = std::move(stack);
                    t_group->m_text += text;
                } else {
                    showEngineErrorBox(text, stack);
                }
            }
        }
        std::shared_lock<std::shared_mutex> lock(g_gate);
        if (g_closed.load()) return;
        logger.push(text);
    } catch (const std::exception& e) {
        platform::debugOutput("[OutputDebugStringN] Something went wrong\n");
        // The report goes through this sink again; when it fails the same way, it is not
        // reported once more (that would recurse without end).
        thread_local bool reporting = false;
        if (reporting) return;
        reporting = true;
        try {
            OutputDebugStringF(L"[Caught Exception] %s", s2ws(e.what()));
        } catch (...) {
        }
        reporting = false;
    } catch (...) {
        platform::debugOutput("[OutputDebugStringN] Something went wrong\n");
    }
}

bool flushDebugLog(std::chrono::milliseconds timeout) {
    const unsigned long long target = g_accepted.load();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (g_written.load(std::memory_order_acquire) < target) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool debugLogClosed() { return g_closed.load(); }

void setDebugLogLimits(std::size_t fileBytes, std::size_t queueBytes) {
    g_fileLimit.store(fileBytes);
    g_queueLimit.store(queueBytes);
}

void showErrorBox(const std::string& text) {
    platform::MessageBoxRequest box;
    box.text = text;
    box.icon = platform::MessageIcon::Error;
    const bool host = EngineContext::onHostThread();
    EngineContext& ctx = EngineContext::get();
    const platform::WindowHandle window = host ? ctx.renderWindowHandle() : 0;
    if (window == 0) {
        platform::messageBox(box);
        return;
    }
    box.owner = window;
    box.title = "Orvane ERROR";
    if (ctx.hasNovelState() && !ctx.application() && ctx.gameMode()) {
        box.text += "\n\n\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE3\x83\x97\xE3\x83\xAC\xE3\x82\xA4\xE3\x82\x92"
                    "\xE7\xB5\x82\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x81\x8B?";  // テストプレイを終了しますか?
        box.buttons = platform::MessageButtons::YesNo;
        if (platform::messageBox(box) == platform::MessageResult::Yes) ctx.endTestPlayAfterError();
        return;
    }
    platform::messageBox(box);
}

void assertionFailed(const char* condition, const char* file, int line) {
    OutputDebugStringF(L"\nASSERTION FAILED: %S (%S, line %i)\n", condition, file, line);
    flushDebugLog(std::chrono::seconds(2));
    std::abort();
}

void echoToDebugger(const std::string& utf8) { platform::debugOutput(utf8); }
void echoToDebugger(const std::wstring& text) { platform::debugOutput(ws2s(text)); }

void setDebugOutput(bool on) {
    EngineContext& ctx = EngineContext::get();
    if (ctx.hasNovelState()) ctx.setDebugOutput(on);
}

void CalcTimePassed(std::chrono::steady_clock::time_point start, const std::wstring& label) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    OutputDebugStringF(L"CalcTimePassed: %f ms (%s)\n", static_cast<double>(ms), label);
}

std::wstring hostTextForLog(std::wstring text) {
    // Hosts escape percent signs as "%%" for a printf-style log; the log writes one.
    replaceAll(text, L"%%", L"%");
    return text;
}

}  // namespace orv::NHelper
