#include "Entity.h"

#include "CmdHandlers.h"
#include "EntityRegistry.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "entities/NSprite.h"

namespace orv {

namespace {
bool editMode() {
    NovelState* s = Services::SysVars();
    return s && !s->m_gameMode;
}
int mainLine() {
    auto p = Services::getMainParser();
    return p ? p->m_readLineNo : 0;
}
}  // namespace

NEntity::NEntity() = default;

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

bool NEntity::isRemovedOrRemoving() {
    if (isRemoved()) return true;
    for (const auto& [key, tween] : m_tweens.entries())
        if (tween.removeAtZeroAlpha) return true;
    return false;
}

void NEntity::setShaderEffect(const ShaderEffect& effect, float durationMs) {
    if (editMode() || m_shaderEffects.empty())
        m_shaderEffects[mainLine()] = effect;
    else
        m_shaderEffects[std::prev(m_shaderEffects.end())->first + 1] = effect;
    m_shaderDuration = durationMs;
    m_shaderStart = std::chrono::steady_clock::now();
}

const ShaderEffect* NEntity::newestShaderEffect() const {
    return m_shaderEffects.empty() ? nullptr : &std::prev(m_shaderEffects.end())->second;
}

float NEntity::getShaderElapsed() const {
    const float elapsed =
        std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - m_shaderStart).count();
    return elapsed < m_shaderDuration ? elapsed : m_shaderDuration;
}

sf::Color NEntity::getColor() {
    if (sSprite* s = getCurActiveEntity()) return s->getColor();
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
        if (Tween::execTween(this, it->second, it->first))
            it = entries.erase(it);
        else
            ++it;
    }
}

void NEntity::updateBase() {
    if (editMode()) {
        const int historyLayer = m_layers.get(true);
        if (!m_name.empty() && !m_layers.empty() && historyLayer != -1 && !m_layerMoveQueued) {
            EntityRegistry* reg = Services::Entities();
            const int filed = reg ? reg->getEntityLayerWithName(m_name) : -1;
            if (filed != -1 && filed != historyLayer) {
                // Move the entity back to the layer its history holds for the shown line; at
                // most one move per entity waits, and an entity gone by then is skipped.
                m_layerMoveQueued = true;
                std::weak_ptr<NEntity> weak = weak_from_this();
                const int queuedAt = mainLine();
                Services::pushDeferredFunction([weak, queuedAt, historyLayer, filed] {
                    auto self = weak.lock();
                    if (!self) return;
                    self->m_layerMoveQueued = false;
                    if (!editMode() || mainLine() < queuedAt) return;
                    ExecuteLayer({L"layer", self->getName(), std::to_wstring(historyLayer)}, filed);
                });
            }
        }
        const int line = mainLine();
        m_shaderEffects.erase(m_shaderEffects.upper_bound(line), m_shaderEffects.end());
    }
    execTweens(mainLine());
}

}  // namespace orv
