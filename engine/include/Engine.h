/* Orvane engine library: the C interface for hosts (the player program and editor hosts).
 * Wide strings are zero-terminated UTF-16 (char16_t). */
#ifndef ORVANE_ENGINE_H
#define ORVANE_ENGINE_H

#ifndef __cplusplus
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

/* Installs the crash handler (once per process) and decides the game folder. */
ORVANE_API void SetupBugTrapExceptionHandler(void);

/* Writes a host's text into the engine's debug log. */
ORVANE_API void OutputDebugStringN(const char16_t* text);

#ifdef __cplusplus
}
#endif

#endif
