// Linux implementation of the platform layer: files, processes, debugger output, keyboard.
#include "Platform.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

// Wraps Linux system calls for paths, files, child processes, debug text and the keyboard. Most
// calls stand alone and report failure through an empty result, false or -1. Saving a file runs in
// two stages that pass a PreparedWrite along: the first fills and flushes a temporary file beside
// the target, the second renames it into place, and a separate sweep removes temporaries left by
// interrupted saves. Debug text and the opener each have a replaceable handler, kept in a static
// of its own behind a mutex. Both ways of starting a program share one rule about which
// descriptors the child inherits.
extern char** environ;

namespace orv::platform {

namespace {
std::mutex& debugMutex() {
    static std::mutex m;
    return m;
}
// A function-local static is built on first use, so code that runs during static initialisation
// can already reach the sink. Read or change it only with debugMutex held.
DebugOutputSink& debugSink() {
    static DebugOutputSink sink;
    return sink;
}
}  // namespace

void debugOutput(std::string_view utf8) {
    std::lock_guard<std::mutex> lock(debugMutex());
    // The sink runs with the mutex held, which keeps messages from different threads apart. A sink
    // must therefore not call debugOutput or setDebugOutputSink, as the mutex is not recursive.
    if (auto& sink = debugSink()) {
        sink(utf8);
        return;
    }
    if (!utf8.empty()) {
        fwrite(utf8.data(), 1, utf8.size(), stderr);
        fflush(stderr);
    }
}

void setDebugOutputSink(DebugOutputSink sink) {
    std::lock_guard<std::mutex> lock(debugMutex());
    debugSink() = std::move(sink);
}

std::string modulePath() {
    Dl_info info{};
    // dladdr finds the loaded module that contains this function's own address, so inside a shared
    // library the answer is the library and not the program. If realpath cannot resolve the name,
    // the loader's spelling is returned as it is.
    if (dladdr(reinterpret_cast<void*>(&modulePath), &info) != 0 && info.dli_fname) {
        char resolved[PATH_MAX];
        if (realpath(info.dli_fname, resolved)) return resolved;
        return info.dli_fname;
    }
    return {};
}

std::string executablePath() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink cuts a long path without an error and adds no terminator, so a completely
        // filled buffer may hold only part of it. A path of 300 bytes first fills all 256, the
        // buffer doubles to 512, and the second call returns 300, which fits.
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string currentDirectory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) {
            buffer.resize(strlen(buffer.c_str()));
            return buffer;
        }
        // ERANGE alone means the buffer was too small; any other error, such as a deleted folder,
        // would not go away with a larger one.
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
}

// The working directory belongs to the whole process, so this changes how relative paths resolve
// in every thread.
bool setCurrentDirectory(const std::string& path) { return chdir(path.c_str()) == 0; }

FileStamp fileStamp(const std::string& utf8Path) {
    FileStamp stamp;
    struct stat st {};
    // stat follows links, so the stamp describes the file a link points at. An empty path or a
    // failed stat gives the default stamp, and two such stamps compare equal.
    if (utf8Path.empty() || stat(utf8Path.c_str(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.device = static_cast<unsigned long long>(st.st_dev);
    stamp.inode = static_cast<unsigned long long>(st.st_ino);
    stamp.size = static_cast<unsigned long long>(st.st_size);
    stamp.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return stamp;
}

bool regularFileExists(const std::string& utf8Path) {
    if (utf8Path.empty()) return false;
    struct stat st {};
    if (stat(utf8Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // On a case-sensitive file system the lookup has already matched the file name exactly.
    // A game may also lie on one that ignores case (a FAT, exFAT or NTFS drive, a casefolded
    // folder): there the same file answers to the name in other case, and only the folder's
    // own listing tells whether the name matches as written.
    const size_t slash = utf8Path.find_last_of('/');
    const std::string name = slash == std::string::npos ? utf8Path : utf8Path.substr(slash + 1);
    // Swapping the case of every ASCII letter gives a second spelling to probe with: "Data.xml"
    // becomes "dATA.XML". A name without such letters, like "123", stays the same and needs no
    // further check.
    std::string otherCase = name;
    for (char& c : otherCase) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (otherCase == name) return true;
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : utf8Path.substr(0, slash));
    struct stat other {};
    // If the swapped spelling leads nowhere or to a different inode or device, this folder tells
    // case apart and the first stat already proved the exact name. Only when both spellings reach
    // one file does the slower listing decide.
    if (stat((folder + "/" + otherCase).c_str(), &other) != 0 || other.st_ino != st.st_ino ||
        other.st_dev != st.st_dev)
        return true;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (name == entry->d_name) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool makeDirectories(const std::string& utf8Path) {
    if (utf8Path.empty()) return true;
    std::error_code ec;
    // The error is dropped on purpose of the next line: what counts is whether a folder is there
    // afterwards, so one that already existed gives true and a plain file in its place gives
    // false.
    std::filesystem::create_directories(utf8Path, ec);
    return std::filesystem::is_directory(utf8Path, ec);
}

namespace {
// The process's file-creation mask, read without changing it (umask() can only be read by setting
// it, which races with files other threads create meanwhile).
mode_t currentUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    // The usual mask, used when the status file cannot be opened or has no Umask line; it leaves
    // 0644 unchanged.
    return 022;
}
}  // namespace

namespace {
// What mkstemp puts after the target's name.
constexpr std::string_view kAtomicTempMarker = ".tmp-";
constexpr size_t kAtomicTempRandom = 6;
}  // namespace

bool isAtomicWriteTempName(std::string_view name) {
    // The name must be longer than marker and random part together, 5 + 6 = 11 characters, so that
    // something of a target name comes first. "a.tmp-Ab12Cd" has 12, which puts the marker at
    // index 1. This check also keeps the subtraction below from wrapping around.
    if (name.size() <= kAtomicTempMarker.size() + kAtomicTempRandom) return false;
    const size_t at = name.size() - kAtomicTempRandom - kAtomicTempMarker.size();
    if (name.substr(at, kAtomicTempMarker.size()) != kAtomicTempMarker) return false;
    for (char c : name.substr(name.size() - kAtomicTempRandom))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

std::vector<std::string> removeStaleAtomicWriteTemps(const std::string& utf8Folder, int minAgeSeconds) {
    std::vector<std::string> removed;
    const std::string folder = utf8Folder.empty() ? "." : utf8Folder;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return removed;
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isAtomicWriteTempName(name)) continue;
        const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
        struct stat st {};
        // Regular files only, never what a link points at.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // With a minimum of 60, a file changed 45 seconds ago stays and one changed 60 seconds ago
        // goes. A modification time in the future gives a negative age, which is below any minimum
        // of zero or more.
        if (now - st.st_mtime < minAgeSeconds) continue;
        if (unlink(path.c_str()) == 0) removed.push_back(name);
    }
    closedir(dir);
    return removed;
}

bool prepareFileAtomic(const std::string& utf8Path, std::string_view bytes, PreparedWrite& out, std::string* error) {
    // Cleared first, so after a failure out holds nothing to commit. Commit or abandon an earlier
    // write before reusing its object, since the name of its temporary is lost here.
    out = PreparedWrite{};
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + strerror(errno);
        return false;
    };
    std::string tmpl = utf8Path + std::string(kAtomicTempMarker) + std::string(kAtomicTempRandom, 'X');
    // mkstemp replaces the X characters inside tmpl, which from here on holds the real name. Being
    // in the target's folder keeps the later rename within one file system.
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return fail("cannot create temporary file");
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close and unlink may overwrite errno, so the reason is kept and put back before fail
            // turns it into text.
            int saved = errno;
            close(fd);
            unlink(tmpl.c_str());
            errno = saved;
            return fail("write failed");
        }
        // write may take fewer bytes than offered; the loop goes on from where it stopped.
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Keep the permissions of the file being replaced; new files get the usual 0644 less umask.
    struct stat st {};
    mode_t mode = 0644;
    if (stat(utf8Path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode &= ~currentUmask();
    }
    // mkstemp creates the file with mode 0600, so without this a replaced file would lose its
    // permissions. With a mask of 027, a new file gets 0640.
    fchmod(fd, mode);
    // The content has to reach the disk before the rename; otherwise a power cut could leave the
    // target's name on incomplete data.
    if (fsync(fd) != 0) {
        int saved = errno;
        close(fd);
        unlink(tmpl.c_str());
        errno = saved;
        return fail("fsync failed");
    }
    if (close(fd) != 0) {
        unlink(tmpl.c_str());
        return fail("close failed");
    }
    out.target = utf8Path;
    out.temporary = std::move(tmpl);
    return true;
}

bool commitFileAtomic(PreparedWrite& prepared, std::string* error) {
    if (prepared.temporary.empty()) {
        if (error) *error = "nothing prepared";
        return false;
    }
    // Taking the name out makes the object spent whether or not the rename works: a second commit
    // reports "nothing prepared" and a later abandon does nothing.
    const std::string tmp = std::move(prepared.temporary);
    prepared.temporary.clear();
    if (rename(tmp.c_str(), prepared.target.c_str()) != 0) {
        int saved = errno;
        unlink(tmp.c_str());
        errno = saved;
        if (error) *error = std::string("rename failed: ") + strerror(errno);
        return false;
    }
    // Make the rename itself durable.
    std::string dir = prepared.target;
    auto slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        // The target already has its new content here, so a folder that cannot be opened or
        // flushed does not turn the result into a failure.
        fsync(dfd);
        close(dfd);
    }
    return true;
}

void abandonFileAtomic(PreparedWrite& prepared) {
    if (!prepared.temporary.empty()) unlink(prepared.temporary.c_str());
    prepared.temporary.clear();
}

bool writeFileAtomic(const std::string& utf8Path, std::string_view bytes, std::string* error) {
    PreparedWrite prepared;
    // Commit runs only after a successful prepare, and a prepare that fails has already removed
    // its own temporary, so nothing is left to abandon.
    return prepareFileAtomic(utf8Path, bytes, prepared, error) && commitFileAtomic(prepared, error);
}

namespace {
// A started program gets standard input, output and error only: debug.txt, open archives and
// the X connection stay the engine's (a child holding debug.txt open would keep writing into
// it, or keep a deleted log alive).
class ChildFiles {
public:
    // Closing starts at descriptor 3, which leaves 0, 1 and 2 open in the child.
    ChildFiles() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0 &&
                          posix_spawn_file_actions_addclosefrom_np(&m_actions, 3) == 0; }
    ~ChildFiles() { posix_spawn_file_actions_destroy(&m_actions); }
    ChildFiles(const ChildFiles&) = delete;
    ChildFiles& operator=(const ChildFiles&) = delete;
    const posix_spawn_file_actions_t* get() const { return m_ok ? &m_actions : nullptr; }

private:
    posix_spawn_file_actions_t m_actions{};
    bool m_ok = false;
};
}  // namespace

long spawnProcess(const std::string& program, const std::vector<std::string>& args, std::string* error) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    ChildFiles files;
    // posix_spawn returns the error number itself, hence strerror(rc) and not errno. It does not
    // search PATH, unlike the posix_spawnp call in shellOpen. Nothing here waits for the child, so
    // the caller has to reap the returned pid.
    int rc = posix_spawn(&pid, program.c_str(), files.get(), nullptr, argv.data(), environ);
    if (rc != 0) {
        if (error) *error = strerror(rc);
        return -1;
    }
    return pid;
}

namespace {
std::mutex& openerMutex() {
    static std::mutex m;
    return m;
}
ShellOpenHandler& openerHandler() {
    static ShellOpenHandler h;
    return h;
}
}  // namespace

void setShellOpenHandler(ShellOpenHandler handler) {
    std::lock_guard<std::mutex> lock(openerMutex());
    openerHandler() = std::move(handler);
}

bool shellOpen(const std::string& target, std::string* error) {
    ShellOpenHandler handler;
    {
        std::lock_guard<std::mutex> lock(openerMutex());
        // The handler is copied under the lock and called after its release, so it may itself call
        // setShellOpenHandler or take long without blocking other threads.
        handler = openerHandler();
    }
    if (handler) return handler({"xdg-open", target}, error);
    const char* argv[] = {"xdg-open", target.c_str(), nullptr};
    pid_t pid = -1;
    ChildFiles files;
    int rc = posix_spawnp(&pid, "xdg-open", files.get(), nullptr, const_cast<char* const*>(argv), environ);
    if (rc != 0) {
        if (error) *error = strerror(rc);
        return false;
    }
    // Nobody waits for the opener: reap it when it ends, so that it does not stay behind as a
    // zombie for as long as the engine runs.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

void sleepMs(int milliseconds) {
    if (milliseconds <= 0) return;
    timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left in ts, so the next round sleeps only the
    // remainder. 1500 ms starts as 1 second and 500000000 nanoseconds.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

std::vector<std::string> keyboardLayouts(const char* displayName) {
    std::vector<std::string> layouts;
    Display* dpy = XOpenDisplay(displayName);
    if (!dpy) return layouts;
    XkbDescPtr desc = XkbAllocKeyboard();
    if (desc) {
        if (XkbGetNames(dpy, XkbGroupNamesMask, desc) == Success && desc->names) {
            for (int i = 0; i < XkbNumKbdGroups; ++i) {
                Atom a = desc->names->groups[i];
                // XKB has a fixed number of group slots; the unused ones hold None and are
                // skipped, so the list may be shorter than XkbNumKbdGroups.
                if (a == None) continue;
                if (char* name = XGetAtomName(dpy, a)) {
                    layouts.emplace_back(name);
                    XFree(name);
                }
            }
        }
        XkbFreeKeyboard(desc, 0, True);
    }
    XCloseDisplay(dpy);
    return layouts;
}

std::string userLocaleName() {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = getenv(var);
        // The first variable that is set and not empty wins: with LC_ALL="" and only
        // LANG=de_DE.UTF-8 besides, the result is "de_DE.UTF-8".
        if (v && *v) return v;
    }
    return "C";
}

bool applyUserCharacterLocale() {
    // Only the character classes follow the user; LC_NUMERIC stays "C" so that number
    // parsing and printing never change with the user's language.
    const char* applied = setlocale(LC_CTYPE, "");
    setlocale(LC_NUMERIC, "C");
    if (!applied) {
        setlocale(LC_CTYPE, "C");
        return false;
    }
    return true;
}

}  // namespace orv::platform
