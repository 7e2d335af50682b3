// Content archives for tests: encrypted ZIP archives built with 7z (store, deflate, bzip2,
// LZMA), a small writer for LZMA entries with or without an end marker (7z always writes
// one), and small PNG images.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <SFML/Graphics/Image.hpp>
#include <lzma.h>

#include "BuildSettings.h"

namespace orv::test {

inline const std::string ENGINE_PASSWORD = build::kArchivePassword;

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds archive (replacing it) with 7z from entry name -> content; method is one of Copy,
// Deflate, BZip2, LZMA. The entries are written in a staging folder outside the game folder.
inline void make7zArchive(const std::filesystem::path& archive, const std::string& method,
                          const std::string& password, const std::map<std::string, std::string>& entries) {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "orvane-zip-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    const fs::path staging = tmpl;
    const fs::path target = fs::absolute(archive);
    fs::create_directories(target.parent_path());
    fs::remove(target);
    // A UTF-8 locale, so that 7z stores non-ASCII names as UTF-8.
    std::string cmd = "cd " + shellQuote(staging.string()) + " && LC_ALL=C.UTF-8 7z a -tzip -mem=ZipCrypto -mm=" + method +
                      " -p" + shellQuote(password) + " -bso0 -bse0 -bsp0 " + shellQuote(target.string() + ".zip");
    for (const auto& [name, content] : entries) {
        writeBytes(staging / name, content);
        cmd += " " + shellQuote(name);
    }
    const int rc = std::system(cmd.c_str());
    fs::remove_all(staging);
    if (rc != 0) throw std::runtime_error("7z failed: " + cmd);
    // 7z insists on a .zip name; the engine's archives are .ovdat.
    fs::rename(target.string() + ".zip", target);
}

// Bytes that compress somewhat: runs of repeated words mixed with noise; deterministic.
inline std::string semiCompressibleBytes(size_t size, uint32_t seed = 1) {
    static const char* words[] = {"orvane ", "novel ", "script ", "sprite ", "\x01\x02\x03", "\xff\xfe", "text "};
    std::string out;
    out.reserve(size + 16);
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        if (x % 3 == 0)
            out.push_back(static_cast<char>(x >> 24));
        else
            out += words[(x >> 8) % 7];
    }
    out.resize(size);
    return out;
}

// ---- a writer for encrypted LZMA entries --------------------------------------------------

class PkwareCipher {
public:
    explicit PkwareCipher(const std::string& password) {
        for (unsigned char c : password) update(c);
    }
    unsigned char encrypt(unsigned char plain) {
        unsigned char c = static_cast<unsigned char>(plain ^ streamByte());
        update(plain);
        return c;
    }

private:
    static uint32_t crcByte(uint32_t crc, unsigned char b) {
        static const std::vector<uint32_t> table = [] {
            std::vector<uint32_t> t(256);
            for (uint32_t n = 0; n < 256; ++n) {
                uint32_t c = n;
                for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                t[n] = c;
            }
            return t;
        }();
        return table[(crc ^ b) & 0xff] ^ (crc >> 8);
    }
    unsigned char streamByte() const {
        const uint32_t t = (m_k2 | 2) & 0xffff;
        return static_cast<unsigned char>((t * (t ^ 1)) >> 8);
    }
    void update(unsigned char c) {
        m_k0 = crcByte(m_k0, c);
        m_k1 = (m_k1 + (m_k0 & 0xff)) * 134775813u + 1;
        m_k2 = crcByte(m_k2, static_cast<unsigned char>(m_k1 >> 24));
    }
    uint32_t m_k0 = 0x12345678u, m_k1 = 0x23456789u, m_k2 = 0x34567890u;
};

// One entry as it is stored: payload is the compressed data (before encryption), crc and size
// describe the uncompressed content, flags are or-ed into the encryption bit.
struct RawZipEntry {
    std::string name;
    uint16_t method = 0;  // 0 store, 8 deflate, 12 bzip2, 14 LZMA
    std::string payload;
    uint32_t crc = 0;
    uint32_t size = 0;
    uint16_t flags = 0;
};

// A ZIP archive of entries with traditional PKWARE encryption, written as given (the headers
// say what the entries claim; nothing is checked).
inline std::string makeEncryptedZip(const std::vector<RawZipEntry>& entries, const std::string& password) {
    auto put16 = [](std::string& s, uint32_t v) {
        s.push_back(static_cast<char>(v & 0xff));
        s.push_back(static_cast<char>((v >> 8) & 0xff));
    };
    auto put32 = [&](std::string& s, uint32_t v) {
        put16(s, v & 0xffff);
        put16(s, v >> 16);
    };
    std::string zip, central;
    for (const RawZipEntry& e : entries) {
        PkwareCipher cipher(password);
        std::string data;
        for (int i = 0; i < 11; ++i) data.push_back(static_cast<char>(cipher.encrypt(static_cast<unsigned char>(i * 37 + 5))));
        data.push_back(static_cast<char>(cipher.encrypt(static_cast<unsigned char>(e.crc >> 24))));
        for (unsigned char c : e.payload) data.push_back(static_cast<char>(cipher.encrypt(c)));

        const uint32_t flags = 1u | e.flags;
        const uint32_t offset = static_cast<uint32_t>(zip.size());
        std::string common;
        put16(common, e.method == 14 ? 63 : 20);  // version needed
        put16(common, flags);
        put16(common, e.method);
        put16(common, 0);     // time
        put16(common, 0x21);  // date 1980-01-01
        put32(common, e.crc);
        put32(common, static_cast<uint32_t>(data.size()));
        put32(common, e.size);
        put16(common, static_cast<uint32_t>(e.name.size()));
        put16(common, 0);  // extra field length

        put32(zip, 0x04034b50);
        zip += common + e.name + data;

        put32(central, 0x02014b50);
        put16(central, 63);  // made by
        central += common;
        put16(central, 0);  // comment length
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        put32(central, 0);  // external attributes
        put32(central, offset);
        central += e.name;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(zip.size());
    zip += central;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, static_cast<uint32_t>(entries.size()));
    put16(zip, static_cast<uint32_t>(entries.size()));
    put32(zip, static_cast<uint32_t>(central.size()));
    put32(zip, centralOffset);
    put16(zip, 0);
    return zip;
}

struct LzmaEntry {
    std::string name;
    std::string content;
    bool endMarker = false;  // sets bit 1 of the entry's flags and writes the marker
};

// The payload of an LZMA entry: 2 bytes encoder version, 2 bytes properties size, the 5
// properties bytes, the raw LZMA1 data.
inline std::string lzmaPayload(const std::string& content, bool endMarker) {
    lzma_options_lzma opt;
    if (lzma_lzma_preset(&opt, 6)) throw std::runtime_error("lzma preset");
    opt.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::string packed(content.size() + content.size() / 2 + 4096, '\0');
    size_t packedSize = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(content.data()), content.size(),
                               reinterpret_cast<uint8_t*>(packed.data()), &packedSize, packed.size()) != LZMA_OK)
        throw std::runtime_error("lzma encode");
    packed.resize(packedSize);
    std::string payload = {'\x10', '\x02', '\x05', '\x00'};
    payload.push_back(static_cast<char>((opt.pb * 5 + opt.lp) * 9 + opt.lc));
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<char>((opt.dict_size >> (8 * i)) & 0xff));
    return payload + packed;
}

// A ZIP archive of LZMA entries with traditional PKWARE encryption.
inline std::string makeLzmaZip(const std::vector<LzmaEntry>& entries, const std::string& password) {
    std::vector<RawZipEntry> raw;
    for (const LzmaEntry& e : entries)
        raw.push_back({e.name, 14, lzmaPayload(e.content, e.endMarker),
                       lzma_crc32(reinterpret_cast<const uint8_t*>(e.content.data()), e.content.size(), 0),
                       static_cast<uint32_t>(e.content.size()), static_cast<uint16_t>(e.endMarker ? 2 : 0)});
    return makeEncryptedZip(raw, password);
}

// ---- images -------------------------------------------------------------------------------

// A PNG whose header declares width x height pixels, with no image data worth decoding: what a
// file far larger than any texture looks like to whoever reads only its head.
inline std::string pngDeclaring(uint32_t width, uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    auto be32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>((v >> shift) & 0xff));
    };
    be32(13);
    png += "IHDR";
    be32(width);
    be32(height);
    png += std::string("\x08\x06\x00\x00\x00", 5);
    be32(0);  // (a checksum nobody reaches)
    be32(0);
    png += "IEND";
    be32(0);
    return png;
}

// A PNG of one colour, as bytes.
inline std::string pngBytes(sf::Color colour, unsigned width = 4, unsigned height = 4) {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "orvane-png-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    const fs::path file = fs::path(tmpl) / "image.png";
    sf::Image image;
    image.create(width, height, colour);
    if (!image.saveToFile(file.string())) throw std::runtime_error("saveToFile failed");
    std::string bytes = readBytes(file);
    fs::remove_all(tmpl);
    return bytes;
}

}  // namespace orv::test
