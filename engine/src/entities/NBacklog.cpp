/*
 * Turns the text the script shows into rows and lets the player scroll back through them. The rows
 * live in one string, m_text, with m_rowStarts holding the offset where each begins; pushNewLine
 * lays new text out in a copy of the text area's layout, appends the result and indexes it. Scroll
 * requests go through moveWindow, which shifts m_windowEnd and has rebuildWindow push that stretch
 * of text into the text area, which Draw then paints. The text area is borrowed from the registry,
 * so Update and Draw first check that it is still the registered one. A voice has to be pushed
 * before the line it belongs to, since its row number is worked out from the rows kept so far.
 */
#include "NBacklog.h"

#include <algorithm>
#include <cmath>

#include "CmdHandlers.h"
#include "FrameSignature.h"
#include "NHelper.h"
#include "NParser.h"
#include "NTextbox.h"
#include "NTrackbar.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"
#include "Variables.h"

namespace orv {

namespace {
// May be null; the callers here check it before use.
NovelState* sysVars() { return Services::SysVars(); }

// rebuildWindow files the text state of the window under this line; without a main parser it is 0.
int mainLine() {
    auto main = Services::pNParser ? Services::getMainParser() : nullptr;
    return main ? main->m_readLineNo : 0;
}

// The value of the script variable "backlogName" (the speaker of the coming line), or "".
std::wstring backlogName(NovelState& state) {
    const VariableMap& vars = state.m_variables.get(true);
    auto it = vars.find(L"backlogName");
    if (it == vars.end() || it->second.empty()) return {};
    // Markers are expanded at each push, so a name written with {{...}} follows the variables it
    // refers to.
    return replaceVariableMarkers(it->second);
}
}  // namespace

NBacklog::NBacklog() : m_textareaHistory(nullptr) {}

// Only a flag is set here. The pointers the copy holds stay until rebindAfterCopy trades them for
// the entities of the same name in the registry current at that time.
std::shared_ptr<NEntity> NBacklog::cloneForTestPlay() const {
    auto copy = copyForTestPlay(*this);
    static_cast<NBacklog&>(*copy).m_rebind = true;
    return copy;
}

// ---- the text area ------------------------------------------------------------------------------

void NBacklog::setTextarea(const std::shared_ptr<NTextbox>& area) {
    ActivateRenderWindow();
    m_textareaHistory.set(area, false);
}

// Rebinds first, so code that changes the text area after a copy works on the play's own one. The
// const windowText can't do this and reads the history directly.
std::shared_ptr<NTextbox> NBacklog::getTextarea() {
    rebindAfterCopy();
    return m_textareaHistory.get(true);
}

// Runs its lookups once per copy, as the flag falls first. An entity that isn't found under its
// name, or is of another type, leaves the old pointer in place.
void NBacklog::rebindAfterCopy() {
    if (!m_rebind) return;
    m_rebind = false;
    NovelState* state = sysVars();
    if (!state) return;
    const EntityRegistry& reg = state->m_registry;
    for (auto& [line, area] : m_textareaHistory.entries()) {
        if (!area) continue;
        if (auto own = std::dynamic_pointer_cast<NTextbox>(reg.getEntityWithName(area->getName()))) area = own;
    }
    if (m_pScrollbar)
        if (auto own = std::dynamic_pointer_cast<NTrackbar>(reg.getEntityWithName(BACKLOG_SCROLLBAR_BALL)))
            m_pScrollbar = own;
}

// The string in who does more than name the caller in the log: it is compared with the literals
// below to choose the warning, so it must match them exactly when a caller is renamed.
bool NBacklog::attachByName(const wchar_t* who) {
    rebindAfterCopy();
    if (m_textareaHistory.get(true)) return true;
    NovelState* state = sysVars();
    if (!state) return false;
    const std::wstring& name = state->getBacklogTextboxName();
    auto area = name.empty() ? nullptr : std::dynamic_pointer_cast<NTextbox>(state->m_registry.getEntityWithName(name));
    if (!area) {
        if (std::wstring_view(who) == L"NBacklog::pushNewLine") {
            static long long told = 0;
            if (NHelper::isLoggedRepeat(++told))
                NHelper::OutputDebugStringF(L"WARNING. (NBacklog::pushNewLine) backlog textarea not assigned and not in "
                                            L"sysvars \n");
        }
        return false;
    }
    // The backlog paints the area itself, in Draw.
    area->setTextboxShown(false);
    m_textareaHistory.set(area, false);
    if (std::wstring_view(who) == L"NBacklog::Update") area->setNType(ntype::BACKLOG_TEXTBOX);
    NHelper::OutputDebugStringF(L"WARNING: (%s) FOR SOME REASON BACKLOG TEXTAREA NOT SET, BUT SET IN SYSVARS: ATTACHED \n",
                                who);
    return true;
}

// Compares the entity, not just the name: when another entity has been registered under the same
// name, the held area counts as gone and null is returned.
std::shared_ptr<NTextbox> NBacklog::registeredArea() {
    std::shared_ptr<NTextbox> area = getTextarea();
    NovelState* state = sysVars();
    if (!area || !state) return nullptr;
    auto found = state->m_registry.getEntityWithNameCached(area->getName(), m_areaLookup);
    return found.get() == area.get() ? area : nullptr;
}

// ---- rows ---------------------------------------------------------------------------------------

int NBacklog::getLineCount() const { return m_text.empty() ? -1 : rowCount(); }

// A row ends one character before the next row's start, which leaves its line break out. In
// "ab\ncd" the starts are 0 and 3, so row 0 is characters 0 to 1 and row 1 runs from 3 to the end
// of the text.
std::wstring NBacklog::row(int index) const {
    if (index < 0 || index >= rowCount()) return {};
    const std::size_t from = m_rowStarts[static_cast<std::size_t>(index)];
    const std::size_t to = index + 1 < rowCount() ? m_rowStarts[static_cast<std::size_t>(index) + 1] - 1 : m_text.size();
    return m_text.substr(from, to - from);
}

// pos must be the start of a row. Starts beyond it are dropped, pos itself is kept or added once,
// and one start follows for each line break from there on. Starts are 32 bits wide, which bounds
// the length of m_text.
void NBacklog::indexRowsFrom(std::size_t pos) {
    while (!m_rowStarts.empty() && m_rowStarts.back() > pos) m_rowStarts.pop_back();
    if (m_rowStarts.empty() || m_rowStarts.back() != pos) m_rowStarts.push_back(static_cast<std::uint32_t>(pos));
    for (std::size_t i = m_text.find(L'\n', pos); i != std::wstring::npos; i = m_text.find(L'\n', i + 1))
        m_rowStarts.push_back(static_cast<std::uint32_t>(i + 1));
}

// A new line is set off by an empty row: "B" after a kept "A" is added as "\n\nB" and gives the
// rows "A", "" and "B". The very first line gets no such breaks.
void NBacklog::pushNewLine(const std::wstring& text, int, bool newLine) {
    if (text.empty()) return;
    NovelState* state = sysVars();
    if (!state) return;
    if (!attachByName(L"NBacklog::pushNewLine")) return;
    std::wstring line = text;
    // The speaker's name takes a row of its own above the text.
    if (std::wstring name = backlogName(*state); !name.empty()) line = name + L"\n" + text;
    if (!state->m_gameMode) {
        // The backlog only fills in play.
        clearLines();
        return;
    }
    std::shared_ptr<NTextbox> area = getTextarea();
    sTextbox* current = area->getCurrentText();
    std::wstring piece = newLine && !m_text.empty() ? L"\n\n" + line : line;
    parseRubyMarkup(piece, 0);  // the backlog keeps the base text of ruby pairs

    // The last row is laid out again as it stands (unwrapped: it is one row), and the piece
    // after it, so the piece wraps where the text area would have wrapped it.
    const std::size_t start = m_rowStarts.back();
    // Without a font nothing can be measured, so the piece is appended with only its own breaks.
    // The warning is given once per backlog.
    if (!current || !current->m_pFont) {
        if (!m_toldNoFont) {
            m_toldNoFont = true;
            NHelper::OutputDebugStringF(L"WARNING. (NBacklog::pushNewLine) the backlog text area '%s' has no font: its "
                                        L"rows are kept unwrapped \n",
                                        area->getName());
        }
        m_text += piece;
        indexRowsFrom(start);
        return;
    }
    // Works on a copy, so the text the area is showing is not disturbed.
    sTextbox layout = *current;
    layout.clearLayout();
    const int width = layout.m_width;
    layout.m_width = 0;
    ActivateRenderWindow();  // glyphs are made by the layout
    const auto lay = [&](const std::wstring& what, bool fresh) {
        if (layout.isVertical())
            layOutVertical(layout, what, fresh, area->getName());
        else
            layOutHorizontal(layout, what, fresh, false, area->getName());
    };
    // Starts the layout afresh with the last kept row; the piece then continues on it at the real
    // width, which is why the width is put back between the two calls.
    lay(m_text.substr(start), true);
    layout.m_width = width;
    lay(piece, false);
    // The layout now holds the last row as well as the piece, so the old copy of that row is cut
    // first or it would appear twice. With "one\ntwo" kept and "\n\nthree" added, start is 4, the
    // layout gives "two\n\nthree", and the starts become 0, 4, 8 and 9.
    m_text.resize(start);
    // Grown by a quarter at a time (not doubled): the text is most of what a long play keeps.
    const std::wstring_view laid = layout.textView();
    // (A fresh string: reserve on the old one would double its capacity.)
    if (const std::size_t need = start + laid.size(); need > m_text.capacity()) {
        std::wstring grown;
        // A need of 1000 characters reserves 1250.
        grown.reserve(need + need / 4);
        grown.append(m_text);
        m_text.swap(grown);
    }
    m_text.append(laid);
    indexRowsFrom(start);
}

// Counts capacities, not lengths, so room reserved but not yet used is included.
std::size_t NBacklog::heldBytes() const {
    std::size_t bytes = m_text.capacity() * sizeof(wchar_t) + m_rowStarts.capacity() * sizeof(std::uint32_t);
    for (const auto& [row, file] : m_voices) bytes += sizeof(row) + file.capacity() * sizeof(wchar_t) + 64;
    return bytes;
}

void NBacklog::pushVoice(const std::wstring& file) {
    // The next new line adds an empty row before its own. With 3 rows kept (0 to 2), row 3 is the
    // empty one and the text starts on row 4, which is 3 + 1. With nothing kept the count is -1,
    // giving row 0.
    const int key = getLineCount() + 1;
    const bool kept = m_voices.emplace(key, file).second;  // a row keeps its first voice
    NHelper::OutputDebugStringF(L"[NBacklog::pushVoice] row:%i voice:%s%s \n", key, file,
                                kept ? L"" : L" (not kept: the row has a voice)");
}

void NBacklog::clearLines() {
    m_text.clear();
    // One start stays even without text: pushNewLine and rebuildWindow read m_rowStarts without
    // checking that it has an entry.
    m_rowStarts.assign(1, 0);
    m_voices.clear();
    // The window ends within the rows that exist; an open backlog shows its skin only.
    if (m_windowEnd > rowCount()) m_windowEnd = rowCount();
    // The text area still holds the old rows; this flag keeps Draw and windowText from showing
    // them.
    m_windowHasText = false;
}

// The scroll bar, the replay images and the number of rows in the window stay as they are.
void NBacklog::reset() {
    clearLines();
    m_textareaHistory.entries().clear();
}

// ---- the window ---------------------------------------------------------------------------------

void NBacklog::setupVoiceButtons(const std::wstring& untouched, const std::wstring& touched) {
    std::shared_ptr<NTextbox> area = getTextarea();
    sTextbox* cur = area ? area->getCurrentText() : nullptr;
    // Leaves the row count as it was. If it was never worked out it stays -1, and moveWindow then
    // does nothing.
    if (!cur || !cur->m_pFont) return;
    const int height = cur->m_height;
    const float spacing = cur->lineSpacing();
    if (spacing < 1.f || height < static_cast<int>(spacing)) {
        // No room for a row: the window holds one, so that the backlog still shows and scrolls.
        m_maxNoLinesToDisplay = 1;
        NHelper::OutputDebugStringF(L"WARNING. (NBacklog::setupVoiceButtons) the backlog text area '%s' is %i pixels "
                                    L"high with a line spacing of %f: the backlog shows one row at a time \n",
                                    area->getName(), height, static_cast<double>(spacing));
    } else {
        // The spacing is cut to whole pixels: 300 pixels at a spacing of 28.8 give 300 / 28 = 10
        // rows. The test above has ruled out a divisor of 0.
        m_maxNoLinesToDisplay = height / static_cast<int>(spacing);
    }
    if (untouched.empty()) {
        NHelper::OutputDebugStringF(L"WARNING: normal_btn_filepath: NOT SET \n");
        return;
    }
    const std::wstring& second = touched.empty() ? untouched : touched;
    m_replayImages = {untouched, second, second};
    const std::wstring layer = std::to_wstring(area->getLayer() + 1);
    // Ten rows give backlog_btn0 to backlog_btn4, each passing its number to backlogVoiceReplay,
    // one layer above the text area. A window of one row gets no button.
    for (int i = 0; i < m_maxNoLinesToDisplay / 2; ++i) {
        ExecuteButton({L"button", L"backlog_btn" + std::to_wstring(i), m_replayImages[0], m_replayImages[1],
                       m_replayImages[2], L"-1", L"-1", layer, L"backlogVoiceReplay", std::to_wstring(i)},
                      true, L"");
    }
}

// With 30 rows and a window of 10, an end of 30 gives 20, while an end of 4 gives 0 rather than
// -6.
int NBacklog::windowStart() const { return std::max(std::min(m_windowEnd, rowCount()) - m_maxNoLinesToDisplay, 0); }

void NBacklog::scroll(const std::string& direction, bool closeAtEnd) { moveWindow(direction, 1, closeAtEnd); }

// Opening uses up one step. With 30 rows, a window of 10 and a closed backlog, "up" by 3 opens at
// end 30, then moves 2 to end 28, showing rows 18 to 27.
void NBacklog::moveWindow(const std::string& direction, int steps, bool closeAtEnd) {
    NovelState* state = sysVars();
    if (!state || !getTextarea()) return;
    // Empty image names make this work out the row count only, without buttons.
    if (m_maxNoLinesToDisplay == -1) setupVoiceButtons(L"", L"");
    if (m_maxNoLinesToDisplay < 1) return;  // a text area without font shows no rows
    const int total = rowCount();
    // Voices recorded for rows that never came.
    m_voices.erase(m_voices.lower_bound(total), m_voices.end());
    if (steps <= 0) return;

    if (direction == "up") {
        if (!state->m_backlogShown.get(true) || m_text.empty()) {
            // The backlog opens on its last rows.
            m_windowEnd = total;
            state->m_backlogShown.set(true, false);
            --steps;
        }
        // The end doesn't go below a full window, so scrolling stops once row 0 is at the top; a
        // text shorter than the window doesn't move.
        if (m_windowEnd > m_maxNoLinesToDisplay) m_windowEnd = std::max(m_windowEnd - steps, m_maxNoLinesToDisplay);
    } else if (direction == "down") {
        if (m_windowEnd < total) {
            // Reaching the last row and closing take separate calls: a move that is cut off here
            // leaves the backlog open.
            m_windowEnd = std::min(m_windowEnd + steps, total);
        } else if (closeAtEnd) {
            state->m_backlogShown.set(false, false);
            // Closing past the last row ends the wait it is meant to end, and only that one.
            auto cur = Services::pNParser ? Services::getCurParser() : nullptr;
            if (cur && cur->getParserState() == WAIT_NODIRECTPASS) cur->setParserState(PARSE_CONT);
        }
    }
    // Runs after closing too, and when the window didn't move.
    rebuildWindow();
}

void NBacklog::rebuildWindow() {
    std::shared_ptr<NTextbox> area = getTextarea();
    sTextbox* cur = area ? area->getCurrentText() : nullptr;
    if (!cur) return;
    const int total = rowCount();
    if (m_windowEnd > total) m_windowEnd = total;
    const int first = windowStart();
    // An end of -1, before the first opening, gives an empty stretch instead of a negative one.
    const int last = std::max(m_windowEnd, first);
    // The rows of the window are one stretch of the text.
    const std::size_t from = m_rowStarts[static_cast<std::size_t>(std::min(first, total - 1))];
    // Leaves out the break that ends the last row shown. With starts 0, 4, 8 and 9, rows 1 and 2
    // are characters 4 to 7.
    const std::size_t to = last < total ? m_rowStarts[static_cast<std::size_t>(last)] - 1 : m_text.size();
    const std::wstring shown = last > first ? m_text.substr(from, to > from ? to - from : 0) : std::wstring();

    // Read before pushTextState, after which cur may no longer be the current state.
    const int width = cur->m_width, height = cur->m_height;
    ActivateRenderWindow();
    // The rows already hold the layout's breaks: laid out unwrapped and without height limit.
    sTextbox* state = area->pushTextState(mainLine(), false);
    state->m_width = 0;
    state->m_height = 0;
    area->formatText(shown, true);
    area->setFlowing(false);
    // The real size has to come back: pushNewLine takes its wrap width, and setupVoiceButtons its
    // height, from the current text state. Left at 0, later lines would be kept unwrapped.
    if (sTextbox* now = area->getCurrentText()) {
        now->m_width = width;
        now->m_height = height;
    }
    m_windowHasText = !shown.empty();
}

std::wstring NBacklog::windowText() const {
    if (!m_windowHasText) return {};
    const std::shared_ptr<NTextbox>& area = m_textareaHistory.get();
    return area ? area->currentText() : std::wstring();
}

// Maps the fraction to the end of the window. With 110 rows and a window of 10, 0.5 gives 100 *
// 0.5 + 10 = 60, so rows 50 to 59 show. From 0.97 on the target is the last row, so the end can be
// reached without hitting 1 exactly.
void NBacklog::scrollToFraction(float fraction, const std::string& direction) {
    const int total = rowCount();
    int target = m_maxNoLinesToDisplay == -1
                     ? 0
                     : static_cast<int>(static_cast<float>(total - m_maxNoLinesToDisplay) * fraction) + m_maxNoLinesToDisplay;
    if (static_cast<double>(fraction) >= 0.97) target = total;
    // Small moves are ignored (a drag would rebuild the window at every pixel), except at the
    // end; measured from where the window stands now.
    if (std::abs(static_cast<double>(getScrollFraction()) - static_cast<double>(fraction)) >= 0.03 || target == total) {
        // A direction that disagrees with where the target lies gives a negative count, and the
        // window stays put.
        const int steps = direction == "up" ? m_windowEnd - target : target - m_windowEnd;
        if (steps > 0) moveWindow(direction, steps, false);
        NHelper::OutputDebugStringF(L"backlog final display line:%d (per:%f) - rendered \n", m_windowEnd,
                                    static_cast<double>(fraction));
    }
    NHelper::OutputDebugStringF(L"backlog final display line:%d (per:%f) \n", m_windowEnd, static_cast<double>(fraction));
}

float NBacklog::getScrollFraction() {
    NovelState* state = sysVars();
    if (!state || !state->m_backlogShown.get(true)) return 0.f;
    const int total = rowCount();
    const int e = std::min(std::max(m_windowEnd, 0), total);
    // Also keeps the division below from a divisor of 0, when the rows just fill the window.
    if (e == total || m_maxNoLinesToDisplay == -1 || total <= m_maxNoLinesToDisplay) return 1.f;
    // The reverse of scrollToFraction: an end of 60 with 110 rows and a window of 10 gives 50 /
    // 100 = 0.5.
    const float f = static_cast<float>(e - m_maxNoLinesToDisplay) / static_cast<float>(total - m_maxNoLinesToDisplay);
    return std::max(f, 0.f);
}

// Relies on m_voices being sorted by row. For a window of 10 from row 20 and voices at rows 18,
// 22, 27 and 35, n = 0 gives place 2, n = 1 gives place 7, and n = 2 lands on 35, outside the
// window, so (-1, "").
std::pair<int, std::wstring> NBacklog::getVisibleVoiceEntry(int n) const {
    if (m_maxNoLinesToDisplay < 1 || n < 0) return {-1, L""};
    const int start = windowStart();
    auto it = m_voices.lower_bound(start);
    for (int i = 0; i < n && it != m_voices.end(); ++i) ++it;
    if (it != m_voices.end() && it->first < start + m_maxNoLinesToDisplay) return {it->first - start, it->second};
    return {-1, L""};
}

// ---- the frame ----------------------------------------------------------------------------------

void NBacklog::Update() {
    NovelState* state = sysVars();
    if (!state) return;
    // Tried at each update, so an area let go below is looked up again by its name on the next
    // one.
    attachByName(L"NBacklog::Update");
    std::shared_ptr<NTextbox> area = registeredArea();
    // A text area that left the registry is let go: the backlog draws nothing and its scroll bar
    // is not filed again.
    if (!area && m_textareaHistory.get()) m_textareaHistory.entries().clear();
    if (m_pScrollbar && area) {
        EntityRegistry& reg = state->m_registry;
        // A scroll bar that has dropped out of the registry is put back, one layer above the text
        // area.
        if (!reg.getEntityWithNameCached(m_pScrollbar->getName(), m_scrollbarLookup)) {
            reg.InsNovelEntity(m_pScrollbar, area->getLayer() + 1, BACKLOG_SCROLLBAR_BALL);
        }
    }
    // Unlike clearLines this leaves m_windowEnd and m_windowHasText alone; windowStart and
    // rebuildWindow limit the end to the rows that exist.
    if (!state->m_gameMode) {
        m_text.clear();
        m_rowStarts.assign(1, 0);
        m_voices.clear();
    }
    if (m_pScrollbar) m_pScrollbar->Update();
    updateBase();
}

void NBacklog::Draw(int) {
    std::shared_ptr<NTextbox> area = registeredArea();
    if (!area) {
        // The text area was removed: the backlog lets it go and shows nothing.
        if (m_textareaHistory.get()) m_textareaHistory.entries().clear();
        return;
    }
    area->drawSkin();
    if (m_windowHasText) area->drawWholeText();
}

// Has to cover what Draw depends on: which area is attached, null included, whether its text is
// drawn, and the area's own look. Anything new that changes the picture in Draw belongs here too.
bool NBacklog::addFrameSignature(FrameSignature& sig) {
    std::shared_ptr<NTextbox> area = registeredArea();
    sig.add(area.get());
    if (!area) return true;
    sig.add(m_windowHasText);
    return area->addBacklogSignature(sig, m_windowHasText);
}

}  // namespace orv
