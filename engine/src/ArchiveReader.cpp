#include "ArchiveReader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <lzma.h>
#include <zip.h>

#include "Platform.h"

namespace orv::archive {

namespace {

// libzip is loaded when the first archive is read, not with the engine: a game of loose files
// never needs it, nor the cryptography and compression libraries it brings along (several MiB,
// and their loading before the first frame).
#define ORV_ZIP_FUNCTIONS(X)                                                                           \
    X(zip_open) X(zip_discard) X(zip_error_clear) X(zip_fclose) X(zip_error_code_zip) X(zip_get_error) \
    X(zip_fread) X(zip_fopen_index_encrypted) X(zip_name_locate) X(zip_stat_init) X(zip_stat_index)  \
    X(zip_encryption_method_supported) X(zip_compression_method_supported)

struct ZipLibrary {
#define ORV_ZIP_MEMBER(name) decltype(&::name) name = nullptr;
    ORV_ZIP_FUNCTIONS(ORV_ZIP_MEMBER)
#undef ORV_ZIP_MEMBER
    bool loaded = false;
};

// The functions of the system's libzip (every member null, loaded false, when it is missing;
// said once on the debugger channel).
const ZipLibrary& zipLib() {
    static const ZipLibrary lib = [] {
        ZipLibrary z;
        void* handle = dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle) handle = dlopen("libzip.so", RTLD_NOW | RTLD_LOCAL);
        bool all = handle != nullptr;
#define ORV_ZIP_RESOLVE(name)                                                   \
    if (handle) z.name = reinterpret_cast<decltype(z.name)>(dlsym(handle, #name)); \
    all = all && z.name != nullptr;
        ORV_ZIP_FUNCTIONS(ORV_ZIP_RESOLVE)
#undef ORV_ZIP_RESOLVE
        z.loaded = all;
        if (!all)
            platform::debugOutput("\nERROR. [archive] libzip (libzip.so.4) cannot be loaded: archives are not read \n");
        return z;
    }();
    return lib;
}

// ZIP compression method 14; libzip 1.7 does not decode it itself.
constexpr zip_uint16_t METHOD_LZMA = 14;
// Archives kept open at once, and idle handles kept per archive (the host thread and the
// stream preloader each need one).
constexpr size_t MAX_KEPT_ARCHIVES = 16;
constexpr size_t MAX_IDLE_HANDLES = 2;
// Compressed bytes handed to the LZMA decoder per step.
constexpr size_t LZMA_INPUT_CHUNK = 256 * 1024;

// What identifies the content of an archive file: a replaced or rewritten file differs in at
// least one of these. A kept handle holds its file open, so the inode of a file with idle
// handles cannot be reused by a new file.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileId&) const = default;
};

bool statRegularFile(const std::string& path, FileId& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

// One archive file as last seen on disk, with the handles not in use right now.
struct KeptArchive {
    std::string path;
    FileId id;
    std::mutex mutex;
    bool current = true;         // guarded by mutex; false once the file changed or was evicted
    std::vector<zip_t*> idle;    // guarded by mutex

    ~KeptArchive() {
        for (zip_t* za : idle) zipLib().zip_discard(za);
    }

    // Marks the record stale and closes its idle handles; handles in use close when returned.
    void retire() {
        std::vector<zip_t*> closing;
        {
            std::lock_guard<std::mutex> lock(mutex);
            current = false;
            closing.swap(idle);
        }
        for (zip_t* za : closing) zipLib().zip_discard(za);
    }
};

class ArchiveCache {
public:
    std::shared_ptr<KeptArchive> record(const std::string& path, const FileId& id) {
        std::shared_ptr<KeptArchive> stale;
        std::shared_ptr<KeptArchive> evicted;
        std::shared_ptr<KeptArchive> result;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = std::find_if(m_archives.begin(), m_archives.end(),
                                   [&](const std::shared_ptr<KeptArchive>& a) { return a->path == path; });
            if (it != m_archives.end()) {
                if ((*it)->id == id) {
                    result = *it;
                    // Most recently used last.
                    std::rotate(it, it + 1, m_archives.end());
                    return result;
                }
                stale = *it;
                m_archives.erase(it);
            }
            result = std::make_shared<KeptArchive>();
            result->path = path;
            result->id = id;
            m_archives.push_back(result);
            if (m_archives.size() > MAX_KEPT_ARCHIVES) {
                evicted = m_archives.front();
                m_archives.erase(m_archives.begin());
            }
        }
        if (stale) stale->retire();
        if (evicted) evicted->retire();
        return result;
    }

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<KeptArchive>> m_archives;
};

// Never destroyed: the stream preloader may still read archives while the process exits.
ArchiveCache& cache() {
    static ArchiveCache* instance = new ArchiveCache;
    return *instance;
}

// An archive handle used by one reader; goes back to the cache afterwards.
class Handle {
public:
    Handle(const std::string& path, const FileId& id) : m_archive(cache().record(path, id)) {
        {
            std::lock_guard<std::mutex> lock(m_archive->mutex);
            if (!m_archive->idle.empty()) {
                m_zip = m_archive->idle.back();
                m_archive->idle.pop_back();
                return;
            }
        }
        // Read-only, without ZIP_CREATE: a missing file is never created.
        if (!zipLib().loaded) return;
        int error = 0;
        m_zip = zipLib().zip_open(path.c_str(), ZIP_RDONLY, &error);
    }
    ~Handle() {
        if (!m_zip) return;
        zipLib().zip_error_clear(m_zip);
        {
            std::lock_guard<std::mutex> lock(m_archive->mutex);
            if (m_archive->current && m_archive->idle.size() < MAX_IDLE_HANDLES) {
                m_archive->idle.push_back(m_zip);
                return;
            }
        }
        zipLib().zip_discard(m_zip);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    zip_t* get() const { return m_zip; }

private:
    std::shared_ptr<KeptArchive> m_archive;
    zip_t* m_zip = nullptr;
};

struct FileCloser {
    void operator()(zip_file_t* f) const { zipLib().zip_fclose(f); }
};
using FilePtr = std::unique_ptr<zip_file_t, FileCloser>;

ReadStatus openFailure(zip_t* za) {
    switch (zipLib().zip_error_code_zip(zipLib().zip_get_error(za))) {
        case ZIP_ER_WRONGPASSWD:
        case ZIP_ER_NOPASSWD:
            return ReadStatus::WrongPassword;
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_ENCRNOTSUPP:
            return ReadStatus::Unsupported;
        default:
            return ReadStatus::Corrupt;
    }
}

// Reads exactly n bytes unless the entry ends or fails first; returns the count or -1.
long long readUpTo(zip_file_t* f, void* buffer, zip_uint64_t n) {
    zip_uint64_t got = 0;
    while (got < n) {
        zip_int64_t r = zipLib().zip_fread(f, static_cast<char*>(buffer) + got, n - got);
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<zip_uint64_t>(r);
    }
    return static_cast<long long>(got);
}

// The size an entry's header claims is only believed as far as its compressed data can back it
// up: the output starts at what a plausible ratio allows and grows with the decoded bytes, so a
// forged header costs no more memory than the data really decodes to.
constexpr zip_uint64_t PLAUSIBLE_RATIO = 64;
constexpr zip_uint64_t MIN_FIRST_BUFFER = 1u << 20;

zip_uint64_t firstBufferSize(const zip_stat_t& st) {
    if (!(st.valid & ZIP_STAT_COMP_SIZE)) return st.size;
    const zip_uint64_t backed = std::max(st.comp_size * PLAUSIBLE_RATIO, MIN_FIRST_BUFFER);
    return std::min(st.size, backed);
}

// Makes room for more output once the buffer is full, never past the entry's size.
void growOutput(std::string& out, zip_uint64_t size) {
    out.resize(static_cast<size_t>(std::min<zip_uint64_t>(size, std::max<zip_uint64_t>(out.size() * 2, 1))));
}

// Stored, deflate and bzip2 entries: libzip decrypts, decompresses and checks the CRC-32.
// want: the bytes wanted, the entry's size for the whole entry (checked to its end), less for
// its head.
ReadStatus readWithLibzip(zip_t* za, zip_uint64_t index, const zip_stat_t& st, const char* password,
                          std::string& out, zip_uint64_t want) {
    FilePtr file(zipLib().zip_fopen_index_encrypted(za, index, 0, password));
    if (!file) return openFailure(za);
    out.resize(static_cast<size_t>(std::min(firstBufferSize(st), want)));
    if (want < st.size) {
        // A head is what the entry gives up to the first failure (an entry whose data ends
        // before its claimed size still shows its first bytes).
        zip_uint64_t got = 0;
        while (got < out.size()) {
            const zip_int64_t r = zipLib().zip_fread(file.get(), out.data() + got, out.size() - got);
            if (r <= 0) break;
            got += static_cast<zip_uint64_t>(r);
        }
        out.resize(static_cast<size_t>(got));
        return got > 0 || want == 0 ? ReadStatus::Ok : ReadStatus::Corrupt;
    }
    zip_uint64_t got = 0;
    while (got < st.size) {
        if (got == out.size()) growOutput(out, st.size);
        const long long r = readUpTo(file.get(), out.data() + got, out.size() - got);
        if (r < 0) return ReadStatus::Corrupt;
        if (r == 0) break;
        got += static_cast<zip_uint64_t>(r);
    }
    if (got != st.size) return ReadStatus::Corrupt;
    // One more read reaches the end of the entry, where libzip compares size and checksum;
    // any further byte means the entry is longer than it claims.
    char extra;
    if (zipLib().zip_fread(file.get(), &extra, 1) != 0) return ReadStatus::Corrupt;
    return ReadStatus::Ok;
}

struct LzmaEnd {
    void operator()(lzma_stream* s) const { lzma_end(s); }
};
struct FreeOptions {
    void operator()(void* p) const { std::free(p); }
};

// LZMA entries: libzip decrypts the raw payload, liblzma decodes it. The payload starts with
// 2 bytes of encoder version, 2 bytes of properties size (5) and the 5 properties bytes. Bit 1
// of the entry's flags says whether an end marker follows the data; libzip does not report
// the flags, so the decoder is given the known size and accepts the marker when it is there
// (nowhere else). The CRC-32 is checked here, since libzip does not see the decoded bytes.
ReadStatus readLzma(zip_t* za, zip_uint64_t index, const zip_stat_t& st, const char* password, std::string& out,
                    zip_uint64_t want) {
    FilePtr file(zipLib().zip_fopen_index_encrypted(za, index, ZIP_FL_COMPRESSED, password));
    if (!file) return openFailure(za);

    uint8_t header[9];
    if (readUpTo(file.get(), header, 4) != 4) return ReadStatus::Corrupt;
    const unsigned propsSize = header[2] | (header[3] << 8);
    if (propsSize != 5) return ReadStatus::Corrupt;
    if (readUpTo(file.get(), header + 4, 5) != 5) return ReadStatus::Corrupt;

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, header + 4, 5) != LZMA_OK) return ReadStatus::Corrupt;
    std::unique_ptr<void, FreeOptions> ownOptions(filters[0].options);
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // Back-references never reach past the start of the entry, so a dictionary larger than
    // the entry (or than the head being read) is never needed, and a corrupt header or a forged
    // size must not make us allocate gigabytes.
    const uint64_t dictLimit = std::max<uint64_t>(std::min<uint64_t>(st.size, want), LZMA_DICT_SIZE_MIN);
    if (options->dict_size > dictLimit) options->dict_size = static_cast<uint32_t>(dictLimit);
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(*options, st.size);

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return ReadStatus::Corrupt;
    std::unique_ptr<lzma_stream, LzmaEnd> ownStream(&stream);

    const bool head = want < st.size;
    out.resize(static_cast<size_t>(std::min(firstBufferSize(st), want)));
    std::unique_ptr<uint8_t[]> input(new uint8_t[LZMA_INPUT_CHUNK]);
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = out.size();
    lzma_action action = LZMA_RUN;
    for (;;) {
        if (head && stream.avail_out == 0) return ReadStatus::Ok;  // the head is complete
        if (stream.avail_out == 0 && out.size() < st.size) {
            const size_t done = static_cast<size_t>(stream.total_out);
            growOutput(out, st.size);
            stream.next_out = reinterpret_cast<uint8_t*>(out.data()) + done;
            stream.avail_out = out.size() - done;
        }
        if (stream.avail_in == 0 && action == LZMA_RUN) {
            zip_int64_t n = zipLib().zip_fread(file.get(), input.get(), LZMA_INPUT_CHUNK);
            if (n < 0) return ReadStatus::Corrupt;
            if (n == 0) action = LZMA_FINISH;
            stream.next_in = input.get();
            stream.avail_in = static_cast<size_t>(n);
        }
        lzma_ret r = lzma_code(&stream, action);
        if (head && (stream.avail_out == 0 || (r != LZMA_OK && stream.total_out > 0))) {
            out.resize(static_cast<size_t>(stream.total_out));  // as far as it decodes
            return ReadStatus::Ok;
        }
        if (r == LZMA_STREAM_END) break;
        // Corrupt data, a truncated stream (no progress at the end) or no memory.
        if (r != LZMA_OK) return ReadStatus::Corrupt;
    }
    if (stream.total_out != st.size) return ReadStatus::Corrupt;
    if ((st.valid & ZIP_STAT_CRC) &&
        lzma_crc32(reinterpret_cast<const uint8_t*>(out.data()), out.size(), 0) != st.crc)
        return ReadStatus::Corrupt;
    return ReadStatus::Ok;
}

}  // namespace

const char* describe(ReadStatus status) {
    switch (status) {
        case ReadStatus::Ok: return "ok";
        case ReadStatus::NoArchive: return "archive not found";
        case ReadStatus::NotAnArchive: return "not a readable archive";
        case ReadStatus::NoEntry: return "no such entry";
        case ReadStatus::WrongPassword: return "wrong password";
        case ReadStatus::Unsupported: return "unsupported compression or encryption";
        case ReadStatus::Corrupt: return "corrupt entry data";
        case ReadStatus::TooLarge: return "entry too large";
    }
    return "unknown";
}

namespace {
ReadStatus read(const std::string& archivePath, const std::string& entry, const std::string& password,
                std::string& out, unsigned long long maxSize, zip_uint64_t head) {
    out.clear();
    FileId id;
    if (archivePath.empty() || !statRegularFile(archivePath, id)) return ReadStatus::NoArchive;
    if (entry.empty() || entry.back() == '/') return ReadStatus::NoEntry;

    if (!zipLib().loaded) return ReadStatus::Unsupported;
    Handle handle(archivePath, id);
    zip_t* za = handle.get();
    if (!za) return ReadStatus::NotAnArchive;

    // Exact name, case included.
    const zip_int64_t index = zipLib().zip_name_locate(za, entry.c_str(), 0);
    if (index < 0) return ReadStatus::NoEntry;
    zip_stat_t st;
    zipLib().zip_stat_init(&st);
    if (zipLib().zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        !(st.valid & ZIP_STAT_COMP_METHOD))
        return ReadStatus::Corrupt;
    const zip_uint64_t want = std::min<zip_uint64_t>(st.size, head);
    if (want == st.size && st.size > std::min(maxSize, MAX_ENTRY_SIZE)) return ReadStatus::TooLarge;

    // Refused before libzip opens the entry: libzip 1.7 leaks the entry's source when it finds
    // an encryption method it cannot decrypt.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE &&
        !zipLib().zip_encryption_method_supported(st.encryption_method, 0))
        return ReadStatus::Unsupported;

    ReadStatus status;
    try {
        if (st.comp_method == METHOD_LZMA)
            status = readLzma(za, static_cast<zip_uint64_t>(index), st, password.c_str(), out, want);
        else if (zipLib().zip_compression_method_supported(st.comp_method, 0))
            status = readWithLibzip(za, static_cast<zip_uint64_t>(index), st, password.c_str(), out, want);
        else
            status = ReadStatus::Unsupported;
    } catch (const std::bad_alloc&) {
        status = ReadStatus::TooLarge;
    }
    if (status != ReadStatus::Ok) {
        out.clear();
        out.shrink_to_fit();
    }
    return status;
}
}  // namespace

ReadStatus readEntry(const std::string& archivePath, const std::string& entry, const std::string& password,
                     std::string& out, unsigned long long maxSize) {
    return read(archivePath, entry, password, out, maxSize, std::numeric_limits<zip_uint64_t>::max());
}

ReadStatus readEntryHead(const std::string& archivePath, const std::string& entry, const std::string& password,
                         unsigned long long n, std::string& out) {
    return read(archivePath, entry, password, out, MAX_ENTRY_SIZE, n);
}

}  // namespace orv::archive
