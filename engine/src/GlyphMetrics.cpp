#include "GlyphMetrics.h"

#include <algorithm>

namespace orv {

namespace {

// As SFML's text measures a string: the baseline of the first line at y = size, blanks and
// breaks stretch the bounds without a glyph, every other character by its glyph's box.
class FontMetrics final : public GlyphMetrics {
public:
    float advance(const sf::Font& font, wchar_t ch, unsigned size, bool bold) override {
        return font.getGlyph(static_cast<sf::Uint32>(ch), size, bold).advance;
    }
    float lineSpacing(const sf::Font& font, unsigned size) override { return font.getLineSpacing(size); }
    sf::FloatRect bounds(const sf::Font& font, wchar_t ch, unsigned size, bool bold) override {
        return stringBounds(*this, font, std::wstring_view(&ch, 1), size, bold);
    }
};

FontMetrics g_fontMetrics;
GlyphMetrics* g_metrics = &g_fontMetrics;

}  // namespace

GlyphMetrics& glyphMetrics() { return *g_metrics; }
void setGlyphMetrics(GlyphMetrics* metrics) { g_metrics = metrics ? metrics : &g_fontMetrics; }

sf::FloatRect stringBounds(GlyphMetrics& metrics, const sf::Font& font, std::wstring_view text, unsigned size,
                           bool bold) {
    const float cs = static_cast<float>(size);
    const float space = metrics.advance(font, L' ', size, bold);
    float x = 0, y = cs;
    float minX = cs, minY = cs, maxX = 0, maxY = 0;
    for (const wchar_t c : text) {
        if (c == L'\r') continue;
        if (c == L' ' || c == L'\n' || c == L'\t') {
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            if (c == L' ') x += space;
            if (c == L'\t') x += space * 4;
            if (c == L'\n') {
                y += metrics.lineSpacing(font, size);
                x = 0;
            }
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
            continue;
        }
        sf::FloatRect box;
        if (&metrics == &g_fontMetrics) {
            box = font.getGlyph(static_cast<sf::Uint32>(c), size, bold).bounds;
        } else {
            // An installed measure gives the box of one character: in glyph terms, from its
            // baseline.
            box = metrics.bounds(font, c, size, bold);
            box.top -= cs;
        }
        minX = std::min(minX, x + box.left);
        maxX = std::max(maxX, x + box.left + box.width);
        minY = std::min(minY, y + box.top);
        maxY = std::max(maxY, y + box.top + box.height);
        x += metrics.advance(font, c, size, bold);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace orv
