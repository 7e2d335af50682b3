// The glyph measures the text layout asks of a font: a character's advance, the line spacing
// and the bounds of a text holding one character. The engine reads them from the font's glyphs;
// a test installs its own (fixed boxes) to check layouts to the pixel.
#pragma once

#include <string_view>

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Rect.hpp>

namespace orv {

class GlyphMetrics {
public:
    virtual ~GlyphMetrics() = default;
    // How far the pen moves after ch.
    virtual float advance(const sf::Font& font, wchar_t ch, unsigned size, bool bold) = 0;
    virtual float lineSpacing(const sf::Font& font, unsigned size) = 0;
    // The local bounds of a text object that holds only ch (its baseline at y = size).
    virtual sf::FloatRect bounds(const sf::Font& font, wchar_t ch, unsigned size, bool bold) = 0;
};

// The installed measures (the font's own unless a test replaced them). Host thread only.
GlyphMetrics& glyphMetrics();
// Replaces the measures; nullptr goes back to the font's own.
void setGlyphMetrics(GlyphMetrics* metrics);

// The local bounds of a text object holding text on one line, measured with metrics.
sf::FloatRect stringBounds(GlyphMetrics& metrics, const sf::Font& font, std::wstring_view text, unsigned size,
                           bool bold);

}  // namespace orv
