/* Orvane engine library: the C interface for hosts (the player program and editor hosts).
 * Wide strings are zero-terminated UTF-16 (char16_t). Every function must be called on the
 * thread that created the render window. */
#ifndef ORVANE_ENGINE_H
#define ORVANE_ENGINE_H

#ifndef __cplusplus
#include <stdbool.h>
#include <uchar.h>
#endif

#if defined(ORVANE_BUILDING_ENGINE)
#define ORVANE_API __attribute__((visibility("default")))
#else
#define ORVANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A native window (an X11 Window id); 0 for none. */
typedef unsigned long OrvaneWindow;

/* What getDLLInformation reports: the mouse in view coordinates, engine steps and drawn frames
 * of the last whole second, and a fifth value that is always 0. */
typedef struct OrvaneDllInformation {
    int mouseX;
    int mouseY;
    int updatesPerSecond;
    int drawsPerSecond;
    int reserved;
} OrvaneDllInformation;

/* ---- start-up, frames, shutdown ----
 * One engine runs at a time. CreateRenderWindow (and, in editor usage, InitNovelSettings after it)
 * starts it; both refuse, with a log line, while it runs. DestroyRenderWindow ends it (a second
 * call only says so); a host may then start it again with CreateRenderWindow, in the same or
 * another game folder: the game folder, the settings document, where scripts and shaders come
 * from and the stream preloader are decided anew, and debug.txt is written anew in that game
 * folder. Functions that need a running engine do nothing
 * before start-up and after shutdown and say so (to the debugger channel when the log is closed). */
ORVANE_API void SetupBugTrapExceptionHandler(void);
ORVANE_API OrvaneWindow CreateRenderWindow_Simple(void* instance, int unused);
/* usage: u"application" or u"editor". */
ORVANE_API OrvaneWindow CreateRenderWindow(void* instance, OrvaneWindow parent, int width, int height,
                                           const char16_t* title, const char16_t* initialScript,
                                           const char16_t* scriptText, const char16_t* usage,
                                           unsigned char windowMode);
/* The engine state takes the usage of the window CreateRenderWindow made, whatever usage says. */
ORVANE_API void InitNovelSettings(void* instance, OrvaneWindow parent, const char16_t* title,
                                  const char16_t* initialScript, const char16_t* scriptText, const char16_t* usage,
                                  unsigned char windowMode);
ORVANE_API void UpdateRenderWindow(void);
ORVANE_API bool getGameOver(void);
ORVANE_API void DestroyRenderWindow(void);

/* ---- editor host ----
 * setNovelScriptText: pushes the edited text of the main script and reads it up to line (-1: to
 * its end; 0 and below are refused). reset false only moves the script (back: the entities of the
 * later lines go; the text is kept); reset true replaces the text, and the leading lines it shares
 * with the old text are not read again. A name other than the main script's replaces the script
 * whole. Refused during test play. */
ORVANE_API void setNovelScriptText(const char16_t* scriptName, const char16_t* scriptText, int line, bool reset);
/* gameplay 1 enters test play (on a copy of the edited scene, from the line the editor stands at),
 * 0 leaves it and puts the editor back at that line as it was. */
ORVANE_API void setGameMode(unsigned char gameplay);
ORVANE_API unsigned char getGameMode(void);
ORVANE_API void StopNovelParsing(void);
ORVANE_API void reloadCommands(void);
ORVANE_API void AddCG(const char16_t* imageFile);
/* AddCG: the interactable image (below Images/): it follows the pointer, the wheel zooms it (down:
 * +10%, up: -10%, never below 10%), a left click places it.
 * getDLLInformation: parserState receives the main script's parser state. With withEntity,
 * entityBlock (five ints) receives the pick kind (0: nothing to report), texture width, texture
 * height, zoom percent and report type (1 moving, 2 placed), and nameBuffer the image name; a
 * placed image is reported once. nameBuffer must hold 260 characters: at most 259 and the zero
 * are written. Null pointers are skipped. */
ORVANE_API OrvaneDllInformation getDLLInformation(int* parserState, char16_t* nameBuffer, int* entityBlock,
                                                  bool withEntity);
/* Sides from 1 to 16384; other sizes leave the view as it is. The result carries no information. */
ORVANE_API unsigned char setEngineResolution(int width, int height);
ORVANE_API void setRenderWindowProportion(float proportion);
ORVANE_API void setTweenAnimationDisplay(unsigned char on);
ORVANE_API void setPlayMusicDuringEdit(unsigned char on);
ORVANE_API void setBoundingBoxDisplay(unsigned char on);
ORVANE_API bool isEngineFunctional(void);
/* Writes the host's text into the engine's debug log (a doubled percent sign is written as one). */
ORVANE_API void OutputDebugStringN(const char16_t* text);

/* ---- particle preview ----
 * A window of its own inside parent (0 and an error box when it cannot be made); an engine running
 * beside it is left as it is, and closing the preview never closes the engine.
 * SetParticleInfo: image below Particles/, particle count (0 to 10000), an extra value kept for
 * the editor, shortest and longest lifetime in ms, then position x, y, spread x, y (half width and
 * height of the area particles appear in) and an extra pair, taken as whole numbers; a value that
 * is not finite or lies beyond +-1000000 refuses the call. */
ORVANE_API OrvaneWindow CreateRenderWindow_ParticleSys(void* instance, OrvaneWindow parent, int width, int height);
ORVANE_API void UpdateRenderWindow_ParticleSys(void);
ORVANE_API void DestroyRenderWindow_ParticleSys(void);
ORVANE_API void SetParticleInfo(const char16_t* image, int count, int extra, int lifeMin, int lifeMax, float f1,
                                float f2, float f3, float f4, float f5, float f6);

/* ---- data tools ---- */
ORVANE_API const char16_t* getDLLVersion(void);
/* buffer: room for at least 6 characters. Returns the characters written (without the zero). */
ORVANE_API int fillDLLVersion(char16_t* buffer);
ORVANE_API const char16_t* getKey(void);
/* buffer: room for at least 26 characters. Returns the characters written (without the zero). */
ORVANE_API int fillKey(char16_t* buffer);
ORVANE_API bool compressOVDAT(const char16_t* filePath);

/* ---- kept for hosts that call them; they do nothing ---- */
ORVANE_API void setGameOver(bool gameOver);
ORVANE_API void setEngineFullscreen(bool fullscreen);
ORVANE_API bool getEngineFullscreen(void);
ORVANE_API int getEngineWidth(void);
ORVANE_API int getEngineHeight(void);
ORVANE_API int getEngineColour(void);

#ifdef __cplusplus
}
#endif

#endif
