/*
 * Reads the width and height an image declares from its leading bytes and compares them with the
 * largest texture side. imageSizeOf picks the layout by signature, or by file name for TGA, and
 * leaves JPEG to a walk over its segments. imageHeadFitsTexture joins both steps and refuses only
 * a size that was read and is too large. The side is shared state: until it is set, no image is
 * refused.
 */
#include "ImageHeader.h"

#include <atomic>
#include <cstdint>

#include "NHelper.h"

namespace orv {

namespace {

std::atomic<unsigned> g_largestTextureSide{0};

// The cast to unsigned char keeps bytes above 0x7F from turning negative. Nothing here checks
// bounds: callers compare s.size() first.
unsigned byteAt(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }
unsigned long long be16(std::string_view s, std::size_t i) { return (byteAt(s, i) << 8) | byteAt(s, i + 1); }
unsigned long long le16(std::string_view s, std::size_t i) { return byteAt(s, i) | (byteAt(s, i + 1) << 8); }
unsigned long long be32(std::string_view s, std::size_t i) { return (be16(s, i) << 16) | be16(s, i + 2); }
unsigned long long le32(std::string_view s, std::size_t i) { return le16(s, i) | (le16(s, i + 2) << 16); }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Only the name is lowered, so suffix must be given in lower case.
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = s[s.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// The frame header (SOF0 to SOF15, without DHT, JPG and DAC) holds the size; the segments
// before it are walked by their lengths.
bool jpegSize(std::string_view s, ImageSize& size) {
    std::size_t i = 2;
    // Four bytes must remain: 0xFF, the marker and a two-byte length.
    while (i + 4 <= s.size()) {
        if (byteAt(s, i) != 0xFF) return false;
        const unsigned marker = byteAt(s, i + 1);
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            i += 2;
            continue;
        }
        const std::size_t length = be16(s, i + 2);
        // The length counts its own two bytes, so a smaller one is malformed.
        if (length < 2) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Nine bytes reach the end of the width: 0xFF, marker, length (2), sample precision
            // (1), height (2), width (2).
            if (i + 9 > s.size()) return false;
            size.height = be16(s, i + 5);
            size.width = be16(s, i + 7);
            return true;
        }
        // A segment at 2 with length 16 ends at 20, where the next marker is expected.
        i += 2 + length;
    }
    return false;
}

}  // namespace

bool imageSizeOf(std::string_view s, std::string_view fileName, ImageSize& size) {
    if (startsWith(s, "\x89PNG\r\n\x1a\n")) {
        if (s.size() < 24) return false;
        size.width = be32(s, 16);
        size.height = be32(s, 20);
        return true;
    }
    if (startsWith(s, "\xFF\xD8")) return jpegSize(s, size);
    if (startsWith(s, "GIF87a") || startsWith(s, "GIF89a")) {
        if (s.size() < 10) return false;
        size.width = le16(s, 6);
        size.height = le16(s, 8);
        return true;
    }
    if (startsWith(s, "BM")) {
        if (s.size() < 26) return false;
        if (le32(s, 14) == 12) {  // the old core header: 16-bit sides
            size.width = le16(s, 18);
            size.height = le16(s, 20);
        } else {
            // The sides are signed, and a negative height marks rows stored from the top down.
            // Negating as long long also holds the smallest value, -2147483648.
            const auto w = static_cast<std::int32_t>(le32(s, 18)), h = static_cast<std::int32_t>(le32(s, 22));
            size.width = static_cast<unsigned long long>(w < 0 ? -static_cast<long long>(w) : w);
            size.height = static_cast<unsigned long long>(h < 0 ? -static_cast<long long>(h) : h);
        }
        return true;
    }
    if (startsWith(s, "8BPS")) {
        if (s.size() < 22) return false;
        size.height = be32(s, 14);
        size.width = be32(s, 18);
        return true;
    }
    // TGA has no leading signature, so the name decides, and only after the signatures have
    // failed.
    if (endsWithNoCase(fileName, ".tga")) {
        if (s.size() < 18) return false;
        size.width = le16(s, 12);
        size.height = le16(s, 14);
        return true;
    }
    return false;
}

unsigned largestTextureSide() { return g_largestTextureSide.load(std::memory_order_relaxed); }
void setLargestTextureSide(unsigned side) { g_largestTextureSide.store(side, std::memory_order_relaxed); }

bool imageTooLargeForTexture(const ImageSize& size) {
    const unsigned side = largestTextureSide();
    // A side equal to the limit still fits: with 16384, 16384x100 passes and 16385x100 does not.
    return side != 0 && (size.width > side || size.height > side);
}

bool imageHeadFitsTexture(std::string_view head, const std::wstring& gamePath) {
    ImageSize size;
    const std::string name = NHelper::ws2s(gamePath);
    if (!imageSizeOf(head, name, size) || !imageTooLargeForTexture(size)) return true;
    const unsigned side = largestTextureSide();
    NHelper::OutputDebugStringF(L"WARNING. [Images] %s declares %ix%i pixels, more than the largest texture (%ix%i): "
                                L"it is not loaded \n",
                                gamePath, static_cast<long long>(size.width), static_cast<long long>(size.height),
                                static_cast<long long>(side), static_cast<long long>(side));
    return false;
}

}  // namespace orv
