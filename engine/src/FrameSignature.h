// A fingerprint of what one frame would show. The frame loop compares it with the frame on
// screen and leaves the screen as it is when nothing changed, instead of rendering the same
// picture again (on software OpenGL a full redraw costs most of a core at 72 frames a second).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <SFML/Graphics/Rect.hpp>

namespace orv {

class FrameSignature {
public:
    void add(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            m_hash ^= p[i];
            m_hash *= 1099511628211ull;
        }
    }
    template <class T>
    void add(const T& value) {
        add(&value, sizeof value);
    }
    void add(const std::wstring& text) {
        add(text.data(), text.size() * sizeof(wchar_t));
        add(text.size());
    }
    // A part of the frame that changes by itself while the rest stays (a blinking wait icon):
    // the window pixels it may cover and a fingerprint of what it shows there. Two frames that
    // differ only in what patches at the same places show can be told apart by those places
    // alone. Past the few patches kept, a patch counts as any other part of the frame.
    void addPatch(const sf::IntRect& pixels, std::uint64_t content) {
        if (m_patchCount == m_patches.size()) {
            add(pixels);
            add(content);
            return;
        }
        m_patches[m_patchCount++] = {pixels, content};
    }
    // True when this frame and shown differ only in what patches at the same places show;
    // damage is then the smallest rectangle holding those patches.
    bool differsOnlyInPatches(const FrameSignature& shown, sf::IntRect& damage) const {
        if (m_hash != shown.m_hash || m_patchCount != shown.m_patchCount) return false;
        bool any = false;
        for (std::size_t i = 0; i < m_patchCount; ++i) {
            const Patch& a = m_patches[i];
            const Patch& b = shown.m_patches[i];
            if (a.pixels != b.pixels) return false;
            if (a.content == b.content) continue;
            if (!any) {
                damage = a.pixels;
                any = true;
                continue;
            }
            const int left = std::min(damage.left, a.pixels.left), top = std::min(damage.top, a.pixels.top);
            const int right = std::max(damage.left + damage.width, a.pixels.left + a.pixels.width);
            const int bottom = std::max(damage.top + damage.height, a.pixels.top + a.pixels.height);
            damage = {left, top, right - left, bottom - top};
        }
        return any;
    }
    std::uint64_t value() const { return m_hash; }
    bool operator==(const FrameSignature& o) const {
        if (m_hash != o.m_hash || m_patchCount != o.m_patchCount) return false;
        for (std::size_t i = 0; i < m_patchCount; ++i)
            if (m_patches[i].pixels != o.m_patches[i].pixels || m_patches[i].content != o.m_patches[i].content)
                return false;
        return true;
    }

private:
    struct Patch {
        sf::IntRect pixels;
        std::uint64_t content = 0;
    };
    std::uint64_t m_hash = 1469598103934665603ull;
    std::array<Patch, 4> m_patches{};
    std::size_t m_patchCount = 0;
};

}  // namespace orv
