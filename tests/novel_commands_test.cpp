// The command table: which built-in command takes a line (keywords, match kinds, token counts,
// dispatch order), the words of the command alias document, and what happens when the document
// or the settings are missing or broken.
#include <set>

#include <gtest/gtest.h>

#include "CommandDispatchOrder.h"
#include "NHelper.h"
#include "NovelCommands.h"
#include "TestSupport.h"

using namespace orv;

namespace {

// Prepended by writeAliasGame and by the cut-anywhere test, so there the cuts run through the XML
// declaration as well. Several other tests leave it out, because the reader also takes a document
// without a declaration.
const std::string kDocumentHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// settings.xml naming Config/aliases.xml, and that document with the given sections.
void writeAliasGame(const test::GameFolder& game, const std::string& sections) {
    // CommandFile is relative to the Config folder, so the bare name aliases.xml leads to
    // Config/aliases.xml, which the next call writes.
    game.writeSettings("CommandFile=\"aliases.xml\"");
    game.write("Config/aliases.xml", kDocumentHead + "<ScriptStrings>\n" + sections + "\n</ScriptStrings>\n");
}

// The files have to be on disk before the constructor runs, since that is when the table reads
// settings and document. Calling this again with the same folder replaces the document, which
// gives the next table its own set of words.
std::unique_ptr<NovelCommands> tableWith(const test::GameFolder& game, const std::string& sections) {
    writeAliasGame(game, sections);
    return std::make_unique<NovelCommands>();
}

// The built-in name of the command that takes the line, or "" when none does.
std::wstring takerOf(const NovelCommands& table, const std::wstring& line) {
    // The position counts in dispatch order and not in slots: "jump start" gives 46, the index of
    // jump in kDispatchOrder. A negative position means no command takes the line, and it must be
    // tested before the cast to an unsigned index.
    const int position = table.dispatchPosition(NHelper::tokenize(line));
    return position < 0 ? std::wstring() : std::wstring(kDispatchOrder[static_cast<std::size_t>(position)]);
}

bool logHas(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

// One row of the dispatch table test. Empty sections leave only the built-in keywords in force.
struct LineCase {
    std::string sections;  // inside ScriptStrings
    const wchar_t* line;
    const wchar_t* taker;  // built-in name, or "" for none
};

}  // namespace

TEST(CommandTable, WhichCommandTakesALine) {
    // The name holds two words on purpose. Only the first becomes the keyword, so "goto start" is
    // a jump while "here start" belongs to no command.
    const std::string renameJump = "<Commands><c cmd=\"jump\" name=\"goto here\"/></Commands>";
    // The child element is called entry here and c elsewhere; the cmd and name attributes decide,
    // not the tag.
    const std::string renameBg = "<Commands><entry cmd=\"bg\" name=\"haikei\"/></Commands>";
    // The new keyword still begins with "voice", so the prefix command voice could claim its lines
    // too. "voiceType 1" must reach voicePlayType all the same.
    const std::string renameVoiceType = "<Commands><c cmd=\"voicePlayType\" name=\"voiceType\"/></Commands>";
    // Two entries for one command: the later one replaces the earlier, so leap works and goto is
    // lost. Option words follow the opposite rule, where the first entry stays.
    const std::string twice = "<Commands><c cmd=\"jump\" name=\"goto\"/><c cmd=\"jump\" name=\"leap\"/></Commands>";
    const std::string unknown = "<Commands><c cmd=\"nosuch\" name=\"bg\"/><c cmd=\"Jump\" name=\"j\"/></Commands>";
    // One name is empty and the other only blanks; both must count as no name. An empty prefix
    // would match every first token, so bg would take "remove a" and "xyz a".
    const std::string emptyName = "<Commands><c cmd=\"bg\" name=\"\"/><c cmd=\"jump\" name=\"  \"/></Commands>";
    // Token counts include the command word: "bg a b c" is 4 tokens and still fits bg, "bg a b c
    // d" is 5 and finds no taker. Where two keywords fit, a count can settle it: "voiceReplay x"
    // has one token too many for voiceReplay, so the prefix command voice gets it, while a bare
    // "voiceReplay" is left to the exact command.
    const LineCase cases[] = {
        // Exact commands and their counts (the command word counts).
        {"", L"continueRead", L"continueRead"},
        {"", L"continueRead now", L""},
        {"", L"continueReadX", L""},
        {"", L"parserState main scenario", L"parserState"},
        {"", L"parserState main", L""},
        {"", L"textClear", L"textClear"},
        {"", L"textClear box", L"textClear"},
        {"", L"textClear box more", L""},
        {"", L"textClearX box", L""},
        // "any" limits: remove has no upper limit, bookmark none at all.
        {"", L"remove", L"remove"},
        {"", L"remove a b c d e f g h", L"remove"},
        {"", L"bookmark", L"bookmark"},
        {"", L"bookmark start a b c", L"bookmark"},
        {"", L"wait", L"wait"},
        // Prefix commands accept any first token that begins with their keyword.
        {"", L"bg room", L"bg"},
        {"", L"bgfoo a b", L"bg"},
        {"", L"bg a b c", L"bg"},
        {"", L"bg a b c d", L""},
        {"", L"bg0 room", L"bg"},
        {"", L"bgm theme", L"bgm"},
        {"", L"bgvoice v a", L"bgvoice"},
        {"", L"bgvoice v", L"bg"},  // bgvoice needs 3 tokens; bg (2 to 4) takes the line
        {"", L"sysButton a b c d", L"sysButton"},
        {"", L"sysButton0 a b c d e f", L"sysButton"},
        {"", L"sysButton a b c", L""},
        // The text commands: a first token beginning with a quote (or dash and quote).
        {"", L"\"Hello there", L"\""},
        {"", L"\"", L"\""},
        {"", L"-\"and then", L"-\""},
        {"", L"-x", L""},
        {"", L"~leaves scenario mode", L"~"},
        // voice (position 3, prefix) comes before voiceReplay and voicePlayType.
        {"", L"voice v1", L"voice"},
        {"", L"voiceReplay x", L"voice"},
        {"", L"voiceReplay", L"voiceReplay"},
        {"", L"voicePlayType 1", L"voicePlayType"},
        {"", L"voicePlayType 1 2", L"voice"},  // voicePlayType does not accept it, so voice may
        {renameVoiceType, L"voiceType 1", L"voicePlayType"},
        {renameVoiceType, L"voicePlayType 1", L"voicePlayType"},
        // Renamed keywords; the built-in keyword keeps working.
        {renameJump, L"goto start", L"jump"},
        {renameJump, L"jump start", L"jump"},
        {renameJump, L"here start", L""},
        {renameJump, L"gotostart x", L""},
        {renameBg, L"haikei room", L"bg"},
        {renameBg, L"haikei0 room", L"bg"},
        {renameBg, L"bg room", L"bg"},
        {twice, L"leap start", L"jump"},
        {twice, L"goto start", L""},
        // A cmd that names no built-in command (names are case-exact) changes nothing.
        {unknown, L"nosuch a", L""},
        {unknown, L"j start", L""},
        {unknown, L"jump start", L"jump"},
        // An empty name leaves the keyword as it was: bg must not take every two-token line.
        {emptyName, L"remove a", L"remove"},
        {emptyName, L"xyz a", L""},
        {emptyName, L"bg room", L"bg"},
        {emptyName, L"jump start", L"jump"},
    };
    test::GameFolder game;
    for (const LineCase& c : cases) {
        // Each row gets a fresh table, because the aliases are read at construction and one row's
        // renames must not reach the next.
        auto table = tableWith(game, c.sections);
        EXPECT_EQ(takerOf(*table, c.line), c.taker)
            << "line: " << NHelper::ws2s(c.line) << "\nsections: " << c.sections;
    }
}

TEST(CommandTable, ValidatorsReadTheTokenListTheyAreGiven) {
    test::GameFolder game;
    // cg is a prefix command, so after this rename a first token may begin with either "pic" or
    // "cg".
    auto table = tableWith(game, "<Commands><c cmd=\"cg\" name=\"pic\"/></Commands>");
    const NovelCommand* cg = table->find(L"cg");
    ASSERT_NE(cg, nullptr);
    EXPECT_FALSE(cg->exactMatch());
    EXPECT_EQ(cg->name(), L"pic");
    EXPECT_EQ(cg->builtinName(), L"cg");
    // An empty token list has no first token to compare, so validate must refuse it before looking
    // at one.
    EXPECT_FALSE(cg->validate({}));
    // Six tokens are enough, and "picture" passes because it begins with the new keyword "pic".
    EXPECT_TRUE(cg->validate(NHelper::tokenize(L"picture a 0 0 0 0")));
    EXPECT_TRUE(cg->validate(NHelper::tokenize(L"cg a 0 0 0 0 1 2")));
    // The line above has 8 tokens and passes; this one has 9 and is over the maximum.
    EXPECT_FALSE(cg->validate(NHelper::tokenize(L"cg a 0 0 0 0 1 2 3")));
    // The match runs one way only: the token must begin with the keyword. "pi" is merely the
    // beginning of "pic" and is refused.
    EXPECT_FALSE(cg->validate(NHelper::tokenize(L"pi a 0 0 0 0")));
    // An empty first token is no keyword, not even of a command renamed to nothing.
    EXPECT_FALSE(table->find(L"continueRead")->validate({L""}));

    // A maximum of 0 is the minimum; a minimum of "any" accepts every count.
    NovelCommand fixed(L"fixed", 3, 0, true);
    // The constructor takes the minimum, then the maximum, then the exact-match flag. With 3 and 0
    // the maximum becomes 3, so two and four tokens both fail.
    EXPECT_EQ(fixed.maxTokens(), 3);
    EXPECT_TRUE(fixed.validate({L"fixed", L"a", L"b"}));
    EXPECT_FALSE(fixed.validate({L"fixed", L"a"}));
    EXPECT_FALSE(fixed.validate({L"fixed", L"a", L"b", L"c"}));
    NovelCommand anyCount(L"any", NovelCommand::ANY, 2, true);
    // Five tokens pass although the maximum was given as 2: a minimum of ANY switches the upper
    // limit off too.
    EXPECT_TRUE(anyCount.validate({L"any", L"a", L"b", L"c", L"d"}));
    EXPECT_TRUE(anyCount.validate({L"any"}));
}

TEST(CommandTable, SlotsMapAndDispatchOrder) {
    test::GameFolder game;
    auto table = tableWith(game, "");
    // Slot numbers are separate from dispatch positions: slot 0 is continueRead, while the
    // dispatch order begins with bgm. The numbers checked here fail if a command is inserted or
    // moved in the slots.
    EXPECT_EQ(table->slot(0).builtinName(), L"continueRead");
    EXPECT_EQ(table->slot(22).builtinName(), L"\"");
    EXPECT_EQ(table->slot(96).builtinName(), L"createDummyCG");
    // sysButton is registered with button's counts and match kind.
    const NovelCommand& button = table->slot(14);
    const NovelCommand& sysButton = table->slot(15);
    EXPECT_EQ(button.builtinName(), L"button");
    EXPECT_EQ(sysButton.builtinName(), L"sysButton");
    EXPECT_EQ(sysButton.minTokens(), 5);
    // ANY as a maximum is a marker for no upper limit, not a count to compare against.
    EXPECT_EQ(sysButton.maxTokens(), NovelCommand::ANY);
    EXPECT_FALSE(sysButton.exactMatch());
    EXPECT_EQ(table->slot(8).minTokens(), 3);  // parserState 3..3
    EXPECT_EQ(table->slot(8).maxTokens(), 3);

    // The dispatch order names each of the 97 commands exactly once.
    std::set<std::wstring> dispatched, slots;
    for (std::size_t i = 0; i < kDispatchOrder.size(); ++i) {
        // insert reports false for a name already in the set, which is how a command listed twice
        // shows up.
        EXPECT_TRUE(dispatched.insert(std::wstring(kDispatchOrder[i])).second)
            << "twice: " << NHelper::ws2s(kDispatchOrder[i]);
        const NovelCommand* command = table->dispatchCommands()[i];
        // This has to be an ASSERT, since the pointer is dereferenced two lines further down.
        ASSERT_NE(command, nullptr) << NHelper::ws2s(kDispatchOrder[i]);
        // Compares addresses, not names: the dispatch list and the lookup by name must lead to the
        // same object, so that a keyword changed in one is seen through the other.
        EXPECT_EQ(command, table->find(kDispatchOrder[i]));
        EXPECT_EQ(command->builtinName(), kDispatchOrder[i]);
    }
    for (std::size_t i = 0; i < NovelCommands::COMMAND_COUNT; ++i) {
        slots.insert(table->slot(i).builtinName());
        EXPECT_EQ(table->find(table->slot(i).builtinName()), &table->slot(i));
    }
    // The set drops duplicates, so its size equals the command count only if no two slots share a
    // built-in name.
    EXPECT_EQ(slots.size(), NovelCommands::COMMAND_COUNT);
    // With no name repeated on either side, equal sets mean the dispatch order is a rearrangement
    // of the slots: nothing is left out and nothing is added.
    EXPECT_EQ(dispatched, slots);
    EXPECT_EQ(kDispatchOrder.front(), L"bgm");
    EXPECT_EQ(kDispatchOrder[46], L"jump");
    EXPECT_EQ(kDispatchOrder.back(), L"bookmark");
}

TEST(CommandTable, PrefixShadowing) {
    test::GameFolder game;
    auto table = tableWith(game, "");
    const NovelCommand& voice = *table->find(L"voice");
    // Taken alone, voice accepts this line: the prefix fits and so does the count. Only the
    // shadowing check on the next line leaves it to voicePlayType.
    EXPECT_TRUE(voice.validate(NHelper::tokenize(L"voicePlayType 1")));
    EXPECT_TRUE(table->prefixShadowed(voice, NHelper::tokenize(L"voicePlayType 1")));
    // A longer keyword shadows voice only if its command accepts the line. voiceReplay takes no
    // second token, so voice keeps this one.
    EXPECT_FALSE(table->prefixShadowed(voice, NHelper::tokenize(L"voiceReplay x")));
    EXPECT_FALSE(table->prefixShadowed(voice, NHelper::tokenize(L"voice v1")));
    EXPECT_FALSE(table->prefixShadowed(voice, {}));
    // Exact commands are never shadowed.
    const NovelCommand& replay = *table->find(L"voiceReplay");
    EXPECT_FALSE(table->prefixShadowed(replay, NHelper::tokenize(L"voiceReplay")));
    // voiceReplay validates the line and nothing shadows it, so it takes the line.
    EXPECT_TRUE(table->takesLine(replay, NHelper::tokenize(L"voiceReplay")));
}

TEST(CommandTable, CurrentKeywords) {
    test::GameFolder game;
    auto table = tableWith(game, "<Commands><c cmd=\"continueRead\" name=\"next\"/><c cmd=\"macro\" name=\"def\"/>"
                                 "</Commands>");
    // The argument is always the built-in name, and the answer is the word now shown for it, or
    // the built-in word if there was no rename.
    EXPECT_EQ(table->currentKeyword(L"continueRead"), L"next");
    EXPECT_EQ(table->currentKeyword(L"macro"), L"def");
    EXPECT_EQ(table->currentKeyword(L"bookmark"), L"bookmark");
    EXPECT_EQ(table->currentKeyword(L"next"), L"");  // the map is keyed by built-in name
    EXPECT_EQ(table->currentKeyword(L"nosuch"), L"");
    // find goes by built-in name as well, so a renamed keyword is no key here, even though a
    // script line may begin with it.
    EXPECT_EQ(table->find(L"next"), nullptr);
}

TEST(CommandWords, UndefinedWordsAreEmptyAndNeverMatch) {
    test::GameFolder game;
    auto table = tableWith(game, "<Keywords><Types/><CmdOptions/></Keywords>");
    // The empty Types and CmdOptions elements define nothing. This zero is also the starting point
    // for the count at the end, which would rise if a lookup inserted its key.
    EXPECT_EQ(table->stringCount(), 0u);
    for (std::wstring_view key : {WordKeys::CmdOptions_buttonSelect, WordKeys::Types_all, WordKeys::CmdOptions_else}) {
        EXPECT_EQ(table->getString(key), L"");
        EXPECT_FALSE(table->hasString(key));
        // An undefined word reads as an empty string, so a plain comparison would accept an empty
        // token. matchesWord has to rule that out itself.
        EXPECT_FALSE(table->matchesWord(L"", key));
        // The name inside the key is no default word: buttonSelect is not recognised until the
        // document defines it.
        EXPECT_FALSE(table->matchesWord(L"buttonSelect", key));
    }
    // Looking words up files nothing.
    EXPECT_EQ(table->stringCount(), 0u);
}

TEST(CommandWords, DefinedWordsDisplayStringsAndFilingRules) {
    test::GameFolder game;
    auto table = tableWith(game,
                           "<DisplayStrings>\n"
                           "  <!-- shown in the end-game box -->\n"
                           "  <s name=\"Msg_endGame\" custom=\"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE3\x82\x92"
                           "\xE7\xB5\x82\xE4\xBA\x86\"/>\n"
                           "  <s name=\"Msg_saveDelete\" custom=\"Delete?\"/>\n"
                           "  <s name=\"CmdOptions_else\" custom=\"otherwise\"/>\n"
                           "  <s custom=\"no name\"/>\n"
                           "</DisplayStrings>\n"
                           "<Keywords>\n"
                           "  <Types><t name=\"cg\" custom=\"pic\"/><x name=\"all\" custom=\"everything\"/></Types>\n"
                           "  <CmdOptions>\n"
                           "    <o name=\"repeat\" custom=\"loop\"/>\n"
                           "    <o name=\"repeat\" custom=\"again\"/>\n"
                           "    <o name=\"else\" custom=\"else\"/>\n"
                           "    <o name=\"noCamera\" custom=\"\"/>\n"
                           "    <o name=\"left\"/>\n"
                           "    <o name=\"\" custom=\"nameless\"/>\n"
                           "  </CmdOptions>\n"
                           "</Keywords>");
    // The document holds UTF-8 and the table wide strings: the 18 bytes in the custom attribute
    // arrive as six characters.
    EXPECT_EQ(table->getString(Msg_endGame), L"\u30B2\u30FC\u30E0\u3092\u7D42\u4E86");
    EXPECT_EQ(table->getString(Msg_saveDelete), L"Delete?");
    EXPECT_EQ(table->getString(WordKeys::Types_cg), L"pic");
    // This entry's tag is x and not t, yet it counts: the key is made of the section and the name
    // attribute, here Types_ and all.
    EXPECT_EQ(table->getString(WordKeys::Types_all), L"everything");
    EXPECT_TRUE(table->matchesWord(L"pic", WordKeys::Types_cg));
    // A custom type word replaces the original, so "cg" no longer matches. Command keywords
    // differ: there the built-in word keeps working beside the new one.
    EXPECT_FALSE(table->matchesWord(L"cg", WordKeys::Types_cg));
    // The first entry stays; a display string wins over a Keywords entry of the same key.
    EXPECT_EQ(table->getString(WordKeys::CmdOptions_repeat), L"loop");
    EXPECT_EQ(table->getString(WordKeys::CmdOptions_else), L"otherwise");
    // Defined but empty words never match, not even an empty token.
    EXPECT_TRUE(table->hasString(WordKeys::CmdOptions_noCamera));
    // A missing custom attribute files the word as empty, just as custom="" does. So hasString is
    // true here although matchesWord never is.
    EXPECT_TRUE(table->hasString(WordKeys::CmdOptions_left));
    EXPECT_FALSE(table->matchesWord(L"", WordKeys::CmdOptions_noCamera));
    EXPECT_FALSE(table->matchesWord(L"", WordKeys::CmdOptions_left));
    // Entries without a name are skipped.
    EXPECT_FALSE(table->hasString(L"CmdOptions_"));
    EXPECT_FALSE(table->hasString(L""));
    // Three display strings, two type words and three option words (repeat, noCamera, left) make
    // 8. The second repeat, the else already filed as a display string and the nameless entries
    // add nothing.
    EXPECT_EQ(table->stringCount(), 8u);

    // The log counts what was filed and not what was read: six option entries stand in the
    // document, but 3 are reported.
    EXPECT_TRUE(logHas(test::debugLog(game), "[NovelCommands] command alias document Config/aliases.xml: "
                                             "3 display strings, 0 command keywords, 2 type words, "
                                             "3 option words \n"));
}

TEST(CommandWords, TypeWordKeysCoverTheElevenEntityTypes) {
    std::set<std::wstring_view> keys;
    std::set<int> types;
    for (const TypeWordKey& k : kTypeWordKeys) {
        keys.insert(k.key);
        types.insert(k.ntype);
    }
    // A set hides repeats, so a key entered twice would leave fewer than 11 here.
    EXPECT_EQ(keys.size(), 11u);
    // The type numbers have gaps, so they cannot be used as indexes into kTypeWordKeys; each entry
    // carries its own number.
    EXPECT_EQ(types, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 11, 13, 14, 16}));
    EXPECT_EQ(kTypeWordKeys[0].key, L"Types_all");
    EXPECT_EQ(kTypeWordKeys[2].ntype, 2);  // Types_cg
}

// ---- missing and broken documents ------------------------------------------------------------

namespace {
// The table keeps every built-in keyword and defines no words.
void expectBuiltinWordsOnly(const NovelCommands& table) {
    for (std::size_t i = 0; i < NovelCommands::COMMAND_COUNT; ++i)
        EXPECT_EQ(table.slot(i).name(), table.slot(i).builtinName());
    EXPECT_EQ(table.stringCount(), 0u);
    // Also goes through dispatch once, so the check covers taking a line and not just the stored
    // names.
    EXPECT_EQ(takerOf(table, L"jump start"), L"jump");
}

// A valid rename used as bait. Where the table must not read the document, picking it up anyway
// would change jump's keyword and fail expectBuiltinWordsOnly.
const char* kRenameJump = "<ScriptStrings><Commands><c cmd=\"jump\" name=\"goto\"/></Commands></ScriptStrings>";

// A table built in this game keeps its built-in words, says why in the log and shows no box.
void expectBuiltinFallback(const test::GameFolder& game, const std::string& logLine) {
    // The caller prepares the folder first, as the constructor does the reading and logs the
    // reason for the fallback.
    auto table = std::make_unique<NovelCommands>();
    expectBuiltinWordsOnly(*table);
    EXPECT_TRUE(logHas(test::debugLog(game), logLine)) << logLine;
    EXPECT_TRUE(test::shownBoxes().empty());
}
}  // namespace

TEST(AliasDocument, SettingsWithoutCommandFile) {
    test::GameFolder game;
    // No CommandFile attribute is passed, so the aliases.xml written next must stay unread: the
    // table may not guess a file name.
    game.writeSettings();
    game.write("Config/aliases.xml", kRenameJump);
    expectBuiltinFallback(game, "[NovelCommands] settings.xml names no CommandFile: built-in command words only, "
                                "no option or type words \n");
}

TEST(AliasDocument, MissingDocument) {
    test::GameFolder game;
    // The settings name a document that is never written. Unlike settings without a CommandFile,
    // this is logged as a WARNING.
    game.writeSettings("CommandFile=\"aliases.xml\"");
    expectBuiltinFallback(game, "WARNING. [NovelCommands] command alias document Config/aliases.xml could not be "
                                "read: built-in command words only, no option or type words \n");
}

TEST(AliasDocument, MissingSettingsDocument) {
    test::GameFolder game;
    // Without settings.xml nothing names this document, so its rename must have no effect.
    game.write("Config/aliases.xml", kRenameJump);
    expectBuiltinFallback(game, "[NovelCommands] no settings document: built-in command words only, "
                                "no option or type words \n");
}

TEST(AliasDocument, BrokenDocumentIsReadAsFarAsItParsed) {
    test::GameFolder game;
    game.writeSettings("CommandFile=\"aliases.xml\"");
    // The text breaks off inside the attribute value "hai", with the quote, the element and the
    // root all left open.
    game.write("Config/aliases.xml",
               "<ScriptStrings>\n"
               "<DisplayStrings><s name=\"Msg_endGame\" custom=\"Bye?\"/></DisplayStrings>\n"
               "<Commands><c cmd=\"jump\" name=\"goto\"/><c cmd=\"bg\" name=\"hai");
    auto table = std::make_unique<NovelCommands>();
    EXPECT_EQ(table->getString(Msg_endGame), L"Bye?");
    EXPECT_EQ(table->currentKeyword(L"jump"), L"goto");
    // The entry the error cut short is left out, not read with a half value.
    EXPECT_EQ(table->currentKeyword(L"bg"), L"bg");
    EXPECT_EQ(takerOf(*table, L"goto start"), L"jump");
    const std::string log = test::debugLog(game);
    // Checked in two pieces, because the text between the brackets is not fixed by this test.
    EXPECT_TRUE(logHas(log, "WARNING. [NovelCommands] command alias document Config/aliases.xml is malformed ("));
    EXPECT_TRUE(logHas(log, "): only the entries before the error are used \n"));
    EXPECT_TRUE(test::shownBoxes().empty());
}

// A document cut short anywhere (an interrupted copy, a full disk) gives each word either in
// full or not at all.
TEST(AliasDocument, DocumentCutAnywhereGivesWholeWordsOnly) {
    const std::string full = kDocumentHead +
                             "<ScriptStrings>\n"
                             " <DisplayStrings><s name=\"Msg_endGame\" custom=\"\xE7\xB5\x82\xE4\xBA\x86?\"/>"
                             "</DisplayStrings>\n"
                             " <Commands><c cmd=\"jump\" name=\"goto\"/><c cmd=\"bg\" name=\"haikei\"/></Commands>\n"
                             " <Keywords><Types><t name=\"cg\" custom=\"pic\"/></Types>\n"
                             "  <CmdOptions><o name=\"repeat\" custom=\"loop\"/></CmdOptions></Keywords>\n"
                             "</ScriptStrings>\n";
    test::GameFolder game;
    game.writeSettings("CommandFile=\"aliases.xml\"");
    // Accepts a value only if it equals one of the allowed words in full, so a cut word such as
    // "haik" fails.
    auto oneOf = [](const std::wstring& value, std::initializer_list<const wchar_t*> allowed) {
        for (const wchar_t* a : allowed)
            if (value == a) return true;
        return false;
    };
    // The bound is inclusive: cut 0 writes an empty file and the last round writes the whole
    // document.
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        game.write("Config/aliases.xml", full.substr(0, cut));
        NovelCommands table;
        SCOPED_TRACE("cut at " + std::to_string(cut) + ": " + full.substr(0, cut));
        // The word contains three-byte characters, so some cuts fall inside one. Even then the
        // result must be empty or complete.
        EXPECT_TRUE(oneOf(table.getString(Msg_endGame), {L"", L"\u7D42\u4E86?"}));
        EXPECT_TRUE(oneOf(table.getString(WordKeys::Types_cg), {L"", L"pic"}));
        EXPECT_TRUE(oneOf(table.getString(WordKeys::CmdOptions_repeat), {L"", L"loop"}));
        // A lost command entry falls back to the built-in keyword, whereas a lost option or type
        // word is empty.
        EXPECT_TRUE(oneOf(table.currentKeyword(L"jump"), {L"jump", L"goto"}));
        EXPECT_TRUE(oneOf(table.currentKeyword(L"bg"), {L"bg", L"haikei"}));
        // The checks above would also pass for a table that never read anything. The uncut
        // document proves that the new words do arrive.
        if (cut == full.size()) {
            EXPECT_EQ(table.currentKeyword(L"bg"), L"haikei");
            EXPECT_EQ(table.getString(WordKeys::CmdOptions_repeat), L"loop");
        }
    }
}

TEST(AliasDocument, DocumentsWithoutScriptStrings) {
    test::GameFolder game;
    const char* bodies[] = {
        "this is no XML at all",
        "",
        "<Strings><Commands><c cmd=\"jump\" name=\"goto\"/></Commands></Strings>",
        "\xFF\xFE\x00<\x01\x02",
    };
    game.writeSettings("CommandFile=\"aliases.xml\"");
    // All four bodies share one folder and one log, so the warnings add up and are counted after
    // the loop.
    for (const char* body : bodies) {
        game.write("Config/aliases.xml", body);
        auto table = std::make_unique<NovelCommands>();
        expectBuiltinWordsOnly(*table);
    }
    // Four bodies, four identical warnings: well-formed XML with another root, the Strings one, is
    // treated like text that is no XML.
    EXPECT_EQ(test::countOf(test::debugLog(game), "WARNING. [NovelCommands] command alias document "
                                                  "Config/aliases.xml has no ScriptStrings element: built-in "
                                                  "command words only, no option or type words \n"),
              4);
    EXPECT_TRUE(test::shownBoxes().empty());
}

TEST(AliasDocument, UnknownCommandsAndEmptyNamesAreLogged) {
    test::GameFolder game;
    // Three faulty entries, but the one without a cmd attribute is passed over silently, so the
    // total checked at the end is 2.
    auto table = tableWith(game, "<Commands><c cmd=\"nosuch\" name=\"x\"/><c cmd=\"bg\" name=\"\"/>"
                                 "<c name=\"nocmd\"/></Commands>");
    const std::string log = test::debugLog(game);
    EXPECT_TRUE(logHas(log, "WARNING. [NovelCommands] Config/aliases.xml: 'nosuch' is no built-in command; "
                            "entry ignored \n"));
    EXPECT_TRUE(logHas(log, "WARNING. [NovelCommands] Config/aliases.xml: empty name for command 'bg'; "
                            "it keeps the keyword 'bg' \n"));
    EXPECT_EQ(test::countOf(log, "WARNING. [NovelCommands]"), 2);
}

TEST(AliasDocument, PathFollowsTheGameFolder) {
    test::GameFolder game;
    gameFolder = L"game/";
    // The path is put together from gameFolder, which brings its own trailing slash, then Config/
    // and the file name.
    game.write("game/Config/settings.xml",
               "<Quillwick><Settings CommandFile=\"words/aliases.xml\"/><GameSettings/></Quillwick>");
    // CommandFile may contain a subfolder; words/aliases.xml is still looked up below Config,
    // inside the game folder.
    game.write("game/Config/words/aliases.xml",
               "<ScriptStrings><Commands><c cmd=\"jump\" name=\"goto\"/></Commands></ScriptStrings>");
    auto table = std::make_unique<NovelCommands>();
    EXPECT_EQ(table->currentKeyword(L"jump"), L"goto");
    // gameFolder is a global that outlives this test. Left set, it would send later tables to
    // game/Config.
    gameFolder.clear();
}

TEST(CommandTable, DestructionIsLogged) {
    test::GameFolder game;
    auto table = tableWith(game, "");
    // Destroys the table now instead of at the end of the scope, so that its last log line is
    // written before the log is read.
    table.reset();
    EXPECT_TRUE(logHas(test::debugLog(game), "[~NovelCommands] DESTRUCTION COMPLETE\n"));
}
