// Drawing text areas' letters (Services::DrawText and the ruby letters): glyph quads kept with
// each page's letters and drawn in batches, one call per font page and outline offset.
#include <cmath>

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/Graphics/Shader.hpp>
#include <SFML/Window/GlResource.hpp>

#include "FrameSignature.h"
#include "NovelState.h"
#include "ResourcePool.h"
#include "Services.h"
#include "TextDraw.h"
#include "entities/NCamera.h"
#include "entities/NTextbox.h"

namespace orv {

namespace {

// The outline of a letter: eight copies at these offsets, in this order, then the letter.
const sf::Vector2f kOutline[8] = {{2, 0}, {1, 1}, {0, 2}, {-1, 1}, {-2, 0}, {-1, -1}, {0, -2}, {1, -1}};

// Colours the letters at draw time: the outline copies take the shadow colour, the letters their
// own, and both the text's alpha, so that neither a fade nor the outline touches the quads.
const char* const kLetterShader = R"(
uniform sampler2D texture;
uniform vec4 tint;
uniform float useTint;
uniform float alpha;
void main() {
    vec4 texel = texture2D(texture, gl_TexCoord[0].xy);
    vec3 rgb = mix(gl_Color.rgb, tint.rgb, useTint);
    gl_FragColor = vec4(rgb, gl_Color.a * texel.a * alpha);
}
)";

// Compiles the shader on the first call and remembers the outcome, failure included, so a failed
// compile is logged once and not tried again. A null result tells drawBatches to colour the
// vertices itself.
sf::Shader* letterShader() {
    static bool tried = false;
    static std::unique_ptr<sf::Shader> shader;
    if (!tried) {
        tried = true;
        if (sf::Shader::isAvailable()) {
            auto s = std::make_unique<sf::Shader>();
            if (s->loadFromMemory(kLetterShader, sf::Shader::Fragment))
                shader = std::move(s);
            else
                NHelper::OutputDebugStringF(L"WARNING. [DrawText] the letter shader did not compile: letters are "
                                            L"coloured on the processor \n");
        }
    }
    return shader.get();
}

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; }

// The quad of one letter (as SFML's text places a glyph: baseline at y = size, one pixel of
// padding), through the letter's own transform and its line's shift.
void letterQuad(const Letter& l, const sf::Font* font, sf::Vector2f shift, sf::Vertex* v) {
    // Built opaque whatever the text's alpha is, since that alpha is applied at draw time. Alpha 0
    // is thereby left to mark blanks.
    const sf::Color colour(l.colour.r, l.colour.g, l.colour.b, 255);
    if (!font || isBlank(l.ch)) {
        // A blank or fontless letter still takes four vertices, all at one point, so that letter k
        // begins at vertex 4 * k throughout.
        for (int i = 0; i < 4; ++i) v[i] = sf::Vertex(l.position + shift, sf::Color::Transparent);
        return;
    }
    // Asking for the glyph also puts it on the font's page for this size if it is not there yet,
    // so the quads have to be built before that page is drawn from.
    const sf::Glyph& g = font->getGlyph(static_cast<sf::Uint32>(l.ch), l.size, l.bold());
    constexpr float pad = 1;
    const float baseline = static_cast<float>(l.size);
    // Glyph bounds are relative to the baseline, with y growing downwards. At size 20, a glyph
    // with top -15 and height 15 spans y = 20 - 15 - 1 = 4 to 20 - 15 + 15 + 1 = 21, padding
    // included.
    const float left = g.bounds.left - pad, top = baseline + g.bounds.top - pad;
    const float right = g.bounds.left + g.bounds.width + pad, bottom = baseline + g.bounds.top + g.bounds.height + pad;
    const float u1 = static_cast<float>(g.textureRect.left) - pad, v1 = static_cast<float>(g.textureRect.top) - pad;
    const float u2 = static_cast<float>(g.textureRect.left + g.textureRect.width) + pad;
    const float v2 = static_cast<float>(g.textureRect.top + g.textureRect.height) + pad;
    const sf::Vector2f corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    const sf::Vector2f uv[4] = {{u1, v1}, {u2, v1}, {u2, v2}, {u1, v2}};
    const sf::Vector2f at = l.position + shift;
    float c = 1, s = 0;
    // A quarter turn takes exact values, because the cosine of a rounded float angle is not quite
    // 0 and would leave the quad slightly skewed. It sends (10, 0) to (0, 10), clockwise on
    // screen.
    if (l.rotation == 90.f) {
        c = 0, s = 1;
    } else if (l.rotation != 0) {
        const float r = l.rotation * 3.14159265f / 180.f;
        c = std::cos(r), s = std::sin(r);
    }
    for (int i = 0; i < 4; ++i) {
        const sf::Vector2f p = corners[i] - l.origin;
        // The origin is taken off before the rotation, so the letter turns about its origin and
        // that point lands on its shifted position.
        v[i] = sf::Vertex({at.x + p.x * c - p.y * s, at.y + p.x * s + p.y * c}, colour, uv[i]);
    }
}

// Letters grouped into lines (or ruby entries): group i begins at start(i); each group has one
// shift. The geometry is brought up to the first upTo letters with the shifts the view gives.
template <class Start, class Shift>
void ensureGeometry(const LetterStore& store, const std::vector<Letter>& letters, std::size_t groups, Start start,
                    Shift shift, std::size_t viewGroups, std::uint32_t upTo, TextGeometry& g) {
    // Building only ever appends, so quads already made are kept just as long as the store's
    // revision stands. A new revision, or fewer letters than were built, starts again from
    // nothing.
    if (g.revision != store.revision || g.built > letters.size()) {
        g.vertices.clear();
        g.batches.clear();
        g.builtShift.clear();
        g.built = 0;
        g.revision = store.revision;
    }
    auto fontOf = [&](const Letter& l) -> const sf::Font* {
        // A font index out of range or an empty font slot gives null, which letterQuad turns into
        // an empty quad.
        return l.font < store.fonts.size() && store.fonts[l.font] ? &store.fonts[l.font]->m_font : nullptr;
    };
    auto groupEnd = [&](std::size_t i) { return i + 1 < groups ? start(i + 1) : letters.size(); };
    // Lines built with another shift (a new alignment) are moved.
    const std::size_t shifted = std::min(viewGroups, g.builtShift.size());
    for (std::size_t i = 0; i < shifted; ++i) {
        const sf::Vector2f want = shift(i);
        if (g.builtShift[i] == want) continue;
        g.builtShift[i] = want;
        // The last group may be built only in part. With letters 10 to 19 in a group and 15 built,
        // 10 to 14 are moved here, and the rest pick up the new shift when they are built below.
        const std::size_t end = std::min<std::size_t>(groupEnd(i), g.built);
        for (std::size_t k = start(i); k < end; ++k) letterQuad(letters[k], fontOf(letters[k]), want, &g.vertices[4 * k]);
    }
    // A smaller request leaves the longer geometry alone, since drawBatches cuts it to its own
    // count. Returning here also keeps the resize from ever dropping built quads.
    if (g.built >= upTo) return;
    g.vertices.resize(4 * static_cast<std::size_t>(upTo));
    // Resumes in the last group that has a shift, the one the previous call stopped in, as that
    // group may have gained letters since.
    std::size_t group = g.builtShift.empty() ? 0 : g.builtShift.size() - 1;
    if (g.builtShift.empty() && groups > 0) g.builtShift.push_back(shift(0));
    for (std::uint32_t k = g.built; k < upTo; ++k) {
        // A loop rather than a single step, because empty groups share their start with the next
        // one. With starts 0, 5, 5, letter 5 steps through group 1 to group 2, and each gets its
        // entry, so builtShift stays indexed by group.
        while (group + 1 < groups && start(group + 1) <= k) {
            ++group;
            // A group past the view has no shift to ask for and is built unshifted. The loop above
            // moves it once a view includes it.
            g.builtShift.push_back(group < viewGroups ? shift(group) : sf::Vector2f());
        }
        const Letter& l = letters[k];
        letterQuad(l, fontOf(l), g.builtShift.empty() ? sf::Vector2f() : g.builtShift[group], &g.vertices[4 * k]);
        // A batch is an unbroken run of letters with one font and size. Ten letters at size 24
        // followed by three at 30 give batches starting at 0 and 10, with counts 10 and 3. A later
        // call extends the last batch if its font and size still match.
        if (g.batches.empty() || g.batches.back().font != l.font || g.batches.back().size != l.size ||
            g.batches.back().firstLetter + g.batches.back().letterCount != k)
            g.batches.push_back({k, 0, l.font, l.size});
        ++g.batches.back().letterCount;
    }
    g.built = upTo;
}

// The identity stands for an entity outside the camera, and also for a missing state or camera, so
// callers can apply the result unconditionally.
sf::Transform cameraOf(NEntity& entity) {
    NovelState* state = Services::SysVars();
    if (state && entity.isInCamera() && state->m_registry.camera)
        return state->m_registry.camera->newestState()->getTransform();
    return sf::Transform::Identity;
}

// Holds SFML's transient GL context for a scope: each uniform set and draw call then only counts
// it, instead of making and dropping its own (a heap allocation each).
struct HeldContext : sf::GlResource {
    sf::GlResource::TransientContextLock lock;
};

// Draws the first count letters of the geometry: the outline passes, then the letters.
void drawBatches(const TextGeometry& g, const LetterStore& store, std::uint32_t count, const sTextbox& state,
                 NEntity& entity) {
    if (count == 0 || g.batches.empty()) return;
    const HeldContext held;
    sf::RenderTarget& target = Services::getRenderTarget();
    const sf::Transform camera = cameraOf(entity);
    const sf::Color fill = state.getFillColor();
    sf::Shader* shader = letterShader();
    static std::vector<sf::Vertex> tinted;  // without the shader: the colours are written here
    const bool outline = state.getShadow() == 1;
    const sf::Color shadow = state.getShadowColor();
    if (shader) {
        shader->setUniform("texture", sf::Shader::CurrentTexture);
        // Only the fill colour's alpha counts, for the outline as well: the shader ignores the
        // tint's alpha, and the path without a shader writes fill.a into both.
        shader->setUniform("alpha", static_cast<float>(fill.a) / 255.f);
        shader->setUniform("tint", sf::Glsl::Vec4(shadow));
    }
    // Passes 0 to 7 are the outline copies and pass 8 the letters, drawn last so that they cover
    // the outline. Without an outline the loop starts at 8.
    for (int pass = outline ? 0 : 8; pass <= 8; ++pass) {
        const bool body = pass == 8;
        sf::RenderStates states;
        states.transform = camera;
        // The offset goes between the camera and the text's own transform, so the outline keeps
        // its width when the text is scaled or rotated but still follows the camera.
        if (!body) states.transform.translate(kOutline[pass]);
        states.transform *= state.getTransform();
        const sf::Vertex* vertices = g.vertices.data();
        if (shader) {
            // The uniform changes value just twice: passes 1 to 7 reuse the 1 set by pass 0, and
            // the letters set it to 0.
            if (body || pass == 0) shader->setUniform("useTint", body ? 0.f : 1.f);
            states.shader = shader;
        } else {
            // Copied afresh in each pass, because the outline passes overwrite the colours that
            // the last pass needs.
            tinted.assign(g.vertices.begin(), g.vertices.begin() + 4 * static_cast<std::ptrdiff_t>(count));
            for (sf::Vertex& v : tinted) {
                if (v.color.a == 0) continue;  // a blank's empty quad
                v.color = body ? sf::Color(v.color.r, v.color.g, v.color.b, fill.a)
                               : sf::Color(shadow.r, shadow.g, shadow.b, fill.a);
            }
            vertices = tinted.data();
        }
        for (const TextGeometry::Batch& b : g.batches) {
            // Batches are in letter order, so the first one starting at or past the count ends the
            // pass. A batch of 3 starting at letter 10 is cut to 1 when the count is 11.
            if (b.firstLetter >= count) break;
            const std::uint32_t n = std::min(b.letterCount, count - b.firstLetter);
            if (b.font >= store.fonts.size() || !store.fonts[b.font]) continue;
            states.texture = &store.fonts[b.font]->m_font.getTexture(b.size);
            target.draw(vertices + 4 * static_cast<std::size_t>(b.firstLetter), 4 * static_cast<std::size_t>(n),
                        sf::Quads, states);
        }
    }
}

void drawBoundingBox(const sTextbox& state, NEntity& entity) {
    NovelState* s = Services::SysVars();
    if (!s || !s->m_boundingBoxDisplay || !Services::pRenderWindow) return;
    float height = static_cast<float>(state.getHeight());
    // A height of 0 means the box reaches down to the bottom of the view: at y = 500 in a view 720
    // high it is 220.
    if (state.getHeight() == 0) height = Services::pRenderWindow->getView().getSize().y - state.getPosition().y;
    sf::RectangleShape box({static_cast<float>(state.getWidth()), height});
    box.setFillColor(sf::Color::Transparent);
    // A negative thickness draws the outline inwards, so the outer edge of the green frame is the
    // edge of the text area.
    box.setOutlineThickness(-4.0f);
    box.setOutlineColor(sf::Color(0, 255, 0, 255));
    box.setOrigin(state.getOrigin());
    box.setPosition(state.getPosition());
    box.setScale(state.getScale());
    sf::RenderStates states;
    states.transform = cameraOf(entity);
    Services::getRenderTarget().draw(box, states);
}

}  // namespace

namespace textdraw {

void drawLetters(const sTextbox& state, NEntity& entity, int letterLimit) {
    drawBoundingBox(state, entity);
    const LetterStore* store = state.store();
    if (!store || state.letterCount() == 0) return;
    std::uint32_t count = static_cast<std::uint32_t>(state.letterCount());
    // The limit is the index of the last letter shown, not a count: 4 shows five letters, 0 shows
    // one, and a negative limit shows them all.
    if (letterLimit >= 0) count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(letterLimit) + 1);
    const auto start = [&](std::size_t i) -> std::size_t { return store->lineStarts[i]; };
    const auto shift = [&](std::size_t i) { return state.lineShift(i); };
    // The lines come from the store but the number of shifts from the state, which may cover fewer
    // lines. The geometry is kept on the store, so whichever state draws first moves the built
    // lines to its own alignment.
    ensureGeometry(*store, store->letters, store->lineStarts.size(), start, shift, state.lineCount(), count,
                   store->geometry);
    drawBatches(store->geometry, *store, count, state, entity);
}

void drawRuby(const sTextbox& state, NEntity& entity, int visibleKeys) {
    const LetterStore* store = state.store();
    if (!store) return;
    const std::span<const RubyEntry> entries = state.rubyEntries();
    std::uint32_t count = 0;
    std::size_t visible = 0;
    for (const RubyEntry& e : entries) {
        // Stopping at the first hidden entry relies on entries being sorted by key. With
        // visibleKeys 7, key 6 shows and key 7 does not. The count becomes the end of the last
        // visible entry, so entries must also lie one after another in the ruby letters.
        if (e.key >= visibleKeys) break;
        count = e.first + e.count;
        ++visible;
    }
    if (count == 0) return;
    // Each entry moves with the line that holds its base's last letter.
    const auto lineOf = [&](int key) {
        const auto& starts = store->lineStarts;
        const auto it = std::upper_bound(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(state.lineCount()),
                                         static_cast<std::uint32_t>(key));
        return it == starts.begin() ? std::size_t(0) : static_cast<std::size_t>(it - starts.begin() - 1);
    };
    const auto start = [&](std::size_t i) -> std::size_t { return store->rubies[i].first; };
    const auto shift = [&](std::size_t i) { return state.lineShift(lineOf(store->rubies[i].key)); };
    // The visible count taken from the state's entries is used here to index the store's rubies,
    // so the two lists must agree from the first entry on.
    ensureGeometry(*store, store->rubyLetters, store->rubies.size(), start, shift, visible, count,
                   store->rubyGeometry);
    drawBatches(store->rubyGeometry, *store, count, state, entity);
}

// Feeds the signature the state that the drawing above depends on. Anything new that changes how
// the text looks has to be added here too, or two different pictures could give the same
// signature.
void addSignature(const sTextbox& state, NEntity& entity, FrameSignature& sig) {
    const LetterStore* store = state.store();
    sig.add(store ? store->id : 0);
    sig.add(store ? store->revision : 0);
    sig.add(state.letterCount());
    sig.add(state.lineCount());
    sig.add(state.rubyEntries().size());
    // Shifts are added one by one because an alignment can move lines while the store's revision
    // stays the same, the case ensureGeometry handles by moving built quads.
    for (const sf::Vector2f& s : state.lineShifts()) sig.add(s);
    sig.add(state.getTransform().getMatrix(), 16 * sizeof(float));
    sig.add(cameraOf(entity).getMatrix(), 16 * sizeof(float));
    sig.add(state.getFillColor().toInteger());
    sig.add(state.getShadow());
    sig.add(state.getShadowColor().toInteger());
    NovelState* s = Services::SysVars();
    sig.add(s && s->m_boundingBoxDisplay);
}

}  // namespace textdraw

// Draws the main letters only; ruby goes through textdraw::drawRuby. A null argument or the lack
// of a window makes the call do nothing.
void Services::DrawText(const sTextbox* text, NEntity* entity, int letterLimit) {
    if (!text || !entity || !pRenderWindow) return;
    textdraw::drawLetters(*text, *entity, letterLimit);
}

}  // namespace orv
