// A novel for the text tests: a 640x480 game folder with the real fonts (DejaVu Sans and VL
// Gothic) in Fonts/, an alias document with the type and option words the text commands read,
// solid-colour images, and a clock stepped by hand; glyph measures can be replaced by fixed
// boxes for exact layout tables.
#pragma once

#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "BoxGlyphs.h"
#include "PictureNovel.h"
#include "entities/NTextbox.h"

namespace orv::test {

inline const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kVLGothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";

inline const std::string kTextAliases =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ScriptStrings><Keywords><Types>"
    "<t name=\"all\" custom=\"all\"/><t name=\"cg\" custom=\"cg\"/><t name=\"bg\" custom=\"bg\"/>"
    "<t name=\"textbox\" custom=\"textbox\"/><t name=\"button\" custom=\"button\"/>"
    "<t name=\"camera\" custom=\"camera\"/><t name=\"backlog\" custom=\"backlog\"/></Types>"
    "<CmdOptions><o name=\"noCamera\" custom=\"noCamera\"/><o name=\"vertical\" custom=\"tate\"/>"
    "<o name=\"left\" custom=\"left\"/><o name=\"right\" custom=\"right\"/><o name=\"middle\" custom=\"middle\"/>"
    "</CmdOptions></Keywords></ScriptStrings>\n";

struct TextNovel : PictureNovel {
    TextNovel() : PictureNovel(640, 480) {
        game.write("Config/aliases.xml", kTextAliases);
        std::filesystem::create_directories(game.path() / "Fonts");
        std::filesystem::copy_file(kDejaVu, game.path() / "Fonts/sans.ttf");
        std::filesystem::copy_file(kVLGothic, game.path() / "Fonts/gothic.ttf");
        image("black.png", 8, 8, sf::Color::Black);
    }

    std::shared_ptr<NTextbox> area(const std::wstring& name) {
        return std::dynamic_pointer_cast<NTextbox>(registry().getEntityWithName(name));
    }
    sTextbox* text(const std::wstring& name) {
        auto a = area(name);
        return a ? a->getCurrentText() : nullptr;
    }
    // Runs several lines through the dispatch (as read from the script, one after the other).
    void lines(std::initializer_list<std::wstring> texts) {
        for (const auto& t : texts) line(t);
    }
    // Letter positions of the named area's current state on screen, line by line, as
    // "x,y x,y|x,y" (rounded to whole pixels).
    std::string positions(const std::wstring& name) {
        sTextbox* s = text(name);
        if (!s) return "(none)";
        std::string out;
        const LetterLines lines = s->getLetterLines();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i) out += "|";
            bool first = true;
            for (const Letter& l : lines[i]) {
                const sf::Vector2f p = s->getTransform().transformPoint(l.position + s->lineShift(i));
                if (!first) out += " ";
                first = false;
                out += std::to_string(static_cast<long>(std::lround(p.x))) + "," +
                       std::to_string(static_cast<long>(std::lround(p.y)));
            }
        }
        return out;
    }
};

// A text novel whose glyphs are boxes (BoxGlyphs): layouts to the exact pixel.
struct BoxedTextNovel : TextNovel {
    BoxGlyphs boxes;
    ScopedGlyphs glyphs{boxes};
};

// Pixels of colour c (within tolerance) inside the rectangle of image.
inline int countPixels(const sf::Image& image, sf::IntRect r, sf::Color c, int tolerance = 60) {
    int n = 0;
    for (int y = std::max(r.top, 0); y < std::min<int>(r.top + r.height, static_cast<int>(image.getSize().y)); ++y)
        for (int x = std::max(r.left, 0); x < std::min<int>(r.left + r.width, static_cast<int>(image.getSize().x)); ++x) {
            const sf::Color p = image.getPixel(static_cast<unsigned>(x), static_cast<unsigned>(y));
            if (std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance)
                ++n;
        }
    return n;
}

}  // namespace orv::test
