/*
 * Files entities in lists by layer and finds them again by name, name pattern or type. Insertion
 * refuses a name that is already taken, which lets the single-name lookups stop at their first
 * match. Each insertion also moves the registry to a new generation number, and the cached lookup
 * compares that number to know whether its last answer still holds. Pattern lookups share compiled
 * expressions through a cache, where a pattern that proved too costly stays refused. Type lookups
 * hold back parts of the backlog so that broad commands do not reach them.
 */
#include "EntityRegistry.h"

#include <cwchar>

#include "Entity.h"
#include "NovelState.h"
#include "Parser.h"
#include "ScriptRegex.h"
#include "Services.h"
#include "entities/NCamera.h"

namespace orv {

namespace {
// The script being read now, which may be an included one; used for log texts. mainParserLine
// below gives the line that entities are filed under. Both give -1 without a parser.
int currentParserLine() {
    auto p = Services::getCurParser();
    return p ? p->m_readLineNo : -1;
}
int mainParserLine() {
    auto p = Services::getMainParser();
    return p ? p->m_readLineNo : -1;
}
// Button default type 9: the backlog's voice-replay buttons.
constexpr int kBacklogVoiceReplay = 9;

constexpr const wchar_t* kRegexSyntax = L"^$\\.*+?()[]{}|";

bool hasRegexSyntax(const std::wstring& s) { return s.find_first_of(kRegexSyntax) != std::wstring::npos; }

// Generations are unique across every registry of the process: a copied registry (test play)
// keeps the value of the one it copies, and both hold the same entities until one changes.
std::uint64_t g_lastGeneration = 1;
}  // namespace

// Must follow any change to which entities are filed, or cached lookups keep giving their old
// answer. If a registry at generation 7 is copied and an entity is inserted into the copy, the
// copy moves to a number never used before, while caches filled at 7 remain right for the
// original.
void EntityRegistry::touch() { m_generation = ++g_lastGeneration; }

// Escapes a name so that a command taking a pattern selects just that name: "a.b" becomes
// "(?:a\.b)". The capacity covers the worst case of each character escaped, plus the four
// characters of the group.
std::wstring EntityRegistry::exactNamePattern(const std::wstring& name) {
    std::wstring out = L"(?:";
    out.reserve(name.size() * 2 + 4);
    for (wchar_t c : name) {
        // wcschr also finds the terminating zero of the syntax list, so a zero character in a name
        // has to be excluded first or it would gain a backslash.
        if (c != L'\0' && std::wcschr(kRegexSyntax, c)) out += L'\\';
        out += c;
    }
    out += L')';
    return out;
}

// A cache belongs to one name: the name is not stored in it, so using it for a second name would
// return the first one's entity. The separate found flag tells "searched and absent", which is
// answered at once, from "found but since destroyed", which leads to a new search.
std::shared_ptr<NEntity> EntityRegistry::getEntityWithNameCached(const std::wstring& name,
                                                                  EntityNameCache& cache) const {
    if (cache.generation == m_generation) {
        // Nothing entered or left since: the same answer (names never change).
        if (!cache.found) return nullptr;
        if (auto e = cache.entity.lock()) return e;
    }
    auto found = getEntityWithName(name, false);
    cache.entity = found;
    cache.found = found != nullptr;
    cache.generation = m_generation;
    return found;
}

// A null entity is ignored, and a duplicate name leaves the registry unchanged with the earlier
// entity in place. Entities without a name skip that check, so there can be several of them.
void EntityRegistry::InsNovelEntity(const std::shared_ptr<NEntity>& entity, int layer, const std::wstring& name) {
    if (!entity) return;
    if (!name.empty()) {
        for (const auto& [l, list] : entityLayers)
            for (const auto& e : list)
                if (e->getName() == name) {
                    NHelper::OutputDebugStringF(L"\nERROR. (InsNovelEntity) name:%s already exists at line:%i%s \n", name,
                                                e->getFirstStateLine(), NHelper::scriptPlace());
                    return;
                }
    }
    const int line = mainParserLine();
    entityLayers[layer].push_back(entity);
    touch();
    entity->setLayer(layer);
    NovelState* state = Services::SysVars();
    // The per-line list is kept for the editor's sake, under the main script's line even when an
    // included script made the entity. It is left out when running as an application.
    if (state && !state->m_application) entityLines[line].push_back(entity);
}

std::shared_ptr<NEntity> EntityRegistry::getEntityWithName(const std::wstring& name, bool log) const {
    for (const auto& [layer, list] : entityLayers)
        for (const auto& e : list)
            if (e->getName() == name) {
                if (log)
                    NHelper::OutputDebugStringF(
                        L"[Execute] same name reference found. name:%s, current-line:%d, original(mainscript)-line:%d \n",
                        name, currentParserLine(), e->getFirstStateLine());
                return e;
            }
    return nullptr;
}

// With several entities of the type, the first in layer order wins, and within a layer the one
// earliest in its list.
std::shared_ptr<NEntity> EntityRegistry::getEntityWithNType(NType type) const {
    for (const auto& [layer, list] : entityLayers)
        for (const auto& e : list)
            if (e->getNType() == type) {
                NHelper::OutputDebugStringF(
                    L"[Execute] same NType reference found. name:%s, current-line:%d, original(mainscript)-line:%d \n",
                    e->getName(), currentParserLine(), e->getFirstStateLine());
                return e;
            }
    return nullptr;
}

// Gives the matches in layer order, or an empty list when the pattern is invalid, refused or
// matches nothing.
std::vector<std::shared_ptr<NEntity>> EntityRegistry::getEntitiesWithRegexName(const std::wstring& pattern,
                                                                               bool log) const {
    std::vector<std::shared_ptr<NEntity>> found;
    auto report = [&](const std::shared_ptr<NEntity>& e) {
        if (log)
            NHelper::OutputDebugStringF(
                L"[Execute] same name reference found. name(regex):%s, current-line:%d, original(mainscript)-line:%d \n",
                pattern, currentParserLine(), e->getFirstStateLine());
        found.push_back(e);
    };
    if (!hasRegexSyntax(pattern)) {
        // A plain name matches only itself: no expression to build.
        forEach([&](const std::shared_ptr<NEntity>& e) {
            if (e->getName() == pattern) report(e);
        });
        return found;
    }
    const std::shared_ptr<CachedScriptRegex> compiled = cachedScriptRegex(pattern, true);
    CachedScriptRegex& re = *compiled;
    // The flag lives in the shared cache entry, so a refused pattern is reported once and then
    // returns empty silently.
    if (re.refused) return found;
    if (!re.regex.ok()) {
        if (re.regex.refusedAtCompile()) {
            re.refused = true;
            NHelper::OutputDebugStringF(L"ERROR. (getEntitiesWithRegexName) name pattern '%s' is refused: %s%s \n",
                                        pattern, re.regex.error(), NHelper::scriptPlace());
        } else {
            // An invalid pattern is not marked as refused, so this warning comes back at each use.
            NHelper::OutputDebugStringF(L"WARNING. (getEntitiesWithRegexName) invalid name pattern:'%s' (%s)%s \n",
                                        pattern, re.regex.error(), NHelper::scriptPlace());
        }
        return found;
    }
    for (const auto& [layer, list] : entityLayers)
        for (const auto& e : list) {
            const ScriptRegex::Result r = re.regex.matches(e->getName());
            if (r == ScriptRegex::Result::Matched) {
                report(e);
            } else if (r == ScriptRegex::Result::OverLimit) {
                // Once over the limit, always: the pattern is not tried on any name again.
                re.refused = true;
                // Matches collected so far are dropped too, so a command acts on the pattern's
                // full selection or on nothing, not on whichever names came before the costly one.
                found.clear();
                NHelper::OutputDebugStringF(L"ERROR. (getEntitiesWithRegexName) name pattern '%s' needs more work than "
                                            L"a pattern may take on the name '%s': it selects nothing, now and later%s \n",
                                            pattern, e->getName(), NHelper::scriptPlace());
                return found;
            }
        }
    return found;
}

std::vector<std::shared_ptr<NEntity>> EntityRegistry::getEntitiesWithNType(NType type) const {
    std::vector<std::shared_ptr<NEntity>> found;
    // The camera is answered from its own member, without a walk through the layers.
    if (type == ntype::CAMERA) {
        found.push_back(camera);
        return found;
    }
    NovelState* state = Services::SysVars();
    // Left empty without a novel state; the checks below then skip the name comparison, as unnamed
    // entities would otherwise be taken for the backlog.
    const std::wstring backlogBox = state ? state->getBacklogTextboxName() : std::wstring();
    forEach([&](const std::shared_ptr<NEntity>& e) {
        const NType t = e->getNType();
        switch (type) {
            case ntype::ALL:
                if (!backlogBox.empty() && e->getName() == backlogBox) {
                    NHelper::OutputDebugStringF(
                        L"(getEntitiesWithNType) not allowing backlog textbox + backlog replay buttons to be tweened \n");
                    return;
                }
                // The backlog's replay buttons and scrollbar ball are left out silently, while its
                // text box is logged.
                if (t == ntype::SYSBUTTON && e->buttonDefaultType() == kBacklogVoiceReplay) return;
                if (t == ntype::SLIDER && e->getName() == BACKLOG_SCROLLBAR_BALL) return;
                found.push_back(e);
                return;
            case ntype::SYSBUTTON:
                // Asking for system buttons also selects sliders, here including the backlog's
                // scrollbar ball that the ALL case leaves out.
                if ((t == ntype::SYSBUTTON && e->buttonDefaultType() != kBacklogVoiceReplay) || t == ntype::SLIDER)
                    found.push_back(e);
                return;
            case ntype::TEXTBOX:
                if (t != ntype::TEXTBOX) return;
                if (!backlogBox.empty() && e->getName() == backlogBox) {
                    NHelper::OutputDebugStringF(L"not allowing backlog textbox to be tweened \n");
                    return;
                }
                found.push_back(e);
                return;
            default:
                // Other types are matched exactly, with no backlog exception.
                if (t == type) found.push_back(e);
                return;
        }
    });
    return found;
}

// The result -1 means "not registered", so callers have to test for it before using the layer;
// resyncLayer in the entity code does so.
int EntityRegistry::getEntityLayerWithName(const std::wstring& name) const {
    for (const auto& [layer, list] : entityLayers)
        for (const auto& e : list)
            if (e->getName() == name) return layer;
    NHelper::OutputDebugStringF(L"\nWARNING. (getEntityLayerWithName) '%s' is not registered \n", name);
    return -1;
}

// Counts filed entities over the layers by adding list sizes, so the cost grows with the number of
// layers, not of entities.
size_t EntityRegistry::size() const {
    size_t n = 0;
    for (const auto& [layer, list] : entityLayers) n += list.size();
    return n;
}

}  // namespace orv
