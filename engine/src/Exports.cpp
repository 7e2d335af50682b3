// The exported C interface.
#include "Engine.h"

#include <string>

#include "NHelper.h"
#include "Platform.h"

namespace orv {
namespace {
bool g_crashReporterInstalled = false;

// True when the last component of dir is exactly "Dlls".
bool lastComponentIsDlls(const std::string& dir) {
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    auto slash = d.find_last_of('/');
    return (slash == std::string::npos ? d : d.substr(slash + 1)) == "Dlls";
}
}  // namespace
}  // namespace orv

extern "C" {

ORVANE_API void SetupBugTrapExceptionHandler(void) {
    using namespace orv;
    if (g_crashReporterInstalled) return;
    const std::string cwd = platform::currentDirectory();
    const bool inDlls = lastComponentIsDlls(cwd);
    if (inDlls) gameFolder = L"../";
    platform::installCrashHandler(cwd + (inDlls ? "/../debug.txt" : "/debug.txt"), "Orvane has encountered an error");
    NHelper::OutputDebugStringF(L"SetupBugTrapExceptionHandler COMPLETE. \n\n");
    g_crashReporterInstalled = true;
}

ORVANE_API void OutputDebugStringN(const char16_t* text) {
    orv::NHelper::OutputDebugStringN(orv::NHelper::hostTextForLog(orv::NHelper::u16ToWs(text)));
}

}  // extern "C"
