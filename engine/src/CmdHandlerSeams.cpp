// Commands whose handlers are not part of this build yet: each logs one line naming the command
// and the script line, and does nothing else. A handler moves out of this file into its command
// family's file when it is built.
#include "CmdHandlers.h"

namespace orv {

int ExecuteSave(const TokenList& tokens) { return commandNotAvailable(L"ExecuteSave", tokens); }
int ExecuteLoad(const TokenList& tokens) { return commandNotAvailable(L"ExecuteLoad", tokens); }
int ExecuteSaveDelete(const TokenList& tokens) { return commandNotAvailable(L"ExecuteSaveDelete", tokens); }
int ExecuteQuickSave(const TokenList& tokens) { return commandNotAvailable(L"ExecuteQuickSave", tokens); }
int ExecuteQuickLoad(const TokenList& tokens) { return commandNotAvailable(L"ExecuteQuickLoad", tokens); }
int ExecuteSavedataPage(const TokenList& tokens) { return commandNotAvailable(L"ExecuteSavedataPage", tokens); }
int ExecuteScreenshot(const TokenList& tokens) { return commandNotAvailable(L"ExecuteScreenshot", tokens); }

}  // namespace orv
