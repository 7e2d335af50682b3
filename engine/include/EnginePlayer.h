/* Orvane engine library: what the player program that ships with the engine uses beyond the C
 * interface for hosts (Engine.h). Not for editor hosts. */
#ifndef ORVANE_ENGINE_PLAYER_H
#define ORVANE_ENGINE_PLAYER_H

#include "Engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Waits between two UpdateRenderWindow calls: until the render window has an event (input,
 * exposure, size, focus) or the engine has work due (a timed wait's end, a timer, the next frame
 * of whatever moves), at most maxMilliseconds. Returns at once when work is due now; work for a
 * drawing step is placed on the first step the frame pacing lets draw. Without a running engine
 * it waits 1 ms. A signal ends the wait early. */
ORVANE_API void WaitForNextStep(int maxMilliseconds);

#ifdef __cplusplus
}
#endif

#endif
