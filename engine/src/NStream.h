// Game files: where they are looked for (loose files, the patch folder, the content archives
// in Data/ and the patch archive Patch.ovdat), the in-memory input stream through which
// archive content and the built-in shader sources reach SFML, and whole-text reads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <SFML/System/InputStream.hpp>

namespace orv {

// Content folders and their archives (below Data/; the patch archive lies in the game folder).
struct DataArchive {
    const wchar_t* folder;
    const wchar_t* archive;
};
inline constexpr std::array<DataArchive, 10> dataArchiveTable{{
    {L"BGM/", L"data001.ovdat"},
    {L"Fonts/", L"data002.ovdat"},
    {L"Images/", L"data003.ovdat"},
    {L"Movies/", L"data004.ovdat"},
    {L"Particles/", L"data005.ovdat"},
    {L"Scripts/", L"data006.ovdat"},
    {L"SFX/", L"data007.ovdat"},
    {L"Shaders/", L"data008.ovdat"},
    {L"Voices/", L"data009.ovdat"},
    {L"Patch/", L"Patch.ovdat"},
}};
inline const std::wstring DATA_FOLDER = L"Data/";
inline const std::wstring PATCH_FOLDER = L"Patch/";
inline const std::wstring PATCH_ARCHIVE = L"Patch.ovdat";

// Where text files (scripts, Lua files) come from, fixed by the first successful text read.
enum TxtFileSource : unsigned char {
    TXT_SOURCE_UNDECIDED = 0,
    TXT_SOURCE_ARCHIVES = 1,
    TXT_SOURCE_FILES = 2,
};
// Host thread only.
extern TxtFileSource txtFileSource;

// Every OVDAT_TRANSFORM_PERIOD-th byte (the first included) is complemented by the data
// tools' transform.
inline constexpr std::size_t OVDAT_TRANSFORM_PERIOD = 16;

// One game file held whole in memory. Streams are shared (textures, fonts and sounds keep
// theirs alive while SFML reads from it) but read by one user at a time.
class NStream : public sf::InputStream {
public:
    NStream() = default;
    ~NStream() override;

    // Fills the stream from a built-in shader source or from the archive entry of path (from
    // the patch archive when patch is set, else from the content archive of its folder).
    // tag only decorates the log line. A previous content is dropped first.
    bool open(const std::wstring& path, const std::wstring& tag, bool patch);
    bool open(const std::string& utf8Path, const std::string& utf8Tag, bool patch);

    // True with content (logs "file is nullptr" without).
    bool isOpen() const;
    sf::Int64 read(void* data, sf::Int64 size) override;
    sf::Int64 seek(sf::Int64 position) override;
    sf::Int64 tell() override;
    sf::Int64 getSize() override;

    // UTF-8 relative path of the opened file ("" when nothing is open).
    const std::string& name() const { return m_name; }
    // The whole content (empty when nothing is open); valid while the stream lives.
    std::string_view bytes() const { return m_data ? std::string_view(*m_data) : std::string_view(); }

    // ---- game paths -----------------------------------------------------------------------
    // Every "\" turned into "/".
    static std::wstring normalisePath(std::wstring path);
    // Normalised, with a leading gameFolder removed: Images/bg/room.png.
    static std::wstring relativePath(const std::wstring& path);
    // Text up to the first "/" plus "/" (a path without "/" gives itself plus "/").
    static std::wstring contentFolder(const std::wstring& relativePath);
    // "Patch.ovdat" with patch set, else the table's archive of folder (exact, case
    // included); "" and the "NO SUCH OVDAT" line for a folder not in the table.
    static std::wstring archiveForFolder(const std::wstring& folder, bool patch);

    // ---- staying inside the game folder -------------------------------------------------------
    // Names come from scripts and saved games, so they must not reach files outside the game:
    // every loader asks here before it touches a name. A game path (Images/bg/room.png, "\" or
    // "/" separators, a leading gameFolder allowed) stays inside when no ".." segment climbs
    // above its content folder (Images/a/../b.png stays, Images/../../x does not).
    static bool staysInContentFolder(const std::wstring& path);
    // staysInContentFolder, and when the path leaves its folder one ERROR line naming it (and the
    // script line that asked) is logged. Host thread; the entry points of loading call it once.
    static bool acceptGamePath(const std::wstring& path);
    // The loose-file test of game content: the file exists (case-exact, NHelper::fileExists),
    // its path stays inside its content folder, and, links followed, the file on disk lies
    // inside that folder on disk (a link in Images/ pointing elsewhere is not followed out).
    // A link leading out is refused with one ERROR line; a name that climbs out is refused
    // quietly (acceptGamePath has spoken for it already). Any thread.
    static bool looseFileExists(const std::wstring& path, bool reportLinkOut = true);

    // ---- archives -------------------------------------------------------------------------
    // Reads the entry entryPath (relative path) whole into out, from gameFolder + "Patch.ovdat"
    // with patch set, else from gameFolder + "Data/" + archiveName. Never creates a file.
    // An entry that claims more than maxSize bytes (0: the engine's largest entry) is refused
    // before anything is decompressed, with tooLarge set.
    static bool readArchiveEntry(std::string& out, const std::wstring& entryPath, const std::wstring& archiveName,
                                 bool patch, unsigned long long maxSize = 0, bool* tooLarge = nullptr);
    // True when the content archive of Images/ exists (looked at anew on every call).
    static bool dataArchivesExist();
    // The archive password (a build setting). Never log it.
    static std::string getArchiveKey();

    // ---- text files -----------------------------------------------------------------------
    // The largest text file (script, Lua file) the engine reads: one beyond it, loose or in an
    // archive, is refused before it is read or decompressed.
    static constexpr unsigned long long MAX_TEXT_FILE_BYTES = 64ull << 20;
    // The whole text of a game file (UTF-8 path below the game folder), from the patch
    // location first, else the normal one; loose files or archives as txtFileSource allows.
    static bool ReadTxtFile(const std::string& utf8Path, std::wstring& out);
    static bool ReadTxtFileAt(const std::string& utf8Path, std::wstring& out, bool patch);
    // ReadTxtFile of Scripts/ + name; when there is no such script (or it is empty) the log says
    // so first, naming the file (and the script line being dispatched, or what names the file:
    // "InitialScript of settings.xml").
    static bool ReadScriptFile(const std::wstring& name, std::wstring& out, const wchar_t* namedBy = nullptr);

    // ---- data tools -----------------------------------------------------------------------
    // Complements every OVDAT_TRANSFORM_PERIOD-th byte of the file in place (its own
    // inverse), rewriting it atomically.
    static bool compressOVDAT(const std::wstring& path);

private:
    std::shared_ptr<const std::string> m_data;
    std::string m_name;
    // The only state that changes while a stream is read. Atomic, because a stream passes from
    // one user to the next on the strength of its use count alone (see getStream).
    std::atomic<sf::Int64> m_position{0};
};

}  // namespace orv
