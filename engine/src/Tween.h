// One running animation of one entity property, and what the tween commands share: the
// initial values taken from an entity, the pending loop of the loop command, and the entity
// lists named by a command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Easing.h"
#include "EngineContext.h"
#include "NHelper.h"

namespace orv {

class NEntity;

struct Tween {
    TweenType tweenType = TweenType::COLOR;
    TweenMethod tweenMethod = TweenMethod::LINEAR;
    int triggerLine = -1;  // parser-stack index of the parser that made it
    bool sync = false;     // finishing releases that parser's wait
    std::chrono::steady_clock::time_point startTime{};
    double duration = 0;  // milliseconds of one leg; 0 jumps to the end; negative is inert
    std::vector<float> savedInitVals;  // the first initial values (ping-pong legs swap the others)
    std::vector<float> initVals;
    std::vector<float> destVals;
    bool removeAtZeroAlpha = false;
    std::wstring name;  // the command line that made it
    int loopMode = -1;  // -1 none, 1 restart, 2 ping-pong; any other value counts as none
    int loopLimit = -1;  // legs to run before finishing; -1 endless
    int loopCounter = -1;

    Tween() = default;
    // triggerLine is the current parser's stack index; NOT_GIVEN easing becomes linear.
    Tween(TweenType type, TweenMethod method, std::chrono::steady_clock::time_point start, double durationMs,
          bool synchronised, bool removeAtZero);

    void setInitVals(std::vector<float> values, bool alsoSaved);
    void setDestVals(std::vector<float> values) { destVals = std::move(values); }
    // savedInitVals when asked for and not empty, else initVals.
    const std::vector<float>& selectInitVals(bool preferSaved) const;

    // The loop of the loop command for the tweens filed while its inner line runs; (-1, -1)
    // afterwards.
    static void setPendingLoop(int mode, int count);
    static int pendingLoopMode();
    static int pendingLoopCount();
    // Takes the pending loop and the current parser's command line (saved with looping tweens).
    void applyPendingLoop();
    // loopLimit = count x loopMode legs (-1 for a count of 0 or less, or when not looping).
    void setLoopCount(int count);
    bool isLooping() const { return loopMode == 1 || loopMode == 2; }
    // The lists hold what the tween type needs (the tween commands always build them so).
    bool hasValidLists() const;

    // Advances the tween on entity (filed under key); true when it is finished. Finishing
    // releases a synchronised wait, completes a shader effect and removes a faded-out entity.
    static bool execTween(NEntity* entity, Tween& tween, int key);
    // Sets the property at t milliseconds into the current leg (the end in skip mode).
    static void applyTween(NEntity* entity, Tween& tween, float t);
    static double ease(TweenMethod method, double t, double b, double c, double d) {
        return orv::ease(method, t, b, c, d);
    }

    // The entities named from token 1 on (a token ending in "," or U+3001 continues the list):
    // type words give every entity of their kind, other tokens are whole-name patterns ("^..."
    // or a plain name); a name that matches nothing gives a null entry.
    static std::vector<std::shared_ptr<NEntity>> getTweenEntities(const TokenList& tokens);
    // The same, with count = the number of name tokens (the command's values start at token
    // 1 + count) and warnings for names that resolve to nothing.
    static std::vector<std::shared_ptr<NEntity>> getTweenEntitiesFull(const TokenList& tokens, int& count);
};

// The tweens queued on one entity, keyed by line like a LineStateHistory (same key rule), but a
// queue, not a history of states: every entry is live until it finishes, and one line may hold
// several. In edit mode a line keeps one tween per kind (rotate a 90 500 | zoom a 200% 500 keeps
// both; a second rotate on that line replaces the first); in play each tween is appended after
// the newest. Nothing here is dropped to save memory: a finished tween is erased by execTweens.
class TweenQueue {
public:
    using Map = std::multimap<int, Tween>;

    void set(Tween tween, bool append) {
        const EngineContext& ctx = EngineContext::get();
        if (!ctx.gameMode()) {
            if (!ctx.hasMainParser()) return;
            const int key = ctx.mainParserLine();
            auto [from, to] = m_entries.equal_range(key);
            for (auto it = from; it != to; ++it) {
                if (it->second.tweenType == tween.tweenType) {
                    it->second = std::move(tween);
                    return;
                }
            }
            m_entries.emplace_hint(to, key, std::move(tween));
            return;
        }
        const int key = append && !m_entries.empty() ? std::prev(m_entries.end())->first + 1 : ctx.testPlayLine() + 1;
        if (!append) m_entries.erase(key);
        m_entries.emplace(key, std::move(tween));
    }

    // The newest tween (the last filed under the largest key), or a default one while empty.
    Tween& get() { return m_entries.empty() ? m_default : std::prev(m_entries.end())->second; }
    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }
    // In ascending line order, the tweens of one line in the order they were filed.
    Map& entries() { return m_entries; }
    const Map& entries() const { return m_entries; }

private:
    Map m_entries;
    Tween m_default;
};

// The entries of a tween entity list that are not null.
int countFoundEntities(const std::vector<std::shared_ptr<NEntity>>& entities);

// The initial values of a new tween of type on entity: in the editor those of a queued tween of
// the same type (so a re-played line starts from the same place), else the entity's current
// values. A running fade-out is made inert. Empty (with a log line) when there is nothing to read.
std::vector<float> getInitVals(NEntity* entity, TweenType type);
// Sets the property at once (saved-game loading of looping tweens).
void setEntityValues(NEntity* entity, TweenType type, const std::vector<float>& values);

}  // namespace orv
