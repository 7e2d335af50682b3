/*
 * Looks up, changes and removes rules in a list that is copied only when it has to be. m_count is
 * the limit of what this entry sees, and find() hides what the shared store holds beyond it. set()
 * appends to the store when this entry sees all of it and calls ownStore() when the change would
 * clash with another entry, while a successful erase() builds a new store.
 */
#include "MacroMap.h"

#include "ScriptRegex.h"

namespace orv {

std::size_t MacroMap::find(const std::wstring& pattern) const {
    if (!m_store) return m_count;
    const auto it = m_store->index.find(pattern);
    // The store may hold rules added after this entry was made: those are not this entry's.
    return it == m_store->index.end() || it->second >= m_count ? m_count : it->second;
}

void MacroMap::ownStore() {
    auto own = std::make_shared<Store>();
    own->rules.reserve(m_count);
    for (std::size_t i = 0; i < m_count; ++i) {
        own->rules.push_back(m_store->rules[i]);
        own->index.emplace(m_store->rules[i].pattern, i);
    }
    m_store = std::move(own);
}

void MacroMap::set(const std::wstring& pattern, const std::wstring& replacement) {
    const std::size_t at = find(pattern);
    if (at < m_count) {
        if (m_store->rules[at].replacement == replacement) return;
        // The copy keeps each rule at its place, so the index found above still holds afterwards.
        if (m_store.use_count() > 1) ownStore();
        m_store->rules[at].replacement = replacement;
        return;
    }
    if (!m_store)
        m_store = std::make_shared<Store>();
    else if (m_count != m_store->rules.size())
        ownStore();  // another entry has added rules after the ones this entry sees
    m_store->rules.push_back(Rule{pattern, replacement, nullptr});
    m_store->index.insert_or_assign(pattern, m_count);
    ++m_count;
}

bool MacroMap::erase(const std::wstring& pattern) {
    const std::size_t at = find(pattern);
    if (at == m_count) return false;
    auto own = std::make_shared<Store>();
    for (std::size_t i = 0; i < m_count; ++i) {
        if (i == at) continue;
        // Rules after the erased one move down: with rules 0, 1, 2 and rule 1 erased, rule 2 is
        // indexed as 1.
        own->index.emplace(m_store->rules[i].pattern, own->rules.size());
        own->rules.push_back(m_store->rules[i]);
    }
    m_store = std::move(own);
    --m_count;
    return true;
}

std::vector<std::pair<std::wstring, std::wstring>> MacroMap::rules() const {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    out.reserve(m_count);
    for (std::size_t i = 0; i < m_count; ++i) out.emplace_back(m_store->rules[i].pattern, m_store->rules[i].replacement);
    return out;
}

}  // namespace orv
