/*
 * Shows images and frame animations as sprites whose states are kept by script line, the newest
 * one being updated and drawn. Setting an image looks for an animation of that name first and for
 * a plain image second; an animation's tokens become frames, which are stepped when the sprite is
 * drawn or its frame signature is taken. The tokens are kept beside the frames so that an
 * animation that has ended can be built again. The drawable only points at its texture, so the
 * frames or the state's own texture pointer must keep it alive. Animations stand still outside
 * game mode, where pushing a state also drops the states of later lines.
 */
#include "NSprite.h"

#include <algorithm>

#include <SFML/Graphics/Image.hpp>

#include "NovelState.h"
#include "Parser.h"
#include "ResourcePool.h"
#include "Services.h"
#include "Transformations.h"

namespace orv {

namespace {
// Without a state this is false, so animations stand still.
bool gameMode() {
    NovelState* s = Services::SysVars();
    return s && s->m_gameMode;
}

std::shared_ptr<Texture> loadImage(const std::wstring& name) {
    std::shared_ptr<Texture> tex;
    if (!Services::pTexturePool || !Services::pTexturePool->getNewResource(tex, L"Images/" + name, false)) return nullptr;
    return tex;
}
}  // namespace

// ---- sSprite ------------------------------------------------------------------------------------

void sSprite::showTexture(const std::shared_ptr<Texture>& texture, bool resetRect) {
    // A null texture leaves the one shown in place. With resetRect false the sprite keeps its
    // texture rectangle, as the frames of an animation need.
    if (!texture) return;
    sf::Sprite::setTexture(texture->m_texture, resetRect);
}

// Tokens "1 x2 a 100 b" give mode 1, a limit of 2 loops, and the frames a and b at 100 ms each.
// There must be at least one token, since the mode is read unchecked.
bool sSprite::buildFrames(const TokenList& tokens, const std::wstring& name) {
    m_loopMode = NHelper::toIntOr(tokens[0], 0);
    m_loopLimit = -1;
    m_loopsDone = -1;
    m_forward = true;
    size_t first = 1;
    // "x2" is a limit, while "xray" or a lone "x" is taken as an image name. Without a limit both
    // counters stay at -1.
    if (tokens.size() > 1 && tokens[1].size() > 1 && tokens[1][0] == L'x' &&
        NHelper::isNumberQuiet(tokens[1].substr(1))) {
        m_loopLimit = NHelper::toIntOr(tokens[1].substr(1), -1);
        m_loopsDone = 0;
        first = 2;
    }
    m_frames.clear();
    int runningDefault = 0;
    for (size_t i = first; i < tokens.size(); ++i) {
        const std::wstring& t = tokens[i];
        // A token that reads as a number is always a duration, so an image with such a name cannot
        // be a frame. A number before the first image is ignored.
        if (!NHelper::isNumberQuiet(t)) {
            auto tex = loadImage(t);
            if (!tex) {
                NHelper::OutputDebugStringF(L"ERROR. animation texture does not exist:%s%s \n", L"Images/" + t,
                                            NHelper::scriptPlace());
                return false;
            }
            m_frames.push_back({t, runningDefault, tex});
        } else if (!m_frames.empty()) {
            // A number sets the duration of the frame before it (and of the frames after it
            // that have none of their own); one below 1 keeps the running duration.
            const int n = NHelper::toIntOr(t, 0);
            // For "a 100 b c 50 d" the durations are a 100, b 100, c 50 and d 50: c first takes
            // the running 100, then its own number replaces it.
            if (n >= 1) {
                m_frames.back().duration = n;
                runningDefault = n;
            } else {
                m_frames.back().duration = runningDefault;
            }
        }
    }
    if (m_frames.empty()) {
        NHelper::OutputDebugStringF(L"ERROR. animation '%s' has no image%s \n", name, NHelper::scriptPlace());
        return false;
    }
    return true;
}

// Needs at least one frame, which buildFrames has made sure of when it returns true. m_pTexture
// shares frame 0's texture and the rectangle is reset to that image.
void sSprite::showFirstFrame() {
    m_frameDuration = m_frames[0].duration;
    m_frameIdx = 0;
    m_lastFrameTime = engineNow();
    m_pTexture = m_frames[0].texture;
    showTexture(m_pTexture, true);
}

bool sSprite::setImage(const std::wstring& name) {
    if (name.empty()) return false;
    const NHelper::ErrorBoxGroup boxes;  // the pool's report and this one: one box
    NovelState* state = Services::SysVars();
    const AnimationMap* anims = state ? &state->m_animations.get() : nullptr;
    auto found = anims ? anims->find(name) : AnimationMap::const_iterator();
    // An animation wins over an image of the same name. An empty token list is passed over because
    // buildFrames reads its first token.
    if (anims && found != anims->end() && !found->second.empty()) {
        m_animName = name;
        m_anim_vec = found->second;
        if (!buildFrames(m_anim_vec, name)) return false;
        showFirstFrame();
        invertedVer = invertedHor = false;
        return true;
    }
    // The image is loaded before anything is cleared, so a missing one leaves the present image or
    // animation as it was.
    auto tex = loadImage(name);
    if (!tex) {
        NHelper::OutputDebugStringF(L"ERROR. texture does not exist:%s%s \n", name, NHelper::scriptPlace());
        return false;
    }
    m_frames.clear();
    // Without its tokens the sprite no longer counts as animated, and restartAnimation cannot
    // bring the old animation back.
    m_anim_vec.clear();
    m_animName.clear();
    m_loopLimit = -1;
    m_loopsDone = -1;
    m_forward = true;
    m_frameIdx = -1;
    m_frameDuration = -1;
    m_pTexture = tex;
    showTexture(m_pTexture, true);
    invertedVer = invertedHor = false;
    return true;
}

bool sSprite::flip(bool vertical, bool horizontal) {
    if (!m_pTexture) return false;
    // Each source texture is copied once (frames may share one).
    std::vector<std::pair<const Texture*, std::shared_ptr<Texture>>> made;
    // The list of copies made so far keeps frames that shared a texture sharing one afterwards,
    // and m_pTexture with them.
    auto copyOf = [&](const std::shared_ptr<Texture>& source) -> std::shared_ptr<Texture> {
        for (const auto& [from, to] : made)
            if (from == source.get()) return to;
        sf::Image pixels = source->m_texture.copyToImage();
        if (vertical) pixels.flipVertically();
        if (horizontal) pixels.flipHorizontally();
        auto copy = std::make_shared<Texture>();
        copy->setName(source->getName());
        if (!copy->m_texture.loadFromImage(pixels)) return nullptr;
        copy->m_texture.setSmooth(source->m_texture.isSmooth());
        made.emplace_back(source.get(), copy);
        return copy;
    };
    std::shared_ptr<Texture> main = copyOf(m_pTexture);
    if (!main) return false;
    // The new frames are built aside and swapped in only when every copy has worked, so a failure
    // leaves the sprite unchanged.
    std::vector<AnimFrame> frames = m_frames;
    for (AnimFrame& f : frames) {
        if (!f.texture) continue;
        f.texture = copyOf(f.texture);
        if (!f.texture) return false;
    }
    // The texture shown now (an animation's current frame) is shown mirrored.
    std::shared_ptr<Texture> shown = main;
    // The sprite knows its texture only by address, so the frame being shown is found by comparing
    // addresses; this must come before m_frames is replaced. If no frame matches, the copy of
    // m_pTexture is shown.
    for (size_t i = 0; i < m_frames.size(); ++i)
        if (m_frames[i].texture && &m_frames[i].texture->m_texture == getTexture()) shown = frames[i].texture;
    m_frames = std::move(frames);
    m_pTexture = std::move(main);
    showTexture(shown, false);
    if (vertical) flipVertical();
    if (horizontal) flipHorizontal();
    return true;
}

// The frames stay, so a running animation shows its next frame in place of this texture.
void sSprite::setTexture(const std::shared_ptr<Texture>& texture) {
    m_pTexture = texture;
    showTexture(texture, true);
}

std::wstring sSprite::getImageFileName() const {
    if (m_anim_vec.size() > 1) return m_animName;
    if (m_pTexture) return m_pTexture->getName();
    return {};
}

void sSprite::restartAnimation() {
    if (m_frames.empty()) {
        // A once-animation that ended dropped its frames: build them again from its tokens.
        if (m_anim_vec.size() < 2 || !buildFrames(m_anim_vec, m_animName)) return;
    }
    // The limit itself stays and only the count starts over, so an animation limited to 2 loops
    // plays 2 more.
    if (m_loopLimit != -1) m_loopsDone = 0;
    m_forward = true;
    m_frameIdx = 0;
    showTexture(m_frames[0].texture, false);
    m_frameDuration = m_frames[0].duration;
    m_lastFrameTime = engineNow();
}

void sSprite::stepAnimation() {
    if (!gameMode() || m_frames.size() < 2) return;
    // A limit of 0 is reached from the start, so such an animation stays on its first frame.
    if (m_loopLimit != -1 && m_loopsDone == m_loopLimit) return;
    const EngineTime now = engineNow();
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastFrameTime).count() < m_frameDuration) return;
    const int n = static_cast<int>(m_frames.size());
    // One call moves by one frame at most, however late it comes, so a delay skips no frames.
    m_frameIdx += m_forward ? 1 : -1;
    if (m_frameIdx < 0) {
        // Ping-pong back at the start: one loop done.
        if (m_loopLimit != -1 && m_loopMode == 2) {
            // With 3 frames and a limit of 1, the frames run 0, 1, 2, 1, 0; the next step would be
            // -1, which counts the loop and stops on frame 0, already on show.
            ++m_loopsDone;
            if (m_loopsDone >= m_loopLimit) {
                m_frameIdx = 0;
                return;
            }
        }
        m_frameIdx = n >= 2 ? 1 : 0;
        m_forward = true;
    } else if (m_frameIdx >= n) {
        if (m_loopLimit != -1 && m_loopMode == 1) {
            // With 3 frames and a limit of 2, the frames run 0, 1, 2, 0, 1, 2 and stop there: the
            // last frame stays on show.
            ++m_loopsDone;
            if (m_loopsDone >= m_loopLimit) {
                m_frameIdx = n - 1;
                return;
            }
        }
        switch (m_loopMode) {
            case 1: m_frameIdx = 0; break;
            case 2:
                // The last frame has just been shown, so the way back starts one before it: with 3
                // frames, index 3 becomes 1.
                m_frameIdx = std::max(n - 2, 0);
                m_forward = false;
                break;
            default:  // once: end on the first frame
                showTexture(m_frames[0].texture, false);
                m_frameIdx = 0;
                // With no frames left, stepAnimation and nextFrameTime find nothing to do;
                // m_anim_vec stays, and restartAnimation builds the frames from it.
                m_frames.clear();
                return;
        }
    }
    AnimFrame& frame = m_frames[static_cast<size_t>(m_frameIdx)];
    if (!frame.texture) {
        frame.texture = loadImage(frame.image);
        if (!frame.texture) {
            NHelper::OutputDebugStringF(L"ERROR. animation texture does not exist:%s \n", L"Images/" + frame.image);
            return;
        }
    }
    showTexture(frame.texture, false);
    m_frameDuration = frame.duration;
    // The next wait counts from now, not from when the frame was due: a 100 ms frame stepped at
    // 130 ms is next due at 230 ms.
    m_lastFrameTime = now;
}

EngineTime sSprite::nextFrameTime() const {
    // These two tests must match those in stepAnimation, or the sprite would be due for a frame
    // that never comes, or miss one that does.
    if (!gameMode() || m_frames.size() < 2) return kNeverDue;
    if (m_loopLimit != -1 && m_loopsDone == m_loopLimit) return kNeverDue;
    return m_lastFrameTime + std::chrono::milliseconds(std::max(m_frameDuration, 0));
}

std::shared_ptr<NEntity> sSprite::findParent(const EntityRegistry& registry) const {
    if (m_parentName.empty()) return nullptr;
    // The cache belongs to the present parent name, which is why setParentName empties it.
    return registry.getEntityWithNameCached(m_parentName, m_parentCache);
}

// ---- NSprite ------------------------------------------------------------------------------------

NSprite::NSprite(NType type, std::wstring name, int layer) : NEntity(type, std::move(name), layer) {
    m_SpriteStates.set(sSprite(), false);
    // The mouse cursor is placed at the pointer in view coordinates: the camera's moves and
    // zooms of the scene must not carry it away from the pointer.
    if (type == ntype::MOUSE_CURSOR) m_inCamera = false;
}

sSprite* NSprite::newestState() { return &m_SpriteStates.get(); }

sSprite* NSprite::getCurActiveEntity() {
    sSprite& s = m_SpriteStates.get();
    if (!s.getTexturePtr()) {
        // Reported once per state, not every frame.
        const int key = m_SpriteStates.lastKey();
        // The flag is needed beside the key, because the key's starting value of 0 could also be a
        // real state's key.
        if (!m_reportedNoTexture || m_reportedKey != key) {
            m_reportedNoTexture = true;
            m_reportedKey = key;
            NHelper::OutputDebugStringF(L"\n ERROR. (NSprite::getCurrentSprite) sprite:%s has no texture loaded. \n",
                                        m_name);
        }
        return nullptr;
    }
    return &s;
}

sSprite* NSprite::pushNewState(int line) {
    NovelState* state = Services::SysVars();
    const bool edit = state && !state->m_gameMode;
    if (edit) {
        auto cur = Services::getCurParser();
        const int keep = (cur && cur->getScriptType() == scripttype::PUSHED) ? line + 1 : line;
        auto& e = m_SpriteStates.entries();
        e.erase(e.upper_bound(keep), e.end());
    }
    // The new state starts as a copy of the newest one, so a command changes only what it sets.
    // The copy is made before the history is touched, as get returns a reference into it.
    sSprite copy = m_SpriteStates.get();
    m_SpriteStates.set(std::move(copy), true);
    return &m_SpriteStates.get();
}

void NSprite::popLastState() {
    auto& e = m_SpriteStates.entries();
    if (!e.empty()) e.erase(std::prev(e.end()));
}

int NSprite::getFirstStateLine() { return m_SpriteStates.firstKey(); }

bool NSprite::setAnimation(const std::wstring& name) {
    sSprite* s = newestState();
    return s && s->setImage(name);
}

void NSprite::Update() {
    NovelState* state = Services::SysVars();
    if (state && !state->m_gameMode) {
        m_SpriteStates.trim();
        if (m_nType == ntype::BG && Services::pRenderWindow) {
            sSprite& s = m_SpriteStates.get();
            const sf::IntRect rect = s.getTextureRect();
            // Both sides must be above 0, since they are divisors below: a view 1280 wide and an
            // image 640 wide give a scale of 2.
            if (s.getTexturePtr() && rect.width > 0 && rect.height > 0) {
                const sf::Vector2f view = Services::pRenderWindow->getView().getSize();
                const float sx = view.x / static_cast<float>(rect.width);
                const float sy = view.y / static_cast<float>(rect.height);
                if (s.getScale().x != sx && s.getScale().y != sy) {
                    setOriginKeepPosition(s, {0.f, 0.f});
                    s.setScale(sx, sy);
                    // The origin ends at the middle of the image, in its unscaled pixels: 320, 180
                    // for 640 by 360.
                    setOriginKeepPosition(s, {rect.width * 0.5f, rect.height * 0.5f});
                }
            }
        }
    }
    const sSprite& newest = m_SpriteStates.get();
    if (state && !newest.getParentName().empty()) {
        auto parent = newest.findParent(state->m_registry);
        // A child goes with its parent, and also when no entity of that name is registered.
        if (!parent || parent->isRemoved()) setRemoved(true);
    }
    updateBase();
}

bool NSprite::addFrameSignature(FrameSignature& sig) {
    if (m_SpriteStates.empty()) return true;
    sSprite& s = m_SpriteStates.get();
    // The animation is stepped before the signature is taken, as Draw does, so a frame that has
    // come due shows in the signature.
    s.stepAnimation();
    return Services::addSpriteSignature(&s, this, sig);
}

EngineTime NSprite::nextDueTime() {
    const EngineTime base = baseDueTime();
    if (base == kDueNow || m_SpriteStates.empty()) return base;
    // Whichever comes first wakes the sprite: its base due time or the next frame.
    return std::min(base, m_SpriteStates.get().nextFrameTime());
}

void NSprite::Draw(int) {
    if (m_SpriteStates.empty()) return;
    sSprite& s = m_SpriteStates.get();
    s.stepAnimation();
    Services::DrawSprite(&s, this);
}

}  // namespace orv
