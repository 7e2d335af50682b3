// The command table: the 97 built-in script commands with their token counts and match kinds,
// and the configurable words of the script language (renamed command keywords, option words,
// entity-type words and display strings), read from the game's command alias document.
//
// The alias document is named by settings.xml (Settings/CommandFile, a file under Config/):
//
//   <ScriptStrings>
//     <DisplayStrings> <s name="Msg_endGame" custom="End the game?"/> ... </DisplayStrings>
//     <Commands>       <c cmd="jump" name="goto"/> ... </Commands>
//     <Keywords>
//       <Types>        <t name="cg" custom="pic"/> ... </Types>          (key Types_cg)
//       <CmdOptions>   <o name="repeat" custom="loop"/> ... </CmdOptions>  (key CmdOptions_repeat)
//     </Keywords>
//   </ScriptStrings>
//
// There are no default option or type words: a word the document does not define is empty and
// never matches a token, so that option cannot be written in a script at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CommandDispatchOrder.h"
#include "NHelper.h"

namespace orv {

// One built-in command: the keyword scripts write, the built-in name it is registered under
// (always accepted as well), the accepted token counts (the command word included) and whether
// the first token must equal a keyword or only begin with one.
class NovelCommand {
public:
    // A token count of "any": as minimum, every count fits; as maximum, no upper limit.
    static constexpr int ANY = -1;

    // A maximum of 0 means "exactly minTokens".
    NovelCommand(std::wstring name, int minTokens, int maxTokens, bool exactMatch);
    NovelCommand(const NovelCommand&) = delete;
    NovelCommand& operator=(const NovelCommand&) = delete;

    // Whether the token list of a line (token 0 is the command word) is this command: the
    // command's own validator, validateExact or validatePrefix.
    bool validate(const TokenList& tokens) const { return (this->*m_validator)(tokens); }
    // The first token equals the current keyword or the built-in name, and the count fits.
    bool validateExact(const TokenList& tokens) const;
    // The first token begins with the current keyword or the built-in name, and the count fits.
    bool validatePrefix(const TokenList& tokens) const;

    // The word is exactly the current keyword or the built-in name.
    bool isKeyword(std::wstring_view word) const;
    bool countFits(std::size_t tokenCount) const;

    const std::wstring& name() const { return m_name; }
    const std::wstring& builtinName() const { return m_builtinName; }
    int minTokens() const { return m_minTokens; }
    int maxTokens() const { return m_maxTokens; }
    bool exactMatch() const { return m_exactMatch; }

private:
    friend class NovelCommands;
    using Validator = bool (NovelCommand::*)(const TokenList&) const;

    int m_minTokens;
    int m_maxTokens;
    std::wstring m_name;         // the keyword scripts write (the alias document may change it)
    std::wstring m_builtinName;  // never changes
    bool m_exactMatch;
    Validator m_validator;
};

// Keys of the configurable words that the engine looks up (NovelCommands::getString and
// matchesWord). Using these constants in place of literals keeps a mistyped key from silently
// reading as an undefined (empty) word.
namespace WordKeys {
inline constexpr std::wstring_view CmdOptions_none = L"CmdOptions_none";
inline constexpr std::wstring_view CmdOptions_ignoreTrans = L"CmdOptions_ignoreTrans";
inline constexpr std::wstring_view CmdOptions_noCamera = L"CmdOptions_noCamera";
inline constexpr std::wstring_view CmdOptions_repeat = L"CmdOptions_repeat";
inline constexpr std::wstring_view CmdOptions_buttonSelect = L"CmdOptions_buttonSelect";
inline constexpr std::wstring_view CmdOptions_msgboxSelect = L"CmdOptions_msgboxSelect";
inline constexpr std::wstring_view CmdOptions_movieFin = L"CmdOptions_movieFin";
inline constexpr std::wstring_view CmdOptions_userCanEnd = L"CmdOptions_userCanEnd";
inline constexpr std::wstring_view CmdOptions_nodirectpass = L"CmdOptions_nodirectpass";
inline constexpr std::wstring_view CmdOptions_vertical = L"CmdOptions_vertical";
inline constexpr std::wstring_view CmdOptions_left = L"CmdOptions_left";
inline constexpr std::wstring_view CmdOptions_right = L"CmdOptions_right";
inline constexpr std::wstring_view CmdOptions_middle = L"CmdOptions_middle";
inline constexpr std::wstring_view CmdOptions_upDown = L"CmdOptions_up.down";
inline constexpr std::wstring_view CmdOptions_leftRight = L"CmdOptions_left.right";
inline constexpr std::wstring_view CmdOptions_else = L"CmdOptions_else";
inline constexpr std::wstring_view CmdOptions_curYear = L"CmdOptions_curYear";
inline constexpr std::wstring_view CmdOptions_curMonth = L"CmdOptions_curMonth";
inline constexpr std::wstring_view CmdOptions_curDay = L"CmdOptions_curDay";
inline constexpr std::wstring_view CmdOptions_curHour = L"CmdOptions_curHour";
inline constexpr std::wstring_view CmdOptions_curMin = L"CmdOptions_curMin";
inline constexpr std::wstring_view CmdOptions_curSec = L"CmdOptions_curSec";

inline constexpr std::wstring_view Types_all = L"Types_all";
inline constexpr std::wstring_view Types_cg = L"Types_cg";
inline constexpr std::wstring_view Types_bg = L"Types_bg";
inline constexpr std::wstring_view Types_textbox = L"Types_textbox";
inline constexpr std::wstring_view Types_button = L"Types_button";
inline constexpr std::wstring_view Types_sfx = L"Types_sfx";
inline constexpr std::wstring_view Types_voice = L"Types_voice";
inline constexpr std::wstring_view Types_sysButton = L"Types_sysButton";
inline constexpr std::wstring_view Types_camera = L"Types_camera";
inline constexpr std::wstring_view Types_backlog = L"Types_backlog";
inline constexpr std::wstring_view Types_bgm = L"Types_bgm";
}  // namespace WordKeys

// The entity-type words and the NType each stands for, in the order the novel state builds
// its type-word table.
struct TypeWordKey {
    std::wstring_view key;
    std::uint8_t ntype;
};
inline constexpr std::array<TypeWordKey, 11> kTypeWordKeys = {{
    {WordKeys::Types_all, 1},
    {WordKeys::Types_bg, 3},
    {WordKeys::Types_cg, 2},
    {WordKeys::Types_textbox, 4},
    {WordKeys::Types_button, 5},
    {WordKeys::Types_sysButton, 11},
    {WordKeys::Types_bgm, 16},
    {WordKeys::Types_sfx, 6},
    {WordKeys::Types_voice, 7},
    {WordKeys::Types_backlog, 14},
    {WordKeys::Types_camera, 13},
}};

// The table of the 97 built-in commands and the configurable words. Built whole by the
// constructor (which reads the alias document) and never changed afterwards; a new table
// replaces the old one when the words must be read again.
class NovelCommands {
public:
    static constexpr std::size_t COMMAND_COUNT = BUILTIN_COMMAND_COUNT;

    NovelCommands();
    ~NovelCommands();
    NovelCommands(const NovelCommands&) = delete;
    NovelCommands& operator=(const NovelCommands&) = delete;

    // ---- commands ---------------------------------------------------------------------------
    // The command registered under a built-in name; null when there is none.
    const NovelCommand* find(std::wstring_view builtinName) const;
    // The keyword scripts write for a built-in command (after the alias document); empty for an
    // unknown built-in name.
    const std::wstring& currentKeyword(std::wstring_view builtinName) const;
    // The commands in table order (index 0 to 96).
    const NovelCommand& slot(std::size_t index) const { return *m_slots.at(index); }
    // The commands in dispatch order, parallel to kDispatchOrder.
    const std::array<const NovelCommand*, COMMAND_COUNT>& dispatchCommands() const { return m_dispatch; }

    // A prefix command leaves a line alone whose first token is exactly the keyword (current or
    // built-in) of another command that accepts the line: "voicePlayType 1" belongs to
    // voicePlayType, not to the prefix command voice, while "voiceReplay x" (which voiceReplay
    // does not accept) is still taken by voice. Always false for an exact command.
    bool prefixShadowed(const NovelCommand& prefixCmd, const TokenList& tokens) const;
    // The command's validator accepts the line and it is not shadowed (prefixShadowed).
    bool takesLine(const NovelCommand& cmd, const TokenList& tokens) const {
        return cmd.validate(tokens) && !prefixShadowed(cmd, tokens);
    }
    // Position in kDispatchOrder of the first command that takes the line; -1 for none.
    int dispatchPosition(const TokenList& tokens) const;

    // ---- configurable words -----------------------------------------------------------------
    // The word filed under key (a display-string name, "Types_" + type, "CmdOptions_" + option);
    // the empty string when the document did not define it. Never adds the key.
    const std::wstring& getString(std::wstring_view key) const;
    bool hasString(std::wstring_view key) const;
    // The token is the word filed under key. False when the word is undefined or empty, so an
    // empty token never matches an undefined word.
    bool matchesWord(std::wstring_view token, std::wstring_view key) const;
    std::size_t stringCount() const { return m_strings.size(); }

private:
    struct WordHash {
        using is_transparent = void;
        std::size_t operator()(std::wstring_view s) const noexcept { return std::hash<std::wstring_view>{}(s); }
    };
    template <class V>
    using WordMap = std::unordered_map<std::wstring, V, WordHash, std::equal_to<>>;

    void registerCommand(std::size_t slot, const std::wstring& name, int minTokens, int maxTokens, bool exact);
    void registerCommandLike(std::size_t slot, const std::wstring& name, const NovelCommand& other);
    void readAliasDocument();
    // Files a word unless the key is already present (the first value stays). True when filed.
    bool fileString(const std::wstring& key, const std::wstring& value);
    void buildLookups();

    WordMap<std::wstring> m_strings;
    WordMap<std::shared_ptr<NovelCommand>> m_commandMap;  // by built-in name
    std::array<std::shared_ptr<NovelCommand>, COMMAND_COUNT> m_slots;

    std::array<const NovelCommand*, COMMAND_COUNT> m_dispatch{};
    // Every current and built-in keyword to the commands that answer to it exactly.
    WordMap<std::vector<const NovelCommand*>> m_keywordIndex;
    // The first character of a keyword to the dispatch positions (ascending) of the commands
    // with a keyword that begins with it: only those can take a line whose first token begins
    // with that character.
    std::unordered_map<wchar_t, std::vector<std::uint8_t>> m_dispatchByFirstChar;
};

}  // namespace orv
