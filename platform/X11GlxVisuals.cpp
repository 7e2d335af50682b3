// The visual a top-level window of the engine is made with, chosen from the GLX visuals the X
// server lists, read with one request of the GLX protocol. Asking the GL library instead
// (glXChooseVisual) starts its driver on the asking connection: about 40-60 ms with a software
// renderer, paid a second time when the windowing library starts it on its own connection.
// The choice is the one glXChooseVisual makes for the same attributes.
#include <cstdint>
#include <vector>

// Last: Xlib's internal header defines min and max as macros.
#include <X11/Xlibint.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <GL/glxproto.h>
#undef min
#undef max

#include "X11Glx.h"

namespace orv::platform::glx {

namespace {
// A visual's attributes: the fixed part of each entry of the reply, then the tagged pairs
// the engine reads.
struct VisualConfig {
    unsigned long id = 0;
    int visualClass = 0, rgba = 0;
    int red = 0, green = 0, blue = 0, alpha = 0;
    int accumRed = 0, accumGreen = 0, accumBlue = 0, accumAlpha = 0;
    int doubleBuffer = 0, stereo = 0, colourBits = 0, depth = 0, stencil = 0, auxBuffers = 0, level = 0;
    int caveat = GLX_NONE, samples = 0, sampleBuffers = 0;
};
constexpr unsigned kFixedProperties = 18;

std::vector<VisualConfig> serverVisuals(Display* dpy, int screen) {
    std::vector<VisualConfig> out;
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (!XQueryExtension(dpy, GLX_EXTENSION_NAME, &opcode, &firstEvent, &firstError)) return out;
    std::vector<CARD32> words;
    xGLXGetVisualConfigsReply reply{};
    LockDisplay(dpy);
    xGLXGetVisualConfigsReq* req = nullptr;
    GetReq(GLXGetVisualConfigs, req);
    req->reqType = static_cast<CARD8>(opcode);
    req->glxCode = X_GLXGetVisualConfigs;
    req->screen = static_cast<CARD32>(screen);
    const bool answered = _XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, False) != 0;
    if (answered && reply.length > 0) {
        words.resize(reply.length);
        _XRead(dpy, reinterpret_cast<char*>(words.data()), static_cast<long>(words.size() * sizeof(CARD32)));
    }
    UnlockDisplay(dpy);
    SyncHandle();
    const std::size_t visuals = reply.numVisuals, properties = reply.numProps;
    if (!answered || properties < kFixedProperties || visuals * properties > words.size()) return out;
    out.reserve(visuals);
    for (std::size_t v = 0; v < visuals; ++v) {
        const CARD32* p = &words[v * properties];
        auto at = [p](std::size_t i) { return static_cast<int>(p[i]); };
        VisualConfig c;
        c.id = p[0];
        c.visualClass = at(1);
        c.rgba = at(2);
        c.red = at(3), c.green = at(4), c.blue = at(5), c.alpha = at(6);
        c.accumRed = at(7), c.accumGreen = at(8), c.accumBlue = at(9), c.accumAlpha = at(10);
        c.doubleBuffer = at(11), c.stereo = at(12), c.colourBits = at(13), c.depth = at(14), c.stencil = at(15);
        c.auxBuffers = at(16), c.level = at(17);
        for (std::size_t i = kFixedProperties; i + 1 < properties; i += 2) {
            if (p[i] == GLX_VISUAL_CAVEAT_EXT) c.caveat = at(i + 1);
            else if (p[i] == GLX_SAMPLES_SGIS) c.samples = at(i + 1);
            else if (p[i] == GLX_SAMPLE_BUFFERS_SGIS) c.sampleBuffers = at(i + 1);
        }
        out.push_back(c);
    }
    return out;
}

// The order glXChooseVisual ranks matching visuals by: negative when a comes first.
int preferSmaller(int a, int b) { return a == b ? 0 : (a < b ? -1 : 1); }
int preferLargerOrZero(int a, int b) {
    if (a == b) return 0;
    if (a == 0) return -1;
    if (b == 0) return 1;
    return a > b ? -1 : 1;
}
int rank(const VisualConfig& a, const VisualConfig& b) {
    const int order[] = {
        preferSmaller(a.caveat, b.caveat),
        preferLargerOrZero(a.red, b.red),
        preferLargerOrZero(a.green, b.green),
        preferLargerOrZero(a.blue, b.blue),
        preferLargerOrZero(a.alpha, b.alpha),
        preferSmaller(a.colourBits, b.colourBits),
        preferSmaller(a.auxBuffers, b.auxBuffers),
        preferSmaller(a.sampleBuffers, b.sampleBuffers),
        preferSmaller(a.samples, b.samples),
        preferLargerOrZero(a.depth, b.depth),
        preferSmaller(a.stencil, b.stencil),
        preferLargerOrZero(a.accumRed, b.accumRed),
        preferLargerOrZero(a.accumGreen, b.accumGreen),
        preferLargerOrZero(a.accumBlue, b.accumBlue),
        preferLargerOrZero(a.accumAlpha, b.accumAlpha),
        preferSmaller(a.visualClass, b.visualClass),
    };
    for (int o : order)
        if (o) return o;
    return 0;
}

// Double-buffered RGBA with 8 bits a colour at least, a depth and stencil buffer when asked
// for, and at least the samples asked for.
bool fits(const VisualConfig& c, bool depthAndStencil, int samples) {
    if (!c.rgba || !c.doubleBuffer || c.stereo || c.level != 0) return false;
    if (c.visualClass != TrueColor && c.visualClass != DirectColor) return false;
    if (c.red < 8 || c.green < 8 || c.blue < 8) return false;
    if (depthAndStencil && (c.depth < 24 || c.stencil < 8)) return false;
    if (samples > 0 && (c.sampleBuffers < 1 || c.samples < samples)) return false;
    return true;
}
}  // namespace

XVisualInfo* chooseVisual(Display* dpy, int screen, unsigned antialiasing) {
    const std::vector<VisualConfig> visuals = serverVisuals(dpy, screen);
    if (visuals.empty()) return nullptr;
    // From the most asked for down: fewer samples, then no depth and stencil buffer.
    for (int depthAndStencil = 1; depthAndStencil >= 0; --depthAndStencil) {
        for (int samples = static_cast<int>(antialiasing); samples >= 0; samples = samples > 1 ? samples / 2 : -1) {
            const VisualConfig* best = nullptr;
            for (const VisualConfig& c : visuals)
                if (fits(c, depthAndStencil != 0, samples) && (!best || rank(c, *best) < 0)) best = &c;
            if (best) {
                XVisualInfo wanted{};
                wanted.visualid = best->id;
                wanted.screen = screen;
                int count = 0;
                if (XVisualInfo* info = XGetVisualInfo(dpy, VisualIDMask | VisualScreenMask, &wanted, &count))
                    return info;
            }
            if (samples == 0) break;
        }
    }
    return nullptr;
}

}  // namespace orv::platform::glx
