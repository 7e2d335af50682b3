// The scene objects of one novel state, by layer, plus the three system entities held apart.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "NovelTypes.h"

namespace orv {

class NEntity;
class NSprite;
class NCamera;
class NBacklog;

using EntityList = std::list<std::shared_ptr<NEntity>>;

// A remembered getEntityWithName answer, kept by a caller that asks the same name every frame
// (a sprite asking for its parent). It is trusted while the registry's generation is unchanged.
struct EntityNameCache {
    std::weak_ptr<NEntity> entity;
    std::uint64_t generation = 0;  // 0: nothing remembered
    bool found = false;
};

class EntityRegistry {
public:
    // Ascending layer, each list in insertion order: the walk, update and draw order.
    std::map<int, EntityList> entityLayers;
    // Main-script line -> entities registered there (editor use only).
    std::map<int, EntityList> entityLines;
    std::shared_ptr<NSprite> mouseCursor;
    std::shared_ptr<NCamera> camera;
    std::shared_ptr<NBacklog> backlog;

    // Registers entity under layer; a non-empty name already registered is refused.
    void InsNovelEntity(const std::shared_ptr<NEntity>& entity, int layer, const std::wstring& name);
    std::shared_ptr<NEntity> getEntityWithName(const std::wstring& name, bool log = false) const;
    std::shared_ptr<NEntity> getEntityWithNType(NType type) const;
    // Every entity whose whole name matches pattern (ECMAScript); an invalid pattern gives an
    // empty list and a log line.
    std::vector<std::shared_ptr<NEntity>> getEntitiesWithRegexName(const std::wstring& pattern, bool log = false) const;
    std::vector<std::shared_ptr<NEntity>> getEntitiesWithNType(NType type) const;
    // The layer under which name is filed, -1 when it is not registered.
    int getEntityLayerWithName(const std::wstring& name) const;
    // getEntityWithName (without its log line) answered from cache while nothing entered or
    // left the registry since cache was filled: no walk per frame for a fixed name.
    std::shared_ptr<NEntity> getEntityWithNameCached(const std::wstring& name, EntityNameCache& cache) const;

    // A pattern for the name lookups of the commands (getEntitiesWithRegexName and the entity
    // lists of the tween commands) that matches exactly name: regular-expression characters are
    // escaped and the whole is grouped, so it is never taken for a type word or a list
    // separator. For token lists the engine builds itself for one entity.
    static std::wstring exactNamePattern(const std::wstring& name);

    // Changes whenever an entity enters or leaves the registry. InsNovelEntity calls touch();
    // so must everything else that adds entries to or drops them from entityLayers.
    std::uint64_t generation() const { return m_generation; }
    void touch();

    // Calls f for every registered entity in walk order.
    template <class F>
    void forEach(F&& f) const {
        for (const auto& [layer, list] : entityLayers)
            for (const auto& e : list) f(e);
    }
    size_t size() const;

private:
    std::uint64_t m_generation = 1;
};

}  // namespace orv
