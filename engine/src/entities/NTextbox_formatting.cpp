// Text layout: pushed text becomes letters (left to right with lines downwards, or in vertical
// columns from right to left), wrapped at the area's width or height, aligned, with ruby text
// over (or beside) its base; and the string a text area shows with its variable markers replaced.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cwctype>

#include "GlyphMetrics.h"
#include "NTextbox.h"
#include "NovelState.h"
#include "ResourcePool.h"
#include "Services.h"
#include "Variables.h"

namespace orv {

namespace {

// False when there is no variable service, so outside play, or before that service is up, text
// markers stay as they were written.
bool inPlay() {
    NovelState* s = Services::SysVars();
    return s && s->m_gameMode;
}

// The rotated set, the punctuation set with its full-stop and quote subsets, and the question set.
constexpr std::wstring_view kRotated = L"[]{}()-~:「」｛｝（）ー～：=";
constexpr std::wstring_view kFullStops = L".．";
constexpr std::wstring_view kQuotes = L"'\"’”";
constexpr std::wstring_view kOtherPunctuation = L",。、";
constexpr std::wstring_view kQuestion = L"?!";

bool in(std::wstring_view set, wchar_t c) { return set.find(c) != std::wstring_view::npos; }

// Null when the index is past the font table or its slot is empty; callers then skip the letter or
// use an empty box.
const sf::Font* fontFor(const LetterStore& store, const Letter& letter) {
    if (letter.font >= store.fonts.size() || !store.fonts[letter.font]) return nullptr;
    return &store.fonts[letter.font]->m_font;
}

// The bounds of a letter in the state's frame (its transform applied), without the line shift.
sf::FloatRect letterGlobalBounds(const Letter& l, const sf::Font& font) {
    // The transform works from the inside out: the origin is taken off, the glyph turns, then it
    // moves to its position. For a letter with origin {10, 10} the local point (10, 10) therefore
    // lands exactly on position, whatever the rotation.
    const sf::FloatRect local = glyphMetrics().bounds(font, l.ch, l.size, l.bold());
    sf::Transform t;
    t.translate(l.position);
    t.rotate(l.rotation);
    t.translate(-l.origin);
    return t.transformRect(local);
}

// Where a vertical letter of character ch is moved from the pen, and how it turns.
struct VerticalPlacement {
    // Added to the pen to give the letter's stored position. layOutVertical subtracts the same
    // value to find the pen again when text is continued.
    sf::Vector2f move;
    sf::Vector2f origin;
    float rotation = 0;
};
// The sets are tried in order and the first match wins; any other character stays at the pen. With
// half = 10, a bracket moves by {15, 15} and turns 90 degrees about {10, 10}, while a full stop
// with a box 4 wide moves by {8, 0}, which centres it in the column.
VerticalPlacement verticalPlacement(wchar_t ch, float half, sf::FloatRect box) {
    const float w = box.width, hgt = box.height;
    if (in(kRotated, ch)) return {{half + 5, half * 1.5f}, {half, half}, 90.f};
    if (in(kFullStops, ch)) return {{half - w / 2, 0}, {}, 0};
    if (in(kQuotes, ch)) return {{half, half - hgt / 2}, {}, 0};
    if (in(kOtherPunctuation, ch)) return {{half, -half}, {}, 0};
    if (in(kQuestion, ch)) return {{half - w / 2, 0}, {}, 0};
    return {};
}

// Ids start at 1, and the atomic counter keeps them distinct even when stores are made on several
// threads.
std::uint64_t nextStoreId() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

void logLayoutTime(std::chrono::steady_clock::time_point start, const wchar_t* what, const std::wstring& name) {
    NHelper::CalcTimePassed(start, std::wstring(L"[") + what + L":" + name + L"]");
}

// Room for extra more elements, with some to spare (a page is often continued), growing by half
// at least: continuations do not copy the page each time.
template <class V>
void reserveFor(V& v, std::size_t extra) {
    const std::size_t want = v.size() + extra;
    if (want <= v.capacity()) return;
    // With 100 elements in a full vector and 40 more wanted, this reserves max(140 + 17 + 16, 150)
    // = 173; with 1000 and 10 more the growth by half wins, giving 1500.
    v.reserve(std::max(want + want / 8 + 16, v.capacity() + v.capacity() / 2));
}

// The letter each character of a layout starts from: the state's look at the given size.
Letter templateLetter(const sTextbox& state, LetterStore& store, unsigned size) {
    // May add the state's font to the store's table, so it has to be given the store the letters
    // will go into: the index means nothing in another one.
    Letter tmpl;
    tmpl.size = static_cast<std::uint16_t>(size);
    tmpl.style = (state.getStyle() & sf::Text::Bold) != 0 ? 1 : 0;
    tmpl.colour = state.getFillColor();
    tmpl.font = store.fontIndex(state.m_pFont);
    return tmpl;
}

// What both layouts start with: the state's letters made its own to append to (emptied for a
// new line), and its measures.
struct LayoutRun {
    // Set when the run is created, so the logged time includes clearing or copying the store.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    GlyphMetrics& gm = glyphMetrics();
    LetterStore* store = nullptr;
    unsigned size = 0;
    float cs = 0, lineSp = 0;
    bool bold = false;
    Letter tmpl;
};
LayoutRun beginLayout(sTextbox& state, bool newLine) {
    LayoutRun run;
    // Clearing comes first, so that editStore meets an empty layout and never copies letters that
    // are about to go.
    if (newLine) state.clearLayout();
    // Fetched before the template letter, because editStore may replace the store and the font
    // index must belong to the one that is kept.
    run.store = &state.editStore();
    run.size = state.getCharacterSize();
    run.cs = static_cast<float>(run.size);
    run.lineSp = state.lineSpacing();
    run.bold = (state.getStyle() & sf::Text::Bold) != 0;
    run.tmpl = templateLetter(state, *run.store, run.size);
    return run;
}

}  // namespace

bool isVerticalRotated(wchar_t c) { return in(kRotated, c); }
// The question set is not counted here, although verticalPlacement moves its characters as well.
bool isVerticalPunctuation(wchar_t c) { return in(kFullStops, c) || in(kQuotes, c) || in(kOtherPunctuation, c); }

// ---- LetterStore and the view of a state -------------------------------------------------------

LetterStore::LetterStore() : id(nextStoreId()) {}

// Fonts are matched by pointer, not by content. Slots are only appended while letters exist, so an
// index held by a letter keeps its meaning until clearLayout empties letters and fonts together.
std::uint8_t LetterStore::fontIndex(const std::shared_ptr<Font>& font) {
    for (std::size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i] == font) return static_cast<std::uint8_t>(i);
    // The index is kept in 8 bits; stopping at 255 slots keeps each index within 0 to 254.
    if (fonts.size() >= 255) {
        // A page whose font changed this often without a new line: later fonts share the last slot.
        return static_cast<std::uint8_t>(fonts.size() - 1);
    }
    // The shared pointer keeps the font alive for as long as a store has letters that refer to it.
    fonts.push_back(font);
    return static_cast<std::uint8_t>(fonts.size() - 1);
}

// Works with the view's own line and letter counts, not the store's sizes, so a state sharing a
// store does not see what another state appended later.
std::span<const Letter> LetterLines::operator[](std::size_t line) const {
    if (!m_store || line >= m_lines) return {};
    const std::uint32_t start = m_store->lineStarts[line];
    const std::uint32_t end = line + 1 < m_lines ? m_store->lineStarts[line + 1] : m_letters;
    if (end <= start) return {};
    return {m_store->letters.data() + start, end - start};
}

// The view points into the store's string, so it must not be kept across an append or a clear.
std::wstring_view sTextbox::textView() const {
    if (!m_store) return {};
    return std::wstring_view(m_store->text).substr(0, m_textLength);
}

// Line break characters are stored as letters too and stay in the result even with oneLine set;
// oneLine only leaves out the breaks put between lines.
std::wstring sTextbox::getLetterText(bool oneLine) const {
    std::wstring out;
    if (!m_store) return out;
    out.reserve(m_letterCount + m_lineCount);
    const LetterLines lines = getLetterLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0 && !oneLine) out.push_back(L'\n');
        for (const Letter& l : lines[i]) out.push_back(l.ch);
    }
    return out;
}

// Writes the markup that parseRubyMarkup reads. Letters "abcd" with ruby "xy" over letters 1 to 2
// give "a[bc]<xy>d". The text is taken as one line so that string positions equal the letter
// indices held by the ruby entries.
std::wstring sTextbox::getLetterTextWithRuby() const {
    const std::wstring letters = getLetterText(true);
    const std::span<const RubyEntry> ruby = rubyEntries();
    if (ruby.empty()) return letters;
    std::wstring out;
    out.reserve(letters.size() + ruby.size() * 8);
    std::size_t at = 0;
    for (const RubyEntry& e : ruby) {
        const std::size_t first = static_cast<std::size_t>(std::max(e.baseFirst, 0));
        // A negative key turns into a huge unsigned number here and is refused by the range test
        // that follows.
        const std::size_t last = static_cast<std::size_t>(e.key);
        // An entry that overlaps the one before, runs backwards or ends past the last letter is
        // left out; its base letters still appear as plain text.
        if (first < at || last < first || last >= letters.size()) continue;
        out.append(letters, at, first - at);
        out += L'[';
        out.append(letters, first, last - first + 1);
        out += L"]<";
        for (const Letter& l : rubyLetters(e)) out.push_back(l.ch);
        out += L'>';
        at = last + 1;
    }
    out.append(letters, at, std::wstring::npos);
    return out;
}

std::span<const RubyEntry> sTextbox::rubyEntries() const {
    if (!m_store) return {};
    return {m_store->rubies.data(), m_rubyCount};
}

// The range is checked against the store's size, so an entry that reaches past the ruby letters
// gives an empty span.
std::span<const Letter> sTextbox::rubyLetters(const RubyEntry& e) const {
    if (!m_store || e.first + e.count > m_store->rubyLetters.size()) return {};
    return {m_store->rubyLetters.data() + e.first, e.count};
}

const Font* sTextbox::fontOf(const Letter& letter) const {
    if (!m_store || letter.font >= m_store->fonts.size()) return nullptr;
    return m_store->fonts[letter.font].get();
}

// A line size of -1 means the font's own spacing at the current character size; any other value is
// used as it is, even 0.
float sTextbox::lineSpacing() const {
    if (m_lineSize != -1) return static_cast<float>(m_lineSize);
    if (!m_pFont) return 0;
    return glyphMetrics().lineSpacing(m_pFont->m_font, getCharacterSize());
}

// In the state's own frame: line shifts are included, the state's transform is not. Letters
// without a font are skipped, and with no letter measured the result is a zero rectangle.
sf::FloatRect sTextbox::letterBounds() const {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    const LetterLines lines = getLetterLines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const sf::Vector2f shift = lineShift(i);
        for (const Letter& l : lines[i]) {
            const sf::Font* font = fontFor(*m_store, l);
            if (!font) continue;
            sf::FloatRect b = letterGlobalBounds(l, *font);
            b.left += shift.x;
            b.top += shift.y;
            // The first box sets the limits outright; starting from zero would stretch the result
            // to the origin.
            if (!any) {
                minX = b.left, minY = b.top, maxX = b.left + b.width, maxY = b.top + b.height;
                any = true;
            } else {
                minX = std::min(minX, b.left), minY = std::min(minY, b.top);
                maxX = std::max(maxX, b.left + b.width), maxY = std::max(maxY, b.top + b.height);
            }
        }
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

// Only the width is measured from the glyphs. The height is counted: 3 lines with a spacing of 30
// and size 24 give 2 * 30 + 24 = 84, and an empty text still gives one character size.
sf::FloatRect sTextbox::getTextBounds() const {
    const sf::FloatRect onScreen = getTransform().transformRect(letterBounds());
    const float lines = static_cast<float>(m_lineCount > 0 ? m_lineCount - 1 : 0);
    return {0, 0, onScreen.width, lines * lineSpacing() + static_cast<float>(getCharacterSize())};
}

void sTextbox::clearLayout() {
    // A sole owner reuses its store and keeps the allocated memory; a shared store is left
    // untouched for the other states, and this one starts on a new store.
    if (m_store && m_store.use_count() == 1) {
        LetterStore& s = *m_store;
        s.letters.clear();
        s.lineStarts.clear();
        s.text.clear();
        s.rubies.clear();
        s.rubyLetters.clear();
        s.fonts.clear();
        // The id stays the same while the contents change, so the revision is what tells the two
        // apart.
        ++s.revision;
    } else {
        m_store = std::make_shared<LetterStore>();
    }
    m_letterCount = m_lineCount = m_textLength = m_rubyCount = m_rubyLetterCount = 0;
    m_lineShift.clear();
}

// Has to be called before addLine, pushLetter, appendText or addRuby: those append at the end of
// the store and are only right when this state's counts equal the store's sizes. On return that
// holds, with everything up to the counts preserved.
LetterStore& sTextbox::editStore() {
    if (!m_store) {
        m_store = std::make_shared<LetterStore>();
        return *m_store;
    }
    LetterStore& s = *m_store;
    const bool atEnd = m_letterCount == s.letters.size() && m_lineCount == s.lineStarts.size() &&
                       m_textLength == s.text.size() && m_rubyCount == s.rubies.size() &&
                       m_rubyLetterCount == s.rubyLetters.size();
    if (atEnd) return s;  // other states see a prefix of it: appending leaves theirs as it was
    // Nobody else looks at this store, so what lies beyond this state's view, such as letters
    // taken off by eraseLastLetter, can be cut away in place.
    if (m_store.use_count() == 1) {
        s.letters.resize(m_letterCount);
        s.lineStarts.resize(m_lineCount);
        s.text.resize(m_textLength);
        s.rubies.resize(m_rubyCount);
        s.rubyLetters.resize(m_rubyLetterCount);
        ++s.revision;
        return s;
    }
    // Another state shows more of this store than this one: this one goes on in a copy.
    auto copy = std::make_shared<LetterStore>();
    copy->letters.assign(s.letters.begin(), s.letters.begin() + m_letterCount);
    copy->lineStarts.assign(s.lineStarts.begin(), s.lineStarts.begin() + m_lineCount);
    copy->text = s.text.substr(0, m_textLength);
    copy->rubies.assign(s.rubies.begin(), s.rubies.begin() + m_rubyCount);
    copy->rubyLetters.assign(s.rubyLetters.begin(), s.rubyLetters.begin() + m_rubyLetterCount);
    // The whole font table is copied in its order, so the font indices in the copied letters stay
    // valid.
    copy->fonts = s.fonts;
    m_store = std::move(copy);
    return *m_store;
}

// The new line starts at the current letter count and is empty until a letter is pushed; several
// starts may hold the same value when empty lines follow each other.
void sTextbox::addLine() {
    m_store->lineStarts.push_back(m_letterCount);
    ++m_lineCount;
}

// Takes the last line together with its letters. The text string is not changed, so the caller has
// to keep that in step itself.
void sTextbox::popLine() {
    if (m_lineCount == 0) return;
    const std::uint32_t start = m_store->lineStarts[m_lineCount - 1];
    m_store->lineStarts.pop_back();
    --m_lineCount;
    m_store->letters.resize(start);
    m_letterCount = start;
}

void sTextbox::pushLetter(const Letter& letter) {
    m_store->letters.push_back(letter);
    ++m_letterCount;
}

void sTextbox::appendText(std::wstring_view text) {
    m_store->text.append(text);
    m_textLength = static_cast<std::uint32_t>(m_store->text.size());
}

void sTextbox::popTextChar() {
    if (m_textLength == 0) return;
    m_store->text.pop_back();
    --m_textLength;
}

// key is the index of the last base letter and baseFirst that of the first. The entry records
// where its letters begin, so it must be pushed before they are inserted.
void sTextbox::addRuby(int baseFirst, int key, const std::vector<Letter>& letters) {
    LetterStore& s = *m_store;
    s.rubies.push_back({key, baseFirst, static_cast<std::uint32_t>(s.rubyLetters.size()),
                        static_cast<std::uint32_t>(letters.size())});
    s.rubyLetters.insert(s.rubyLetters.end(), letters.begin(), letters.end());
    m_rubyCount = static_cast<std::uint32_t>(s.rubies.size());
    m_rubyLetterCount = static_cast<std::uint32_t>(s.rubyLetters.size());
}

// Only this state's counts shrink; the store keeps its contents, so other states sharing it lose
// nothing. The next editStore trims the surplus or moves this state to a copy.
void sTextbox::eraseLastLetter() {
    if (m_textLength > 0) --m_textLength;
    if (m_lineCount == 0 || !m_store) return;
    // When the last line is empty no letter goes, because the last letter belongs to an earlier
    // line.
    if (m_store->lineStarts[m_lineCount - 1] < m_letterCount) --m_letterCount;
    // Ruby over a letter that went goes with it.
    while (m_rubyCount > 0 && m_store->rubies[m_rubyCount - 1].key >= static_cast<int>(m_letterCount)) {
        --m_rubyCount;
        // Ruby letters are stored in the order of their entries, so the dropped entry's start is
        // the new end of what is shown.
        m_rubyLetterCount = m_store->rubies[m_rubyCount].first;
    }
}

// Moves the counts to the store's ends, taking in anything that other states appended to it.
void sTextbox::viewWholeStore() {
    if (!m_store) return;
    m_letterCount = static_cast<std::uint32_t>(m_store->letters.size());
    m_lineCount = static_cast<std::uint32_t>(m_store->lineStarts.size());
    m_textLength = static_cast<std::uint32_t>(m_store->text.size());
    m_rubyCount = static_cast<std::uint32_t>(m_store->rubies.size());
    m_rubyLetterCount = static_cast<std::uint32_t>(m_store->rubyLetters.size());
}

// ---- the pipeline ------------------------------------------------------------------------------

void NTextbox::formatText(std::wstring text, bool newLine) {
    sTextbox* state = getCurrentText();
    if (!state) return;
    // Ruby bases are numbered by letter over the whole page, so text that continues a page starts
    // counting after the letters already there.
    const int prevLen = static_cast<int>(state->letterCount());
    // Must run before the layout: it strips the markup from text, leaving only the base characters
    // to be laid out.
    const std::vector<RubyPair> pairs = parseRubyMarkup(text, newLine ? 0 : prevLen);
    // The letters are kept start-aligned: alignment is a shift per line applied when drawing.
    applyTextAlignment(0);
    if (state->isVertical())
        formatVerticalLetterWrap(text, newLine, -1);
    else
        formatHorizontalLetterWrap(text, newLine);
    // Ruby is placed after the base letters exist and while the line shifts are cleared:
    // letterBounds, used for a wrapped base, would add them, and ruby positions are kept unshifted
    // like those of the base.
    formatRubyText(*state, pairs, m_name);
    // -1 stands for the state's own alignment.
    applyTextAlignment(-1);
}

// Replaces each "[base]<ruby>" by its base and notes which letters it covers. For "ab[cd]<x>e"
// with prevLen 10, open is 2, mid 5 and close 8; the text becomes "abcde" and the pair covers
// letters 12 to 13. Markup that is not closed ends the search and stays in the text.
std::vector<RubyPair> parseRubyMarkup(std::wstring& text, int prevLen) {
    std::vector<RubyPair> pairs;
    size_t search = 0;
    for (;;) {
        const size_t open = text.find(L'[', search);
        if (open == std::wstring::npos) break;
        const size_t mid = text.find(L"]<", open + 2);  // the base has at least one character
        if (mid == std::wstring::npos) break;
        const size_t close = text.find(L'>', mid + 3);  // so has the ruby
        if (close == std::wstring::npos) break;
        RubyPair pair;
        pair.base = text.substr(open + 1, mid - open - 1);
        pair.ruby = text.substr(mid + 2, close - mid - 2);
        text.replace(open, close - open + 1, pair.base);
        pair.first = prevLen + static_cast<int>(open);
        pair.last = pair.first + static_cast<int>(pair.base.size()) - 1;
        // The search goes on behind the base, so brackets within it are not taken for markup
        // again.
        search = open + pair.base.size();
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

bool NTextbox::formatHorizontalLetterWrap(const std::wstring& text, bool newLine) {
    sTextbox* state = getCurrentText();
    // The backlog type alone is laid out without a height limit, so its text is never cut at the
    // bottom.
    return state && layOutHorizontal(*state, text, newLine, m_nType != ntype::BACKLOG_TEXTBOX, m_name);
}

bool NTextbox::formatVerticalLetterWrap(const std::wstring& text, bool newLine, int) {
    sTextbox* state = getCurrentText();
    return state && layOutVertical(*state, text, newLine, m_name);
}

bool layOutHorizontal(sTextbox& page, const std::wstring& text, bool newLine, bool heightLimitApplies,
                      const std::wstring& name) {
    sTextbox* state = &page;
    // Without a font nothing is measured, and the state is left as it was.
    if (!state->m_pFont) return false;
    const LayoutRun run = beginLayout(page, newLine);
    LetterStore& store = *run.store;
    const sf::Font& font = state->m_pFont->m_font;

    // The first line sits lower by the part of the line spacing that exceeds the character size:
    // spacing 30 and size 24 give y = 6.
    sf::Vector2f pen(0, run.lineSp - run.cs);
    const Letter* prev = nullptr;
    const LetterLines lines = state->getLetterLines();
    const std::size_t lineCount = lines.size();
    bool lastEmpty = false;
    if (lineCount > 0 && lines[lineCount - 1].empty()) {
        // The text so far ended with a line break: go on at the start of the empty line(s).
        lastEmpty = true;
        std::size_t k = 0;
        while (k < lineCount && lines[lineCount - 1 - k].empty()) ++k;
        // Finds the last real letter above the empty lines. After "ab" and a line break this is
        // the break itself at y = 6; with one empty line and spacing 30 the pen goes on at y = 36.
        if (k < lineCount) prev = &lines[lineCount - 1 - k].back();
        pen.y = prev ? prev->position.y + static_cast<float>(k) * run.lineSp
                     : pen.y + static_cast<float>(lineCount) * run.lineSp;
        pen.x = 0;
    } else if (lineCount > 0) {
        prev = &lines[lineCount - 1].back();
        pen = prev->position;
        if (const sf::Font* pf = fontFor(store, *prev)) pen.x += run.gm.advance(*pf, prev->ch, prev->size, prev->bold());
        // Lines up the lower edges when the size has changed: after a letter of size 20, one of
        // size 24 starts 4 higher.
        pen.y += static_cast<float>(prev->size) - run.cs;
    }
    // Letters belong to the last line start, so one must exist before the first letter is pushed.
    if (lineCount == 0) state->addLine();

    float lineWidth = 0, usedHeight = 0;
    // Continued text takes the right and lower edges of the last letter as the width and height
    // already used.
    if (prev) {
        const sf::Font* pf = fontFor(store, *prev);
        const sf::FloatRect b = pf ? letterGlobalBounds(*prev, *pf) : sf::FloatRect(prev->position, {0, 0});
        lineWidth = b.left + b.width;
        usedHeight = b.top + b.height;
    }
    if (lastEmpty) lineWidth = 0;
    const float space = run.gm.advance(font, L' ', run.size, run.bold);
    const float width = static_cast<float>(state->m_width);
    const float height = static_cast<float>(state->m_height);
    const bool heightLimit = heightLimitApplies && state->m_height > 0;
    // Counted after a missing first line was added, so the cut at the height limit can only remove
    // lines opened below.
    const std::size_t linesBefore = state->lineCount();

    std::wstring out;
    out.reserve(text.size() + 8);
    // May move the letters in memory, which leaves prev dangling: it must not be used from here
    // on.
    reserveFor(store.letters, text.size());
    auto newLineAt = [&] {
        lineWidth = 0;
        pen.x = 0;
        pen.y += run.lineSp;
        usedHeight += run.lineSp;
        state->addLine();
    };
    for (const wchar_t ch : text) {
        // Tested before a letter is placed, so the letter that crosses the edge stays on its line.
        // With width 100 and advances of 24, the fifth letter starts at 96 and brings the line to
        // 120; the sixth then wraps.
        if (state->m_width > 0 && lineWidth > width) {
            newLineAt();
            // A wrap adds a break to the text but no letter, so each character of the input still
            // has exactly one letter and the ruby indices stay in step.
            out.push_back(L'\n');
        }
        // usedHeight grows only when a line is opened. On a new page with height 60 and spacing 30
        // it runs 0, 30, 60, 90, so three lines are filled and the fourth is refused.
        if (heightLimit && usedHeight > height) {
            // The rest does not fit: a line this text began goes, the lines shown before stay.
            if (state->lineCount() > linesBefore) state->popLine();
            // The last character written is the break that opened the refused line. out is empty
            // when the page was already too tall before this text.
            if (!out.empty()) out.pop_back();
            break;
        }
        Letter l = run.tmpl;
        l.ch = ch;
        l.position = pen;
        state->pushLetter(l);
        out.push_back(ch);
        float advance;
        if (ch == L'\t') {
            advance = space * 4;
        } else if (ch == L'\n') {
            // The break was pushed first, so it is the last letter of the line it ends and not the
            // first of the next.
            newLineAt();
            advance = 0;
        } else if (ch == L' ') {
            advance = space;
        } else {
            advance = run.gm.advance(font, ch, run.size, run.bold);
        }
        pen.x += advance;
        lineWidth += advance;
    }
    // The text is added in one piece after the loop, so dropping a line only had to correct out.
    state->appendText(out);
    logLayoutTime(run.start, L"formatHorizontalLetterWrap", name);
    return true;
}

// Each column is stored as a line. The height decides where a column breaks, and nothing is cut:
// columns go on to the left however many there are.
bool layOutVertical(sTextbox& page, const std::wstring& text, bool newLine, const std::wstring& name) {
    sTextbox* state = &page;
    if (!state->m_pFont) return false;
    const LayoutRun run = beginLayout(page, newLine);
    LetterStore& store = *run.store;
    const sf::Font& font = state->m_pFont->m_font;
    if (state->lineCount() == 0) state->addLine();
    const float half = run.cs / 2;
    // The first column's pen is measured from this edge: width 600, spacing 30 and size 24 give x
    // = 594.
    const float right = static_cast<float>(state->m_width);

    // The pen: after the last letter of the last column (where that letter's pen stood, before
    // its character moved it), or at the top of the next column after a line break.
    sf::Vector2f pen(right - run.lineSp + run.cs, 0);
    float columnLength = 0;
    {
        const LetterLines cols = state->getLetterLines();
        const std::size_t n = cols.size();
        std::size_t k = 0;
        while (k < n && cols[n - 1 - k].empty()) ++k;
        if (k < n) {
            const Letter& prev = cols[n - 1 - k].back();
            const sf::Font* pf = fontFor(store, prev);
            const sf::FloatRect box = pf ? run.gm.bounds(*pf, prev.ch, prev.size, prev.bold()) : sf::FloatRect();
            // Repeats the placement with the previous letter's own size and font, which may differ
            // from the current ones, so that subtracting the move gives back the pen it was set
            // from.
            const VerticalPlacement placed = verticalPlacement(prev.ch, static_cast<float>(prev.size) / 2, box);
            const sf::Vector2f prevPen = prev.position - placed.move;
            if (k == 0) {
                pen = prevPen;
                if (pf) pen.y += run.gm.advance(*pf, prev.ch, prev.size, prev.bold());
                columnLength = pf ? letterGlobalBounds(prev, *pf).top : prev.position.y;
            } else {
                // Each trailing empty column takes the pen one line spacing further left, and it
                // starts at the top.
                pen = {prevPen.x - run.lineSp * static_cast<float>(k), 0};
            }
        }
    }
    const float space = run.gm.advance(font, L' ', run.size, run.bold);
    const float wideSpace = run.gm.advance(font, L'\u3000', run.size, run.bold);
    const bool heightLimit = state->m_height > 0;
    const float height = static_cast<float>(state->m_height);
    // Columns whose first letter this text lays out: they are moved so that it starts at the top.
    const std::size_t firstFreshColumn = state->getLetterLines()[state->lineCount() - 1].empty()
                                             ? state->lineCount() - 1
                                             : state->lineCount();
    std::wstring out;
    out.reserve(text.size() + 8);
    reserveFor(store.letters, text.size());
    // Columns run from right to left, so x falls by one spacing while y returns to the top.
    auto newColumn = [&] {
        columnLength = 0;
        pen.y = 0;
        pen.x -= run.lineSp;
        state->addLine();
    };
    for (const wchar_t ch : text) {
        // As with lines, the test comes before the letter is placed: the one that passes the
        // height stays, and the next opens a column.
        if (heightLimit && columnLength > height) {
            newColumn();
            out.push_back(L'\n');
        }
        Letter l = run.tmpl;
        l.ch = ch;
        l.position = pen;
        out.push_back(ch);
        float advance;
        if (ch == L'\t') {
            advance = space * 4;
        } else if (ch == L'\n') {
            // The break is kept unmoved as the last letter of its column; continue skips the
            // advance, which would otherwise push down the new column's start.
            state->pushLetter(l);
            newColumn();
            continue;
        } else if (ch == L' ') {
            advance = wideSpace;
        } else {
            // Steps do not depend on the glyph, which keeps the characters evenly spaced: a wide
            // space of 20 gives 22 for each of them, and 20 for a plain space.
            advance = wideSpace * 1.1f;
        }
        const VerticalPlacement placed = verticalPlacement(ch, half, run.gm.bounds(font, ch, run.size, run.bold));
        // The move goes into the stored position but not into the pen, so one shifted punctuation
        // mark does not displace the letters after it.
        l.position += placed.move;
        l.origin = placed.origin;
        l.rotation = placed.rotation;
        state->pushLetter(l);
        pen.y += advance;
        columnLength += advance;
    }
    state->appendText(out);

    // Start alignment of the new columns: the first letter at the top.
    const LetterLines cols = state->getLetterLines();
    // A column beginning with a bracket at half = 12 has its first letter at y = 18, so the whole
    // column moves up by 18. Only columns whose letters all come from this call are changed;
    // earlier ones may be on show in another state sharing the store.
    for (std::size_t c = firstFreshColumn; c < cols.size(); ++c) {
        const std::span<const Letter> col = cols[c];
        if (col.empty()) continue;
        const float dy = -col.front().position.y;
        if (dy == 0) continue;
        const std::uint32_t first = store.lineStarts[c];
        for (std::size_t i = 0; i < col.size(); ++i) store.letters[first + i].position.y += dy;
    }
    logLayoutTime(run.start, L"formatVerticalLetterWrap", name);
    return true;
}

// Writes only the state's shifts, one per line, and leaves the letters alone, so states sharing a
// store can be aligned differently. 1 aligns to the far edge, 2 centres.
void NTextbox::applyTextAlignment(int alignment) {
    sTextbox* state = getCurrentText();
    if (!state) return;
    const int a = alignment == -1 ? state->m_alignment : alignment;
    if (a != 1 && a != 2) {
        // Start alignment is how the letters are kept; any other value leaves them there too.
        state->setLineShifts({});
        return;
    }
    GlyphMetrics& gm = glyphMetrics();
    const bool vertical = state->isVertical();
    const float W = static_cast<float>(state->m_width), H = static_cast<float>(state->m_height);
    const LetterLines lines = state->getLetterLines();
    std::vector<sf::Vector2f> shifts(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::span<const Letter> line = lines[i];
        // A line break that ends a line is not part of what is aligned.
        while (!line.empty() && line.back().ch == L'\n') line = line.first(line.size() - 1);
        // A line that is empty or holds only breaks keeps a shift of zero.
        if (line.empty()) continue;
        const Letter& F = line.front();
        const Letter& L = line.back();
        const Font* lf = state->fontOf(L);
        const sf::FloatRect lb = lf ? gm.bounds(lf->m_font, L.ch, L.size, L.bold()) : sf::FloatRect();
        const float lsize = static_cast<float>(L.size);
        if (!vertical) {
            // With W = 600, the last letter at x = 480 and size 24, far alignment shifts by 96.
            // Centring with the first letter at 0 and a last glyph 20 wide gives 300 - 500 / 2 =
            // 50.
            shifts[i].x = a == 1 ? W - L.position.x - lsize
                                 : W / 2 - (L.position.x - F.position.x + lb.width) / 2 - F.position.x;
        } else {
            shifts[i].y = a == 1 ? H - L.position.y - lsize
                                 : H / 2 - (L.position.y - F.position.y + lb.height) / 2 - F.position.y;
        }
    }
    state->setLineShifts(std::move(shifts));
}

// The index counts over all lines of the state's view. On failure out is left unchanged.
bool getLetterAt(const sTextbox& state, int index, Letter& out) {
    if (index < 0 || static_cast<std::size_t>(index) >= state.letterCount() || !state.store()) return false;
    out = state.store()->letters[static_cast<std::size_t>(index)];
    return true;
}

// Needs the base letters already laid out, since ruby is positioned from the first and last of
// them. Each pair is either added to the state or counted as dropped.
void formatRubyText(sTextbox& state, const std::vector<RubyPair>& pairs, const std::wstring& areaName) {
    if (pairs.empty() || !state.m_pFont) return;
    GlyphMetrics& gm = glyphMetrics();
    const unsigned size = state.getCharacterSize();
    // Ruby is half the base size, rounded down: 24 and 25 both give 12.
    const unsigned half = size >> 1;
    const float halfF = static_cast<float>(half);
    const float cs = static_cast<float>(size);
    const bool bold = (state.getStyle() & sf::Text::Bold) != 0;
    const sf::Font& font = state.m_pFont->m_font;
    // editStore makes the store ready to append to, as addRuby below requires, and the template's
    // font index refers to that same store.
    const Letter tmpl = templateLetter(state, state.editStore(), half);
    int dropped = 0;
    std::vector<Letter> letters;
    for (const RubyPair& pair : pairs) {
        Letter F, L;
        // A base cut off by the height limit has no letter at its index, so a pair is dropped even
        // when only its last letter is missing.
        if (pair.ruby.empty() || !getLetterAt(state, pair.first, F) || !getLetterAt(state, pair.last, L)) {
            ++dropped;
            continue;
        }
        letters.clear();
        if (state.isVertical()) {
            const float extent = L.position.y - F.position.y + static_cast<float>(L.size);
            const float n = static_cast<float>(pair.ruby.size());
            const float x = F.position.x + cs;
            // Centres the ruby along the base. Base letters at y = 0 and 26 with size 24 cover 50;
            // three ruby letters of 12 take 36, so the first stands at 25 - 18 = 7.
            float y = F.position.y + extent / 2 - (halfF * n) / 2;
            for (const wchar_t ch : pair.ruby) {
                Letter r = tmpl;
                r.ch = ch;
                r.position = {x, y};
                letters.push_back(r);
                y += halfF;
            }
        } else {
            const Font* lf = state.fontOf(L);
            const float baseWidth =
                L.position.x - F.position.x + (lf ? gm.advance(lf->m_font, L.ch, L.size, L.bold()) : 0.f);
            const float rubyWidth = stringBounds(gm, font, pair.ruby, half, bold).width;
            // Equal y means the base is on one line, and the ruby is centred over it: a base
            // starting at x = 100 and 48 wide with ruby 30 wide gives 100 + 24 - 15 = 109.
            sf::Vector2f pos;
            if (F.position.y == L.position.y)
                pos = {F.position.x + baseWidth / 2 - rubyWidth / 2, F.position.y - halfF};
            else  // the base wraps: the ruby stands at the left of the text, above the last base letter's line
                pos = {state.letterBounds().left, L.position.y - cs + static_cast<float>(half >> 1)};
            for (const wchar_t ch : pair.ruby) {
                Letter r = tmpl;
                r.ch = ch;
                r.position = pos;
                letters.push_back(r);
                pos.x += gm.advance(font, ch, half, bold);
            }
        }
        state.addRuby(pair.first, pair.last, letters);
    }
    if (dropped > 0)
        NHelper::OutputDebugStringF(
            L"WARNING. [formatRubyText] textbox:%s: %i ruby text(s) dropped: their base letters were not laid out "
            L"(beyond the height of the text area) \n",
            areaName, dropped);
}

// ---- variables ----------------------------------------------------------------------------------

std::wstring expandTextVariables(const std::wstring& text, NTextbox* area) {
    // -1 means no limit; it stays so without an area, a text state or a current text.
    int limit = -1;
    if (area && area->hasTextState())
        if (sTextbox* state = area->getCurrentText()) limit = state->m_letterLimit;
    std::wstring out = text;
    if (inPlay()) {
        size_t search = 0;
        for (;;) {
            const size_t open = out.find(L"{{", search);
            if (open == std::wstring::npos) break;
            const size_t close = out.find(L"}}", open + 2);
            if (close == std::wstring::npos) break;
            std::wstring name = out.substr(open + 2, close - open - 2);
            // All white space goes, also inside the name, so "{{ a b }}" looks up "ab".
            std::erase_if(name, [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; });
            const std::wstring value = getVariableValue(name);
            // The closing braces are replaced too: "x{{n}}y" with the value "7" becomes "x7y".
            out.replace(open, close + 2 - open, value);
            // On after the value: a value holding a marker is not expanded again.
            search = open + value.size();
        }
    }
    // The limit counts the characters after replacement, so a long value can push out the text
    // behind it. It also applies outside play.
    if (limit >= 0 && out.size() > static_cast<size_t>(limit)) out.resize(static_cast<size_t>(limit));
    return out;
}

// Gives the column index and new text for each column holding a complete marker; the letters
// themselves are not changed. Columns without one do not appear in the result.
std::vector<std::pair<std::size_t, std::wstring>> expandVerticalTextVariables(const sTextbox& state) {
    std::vector<std::pair<std::size_t, std::wstring>> out;
    if (!inPlay()) return out;
    const LetterLines cols = state.getLetterLines();
    for (std::size_t c = 0; c < cols.size(); ++c) {
        const std::span<const Letter> col = cols[c];
        // Positions within the column, with -1 for not found yet. The search stops at the second
        // closing brace, so only the first marker of a column is replaced.
        long open1 = -1, open2 = -1, close1 = -1, close2 = -1;
        std::wstring name;
        for (std::size_t i = 0; i < col.size(); ++i) {
            const wchar_t ch = col[i].ch;
            const long at = static_cast<long>(i);
            if (ch == L'{') {
                if (open1 < 0)
                    open1 = at;
                else if (open2 < 0)
                    open2 = at;
                continue;
            }
            if (ch == L'}') {
                // A closing brace before the second opening one does not belong to a marker and is
                // passed over.
                if (open2 < 0) continue;
                if (close1 < 0) {
                    close1 = at;
                } else if (close2 < 0) {
                    close2 = at;
                    break;
                }
                continue;
            }
            // The name is what stands between the second opening and the first closing brace,
            // without white space.
            if (open2 >= 0 && close1 < 0 && !std::iswspace(static_cast<wint_t>(ch))) name.push_back(ch);
        }
        // A marker split over two columns is complete in neither, so both are left out.
        if (open1 < 0 || open2 < 0 || close1 < 0 || close2 < 0) continue;
        std::wstring text;
        for (long i = 0; i < open1; ++i) text.push_back(col[static_cast<size_t>(i)].ch);
        text += getVariableValue(name);
        // The text behind the marker is kept: a column "a{{n}}b" with the value "7" gives "a7b".
        for (size_t i = static_cast<size_t>(close2) + 1; i < col.size(); ++i) text.push_back(col[i].ch);
        out.emplace_back(c, std::move(text));
    }
    return out;
}

}  // namespace orv
