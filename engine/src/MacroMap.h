// The macro rules of one line-keyed entry: (pattern, replacement) pairs in the order they were
// first defined, so they always apply in the same order.
//
// The entries of a history share their rules: an entry sees the first size() rules of a shared
// store, and a rule added to an entry that sees the whole store is appended to it. Copying an
// entry and defining a rule both cost O(1) (amortised), however many rules there are; changing
// the replacement of a rule that other entries also see copies the rules first.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orv {

struct CachedScriptRegex;

class MacroMap {
public:
    struct Rule {
        std::wstring pattern;
        std::wstring replacement;
        // The compiled pattern, made at the rule's first use.
        mutable std::shared_ptr<CachedScriptRegex> compiled;
    };

    // Adds a rule, or replaces the replacement of an existing pattern in its place.
    void set(const std::wstring& pattern, const std::wstring& replacement);
    bool erase(const std::wstring& pattern);
    bool empty() const { return m_count == 0; }
    std::size_t size() const { return m_count; }
    // Rule i in definition order (i < size()).
    const Rule& at(std::size_t i) const { return m_store->rules[i]; }
    // The pairs in definition order (a copy).
    std::vector<std::pair<std::wstring, std::wstring>> rules() const;

private:
    struct Store {
        std::vector<Rule> rules;
        std::unordered_map<std::wstring, std::size_t> index;  // pattern to its place in rules
    };
    // The place of pattern among the rules this entry sees, or size() when it has none.
    std::size_t find(const std::wstring& pattern) const;
    // Gives this entry a store of its own holding the rules it sees.
    void ownStore();

    std::shared_ptr<Store> m_store;
    std::size_t m_count = 0;
};

}  // namespace orv
