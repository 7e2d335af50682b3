// The sound device the engine plays through: OpenAL Soft, under SFML's audio classes.
//
// SFML opens the device when its first audio object is made and closes it when its last one
// goes; the engine keeps it open from its first sound to the end of the process (so a novel
// that plays nothing never opens it, and a device is not opened anew for every sound). Without
// a device, or past OpenAL's source limit, SFML would still make its objects and then log an
// OpenAL error at every call on them: the engine asks here first and makes none.
#pragma once

namespace orv::audio {

// The device is open (tried at the first call; a missing device is logged once and not tried
// again).
bool deviceOpen();

// A new sound source can be made now: the device is open and OpenAL has a source to spare.
// Host thread.
bool sourceAvailable();

}  // namespace orv::audio
