#include "ResourcePool.h"

#include <SFML/OpenGL.hpp>

namespace orv {

namespace poolDetail {
void flushGraphics() { glFlush(); }
}  // namespace poolDetail

template class ResourcePool<Texture>;
template class ResourcePool<Font>;

}  // namespace orv
