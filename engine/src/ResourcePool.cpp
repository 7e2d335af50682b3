#include "ResourcePool.h"

#include <SFML/OpenGL.hpp>

#include "ImageHeader.h"

namespace orv {

namespace poolDetail {
void flushGraphics() { glFlush(); }
}  // namespace poolDetail

bool Texture::loadFromFile(const std::string& utf8Path) {
    std::string head;
    if (NHelper::readFileHead(utf8Path, IMAGE_HEADER_BYTES, head) &&
        !imageHeadFitsTexture(head, NStream::relativePath(NHelper::s2ws(utf8Path))))
        return false;
    return m_texture.loadFromFile(utf8Path);
}

bool Texture::loadFromStream(NStream& stream) {
    if (!imageHeadFitsTexture(stream.bytes().substr(0, IMAGE_HEADER_BYTES), NHelper::s2ws(stream.name()))) return false;
    return m_texture.loadFromStream(stream);
}

template class ResourcePool<Texture>;
template class ResourcePool<Font>;

}  // namespace orv
