// A value that depends on the script line: a map from line key to value with a default.
//
// While the editor edits, a value is stored under the main script's current line, and moving
// the editor back trims the entries after that line. In play a value is appended after the
// newest entry, or (without append) kept under the one key after the test-play start line.
// get() always returns the value under the largest key.
//
// Memory in play: in game mode nothing reads any entry but the newest again (there is no editor
// line to step back to), so appending a value drops every entry after the test-play start line
// (m_testPlayLine) but the new one. In the player (start line 0) a history therefore holds one
// entry however long a scene loops; in the editor's test play the entries made while editing (up
// to the line test play started from) stay as they were. In edit mode nothing is ever dropped:
// the editor steps back through the whole history. Every entity kind that keeps its drawable
// states here inherits this; a map of line-keyed values kept by hand follows the same rule with
// dropSupersededPlayEntries (the shader effects do). What must keep several live entries (the
// tween queue) is not a history of states and does not live here.
#pragma once

#include <iterator>
#include <map>
#include <utility>

#include "EngineContext.h"

namespace orv {

// Game mode: erases the entries of a line-keyed map after the test-play start line and before
// newestKey (the entry just appended), which nothing can read again (see above).
template <class Map>
void dropSupersededPlayEntries(Map& entries, int newestKey) {
    const EngineContext& ctx = EngineContext::get();
    if (!ctx.gameMode() || newestKey <= ctx.testPlayLine()) return;
    entries.erase(entries.upper_bound(ctx.testPlayLine()), entries.lower_bound(newestKey));
}

template <class T>
class LineStateHistory {
public:
    using Map = std::map<int, T>;

    LineStateHistory() = default;
    explicit LineStateHistory(T defaultValue) : m_default(std::move(defaultValue)) {}

    // The newest value (under the largest key), or the default while there is none.
    T& get(bool trimFirst = false) {
        if (trimFirst) trim();
        return m_entries.empty() ? m_default : std::prev(m_entries.end())->second;
    }
    const T& get() const { return m_entries.empty() ? m_default : std::prev(m_entries.end())->second; }

    void set(T value, bool append) {
        int key;
        if (!keyForSet(append, key)) return;
        m_entries.insert_or_assign(key, std::move(value));
        if (append) dropSupersededPlayEntries(m_entries, key);  // (in game mode only)
    }

    // The value set(value, append) would replace, to be changed in place: the entry under that
    // key, made as a copy of the newest value when there is none yet. Null when set would store
    // nothing (editing without a main parser).
    T* valueForSet(bool append) {
        int key;
        if (!keyForSet(append, key)) return nullptr;
        auto it = m_entries.find(key);
        if (it == m_entries.end()) {
            T copy = get();
            it = m_entries.emplace(key, std::move(copy)).first;
        }
        return &it->second;
    }

    // Edit mode: drops the entries after the main parser's line; true when any went.
    bool trim() {
        const EngineContext& ctx = EngineContext::get();
        if (ctx.gameMode() || !ctx.hasMainParser() || m_entries.empty()) return false;
        auto from = m_entries.upper_bound(ctx.mainParserLine());
        if (from == m_entries.end()) return false;
        m_entries.erase(from, m_entries.end());
        return true;
    }

    // The smallest key, -1 when empty.
    int firstKey() const { return m_entries.empty() ? -1 : m_entries.begin()->first; }
    // The largest key, -1 when empty.
    int lastKey() const { return m_entries.empty() ? -1 : std::prev(m_entries.end())->first; }

    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    const T& defaultValue() const { return m_default; }

    // Removes the entry at line and every later one (the editor's move to a line).
    void eraseFrom(int line) { m_entries.erase(m_entries.lower_bound(line), m_entries.end()); }
    void clear() { m_entries.clear(); }

    // Direct access for saving and restoring games.
    const Map& entries() const { return m_entries; }
    Map& entries() { return m_entries; }

private:
    bool keyForSet(bool append, int& key) const {
        const EngineContext& ctx = EngineContext::get();
        if (!ctx.gameMode()) {
            if (!ctx.hasMainParser()) return false;
            key = ctx.mainParserLine();
        } else if (append && !m_entries.empty()) {
            key = std::prev(m_entries.end())->first + 1;
        } else {
            key = ctx.testPlayLine() + 1;
        }
        return true;
    }

    Map m_entries;
    T m_default{};
};

}  // namespace orv
