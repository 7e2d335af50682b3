/*
 * Registers the built-in script commands and decides which of them takes a tokenized script line.
 * The constructor registers the table rows, lets the alias document rename keywords and file
 * display, type and option words, and only then builds the lookups, because these index the
 * renamed keywords. Dispatch goes from the first character of a line to the candidate commands in
 * dispatch order; a command matches by keyword and token count. Slots and name map own the
 * commands jointly, while the lookups hold plain pointers into them.
 */
#include "NovelCommands.h"

#include "Platform.h"
#include "SettingsDocument.h"

namespace orv {

namespace {

constexpr int ANY = NovelCommand::ANY;

// Token counts include the command word itself: jump with a minimum of 2 needs one argument, and
// clear with 1 to 1 takes none.
struct BuiltinCommand {
    std::wstring_view name;
    int minTokens;
    int maxTokens;
    bool exact;
    // Registered with the counts and match kind of this command (the values above repeat them).
    std::wstring_view like = {};
};

// The built-in commands in table order (slot order).
constexpr std::array<BuiltinCommand, NovelCommands::COMMAND_COUNT> kBuiltinCommands = {{
    {L"continueRead", 1, 1, true},
    {L"wait", 1, ANY, true},
    {L"bookmark", ANY, ANY, true},
    {L"jump", 2, ANY, true},
    {L"script", 2, ANY, true},
    {L"keyTrigger", 2, ANY, true},
    {L"keyTriggerReset", 1, 1, true},
    {L"macro", 3, ANY, true},
    {L"parserState", 3, 3, true},
    {L"lua", 2, ANY, true},
    {L"remove", 1, ANY, true},
    {L"clear", 1, 1, true},
    {L"bg", 2, 4, false},
    {L"cg", 6, 8, false},
    {L"button", 5, ANY, false},
    {L"sysButton", 5, ANY, false, L"button"},
    {L"btnText", 5, ANY, true},
    {L"btnBasicRes", 4, ANY, true},
    {L"btnTouchArea", 6, 6, true},
    {L"onBtnTouch", 3, ANY, true},
    {L"onBtnNotTouch", 3, ANY, true},
    {L"btnAliveRegion", 1, 1, true},
    {L"\"", ANY, ANY, false},
    {L"-\"", ANY, ANY, false},
    {L"~", ANY, ANY, false},
    {L"textbox", 9, 10, true},
    {L"useTextbox", 2, 2, true},
    {L"textClear", 1, 2, true},
    {L"textFont", 2, 3, true},
    {L"textSize", 2, 3, true},
    {L"textLineSize", 2, 3, true},
    {L"textColour", 2, 5, true},
    {L"textSpeed", 2, 3, true},
    {L"textBold", 2, 3, true},
    {L"textShadow", 2, 6, true},
    {L"textWordWrap", 2, 3, true},
    {L"textDir", 2, 3, true},
    {L"textAlignment", 2, 3, true},
    {L"textboxSkin", 2, ANY, true},
    {L"textWaitIcon", 2, 3, true},
    {L"textAutoWait", 2, 2, true},
    {L"textProgress", 2, 2, true},
    {L"textSkipMode", 2, 2, true},
    {L"text", 8, ANY, true},
    {L"backlogConfig", 6, ANY, true},
    {L"backlogReset", 1, 1, true},
    {L"parentChild", 3, ANY, true},
    {L"animation", 5, ANY, true},
    {L"loop", 3, ANY, true},
    {L"loopEnd", 2, ANY, true},
    {L"move", 4, ANY, false},
    {L"fadein", 2, ANY, true},
    {L"fadeout", 2, ANY, true},
    {L"rotate", 3, ANY, false},
    {L"zoom", 3, ANY, false},
    {L"alpha", 3, ANY, false},
    {L"cameraReset", 1, 1, true},
    {L"layer", 3, 3, true},
    {L"image", 3, ANY, true},
    {L"rgb", 3, ANY, false},
    {L"hsl", 5, ANY, false},
    {L"inverse", 3, 3, true},
    {L"blendMode", 3, ANY, true},
    {L"screenIn", 2, ANY, true},
    {L"screenOut", 2, ANY, true},
    {L"shaderEffect", 2, ANY, true},
    {L"bgm", 2, 3, false},
    {L"soundEffect", 3, 4, false},
    {L"voice", 2, 4, false},
    {L"voiceReplay", 1, 1, true},
    {L"bgvoice", 3, ANY, false},
    {L"volume", 3, ANY, false},
    {L"pause", 2, ANY, true},
    {L"play", 2, ANY, true},
    {L"movie", 8, ANY, true},
    {L"var", 4, ANY, true},
    {L"if", 3, ANY, true},
    {L"open", 2, 2, true},
    {L"endGame", 1, 1, true},
    {L"preLoad", 2, 2, true},
    {L"screen", 2, 3, true},
    {L"voicePlayType", 2, 2, true},
    {L"save", 2, 2, true},
    {L"load", 2, 2, true},
    {L"savedelete", 2, 2, true},
    {L"quickSave", 1, 1, true},
    {L"quickLoad", 1, 1, true},
    {L"savedataPage", 2, 2, true},
    {L"screenshot", 1, 1, true},
    {L"mouseCursor", 2, 2, true},
    {L"clearRGB", 2, 4, true},
    {L"trackbar", 8, ANY, true},
    {L"dialog", 3, ANY, true},
    {L"dialogResult", 2, 2, true},
    {L"timer", 4, ANY, true},
    {L"timerEnd", 2, ANY, true},
    {L"createDummyCG", 6, ANY, true},
}};

// Case-sensitive: "bgm" starts with "bg". An empty keyword would fit every word, so callers must
// rule it out first.
bool startsWith(std::wstring_view word, const std::wstring& keyword) {
    return word.size() >= keyword.size() && word.compare(0, keyword.size(), keyword) == 0;
}

// Visits the element children of node (comments and text between them play no part).
template <class Fn>
void forEachElement(pugi::xml_node node, Fn&& fn) {
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) fn(child);
}

// The element parsed last (the deepest last child), or null.
pugi::xml_node lastElement(pugi::xml_node node) {
    // Stays null when the tree holds no element; the document node itself does not count as one.
    pugi::xml_node last;
    // A text node at the end stops the walk without replacing the element found above it.
    for (pugi::xml_node n = node; n; n = n.last_child())
        if (n.type() == pugi::node_element) last = n;
    return last;
}

// pugixml reads an absent attribute as "", so callers treat a missing and a blank attribute alike.
std::wstring attributeText(pugi::xml_node node, const char* name) {
    return NHelper::s2ws(node.attribute(name).as_string());
}

}  // namespace

// ---- NovelCommand ---------------------------------------------------------------------------

NovelCommand::NovelCommand(std::wstring name, int minTokens, int maxTokens, bool exactMatch)
    : m_minTokens(minTokens),
      m_maxTokens(maxTokens == 0 ? minTokens : maxTokens),
      m_name(name),
      m_builtinName(std::move(name)),
      m_exactMatch(exactMatch),
      m_validator(exactMatch ? &NovelCommand::validateExact : &NovelCommand::validatePrefix) {}

// A minimum of ANY switches off both limits, a maximum of ANY only the upper one. bg (2 to 4)
// accepts 3 tokens and refuses 5.
bool NovelCommand::countFits(std::size_t tokenCount) const {
    // Signed, so that a negative limit is not converted to a huge unsigned number in the
    // comparisons.
    const long long n = static_cast<long long>(tokenCount);
    if (m_minTokens == ANY) return true;
    return n >= m_minTokens && (m_maxTokens == ANY || n <= m_maxTokens);
}

// A rename adds a word and does not take the old one away: with jump renamed to goto, lines with
// either word match.
bool NovelCommand::isKeyword(std::wstring_view word) const {
    // An empty keyword is no keyword: it must not make an empty word a command.
    return (!m_name.empty() && word == m_name) || word == m_builtinName;
}

// The empty test has to come first, since front() of an empty list is undefined.
bool NovelCommand::validateExact(const TokenList& tokens) const {
    if (tokens.empty() || !isKeyword(tokens.front())) return false;
    return countFits(tokens.size());
}

// The first token may run on past the keyword, so "\"Hello" belongs to the quote command. It also
// means that bg accepts the word bgm; prefixShadowed settles such overlaps.
bool NovelCommand::validatePrefix(const TokenList& tokens) const {
    if (tokens.empty()) return false;
    const std::wstring& first = tokens.front();
    if (!(!m_name.empty() && startsWith(first, m_name)) && !startsWith(first, m_builtinName)) return false;
    return countFits(tokens.size());
}

// ---- NovelCommands --------------------------------------------------------------------------

NovelCommands::NovelCommands() {
    // The row index becomes the slot number, so moving a row changes the slot of its command.
    for (std::size_t i = 0; i < kBuiltinCommands.size(); ++i) {
        const BuiltinCommand& c = kBuiltinCommands[i];
        if (c.like.empty()) {
            registerCommand(i, std::wstring(c.name), c.minTokens, c.maxTokens, c.exact);
        } else {
            // The lookup result is dereferenced unchecked, so a row's "like" must name a command
            // from an earlier row, as sysButton does with button.
            registerCommandLike(i, std::wstring(c.name), *m_commandMap.find(c.like)->second);
        }
    }
    // Renaming looks commands up in the map, so all of them must be registered by now.
    readAliasDocument();
    buildLookups();
}

// The lookups go first because their pointers do not keep a command alive. Resetting the slots
// drops one owner, and clearing the map drops the other.
NovelCommands::~NovelCommands() {
    m_keywordIndex.clear();
    m_dispatch.fill(nullptr);
    for (auto& command : m_slots) command.reset();
    m_commandMap.clear();
    m_strings.clear();
    NHelper::OutputDebugStringN(L"[~NovelCommands] DESTRUCTION COMPLETE\n");
}

// Map and slot share one object, so a rename made through the map also shows through the slot. The
// map key remains the built-in name. A slot out of range throws.
void NovelCommands::registerCommand(std::size_t slot, const std::wstring& name, int minTokens, int maxTokens,
                                    bool exact) {
    auto command = std::make_shared<NovelCommand>(name, minTokens, maxTokens, exact);
    m_commandMap[name] = command;
    m_slots.at(slot) = std::move(command);
}

// Copies the limits and match kind only; a later rename of the other command does not carry over.
void NovelCommands::registerCommandLike(std::size_t slot, const std::wstring& name, const NovelCommand& other) {
    registerCommand(slot, name, other.m_minTokens, other.m_maxTokens, other.m_exactMatch);
}

// Runs once the keywords are final: a rename made afterwards would be missing from both indexes.
void NovelCommands::buildLookups() {
    for (std::size_t i = 0; i < kDispatchOrder.size(); ++i) {
        m_dispatch[i] = find(kDispatchOrder[i]);
        // A dispatch name without a command leaves a null entry. It is filed under no character,
        // so dispatchPosition never dereferences it.
        if (!m_dispatch[i]) continue;
        // Both words are filed: jump renamed to goto is found under 'j' and under 'g'.
        for (const std::wstring* keyword : {&m_dispatch[i]->m_builtinName, &m_dispatch[i]->m_name}) {
            if (keyword->empty()) continue;
            auto& positions = m_dispatchByFirstChar[keyword->front()];
            // Since i only grows, each list stays in dispatch order and a repeat of i can only sit
            // at the back, as when both words share a first character. Positions are stored in a
            // byte, so they must not exceed 255.
            if (positions.empty() || positions.back() != i) positions.push_back(static_cast<std::uint8_t>(i));
        }
    }
    // One word can lead to several commands, because an alias may equal the keyword of another
    // command. Every slot must be filled here, as it is dereferenced without a test.
    for (const auto& command : m_slots) {
        m_keywordIndex[command->m_builtinName].push_back(command.get());
        if (!command->m_name.empty() && command->m_name != command->m_builtinName)
            m_keywordIndex[command->m_name].push_back(command.get());
    }
}

// Knows built-in names only, not renamed keywords. The pointer is non-owning and must not outlive
// this object.
const NovelCommand* NovelCommands::find(std::wstring_view builtinName) const {
    auto it = m_commandMap.find(builtinName);
    return it == m_commandMap.end() ? nullptr : it->second.get();
}

// Gives the word set by the alias document, or the built-in word if there was no rename. An
// unknown name gives EMPTY_WSTRING.
const std::wstring& NovelCommands::currentKeyword(std::wstring_view builtinName) const {
    const NovelCommand* command = find(builtinName);
    return command ? command->m_name : EMPTY_WSTRING;
}

// Tells whether a line that fits a prefix command belongs to a command whose whole keyword is the
// first token. For "bgm x", bg matches by prefix, but the index finds bgm and its count of 2 fits
// 2 to 3, so bg is shadowed.
bool NovelCommands::prefixShadowed(const NovelCommand& prefixCmd, const TokenList& tokens) const {
    if (prefixCmd.m_exactMatch || tokens.empty()) return false;
    auto it = m_keywordIndex.find(std::wstring_view(tokens.front()));
    if (it == m_keywordIndex.end()) return false;
    // The other command must accept the token count too: "bgvoice x" has 2 tokens where bgvoice
    // needs 3, so it does not shadow bg.
    for (const NovelCommand* other : it->second)
        if (other != &prefixCmd && other->validate(tokens)) return true;
    return false;
}

// The result is an index into kDispatchOrder, not a slot number; -1 means that no command takes
// the line.
int NovelCommands::dispatchPosition(const TokenList& tokens) const {
    // Every keyword is non-empty, so a command can take a line only when its first token begins
    // with the keyword's first character; the others are not asked.
    if (tokens.empty() || tokens.front().empty()) return -1;
    auto it = m_dispatchByFirstChar.find(tokens.front().front());
    if (it == m_dispatchByFirstChar.end()) return -1;
    // Positions are ascending, so the earliest command in dispatch order wins.
    for (const std::uint8_t i : it->second)
        if (takesLine(*m_dispatch[i], tokens)) return static_cast<int>(i);
    return -1;
}

// A missing key and a key filed with an empty word can look alike here; hasString tells them
// apart.
const std::wstring& NovelCommands::getString(std::wstring_view key) const {
    auto it = m_strings.find(key);
    return it == m_strings.end() ? EMPTY_WSTRING : it->second;
}

bool NovelCommands::hasString(std::wstring_view key) const { return m_strings.find(key) != m_strings.end(); }

// The empty test keeps an empty token from matching a key that has no word.
bool NovelCommands::matchesWord(std::wstring_view token, std::wstring_view key) const {
    const std::wstring& word = getString(key);
    return !word.empty() && token == word;
}

// The first value filed under a key stays; a repeat is dropped and returns false.
bool NovelCommands::fileString(const std::wstring& key, const std::wstring& value) {
    return m_strings.try_emplace(key, value).second;
}

// Each early return leaves the commands with their built-in keywords and no words filed, so the
// constructor can go on to build the lookups.
void NovelCommands::readAliasDocument() {
    SettingsDocument settings;
    if (!settings.load(/*quiet=*/true)) {
        NHelper::OutputDebugStringN(L"[NovelCommands] no settings document: built-in command words only, "
                                    L"no option or type words \n");
        return;
    }
    const std::wstring file = settings.getString(SettingsDocument::Section::Settings, "CommandFile");
    if (file.empty()) {
        NHelper::OutputDebugStringN(L"[NovelCommands] settings.xml names no CommandFile: built-in command words only, "
                                    L"no option or type words \n");
        return;
    }
    // The parts are joined as they are, without adding a separator, and gameFolder must be decided
    // before this object is constructed.
    const std::wstring path = gameFolder + CONFIG_FOLDER + file;
    pugi::xml_document doc;
    std::string bytes;
    const std::string utf8Path = NHelper::ws2s(path);
    // A folder or a missing file fails the first test, an unreadable file the second; both end in
    // the same warning.
    if (!platform::regularFileExists(utf8Path) || !NHelper::readBinaryFile(utf8Path, bytes)) {
        NHelper::OutputDebugStringF(L"WARNING. [NovelCommands] command alias document %s could not be read: "
                                    L"built-in command words only, no option or type words \n",
                                    path);
        return;
    }
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    // What parsed before an error is used, except an entry whose start tag the error cut short:
    // its last attribute would hold a half-read value.
    pugi::xml_node halfRead;
    // pugixml keeps the tree built up to the error, so reading goes on after the warning.
    if (!parsed) {
        NHelper::OutputDebugStringF(L"WARNING. [NovelCommands] command alias document %s is malformed (%S at "
                                    L"offset %i): only the entries before the error are used \n",
                                    path, parsed.description(), static_cast<long long>(parsed.offset));
        // Only these two errors strike inside a start tag, where the element added last is the
        // unfinished one. After other errors halfRead stays null and equals no entry.
        if (parsed.status == pugi::status_bad_start_element || parsed.status == pugi::status_bad_attribute)
            halfRead = lastElement(doc);
    }
    pugi::xml_node root = doc.child("ScriptStrings");
    if (!root) {
        NHelper::OutputDebugStringF(L"WARNING. [NovelCommands] command alias document %s has no ScriptStrings "
                                    L"element: built-in command words only, no option or type words \n",
                                    path);
        return;
    }

    // Words filed under a prefix + the attribute "name"; display strings come first, so they win
    // over a Keywords entry with the same key.
    auto readWords = [&](pugi::xml_node section, const std::wstring& prefix) {
        // Counts newly filed words only, so duplicates do not show in the log.
        int filed = 0;
        forEachElement(section, [&](pugi::xml_node entry) {
            if (entry == halfRead) return;
            const std::wstring name = attributeText(entry, "name");
            // An empty "custom" is still filed: it occupies the key, although matchesWord will
            // never match it.
            if (!name.empty() && fileString(prefix + name, attributeText(entry, "custom"))) ++filed;
        });
        return filed;
    };

    const int displayStrings = readWords(root.child("DisplayStrings"), L"");

    int renamed = 0;
    // Entries are found by built-in name, even after a rename. If two entries name the same
    // command, the later one wins and both are counted.
    forEachElement(root.child("Commands"), [&](pugi::xml_node entry) {
        if (entry == halfRead) return;
        const std::wstring cmd = attributeText(entry, "cmd");
        if (cmd.empty()) return;
        auto it = m_commandMap.find(std::wstring_view(cmd));
        if (it == m_commandMap.end()) {
            NHelper::OutputDebugStringF(L"WARNING. [NovelCommands] %s: '%s' is no built-in command; entry ignored \n",
                                        path, cmd);
            return;
        }
        // A keyword is one word: "goto here" gives "goto".
        const TokenList words = NHelper::tokenize(attributeText(entry, "name"));
        // A blank name must not reach front(), and the command keeps the keyword it has at this
        // point.
        if (words.empty()) {
            NHelper::OutputDebugStringF(L"WARNING. [NovelCommands] %s: empty name for command '%s'; "
                                        L"it keeps the keyword '%s' \n",
                                        path, cmd, it->second->m_name);
            return;
        }
        it->second->m_name = words.front();
        ++renamed;
    });

    // A missing section gives a null node with no children, so the calls below simply file
    // nothing. The prefixes keep a type and an option of the same name apart.
    pugi::xml_node keywords = root.child("Keywords");
    const int types = readWords(keywords.child("Types"), L"Types_");
    const int options = readWords(keywords.child("CmdOptions"), L"CmdOptions_");

    NHelper::OutputDebugStringF(L"[NovelCommands] command alias document %s: %i display strings, "
                                L"%i command keywords, %i type words, %i option words \n",
                                path, displayStrings, renamed, types, options);
}

}  // namespace orv
