// The size an image file declares in its header, read from its first bytes without decoding
// it, so that an image far larger than any texture is refused before its pixels are made.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

struct ImageSize {
    unsigned long long width = 0;
    unsigned long long height = 0;
};

// How many leading bytes of a file are read for its size (a JPEG's follows its metadata
// segments; one whose size lies further in is left to the decoder).
inline constexpr std::size_t IMAGE_HEADER_BYTES = 64 * 1024;

// The size declared by a PNG, JPEG, BMP, GIF or PSD file (told by its signature) or, for a name
// ending in ".tga", a TGA file. False when the head is none of these or ends before the size.
bool imageSizeOf(std::string_view head, std::string_view fileName, ImageSize& size);

// The largest texture side of the graphics driver, as start-up found it (0 until then).
unsigned largestTextureSide();
void setLargestTextureSide(unsigned side);

// A declared size that is no texture the driver can make: a side beyond the largest texture.
// (Unknown sizes pass: the decoder decides.)
bool imageTooLargeForTexture(const ImageSize& size);

// False, with one line naming the file (a game path: Images/bg/room.png), when the head of an
// image file declares a size beyond the largest texture; true otherwise. Any thread.
bool imageHeadFitsTexture(std::string_view head, const std::wstring& gamePath);

}  // namespace orv
