// Game files and archives as a game sees them: encrypted .ovdat archives of every compression
// method, damaged and mismatched archives, paths with "\" and the "../" game folder, the
// built-in shader sources, text reads and their source latch, and the data tools' transform.
#include <filesystem>
#include <fstream>
#include <optional>

#include <SFML/Graphics.hpp>
#include <gtest/gtest.h>

#include "ArchiveFixture.h"
#include "ArchiveReader.h"
#include "GlTestContext.h"
#include "NHelper.h"
#include "NShader.h"
#include "NStream.h"
#include "TestSupport.h"

using namespace orv;
namespace fs = std::filesystem;
using test::countOf;
using test::debugLog;

namespace {

// 307200 bytes, large enough that a 70000-byte head is a real prefix and that the damage test can
// hit the entry well past its start.
const std::string BIG = test::semiCompressibleBytes(300 * 1024, 7);
// Starts with the UTF-8 byte-order mark and mixes two- and three-byte characters, so a read that
// strips or converts anything shows up. The literal is split after the mark because the f of
// "first" is a hex digit and would otherwise be taken into the \xBF escape.
const std::string TEXT = "\xEF\xBB\xBF" "first line\nzweite Zeile \xC3\xA4\n\xE6\x97\xA5\xE6\x9C\xAC\n";

// Built on the first call, from BIG and TEXT, and then shared by the tests. The entries cover a
// large file, a subfolder, a file of no bytes and a name outside ASCII.
const std::map<std::string, std::string>& sampleEntries() {
    static const std::map<std::string, std::string> entries = {
        {"Images/a.bin", BIG},
        {"Images/Sub/b.txt", TEXT},
        {"Images/empty.bin", ""},
        {"Images/\xE8\x83\x8C\xE6\x99\xAF.png", "haikei"},  // 背景.png
    };
    return entries;
}

// Keeps two results apart that an output string alone would blur: nullopt is a failed read, an
// empty string is an entry that was read and holds nothing. The archive is named without its Data/
// folder.
std::optional<std::string> readEntry(const std::wstring& entry, const std::wstring& archive) {
    std::string out;
    if (!NStream::readArchiveEntry(out, entry, archive, false)) {
        // A failed read must not hand back partial data, for example the bytes decoded before the
        // damage was noticed.
        EXPECT_TRUE(out.empty());
        return std::nullopt;
    }
    return out;
}

}  // namespace

// One table over the four methods: right and wrong passwords, exact names, damaged archives.
TEST(Archives, EntriesReadExactlyOrFailCleanly) {
    test::GameFolder game;
    const char* methods[] = {"Copy", "Deflate", "BZip2", "LZMA"};
    for (const char* m : methods) {
        test::make7zArchive(game.path() / "Data" / (std::string(m) + ".ovdat"), m, test::ENGINE_PASSWORD,
                            sampleEntries());
        // Same entries and same method as the archive above, so the password is the only reason a
        // read from it can fail.
        test::make7zArchive(game.path() / "Data" / (std::string(m) + "-other.ovdat"), m, "not-the-engine-password",
                            sampleEntries());
        // A flipped byte in the middle of the entry's data.
        std::string damaged = test::readBytes(game.path() / "Data" / (std::string(m) + ".ovdat"));
        // The first match is the name in the entry's local header, because a zip keeps its central
        // directory, which repeats the names, at the end. The first 12 is the length of
        // "Images/a.bin".
        const size_t dataStart = damaged.find("Images/a.bin") + 12 + 12;
        // Lands 307200 / 16 = 19200 bytes further on. The distance comes from the uncompressed
        // size, so the stored data must stay longer than that under every method, or the flip hits
        // something other than this entry. XOR with a value other than zero is certain to change
        // the byte.
        damaged[dataStart + BIG.size() / 16] ^= 0x5a;
        test::writeBytes(game.path() / "Data" / (std::string(m) + "-damaged.ovdat"), damaged);
    }
    const std::string deflate = test::readBytes(game.path() / "Data" / "Deflate.ovdat");
    // Both cuts take away the end of the zip, where the record that leads to the central directory
    // stands: half the file here, and only the last 10 bytes of that record below.
    test::writeBytes(game.path() / "Data" / "half.ovdat", deflate.substr(0, deflate.size() / 2));
    test::writeBytes(game.path() / "Data" / "no-end.ovdat", deflate.substr(0, deflate.size() - 10));
    test::writeBytes(game.path() / "Data" / "garbage.ovdat", test::semiCompressibleBytes(8192, 99));
    // A file that exists but has no bytes, as opposed to not-there.ovdat in the table, which is
    // never created.
    test::writeBytes(game.path() / "Data" / "empty.ovdat", "");
    // The third field is set for marker.bin alone. The rows expect the same content with it and
    // without it, and a zero-length entry to read as empty rather than fail.
    test::writeBytes(game.path() / "Data" / "lzma-raw.ovdat",
                     test::makeLzmaZip({{"Images/no-marker.bin", BIG, false},
                                        {"Images/marker.bin", BIG, true},
                                        {"Images/small.txt", TEXT, false},
                                        {"Images/zero.bin", "", false}},
                                       test::ENGINE_PASSWORD));

    // An entry that claims an encryption the engine cannot decrypt (the strong-encryption flag).
    test::writeBytes(game.path() / "Data" / "strong.ovdat",
                     test::makeEncryptedZip({{"Images/a.bin", 0, TEXT, 0, static_cast<uint32_t>(TEXT.size()), 0x40}},
                                            test::ENGINE_PASSWORD));

    // An expected value of nullopt means the read must fail; an empty string means it must succeed
    // and give no bytes.
    struct Row {
        std::wstring archive, entry;
        std::optional<std::string> expected;
    };
    std::vector<Row> rows;
    for (const char* m : methods) {
        const std::wstring a = NHelper::s2ws(m) + L".ovdat";
        const std::wstring other = NHelper::s2ws(m) + L"-other.ovdat";
        const std::wstring damaged = NHelper::s2ws(m) + L"-damaged.ovdat";
        rows.push_back({a, L"Images/a.bin", BIG});
        rows.push_back({a, L"Images/Sub/b.txt", TEXT});
        rows.push_back({a, L"Images/empty.bin", std::string()});
        // The two wide characters are the same name that sampleEntries spells as the UTF-8 bytes
        // E8 83 8C E6 99 AF, so this row passes only if the wide name is matched against the UTF-8
        // one in the archive.
        rows.push_back({a, L"Images/\u80CC\u666F.png", std::string("haikei")});
        rows.push_back({a, L"images/a.bin", std::nullopt});      // folder in other case
        rows.push_back({a, L"Images/A.bin", std::nullopt});      // name in other case
        rows.push_back({a, L"Images/Sub/", std::nullopt});       // a folder, not a file
        rows.push_back({a, L"Images/missing.bin", std::nullopt});
        rows.push_back({other, L"Images/a.bin", std::nullopt});  // wrong password
        rows.push_back({other, L"Images/Sub/b.txt", std::nullopt});
        // Only the entry whose data was hit is tried; the table says nothing about the other
        // entries of a damaged archive.
        rows.push_back({damaged, L"Images/a.bin", std::nullopt});
    }
    rows.push_back({L"lzma-raw.ovdat", L"Images/no-marker.bin", BIG});
    rows.push_back({L"lzma-raw.ovdat", L"Images/marker.bin", BIG});
    rows.push_back({L"lzma-raw.ovdat", L"Images/small.txt", TEXT});
    rows.push_back({L"lzma-raw.ovdat", L"Images/zero.bin", std::string()});
    rows.push_back({L"half.ovdat", L"Images/a.bin", std::nullopt});
    rows.push_back({L"no-end.ovdat", L"Images/a.bin", std::nullopt});
    rows.push_back({L"garbage.ovdat", L"Images/a.bin", std::nullopt});
    rows.push_back({L"empty.ovdat", L"Images/a.bin", std::nullopt});
    rows.push_back({L"not-there.ovdat", L"Images/a.bin", std::nullopt});
    rows.push_back({L"strong.ovdat", L"Images/a.bin", std::nullopt});
    rows.push_back({L"", L"Images/a.bin", std::nullopt});

    // Twice: the second pass reads through archives kept open by the first.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row& row : rows) {
            SCOPED_TRACE(NHelper::ws2s(row.archive + L" : " + row.entry) + " pass " + std::to_string(pass));
            std::optional<std::string> got = readEntry(row.entry, row.archive);
            // Stops the whole test on a mismatch, which also guarantees that row.expected holds a
            // value wherever got does, so the dereference below is valid.
            ASSERT_EQ(got.has_value(), row.expected.has_value());
            if (got) {
                // Compared inside EXPECT_TRUE and reported by size, because EXPECT_EQ would print
                // both strings, up to 300 KiB each, on a failure.
                EXPECT_TRUE(*got == *row.expected) << "size " << got->size() << " vs " << row.expected->size();
            }
        }
    }
    // Looking for a missing archive twice must not have created it.
    EXPECT_FALSE(game.exists("Data/not-there.ovdat"));

    const std::string log = debugLog(game);
    // Damaged and mismatched archives say why; plain misses are left to the callers.
    EXPECT_NE(log.find("[NStream::readArchiveEntry] WARNING. cannot read 'Images/a.bin' from 'Data/Deflate-damaged.ovdat'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("from 'Data/garbage.ovdat': not a readable archive"), std::string::npos) << log;
    // The reason is not pinned down for a wrong password, only that the archive is named in a
    // warning.
    EXPECT_NE(log.find("from 'Data/Copy-other.ovdat'"), std::string::npos) << log;
    EXPECT_NE(log.find("from 'Data/strong.ovdat': unsupported compression or encryption"), std::string::npos) << log;
    // An entry that is simply absent from a readable archive leaves no line at this level,
    // although the table asked for it in four archives, twice each.
    EXPECT_EQ(log.find("Images/missing.bin"), std::string::npos) << log;
    EXPECT_EQ(log.find(test::ENGINE_PASSWORD), std::string::npos) << "the password must never be logged";
}

TEST(Archives, ArchiveRewrittenOnDiskIsReadAnew) {
    test::GameFolder game;
    test::make7zArchive("Data/data003.ovdat", "Deflate", test::ENGINE_PASSWORD, {{"Images/a.txt", "first"}});
    EXPECT_EQ(readEntry(L"Images/a.txt", L"data003.ovdat"), std::optional<std::string>("first"));
    // Method, content and length all change, so an archive or directory still held from the first
    // read cannot give the right answer by luck.
    test::make7zArchive("Data/data003.ovdat", "LZMA", test::ENGINE_PASSWORD, {{"Images/a.txt", "second, longer"}});
    EXPECT_EQ(readEntry(L"Images/a.txt", L"data003.ovdat"), std::optional<std::string>("second, longer"));
    // Once the file is gone its entries are gone too, even though the archive was read
    // successfully a moment before.
    fs::remove("Data/data003.ovdat");
    EXPECT_EQ(readEntry(L"Images/a.txt", L"data003.ovdat"), std::nullopt);
}

namespace {
// Rewrites the uncompressed size of every header that gives it as `size` (local headers and
// the central directory), leaving the data as it is.
std::string claimSize(std::string zip, uint32_t size, uint32_t claimed) {
    // Works on the by-value copy of the zip through the reference capture. The offset is the
    // distance of the size field from the start of the signature.
    auto patch = [&](const char* signature, size_t offset) {
        // Each search resumes 4 bytes after the last match, so the loop also moves on when the
        // body leaves through continue.
        for (size_t at = zip.find(signature, 0, 4); at != std::string::npos; at = zip.find(signature, at + 4, 4)) {
            // Later matches lie even nearer the end, so if the field does not fit here it will not
            // fit there either.
            if (at + offset + 4 > zip.size()) break;
            uint32_t value = 0;
            // Zip fields are little-endian. The cast to uint8_t comes first because a plain char
            // may be signed, and a byte of 0x80 or more would then fill the upper bits. For 65536
            // the bytes 00 00 01 00 give 1 << 16.
            for (int i = 0; i < 4; ++i) value |= uint32_t(uint8_t(zip[at + offset + i])) << (8 * i);
            // Leaves alone the headers of entries with another size, and also chance signatures
            // inside the data unless the expected size happens to follow them.
            if (value != size) continue;
            // Written back low byte first: a claim of 800 MiB is 0x32000000 and becomes 00 00 00
            // 32. The length of the zip does not change, so all offsets stored in it stay valid.
            for (int i = 0; i < 4; ++i) zip[at + offset + i] = char((claimed >> (8 * i)) & 0xff);
        }
    };
    // The uncompressed size stands 22 bytes into a local file header and 24 bytes into a central
    // directory header.
    patch("PK\x03\x04", 22);
    patch("PK\x01\x02", 24);
    return zip;
}

// Reads the process's peak resident memory from Linux's /proc. The peak never falls, so the
// difference between two readings shows only growth beyond the highest point reached before the
// first one. std::stol skips the blanks before the number and stops at the unit after it.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    // Where no such line can be read, both readings are -1 and their difference is 0.
    return -1;
}
}  // namespace

// A header that claims far more than its data decodes to is an error, and it costs no more
// memory than the real data.
TEST(Archives, AnInflatedSizeClaimFailsWithoutReservingIt) {
    test::GameFolder game;
    const std::string small = test::semiCompressibleBytes(64 * 1024, 3);
    // 800 MiB, or 838860800, fits in the 32-bit size field and is far above both the 64 KiB really
    // stored and the 200 MiB limit checked below.
    const uint32_t claimed = 800u << 20;
    // The honest archives are written outside Data; only the copies with the changed size go where
    // the engine looks for them.
    test::make7zArchive("deflate.zip", "Deflate", test::ENGINE_PASSWORD, {{"Images/a.bin", small}});
    test::make7zArchive("copy.zip", "Copy", test::ENGINE_PASSWORD, {{"Images/a.bin", small}});
    test::writeBytes("Data/deflate.ovdat", claimSize(test::readBytes("deflate.zip"), small.size(), claimed));
    test::writeBytes("Data/copy.ovdat", claimSize(test::readBytes("copy.zip"), small.size(), claimed));
    test::writeBytes("Data/lzma.ovdat",
                     claimSize(test::makeLzmaZip({{"Images/a.bin", small, true}}, test::ENGINE_PASSWORD),
                               small.size(), claimed));

    // Taken after the archives have been built, so the memory spent on building them is already
    // part of the peak.
    const long before = peakResidentKiB();
    for (const wchar_t* archive : {L"deflate.ovdat", L"copy.ovdat", L"lzma.ovdat"}) {
        SCOPED_TRACE(NHelper::ws2s(archive));
        EXPECT_EQ(readEntry(L"Images/a.bin", archive), std::nullopt);
    }
    // The unit is KiB, so the limit is 200 MiB: room for ordinary work, but not for one buffer of
    // the claimed size that is actually filled.
    EXPECT_LT(peakResidentKiB() - before, 200 * 1024) << "the claimed size was allocated";
    const std::string log = debugLog(game);
    EXPECT_NE(log.find("cannot read 'Images/a.bin' from 'Data/deflate.ovdat'"), std::string::npos) << log;
    EXPECT_NE(log.find("cannot read 'Images/a.bin' from 'Data/lzma.ovdat'"), std::string::npos) << log;
}

TEST(Archives, AHeadIsReadWithoutTheRest) {
    // The first bytes of an entry, however it is stored; a head longer than the entry is the
    // entry. An entry that claims 1 GiB gives its head at once, as far as its data goes.
    test::GameFolder game;
    for (const char* m : {"Copy", "Deflate", "BZip2", "LZMA"})
        test::make7zArchive(game.path() / "Data" / (std::string(m) + ".ovdat"), m, test::ENGINE_PASSWORD,
                            sampleEntries());
    test::writeBytes(game.path() / "Data/raw.ovdat",
                     test::makeLzmaZip({{"Images/a.bin", BIG, false}}, test::ENGINE_PASSWORD));
    // The header claims 1 GiB over the 307200 bytes of BIG. Unlike a full read, which fails on
    // such a claim, a head must come back Ok with whatever data there is.
    test::writeBytes(game.path() / "Data/claims.ovdat",
                     test::makeEncryptedZip({{"Images/a.bin", 0, BIG, 0, 1u << 30, 0}}, test::ENGINE_PASSWORD));
    const long before = peakResidentKiB();
    for (const char* a : {"Copy", "Deflate", "BZip2", "LZMA", "raw", "claims"}) {
        // Calls the archive reader directly, with a full path and the password, so neither the
        // folder table nor the stream plays a part.
        const std::string archive = (game.path() / "Data" / (std::string(a) + ".ovdat")).string();
        // The lengths cover nothing, one byte, a short head, one beyond 64 KiB, the exact size of
        // 307200, and 10 bytes more than the entry has.
        for (const unsigned long long n : {0ull, 1ull, 100ull, 70000ull, static_cast<unsigned long long>(BIG.size()),
                                           BIG.size() + 10ull}) {
            SCOPED_TRACE(std::string(a) + " head " + std::to_string(n));
            std::string head;
            ASSERT_EQ(archive::readEntryHead(archive, "Images/a.bin", test::ENGINE_PASSWORD, n, head),
                      archive::ReadStatus::Ok);
            // substr clamps its count, so a request for 307210 bytes expects all of BIG, and a
            // request for 0 expects an empty head with status Ok.
            EXPECT_TRUE(head == BIG.substr(0, n)) << head.size();
        }
    }
    EXPECT_LT(peakResidentKiB() - before, 100 * 1024);
}

TEST(Archives, MissingArchivesCreateNothing) {
    test::GameFolder game;
    EXPECT_FALSE(NStream::dataArchivesExist());
    NStream s;
    // Tried with the patch flag on and off, since the two look in different archives and neither
    // may create its file or folder.
    EXPECT_FALSE(s.open(L"Images/a.png", L"", true));
    EXPECT_FALSE(s.open(L"Images/a.png", L"", false));
    std::wstring text;
    EXPECT_FALSE(NStream::ReadTxtFile("Scripts/start.txt", text));
    EXPECT_FALSE(game.exists("Data"));
    EXPECT_FALSE(game.exists("Patch.ovdat"));
    for (const auto& item : fs::directory_iterator(game.path()))
        EXPECT_EQ(item.path().filename(), "debug.txt") << "nothing but the log may appear";

    // The same question was answered with false above, so this also shows that a negative answer
    // is not remembered.
    test::make7zArchive("Data/data003.ovdat", "Copy", test::ENGINE_PASSWORD, {{"Images/a.png", "x"}});
    EXPECT_TRUE(NStream::dataArchivesExist());
}

// ---- the stream ---------------------------------------------------------------------------

TEST(GameStream, OpensFromPatchOrContentArchive) {
    test::GameFolder game;
    // Both archives hold room.png with different content, so the bytes read tell which archive was
    // used. The second image exists only in the content archive.
    test::make7zArchive("Data/data003.ovdat", "Deflate", test::ENGINE_PASSWORD,
                        {{"Images/bg/room.png", BIG}, {"Images/only-data.png", "data"}});
    test::make7zArchive("Patch.ovdat", "LZMA", test::ENGINE_PASSWORD, {{"Images/bg/room.png", "patched"}});

    NStream s;
    ASSERT_TRUE(s.open(L"Images/bg/room.png", L"", false));
    EXPECT_EQ(s.name(), "Images/bg/room.png");
    EXPECT_TRUE(s.bytes() == BIG);
    ASSERT_TRUE(s.open(L"Images/bg/room.png", L"=TAG=", true));  // a second open replaces the content
    EXPECT_EQ(s.bytes(), "patched");
    // Asking for the patch does not fall back to the content archive: the entry exists there, yet
    // the open fails.
    EXPECT_FALSE(s.open(L"Images/only-data.png", L"", true));
    EXPECT_FALSE(s.isOpen());  // a failed open leaves the stream empty
    EXPECT_TRUE(s.open(std::string("Images/only-data.png"), std::string(), false));
    EXPECT_EQ(s.bytes(), "data");

    const std::string log = debugLog(game);
    EXPECT_NE(log.find("\n[NStream::open] filename:Images/bg/room.png duration:"), std::string::npos) << log;
    // The tag passed as the second argument of open ends the log line, after the duration.
    EXPECT_NE(log.find("ms =TAG=\n"), std::string::npos) << log;
}

TEST(GameStream, BackslashesAndTheParentGameFolder) {
    test::GameFolder game;
    test::make7zArchive("Data/data003.ovdat", "BZip2", test::ENGINE_PASSWORD, {{"Images/bg/room.png", BIG}});
    // The archive is made before this change of folder because its path is relative; from here on
    // such paths resolve inside Dlls, and gameFolder leads back up.
    fs::create_directories("Dlls");
    fs::current_path("Dlls");
    gameFolder = L"../";

    // A leading parent step is dropped and backslashes become slashes, so both spellings give the
    // name stored in the archive.
    EXPECT_EQ(NStream::relativePath(L"..\\Images\\bg\\room.png"), L"Images/bg/room.png");
    EXPECT_EQ(NStream::relativePath(L"Images\\bg\\room.png"), L"Images/bg/room.png");
    EXPECT_EQ(NStream::normalisePath(L"a\\b\\c"), L"a/b/c");
    EXPECT_EQ(NStream::contentFolder(L"Images/bg/room.png"), L"Images/");
    // A path without a folder yields the whole name with a slash added, not an empty string.
    EXPECT_EQ(NStream::contentFolder(L"start.txt"), L"start.txt/");
    EXPECT_TRUE(NStream::dataArchivesExist());

    for (const std::wstring path : {L"..\\Images\\bg\\room.png", L"../Images/bg/room.png", L"Images/bg/room.png",
                                    L"Images\\bg/room.png"}) {
        SCOPED_TRACE(NHelper::ws2s(path));
        NStream s;
        ASSERT_TRUE(s.open(path, L"", false));
        EXPECT_EQ(s.name(), "Images/bg/room.png");
        EXPECT_TRUE(s.bytes() == BIG);
    }
    // Built-in shaders need no archive, also from inside Dlls/.
    NStream shader;
    // The only archive here holds a single image, so the source can come only from the built-in
    // table.
    ASSERT_TRUE(shader.open(L"..\\Shaders\\ov_fadein_alpha", L"", false));
    EXPECT_EQ(shader.bytes(), NShader::getBuiltInShaderSource(L"Shaders/ov_fadein_alpha"));
    EXPECT_FALSE(fs::exists("Data"));  // nothing made inside Dlls/
    // Back to the game folder before the log is read and before the test's folder object goes out
    // of scope.
    fs::current_path(game.path());
    EXPECT_NE(debugLog(game).find("[NStream::open] filename:Images/bg/room.png"), std::string::npos);
}

TEST(GameStream, FolderNotInTheTableIsReported) {
    test::GameFolder game;
    test::make7zArchive("Data/data003.ovdat", "Copy", test::ENGINE_PASSWORD, {{"Images/a.png", "x"}});
    EXPECT_EQ(NStream::archiveForFolder(L"Images/", false), L"data003.ovdat");
    // Only a name lookup: the result does not depend on the file being there, and this test never
    // creates data009.ovdat.
    EXPECT_EQ(NStream::archiveForFolder(L"Voices/", false), L"data009.ovdat");
    // With the patch flag the folder does not matter, even one the table does not know.
    EXPECT_EQ(NStream::archiveForFolder(L"anything", true), L"Patch.ovdat");
    NStream s;
    // The table distinguishes case: images/ is unknown although Images/ is listed, and the failure
    // is logged under the folder name as it was given.
    EXPECT_FALSE(s.open(L"images/a.png", L"", false));
    EXPECT_EQ(NStream::archiveForFolder(L"Unknown/", false), L"");
    const std::string log = debugLog(game);
    EXPECT_NE(log.find("\nERROR! NO SUCH OVDAT EXISTS! name:'images/' (patch:false)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("name:'Unknown/'"), std::string::npos);
}

TEST(GameStream, ReadSeekTellSize) {
    test::GameFolder game;
    NStream empty;
    char buf[16];
    EXPECT_EQ(empty.read(buf, 4), -1);
    EXPECT_EQ(empty.seek(0), -1);
    EXPECT_EQ(empty.tell(), -1);
    EXPECT_EQ(empty.getSize(), -1);
    EXPECT_FALSE(empty.isOpen());
    // One line for each of the five calls above. Reading, seeking, telling and sizing report the
    // missing content under the name of isOpen as well.
    EXPECT_EQ(countOf(debugLog(game), "[NStream::isOpen] FAILED. name:'' file is nullptr \n"), 5);

    NStream s;
    ASSERT_TRUE(s.open(L"Shaders/ov_imageTransition", L"", false));
    const std::string source = NShader::getBuiltInShaderSource(L"Shaders/ov_imageTransition");
    EXPECT_EQ(s.getSize(), static_cast<sf::Int64>(source.size()));
    EXPECT_EQ(s.read(buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), source.substr(0, 10));
    EXPECT_EQ(s.tell(), 10);
    // Three bytes before the end, so the next read asks for 16 and gets 3, and the one after that
    // gets 0, which means the end and not the -1 of an error.
    EXPECT_EQ(s.seek(static_cast<sf::Int64>(source.size()) - 3), static_cast<sf::Int64>(source.size()) - 3);
    EXPECT_EQ(s.read(buf, 16), 3);
    EXPECT_EQ(s.read(buf, 16), 0);
    // Targets before the start or beyond the end are refused and leave the position alone, which
    // is why tell still gives the full size afterwards.
    EXPECT_EQ(s.seek(-1), -1);
    EXPECT_EQ(s.seek(static_cast<sf::Int64>(source.size()) + 1), -1);
    EXPECT_EQ(s.tell(), static_cast<sf::Int64>(source.size()));
    EXPECT_EQ(s.seek(0), 0);
    // Asking for the size must not move the position, which the tell after it confirms is still 0.
    EXPECT_EQ(s.getSize(), static_cast<sf::Int64>(source.size()));
    EXPECT_EQ(s.tell(), 0);
}

// ---- built-in shaders ---------------------------------------------------------------------

TEST(BuiltInShaders, OnlyTheFourExactPaths) {
    for (const wchar_t* name : {L"ov_fadein_alpha", L"ov_fadeout_alpha", L"ov_imageTransition",
                                L"ov_imageTransition_alpha"}) {
        const std::string src = NShader::getBuiltInShaderSource(std::wstring(L"Shaders/") + name);
        // rfind limited to position 0 can match only at the very start, so a result of 0 means the
        // source begins with this text.
        EXPECT_EQ(src.rfind("\n#version 110\n", 0), 0u) << NHelper::ws2s(name);
        EXPECT_NE(src.find("gl_FragColor"), std::string::npos);
        // Three near misses, each giving an empty source: an added extension, the folder in lower
        // case, and no folder at all.
        EXPECT_TRUE(NShader::getBuiltInShaderSource(std::wstring(L"Shaders/") + name + L".frag").empty());
        EXPECT_TRUE(NShader::getBuiltInShaderSource(std::wstring(L"shaders/") + name).empty());
        EXPECT_TRUE(NShader::getBuiltInShaderSource(name).empty());
    }
}

// Renders one 1x1 pixel through a built-in shader; nullopt when shaders are unavailable.
static std::optional<sf::Color> shade(const std::wstring& name, float fraction, sf::Color src, sf::Color var0,
                                      sf::Color var1 = sf::Color::Black, sf::Color tint = sf::Color::White) {
    if (!sf::Shader::isAvailable()) return std::nullopt;
    sf::Shader shader;
    if (!shader.loadFromMemory(NShader::getBuiltInShaderSource(L"Shaders/" + name), sf::Shader::Fragment)) {
        ADD_FAILURE() << "shader does not compile: " << NHelper::ws2s(name);
        return std::nullopt;
    }
    auto texture = [](sf::Color c) {
        sf::Image img;
        img.create(1, 1, c);
        sf::Texture t;
        t.loadFromImage(img);
        return t;
    };
    // Named locals because sf::Shader keeps only a pointer to a texture uniform; the textures must
    // live until the draw is done.
    sf::Texture srcTex = texture(src), v0 = texture(var0), v1 = texture(var1);
    shader.setUniform("texture", sf::Shader::CurrentTexture);
    shader.setUniform("time_passed_fraction", fraction);
    shader.setUniform("var0", v0);
    // Only this shader takes a second texture. Its mask goes into var1, since var0 already holds
    // the destination image; the fade shaders take their mask in var0.
    if (name == L"ov_imageTransition_alpha") shader.setUniform("var1", v1);
    sf::RenderTexture target;
    target.create(1, 1);
    target.clear(sf::Color(0, 0, 0, 0));
    sf::Sprite sprite(srcTex);
    sprite.setColor(tint);
    sf::RenderStates states(&shader);
    // Without blending, the target receives the colour and alpha exactly as the shader wrote them,
    // so the pixel read back is its own result.
    states.blendMode = sf::BlendNone;
    target.draw(sprite, states);
    // A render texture must be finished with display before its content is read.
    target.display();
    return target.getTexture().copyToImage().getPixel(0, 0);
}

TEST(BuiltInShaders, PixelRules) {
    test::holdGlContextUntilExit();
    const sf::Color src(200, 100, 50, 255), dest(0, 60, 250, 255);
    // 64 / 255 is about 0.251, so the fractions 0.2 and 0.3 used below lie just before and just
    // after the moment this pixel switches.
    const sf::Color mask(64, 0, 0, 255);  // red 0.25
    auto fadeinEarly = shade(L"ov_fadein_alpha", 0.2f, src, mask);
    if (!fadeinEarly) GTEST_SKIP() << "no shader support";
    EXPECT_EQ(fadeinEarly->a, 0);
    EXPECT_EQ(shade(L"ov_fadein_alpha", 0.3f, src, mask), src);
    EXPECT_EQ(shade(L"ov_fadeout_alpha", 0.2f, src, mask), src);
    EXPECT_EQ(shade(L"ov_fadeout_alpha", 0.3f, src, mask)->a, 0);
    // Halfway between the two colours: red (200 + 0) / 2 = 100, green (100 + 60) / 2 = 80, blue
    // (50 + 250) / 2 = 150. The tolerance covers rounding on the graphics side.
    const sf::Color half = *shade(L"ov_imageTransition", 0.5f, src, dest);
    EXPECT_NEAR(half.r, 100, 2);
    EXPECT_NEAR(half.g, 80, 2);
    EXPECT_NEAR(half.b, 150, 2);
    // At fraction 1 only the destination is left, with its blue of 250, while the sprite's tint
    // still sets the alpha to 128.
    const sf::Color tinted = *shade(L"ov_imageTransition", 1.0f, src, dest, sf::Color::Black, sf::Color(255, 255, 255, 128));
    EXPECT_EQ(tinted.b, 250);
    EXPECT_NEAR(tinted.a, 128, 1);
    // The masked transition has no mixed stage for this pixel: it is wholly the source before the
    // mask value and wholly the destination after it.
    EXPECT_EQ(shade(L"ov_imageTransition_alpha", 0.2f, src, dest, mask), src);
    EXPECT_EQ(shade(L"ov_imageTransition_alpha", 0.3f, src, dest, mask), dest);
}

// ---- text files ---------------------------------------------------------------------------

TEST(TextFiles, SourceLatch) {
    // One game folder with its files, the reads made in it and the source the engine must have
    // settled on. The order of reads matters because the first successful one decides where later
    // ones look; a vector also lets the same path be read twice.
    struct Row {
        const char* what;
        std::map<std::string, std::string> loose;  // files below the game folder
        std::map<std::string, std::string> data;   // entries of Data/data006.ovdat
        std::map<std::string, std::string> patch;  // entries of Patch.ovdat
        std::vector<std::pair<std::string, std::optional<std::string>>> reads;  // in order
        TxtFileSource after;
    };
    const std::vector<Row> rows = {
        {"loose file only", {{"Scripts/start.txt", "loose"}}, {}, {}, {{"Scripts/start.txt", "loose"}},
         TXT_SOURCE_FILES},
        {"archive only", {}, {{"Scripts/start.txt", "packed"}}, {}, {{"Scripts/start.txt", "packed"}},
         TXT_SOURCE_ARCHIVES},
        {"loose first: a script only in the archive is not found",
         {{"Scripts/start.txt", "loose"}},
         {{"Scripts/start.txt", "packed"}, {"Scripts/two.txt", "packed two"}},
         {},
         {{"Scripts/start.txt", "loose"}, {"Scripts/two.txt", std::nullopt}},
         TXT_SOURCE_FILES},
        {"archive first: loose files are never looked at again",
         {{"Scripts/two.txt", "loose two"}, {"Patch/Scripts/two.txt", "loose patch two"}},
         {{"Scripts/start.txt", "packed"}},
         {},
         {{"Scripts/start.txt", "packed"}, {"Scripts/two.txt", std::nullopt}},
         TXT_SOURCE_ARCHIVES},
        {"an empty loose file gives way to the archive",
         {{"Scripts/start.txt", ""}},
         {{"Scripts/start.txt", "packed"}},
         {},
         {{"Scripts/start.txt", "packed"}},
         TXT_SOURCE_ARCHIVES},
        {"the loose patch file wins", {{"Scripts/start.txt", "loose"}, {"Patch/Scripts/start.txt", "patch"}}, {},
         {}, {{"Scripts/start.txt", "patch"}}, TXT_SOURCE_FILES},
        {"the patch archive wins over the content archive", {}, {{"Scripts/start.txt", "packed"}},
         {{"Scripts/start.txt", "patched"}}, {{"Scripts/start.txt", "patched"}, {"Scripts/start.txt", "patched"}},
         TXT_SOURCE_ARCHIVES},
        {"byte-order mark and UTF-8 kept", {{"Scripts/start.txt", TEXT}}, {}, {},
         {{"Scripts/start.txt", TEXT}}, TXT_SOURCE_FILES},
        {"nothing anywhere", {}, {}, {}, {{"Scripts/start.txt", std::nullopt}}, TXT_SOURCE_UNDECIDED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::GameFolder game;
        // The choice of source is a global that outlives the game folder, so without this reset a
        // row would start with the decision of the row before.
        txtFileSource = TXT_SOURCE_UNDECIDED;
        for (const auto& [name, content] : row.loose) game.write(name, content);
        // A row without entries gets no archive at all, rather than an empty one.
        if (!row.data.empty()) test::make7zArchive("Data/data006.ovdat", "Deflate", test::ENGINE_PASSWORD, row.data);
        if (!row.patch.empty()) test::make7zArchive("Patch.ovdat", "LZMA", test::ENGINE_PASSWORD, row.patch);
        for (const auto& [path, expected] : row.reads) {
            std::wstring text = L"unchanged";
            const bool ok = NStream::ReadTxtFile(path, text);
            ASSERT_EQ(ok, expected.has_value()) << path;
            if (ok) {
                EXPECT_EQ(text, NHelper::s2ws(*expected)) << path;
            }
        }
        // Checked after all reads of the row: a later miss must not change the choice, and if
        // nothing was found it stays undecided.
        EXPECT_EQ(txtFileSource, row.after);
    }
}

TEST(TextFiles, ScriptsOverSixtyFourMiBAreRefusedUnread) {
    // A loose script of 65 MiB (a sparse file: nothing of it is on disk) and an archived one that
    // claims 256 MiB: each is refused before it is read or decompressed, with one line, and the
    // script command's error says why.
    test::GameFolder game;
    game.write("Scripts/small.txt", "// fits\n");
    {
        // The inner scope closes the new, empty file before its size is changed.
        std::ofstream big(game.path() / "Scripts/big.txt");
    }
    // 65 MiB is 68157440 bytes, just above the limit of 67108864.
    fs::resize_file(game.path() / "Scripts/big.txt", (65ull << 20));
    txtFileSource = TXT_SOURCE_UNDECIDED;
    const long before = peakResidentKiB();
    std::wstring text;
    EXPECT_FALSE(NStream::ReadScriptFile(L"big.txt", text));
    // Refusing the large script must not prevent an ordinary one in the same folder from being
    // read.
    EXPECT_TRUE(NStream::ReadScriptFile(L"small.txt", text));

    test::GameFolder packed;
    test::writeBytes(packed.path() / "Data/data006.ovdat",
                     test::makeEncryptedZip({{"Scripts/huge.txt", 0, "// claims more", 0, 256u << 20, 0}},
                                            test::ENGINE_PASSWORD));
    // Reading small.txt settled on loose files, and the archive would then not be looked at for
    // huge.txt.
    txtFileSource = TXT_SOURCE_UNDECIDED;
    EXPECT_FALSE(NStream::ReadScriptFile(L"huge.txt", text));
    // The limit of 50 MiB is below both the 65 MiB file and the 256 MiB claim, so reading either
    // one whole into memory would exceed it.
    EXPECT_LT(peakResidentKiB() - before, 50 * 1024);
    const std::string log = debugLog(game);
    for (const char* name : {"big.txt", "huge.txt"}) {
        // Counted rather than searched for, so that a second warning for the same script fails the
        // test. The log of the first game folder is expected to hold the lines for both scripts.
        EXPECT_EQ(test::countOf(log, std::string("WARNING. [NStream::ReadTxtFile] Scripts/") + name +
                                         " holds more than 64 MiB: it is not read \n"),
                  1)
            << log;
        EXPECT_NE(log.find(std::string("ERROR. script file Scripts/") + name + " is larger than 64 MiB"),
                  std::string::npos);
    }
    // Leaves the global undecided for whichever test runs next.
    txtFileSource = TXT_SOURCE_UNDECIDED;
}

TEST(TextFiles, OneLocationAndTheParentGameFolder) {
    test::GameFolder game;
    game.write("Scripts/start.txt", "normal");
    game.write("Patch/Scripts/start.txt", "patch");
    fs::create_directories("Dlls");
    fs::current_path("Dlls");
    gameFolder = L"../";
    std::wstring text;
    // The last argument picks the one place to look: false for the normal file, true for the one
    // below Patch/. ReadTxtFile, further down, tries the patch itself and so returns "patch" for
    // the same script.
    ASSERT_TRUE(NStream::ReadTxtFileAt("Scripts/start.txt", text, false));
    EXPECT_EQ(text, L"normal");
    ASSERT_TRUE(NStream::ReadTxtFileAt("Scripts\\start.txt", text, true));
    EXPECT_EQ(text, L"patch");
    ASSERT_TRUE(NStream::ReadTxtFile("../Scripts/start.txt", text));
    EXPECT_EQ(text, L"patch");
    EXPECT_FALSE(NStream::ReadTxtFileAt("Scripts/other.txt", text, false));
    fs::current_path(game.path());
}

// ---- the data tools' transform ------------------------------------------------------------

TEST(DataTransform, ComplementsEveryPeriodthByteAndIsItsOwnInverse) {
    test::GameFolder game;
    const std::string original = test::semiCompressibleBytes(1000, 3);
    game.write("tool/file.bin", original);
    ASSERT_TRUE(NStream::compressOVDAT(L"tool/file.bin"));
    const std::string once = game.read("tool/file.bin");
    ASSERT_EQ(once.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i) {
        // Index 0 is a multiple of every period, so the first byte of a file with content is
        // inverted. The cast is needed because ~ works on an int.
        const char expected = i % OVDAT_TRANSFORM_PERIOD == 0 ? static_cast<char>(~original[i]) : original[i];
        ASSERT_EQ(once[i], expected) << "byte " << i;
    }
    // The size has not changed, so the same positions are inverted again and every byte returns to
    // its first value.
    ASSERT_TRUE(NStream::compressOVDAT(L"tool/file.bin"));
    EXPECT_TRUE(game.read("tool/file.bin") == original);

    game.write("tool/short.bin", "abc");
    ASSERT_TRUE(NStream::compressOVDAT(L"tool/short.bin"));
    // A file shorter than the period has only its first byte changed: 'a', 0x61, becomes 0x9E, and
    // "bc" stays as it was.
    EXPECT_EQ(game.read("tool/short.bin"), std::string(1, static_cast<char>(~'a')) + "bc");
    game.write("tool/zero.bin", "");
    EXPECT_TRUE(NStream::compressOVDAT(L"tool/zero.bin"));
    EXPECT_EQ(game.read("tool/zero.bin"), "");

    // A missing file and a folder are both failures, unlike the empty file above, which succeeds
    // with nothing to change; the failed call must not create the file either.
    EXPECT_FALSE(NStream::compressOVDAT(L"tool/missing.bin"));
    EXPECT_FALSE(game.exists("tool/missing.bin"));
    EXPECT_FALSE(NStream::compressOVDAT(L"tool"));  // a folder
    // Written through a temporary file that is renamed: nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(game.path() / "tool"), {}), 3);
}
