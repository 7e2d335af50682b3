// The editor's particle preview window (the four preview exports).
#pragma once

#include <string>

#include "Platform.h"

namespace orv {
class NParticle;
}

namespace orv::DLL {

// Most particles one emitter keeps alive.
inline constexpr int MAX_PARTICLE_COUNT = 10000;
// Largest distance from 0 of a position, spread or extra value of the emitter.
inline constexpr float MAX_PARTICLE_COORDINATE = 1.0e6f;

// Opens the preview as a child of parent, cleared black: its handle, or 0 after an error box.
// A preview already open is replaced.
platform::WindowHandle CreateRenderWindow_ParticleSys(void* instance, platform::WindowHandle parent, int width,
                                                      int height);
// Draws one preview frame: black, the green test circle, the emitter. Pending events are dropped.
void UpdateRenderWindow_ParticleSys();
// A new emitter from image (below Particles/): count, extra, lifeMin, lifeMax, and the six values
// position x, y, spread x, y, extra x, y (taken as whole numbers). A null image is refused.
void SetParticleInfo(const std::wstring* image, int count, int extra, int lifeMin, int lifeMax, const float values[6]);
// Closes the preview (the engine, when one runs, goes on).
void DestroyRenderWindow_ParticleSys();

bool particlePreviewOpen();
// The emitter shown now, or null.
const NParticle* previewParticle();

}  // namespace orv::DLL
