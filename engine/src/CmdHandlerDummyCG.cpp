// createDummyCG: a placeholder character picture (a head, a body and a few lines of text) drawn
// off screen and saved below Images/, for a game that is still being made.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <SFML/Graphics/CircleShape.hpp>
#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/Text.hpp>

#include "CmdHandlers.h"
#include "NStream.h"
#include "NovelState.h"
#include "Platform.h"
#include "ResourcePool.h"
#include "Services.h"

namespace orv {

namespace {
namespace fs = std::filesystem;

// One command line becomes a PNG in three stages: the tokens are checked, the figure and its text
// are drawn on an off-screen canvas, and the pixels are copied to an image and saved. Every path
// of the command returns 0, so its caller cannot tell a refusal from a success; the log tells them
// apart. The canvas works in its own OpenGL context, so the window is made active again before the
// command goes on to save or refuses for want of a canvas.
const sf::Color kFigureColour(150, 50, 250, 255);

void drawCentred(sf::RenderTexture& target, const sf::Font* font, const std::wstring& text, unsigned size, float y,
                 unsigned width) {
    if (!font || text.empty()) return;
    sf::Text t(sf::String(text), *font, size);
    t.setStyle(sf::Text::Bold);
    t.setFillColor(sf::Color::White);
    // Measured after the bold style is set, because bold widens the text. Text of 151 pixels in a
    // width of 400 starts at 124; text wider than the picture gets a negative x and is cut at the
    // edges.
    const float x = std::floor((static_cast<float>(width) - t.getLocalBounds().width) * 0.5f);
    t.setPosition(x, std::floor(y));
    target.draw(t);
}

bool insideFolder(const fs::path& path, const fs::path& folder) {
    const std::string p = path.string(), f = folder.string();
    // The character after the prefix must be a slash, or a sibling such as Images2 would pass as
    // lying inside Images.
    return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/');
}

// Saves the picture as gameFolder + relative (a PNG below Images/): the folders are made, the
// folder written into must lie inside Images/ on disk (links followed), and the file is written
// beside the target and then renamed over it.
bool savePicture(const sf::Image& picture, const std::wstring& relative, std::wstring& why) {
    std::error_code ec;
    const fs::path root = fs::path(platform::currentDirectory()) / NHelper::ws2s(gameFolder);
    const fs::path target = root / NHelper::ws2s(relative);
    const fs::path folder = target.parent_path();
    if (!platform::makeDirectories(folder.string())) {
        why = L"its folder cannot be made";
        return false;
    }
    // canonical needs paths that exist, so this comes after the folders are made; an error in
    // either call counts as outside.
    const fs::path images = fs::canonical(root / "Images", ec);
    const fs::path realFolder = ec ? fs::path() : fs::canonical(folder, ec);
    if (ec || !insideFolder(realFolder, images)) {
        why = L"its folder lies outside Images/";
        return false;
    }
    // Being in the same folder keeps the rename within one file system, and the process number
    // keeps two running games from sharing a temporary file.
    const fs::path temp = realFolder / (".createDummyCG-" + std::to_string(::getpid()) + ".png");
    if (!picture.saveToFile(temp.string())) {
        fs::remove(temp, ec);
        why = L"the image could not be written";
        return false;
    }
    fs::rename(temp, realFolder / target.filename(), ec);
    if (ec) {
        fs::remove(temp, ec);
        why = L"the image could not be put in place";
        return false;
    }
    return true;
}
}  // namespace

int ExecuteCreateDummyCG(const TokenList& tokens) {
    NovelState* state = Services::SysVars();
    if (!state || !state->m_gameMode || tokens.size() < 6) return 0;
    const std::wstring output = L"Images/" + tokens[1] + L".png";
    const std::wstring fontPath = L"Fonts/" + tokens[2];
    auto refuse = [&](const std::wstring& why) {
        NHelper::OutputDebugStringF(L"WARNING. (ExecuteCreateDummyCG) %s is not made: %s%s \n", output, why,
                                    NHelper::scriptPlace());
        return 0;
    };
    if (!NStream::staysInContentFolder(output) || tokens[1].empty()) return refuse(L"its name leaves Images/");
    if (!NStream::staysInContentFolder(fontPath) || tokens[2].empty()) return refuse(L"the font's name leaves Fonts/");
    const unsigned largest = sf::Texture::getMaximumSize();
    auto side = [&](const std::wstring& token) -> long long {
        // A token that is no number or does not fit 64 bits becomes 0, which the range test below
        // refuses.
        if (!NHelper::isNumberQuiet(token)) return 0;
        return NHelper::toInt64(token).value_or(0);
    };
    const long long w = side(tokens[3]), h = side(tokens[4]);
    // Compared as 64-bit values before the narrowing to unsigned, where -1 would turn into a huge
    // size.
    if (w < 1 || h < 1 || w > static_cast<long long>(largest) || h > static_cast<long long>(largest))
        return refuse(L"the width '" + tokens[3] + L"' and the height '" + tokens[4] +
                      L"' must be numbers of pixels from 1 to " + std::to_wstring(largest));
    const unsigned width = static_cast<unsigned>(w), height = static_cast<unsigned>(h);
    // The head's radius is a quarter of the width; the body stands below the head.
    const float r = static_cast<float>(NHelper::toDouble(tokens[3]).value_or(0) / 200.0 * 50.0);
    const float d = 2 * r;
    // A width of 400 gives a radius of 100 and a head 200 high, so a height of 200 is refused and
    // 201 leaves a body one pixel high.
    if (static_cast<float>(height) <= d)
        return refuse(L"the height " + std::to_wstring(height) + L" leaves no room for a body below a head of " +
                      std::to_wstring(static_cast<int>(d)) + L" pixels");
    const float x = std::floor((static_cast<float>(width) - d) * 0.5f);

    sf::RenderTexture canvas;
    if (!canvas.create(width, height)) {
        ActivateRenderWindow();
        return refuse(L"no off-screen picture of that size can be made");
    }
    canvas.clear(sf::Color::Transparent);
    sf::CircleShape head(r, 30);
    head.setFillColor(kFigureColour);
    head.setPosition(x, 0);
    canvas.draw(head);
    sf::RectangleShape body({d, static_cast<float>(height) - d});
    body.setFillColor(kFigureColour);
    body.setPosition(x, d);
    canvas.draw(body);

    std::shared_ptr<Font> font;
    if (!Services::pFontPool || !Services::pFontPool->getNewResource(font, fontPath)) {
        NHelper::OutputDebugStringF(L"\n[ExecuteCreateDummyCG] ERROR. Font failed to load. %s%s \n\n", fontPath,
                                    NHelper::scriptPlace());
        // A missing font does not stop the picture: drawCentred skips text without one, and the
        // figure is saved bare.
        font.reset();
    }
    const sf::Font* f = font ? &font->m_font : nullptr;
    drawCentred(canvas, f, tokens[5], 24, d + 20, width);
    // The second text goes on the head and may be left out; the first stands on the body. With a
    // head of 200 pixels the first is at y 220, this one at 20, and later ones at 270, 305 and so
    // on.
    drawCentred(canvas, f, tokens.size() > 6 ? tokens[6] : std::wstring(), 40, 20, width);
    float y = d + 70;
    for (size_t i = 7; i < tokens.size(); ++i, y += 35) drawCentred(canvas, f, tokens[i], 24, y, width);
    // display must come before the copy, since it finishes the drawing into the texture.
    canvas.display();
    const sf::Image picture = canvas.getTexture().copyToImage();
    ActivateRenderWindow();

    std::wstring why;
    if (!savePicture(picture, output, why)) {
        NHelper::OutputDebugStringF(L"\n[ExecuteCreateDummyCG] ERROR. Failed to save image %s: %s%s \n\n", output, why,
                                    NHelper::scriptPlace());
        return 0;
    }
    NHelper::OutputDebugStringF(L"[ExecuteCreateDummyCG] %s written (%ux%u) \n", output, width, height);
    return 0;
}

}  // namespace orv
