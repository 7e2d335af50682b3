/*
 * Gives scene objects their shared behaviour: layer and removal histories, shader effects, tweens
 * and colour. Much of it depends on the mode. While editing, state is keyed by the main script's
 * line and updateBase cuts back what lies beyond that line; in play, keys just keep growing. A
 * frame enters through Update or UpdateFiledUnder, which lead to updateBase unless a kind
 * overrides Update, and from there to the layer re-sync, the shader trimming and the tweens, in
 * that order. A layer correction is not made on the spot but queued as a deferred function.
 */
#include "Entity.h"

#include "CmdHandlers.h"
#include "EntityRegistry.h"
#include "NParser.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "Transformations.h"
#include "entities/NSprite.h"

namespace orv {

namespace {
// Without a novel state this is false, so the code below then takes its play branches.
bool editMode() {
    NovelState* s = Services::SysVars();
    return s && !s->m_gameMode;
}
// The front of the parser deque is the main script, so while an included script is read, keys
// still follow the main script's line. With no parser the line is 0.
int mainLine() {
    if (!Services::pNParser || Services::pNParser->m_parserDeque.empty()) return 0;
    return Services::pNParser->m_parserDeque.front()->m_readLineNo;
}
}  // namespace

NEntity::NEntity() = default;

// The script type is taken from the parser that is reading at construction, and stays 0 when there
// is none.
NEntity::NEntity(NType type, std::wstring name, int layer) : m_nType(type), m_name(std::move(name)) {
    m_layers.set(layer, false);
    if (auto cur = Services::pNParser ? Services::getCurParser() : nullptr) m_scriptType = cur->getScriptType();
}

NEntity::~NEntity() = default;

void NEntity::Update() { updateBase(); }

sSprite* NEntity::getCurActiveEntity() { return nullptr; }
sSprite* NEntity::pushNewState(int) { return nullptr; }
void NEntity::popLastState() {}
int NEntity::getFirstStateLine() { return m_layers.firstKey(); }
std::wstring NEntity::getSrcScriptName() { return {}; }

void NEntity::setLayer(int layer) { m_layers.set(layer, false); }
int NEntity::getLayer() const { return m_layers.empty() ? -1 : m_layers.get(); }

void NEntity::setRemoved(bool removed) { m_removed.set(removed, false); }
bool NEntity::isRemoved() { return m_removed.get(true); }

// An entity that is still visible also counts when a queued tween will remove it at alpha 0.
bool NEntity::isRemovedOrRemoving() {
    if (isRemoved()) return true;
    for (const auto& [key, tween] : m_tweens.entries())
        if (tween.removeAtZeroAlpha) return true;
    return false;
}

void NEntity::setShaderEffect(const ShaderEffect& effect, float durationMs, EngineTime start) {
    if (editMode() || m_shaderEffects.empty()) {
        m_shaderEffects[mainLine()] = effect;
    } else {
        const int key = std::prev(m_shaderEffects.end())->first + 1;
        m_shaderEffects[key] = effect;
        dropSupersededPlayEntries(m_shaderEffects, key);
    }
    m_shaderDuration = durationMs;
    m_shaderStart = start;
}

const ShaderEffect* NEntity::newestShaderEffect() const {
    return m_shaderEffects.empty() ? nullptr : &std::prev(m_shaderEffects.end())->second;
}

float NEntity::getShaderElapsed() const {
    const float elapsed = engineMsSince(m_shaderStart);
    // Written as a negated test so that a start time still in the future, or a NaN, gives 0.
    if (!(elapsed > 0)) return 0;
    return elapsed < m_shaderDuration ? elapsed : m_shaderDuration;
}

// A zero duration returns before the division and counts as finished. Otherwise 250 ms into a 1000
// ms effect gives 0.25, and the clamp in getShaderElapsed keeps the result at or below 1.
float NEntity::getShaderFraction() const {
    if (!(m_shaderDuration > 0)) return 1.0f;
    return getShaderElapsed() / m_shaderDuration;
}

EngineTime NEntity::baseDueTime() const {
    if (hasRunningTweens()) return kDueNow;
    const ShaderEffect* effect = newestShaderEffect();
    // An effect with an empty name draws nothing, so it must not keep the frame loop awake.
    if (effect && !effect->shaderName.empty() && m_shaderDuration > 0 && engineMsSince(m_shaderStart) < m_shaderDuration)
        return kDueNow;
    return kNeverDue;
}

sf::Transformable* NEntity::getTransformable() { return getCurActiveEntity(); }

sf::Transformable* NEntity::pushTransformableState(int line) { return pushNewState(line); }

bool NEntity::centerOrigins() {
    sSprite* s = getCurActiveEntity();
    if (!s) return false;
    const sf::IntRect r = s->getTextureRect();
    setOriginKeepPosition(*s, {r.width * 0.5f, r.height * 0.5f});
    return true;
}

// The layer is valid for this one Update. It is reset afterwards so that a later direct Update
// looks the layer up in the registry instead of trusting an old value.
void NEntity::UpdateFiledUnder(int layer) {
    m_filedLayer = layer;
    Update();
    m_filedLayer = kLayerUnknown;
}

sf::Color NEntity::getColor() {
    if (sSprite* s = getCurActiveEntity()) {
        m_reportedNoColour = false;
        return s->getColor();
    }
    // Said once until the entity has a drawable again: a colour tween asks every frame.
    if (m_reportedNoColour) return sf::Color(0, 0, 0, 0);
    m_reportedNoColour = true;
    NHelper::OutputDebugStringF(L"\n[NEntity::getColor] WARNING. trying to reference nullptr. name:%s \n (could just be "
                                L"that entity has no getCurActiveEntity implmented) \n",
                                m_name);
    return sf::Color(0, 0, 0, 0);
}

void NEntity::setColor(const sf::Color& c) {
    if (sSprite* s = getCurActiveEntity()) s->setColor(c);
}

void NEntity::addTween(const Tween& tween) {
    m_tweens.set(tween, true);
    NovelState* s = Services::SysVars();
    if (!s) return;
    // In these modes the tween is stepped at once rather than at the next frame. This runs the
    // whole queue, not just the new tween.
    if (!s->m_gameMode || s->m_textReadMethod == 2) execTweens(mainLine());
}

void NEntity::execTweens(int line) {
    auto& entries = m_tweens.entries();
    const bool edit = editMode();
    for (auto it = entries.begin(); it != entries.end();) {
        if (edit && it->first > line) {
            NHelper::OutputDebugStringF(L"[NEntity::execTweens] editorline:%i < tweenExecLine:%i. name: %s \n", line,
                                        it->first, m_name);
            entries.erase(it, entries.end());
            return;
        }
        // A true result means the tween is done with; erase then yields the next entry, so the
        // iterator stays valid.
        if (Tween::execTween(this, it->second, it->first))
            it = entries.erase(it);
        else
            ++it;
    }
}

// Nothing is queued while an earlier move waits, for unnamed entities (the move finds its target
// by name), or when the history or the registry gives no layer.
void NEntity::resyncLayer() {
    if (!m_pendingLayerMove.expired() || m_name.empty() || m_layers.empty()) return;
    const int historyLayer = m_layers.get(true);
    if (m_layers.empty() || historyLayer == -1) return;
    NovelState* state = Services::SysVars();
    if (!state) return;
    const int filed = m_filedLayer != kLayerUnknown ? m_filedLayer : state->m_registry.getEntityLayerWithName(m_name);
    if (filed == -1 || filed == historyLayer) return;
    // Move the entity back to the layer its history holds for the line the editor shows. At
    // most one move per entity waits; when it runs, an entity that has left the scene (or whose
    // name now belongs to another entity) is passed over, and the layers are read afresh.
    auto pending = std::make_shared<char>(0);
    // The queued function owns the token and the entity just watches it, so the guard lifts by
    // itself once that function is destroyed, whether it ran or not.
    m_pendingLayerMove = pending;
    std::weak_ptr<NEntity> weak = weak_from_this();
    const int queuedAt = mainLine();
    Services::pushDeferredFunction([weak, queuedAt, pending] {
        (void)pending;
        auto self = weak.lock();
        if (!self) return;
        NovelState* s = Services::SysVars();
        // If play has begun or the editor has gone back above the line where this was queued, the
        // move is dropped; a later update can queue a new one.
        if (!s || s->m_gameMode || mainLine() < queuedAt) return;
        EntityRegistry& reg = s->m_registry;
        if (reg.getEntityWithName(self->getName()) != self) return;
        const int wanted = self->m_layers.empty() ? -1 : self->m_layers.get(true);
        const int from = reg.getEntityLayerWithName(self->getName());
        if (wanted == -1 || from == -1 || from == wanted) return;
        ExecuteLayer({L"layer", EntityRegistry::exactNamePattern(self->getName()), std::to_wstring(wanted)}, from);
    });
}

void NEntity::updateBase() {
    if (editMode()) {
        resyncLayer();
        const int line = mainLine();
        m_shaderEffects.erase(m_shaderEffects.upper_bound(line), m_shaderEffects.end());
    }
    execTweens(mainLine());
}

}  // namespace orv
