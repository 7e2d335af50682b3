// The exported C interface: thin conversions at the boundary, then the engine's own routines.
#include "Engine.h"

#include <string>

#include "BuildSettings.h"
#include "EditorHost.h"
#include "NParser.h"
#include "NStream.h"
#include "NWindow.h"
#include "ParticlePreview.h"
#include "NovelCommands.h"
#include "NovelState.h"
#include "Parser.h"
#include "Services.h"

using namespace orv;

namespace {
// Does no null test of its own. AddCG, setNovelScriptText and SetParticleInfo test their pointers
// before converting, because null has a result of its own there.
std::wstring wide(const char16_t* s) { return NHelper::u16ToWs(s); }

// The current novel state, or null after a log line naming the export that needs one.
NovelState* runningState(const wchar_t* name) {
    // The pointer is fetched anew on each call, so an export must not keep it past its own return.
    // Setters go through here so that a call made too early or too late leaves a log line.
    NovelState* s = Services::SysVars();
    if (!s) DLL::refuseHostCall(NHelper::format(L"WARNING. [%s] the engine is not running: ignored \n", name));
    return s;
}

// Copies text and a terminating zero into buffer, at most capacity characters in all.
int copyOut(const std::u16string& text, char16_t* buffer, size_t capacity) {
    // With no room even for the terminating zero, nothing is written and the result is 0.
    if (!buffer || capacity == 0) return 0;
    // One place is held back for the zero. With capacity 6, a text of 8 characters gives n = 5:
    // five are copied, the zero goes to buffer[5] and 5 is returned. A text of 3 is copied whole
    // and gives 3. The returned count leaves out the zero.
    const size_t n = std::min(text.size(), capacity - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = u'\0';
    return static_cast<int>(n);
}

// Both capacities count the terminating zero, so at most 5 characters of version and 25 of key
// reach the host. The fill functions take no size, so the host's buffer must hold this many
// char16_t; raising a value here breaks hosts built for the old one.
constexpr size_t kVersionCapacity = 6;
constexpr size_t kKeyCapacity = 26;
}  // namespace

extern "C" {

ORVANE_API void SetupBugTrapExceptionHandler(void) { DLL::SetupBugTrapExceptionHandler(); }

ORVANE_API OrvaneWindow CreateRenderWindow_Simple(void* instance, int unused) {
    return DLL::CreateRenderWindow_Simple(instance, unused);
}

ORVANE_API OrvaneWindow CreateRenderWindow(void* instance, OrvaneWindow parent, int width, int height,
                                           const char16_t* title, const char16_t* initialScript,
                                           const char16_t* scriptText, const char16_t* usage,
                                           unsigned char windowMode) {
    // The converted strings are temporaries that die when this statement ends, so a callee that
    // needs one later has to hold a copy.
    return DLL::CreateRenderWindow(instance, parent, width, height, wide(title), wide(initialScript),
                                   wide(scriptText), wide(usage), windowMode);
}

ORVANE_API void InitNovelSettings(void* instance, OrvaneWindow parent, const char16_t* title,
                                  const char16_t* initialScript, const char16_t* scriptText, const char16_t* usage,
                                  unsigned char windowMode) {
    DLL::InitNovelSettings(instance, parent, wide(title), wide(initialScript), wide(scriptText), wide(usage),
                           windowMode);
}

ORVANE_API void UpdateRenderWindow(void) { Services::UpdateEngine(true, true); }

ORVANE_API bool getGameOver(void) {
    // The plain queries ask Services directly instead of through runningState: a host may poll
    // them with no engine running and gets false without a log line.
    NovelState* s = Services::SysVars();
    return s && s->m_gameOver;
}

ORVANE_API void DestroyRenderWindow(void) { CloseEngine(); }

// ---- editor host ----

ORVANE_API void setNovelScriptText(const char16_t* scriptName, const char16_t* scriptText, int line, bool reset) {
    if (!runningState(L"setNovelScriptText")) return;
    // The check comes after the one for a running engine, so one call logs one reason at most.
    // When both pointers are null the message blames the name.
    if (!scriptName || !scriptText) {
        DLL::refuseHostCall(NHelper::format(L"WARNING. [setNovelScriptText] the script %s is null: ignored \n",
                                            scriptName ? L"text" : L"name"));
        return;
    }
    DLL::setNovelScriptText(wide(scriptName), wide(scriptText), line, reset);
}

ORVANE_API void setGameMode(unsigned char gameplay) {
    if (runningState(L"setGameMode")) DLL::setGameMode(gameplay != 0);
}

ORVANE_API unsigned char getGameMode(void) {
    NovelState* s = Services::SysVars();
    // Groups as (s && s->m_gameMode) ? 1 : 0, so no engine and game mode off both read as 0;
    // isEngineFunctional tells them apart.
    return s && s->m_gameMode ? 1 : 0;
}

ORVANE_API void StopNovelParsing(void) {
    // The parser owner is tested before getCurParser is asked, and that answer is tested too,
    // since there may be no current parser. The state is set on the current parser alone.
    if (!runningState(L"StopNovelParsing") || !Services::pNParser) return;
    if (auto cur = Services::getCurParser()) cur->setParserState(PARSE_FIN);
}

// Without a running engine there is nothing to give a command table to (and after shutdown none
// must be left behind).
ORVANE_API void reloadCommands(void) {
    // The new table is fully built before the assignment lets go of the old one, so a constructor
    // that throws leaves the old table in place.
    if (runningState(L"reloadCommands")) Services::pNCommands = std::make_unique<NovelCommands>();
}

ORVANE_API void AddCG(const char16_t* imageFile) {
    if (!runningState(L"AddCG")) return;
    if (!imageFile) {
        DLL::refuseHostCall(L"WARNING. [AddCG] the image name is null: ignored \n");
        return;
    }
    DLL::AddCG(wide(imageFile));
}

ORVANE_API OrvaneDllInformation getDLLInformation(int* parserState, char16_t* nameBuffer, int* entityBlock,
                                                  bool withEntity) {
    return DLL::getDLLInformation(parserState, nameBuffer, entityBlock, withEntity);
}

ORVANE_API unsigned char setEngineResolution(int width, int height) {
    // Not guarded by runningState, unlike the setters below, so the call reaches Services in any
    // state. The 0 returned is fixed and says nothing about the outcome.
    Services::SetEngineResolution(width, height);
    return 0;
}

ORVANE_API void setRenderWindowProportion(float proportion) {
    if (NovelState* s = runningState(L"setRenderWindowProportion")) s->m_proportion = proportion;
}

ORVANE_API void setTweenAnimationDisplay(unsigned char on) {
    // The host's flags arrive as a byte, and any non-zero value counts as on: 2 is stored as true.
    if (NovelState* s = runningState(L"setTweenAnimationDisplay")) s->m_tweenAnimationDisplay = on != 0;
}

ORVANE_API void setPlayMusicDuringEdit(unsigned char on) {
    if (NovelState* s = runningState(L"setPlayMusicDuringEdit")) s->m_playMusicDuringEdit = on != 0;
}

ORVANE_API void setBoundingBoxDisplay(unsigned char on) {
    if (NovelState* s = runningState(L"setBoundingBoxDisplay")) s->m_boundingBoxDisplay = on != 0;
}

ORVANE_API bool isEngineFunctional(void) { return Services::SysVars() != nullptr; }

ORVANE_API void OutputDebugStringN(const char16_t* text) {
    NHelper::OutputDebugStringN(NHelper::hostTextForLog(wide(text)));
}

// ---- particle preview ----

ORVANE_API OrvaneWindow CreateRenderWindow_ParticleSys(void* instance, OrvaneWindow parent, int width, int height) {
    return DLL::CreateRenderWindow_ParticleSys(instance, parent, width, height);
}

ORVANE_API void UpdateRenderWindow_ParticleSys(void) { DLL::UpdateRenderWindow_ParticleSys(); }

ORVANE_API void DestroyRenderWindow_ParticleSys(void) { DLL::DestroyRenderWindow_ParticleSys(); }

ORVANE_API void SetParticleInfo(const char16_t* image, int count, int extra, int lifeMin, int lifeMax, float f1,
                                float f2, float f3, float f4, float f5, float f6) {
    // The six floats travel as one array, so their order here is the contract with
    // DLL::SetParticleInfo.
    const float values[6] = {f1, f2, f3, f4, f5, f6};
    const std::wstring name = image ? wide(image) : std::wstring();
    // A null image is handed on as a null pointer, which keeps it distinct from an empty name.
    // Both name and values are locals, so the pointers are good only until this call returns.
    DLL::SetParticleInfo(image ? &name : nullptr, count, extra, lifeMin, lifeMax, values);
}

// ---- data tools ----

ORVANE_API const char16_t* getDLLVersion(void) {
    // The host receives a bare pointer, so the string must outlive the call: the static is built
    // on the first call and never changed afterwards.
    static const std::u16string version = NHelper::ws2u16(NHelper::s2ws(build::kEngineVersion));
    return version.c_str();
}

ORVANE_API int fillDLLVersion(char16_t* buffer) {
    return copyOut(NHelper::ws2u16(NHelper::s2ws(build::kEngineVersion)), buffer, kVersionCapacity);
}

ORVANE_API const char16_t* getKey(void) {
    // Static for the same reason as in getDLLVersion. The text is fixed at the first call, whereas
    // fillKey asks NStream again every time.
    static const std::u16string key = NHelper::ws2u16(NHelper::s2ws(NStream::getArchiveKey()));
    return key.c_str();
}

ORVANE_API int fillKey(char16_t* buffer) {
    return copyOut(NHelper::ws2u16(NHelper::s2ws(NStream::getArchiveKey())), buffer, kKeyCapacity);
}

ORVANE_API bool compressOVDAT(const char16_t* filePath) { return NStream::compressOVDAT(wide(filePath)); }

// ---- no effect ----

ORVANE_API void setGameOver(bool) {}
ORVANE_API void setEngineFullscreen(bool) {}
ORVANE_API bool getEngineFullscreen(void) { return false; }
// The zeros are constants, not measurements: a host cannot tell from them whether a window exists
// or how large it is.
ORVANE_API int getEngineWidth(void) { return 0; }
ORVANE_API int getEngineHeight(void) { return 0; }
ORVANE_API int getEngineColour(void) { return 0; }

}  // extern "C"
