// A fingerprint of what one frame would show. The frame loop compares it with the frame on
// screen and leaves the screen as it is when nothing changed, instead of rendering the same
// picture again (on software OpenGL a full redraw costs most of a core at 72 frames a second).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
    std::uint64_t value() const { return m_hash; }
    bool operator==(const FrameSignature& o) const { return m_hash == o.m_hash; }

private:
    std::uint64_t m_hash = 1469598103934665603ull;
};

}  // namespace orv
