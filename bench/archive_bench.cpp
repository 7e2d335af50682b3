// Archive reads: a large deflate entry and a large LZMA entry read through NStream::open
// (the engine's path: kept archive handles, decryption, decompression, checksum, the stream's
// buffer) against the same entries read with libzip / liblzma directly in the same run.
//
//   archive_bench [megabytes=40] [repetitions=7]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <lzma.h>
#include <zip.h>

#include "../tests/support/ArchiveFixture.h"
#include "NHelper.h"
#include "NStream.h"
#include "Platform.h"

using namespace orv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Opens the archive and the entry with libzip (flags as for zip_fopen), hands the open entry
// to decode, closes both.
template <class Decode>
bool withEntry(const std::string& archive, const std::string& entry, const std::string& password, zip_flags_t flags,
               Decode decode) {
    int error = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (!za) return false;
    bool ok = false;
    zip_stat_t st;
    zip_file_t* f = nullptr;
    const zip_int64_t index = zip_name_locate(za, entry.c_str(), 0);
    if (index >= 0 && zip_stat_index(za, index, 0, &st) == 0 &&
        (f = zip_fopen_index_encrypted(za, index, flags, password.c_str())) != nullptr) {
        ok = decode(f, st);
        zip_fclose(f);
    }
    zip_discard(za);
    return ok;
}

// libzip alone: decrypt and inflate the entry (libzip checks the CRC at the end).
bool directDeflate(const std::string& archive, const std::string& entry, const std::string& password,
                   std::string& out) {
    return withEntry(archive, entry, password, 0, [&](zip_file_t* f, const zip_stat_t& st) {
        out.resize(st.size);
        char extra;
        return zip_fread(f, out.data(), st.size) == static_cast<zip_int64_t>(st.size) && zip_fread(f, &extra, 1) == 0;
    });
}

// libzip decrypts the raw payload, liblzma decodes it in one call, then the CRC is checked.
bool directLzma(const std::string& archive, const std::string& entry, const std::string& password,
                std::string& out) {
    return withEntry(archive, entry, password, ZIP_FL_COMPRESSED, [&](zip_file_t* f, const zip_stat_t& st) {
        std::string packed(st.comp_size, '\0');
        const zip_int64_t n = zip_fread(f, packed.data(), packed.size());
        if (n <= 9) return false;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        const auto* p = reinterpret_cast<const uint8_t*>(packed.data());
        if (lzma_properties_decode(&filters[0], nullptr, p + 4, 5) != LZMA_OK) return false;
        auto* opt = static_cast<lzma_options_lzma*>(filters[0].options);
        filters[0].id = LZMA_FILTER_LZMA1EXT;
        opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma_set_ext_size(*opt, st.size);
        out.resize(st.size);
        size_t inPos = 9, outPos = 0;
        const lzma_ret r = lzma_raw_buffer_decode(filters, nullptr, p, &inPos, static_cast<size_t>(n),
                                                  reinterpret_cast<uint8_t*>(out.data()), &outPos, out.size());
        std::free(opt);
        return (r == LZMA_OK || r == LZMA_STREAM_END) && outPos == st.size &&
               lzma_crc32(reinterpret_cast<const uint8_t*>(out.data()), out.size(), 0) == st.crc;
    });
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const size_t size = megabytes * 1024 * 1024;

    // The engine's log lines (one per read) are not part of the figures.
    platform::setDebugOutputSink([](std::string_view) {});
    std::string tmpl = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl;
    fs::current_path(dir);

    std::printf("archive_bench: %zu MB entries, %d repetitions (median)\n", megabytes, repetitions);
    const std::string content = test::semiCompressibleBytes(size, 5);
    const std::string password = NStream::getArchiveKey();
    test::make7zArchive("Data/data003.ovdat", "Deflate", password, {{"Images/big.bin", content}});
    test::make7zArchive("Data/data005.ovdat", "LZMA", password, {{"Particles/big.bin", content}});
    std::printf("  archives: deflate %.1f MB, lzma %.1f MB\n", fs::file_size("Data/data003.ovdat") / 1048576.0,
                fs::file_size("Data/data005.ovdat") / 1048576.0);

    struct Case {
        const char* name;
        std::wstring path;
        std::string archive, entry;
        bool (*direct)(const std::string&, const std::string&, const std::string&, std::string&);
    };
    const Case cases[] = {
        {"deflate", L"Images/big.bin", "Data/data003.ovdat", "Images/big.bin", directDeflate},
        {"lzma", L"Particles/big.bin", "Data/data005.ovdat", "Particles/big.bin", directLzma},
    };
    int status = 0;
    for (const Case& c : cases) {
        std::vector<double> engine, direct;
        for (int i = 0; i < repetitions; ++i) {
            // Alternating, so that both paths see the same machine state; the content checks are
            // not timed.
            NStream stream;
            auto t0 = Clock::now();
            bool engineOk = stream.open(c.path, L"", false);
            const double engineSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
            engineOk = engineOk && stream.bytes() == content;
            std::string out;
            t0 = Clock::now();
            const bool directOk = c.direct(c.archive, c.entry, password, out);
            const double directSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
            if (!engineOk || !directOk || out != content) {
                std::printf("  %s: read FAILED (engine %d, direct %d)\n", c.name, engineOk, directOk);
                status = 1;
                break;
            }
            engine.push_back(engineSeconds);
            direct.push_back(directSeconds);
        }
        if (engine.empty()) continue;
        const double e = median(engine), d = median(direct), mb = size / 1048576.0;
        std::printf("  %-8s engine %8.1f MB/s (%6.1f ms)   direct %8.1f MB/s (%6.1f ms)   engine/direct time %.3f\n",
                    c.name, mb / e, e * 1000, mb / d, d * 1000, e / d);
    }
    NHelper::flushDebugLog();
    fs::current_path(dir.parent_path());
    fs::remove_all(dir);
    return status;
}
