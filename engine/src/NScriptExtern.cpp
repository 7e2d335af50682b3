// The Lua bridge is not part of this build yet: Lua files are still looked up (a missing one is
// reported as it will be), but no Lua code runs. Each run says so in the log.
#include "NScriptExtern.h"

#include "NHelper.h"
#include "NStream.h"

namespace orv {

void NScriptExtern::registerFunctions() {}

void NScriptExtern::LoadFile(const std::wstring& scriptName) {
    std::wstring text;
    if (!NStream::ReadTxtFile(NHelper::ws2s(L"Scripts/" + scriptName), text)) {
        NHelper::OutputDebugStringF(L"ERROR [NScriptExtern::LoadFile] FAILED! dest-script:%s \n", scriptName);
        return;
    }
    Load(text, scriptName);
}

void NScriptExtern::Load(const std::wstring& code, const std::wstring& scriptName) {
    NHelper::OutputDebugStringF(L"WARNING. (NScriptExtern::Load) Lua is not available in this build: script:'%s' "
                                L"was not run \n",
                                scriptName.empty() ? code : scriptName);
}

}  // namespace orv
