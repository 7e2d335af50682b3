// Drawing the letters of text states: each store keeps the glyph quads of its letters (built
// once, extended as a page grows), and a text is drawn in one call per font page and outline
// offset: the outline's eight copies in the shadow colour first, then the letters themselves.
#pragma once

namespace orv {

class sTextbox;
class NEntity;
class FrameSignature;

namespace textdraw {

// The letters of state whose index is at most letterLimit (-1: all), as Services::DrawText.
void drawLetters(const sTextbox& state, NEntity& entity, int letterLimit);
// The ruby letters of state's ruby entries whose key is below visibleKeys.
void drawRuby(const sTextbox& state, NEntity& entity, int visibleKeys);
// What drawLetters and drawRuby of state would show, apart from the limits, added to sig.
void addSignature(const sTextbox& state, NEntity& entity, FrameSignature& sig);

}  // namespace textdraw
}  // namespace orv
