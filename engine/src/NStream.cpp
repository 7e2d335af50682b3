#include "NStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ArchiveReader.h"
#include "BuildSettings.h"
#include "ImageHeader.h"
#include "NHelper.h"
#include "NShader.h"
#include "Platform.h"

namespace orv {

TxtFileSource txtFileSource = TXT_SOURCE_UNDECIDED;

NStream::~NStream() = default;

// ---- game paths ---------------------------------------------------------------------------

std::wstring NStream::normalisePath(std::wstring path) {
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}

std::wstring NStream::relativePath(const std::wstring& path) {
    std::wstring rel = normalisePath(path);
    const std::wstring prefix = normalisePath(gameFolder);
    if (!prefix.empty() && rel.compare(0, prefix.size(), prefix) == 0) rel.erase(0, prefix.size());
    return rel;
}

std::wstring NStream::contentFolder(const std::wstring& relativePath) {
    const size_t slash = relativePath.find(L'/');
    if (slash == std::wstring::npos) return relativePath + L"/";
    return relativePath.substr(0, slash + 1);
}

std::wstring NStream::archiveForFolder(const std::wstring& folder, bool patch) {
    if (patch) return PATCH_ARCHIVE;
    for (const DataArchive& row : dataArchiveTable)
        if (folder == row.folder) return row.archive;
    NHelper::OutputDebugStringF(L"\nERROR! NO SUCH OVDAT EXISTS! name:'%s' (patch:%s)\n", folder, L"false");
    return {};
}

// ---- staying inside the game folder ------------------------------------------------------

namespace {
// The segments of a relative game path, without empty and "." segments (views into rel).
std::vector<std::wstring_view> segmentsOf(const std::wstring& rel) {
    std::vector<std::wstring_view> out;
    const std::wstring_view all(rel);
    size_t from = 0;
    while (from <= all.size()) {
        size_t slash = all.find(L'/', from);
        if (slash == std::wstring_view::npos) slash = all.size();
        const std::wstring_view seg = all.substr(from, slash - from);
        if (!seg.empty() && seg != L".") out.push_back(seg);
        from = slash + 1;
    }
    return out;
}

// How many leading segments make the content folder: Images/..., or Patch/Images/... for the
// patch folder (a lone file in the game folder has none).
size_t rootSegments(const std::vector<std::wstring_view>& segs) {
    size_t root = (!segs.empty() && segs[0] == L"Patch") ? 2 : 1;
    return std::min(root, segs.empty() ? 0 : segs.size() - 1);
}
}  // namespace

bool NStream::staysInContentFolder(const std::wstring& path) {
    const std::wstring rel = relativePath(path);
    const std::vector<std::wstring_view> segs = segmentsOf(rel);
    const size_t root = rootSegments(segs);
    // depth counts the segments below the game folder; it may never fall back to the root.
    size_t depth = 0;
    for (size_t i = 0; i < segs.size(); ++i) {
        if (segs[i] == L"..") {
            if (i < root || depth <= root) return false;
            --depth;
        } else {
            ++depth;
        }
    }
    return true;
}

bool NStream::acceptGamePath(const std::wstring& path) {
    if (staysInContentFolder(path)) return true;
    NHelper::OutputDebugStringF(L"ERROR. [NStream] '%s' leaves its folder: refused%s \n", path, NHelper::scriptPlace());
    return false;
}

bool NStream::looseFileExists(const std::wstring& path, bool reportLinkOut) {
    if (!NHelper::fileExists(path) || !staysInContentFolder(path)) return false;
    // The file and its content folder with every link resolved: the file must still lie below
    // the folder (the folder itself may be a link, say to shared assets).
    const std::wstring rel = relativePath(path);
    const std::vector<std::wstring_view> segs = segmentsOf(rel);
    std::wstring root = gameFolder;
    for (size_t i = 0; i < rootSegments(segs); ++i) root += std::wstring(segs[i]) + L"/";
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::canonical(fs::path(NHelper::ws2s(root.empty() ? L"." : root)), ec);
    if (ec) return false;
    const fs::path file = fs::canonical(fs::path(NHelper::ws2s(path)), ec);
    if (ec) return false;
    const std::string f = file.native(), d = folder.native();
    if (f.size() > d.size() && f.compare(0, d.size(), d) == 0 && (d.back() == '/' || f[d.size()] == '/')) return true;
    if (reportLinkOut) NHelper::OutputDebugStringF(L"ERROR. [NStream] '%s' is a link out of its folder: refused \n", path);
    return false;
}

// ---- archives -----------------------------------------------------------------------------

std::string NStream::getArchiveKey() { return build::kArchivePassword; }

bool NStream::readArchiveEntry(std::string& out, const std::wstring& entryPath, const std::wstring& archiveName,
                               bool patch, unsigned long long maxSize, bool* tooLarge) {
    out.clear();
    if (tooLarge) *tooLarge = false;
    if (!patch && archiveName.empty()) return false;
    const std::wstring archive = patch ? gameFolder + PATCH_ARCHIVE : gameFolder + DATA_FOLDER + archiveName;
    const archive::ReadStatus status = archive::readEntry(NHelper::ws2s(archive), NHelper::ws2s(entryPath),
                                                          getArchiveKey(), out,
                                                          maxSize ? maxSize : archive::MAX_ENTRY_SIZE);
    if (status == archive::ReadStatus::TooLarge && tooLarge) {
        *tooLarge = true;  // the caller says what it refuses
        return false;
    }
    switch (status) {
        case archive::ReadStatus::Ok:
            return true;
        case archive::ReadStatus::NoArchive:
        case archive::ReadStatus::NoEntry:
            // The ordinary misses of the patch-then-archive search: the callers report them.
            return false;
        default:
            // A damaged or mismatched archive: say what is wrong with it, since the callers'
            // lines only say that the file could not be opened.
            NHelper::OutputDebugStringF(L"[NStream::readArchiveEntry] WARNING. cannot read '%s' from '%s': %hs \n",
                                        entryPath, archive, archive::describe(status));
            return false;
    }
}

bool NStream::dataArchivesExist() {
    const std::string path = NHelper::ws2s(gameFolder + DATA_FOLDER + archiveForFolder(L"Images/", false));
    if (!NHelper::fileExists(path)) return false;
    std::ifstream probe(path, std::ios::binary);
    return probe.is_open();
}

// ---- the stream ---------------------------------------------------------------------------

namespace {
// An image entry whose header declares a size beyond the largest texture is refused before the
// entry is decompressed: only its head is read.
bool imageEntryFitsTexture(const std::wstring& rel, const std::wstring& archiveName, bool patch) {
    if (!patch && archiveName.empty()) return true;
    const std::wstring archivePath = patch ? gameFolder + PATCH_ARCHIVE : gameFolder + DATA_FOLDER + archiveName;
    std::string head;
    if (archive::readEntryHead(NHelper::ws2s(archivePath), NHelper::ws2s(rel), NStream::getArchiveKey(),
                               IMAGE_HEADER_BYTES, head) != archive::ReadStatus::Ok)
        return true;  // the whole read reports what is wrong
    return imageHeadFitsTexture(head, rel);
}
}  // namespace

bool NStream::open(const std::wstring& path, const std::wstring& tag, bool patch) {
    if (path.empty()) return false;
    m_data.reset();
    m_name.clear();
    m_position.store(0, std::memory_order_relaxed);
    const auto start = std::chrono::steady_clock::now();

    const std::wstring rel = relativePath(path);
    if (!staysInContentFolder(rel)) return false;
    const std::wstring archive = archiveForFolder(contentFolder(rel), patch);
    std::string content = NShader::getBuiltInShaderSource(rel);
    if (content.empty() && !imageEntryFitsTexture(rel, archive, patch)) return false;
    if (content.empty() && !readArchiveEntry(content, rel, archive, patch)) return false;

    // The decompressed bytes move into the stream; they are never copied.
    m_data = std::make_shared<const std::string>(std::move(content));
    m_name = NHelper::ws2s(rel);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    NHelper::OutputDebugStringF(L"\n[NStream::open] filename:%s duration:%ims %s\n", rel, static_cast<long long>(ms),
                                tag);
    return isOpen();
}

bool NStream::open(const std::string& utf8Path, const std::string& utf8Tag, bool patch) {
    return open(NHelper::s2ws(utf8Path), NHelper::s2ws(utf8Tag), patch);
}

bool NStream::isOpen() const {
    if (m_data) return true;
    NHelper::OutputDebugStringF(L"[NStream::isOpen] FAILED. name:'%s' file is nullptr \n", m_name);
    return false;
}

sf::Int64 NStream::read(void* data, sf::Int64 size) {
    if (!isOpen()) return -1;
    if (size <= 0 || !data) return 0;
    const sf::Int64 total = static_cast<sf::Int64>(m_data->size());
    const sf::Int64 position = m_position.load(std::memory_order_relaxed);
    const sf::Int64 n = std::min(size, total - position);
    if (n <= 0) return 0;
    std::memcpy(data, m_data->data() + position, static_cast<size_t>(n));
    m_position.store(position + n, std::memory_order_relaxed);
    return n;
}

sf::Int64 NStream::seek(sf::Int64 position) {
    if (!isOpen()) return -1;
    // Like a string stream: a position outside the content fails and leaves the position.
    if (position < 0 || position > static_cast<sf::Int64>(m_data->size())) return -1;
    m_position.store(position, std::memory_order_relaxed);
    return tell();
}

sf::Int64 NStream::tell() {
    if (!isOpen()) return -1;
    return m_position.load(std::memory_order_relaxed);
}

sf::Int64 NStream::getSize() {
    if (!isOpen()) return -1;
    return static_cast<sf::Int64>(m_data->size());
}

// ---- text files ---------------------------------------------------------------------------

namespace {
// The last text read on this thread was refused for its size (ReadScriptFile says so).
thread_local bool g_textRefusedAsTooLarge = false;

void refuseLargeText(const std::wstring& rel) {
    g_textRefusedAsTooLarge = true;
    NHelper::OutputDebugStringF(L"WARNING. [NStream::ReadTxtFile] %s holds more than %i MiB: it is not read \n", rel,
                                static_cast<long long>(NStream::MAX_TEXT_FILE_BYTES >> 20));
}
}  // namespace

bool NStream::ReadTxtFile(const std::string& utf8Path, std::wstring& out) {
    if (!acceptGamePath(NHelper::s2ws(utf8Path))) return false;
    return ReadTxtFileAt(utf8Path, out, true) || ReadTxtFileAt(utf8Path, out, false);
}

bool NStream::ReadTxtFileAt(const std::string& utf8Path, std::wstring& out, bool patch) {
    const std::wstring rel = relativePath(NHelper::s2ws(utf8Path));
    if (!staysInContentFolder(rel)) return false;
    const std::wstring patchRel = normalisePath(PATCH_FOLDER + rel);

    if (txtFileSource == TXT_SOURCE_UNDECIDED || txtFileSource == TXT_SOURCE_FILES) {
        const std::wstring loose = gameFolder + (patch ? patchRel : rel);
        std::wstring text;
        const bool exists = looseFileExists(loose);
        if (exists && platform::fileStamp(NHelper::ws2s(loose)).size > MAX_TEXT_FILE_BYTES) {
            refuseLargeText(patch ? patchRel : rel);
            return false;
        }
        // An empty loose file counts as missing.
        if (exists && NHelper::readUtf8TextFile(loose, text) && !text.empty()) {
            out = std::move(text);
            if (txtFileSource == TXT_SOURCE_UNDECIDED) txtFileSource = TXT_SOURCE_FILES;
            return true;
        }
        // Once loose files were chosen, archives are never looked at.
        if (txtFileSource == TXT_SOURCE_FILES) return false;
    }

    const std::wstring archive = archiveForFolder(contentFolder(rel), patch);
    std::string bytes;
    bool tooLarge = false;
    if (!readArchiveEntry(bytes, rel, archive, patch, MAX_TEXT_FILE_BYTES, &tooLarge) || bytes.empty()) {
        if (tooLarge) refuseLargeText(rel);
        return false;
    }
    out = NHelper::s2ws(bytes);
    if (txtFileSource == TXT_SOURCE_UNDECIDED) txtFileSource = TXT_SOURCE_ARCHIVES;
    return true;
}

bool NStream::ReadScriptFile(const std::wstring& name, std::wstring& out, const wchar_t* namedBy) {
    const std::wstring path = L"Scripts/" + name;
    // A name that climbs out of Scripts/ is refused with its own line, and not looked for.
    if (!acceptGamePath(path)) return false;
    g_textRefusedAsTooLarge = false;
    if (ReadTxtFile(NHelper::ws2s(path), out)) return true;
    const bool empty = !name.empty() && looseFileExists(gameFolder + path, false);
    const std::wstring by = namedBy ? std::wstring(L" (named by ") + namedBy + L")" : std::wstring();
    const wchar_t* why = g_textRefusedAsTooLarge ? L"is larger than 64 MiB" : empty ? L"is empty" : L"was not found";
    NHelper::OutputDebugStringF(L"ERROR. script file %s %s%s%s \n", path, why, by, NHelper::scriptPlace());
    return false;
}

// ---- data tools ---------------------------------------------------------------------------

bool NStream::compressOVDAT(const std::wstring& path) {
    const std::string utf8 = NHelper::ws2s(path);
    {
        // The file must exist and be open for reading and writing.
        std::fstream probe(utf8, std::ios::in | std::ios::out | std::ios::binary);
        if (!probe.is_open() || !NHelper::fileExists(utf8)) {
            NHelper::OutputDebugStringF(L"[NStream::compressOVDAT] FAILED. cannot open file:%s \n", path);
            return false;
        }
    }
    std::string bytes;
    if (!NHelper::readBinaryFile(utf8, bytes)) {
        NHelper::OutputDebugStringF(L"[NStream::compressOVDAT] FAILED. cannot read file:%s \n", path);
        return false;
    }
    for (size_t i = 0; i < bytes.size(); i += OVDAT_TRANSFORM_PERIOD) bytes[i] = static_cast<char>(~bytes[i]);
    // Through a temporary file and a rename: a crash leaves the old or the new file, never a mix.
    std::string error;
    if (!platform::writeFileAtomic(utf8, bytes, &error)) {
        NHelper::OutputDebugStringF(L"[NStream::compressOVDAT] FAILED. cannot write file:%s (%hs) \n", path, error);
        return false;
    }
    return true;
}

}  // namespace orv
