// Saved games: writing a slot (its screenshot and its document) and reading one back.
//
// A save writes both files through temporaries that are renamed over the old ones only once both
// are complete on disk, so a kill or a full disk at any moment leaves the old slot loadable. A
// load checks the whole document (it parses completely, its scripts can be read) before anything
// changes, and a load asked for while the engine walks its entities or queues runs at the start
// of the next step.
#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <filesystem>
#include <sstream>
#include <tuple>

#include <SFML/Graphics/RenderTexture.hpp>
#include <png.h>

#include "CmdHandlerTween.h"
#include "CmdHandlers.h"
#include "Entity.h"
#include "EntityRegistry.h"
#include "NParser.h"
#include "NStream.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "SaveGame.h"
#include "Services.h"
#include "Transformations.h"
#include "Variables.h"
#include "entities/NBacklog.h"
#include "entities/NButton.h"
#include "entities/NCamera.h"
#include "entities/NSprite.h"
#include "entities/NTextbox.h"

namespace orv {

using namespace save;

// Collects the last value of each finite tween, so writeEntity can save where the entity is
// heading. When two tweens of one type run, the later entry in the list overwrites the earlier. A
// flag left false tells writeEntity to keep the entity's current value.
EndValues save::finiteTweenEnds(NEntity& e) {
    EndValues v;
    for (const auto& [key, t] : e.tweens().entries()) {
        // Looping tweens have no end to jump to; saveLoopingTweens stores them instead. A negative
        // duration or broken value lists give no usable end either, so such tweens change nothing
        // in v.
        if (t.isLooping() || t.duration < 0 || !t.hasValidLists()) continue;
        const auto& d = t.destVals;
        switch (t.tweenType) {
        case TweenType::POSITION:
            // Both coordinates are required: a list with one value leaves position false, and the
            // current position is saved.
            if (d.size() >= 2) v.position = true, v.pos = {d[0], d[1]};
            break;
        case TweenType::ROTATION:
            if (!d.empty()) v.rotation = true, v.rot = d[0];
            break;
        case TweenType::ZOOM:
            // Tween values are percentages while the saved scale is a factor. {150} gives 1.5 on
            // both axes, {150, 50} gives 1.5 across and 0.5 down.
            if (!d.empty()) v.scale = true, v.scl = {d[0] / 100.0f, (d.size() > 1 ? d[1] : d[0]) / 100.0f};
            break;
        case TweenType::COLOR:
            if (d.size() == 4) {
                v.colour = true;
                // A negative channel is not copied, so it stays at -1 or at what an earlier colour
                // tween set. {-1, -1, -1, 0} ends fully transparent and leaves red, green and blue
                // to the entity.
                for (int i = 0; i < 4; ++i)
                    if (d[i] >= 0) v.rgba[i] = d[i];
            }
            break;
        default: break;
        }
    }
    return v;
}

namespace {

using Clock = std::chrono::steady_clock;

// The largest slot document read back: far beyond any scene, small enough to parse at once.
constexpr std::size_t kMaxDocumentBytes = std::size_t(256) << 20;
// The most entities one document may restore (more are skipped with one line).
constexpr int kMaxEntities = 200000;

// ---- PNG ------------------------------------------------------------------------------------------

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    // libpng hands over the data in many pieces, so each is appended. The io pointer is the string
    // given to png_set_write_fn in encodePng.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Must exist although it does nothing: given a null flush function, libpng falls back to its own,
// which treats the io pointer as a FILE*.
void pngFlush(png_structp) {}

// The image as PNG bytes in memory (what the slot's temporary file receives).
bool encodePng(const sf::Image& image, std::string& out) {
    const sf::Vector2u size = image.getSize();
    // PNG allows no zero width or height, and rows would have nothing to point at.
    if (size.x == 0 || size.y == 0) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Built before setjmp on purpose. libpng reports errors with longjmp, which runs no
    // destructors, so an object with a destructor that is created after setjmp would be jumped
    // over.
    std::vector<png_bytep> rows(size.y);
    png_bytep pixels = const_cast<png_bytep>(image.getPixelsPtr());
    // Four bytes per pixel, rows without padding: at a width of 1280, row 2 starts at byte 10240.
    // The cast to size_t comes first so the product is not computed in 32 bits.
    for (unsigned y = 0; y < size.y; ++y) rows[y] = pixels + std::size_t(y) * size.x * 4;
    // setjmp returns 0 on the first pass; any libpng error in the calls below comes back here with
    // a non-zero value. The string may then hold part of a picture, so callers use it only when
    // the result is true.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, size.x, size.y, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // A low zlib level (the scale ends at 9): a somewhat larger file for a shorter pause while
    // saving. The pixels are the same at any level.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- the scene as drawn ---------------------------------------------------------------------------

// Draws the scene into an image of the window's size, off-screen: no engine step runs, nothing
// is shown. In render mode 2 the entities a slot's picture leaves out are left out.
bool drawSceneImage(RenderMode mode, sf::Image& out) {
    NovelState* state = Services::SysVars();
    // The window supplies both the size and the view of the picture, so without an open one there
    // is nothing to draw by.
    if (!state || !Services::pRenderWindow || !Services::pRenderWindow->isOpen()) return false;
    const sf::Vector2u size = Services::pRenderWindow->getSize();
    sf::RenderTexture target;
    if (!target.create(size.x, size.y)) {
        NHelper::OutputDebugStringF(L"ERROR. [saveSaveData] no off-screen picture of %ix%i can be made \n",
                                    static_cast<int>(size.x), static_cast<int>(size.y));
        return false;
    }
    // With the window's own view, coordinates land on the same pixels as on screen.
    target.setView(Services::pRenderWindow->getView());
    // The render mode is shared state, so it is changed only around the drawing and put back
    // afterwards.
    const RenderMode was = state->m_renderMode;
    state->m_renderMode = mode;
    target.clear(state->m_clearColour.get(true));
    // From here drawing goes to target, a local object. The override must be reset before this
    // function returns, or the engine would keep a pointer to a destroyed texture.
    Services::setRenderTargetOverride(&target);
    Services::DrawEntities();
    Services::setRenderTargetOverride(nullptr);
    state->m_renderMode = was;
    // SFML completes the texture's contents in display(), so the pixels may be copied only after
    // it.
    target.display();
    out = target.getTexture().copyToImage();
    // Working on a RenderTexture makes another OpenGL context current, so the window is activated
    // again before normal drawing goes on.
    ActivateRenderWindow();
    return true;
}

// ---- the document ---------------------------------------------------------------------------------

std::wstring sysPath(const std::string& slotPath, const char* extension) {
    // The slot path carries no extension, so the picture and the document share one stem: "a/1"
    // becomes "a/1.png" and "a/1.xml" behind gameFolder. No separator is added in between.
    return gameFolder + NHelper::s2ws(slotPath) + NHelper::s2ws(extension);
}

// Rounds a tween's end colour to a byte, or keeps the present one when the channel is negative.
// 127.6 gives 128, and 300 is clamped to 255, where the added half is cut off again and cannot
// overflow the byte.
std::uint8_t channel(float v, std::uint8_t now) {
    return v < 0 ? now : static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

// Writes the attributes common to all kinds first, then lets the kind's record add its own.
// applyLoad reads these attributes by the same names, so a name changed here has to change there
// too.
void writeEntity(pugi::xml_node layer, NEntity& e) {
    pugi::xml_node node = layer.append_child("entity");
    setInt(node, "nType", e.getNType());
    setAttr(node, "name", e.getName());
    setBool(node, "incamera", e.isInCamera());
    const ShaderEffect* effect = e.newestShaderEffect();
    setAttr(node, "shader-frag", effect ? effect->shaderName : std::wstring());
    std::string vars;
    // The duration goes first, then the effect's own values, separated by blanks: 500 with "a" and
    // "b" is saved as "500.000000 a b". applyLoad splits this back into the tokens of a shader
    // command line.
    if (effect && !e.getShaderHistory().empty()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%f", static_cast<double>(e.getShaderDuration()));
        vars = buf;
        for (const std::wstring& v : effect->vars) vars += " " + utf8(v);
    }
    setAttr(node, "shader-frag-vars", vars);
    // An entity without a transformable gets none of these attributes. applyLoad makes the same
    // test before it reads them.
    if (sf::Transformable* t = getEntityTransformable(&e)) {
        const EndValues end = finiteTweenEnds(e);
        // Only the fact that the origin is moved is stored, not its coordinates; the load centres
        // it again with centerEntityOrigin.
        setBool(node, "centerOrigin", t->getOrigin() != sf::Vector2f(0, 0));
        // The end of a running tween wins over the current value: an entity sliding from 0 to 400
        // and caught at 120 is saved with xPos 400.
        const sf::Vector2f pos = end.position ? end.pos : t->getPosition();
        setReal(node, "xPos", pos.x);
        setReal(node, "yPos", pos.y);
        setReal(node, "rotation", end.rotation ? end.rot : t->getRotation());
        const sf::Vector2f scale = end.scale ? end.scl : t->getScale();
        setReal(node, "scale.x", scale.x);
        setReal(node, "scale.y", scale.y);
        const sf::Color c = e.getColor();
        setInt(node, "r", end.colour ? channel(end.rgba[0], c.r) : c.r);
        setInt(node, "g", end.colour ? channel(end.rgba[1], c.g) : c.g);
        setInt(node, "b", end.colour ? channel(end.rgba[2], c.b) : c.b);
        setInt(node, "a", end.colour ? channel(end.rgba[3], c.a) : c.a);
        saveLoopingTweens(node, e);
    }
    // For a kind without a record the element stays in the document with its common attributes.
    // applyLoad finds no record for it either and passes over it.
    if (const EntityRecord* record = recordFor(e.getNType()))
        record->write(node, e);
    else
        NHelper::OutputDebugStringF(L"\nWARNING: SKIPPED ENTITIY THAT NEEDS SAVING. name:%s \n", e.getName());
}

// Copies the engine's state into doc and changes nothing in the engine. prepareLoad reads the
// Parsers section, applyLoad the entities and system values; neither of them uses Info.
void writeDocument(pugi::xml_document& doc) {
    NovelState* state = Services::SysVars();
    EntityRegistry& reg = state->m_registry;

    // The declaration is added as a node of its own. format_no_declaration in documentBytes only
    // stops pugixml from adding a default one, so the output holds exactly this one.
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";

    pugi::xml_node info = doc.append_child("Info");
    setAttr(info, "saveDate", NHelper::formatLocalTime(L"%y-%m-%d-%H:%M:%S"));
    const std::wstring& cur = state->getCurTextboxName();
    if (!cur.empty()) {
        auto e = reg.getEntityWithName(cur);
        // The name may belong to no entity or to one of another kind; the preview text is then
        // simply absent.
        if (e && e->getNType() == ntype::TEXTBOX) {
            auto* area = dynamic_cast<NTextbox*>(e.get());
            if (area) {
                // Variables are expanded now, so the preview shows their values at the time of
                // saving. Line breaks become blanks to keep it on one line.
                std::wstring shown = expandTextVariables(area->currentText(), area);
                std::replace(shown.begin(), shown.end(), L'\n', L' ');
                setAttr(info, "saveCurText", shown);
            }
        }
    }

    pugi::xml_node parsers = doc.append_child("Parsers");
    if (Services::pNParser) {
        for (const auto& p : Services::pNParser->m_parserDeque) {
            // The message box's script is left out, as are its entities further down, so a game
            // saved from a message box does not come back inside it.
            if (!p || p->getScriptName() == state->m_msgboxScript) continue;
            pugi::xml_node x = parsers.append_child("parser");
            setAttr(x, "scriptname", p->getScriptName());
            setInt(x, "readlineno", p->m_readLineNo);
            setInt(x, "script_type", p->getScriptType());
            setInt(x, "parser_state", static_cast<int>(p->getParserState()));
            // m_scenario can be empty, so that is tested before its value is read; empty is saved
            // as false.
            setBool(x, "parsing_scenario", !p->m_scenario.empty() && p->m_scenario.get());
            NHelper::OutputDebugStringF(
                L"(Services::saveSaveData) PUSHED PARSER. scriptname:%s, readlineno:%i, parser_state:%i \n",
                p->getScriptName(), p->m_readLineNo, static_cast<int>(p->getParserState()));
        }
    }

    pugi::xml_node entities = doc.append_child("Entities");
    // The order in the document is the order of re-creation, since applyLoad makes each entity as
    // it meets it. Layers and the entities within them are therefore written as the registry holds
    // them.
    for (const auto& [number, list] : reg.entityLayers) {
        pugi::xml_node layer = entities.append_child("layer");
        setAttr(layer, "number", std::to_string(number));
        for (const auto& e : list) {
            if (!e) continue;
            if (e->getScriptType() == scripttype::MSGBOX) {
                NHelper::OutputDebugStringF(L"SKIPPING ENTITIY SAVE. name:%s \n", e->getName());
                continue;
            }
            // Names starting with '~' mark entities that are never put into a slot.
            if (!e->getName().empty() && e->getName()[0] == L'~') continue;
            // Gone, or fading out to go: not part of the scene the player returns to.
            if (e->isRemovedOrRemoving()) continue;
            writeEntity(layer, *e);
        }
    }

    writeSysEntities(doc.append_child("SysEntities"));

    pugi::xml_node vars = doc.append_child("SysVars");
    pugi::xml_node settings = vars.append_child("Settings");
    const sf::Color clear = state->m_clearColour.get(true);
    setInt(settings, "clear.r", clear.r);
    setInt(settings, "clear.g", clear.g);
    setInt(settings, "clear.b", clear.b);
    setInt(settings, "clear.a", clear.a);
    pugi::xml_node related = vars.append_child("EntityRelated");
    setAttr(related, "curUseTextareaName", state->getCurTextboxName());
    setBool(related, "textAutoWait", state->textAutoWait.get(true));

    pugi::xml_node anims = vars.append_child("Animations");
    {
        const AnimationMap& map = state->m_animations.get(true);
        // Sorting pointers copies no entries and makes the output independent of the map's own
        // order, so the same state gives the same text.
        std::vector<const AnimationMap::value_type*> sorted;
        for (const auto& entry : map) sorted.push_back(&entry);
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
        for (const auto* entry : sorted) {
            pugi::xml_node a = anims.append_child("animRes");
            setAttr(a, "name", entry->first);
            setAttr(a, "tokens", NHelper::joinTokens(entry->second));
        }
    }
    pugi::xml_node macros = vars.append_child("Macros");
    // Macro rules keep the order they are held in, unlike the sorted animations and variables, and
    // are set again in that order. The load goes by the parent element and ignores the name of the
    // children.
    for (const auto& [pattern, result] : state->m_macros.get(true).rules()) {
        pugi::xml_node m = macros.append_child("animRes");
        setAttr(m, "regex", pattern);
        setAttr(m, "result", result);
    }
    pugi::xml_node triggers = vars.append_child("InputTriggers");
    for (auto [listName, itemName, map] : {std::tuple{"KeyTriggers", "KeyTrigger", &state->m_keyTriggers},
                                           std::tuple{"MouseTriggers", "MouseTrigger", &state->m_mouseTriggers}}) {
        pugi::xml_node list = triggers.append_child(listName);
        for (const auto& [code, t] : *map) {
            pugi::xml_node k = list.append_child(itemName);
            setInt(k, "key", code);
            setInt(k, "triggerLine", t.triggerLine);
            setAttr(k, "trigger_function", t.trigger_function);
        }
    }
    pugi::xml_node variables = vars.append_child("Variables");
    {
        // All variables are written, those starting with '*' included; it is applyLoad that passes
        // over those.
        const VariableMap& map = state->m_variables.get(true);
        std::vector<const VariableMap::value_type*> sorted;
        sorted.reserve(map.size());
        for (const auto& entry : map) sorted.push_back(&entry);
        std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
        for (const auto* entry : sorted) {
            pugi::xml_node v = variables.append_child("var");
            setAttr(v, "var_name", entry->first);
            setAttr(v, "var_val", entry->second);
        }
    }
}

std::string documentBytes(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, PUGIXML_TEXT("\t"), pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

void writeFailed(const std::wstring& file, const std::string& reason) {
    NHelper::OutputDebugStringF(L"ERROR. [saveSaveData] %s could not be written (%S): the slot keeps its old files \n",
                                file, reason);
}

// ---- reading back ---------------------------------------------------------------------------------

struct SavedParser {
    std::wstring name;
    // The script's source, read by prepareLoad, so applyLoad needs no script file for the saved
    // stack once it has started to change the engine.
    std::wstring text;
    int line = 0;
    std::uint8_t type = scripttype::MAIN;
    ParserState state = PARSE_CONT;
    bool scenario = false;
};

}  // namespace

// Everything a load needs, checked: nothing of the engine has changed yet.
struct Services::PreparedLoad {
    std::string slot;
    // Kept until applyLoad is done: the nodes it walks are only handles into this document.
    pugi::xml_document doc;
    std::vector<SavedParser> parsers;
};

namespace {

// The load waiting for the next step, or null. There is room for one: a second request replaces
// the first.
std::unique_ptr<Services::PreparedLoad> g_requestedLoad;

void refuse(const std::wstring& path, const std::wstring& why) {
    NHelper::OutputDebugStringF(L"[loadSaveData] WARNING. savefile:%s does not exist or has an error (%s): nothing "
                                L"is loaded%s \n",
                                path, why, NHelper::scriptPlace());
}

}  // namespace

// Runs the checks from cheap to costly: file present, size, reading, parsing, then each script. A
// failure logs its reason and returns null, and the running game carries on untouched.
std::unique_ptr<Services::PreparedLoad> Services::prepareLoad(const std::string& slotPath) {
    const std::wstring path = sysPath(slotPath, ".xml");
    std::string bytes;
    const platform::FileStamp stamp = platform::fileStamp(NHelper::ws2s(path));
    if (!stamp.exists) {
        refuse(path, L"no such file");
        return nullptr;
    }
    // Tested before reading, so an oversized file never gets into memory. A file of exactly
    // 268435456 bytes still passes.
    if (stamp.size > kMaxDocumentBytes) {
        refuse(path, L"larger than any slot document");
        return nullptr;
    }
    if (!NHelper::readBinaryFile(NHelper::ws2s(path), bytes)) {
        refuse(path, L"cannot be read");
        return nullptr;
    }
    auto load = std::make_unique<PreparedLoad>();
    load->slot = slotPath;
    // Parsed in place from the bytes read: the only copy of the document.
    const pugi::xml_parse_result parsed =
        load->doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    // load_buffer gives the document its own copy of the text, so the nodes do not point into
    // bytes. clear() alone would keep the capacity, hence the request to shrink.
    bytes.clear();
    bytes.shrink_to_fit();
    if (!parsed) {
        refuse(path, NHelper::s2ws(std::string(parsed.description())) + L" at byte " +
                         std::to_wstring(static_cast<long long>(parsed.offset)));
        return nullptr;
    }
    ReadContext ctx{NHelper::s2ws(slotPath), L""};
    for (pugi::xml_node p : load->doc.child("Parsers").children()) {
        // Tested before a script is added: MAX_PARSER_DEPTH scripts pass, one more refuses the
        // whole slot rather than dropping a script.
        if (load->parsers.size() >= static_cast<size_t>(MAX_PARSER_DEPTH)) {
            refuse(path, L"more scripts than the parser stack holds");
            return nullptr;
        }
        SavedParser saved;
        saved.name = text(p, "scriptname");
        if (saved.name.empty()) {
            refuse(path, L"a saved script has no name");
            return nullptr;
        }
        if (!NStream::ReadScriptFile(saved.name, saved.text, L"a saved game")) {
            refuse(path, L"its script " + saved.name + L" cannot be read");
            return nullptr;
        }
        // The upper bound also keeps the line + 1 in applyLoad from overflowing.
        saved.line = integer(p, "readlineno", 0, 1 << 30, ctx);
        saved.type = static_cast<std::uint8_t>(integer(p, "script_type", 1, 5, ctx));
        // The stack has exactly one main script, the first. A later one saved as MAIN is turned
        // into PUSHED, whatever the document says.
        if (load->parsers.empty()) saved.type = scripttype::MAIN;
        else if (saved.type == scripttype::MAIN) saved.type = scripttype::PUSHED;
        // Held to the range of the states first, so the cast gives no value beyond the last one.
        saved.state = static_cast<ParserState>(integer(p, "parser_state", 0, WAIT_NODIRECTPASS, ctx));
        saved.scenario = flag(p, "parsing_scenario");
        load->parsers.push_back(std::move(saved));
    }
    // applyLoad takes the first script without asking whether there is one.
    if (load->parsers.empty()) {
        refuse(path, L"it holds no script");
        return nullptr;
    }
    return load;
}

// Loads at once: applyLoad removes the entities and replaces the parser stack before this returns,
// so no caller may be walking either. Such callers use requestLoad.
bool Services::loadSaveData(const std::string& slotPath) {
    auto load = prepareLoad(slotPath);
    if (!load) return false;
    applyLoad(*load);
    return true;
}

// The slot is read and checked now, so the caller learns of a bad one immediately. What is loaded
// later is the document as it stood at the request, even if the slot is overwritten in between.
bool Services::requestLoad(const std::string& slotPath) {
    auto load = prepareLoad(slotPath);
    if (!load) return false;
    // The line that asked reads no further: the loaded script takes over at the next step.
    if (auto cur = pNParser ? getCurParser() : nullptr) cur->setParserState(PARSE_STOP);
    g_requestedLoad = std::move(load);
    return true;
}

bool Services::loadRequested() { return g_requestedLoad != nullptr; }

void Services::runRequestedLoad() {
    if (!g_requestedLoad) return;
    // The request is taken out before it runs. Scripts run by applyLoad may ask for another load,
    // which then waits for the next call instead of being lost or repeated.
    std::unique_ptr<PreparedLoad> load = std::move(g_requestedLoad);
    NovelState* state = SysVars();
    if (!state) return;
    // wait and jump do nothing while the saved scripts finish.
    const RenderMode was = state->m_renderMode;
    state->m_renderMode = 3;
    applyLoad(*load);
    // Fetched again, because applyLoad runs scripts in between.
    state = SysVars();
    // The mode from before comes back, except 3, which would leave the game in the mode meant for
    // loading: 2 returns to 2, 3 becomes 0.
    if (state) state->m_renderMode = was == 3 ? 0 : was;
}

// The order matters: the old scene goes first, then parsers and system values are set, so the
// commands that make the entities run against the loaded state. Once the removal has begun there
// is no way back; a bad entity is skipped and the rest goes on.
void Services::applyLoad(PreparedLoad& load) {
    const auto start = Clock::now();
    NovelState* state = SysVars();
    if (!state) return;
    EntityRegistry& reg = state->m_registry;
    ReadContext ctx{NHelper::s2ws(load.slot), L""};
    // Has to happen while the old main script still exists; the stack is replaced below.
    if (pNParser && pNParser->getParserCount() > 0) getMainParser()->SaveCurReadlineTracker();

    NHelper::OutputDebugStringF(L"\nLOAD STARTED \n");
    RemoveEntities();
    reg.backlog = std::make_shared<NBacklog>();

    // Parsers: the saved stack, each reading on after its saved line.
    {
        auto& first = load.parsers.front();
        auto stack = std::make_unique<orv::NParser>(first.name, first.text);
        for (size_t i = 1; i < load.parsers.size(); ++i) {
            auto& p = load.parsers[i];
            // The text is moved out, so a PreparedLoad can be applied only once.
            stack->pushParser(std::make_shared<Parser>(p.name, std::move(p.text), p.type));
        }
        // The new stack is complete before it replaces the old one, whose parsers are released
        // here.
        pNParser = std::move(stack);
        // Saved scripts and parsers match by position. The second bound covers a stack that ends
        // up with fewer parsers than were pushed.
        for (size_t i = 0; i < load.parsers.size() && i < pNParser->m_parserDeque.size(); ++i) {
            const auto& parser = pNParser->m_parserDeque[i];
            parser->seekLine(load.parsers[i].line + 1);
            parser->setParserState(load.parsers[i].state);
            parser->setScenario(load.parsers[i].scenario);
        }
    }

    // System values.
    pugi::xml_node sysVars = load.doc.child("SysVars");
    {
        pugi::xml_node s = sysVars.child("Settings");
        state->m_clearColour.set(sf::Color(byte(s, "clear.r", ctx), byte(s, "clear.g", ctx), byte(s, "clear.b", ctx),
                                           byte(s, "clear.a", ctx)),
                                 false);
        state->m_textReadMethod = 0;
        pugi::xml_node related = sysVars.child("EntityRelated");
        state->curUseTextareaName.set(text(related, "curUseTextareaName"), false);
        state->textAutoWait.clear();
        state->textAutoWait.set(flag(related, "textAutoWait"), false);

        // Starts from the current animations: saved names overwrite, names the slot does not hold
        // stay. Macros and variables are merged the same way, whereas the triggers below are
        // replaced as a whole.
        AnimationMap anims = state->m_animations.get(true);
        for (pugi::xml_node a : sysVars.child("Animations").children())
            anims[text(a, "name")] = NHelper::tokenize(text(a, "tokens"));
        state->m_animations.set(std::move(anims), false);

        MacroMap macros = state->m_macros.get(true);
        for (pugi::xml_node m : sysVars.child("Macros").children()) {
            const std::wstring pattern = text(m, "regex");
            if (!pattern.empty()) macros.set(pattern, text(m, "result"));
        }
        state->m_macros.set(std::move(macros), false);

        state->m_keyTriggers.clear();
        state->m_mouseTriggers.clear();
        pugi::xml_node triggers = sysVars.child("InputTriggers");
        for (auto [list, into] : {std::pair{triggers.child("KeyTriggers"), &state->m_keyTriggers},
                                  std::pair{triggers.child("MouseTriggers"), &state->m_mouseTriggers}}) {
            for (pugi::xml_node t : list.children()) {
                Trigger trig;
                trig.triggerLine = integer(t, "triggerLine", -1, 1 << 30, ctx);
                trig.trigger_function = text(t, "trigger_function");
                (*into)[integer(t, "key", -1, 1 << 20, ctx)] = std::move(trig);
            }
        }

        VariableMap vars = state->m_variables.get(true);
        for (pugi::xml_node v : sysVars.child("Variables").children()) {
            std::wstring name = text(v, "var_name");
            // Global variables live in global0.xml, which is newer than any slot.
            if (name.empty() || name[0] == L'*') continue;
            std::wstring value = text(v, "var_val");
            // An overlong value is cut to the limit rather than dropped, so the variable still
            // exists.
            if (value.size() > MAX_VARIABLE_LENGTH) value.resize(MAX_VARIABLE_LENGTH);
            vars[std::move(name)] = std::move(value);
        }
        state->m_variables.set(std::move(vars), false);
    }

    // Entities, each made again by the command that makes its kind.
    int restored = 0;
    const std::wstring& noCamera = pNCommands ? pNCommands->getString(WordKeys::CmdOptions_noCamera) : EMPTY_WSTRING;
    for (pugi::xml_node layer : load.doc.child("Entities").children()) {
        const std::wstring layerToken =
            std::to_wstring(integer(layer, "number", -1000000, 1000000, ctx));
        for (pugi::xml_node node : layer.children()) {
            ctx.entity = text(node, "name");
            // Counts every element, also those skipped below. Element 200001 logs the line and
            // leaves this layer; the same test after the inner loop ends the outer one.
            if (++restored > kMaxEntities) {
                NHelper::OutputDebugStringF(L"WARNING. [loadSaveData] slot:%s holds more than %i entities: the rest "
                                            L"are skipped \n",
                                            ctx.slot, kMaxEntities);
                break;
            }
            const int type = integer(node, "nType", -1, 255, ctx);
            const EntityRecord* record = recordFor(static_cast<NType>(type));
            // The name is needed because the new entity is found again by it after the command has
            // run.
            if (!record || ctx.entity.empty()) {
                NHelper::OutputDebugStringF(L"WARNING: (Services::loadSaveData) ntype:%i not loaded \n", type);
                continue;
            }
            const bool inCamera = flag(node, "incamera");
            // An empty token means in camera; otherwise the script word for no camera is passed,
            // as in a script line.
            record->make(node, layerToken, inCamera ? EMPTY_WSTRING : noCamera, ctx);
            // make returns nothing, so the lookup shows whether the command produced an entity. If
            // not, the element is left behind.
            auto e = reg.getEntityWithName(ctx.entity);
            if (!e) continue;
            // The record's finish function expects its own kind, so an entity of the same name but
            // another kind must not reach it.
            if (e->getNType() != type) {
                NHelper::OutputDebugStringF(L"WARNING. [loadSaveData] slot:%s entity:%s is of kind %i, the slot "
                                            L"holds kind %i: it is not restored \n",
                                            ctx.slot, ctx.entity, static_cast<int>(e->getNType()), type);
                continue;
            }
            if (sf::Transformable* t = getEntityTransformable(e.get())) {
                // Centring comes before the position, so any shift it causes is overwritten by the
                // saved coordinates. The transformable is fetched again afterwards.
                if (flag(node, "centerOrigin")) centerEntityOrigin(*e);
                t = getEntityTransformable(e.get());
                t->setPosition(static_cast<float>(number(node, "xPos", -kCoordinateLimit, kCoordinateLimit, ctx)),
                               static_cast<float>(number(node, "yPos", -kCoordinateLimit, kCoordinateLimit, ctx)));
                t->setRotation(static_cast<float>(number(node, "rotation", -1.0e6, 1.0e6, ctx)));
                t->setScale(static_cast<float>(number(node, "scale.x", -1.0e4, 1.0e4, ctx)),
                            static_cast<float>(number(node, "scale.y", -1.0e4, 1.0e4, ctx)));
                e->setInCamera(inCamera);
                e->setColor(sf::Color(byte(node, "r", ctx), byte(node, "g", ctx), byte(node, "b", ctx),
                                      byte(node, "a", ctx)));
                const std::wstring shader = text(node, "shader-frag");
                if (!shader.empty()) {
                    // Laid out like a script line: an empty command slot, the entity's name as an
                    // exact pattern, the shader, then the duration and the effect's values from
                    // index 3 on.
                    TokenList line = {L"", EntityRegistry::exactNamePattern(ctx.entity), shader};
                    for (std::wstring& v : NHelper::tokenize(text(node, "shader-frag-vars"))) line.push_back(std::move(v));
                    if (line.size() > 3 && !NHelper::isNumberQuiet(line[3])) {
                        if (auto d = NHelper::toDouble(line[3])) line[3] = plain(std::clamp(*d, 0.0, 2.0e9));
                    }
                    ExecuteShaderEffect(line, false);
                }
                // After the fixed values on purpose: the loops set their own initial values, which
                // have to win over the saved position, scale or colour.
                loadLoopingTweens(node, *e, ctx);
            }
            // Runs for entities without a transformable as well.
            record->finish(node, *e, ctx);
        }
        if (restored > kMaxEntities) break;
    }
    // Otherwise log lines from the system entities would name the last entity read.
    ctx.entity.clear();

    readSysEntities(load.doc.child("SysEntities"), ctx);

    if (pNParser && pNParser->getParserCount() > 0) getMainParser()->LoadCurReadlineTracker();
    NHelper::OutputDebugStringF(L"LOAD COMPLETE \n\n");

    // The pushed scripts run to their end; one that waits stays (its wait is kept).
    while (pNParser && pNParser->getParserCount() > 1) {
        // Each pass must shrink the stack, or the loop would not end. With three scripts the count
        // goes 3, 2, 1; a script that waits leaves it unchanged, which logs the line and stops.
        const int before = pNParser->getParserCount();
        auto cur = getCurParser();
        cur->setParserState(PARSE_CONT);
        AutoContScript_ifNeeded();
        if (pNParser->getParserCount() >= before) {
            NHelper::OutputDebugStringF(L"WARNING. [loadSaveData] slot:%s script %s waits at line %i: it stays on "
                                        L"the parser stack \n",
                                        ctx.slot, cur->getScriptName(), cur->m_readLineNo);
            break;
        }
    }

    state = SysVars();
    if (state) state->m_msgboxInUse.clear();
    // Calls deferred by the old scene or during the load itself are dropped, so none of them runs
    // in the restored one.
    m_deferredFunctions.clear();
    forceRender();
    NHelper::CalcTimePassed(start, L"[execLoad]");
}

// ---- saving ---------------------------------------------------------------------------------------

bool Services::saveSaveData(const std::string& slotPath, bool picture) {
    const auto start = Clock::now();
    NovelState* state = SysVars();
    if (!state) return false;
    const std::wstring pngPath = sysPath(slotPath, ".png");
    const std::wstring xmlPath = sysPath(slotPath, ".xml");
    const std::wstring folder = std::filesystem::path(xmlPath).parent_path().wstring();
    if (!folder.empty() && !platform::makeDirectories(NHelper::ws2s(folder))) {
        writeFailed(xmlPath, "its folder cannot be made");
        // Once the state is known, each way out leaves the render mode at 0; this early return
        // comes before the reset further down.
        state->m_renderMode = 0;
        return false;
    }

    // The slot's picture: the scene by the screenshot rules, drawn off-screen.
    sf::Image shot;
    std::string png;
    // A picture that is not wanted or fails does not stop the save. The slot then keeps the .png
    // it had, if any.
    const bool drawn = picture && drawSceneImage(2, shot) && encodePng(shot, png);
    state->m_renderMode = 0;
    if (picture && !drawn) NHelper::OutputDebugStringF(L"WARNING. [saveSaveData] no picture for %s \n", pngPath);

    NHelper::OutputDebugStringF(L"\nSAVE STARTED \n");
    pugi::xml_document doc;
    writeDocument(doc);
    // Both files are complete in memory before anything is written to disk.
    const std::string bytes = documentBytes(doc);

    // Both temporaries complete on disk before either file is replaced.
    std::string error;
    platform::PreparedWrite pngWrite, xmlWrite;
    if (drawn && !platform::prepareFileAtomic(NHelper::ws2s(pngPath), png, pngWrite, &error)) {
        writeFailed(pngPath, error);
        return false;
    }
    if (!platform::prepareFileAtomic(NHelper::ws2s(xmlPath), bytes, xmlWrite, &error)) {
        // Also reached when no picture was prepared, so pngWrite may still be in its initial state
        // here.
        platform::abandonFileAtomic(pngWrite);
        writeFailed(xmlPath, error);
        return false;
    }
    // The document goes first because a load needs only that. If this fails, the new picture is
    // dropped too, so it never stands beside the old document.
    if (!platform::commitFileAtomic(xmlWrite, &error)) {
        platform::abandonFileAtomic(pngWrite);
        writeFailed(xmlPath, error);
        return false;
    }
    // The document is already in place, so a failure here costs only the new picture and the save
    // still counts as done.
    if (drawn && !platform::commitFileAtomic(pngWrite, &error)) writeFailed(pngPath, error);
    // Slot buttons show the slot's new picture.
    saveSlotsChanged();

    if (pNParser && pNParser->getParserCount() > 0) getMainParser()->SaveCurReadlineTracker();
    NHelper::OutputDebugStringF(L"SAVE COMPLETE \n\n");
    NHelper::CalcTimePassed(start, L"[execSave]");
    return true;
}

bool Services::saveScreenshot(const std::wstring& path) {
    sf::Image shot;
    std::string png;
    // Uses mode 0, so what a slot's picture leaves out is not left out here. With a single file
    // there is no pair to keep together, and one atomic write is enough.
    if (!drawSceneImage(0, shot) || !encodePng(shot, png)) return false;
    std::string error;
    if (!platform::writeFileAtomic(NHelper::ws2s(path), png, &error)) {
        NHelper::OutputDebugStringF(L"ERROR. [ExecuteScreenshot] %s could not be written (%S) \n", path, error);
        return false;
    }
    return true;
}

}  // namespace orv
