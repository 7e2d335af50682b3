// The editor host's text push, interactable image and report.
#include "EditorHost.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <string_view>

#include "NParser.h"
#include "NovelState.h"
#include "Parser.h"
#include "ResourcePool.h"
#include "Services.h"
#include "Transformations.h"
#include "entities/NSprite.h"

namespace orv::DLL {

namespace {

// Reads a text line by line as a string stream with getline would: a stream is good until a
// read reaches the end of the text (a last line without a line feed reaches it as it is read;
// after a final line feed the next read fails with nothing).
class LineCursor {
public:
    explicit LineCursor(const std::wstring& text) : m_text(text) {}
    bool good() const { return m_good; }
    std::wstring_view next() {
        if (!m_good) return {};
        if (m_pos >= m_text.size()) {
            m_good = false;
            return {};
        }
        const size_t nl = m_text.find(L'\n', m_pos);
        const size_t end = nl == std::wstring::npos ? m_text.size() : nl;
        const std::wstring_view line(m_text.data() + m_pos, end - m_pos);
        if (nl == std::wstring::npos) {
            m_pos = m_text.size();
            m_good = false;
        } else {
            m_pos = nl + 1;
        }
        return line;
    }

private:
    const std::wstring& m_text;
    size_t m_pos = 0;
    bool m_good = true;
};

const wchar_t* yesNo(bool b) { return b ? L"true" : L"false"; }

// A float pointer position as an int, truncated toward zero (and held within int).
int truncatedCoordinate(float v) {
    if (!std::isfinite(v)) return 0;
    if (v >= static_cast<float>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<float>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// Copies name into buffer with its zero, cut to the buffer's capacity (never inside a
// surrogate pair).
void copyName(const std::wstring& name, char16_t* buffer) {
    std::u16string text = NHelper::ws2u16(name);
    size_t n = std::min(text.size(), DLL_INFORMATION_NAME_CAPACITY - 1);
    if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    std::copy_n(text.data(), n, buffer);
    buffer[n] = u'\0';
}

}  // namespace

int sharedLeadingLines(const std::wstring& oldText, const std::wstring& newText, int parserLine) {
    LineCursor older(oldText), newer(newText);
    std::wstring_view a, b;
    int n = 0;
    while (a == b && older.good() && newer.good() && n <= parserLine) {
        a = older.next();
        b = newer.next();
        ++n;
    }
    return std::max(n - 1, 0);
}

void setNovelScriptText(const std::wstring& name, const std::wstring& text, int line, bool reset) {
    NovelState* state = Services::SysVars();
    if (!state || !Services::pNParser) return;
    if (Services::getNovelStateCount() > 1) {
        // Test play reads the main script on a copy of the state: moving it now would read the
        // edited text into the play, and leaving test play puts the script back as it was.
        NHelper::OutputDebugStringF(L"WARNING. [Engine:setNovelScriptText] refused during test play (filename: %s, "
                                    L"lineno: %d): leave test play first \n",
                                    name, line);
        return;
    }
    auto cur = Services::getCurParser();
    auto main = Services::getMainParser();
    if (!cur || !main) {
        NHelper::OutputDebugStringF(L"WARNING. [Engine:setNovelScriptText] there is no main script: ignored \n");
        return;
    }
    if (name == cur->m_scriptName && line == cur->m_readLineNo && !reset) {
        NHelper::OutputDebugStringF(L"[Engine:setNovelScriptText:invalid] filename: %s (same), lineno: %d (same), "
                                    L"resetScript: %s [return] \n",
                                    name, line, yesNo(reset));
        return;
    }
    if (line != -1 && line <= 0) {
        NHelper::OutputDebugStringF(L"[Engine:setNovelScriptText:invalid] Invalid lineno argument: %d [return]\n", line);
        return;
    }

    Services::pNParser->popToMainParser();
    Services::m_deferredFunctions.clear();
    const auto start = std::chrono::steady_clock::now();

    // Another script than the one the main parser reads: its lines have nothing to do with the
    // old text, and the old script is not what the editor shows any more.
    const bool otherScript = name != main->m_scriptName;
    if (otherScript) {
        NHelper::OutputDebugStringF(L"[DLL::setNovelScriptText:reset-script] filename:%s is not the main script (%s): "
                                    L"the script is reset \n",
                                    name, main->m_scriptName);
        reset = true;
    }
    const int same = otherScript ? 0 : sharedLeadingLines(main->m_infile.text(), text, main->m_readLineNo);

    NHelper::CalcTimePassed(start, L"[DLL::setNovelScriptText]");
    NHelper::OutputDebugStringF(L"[DLL::setNovelScriptText:reset-script] oldNewScriptSameUntilLine:%i \n", same);

    if (!reset) {
        NHelper::OutputDebugStringF(L"[DLL::setNovelScriptText:same-script] filename:%s, lineno:%d \n", name, line);
        if (line != -1 && line < main->m_readLineNo) {
            NHelper::OutputDebugStringF(L"[DLL::setNovelScriptText:same-script] destination line:%d < parser "
                                        L"curline:%d. amend entity list\n",
                                        line, main->m_readLineNo);
            main->seekLine(line);
        }
    } else {
        NHelper::OutputDebugStringF(L"[DLL::setNovelScriptText:reset-script] filename:%s, lineno:%d, "
                                    L"CurParser.readlineno:%d \n",
                                    name, line, main->m_readLineNo);
        if (same != 0) {
            NHelper::OutputDebugStringF(L"[DLL::setNovelScriptText:reset-script] AMEND CURLINE ONWARDS \n");
            main->setScriptText(name, text, false);
            // A destination before the shared lines is where the script goes: reading on from the
            // last shared line would leave the scene of that later line on screen.
            main->seekLine(line != -1 && line < same ? line : same);
        } else {
            NHelper::OutputDebugStringF(L"[DLL::setNovelScriptText:reset-script] COMPLETE RESET \n");
            main->setScriptText(name, text, true);
        }
    }
    main->ReadScript(line);
    NHelper::CalcTimePassed(start, L"\n[DLL::setNovelScriptText] COMPLETE");
}

void AddCG(const std::wstring& image) {
    NovelState* state = Services::SysVars();
    if (!state) return;
    if (Services::pRenderWindow) Services::pRenderWindow->requestFocus();
    NHelper::OutputDebugStringF(L"\nAddCG. filename:%s \n", image);
    ActivateRenderWindow();
    auto sprite = std::make_shared<NSprite>(ntype::CG, L"EDITOR_INTERACTABLE", 0);
    if (!sprite->newestState()->setImage(image)) return;
    if (!sprite->getCurActiveEntity()) return;
    centerEntityOrigin(*sprite);
    state->m_editorImage = std::move(sprite);
}

OrvaneDllInformation getDLLInformation(int* parserState, char16_t* nameBuffer, int* entityBlock, bool withEntity) {
    static OrvaneDllInformation kept{};
    if (!Services::pRenderWindow) return kept;
    NovelState* state = Services::SysVars();
    if (!state) return OrvaneDllInformation{};

    const sf::Vector2f mouse = Services::getMouseViewPosition();
    kept.mouseX = truncatedCoordinate(mouse.x);
    kept.mouseY = truncatedCoordinate(mouse.y);
    if (parserState && Services::pNParser)
        if (auto main = Services::getMainParser()) *parserState = static_cast<int>(main->m_ParserState);
    kept.updatesPerSecond = state->m_updatesPerSecond;
    kept.drawsPerSecond = state->m_drawsPerSecond;
    kept.reserved = 0;

    if (!withEntity || !entityBlock) return kept;
    EditorPick& pick = state->m_editorPick;
    if (pick.kind == 0) {
        entityBlock[0] = 0;
        return kept;
    }
    if (nameBuffer) copyName(pick.name, nameBuffer);
    entityBlock[0] = pick.kind;
    entityBlock[4] = pick.type;
    if (pick.type != 2) return kept;

    std::shared_ptr<Texture> texture;
    ActivateRenderWindow();
    if (!Services::pTexturePool || !Services::pTexturePool->getNewResource(texture, L"Images/" + pick.name, false)) {
        // Asked again every frame, the load would fail (and say so) every frame.
        NHelper::OutputDebugStringF(L"WARNING. [getDLLInformation] the placed image '%s' cannot be loaded: its report "
                                    L"is dropped \n",
                                    pick.name);
        entityBlock[0] = 0;
        pick = EditorPick{};
        return kept;
    }
    const sf::Vector2u size = texture->m_texture.getSize();
    entityBlock[1] = static_cast<int>(size.x);
    entityBlock[2] = static_cast<int>(size.y);
    entityBlock[3] = pick.zoomPercent;
    pick = EditorPick{};
    // Loaded only to read its size: unless a scene entity still shows it, the pool lets it go.
    if (texture.use_count() <= 2)
        Services::pTexturePool->rel(texture, true);
    else
        texture.reset();
    return kept;
}

}  // namespace orv::DLL
