// Draws the demo novel's images at build time (nothing is downloaded): three 1280x720
// backgrounds (dawn, garden, night), two character silhouettes, a small twinkling star in two
// frames, three round keepsakes (sun, moon, leaf), a soft glow for additive blending, a grey
// gradient mask for screen transitions, a text box's skin and its wait icon in two frames, and
// for the system scene a cursor arrow, a slider's ball, a message box's panel and its Yes and
// No buttons.
// Usage: demo_images <Images folder>. Exit code 0 when every image was written.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <SFML/Graphics/Image.hpp>

namespace fs = std::filesystem;

namespace {

constexpr unsigned BG_W = 1280, BG_H = 720;

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

sf::Color colour(Rgb c, double alpha = 1.0) {
    auto byte = [](double v) { return static_cast<sf::Uint8>(std::clamp(std::lround(v), 0L, 255L)); };
    return sf::Color(byte(c.r), byte(c.g), byte(c.b), byte(alpha * 255.0));
}

// A fixed sequence of pseudo-random numbers in [0, 1): the same images on every build.
struct Random {
    std::uint32_t state;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    }
};

// Fills every pixel with what shade(x, y) gives (x and y at the pixel's centre).
sf::Image paint(unsigned w, unsigned h, const std::function<sf::Color(double, double)>& shade) {
    sf::Image img;
    img.create(w, h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) img.setPixel(x, y, shade(x + 0.5, y + 0.5));
    return img;
}

// How much of a pixel a shape covers, from its signed distance (negative inside).
double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

// Rolling hills: the height of the ground line at x.
double hillLine(double x, double base, double amp, double wave, double phase) {
    return base - amp * std::sin(x / wave + phase) - amp * 0.4 * std::sin(x / (wave * 0.37) + phase * 2.0);
}

sf::Image dawn() {
    const Rgb top{40, 50, 120}, middle{230, 130, 120}, horizon{250, 200, 130};
    const Rgb farHill{120, 90, 120}, nearHill{60, 80, 70};
    return paint(BG_W, BG_H, [&](double x, double y) {
        const double t = y / BG_H;
        Rgb c = t < 0.45 ? mix(top, middle, t / 0.45) : mix(middle, horizon, (t - 0.45) / 0.25);
        // The sun just over the far hills.
        const double sun = std::hypot(x - 900, y - 430) - 70;
        c = mix(c, Rgb{255, 235, 180}, coverage(sun));
        c = mix(c, Rgb{255, 220, 170}, 0.35 * std::exp(-std::max(0.0, sun) / 90.0));
        c = mix(c, farHill, coverage(hillLine(x, 500, 30, 160, 0.5) - y));
        c = mix(c, nearHill, coverage(hillLine(x, 600, 40, 220, 2.0) - y));
        return colour(c);
    });
}

sf::Image garden() {
    const Rgb skyTop{120, 180, 235}, skyLow{200, 230, 245}, lawn{90, 160, 80}, lawnFar{140, 190, 110};
    Random rnd{7};
    struct Tree {
        double x, y, r;
    };
    Tree trees[6];
    for (Tree& t : trees) t = {80 + rnd.next() * 1120, 380 + rnd.next() * 40, 60 + rnd.next() * 40};
    return paint(BG_W, BG_H, [&](double x, double y) {
        const double t = y / BG_H;
        Rgb c = mix(skyTop, skyLow, t / 0.6);
        const double ground = hillLine(x, 470, 12, 300, 1.0);
        if (y > ground - 1) c = mix(c, mix(lawnFar, lawn, (y - ground) / 250.0), coverage(ground - y));
        for (const Tree& tr : trees) {
            const double trunk = std::max(std::abs(x - tr.x) - 10, std::abs(y - (tr.y + 60)) - 60);
            c = mix(c, Rgb{100, 70, 50}, coverage(trunk));
            const double crown = std::hypot(x - tr.x, (y - tr.y) * 1.1) - tr.r;
            c = mix(c, mix(Rgb{50, 120, 60}, Rgb{80, 150, 70}, (tr.y - y) / tr.r * 0.5 + 0.5), coverage(crown));
        }
        // A path into the distance.
        const double centre = 640 + (y - 470) * 0.2;
        const double half = 20 + (y - 470) * 0.8;
        if (y > 470) c = mix(c, Rgb{210, 190, 150}, coverage(std::abs(x - centre) - half));
        return colour(c);
    });
}

sf::Image night() {
    const Rgb top{8, 10, 35}, low{30, 40, 90}, hills{12, 18, 30};
    Random rnd{1234};
    struct Star {
        double x, y, r;
    };
    Star stars[140];
    for (Star& s : stars) s = {rnd.next() * BG_W, rnd.next() * 480, 0.6 + rnd.next() * 1.2};
    return paint(BG_W, BG_H, [&](double x, double y) {
        Rgb c = mix(top, low, y / BG_H);
        for (const Star& s : stars) c = mix(c, Rgb{240, 240, 255}, coverage(std::hypot(x - s.x, y - s.y) - s.r));
        const double moon = std::hypot(x - 260, y - 150) - 55;
        const double bite = std::hypot(x - 285, y - 135) - 50;
        c = mix(c, Rgb{250, 245, 215}, coverage(std::max(moon, -bite)));
        c = mix(c, hills, coverage(hillLine(x, 590, 35, 200, 3.0) - y));
        return colour(c);
    });
}

// A standing figure in one colour: head, hair, shoulders and a long coat, on transparency.
sf::Image figure(Rgb body, Rgb hair, double hairLength) {
    constexpr unsigned W = 320, H = 560;
    const double cx = W / 2.0;
    return paint(W, H, [&](double x, double y) {
        const double head = std::hypot(x - cx, (y - 110) * 0.95) - 62;
        const double neck = std::max(std::abs(x - cx) - 22, std::abs(y - 185) - 20);
        // The coat widens from the shoulders down; its top corners are rounded.
        const double t = std::clamp((y - 200) / 340.0, 0.0, 1.0);
        const double halfWidth = 95 + 35 * t;
        const double coat = std::max({std::abs(x - cx) - halfWidth, 200 - y, y - 545});
        const double shoulders = std::hypot(std::max(0.0, std::abs(x - cx) - 60), std::max(0.0, 235 - y)) - 35;
        const double torso = std::max(coat, shoulders);
        const double hairShape =
            std::max(std::hypot(x - cx, (y - 100) * 0.9) - 70, y - (100 + hairLength));  // hair behind the head
        const double cover = std::max({coverage(head), coverage(neck), coverage(torso), coverage(hairShape)});
        if (cover <= 0) return sf::Color(0, 0, 0, 0);
        Rgb c = body;
        if (coverage(hairShape) > 0 && (head > -8 || y < 95)) c = hair;
        if (coverage(head) > 0 && y >= 95 && head < -8) c = mix(body, Rgb{255, 235, 220}, 0.55);  // face
        // A darker rim and a soft light from the left give the flat shape some form.
        const double rim = std::max({head, torso, neck});
        c = mix(c, Rgb{c.r * 0.5, c.g * 0.5, c.b * 0.5}, std::clamp(1.0 + rim / 6.0, 0.0, 1.0) * 0.6);
        c = mix(c, Rgb{255, 255, 255}, std::clamp((cx - x) / W, 0.0, 0.5) * 0.3);
        return colour(c, cover);
    });
}

// A four-pointed star; frame 1 is larger and whiter than frame 0.
sf::Image star(double size, Rgb tint) {
    constexpr unsigned S = 48;
    return paint(S, S, [&](double x, double y) {
        const double dx = std::abs(x - S / 2.0), dy = std::abs(y - S / 2.0);
        const double arms = std::sqrt(dx) + std::sqrt(dy) - std::sqrt(size);
        const double a = std::clamp(0.5 - arms * 2.0, 0.0, 1.0);
        return colour(tint, a);
    });
}

// A spark for the editor's particle preview: a small white-gold core in a soft glow.
sf::Image spark() {
    constexpr unsigned S = 24;
    return paint(S, S, [](double x, double y) {
        const double d = std::hypot(x - S / 2.0, y - S / 2.0);
        const double glow = std::clamp(1.0 - d / (S / 2.0), 0.0, 1.0);
        const double core = coverage(d - 4.0);
        return colour(mix(Rgb{255, 190, 90}, Rgb{255, 250, 225}, core), std::max(core, glow * glow * 0.8));
    });
}

// A warm round light that fades to black at its rim: added to what is behind it, it brightens.
sf::Image glow() {
    constexpr unsigned S = 256;
    return paint(S, S, [&](double x, double y) {
        const double d = std::hypot(x - S / 2.0, y - S / 2.0) / (S / 2.0);
        const double light = std::pow(std::clamp(1.0 - d, 0.0, 1.0), 2.2);
        return colour(Rgb{255 * light, 190 * light, 110 * light});
    });
}

// The order in which a masked transition takes the screen: dark first. A diagonal sweep from the
// top left, with a slow wave along its front so that the edge is not a straight line.
sf::Image wipeMask() {
    return paint(BG_W, BG_H, [&](double x, double y) {
        const double along = (x / BG_W * 0.65 + y / BG_H * 0.35);
        const double wave = 0.04 * std::sin(y / 37.0) + 0.03 * std::sin(x / 53.0);
        const double v = std::clamp(along + wave, 0.0, 1.0) * 255.0;
        return colour(Rgb{v, v, v});
    });
}

// A round keepsake: a ring around a disc with a sign in its middle.
enum class Sign { Sun, Moon, Leaf };
sf::Image keepsake(Rgb ring, Rgb face, Rgb tint, Sign sign) {
    constexpr unsigned S = 240;
    constexpr double C = S / 2.0;
    return paint(S, S, [&](double x, double y) {
        const double dx = x - C, dy = y - C;
        const double r = std::hypot(dx, dy);
        const double card = coverage(r - 112);
        if (card <= 0) return sf::Color(0, 0, 0, 0);
        double shape = 0;
        switch (sign) {
            case Sign::Sun: {
                // A disc with eight pointed rays.
                const double a = std::atan2(dy, dx);
                shape = std::min(r - 34, r - (42 + 26 * std::pow(std::max(0.0, std::cos(4 * a)), 6)));
                break;
            }
            case Sign::Moon:  // a disc with a disc cut out of it
                shape = std::max(r - 58, -(std::hypot(dx - 26, dy + 14) - 50));
                break;
            case Sign::Leaf: {  // two overlapping discs, turned a quarter
                const double u = (dx + dy) / std::sqrt(2.0), v = (dx - dy) / std::sqrt(2.0);
                shape = std::max(std::hypot(u, v - 42) - 70, std::hypot(u, v + 42) - 70);
                break;
            }
        }
        Rgb c = r > 98 ? ring : mix(face, Rgb{face.r * 0.7, face.g * 0.7, face.b * 0.7}, r / 98);
        c = mix(c, tint, coverage(shape));
        return colour(c, card);
    });
}

// The text box's skin: a rounded panel of deep blue, partly transparent, with a light rim.
// Distance to the edge of a w x h rectangle with rounded corners, 2 px inside the image
// (negative inside).
double roundedEdge(double x, double y, unsigned w, unsigned h, double radius) {
    const double qx = std::abs(x - w / 2.0) - (w / 2.0 - radius - 2);
    const double qy = std::abs(y - h / 2.0) - (h / 2.0 - radius - 2);
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

sf::Image textboxSkin(unsigned w, unsigned h) {
    const Rgb top{30, 40, 80}, bottom{14, 18, 42}, rim{200, 210, 240};
    const double radius = 18;
    return paint(w, h, [&](double x, double y) {
        const double edge = roundedEdge(x, y, w, h, radius);
        const double cover = coverage(edge);
        if (cover <= 0) return sf::Color(0, 0, 0, 0);
        Rgb c = mix(top, bottom, y / h);
        c = mix(c, rim, coverage(std::abs(edge + 3) - 1.5));
        return colour(c, cover * (edge > -4 ? 0.95 : 0.82));
    });
}

// The wait icon: a small triangle pointing down; frame 1 sits lower and paler.
sf::Image waitIcon(double drop, Rgb tint) {
    constexpr unsigned S = 28;
    return paint(S, S, [&](double x, double y) {
        const double cx = S / 2.0, top = 6 + drop;
        // Inside the triangle (top edge at top, tip 12 px below): the larger of three distances.
        const double d = std::max({top - y, (std::abs(x - cx) * 12.0 / 9.0 + y - (top + 12)) * 0.6});
        return colour(tint, coverage(d));
    });
}

// A button: a rounded bar with a light rim; its captions are drawn by the engine.
sf::Image buttonBar(unsigned w, unsigned h, Rgb top, Rgb bottom, Rgb rim) {
    const double radius = h / 2.0 - 2;
    return paint(w, h, [&](double x, double y) {
        const double edge = roundedEdge(x, y, w, h, radius);
        const double cover = coverage(edge);
        if (cover <= 0) return sf::Color(0, 0, 0, 0);
        Rgb c = mix(top, bottom, y / h);
        c = mix(c, rim, coverage(std::abs(edge + 2) - 1.0));
        return colour(c, cover);
    });
}

// The backlog's scroll-bar ball: a light disc with a darker rim.
sf::Image scrollBall() {
    constexpr unsigned S = 24;
    const Rgb inner{235, 225, 200}, rim{120, 110, 150};
    return paint(S, S, [&](double x, double y) {
        const double d = std::hypot(x - S / 2.0, y - S / 2.0) - (S / 2.0 - 1.5);
        const Rgb c = mix(inner, rim, coverage(std::abs(d + 2.5) - 1.0));
        return colour(c, coverage(d));
    });
}

// The mouse cursor: a small arrow, light with a dark rim, its tip at the centre of the image
// (the engine draws a cursor image centred on the pointer).
sf::Image cursorArrow() {
    constexpr unsigned S = 48;
    const Rgb fill{255, 245, 220}, rim{40, 30, 60};
    return paint(S, S, [&](double x, double y) {
        // The arrow in its own frame: the tip at (24, 24), a triangle with corners (0, 0), (0, 22)
        // and (16, 16); the signed distance is the largest of the three edges' (negative inside).
        const double u = x - 24, v = y - 24;
        const double shape = std::max({-u, (u - v) / std::sqrt(2.0), (6 * u + 16 * v - 352) / std::sqrt(292.0)});
        const double cover = coverage(shape - 1.5);
        if (cover <= 0) return sf::Color(0, 0, 0, 0);
        return colour(mix(rim, fill, coverage(shape + 1.0)), cover);
    });
}

// The ball of a slider: a round knob with a light top.
sf::Image sliderKnob() {
    constexpr unsigned S = 32;
    return paint(S, S, [&](double x, double y) {
        const double r = std::hypot(x - S / 2.0, y - S / 2.0);
        const double cover = coverage(r - 14);
        if (cover <= 0) return sf::Color(0, 0, 0, 0);
        Rgb c = mix(Rgb{250, 235, 200}, Rgb{200, 150, 80}, y / S);
        c = mix(c, Rgb{90, 60, 30}, coverage(std::abs(r - 13) - 1));
        return colour(c, cover);
    });
}

// The message box's panel: the text box's look, smaller.
sf::Image messageBoxPanel() { return textboxSkin(560, 230); }

// The message box's buttons: a rounded plate with a tick (yes) or a cross (no).
sf::Image boxButton(bool yes) {
    constexpr unsigned W = 150, H = 56;
    const Rgb plate = yes ? Rgb{60, 130, 80} : Rgb{150, 60, 60}, mark{250, 245, 235};
    return paint(W, H, [&](double x, double y) {
        const double qx = std::abs(x - W / 2.0) - (W / 2.0 - 14), qy = std::abs(y - H / 2.0) - (H / 2.0 - 14);
        const double edge = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - 12;
        const double cover = coverage(edge);
        if (cover <= 0) return sf::Color(0, 0, 0, 0);
        // Distance to a segment from (ax, ay) to (bx, by).
        auto segment = [&](double ax, double ay, double bx, double by) {
            const double dx = bx - ax, dy = by - ay;
            const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            return std::hypot(x - ax - t * dx, y - ay - t * dy);
        };
        const double cx = W / 2.0, cy = H / 2.0;
        const double d = yes ? std::min(segment(cx - 14, cy, cx - 4, cy + 10), segment(cx - 4, cy + 10, cx + 16, cy - 12))
                             : std::min(segment(cx - 11, cy - 11, cx + 11, cy + 11), segment(cx - 11, cy + 11, cx + 11, cy - 11));
        Rgb c = mix(plate, Rgb{plate.r * 0.6, plate.g * 0.6, plate.b * 0.6}, y / H);
        c = mix(c, mark, coverage(d - 3.5));
        return colour(c, cover);
    });
}

bool save(const sf::Image& img, const fs::path& path) {
    fs::create_directories(path.parent_path());
    if (img.saveToFile(path.string())) return true;
    std::fprintf(stderr, "demo_images: could not write %s\n", path.string().c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_images <Images folder> (particle images go beside it, in Particles)\n");
        return 2;
    }
    const fs::path out = argv[1];
    bool ok = true;
    ok &= save(dawn(), out / "bg/dawn.png");
    ok &= save(garden(), out / "bg/garden.png");
    ok &= save(night(), out / "bg/night.png");
    ok &= save(figure({200, 90, 80}, {70, 40, 35}, 120), out / "chara/aki.png");
    ok &= save(figure({60, 140, 170}, {230, 220, 200}, 40), out / "chara/ren.png");
    ok &= save(star(14, {255, 230, 150}), out / "fx/star0.png");
    ok &= save(star(22, {255, 250, 230}), out / "fx/star1.png");
    ok &= save(glow(), out / "fx/glow.png");
    ok &= save(wipeMask(), out / "fx/wipe.png");
    ok &= save(keepsake({190, 150, 60}, {250, 225, 170}, {235, 120, 40}, Sign::Sun), out / "cg/keepsake_sun.png");
    ok &= save(keepsake({120, 130, 170}, {40, 50, 100}, {235, 235, 210}, Sign::Moon), out / "cg/keepsake_moon.png");
    ok &= save(keepsake({110, 80, 50}, {225, 235, 200}, {70, 150, 70}, Sign::Leaf), out / "cg/keepsake_leaf.png");
    ok &= save(spark(), out.parent_path() / "Particles/spark.png");
    ok &= save(textboxSkin(1060, 190), out / "ui/textbox.png");
    ok &= save(textboxSkin(1000, 600), out / "ui/backlog.png");
    ok &= save(scrollBall(), out / "ui/scrollball.png");
    ok &= save(waitIcon(0, {255, 240, 200}), out / "ui/wait0.png");
    ok &= save(waitIcon(3, {230, 200, 150}), out / "ui/wait1.png");
    ok &= save(cursorArrow(), out / "ui/cursor.png");
    ok &= save(sliderKnob(), out / "ui/knob.png");
    ok &= save(messageBoxPanel(), out / "ui/msgbox.png");
    ok &= save(boxButton(true), out / "ui/yes.png");
    ok &= save(boxButton(false), out / "ui/no.png");
    // Buttons: untouched, touched and clicked looks of the choice bars and the mode buttons.
    const Rgb rim{200, 210, 240};
    ok &= save(buttonBar(420, 64, {40, 52, 100}, {20, 26, 60}, rim), out / "ui/choice.png");
    ok &= save(buttonBar(420, 64, {80, 100, 170}, {40, 56, 120}, {255, 240, 200}), out / "ui/choice_on.png");
    ok &= save(buttonBar(420, 64, {190, 120, 60}, {130, 70, 30}, {255, 240, 200}), out / "ui/choice_down.png");
    ok &= save(buttonBar(96, 34, {40, 52, 100}, {20, 26, 60}, rim), out / "ui/mode.png");
    ok &= save(buttonBar(96, 34, {190, 120, 60}, {130, 70, 30}, {255, 240, 200}), out / "ui/mode_on.png");
    ok &= save(buttonBar(96, 34, {80, 100, 170}, {40, 56, 120}, {255, 240, 200}), out / "ui/mode_down.png");
    // Slot buttons of the saved-games page: a slot's picture takes the untouched image's size.
    ok &= save(buttonBar(256, 144, {30, 36, 70}, {14, 18, 40}, rim), out / "ui/slot.png");
    ok &= save(buttonBar(256, 144, {60, 76, 140}, {30, 40, 90}, {255, 240, 200}), out / "ui/slot_on.png");
    ok &= save(buttonBar(256, 144, {190, 120, 60}, {130, 70, 30}, {255, 240, 200}), out / "ui/slot_down.png");
    return ok ? 0 : 1;
}
