// Glyph measures of fixed boxes, for exact layout tables (installed for a scope).
#pragma once

#include <map>

#include "GlyphMetrics.h"

namespace orv::test {

// Every glyph a box: an advance of `advance` pixels at size 30 (scaled with the size), blanks
// half of that unless set per character, line spacing size + 10, bounds (0, 0, advance, size).
class BoxGlyphs : public GlyphMetrics {
public:
    float advance(const sf::Font&, wchar_t ch, unsigned size, bool) override {
        const float scale = static_cast<float>(size) / 30.f;
        if (auto it = perChar.find(ch); it != perChar.end()) return it->second * scale;
        if (ch == L' ' || ch == L'\u3000') return blank * scale;
        if (ch == L'\n') return 0;
        return box * scale;
    }
    float lineSpacing(const sf::Font&, unsigned size) override { return static_cast<float>(size) + 10.f; }
    sf::FloatRect bounds(const sf::Font& font, wchar_t ch, unsigned size, bool bold) override {
        if (ch == L'\n') return {0, static_cast<float>(size), 0, lineSpacing(font, size)};
        if (ch == L' ' || ch == L'\t') return {0, static_cast<float>(size), advance(font, ch, size, bold), 0};
        return {0, 0, advance(font, ch, size, bold), static_cast<float>(size)};
    }
    float box = 30;
    float blank = 15;
    std::map<wchar_t, float> perChar;
};

// Installs measures for the scope.
class ScopedGlyphs {
public:
    explicit ScopedGlyphs(GlyphMetrics& m) { setGlyphMetrics(&m); }
    ~ScopedGlyphs() { setGlyphMetrics(nullptr); }
};

}  // namespace orv::test
