/*
 * Screens an image's header before SFML decodes it, from a path or a stream, and answers pixel hit
 * tests from an alpha mask.
 */
#include "ResourcePool.h"

#include <SFML/Graphics/Image.hpp>

#include <SFML/OpenGL.hpp>

#include "ImageHeader.h"

namespace orv {

namespace poolDetail {
void flushGraphics() { glFlush(); }
}  // namespace poolDetail

bool Texture::loadFromFile(const std::string& utf8Path) {
    // A head that cannot be read skips the size check, and SFML's own load then decides the
    // result.
    std::string head;
    if (NHelper::readFileHead(utf8Path, IMAGE_HEADER_BYTES, head) &&
        !imageHeadFitsTexture(head, NStream::relativePath(NHelper::s2ws(utf8Path))))
        return false;
    return m_texture.loadFromFile(utf8Path);
}

bool Texture::opaqueAt(long x, long y) const {
    if (!m_maskRead) {
        m_maskRead = true;
        const sf::Image image = m_texture.copyToImage();
        m_maskSize = image.getSize();
        m_opaque.assign(static_cast<size_t>(m_maskSize.x) * m_maskSize.y, false);
        const sf::Uint8* px = image.getPixelsPtr();
        // Pixels are RGBA, row by row: in an image 10 wide, pixel (3, 2) is entry 23, its alpha
        // byte 95.
        for (size_t i = 0; px && i < m_opaque.size(); ++i) m_opaque[i] = px[i * 4 + 3] != 0;
    }
    if (x < 0 || y < 0 || x >= static_cast<long>(m_maskSize.x) || y >= static_cast<long>(m_maskSize.y)) return false;
    return m_opaque[static_cast<size_t>(y) * m_maskSize.x + static_cast<size_t>(x)];
}

bool Texture::loadFromStream(NStream& stream) {
    if (!imageHeadFitsTexture(stream.bytes().substr(0, IMAGE_HEADER_BYTES), NHelper::s2ws(stream.name()))) return false;
    return m_texture.loadFromStream(stream);
}

// The header declares both instantiations extern, so their code must be emitted here or users fail
// to link.
template class ResourcePool<Texture>;
template class ResourcePool<Font>;

}  // namespace orv
