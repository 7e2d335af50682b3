// libFuzzer target: arbitrary bytes as the command alias document (Config/commands.xml, named
// by settings.xml), read by the command table as start-up builds it, then lines made of the
// words it defined run through the command lookup the line dispatch uses.
//
// Whatever the document holds, every command keeps a keyword that is one non-empty word, each
// command's own keyword finds a command, and undefined words match nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "NHelper.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "FuzzSupport.h"
#include "Platform.h"
#include "Services.h"

using namespace orv;

namespace {


const std::wstring_view kWordKeys[] = {
    WordKeys::CmdOptions_none,   WordKeys::CmdOptions_repeat, WordKeys::CmdOptions_buttonSelect,
    WordKeys::CmdOptions_else,   WordKeys::CmdOptions_upDown, WordKeys::CmdOptions_nodirectpass,
    WordKeys::Types_all,         WordKeys::Types_cg,          WordKeys::Types_bg,
    WordKeys::Types_camera,      L"Msg_endGame",              L"",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enterGameFolder({{"Config/settings.xml", fuzz::settingsDocument("CommandFile=\"commands.xml\"")}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    if (!platform::writeFileAtomic("Config/commands.xml", std::string(reinterpret_cast<const char*>(data), size),
                                   &error))
        return 0;
    Services::pNCommands = std::make_unique<NovelCommands>();
    const NovelCommands* commands = Services::pNCommands.get();
    NovelState state;  // takes its type words from the table

    for (std::size_t i = 0; i < NovelCommands::COMMAND_COUNT; ++i) {
        const NovelCommand& cmd = commands->slot(i);
        fuzz::check(!cmd.name().empty(), "a command has an empty keyword");
        fuzz::check(NHelper::tokenize(cmd.name()).size() == 1 && NHelper::tokenize(cmd.name())[0] == cmd.name(),
              "a keyword is not one word");
        fuzz::check(commands->find(cmd.builtinName()) == &cmd, "a built-in name does not find its command");
        // The keyword alone and with a few words after it: something takes it or nothing does.
        TokenList tokens{cmd.name()};
        for (int n = 0; n < 10; ++n) {
            const int at = commands->dispatchPosition(tokens);
            fuzz::check(at >= -1 && at < static_cast<int>(NovelCommands::COMMAND_COUNT), "dispatch position out of range");
            if (at >= 0) fuzz::check(commands->dispatchCommands()[at]->validate(tokens), "dispatch took a line it refuses");
            tokens.push_back(commands->getString(kWordKeys[n % std::size(kWordKeys)]));
        }
    }
    for (std::wstring_view key : kWordKeys) {
        fuzz::check(!commands->matchesWord(L"", key), "an empty token matched a word");
        const std::wstring& word = commands->getString(key);
        fuzz::check(word.empty() || commands->matchesWord(word, key), "a defined word does not match itself");
    }
    return 0;
}
