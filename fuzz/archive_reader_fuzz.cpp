// libFuzzer target: arbitrary bytes as a content archive (Data/data003.ovdat, or the patch
// archive Patch.ovdat), read through the game-file stream as the texture pool and the text
// reader read it.
//
// The first byte chooses the form of the rest:
//   bit 0-1  0, 1: the rest is the archive file as it is;
//            2, 3: the rest is one entry's payload that the target wraps in an archive itself,
//                  encrypted with the engine's password (so that mutations reach the
//                  decompressors instead of stopping at the password check):
//                  [method: 0 store, 1 deflate, 2 bzip2, 3 LZMA][size, 4 bytes LE][CRC-32, 4 bytes
//                  LE][payload...]; form 3 keeps the size and checksum given, form 2 claims
//                  the payload's own (what a stored entry needs)
//   bit 2    the patch archive instead of the content archive
//   bit 3    the entry claims an end marker (LZMA)
// Every entry of the archive (the first few, as libzip lists them) is read; a failed read
// must leave nothing behind, a successful one must agree with the stream opened on it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <zip.h>

#include "ArchiveFixture.h"
#include "NHelper.h"
#include "NStream.h"
#include "FuzzSupport.h"
#include "Platform.h"

using namespace orv;

namespace {

constexpr int MAX_ENTRIES_READ = 4;


// Entry names as the archive lists them (what a game would ask for).
std::vector<std::string> entryNames(const std::string& bytes) {
    std::vector<std::string> names;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_error_fini(&error);
    if (!src) return names;
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, nullptr);
    if (!za) {
        zip_source_free(src);
        return names;
    }
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n && static_cast<int>(names.size()) < MAX_ENTRIES_READ; ++i)
        if (const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) names.push_back(name);
    zip_discard(za);
    return names;
}

std::string wrapPayload(const uint8_t* data, size_t size, bool keepClaim, bool endMarker) {
    if (size < 9) return {};
    static const uint16_t methods[] = {0, 8, 12, 14};
    const uint16_t method = methods[data[0] & 3];
    auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data[at + i]) << (8 * i);
        return v;
    };
    std::string payload(reinterpret_cast<const char*>(data) + 9, size - 9);
    uint32_t claim = le32(1), crc = le32(5);
    if (!keepClaim) {
        claim = static_cast<uint32_t>(payload.size());
        crc = lzma_crc32(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), 0);
    }
    return test::makeEncryptedZip(
        {{"Images/a.png", method, std::move(payload), crc, claim, static_cast<uint16_t>(endMarker ? 2 : 0)}},
        test::ENGINE_PASSWORD);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterGameFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    const bool patch = flags & 4;
    const std::string archive = (flags & 2) ? wrapPayload(data + 1, size - 1, flags & 1, flags & 8)
                                            : std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
    // A new file each time (written aside and renamed): the reader keeps archives open and
    // knows a file by its identity on disk.
    const std::string path = patch ? "Patch.ovdat" : "Data/data003.ovdat";
    std::string error;
    if (!platform::writeFileAtomic(path, archive, &error)) return 0;

    std::vector<std::string> names = entryNames(archive);
    names.push_back("Images/a.png");
    txtFileSource = TXT_SOURCE_ARCHIVES;
    for (const std::string& name : names) {
        const std::wstring entry = NHelper::s2ws(name);
        std::string bytes;
        const bool read = NStream::readArchiveEntry(bytes, entry, L"data003.ovdat", patch);
        fuzz::check(read || bytes.empty(), "a failed read left bytes behind");

        // Only names in Images/ reach this archive through the stream, and only names without a
        // backslash: the stream takes every backslash of the name it is asked for as a folder
        // separator, so such an entry is out of its reach.
        if (entry.rfind(L"Images/", 0) != 0 || entry.find(L'\\') != std::wstring::npos) continue;
        NStream stream;
        const bool opened = stream.open(entry, L"fuzz", patch);
        fuzz::check(opened == read, "the stream and the entry read disagree");
        if (opened) {
            fuzz::check(stream.bytes() == bytes, "the stream holds other bytes than the entry");
            char buffer[64];
            stream.seek(stream.getSize() / 2);
            stream.read(buffer, sizeof buffer);
        }
        std::wstring text;
        NStream::ReadTxtFileAt(name, text, patch);
    }
    std::filesystem::remove(path);
    return 0;
}
